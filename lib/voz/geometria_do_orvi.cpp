/*
 * Builds a figure once, as a cloud of glyphs with a position, a normal, a brightness and a part
 * each, plus separate point lists for the eyes and the mouth. The building stages append to the
 * cloud and draw from one shared pseudo-random sequence, so an added, removed or moved draw
 * changes everything built after it. Some stages also leave drip seeds in `_gotas`, which a later
 * stage turns into glyphs. The first read of a cloud copies its lists into float arrays and closes
 * it to further appends.
 */
#include "voz/geometria_do_orvi.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace {

using std::numbers::pi;
constexpr double comprimentoDoEixo = 2.84;
constexpr int segmentosDoEixo = 160;
constexpr double tamanhoDoGlifo = 0.07125;

Vetor3 vezes(Vetor3 v, double k) {
    return {v.x * k, v.y * k, v.z * k};
}

} // namespace

void NuvemDeGlifos::_por(Vetor3 p, Vetor3 n, double b, ParteDoOrvi parte, double f, double y,
                         double s, double t, double k, double g) {
    assert(!_congelada); // readers already hold the frozen arrays
    // This order, not the parameter order, defines the attribute index that `_ler` takes.
    const double valores[atributos] = {p.x, p.y, p.z, n.x, n.y, n.z, g, f, b, y, s, t, k};
    for (int i = 0; i < atributos; ++i)
        _listas[i].push_back(valores[i]);
    _partes.push_back(static_cast<std::uint8_t>(parte));
}

// Runs on the first read through any accessor and returns at once afterwards, so spans already
// handed out keep pointing at unchanged arrays.
void NuvemDeGlifos::_congelar() const {
    if (_congelada)
        return;
    for (int i = 0; i < atributos; ++i)
        _congeladas[i].assign(_listas[i].begin(), _listas[i].end());
    _congelada = true;
}

std::span<const float> NuvemDeGlifos::_ler(int atributo) const {
    _congelar();
    return _congeladas[atributo];
}

std::span<const std::uint8_t> NuvemDeGlifos::parte() const {
    // The parts are handed out without a copy, so appending has to be over first: a later
    // push_back could move the storage under the span.
    _congelar();
    return _partes;
}

const GeometriaDoOrvi& GeometriaDoOrvi::unica() {
    // Never freed: painters read it until the process ends.
    static GeometriaDoOrvi* const figura = [] {
        // The figure is fully assembled before the static pointer is set, and the language runs
        // this initialiser once even when several threads arrive together.
        auto* nova = new GeometriaDoOrvi;
        nova->_montar();
        return nova;
    }();
    return *figura;
}

// Park-Miller minimal standard generator.
double GeometriaDoOrvi::_acaso() {
    ++_sorteios;
    _semente = (_semente * 16807) % 2147483647;
    // The C++ remainder keeps the sign of the dividend, so a negative state is folded back: -5
    // becomes 2147483642. The result therefore stays at or above 0 and below 1.
    if (_semente < 0)
        _semente += 2147483647;
    return static_cast<double>(_semente) / 2147483647.0;
}

// Interpolates linearly between the two axis samples around the length `s`, so `_montarEixo` must
// have filled `eixo`. Lengths outside the axis are clamped to its ends.
PontoDoEixo GeometriaDoOrvi::noEixo(double s) const {
    // The cap of 0.9999 limits x to 159.984 and i to 159, so `i + 1` stays within the 161 samples.
    // A length of 1.42 gives u = 0.5 and lands exactly on sample 80.
    const double u = std::clamp(s / comprimentoDoEixo, 0.0, 0.9999);
    const double x = segmentosDoEixo * u;
    const auto i = static_cast<std::size_t>(std::floor(x));
    const double w = x - static_cast<double>(i);
    const PontoDoEixo& a = eixo[i];
    const PontoDoEixo& b = eixo[i + 1];
    return {a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.angulo + (b.angulo - a.angulo) * w,
            a.raio + (b.raio - a.raio) * w, a.peso + (b.peso - a.peso) * w};
}

