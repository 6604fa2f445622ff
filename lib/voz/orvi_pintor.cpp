/*
 * Draws one frame of the figure into an image by software perspective projection. Per-glyph
 * constants are worked out once at construction; each frame then sets up the camera, the head's
 * rotation and every glyph's screen position, size and colour, in that order, because each stage
 * reads the members the previous one left. Glyphs are queued as sprites and flushed part by part,
 * between the silhouettes that QPainter fills, so the order of calls decides what covers what. The
 * projection leaves its result in the shared `_ponto`, which callers copy before projecting again.
 */
#include "voz/orvi_pintor.h"

#include "voz/anima_orvi.h"
#include "voz/atlas_de_glifos.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using std::numbers::pi;

// Half the vertical field of view is 14 degrees.
const double tanMeio = std::tan(0.24434609527920614);
constexpr double alturaDaCamera = 1.15;
constexpr int numeroDePartes = 5;

} // namespace

// Spreads the two seeds g and f of each glyph into its constants by taking fractions of unrelated
// multiples, so the per-frame code only reads them. The per-frame arrays get their full size here
// and are indexed by glyph number from then on.
OrviPintor::OrviPintor(const AnimaOrvi& anima, const AtlasDeGlifos& atlas)
    : anima(anima), atlas(atlas), geometria(GeometriaDoOrvi::unica()),
      _pintaCasca(QColor::fromRgba(0xFF02030A)) {
    const NuvemDeGlifos& nuvem = geometria.nuvem;
    const std::size_t n = nuvem.tamanho();
    const auto g = nuvem.g();
    const auto f = nuvem.f();
    const auto py = nuvem.py();
    const auto parte = nuvem.parte();
    _gA.resize(n);
    _gV.resize(n);
    _mAtraso.resize(n);
    _mDx.resize(n);
    _mDy.resize(n);
    _mDz.resize(n);
    _gBase.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double gi = g[i];
        const double fi = f[i];
        _gA[i] = float(9.17 * fi);
        _gV[i] = float(0.5 + 0.8 * _frac(5.3 * fi));
        // High glyphs materialise first.
        _mAtraso[i] = float(0.1 + 0.8 * _frac(7.31 * gi + 3.7 * fi) +
                            std::clamp(0.16 * (2.8 - py[i]), 0.0, 0.9));
        // A glyph starts 3 to 5.6 units above its place and at most 0.25 off to each side.
        _mDx[i] = float(0.5 * (_frac(13.1 * gi) - 0.5));
        _mDy[i] = float(3 + 2.6 * _frac(17.3 * fi));
        _mDz[i] = float(0.5 * (_frac(5.9 * gi) - 0.5));
        _gBase[i] = std::int32_t(std::floor(64 * gi));
        // The glyph numbers of each part, so that a part can be drawn without scanning the whole
        // cloud.
        _daParte[std::min<int>(parte[i], numeroDePartes - 1)].push_back(std::uint32_t(i));
    }
    _sx.resize(n);
    _sy.resize(n);
    _tam.resize(n);
    _vis.resize(n);
    _frente.resize(n);
    _cor.resize(n);
    _gi.resize(n);

    constexpr int pontosDaAba = 96;
    for (int i = 0; i < pontosDaAba; ++i) {
        const double a = 2 * pi * i / pontosDaAba;
        // The negative offset puts both outline rings 0.012 behind the brim's surface, against its
        // normal.
        _abaFora.push_back(GeometriaDoOrvi::_aba(1.86, a, -0.012).p);
        _abaDentro.push_back(GeometriaDoOrvi::_aba(0.86, a, -0.012).p);
    }
    constexpr int pontosDaOrelha = 28;
    for (int i = 0; i < pontosDaOrelha; ++i) {
        const double a = 2 * pi * i / pontosDaOrelha;
        // An oval with half axes 0.22 and 0.34, centred 0.08 below the ear's own origin.
        _orelhaOval.push_back({0.22 * std::cos(a), 0.34 * std::sin(a) - 0.08, 0});
    }
    _pontosFora.resize(pontosDaAba);
    _pontosDentro.resize(pontosDaAba);
    _presentesFora.resize(pontosDaAba);
    _presentesDentro.resize(pontosDaAba);
    _naFrente.resize(pontosDaAba);
    // Room for both rings in one outline: 2 * 96 = 192 points.
    _contorno.resize(2 * pontosDaAba);
    _presentesContorno.resize(2 * pontosDaAba);
}

