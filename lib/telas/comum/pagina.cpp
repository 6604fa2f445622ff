#include "telas/comum/pagina.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QVBoxLayout>

PaginaDeTela::PaginaDeTela(Dados dados, QWidget* pai) : QScrollArea(pai) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    // Not a Tab stop of its own (it would show nothing): Tab scrolls to the control it reaches.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);

    auto* externo = new QWidget;
    externo->setAutoFillBackground(false);
    auto* linha = new QHBoxLayout(externo);
    linha->setContentsMargins(dados.recuo);
    linha->setSpacing(0);
    m_miolo = new QWidget;
    m_miolo->setMaximumWidth(dados.larguraMaxima);
    m_miolo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The small stretches only centre the column once it has reached its largest width.
    linha->addStretch(1);
    linha->addWidget(m_miolo, 1000, Qt::AlignTop);
    linha->addStretch(1);
    m_coluna = new QVBoxLayout(m_miolo);
    m_coluna->setContentsMargins(0, 0, 0, 0);
    m_coluna->setSpacing(0);
    setWidget(externo);
}

void esvaziarLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* filho = item->layout()) {
            esvaziarLayout(filho);
        }
        delete item;
    }
}
