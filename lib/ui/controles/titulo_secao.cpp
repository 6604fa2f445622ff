#include "ui/controles/titulo_secao.h"

#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/tema.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TituloSecao::TituloSecao(Dados dados, QWidget* pai) : QWidget(pai) {
    auto* linha = new QHBoxLayout(this);
    linha->setContentsMargins(0, 0, 0, 14);
    linha->setSpacing(16);
    auto* coluna = new QVBoxLayout;
    coluna->setSpacing(4);
    m_titulo = new QLabel(dados.titulo);
    m_titulo->setTextFormat(Qt::PlainText);
    m_titulo->setWordWrap(true);
    coluna->addWidget(m_titulo);
    if (!dados.subtitulo.isEmpty()) {
        m_subtitulo = new QLabel(dados.subtitulo);
        m_subtitulo->setTextFormat(Qt::PlainText);
        m_subtitulo->setWordWrap(true);
        m_subtitulo->setMaximumWidth(620);
        coluna->addWidget(m_subtitulo);
    }
    linha->addLayout(coluna, 1);
    // The subtitle's width is capped: past it the gap grows, so the button stays at the right
    // edge and the heading never narrows (and so never centres) in a wide column.
    linha->addStretch(0);
    if (dados.acao)
        linha->addWidget(dados.acao, 0, Qt::AlignBottom);
    lerTema();
}

void TituloSecao::lerTema() {
    const Tipografia& tipos = Tipografia::de(Tema::de(this));
    tipos[PapelDeTexto::titularMedio].aplicar(m_titulo);
    if (m_subtitulo) {
        EstiloDeTexto corpo = tipos[PapelDeTexto::corpoMedio];
        corpo.cor = Tema::de(this).texto2;
        corpo.aplicar(m_subtitulo);
    }
}

bool TituloSecao::event(QEvent* e) {
    if (temaPodeTerMudado(e))
        lerTema();
    return QWidget::event(e);
}