void OrviPintor::pintar(QImage& quadro) {
    // Cleared before the early return below, so a frame too small to paint does not keep the
    // previous frame's record.
    _diario = {};
    // Sizes are logical: on a screen of device pixel ratio 2 the figure, the rain's cells and
    // the camera's aim are those of an image of half the pixels, drawn with twice the detail.
    const double razao = quadro.devicePixelRatio();
    _w = quadro.width() / razao;
    _h = quadro.height() / razao;
    if (_w < 8 || _h < 8)
        return;
    // The sprite batch draws nothing on any other format, yet still empties itself, so the glyphs
    // would vanish without an error.
    if (quadro.format() != QImage::Format_ARGB32_Premultiplied)
        quadro.convertTo(QImage::Format_ARGB32_Premultiplied);
    _diario.pintou = true;
    // The sprite blitter writes into the image while the painter is open on it: detach first,
    // so both work on the same pixels.
    quadro.bits();
    // `_despejar` draws only while this is set; it is cleared at the end so that no pointer to the
    // caller's image outlives the call.
    _quadro = &quadro;
    QPainter canvas(&quadro);
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(Qt::NoPen);

    // The camera comes first: the head's setup already projects a point with it.
    _prepararCamera();
    _prepararCabeca();
    _fumaca(canvas);
    _chuva();
    _boneco(canvas);

    canvas.end();
    _quadro = nullptr;
}

void OrviPintor::_prepararCamera() {
    // At least 5.6 units high and 4.6 wide at the figure's depth.
    _alturaDoMundo = std::max(5.6, 4.6 / (_w / _h));
    // The distance at which the view spans exactly `_alturaDoMundo` at z = 0: for 5.6 units, 2.8 /
    // 0.2493 is about 11.2.
    _camDist = _alturaDoMundo / 2 / tanMeio;
    _camY = alturaDaCamera;
    // The figure sits nearer the middle of wide views.
    _alvo = _w >= 720 ? 0.45 : 0.75;
    const double fy = _alvo - _camY;
    const double fz = -_camDist;
    const double norma = std::hypot(fy, fz);
    _fy = fy / norma;
    _fz = fz / norma;
    // The view direction has no x part, so swapping its y and z and negating one gives a
    // perpendicular unit vector, the camera's up.
    _uy = -_fz;
    _uz = _fy;
    // Pixels per unit at depth 1; dividing by a point's depth gives its scale there.
    _escala = _h / (2 * tanMeio);
}

// Returns the depth along the view axis and leaves the screen position in `_ponto`. Closer than
// 0.1, or behind the camera, it returns 0 and `_ponto` keeps the previous point, so the result
// must be checked before `_ponto` is used.
double OrviPintor::_projetar(double x, double y, double z) {
    const double dy = y - _camY;
    const double dz = z - _camDist;
    const double prof = _fy * dy + _fz * dz;
    if (prof < 0.1)
        return 0;
    _ponto[0] = _w / 2 + x * _escala / prof;
    _ponto[1] = _h / 2 - (_uy * dy + _uz * dz) * _escala / prof;
    return prof;
}