// The axis angle is measured from +y towards +x, so the axis runs along (sin phi, cos phi, 0) and
// this unit normal is perpendicular to it. On an upright axis, a = 0 faces +x and a = pi/2 faces
// +z, the front. `extra` lifts the point off the surface; the narrowing of the tube does not tilt
// the normal.
GeometriaDoOrvi::Superficie GeometriaDoOrvi::_tubo(const PontoDoEixo& e, double a, double extra) {
    const double phi = e.angulo;
    const Vetor3 n{std::cos(phi) * std::cos(a), -std::sin(phi) * std::cos(a), std::sin(a)};
    const double r = e.raio + extra;
    return {n, {e.x + n.x * r, e.y + n.y * r, n.z * r}};
}

GeometriaDoOrvi::Superficie GeometriaDoOrvi::_aba(double r, double a, double off) {
    // Runs from 0 at radius 0.92 to 1 at the outer edge, 1.85. There the brim has sunk from 0.56
    // to 0.40, before the two sine ripples add or take up to 0.075. The normal follows only the
    // general droop, not the ripples.
    const double d = (r - 0.92) / 0.93;
    const double e = 0.32 * d * std::cos(a);
    const double h = 0.32 * d * std::sin(a);
    const double q = std::sqrt(e * e + 1 + h * h);
    const Vetor3 n{e / q, 1 / q, h / q};
    const double altura =
        0.56 - 0.16 * d * d + 0.045 * d * std::sin(3 * a + 0.6) + 0.03 * d * std::sin(5 * a + 1.3);
    return {n, {r * std::cos(a) + off * n.x, altura + off * n.y, r * std::sin(a) + off * n.z}};
}

void GeometriaDoOrvi::gotejar(NuvemDeGlifos& nuvem, const SementeDeGota& semente,
                              const std::function<double()>& sorteio) {
    // Drips fade as they fall.
    for (int m = 1; m < semente.n; ++m) {
        // The seed's own place already holds a glyph, so the drip starts one step below it.
        const Vetor3 p{semente.p.x, semente.p.y - 0.07875 * m, semente.p.z + 0.02};
        const double g = sorteio();
        // The length may be fractional: 4.5 gives four glyphs, the last at 1.05 * (1 - 4 /
        // 4.5)^1.2, about 0.075. The loop bound m < n keeps the base of the power above zero.
        nuvem._por(p, {0, 0, 1}, 1.05 * std::pow(1 - m / semente.n, 1.2), semente.parte, semente.f,
                   p.y, 0.069, 0, 0, g);
    }
}

// The figure depends on the exact order of the draws: the stages run in this order.
void GeometriaDoOrvi::_montar() {
    // The axis comes first because the hat, its band and the emblem look it up through `noEixo`.
    // The drips must follow every stage that adds seeds.
    _montarEixo();
    _montarCabeca();
    _montarBordaDoRosto();
    _montarChapeu();
    _montarBordasDaFaixa();
    _montarEmblema();
    _montarAba();
    _montarBordaDaAba();
    _montarOrelhas();
    _montarGotas();
    _montarOlhos();
    _montarBoca();
}

// Rises straight up along the band, then bends towards +x until the tip points down.
void GeometriaDoOrvi::_montarEixo() {
    double x = 0;
    double y = 0.56;
    const double passo = comprimentoDoEixo / segmentosDoEixo;
    for (int i = 0; i <= segmentosDoEixo; ++i) {
        const double s = comprimentoDoEixo * i / segmentosDoEixo;
        double h = 0, phi = 0, r = 0;
        // Above the band, h goes from 0 to 1 at the tip, where the angle reaches 3.1 rad, just
        // short of pi, and the radius shrinks to 0.012. Halfway, at s = 1.59, h is 0.5, the angle
        // about 0.63 and the radius about 0.46.
        if (s > 0.34) {
            h = (s - 0.34) / 2.5;
            phi = 3.1 * std::pow(h, 2.3);
            r = 0.9 * std::pow(1 - h, 1.35) * (1 + 0.28 * std::sin(pi * h)) + 0.012;
        } else {
            r = 0.93 - 0.03 * s / 0.34;
        }
        // The first sample stays at the starting point; each later one advances by one step along
        // its own angle.
        if (i > 0) {
            x += std::sin(phi) * passo;
            y += std::cos(phi) * passo;
        }
        eixo.push_back({x, y, phi, r, h});
    }
    // Every second sample is taken: 81 points, including both ends of the axis.
    for (std::size_t i = 0; i < eixo.size(); i += 2)
        eixoDaSilhueta.push_back(eixo[i]);
}

