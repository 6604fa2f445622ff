#pragma once

#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>
#include <QRectF>

#include <array>

// The brand gradient: three colours on a slightly rising diagonal of the painted box.
class Aurora {
public:
    // Fully opaque.
    Aurora() = default;
    // Each colour at the opacity `alfa` (0 to 1).
    static Aurora comOpacidade(qreal alfa);

    static const std::array<QColor, 3>& cores();
    QGradientStops paradas() const;
    // The gradient for `caixa`: from (-1, 0.45) to (1, -0.45) in coordinates where the box
    // spans -1 to 1 on both axes, y growing downward.
    QLinearGradient para(const QRectF& caixa) const;

private:
    qreal m_alfa = 1;
};