// Head rotation Ry(yaw) . Rx(pitch) . Rz(roll).
void OrviPintor::_prepararCabeca() {
    const double a = anima.angulos[0];
    const double b = anima.angulos[1];
    const double c = anima.angulos[2];
    const double ca = std::cos(a), sa = std::sin(a);
    const double cb = std::cos(b), sb = std::sin(b);
    const double cc = std::cos(c), sc = std::sin(c);
    _m00 = ca * cc + sa * sb * sc;
    _m01 = -ca * sc + sa * sb * cc;
    _m02 = sa * cb;
    _m10 = cb * sc;
    _m11 = cb * cc;
    _m12 = -sb;
    _m20 = -sa * cc + ca * sb * sc;
    _m21 = sa * sc + ca * sb * cc;
    _m22 = ca * cb;

    _bx = anima.chapeu[0];
    _bz = anima.chapeu[1];
    // The tip drops a little as it swings.
    _by = -0.2 * (std::abs(_bx) + std::abs(_bz));

    // The origin is the head's centre. Its depth later splits glyphs into front and back, and its
    // radius of 0.985 units is scaled at that same depth.
    _cabecaProf = _projetar(_mundo(0, 0, 0));
    _cabecaSx = _ponto[0];
    _cabecaSy = _ponto[1];
    _cabecaRaio = _cabecaProf > 0 ? 0.985 * _escala / _cabecaProf : 0;
}

// Rotation alone, without the pivot: right for normals, while positions go through `_mundo`.
OrviPintor::Mundo OrviPintor::_girar(double x, double y, double z) const {
    return {_m00 * x + _m01 * y + _m02 * z, _m10 * x + _m11 * y + _m12 * z,
            _m20 * x + _m21 * y + _m22 * z};
}

// Turns a figure point about the neck, the pivot (0, -0.95, 0).
OrviPintor::Mundo OrviPintor::_mundo(double x, double y, double z) const {
    const Mundo m = _girar(x, y + 0.95, z);
    return {m.x, m.y - 0.95, m.z};
}