void GeometriaDoOrvi::_montarCabeca() {
    for (int j = 0; j < 88; ++j) {
        const double o = 2 * pi * j / 88;
        // One phase is shared by the whole column, whereas the last value passed to `_por` is
        // drawn anew for each glyph.
        const double fase = _acaso();
        // The thinning draw comes before the position tests, so it is spent even on points those
        // tests reject. At t = -1.45 about 15% of the points survive it; wherever cos(t) is 0.8 or
        // more, none are dropped.
        for (double t = -1.45; t < 1.2; t += 0.075) {
            // Fewer glyphs towards the poles.
            if (_acaso() > 1.25 * std::cos(t))
                continue;
            const Vetor3 v{std::cos(t) * std::sin(o), std::sin(t), std::cos(t) * std::cos(o)};
            if (v.y > 0.54) // under the hat
                continue;
            // An ellipse with half-axes 0.74 and 0.5, centred at y = -0.12. `_montarBordaDoRosto`
            // traces the same ellipse, so the two must change together.
            const double fx = v.x / 0.74;
            const double fy = (v.y + 0.12) / 0.5;
            if (v.z > 0 && fx * fx + fy * fy < 1) // the face opening
                continue;
            const Vetor3 p = vezes(v, 1.02);
            nuvem._por(p, v, 0.75, ParteDoOrvi::cabeca, fase, p.y, tamanhoDoGlifo, 0, 0, _acaso());
            // Seeds come only from the underside, away from the back. The exponent favours short
            // drips: lengths span 4 to 22, yet a draw of 0.5 gives about 9.9.
            if (v.y < -0.72 && v.z > -0.1 && _acaso() < 0.4)
                _gotas.push_back({fase, 4 + 18 * std::pow(_acaso(), 1.6), p, ParteDoOrvi::cabeca});
        }
    }
}

void GeometriaDoOrvi::_montarBordaDoRosto() {
    const std::array<std::array<double, 2>, 2> aneis{{{1.0, 1.5}, {1.07, 0.9}}};
    for (const auto& [escala, brilho] : aneis) {
        const double fase = _acaso();
        for (double a = 0; a < 2 * pi; a += 0.035) {
            const double x = 0.74 * escala * std::cos(a);
            const double y = 0.5 * escala * std::sin(a) - 0.12;
            // Lifts the ellipse onto the unit sphere and slightly forward: at a = 0 on the first
            // ring, z is sqrt(0.438) + 0.025, about 0.687.
            const double z = std::sqrt(std::max(0.0, 1 - x * x - y * y)) + 0.025;
            const Vetor3 p{x, y, z};
            const double tamanho = std::sqrt(x * x + y * y + z * z);
            nuvem._por(p, vezes(p, 1 / tamanho), brilho, ParteDoOrvi::cabeca, 0.02 * a + fase, y,
                       tamanhoDoGlifo, 0, 0, _acaso());
            // The exact comparison works because `escala` is a copy of the literal. Only the lower
            // arc of that ring drips; its lowest point is y = -0.62.
            if (escala == 1.0 && y < -0.47 && _acaso() < 0.6) {
                const double f = _acaso();
                _gotas.push_back({f, 3 + 9 * _acaso(), p, ParteDoOrvi::cabeca});
            }
        }
    }
}

void GeometriaDoOrvi::_montarChapeu() {
    for (int j = 0; j < 84; ++j) {
        const double fase = _acaso();
        const double a = 2 * pi * j / 84;
        for (double s = 0.03; s < 2.82; s += 0.075) {
            // Each height has the same 84 columns, so the draw below keeps a share proportional to
            // the circumference: nearly all at radius 0.9, about a third at 0.3.
            const PontoDoEixo e = noEixo(s);
            // Keeps the density even as the cone narrows.
            if (_acaso() > 2 * pi * e.raio / 5.67)
                continue;
            const auto [n, p] = _tubo(e, a, 0.02);
            // The gap left in the band is measured as arc length from the front, 0.36 to each
            // side, and 0.14 up and down from y = 0.73, the band's mid-height. It leaves a margin
            // around the emblem, which reaches 0.27 and 0.1.
            const bool naFaixa = s < 0.34;
            // The band's front is left free for the emblem.
            if (naFaixa && std::abs(e.raio * (pi / 2 - a)) < 0.36 && std::abs(p.y - 0.73) < 0.14 &&
                p.z > 0)
                continue;
            // The height value follows the length along the axis rather than p.y, which falls
            // again where the tip bends down.
            nuvem._por(p, n, naFaixa ? 0.55 : 0.75, ParteDoOrvi::chapeu, fase, s + 0.56,
                       tamanhoDoGlifo, e.peso, 0, _acaso());
        }
    }
}

