/*
 * Paints a rounded block whose fill pulses between two theme colours. The show event starts a
 * looping animation and the hide event stops it; each new value only asks for a repaint, and the
 * paint event then reads the blend from `fase`.
 */
#include "ui/controles/esqueleto.h"

#include "base/costuras.h"
#include "ui/controles/controle.h"
#include "ui/controles/tema.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

Esqueleto::Esqueleto(Dados dados, QWidget* pai) : QWidget(pai), m_dados(dados) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(m_dados.altura)));
}

QSize Esqueleto::sizeHint() const {
    return QSize(200, int(std::ceil(m_dados.altura)));
}

qreal Esqueleto::fase() const {
    if (!m_animacao || m_animacao->state() != QAbstractAnimation::Running)
        return 0;
    // One run goes 0..2: there and back.
    const qreal v = m_animacao->currentValue().toReal();
    // Folds the second half back: 0.5 and 1.5 both give 0.5, so the loop's jump from 2 to 0 does
    // not show.
    return v <= 1 ? v : 2 - v;
}

void Esqueleto::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Asked at each show, so an animation made earlier is stopped if motion has since been
    // reduced.
    if (semMovimento(this)) {
        if (m_animacao)
            m_animacao->stop();
        return;
    }
    if (!m_animacao) {
        m_animacao = new QVariantAnimation(this);
        m_animacao->setStartValue(0.0);
        m_animacao->setEndValue(2.0);
        m_animacao->setLoopCount(-1);
        connect(m_animacao, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    // Twice the half cycle, since one run goes there and back.
    m_animacao->setDuration(int(2 * costuras().meioCicloDoEsqueleto.count()));
    m_animacao->start();
}

void Esqueleto::hideEvent(QHideEvent* e) {
    if (m_animacao)
        m_animacao->stop();
    QWidget::hideEvent(e);
}

void Esqueleto::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath forma;
    forma.addRoundedRect(QRectF(rect()), m_dados.raio, m_dados.raio);
    p.fillPath(forma, misturar(c.fundoElevado, c.superficieAlta, fase()));
}