// Fills the per-glyph screen arrays for this frame. `_vis` is cleared first and set only at the
// end, so every `continue` drops the glyph, and the other arrays may hold old values wherever
// `_vis` is 0.
void OrviPintor::_calcularCorpo() {
    const NuvemDeGlifos& nuvem = geometria.nuvem;
    const auto px = nuvem.px(), py = nuvem.py(), pz = nuvem.pz();
    const auto nx = nuvem.nx(), ny = nuvem.ny(), nz = nuvem.nz();
    const auto fs = nuvem.f(), bs = nuvem.b(), ys = nuvem.y(), ss = nuvem.s(), ts = nuvem.t(),
               ks = nuvem.k();
    const double R = anima.relogio;
    const double V = anima.velocidade;
    const double L = anima.luz;
    const double O = anima.orelhas;
    const double T = anima.tempo;
    // The longest delay stays under 1.8 and the fall lasts 0.85, so by 4 every glyph has landed
    // and its flash has faded to below 0.003; skipping the block from there on makes no visible
    // jump.
    const bool formado = R >= 4;

    for (std::size_t i = 0; i < nuvem.tamanho(); ++i) {
        _vis[i] = 0;
        double x = px[i], y = py[i], z = pz[i];

        // Materialising: the glyph falls in from above, settles and flashes once.
        double m = 1;
        double u = 1;
        if (!formado) {
            const double a = R - _mAtraso[i];
            u = std::clamp(a / 0.85, 0.0, 1.0);
            if (u < 1) {
                // Cubic easing: halfway through the fall only 1/8 of the offset is left.
                const double resta = (1 - u) * (1 - u) * (1 - u);
                x += _mDx[i] * resta;
                y += _mDy[i] * resta;
                z += _mDz[i] * resta;
            }
            // Opacity fades in over the first tenth of the fall. Before its delay has passed a
            // glyph has m = 0 and is skipped; on landing m jumps to 1 + 2.2 and decays back to 1.
            const double v = std::clamp(u / 0.1, 0.0, 1.0);
            const double clarao = a >= 0.85 ? 2.2 * std::exp(-5 * (a - 0.85)) : 0;
            m = v * v * (3 - 2 * v) * (0.55 + 0.45 * u) + clarao;
            if (m <= 0)
                continue;
        }

        const double t = ts[i];
        // The swing grows with the square of the hat weight, so the band (weight 0) stays put. It
        // is added before the head's rotation and therefore turns with the head.
        if (t > 0) {
            x += _bx * t * t;
            y += _by * t * t;
            z += _bz * t * t;
        }

        const Mundo w = _mundo(x, y, z);
        const double prof = _projetar(w);
        if (prof <= 0)
            continue;
        _sx[i] = float(_ponto[0]);
        _sy[i] = float(_ponto[1]);
        _tam[i] = float(ss[i] * _escala / prof);

        const Mundo n = _girar(nx[i], ny[i], nz[i]);
        const double vx = -w.x, vy = _camY - w.y, vz = _camDist - w.z;
        // Never zero here: the point has already passed the minimum depth of 0.1.
        const double distancia = std::sqrt(vx * vx + vy * vy + vz * vz);
        const double c = (n.x * vx + n.y * vy + n.z * vz) / distancia;
        // Surfaces turned away are dropped, with a small margin past edge-on so that the rim keeps
        // its glyphs.
        if (c <= -0.05)
            continue;
        _frente[i] = prof < _cabecaProf ? 1 : 0;

        // A sharp crest of light that runs along the figure, and a rim where it turns away.
        const double onda = _gA[i] + (V * T * _gV[i] + ys[i]) / 2.4;
        const double P = _crista(onda);
        const double borda = 1 - std::clamp(std::abs(c), 0.0, 1.0);
        const double S = borda * borda;
        const double k = ks[i];
        // Facing the viewer and away from the crest (S = 0, P = 0), a glyph keeps 0.5 * 0.7 = 0.35
        // of its base brightness.
        const double B = bs[i] * (0.5 + 0.9 * P) * (0.7 + 0.9 * S) * (1 + 2.2 * k * O) * m * L;
        // B becomes the alpha, and 0.012 is about 3 of 255, too faint to be worth a sprite.
        if (B < 0.012)
            continue;
        // Uses x from before the head's rotation, so the side tints stay fixed to the figure as it
        // turns.
        _cor[i] = corDoGlifo(0.6 * k * O + P, x / 1.8, B);

        _gi[i] = _glifo(_gBase[i], fs[i], P > 0.75 || u < 1);
        _vis[i] = 1;
    }
}

// Steps through the glyphs 7 at a time; 7 shares no factor with 64, so all 64 come up before one
// repeats. With base 10 and j = 8, 66 % 64 gives glyph 2. The second modulo keeps the index in
// 0..63 if the sum is negative.
int OrviPintor::_glifo(std::int64_t base, double f, bool embaralha) const {
    const double T = anima.tempo;
    auto j = std::int64_t(std::floor(T * anima.ritmo * (f + 0.4) + 13 * f));
    if (embaralha)
        j += std::int64_t(std::floor(18 * T));
    return int(((base + 7 * j) % 64 + 64) % 64);
}

// The opacity replaces the alpha already in `rgb`; it does not multiply it.
QColor OrviPintor::_comOpacidade(QRgb rgb, double opacidade) {
    QColor cor = QColor::fromRgba(rgb);
    cor.setAlphaF(float(std::clamp(opacidade, 0.0, 1.0)));
    return cor;
}

// Packs non-premultiplied ARGB. Each argument must lie in 0..1, as nothing is clamped here and a
// larger value would spill into the neighbouring channel.
std::int32_t OrviPintor::argb(double a, double r, double g, double b) {
    const auto canal = [](double v) { return std::uint32_t(std::lround(255 * v)); };
    return std::int32_t(canal(a) << 24 | canal(r) << 16 | canal(g) << 8 | canal(b));
}

