/*
 * Paints a rounded pill and lets QLabel draw the text over it. Both colours come from coresDe():
 * lerTema() puts the text colour in the palette, while the background is looked up at each paint.
 * lerTema() runs at construction and again when event() sees that the theme may have changed.
 */
#include "ui/controles/selo.h"

#include "ui/controles/controle.h"
#include "ui/controles/tema.h"

#include <QPainter>
#include <QPainterPath>

Selo::Selo(Dados dados, QWidget* pai) : QLabel(pai), m_dados(std::move(dados)) {
    setTextFormat(Qt::PlainText);
    setText(m_dados.texto);
    setFont(fonteDosControles(11.5, 500, m_dados.mono));
    setContentsMargins(8, 2, 8, 2);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lerTema();
}

std::pair<QColor, QColor> Selo::coresDe(CorSelo cor, const Cores& c) {
    switch (cor) {
    case CorSelo::neutro:
        return {c.texto2, c.fundoElevado};
    case CorSelo::verde:
        return {c.verde, c.verdeSuave};
    case CorSelo::ambar:
        return {c.ambar, c.ambarSuave};
    case CorSelo::vermelho:
        return {c.vermelho, c.vermelhoSuave};
    case CorSelo::azul:
        return {c.azul, c.azulSuave};
    }
    // Reached only by a value outside the enumerators.
    return {c.texto2, c.fundoElevado};
}

void Selo::lerTema() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, coresDe(m_dados.cor, Tema::de(this)).first);
    setPalette(p);
}

bool Selo::event(QEvent* e) {
    if (temaPodeTerMudado(e))
        lerTema();
    return QLabel::event(e);
}

void Selo::paintEvent(QPaintEvent* e) {
    {
        // The inner block ends this painter before QLabel opens its own on the same widget.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath pilula;
        // A label that wraps keeps the round ends of one line: rounding its whole height would
        // put the lines against curved sides.
        const QMargins m = contentsMargins();
        // With a font 15 high the radius is (15 + 2 + 2) / 2 = 9.5, also for a label 34 high.
        const qreal raio = std::min(height(), fontMetrics().height() + m.top() + m.bottom()) / 2.0;
        pilula.addRoundedRect(QRectF(rect()), raio, raio);
        p.fillPath(pilula, coresDe(m_dados.cor, Tema::de(this)).second);
    }
    QLabel::paintEvent(e);
}
