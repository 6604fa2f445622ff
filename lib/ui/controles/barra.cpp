/*
 * Draws a horizontal track and its filled share from data fixed at construction. The painting
 * takes the fill's width from larguraPreenchida and its colour from nivel. Both read the share
 * through fracao, so NaN and out-of-range values are normalised in one place before they reach a
 * comparison or the geometry.
 */
#include "ui/controles/barra.h"

#include "ui/controles/aurora.h"
#include "ui/controles/tema.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kVermelho = 0.995;
constexpr qreal kAmbar = 0.85;
constexpr qreal kMinimo = 0.02;
} // namespace

Barra::Barra(Dados dados, QWidget* pai) : QWidget(pai), m_dados(dados) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(m_dados.altura)));
}

qreal Barra::fracao() const {
    // NaN counts as empty.
    return std::isnan(m_dados.fracao) ? 0 : std::clamp<qreal>(m_dados.fracao, 0, 1);
}

Barra::Nivel Barra::nivel() const {
    const qreal f = fracao();
    if (m_dados.semAlerta)
        return Nivel::normal;
    // Red is tested before amber because a share such as 0.997 passes both limits.
    if (f >= kVermelho)
        return Nivel::vermelho;
    if (f >= kAmbar)
        return Nivel::ambar;
    return Nivel::normal;
}

qreal Barra::larguraPreenchida(qreal largura) const {
    const qreal f = fracao();
    // Zero stays empty, but a tiny share is raised: 0.004 of a 120 px track gives 0.02 * 120 = 2.4
    // px.
    return f <= 0 ? 0 : std::max(f, kMinimo) * largura;
}

QSize Barra::sizeHint() const {
    return QSize(120, int(std::ceil(m_dados.altura)));
}

void Barra::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The widget's height is rounded up, so a track 6.5 high sits 0.25 px down in 7 px.
    const QRectF trilho(0, (height() - m_dados.altura) / 2, width(), m_dados.altura);
    const qreal raio = m_dados.altura / 2;
    QPainterPath pista;
    pista.addRoundedRect(trilho, raio, raio);
    p.fillPath(pista, c.escuro ? c.superficieAlta : c.fundoElevado);

    const qreal largura = larguraPreenchida(trilho.width());
    if (largura <= 0)
        return;
    const QRectF cheio(trilho.left(), trilho.top(), largura, trilho.height());
    QPainterPath forma;
    // A narrow fill gets a smaller horizontal radius: 2.4 px wide and 6 high gives 1.2 across and
    // 3 down.
    const qreal r = std::min(raio, largura / 2);
    forma.addRoundedRect(cheio, r, raio);
    switch (nivel()) {
    case Nivel::vermelho:
        p.fillPath(forma, c.vermelho);
        break;
    case Nivel::ambar:
        p.fillPath(forma, c.ambar);
        break;
    case Nivel::normal:
        // The gradient spans the whole track, so a growing share reveals more of it.
        if (m_dados.aurora)
            p.fillPath(forma, Aurora().para(trilho));
        else
            p.fillPath(forma, c.azul);
        break;
    }
}