void GeometriaDoOrvi::_montarBordasDaFaixa() {
    const std::array<std::array<double, 2>, 2> aneis{{{0.02, 1.3}, {0.34, 1.4}}};
    for (const auto& [s, brilho] : aneis) {
        const PontoDoEixo e = noEixo(s);
        const double fase = _acaso();
        // Dividing by the radius fixes the spacing along the arc at 0.045, about 130 glyphs on the
        // lower ring.
        for (double a = 0; a < 2 * pi; a += 0.045 / e.raio) {
            const auto [n, p] = _tubo(e, a, 0.03);
            nuvem._por(p, n, brilho, ParteDoOrvi::chapeu, 0.01 * a + fase, p.y, tamanhoDoGlifo,
                       e.peso, 0, _acaso());
        }
    }
}

// "<", "/" and ">" on the band's front, in band coordinates (u across, v up).
void GeometriaDoOrvi::_montarEmblema() {
    using Ponto = std::array<double, 2>;
    const std::vector<std::vector<Ponto>> tracos{
        {{-0.17, 0.08}, {-0.27, 0.0}, {-0.17, -0.08}},
        {{0.045, 0.1}, {-0.045, -0.1}},
        {{0.17, 0.08}, {0.27, 0.0}, {0.17, -0.08}},
    };
    // Taken at the middle of the band and raised 0.035, just above the band's glyphs at 0.02 and
    // its border rings at 0.03.
    const double raio = noEixo(0.17).raio + 0.035;
    for (const auto& traco : tracos) {
        for (std::size_t i = 0; i + 1 < traco.size(); ++i) {
            const Ponto& de = traco[i];
            const Ponto& ate = traco[i + 1];
            const double L = std::hypot(ate[0] - de[0], ate[1] - de[1]);
            const double fase = _acaso();
            // The division by L needs distinct end points in every segment. The first one is about
            // 0.128 long and gets six glyphs.
            for (double d = 0; d <= L; d += 0.024) {
                const double u = de[0] + (ate[0] - de[0]) * d / L;
                const double v = de[1] + (ate[1] - de[1]) * d / L;
                // Treats u as arc length, so the strokes wrap around the band without stretching:
                // u = 0.27 at radius 0.95 turns about 0.28 rad from the front, towards +x.
                const double alfa = pi / 2 - u / raio;
                const Vetor3 p{raio * std::cos(alfa), 0.73 + v, raio * std::sin(alfa)};
                nuvem._por(p, {std::cos(alfa), 0, std::sin(alfa)}, 2.4, ParteDoOrvi::chapeu, fase,
                           p.y, 0.06, 0, 0, _acaso());
            }
        }
    }
}

void GeometriaDoOrvi::_montarAba() {
    for (double r = 0.96; r < 1.82; r += 0.07875) {
        const double fase = _acaso();
        for (double a = 0; a < 2 * pi; a += 0.075 / r) {
            const auto [n, p] = _aba(r, a, 0.02);
            // The height value falls evenly with the radius, from 0.536 on the innermost ring, and
            // ignores the droop and ripples of the real surface.
            nuvem._por(p, n, 0.8, ParteDoOrvi::aba, 0.15 * a + fase, 0.56 - 0.6 * (r - 0.92),
                       tamanhoDoGlifo, 0, 0, _acaso());
        }
    }
}