std::int32_t OrviPintor::corDoGlifo(double a, double lado, double B) {
    // A cyan-blue core that turns white at the crest, tinted teal on the left, violet on the
    // right.
    constexpr std::array<double, 3> nucleo{0.357, 0.663, 0.85};
    constexpr std::array<double, 3> crista{0.88, 0.97, 1.0};
    constexpr std::array<double, 3> meio{0.184, 0.482, 1.0};
    constexpr std::array<double, 3> direita{0.486, 0.361, 1.0};
    constexpr std::array<double, 3> esquerda{0.098, 0.827, 0.635};
    // The crest colour starts to mix in at a = 0.25 and has taken over from about 0.96.
    const double w = std::clamp(1.4 * a - 0.35, 0.0, 1.0);
    const double h = std::clamp(std::abs(lado), 0.0, 1.0);
    const auto& lateral = lado >= 0 ? direita : esquerda;
    // Up to 1, B acts only through the alpha; beyond that the alpha is full and the excess
    // brightens the channels instead.
    const double ganho = std::max(B, 1.0);
    std::array<double, 3> rgb{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double base = nucleo[i] + (crista[i] - nucleo[i]) * w;
        const double tinta = meio[i] + (lateral[i] - meio[i]) * h;
        rgb[i] = std::clamp((0.78 * base + 0.264 * tinta) * ganho, 0.0, 1.0);
    }
    return argb(std::clamp(B, 0.0, 1.0), rgb[0], rgb[1], rgb[2]);
}

// The edges must differ, since their distance is the divisor.
double OrviPintor::smoothstep(double a, double b, double x) {
    const double s = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return s * s * (3 - 2 * s);
}

void OrviPintor::_sprite(float tamanho, int glifo, std::int32_t cor, float x, float y,
                         bool naGrade) {
    if (!_lote.por(tamanho, glifo, cor, x, y, naGrade))
        ++_diario.spritesDescartados;
}

// Writes straight into the image, past the painter, so the sprites land on top of whatever has
// been filled so far.
void OrviPintor::_despejar() {
    if (_lote.tamanho() > 0 && _quadro)
        _lote.despejar(*_quadro, atlas);
}

// Without `frente` the whole part is drawn. The flush at the end matters: glyphs left in the batch
// would appear over the next silhouette instead of beneath it.
void OrviPintor::_glifosDaParte(ParteDoOrvi parte, std::optional<bool> frente) {
    for (const std::uint32_t i : _daParte[std::size_t(parte)]) {
        if (!_vis[i] || (frente && bool(_frente[i]) != *frente))
            continue;
        _sprite(_tam[i], _gi[i], _cor[i], _sx[i], _sy[i]);
    }
    _despejar();
}

// Back to front: each part's silhouette hides what lies behind it before its glyphs go on.
void OrviPintor::_boneco(QPainter& canvas) {
    _calcularCorpo();
    // Decided once per frame, so each ear is drawn exactly once, either before everything else or
    // after the hat.
    const bool esquerdaAtras = _orelhaAtras(-1);
    const bool direitaAtras = _orelhaAtras(1);
    if (esquerdaAtras)
        _orelha(canvas, -1, ParteDoOrvi::orelhaEsquerda);
    if (direitaAtras)
        _orelha(canvas, 1, ParteDoOrvi::orelhaDireita);

    // The brim goes on in two halves around the head, its glyphs split by whether they are nearer
    // than the head's centre.
    _abaSilhueta(canvas, false);
    _glifosDaParte(ParteDoOrvi::aba, false);
    _cabecaSilhueta(canvas);
    _glifosDaParte(ParteDoOrvi::cabeca);
    _abaSilhueta(canvas, true);
    _glifosDaParte(ParteDoOrvi::aba, true);
    _chapeuSilhueta(canvas);
    _glifosDaParte(ParteDoOrvi::chapeu);

    if (!esquerdaAtras)
        _orelha(canvas, -1, ParteDoOrvi::orelhaEsquerda);
    if (!direitaAtras)
        _orelha(canvas, 1, ParteDoOrvi::orelhaDireita);

    // Drawn last, so no silhouette can cover the eyes and mouth.
    _halo(canvas);
    _olhosEBoca();
}
