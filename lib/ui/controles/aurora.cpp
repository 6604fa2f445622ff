/*
 * Builds a three-colour linear gradient fitted to a given box, with one opacity scaling all its
 * stops.
 */
#include "ui/controles/aurora.h"

#include <algorithm>

namespace {
constexpr std::array<qreal, 3> kParadas{0, 0.52, 1};

QPointF noQuadro(const QRectF& caixa, qreal x, qreal y) {
    // For a box 200 by 100 at the origin, (-1, 0.45) becomes (0, 72.5) and (1, -0.45) becomes
    // (200, 27.5).
    return {caixa.center().x() + x * caixa.width() / 2,
            caixa.center().y() + y * caixa.height() / 2};
}
} // namespace

Aurora Aurora::comOpacidade(qreal alfa) {
    Aurora a;
    a.m_alfa = std::clamp<qreal>(alfa, 0, 1);
    return a;
}

const std::array<QColor, 3>& Aurora::cores() {
    static const std::array<QColor, 3> c{QColor::fromRgba(0xFF19D3A2), QColor::fromRgba(0xFF2F7BFF),
                                         QColor::fromRgba(0xFF7C5CFF)};
    return c;
}

QGradientStops Aurora::paradas() const {
    QGradientStops p;
    for (size_t i = 0; i < kParadas.size(); ++i) {
        // A copy, so the shared colours keep their own alpha.
        QColor cor = cores()[i];
        cor.setAlphaF(cor.alphaF() * m_alfa);
        p.append({kParadas[i], cor});
    }
    return p;
}

QLinearGradient Aurora::para(const QRectF& caixa) const {
    QLinearGradient g(noQuadro(caixa, -1, 0.45), noQuadro(caixa, 1, -0.45));
    g.setStops(paradas());
    return g;
}