void GeometriaDoOrvi::_montarBordaDaAba() {
    const std::array<std::array<double, 2>, 2> aneis{{{1.85, 1.6}, {1.8, 0.9}}};
    for (const auto& [r, brilho] : aneis) {
        const double fase = _acaso();
        for (double a = 0; a < 2 * pi; a += 0.04125 / r) {
            const auto [n, p] = _aba(r, a, 0.02);
            nuvem._por(p, n, brilho, ParteDoOrvi::aba, 0.05 * a + fase, p.y, tamanhoDoGlifo, 0, 0,
                       _acaso());
            // Drips hang only from the outer edge, and not from its far back.
            if (r == 1.85 && std::sin(a) > -0.25 && _acaso() < 0.2) {
                const double f = _acaso();
                // Lengths run from 3 to 23, with short drips more frequent.
                _gotas.push_back({f, 3 + 20 * std::pow(_acaso(), 1.3), p, ParteDoOrvi::aba});
            }
        }
    }
}

void GeometriaDoOrvi::_montarOrelhas() {
    for (const double sigma : {-1.0, 1.0}) {
        const ParteDoOrvi parte =
            sigma < 0 ? ParteDoOrvi::orelhaEsquerda : ParteDoOrvi::orelhaDireita;
        const double T = 0.7707963267948965 * sigma; // pi/2 - 0.8, tilted away from the face
        const Vetor3 normal{std::sin(T), 0, std::cos(T)};
        const std::array<std::array<double, 2>, 2> aneis{{{1.0, 1.5}, {0.8, 0.9}}};
        for (const auto& [escala, brilho] : aneis) {
            const double fase = _acaso();
            for (double a = 0; a < 2 * pi; a += 0.09 / escala) {
                const double A = 0.22 * escala * std::cos(a);
                const double B = 0.34 * escala * std::sin(a) - 0.08;
                // A runs along the horizontal direction perpendicular to the normal, 0.015 lifts
                // the ring along the normal, and 1.04 places its centre just outside the head's
                // glyphs at 1.02.
                const Vetor3 p{A * std::cos(T) + 0.015 * std::sin(T) + 1.04 * sigma, B,
                               -A * std::sin(T) + 0.015 * std::cos(T)};
                nuvem._por(p, normal, brilho, parte, 0.03 * a + fase, B, tamanhoDoGlifo, 0, 1,
                           _acaso());
                if (escala == 1.0 && std::sin(a) < -0.9 && _acaso() < 0.5) {
                    const double f = _acaso();
                    // The seed carries the ear's own part, so its drip is tagged with the same
                    // ear.
                    _gotas.push_back({f, 4 + 10 * _acaso(), p, parte});
                }
            }
        }
    }
}

void GeometriaDoOrvi::_montarGotas() {
    // Drips continue the figure's own sequence, one draw per glyph.
    const std::function<double()> sorteio = [this] { return _acaso(); };
    for (const SementeDeGota& semente : _gotas)
        gotejar(nuvem, semente, sorteio);
}

// Each eye is an arch of three nested upper arcs.
void GeometriaDoOrvi::_montarOlhos() {
    const std::array<std::array<double, 2>, 2> centros{{{-0.3, -0.06}, {0.3, -0.06}}};
    for (const auto& [cx, cy] : centros) {
        for (const double raio : {0.095, 0.12, 0.145}) {
            // Spacing along each arc is 0.03, so the smallest arc gets 11 glyphs and the largest
            // 17. The 0.12 at both ends carries the arch slightly past a half circle.
            for (double theta = -0.12; theta <= pi + 0.12; theta += 0.03 / raio) {
                const double g = _acaso();
                const double f = _acaso();
                // The offset from the eye's centre and the centre itself are stored separately.
                olhos.push_back({raio * std::cos(theta), raio * std::sin(theta), cx, cy, g, f});
            }
        }
    }
}

void GeometriaDoOrvi::_montarBoca() {
    for (const double linha : {1.0, 0.55, 0.15, -0.25, -0.65, -1.0}) {
        // The top and bottom rows are denser, 21 glyphs against 15. The bound 1.0001 absorbs the
        // rounding that builds up in x, so the end point at 1 is not lost.
        const double passo = (linha == 1.0 || linha == -1.0) ? 0.1 : 0.14;
        for (double x = -1; x <= 1.0001; x += passo) {
            const double g = _acaso();
            const double f = _acaso();
            boca.push_back({x, linha, g, f});
        }
    }
}
