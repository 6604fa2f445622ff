#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>

// Arithmetic on numbers that come from outside (a service's counters, sizes and times): at the
// ends of qint64 it stops there, where plain arithmetic would overflow, which is undefined
// behaviour in C++.
namespace Saturado {

inline constexpr qint64 maximo = std::numeric_limits<qint64>::max();
inline constexpr qint64 minimo = std::numeric_limits<qint64>::min();

inline qint64 soma(qint64 a, qint64 b) {
    qint64 r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? maximo : minimo;
    return r;
}

inline qint64 diferenca(qint64 a, qint64 b) {
    qint64 r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? maximo : minimo;
    return r;
}

// |a|; the one value whose magnitude does not fit, the minimum, gives the maximum.
inline qint64 modulo(qint64 a) {
    if (a == minimo)
        return maximo;
    return a < 0 ? -a : a;
}

// The nearest integer, halves away from zero as std::llround; NaN gives 0, and a value beyond
// the range its end (where llround's result is unspecified).
inline qint64 arredondado(double v) {
    if (std::isnan(v))
        return 0;
    const double r = std::round(v);
    // 2^63, the first double above the range; -2^63 is the minimum itself.
    if (r >= 9223372036854775808.0)
        return maximo;
    if (r <= -9223372036854775808.0)
        return minimo;
    return static_cast<qint64>(r);
}

} // namespace Saturado
