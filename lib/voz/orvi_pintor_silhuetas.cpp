// The dark silhouettes that hide what lies behind each part, the head's rim light, and the
// face: eyes and mouth as glyphs on the sphere with their glows.
#include "base/costuras.h"
#include "voz/anima_orvi.h"
#include "voz/orvi_pintor.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb corDaBorda = 0xFF1F52B3; // rim light: red 31, green 82, blue 179
constexpr QRgb corDoHalo = 0xFF409EFF;  // glows: red 64, green 158, blue 255
// The ears' tilt, pi/2 - 0.8.
constexpr double inclinacaoDaOrelha = 0.7707963267948965;

} // namespace

// The silhouettes are revealed from the top down by a descending line during the switch-on;
// answers whether it clipped (and saved the canvas).
bool OrviPintor::_recorteDaCasca(QPainter& canvas) {
    const double v = anima.varredura;
    if (v <= -3.5) {
        _diario.recorte = DiarioDoQuadro::Recorte::nenhum;
        return false;
    }
    canvas.save();
    if (v >= 3.4) {
        _diario.recorte = DiarioDoQuadro::Recorte::vazio;
        canvas.setClipRect(QRectF(0, 0, 0, 0));
        return true;
    }
    const double prof = _projetar(_mundo(0, v, 0));
    const double y = prof > 0 ? _ponto[1] : 0;
    _diario.recorte = DiarioDoQuadro::Recorte::linha;
    _diario.linhaDoRecorte = y;
    canvas.setClipRect(QRectF(0, 0, _w, y));
    return true;
}

void OrviPintor::_poligono(QPainterPath& caminho, std::span<const QPointF> pontos,
                           std::span<const std::uint8_t> presentes) {
    bool primeiro = true;
    for (std::size_t i = 0; i < pontos.size(); ++i) {
        if (!presentes[i])
            continue;
        if (primeiro)
            caminho.moveTo(pontos[i]);
        else
            caminho.lineTo(pontos[i]);
        primeiro = false;
    }
    if (!primeiro)
        caminho.closeSubpath();
}

void OrviPintor::_cabecaSilhueta(QPainter& canvas) {
    const bool recortou = _recorteDaCasca(canvas);
    const QPointF centro(_cabecaSx, _cabecaSy);
    canvas.setBrush(_pintaCasca);
    canvas.drawEllipse(centro, _cabecaRaio, _cabecaRaio);
    _fresnel(canvas, _cabecaSx, _cabecaSy, _cabecaRaio);
    if (recortou)
        canvas.restore();
}

void OrviPintor::_fresnel(QPainter& canvas, double cx, double cy, double r) {
    const double v = std::clamp(0.3 * anima.luz, 0.0, 1.0);
    if (v < 0.02 || r <= 0)
        return;
    const QPointF centro(cx, cy);
    QRadialGradient borda(centro, r);
    borda.setColorAt(0, _comOpacidade(corDaBorda, 0));
    borda.setColorAt(0.72, _comOpacidade(corDaBorda, 0));
    borda.setColorAt(0.93, _comOpacidade(corDaBorda, 0.35 * v));
    borda.setColorAt(1.0, _comOpacidade(corDaBorda, v));
    canvas.setBrush(borda);
    canvas.drawEllipse(centro, r, r);
}

// Back: the whole ring between radii 0.86 and 1.86. Front: the run of outer points nearer than
// the head's centre, closed along the inner edge.
void OrviPintor::_abaSilhueta(QPainter& canvas, bool frente) {
    const bool recortou = _recorteDaCasca(canvas);
    const std::size_t n = _abaFora.size();
    int marcados = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vetor3& f = _abaFora[i];
        const double profFora = _projetar(_mundo(f.x, f.y, f.z));
        _pontosFora[i] = QPointF(_ponto[0], _ponto[1]);
        _presentesFora[i] = profFora > 0;
        _naFrente[i] = profFora > 0 && profFora < _cabecaProf;
        marcados += _naFrente[i];
        const Vetor3& d = _abaDentro[i];
        const double profDentro = _projetar(_mundo(d.x, d.y, d.z));
        _pontosDentro[i] = QPointF(_ponto[0], _ponto[1]);
        _presentesDentro[i] = profDentro > 0;
    }

    _caminho.clear();
    if (!frente) {
        _caminho.setFillRule(Qt::OddEvenFill);
        _poligono(_caminho, _pontosFora, _presentesFora);
        _poligono(_caminho, _pontosDentro, _presentesDentro);
    } else if (marcados > 0) {
        // Start where a run of marked points begins; a brim marked all round starts at 0.
        std::size_t inicio = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (_naFrente[i] && !_naFrente[(i + n - 1) % n]) {
                inicio = i;
                break;
            }
        std::size_t corrida = 0;
        while (corrida < n && _naFrente[(inicio + corrida) % n])
            ++corrida;
        for (std::size_t k = 0; k < corrida; ++k) {
            const std::size_t i = (inicio + k) % n;
            _contorno[k] = _pontosFora[i];
            _presentesContorno[k] = _presentesFora[i];
            const std::size_t j = (inicio + corrida - 1 - k) % n;
            _contorno[corrida + k] = _pontosDentro[j];
            _presentesContorno[corrida + k] = _presentesDentro[j];
        }
        _caminho.setFillRule(Qt::WindingFill);
        _poligono(_caminho, std::span(_contorno).first(2 * corrida),
                  std::span(_presentesContorno).first(2 * corrida));
        _diario.abaDaFrente = int(corrida);
    }
    if (!_caminho.isEmpty()) {
        canvas.setBrush(_pintaCasca);
        canvas.drawPath(_caminho);
    }
    if (recortou)
        canvas.restore();
}

// The union of circles along the hat's centre line, swaying exactly as its glyphs do. The
// paint is opaque, so circle after circle fills the same union as one path would, several times
// faster than Qt rasterises 81 overlapping outlines at once. Drawn by bands of rows, except
// while the reveal clips the silhouettes: the bands write past the painter and its clip.
void OrviPintor::_chapeuSilhueta(QPainter& canvas) {
    const bool recortou = _recorteDaCasca(canvas);
    canvas.setBrush(_pintaCasca);
    _circulosDoChapeu.clear();
    for (const PontoDoEixo& e : geometria.eixoDaSilhueta) {
        const double peso = e.peso * e.peso;
        const double prof = _projetar(_mundo(e.x + _bx * peso, e.y + _by * peso, _bz * peso));
        if (prof <= 0)
            continue;
        const double raio = (e.raio - 0.015) * _escala / prof;
        _circulosDoChapeu.push_back({_ponto[0], _ponto[1], raio});
    }
    if (recortou || costuras().chapeuInteiro) {
        for (const Circulo& c : _circulosDoChapeu)
            canvas.drawEllipse(QPointF(c.x, c.y), c.r, c.r);
    } else {
        _chapeuPorFaixas();
    }
    if (recortou)
        canvas.restore();
}

namespace {

// Qt's antialiased circle stays within a tenth of a device pixel of the true one, inside and
// out (measured up to radius 400): half a pixel is a safe margin either way.
constexpr double folgaDoCirculo = 0.5;
// A circle's rows are drawn as one band across a gap of up to this many rows it is not needed.
constexpr int linhasEntreFaixas = 8;

int piso(double x) {
    const int i = int(x);
    return i - (x < i ? 1 : 0);
}

int teto(double x) {
    const int i = int(x);
    return i + (x > i ? 1 : 0);
}

} // namespace

// Qt's rasteriser pays for every row an antialiased circle spans, and the hat's circles span
// hundreds of rows each, of which only a few reach pixels that no other circle covers. The
// same pixels come from filling the union's deep inside directly (a circle that covers a pixel
// fully paints it the opaque colour, whatever was there) and drawing each circle, in the same
// order and through the same painter call, only in the rows where it touches a pixel that no
// circle surely covers, on an image of those rows over the frame's own pixels: every pixel left
// gets every circle that touches it, in order.
void OrviPintor::_chapeuPorFaixas() {
    QImage& quadro = *_quadro;
    const int n = int(_circulosDoChapeu.size());
    const double razao = quadro.devicePixelRatio();
    const int largura = quadro.width();
    const int altura = quadro.height();
    if (n == 0)
        return;

    // Device pixels from here on. A radius below zero (at the tip) draws as its size.
    double topo = altura, base = 0;
    for (const Circulo& c : _circulosDoChapeu) {
        topo = std::min(topo, (c.y - std::abs(c.r)) * razao);
        base = std::max(base, (c.y + std::abs(c.r)) * razao);
    }
    const int y0 = std::clamp(piso(topo - folgaDoCirculo), 0, altura);
    const int y1 = std::clamp(teto(base + folgaDoCirculo), y0, altura);
    if (y0 == y1)
        return;

    // Per row, up to four disjoint runs of pixels some circle surely covers (pixel squares
    // inside the circle less the margin), merged as circles are added; a run that finds no
    // room is left out, and the circles over it are then drawn there instead.
    _cheios.assign(std::size_t(y1 - y0), {});
    for (const Circulo& c : _circulosDoChapeu) {
        const double cx = c.x * razao, cy = c.y * razao, r = std::abs(c.r) * razao - folgaDoCirculo;
        if (r <= 0)
            continue;
        const int a = std::max(y0, teto(cy - r)), b = std::min(y1, piso(cy + r));
        for (int y = a; y < b; ++y) {
            const double dy = std::max(std::abs(y - cy), std::abs(y + 1 - cy));
            const double h = std::sqrt(std::max(0.0, r * r - dy * dy));
            const int xa = std::max(0, teto(cx - h)), xb = std::min(largura, piso(cx + h));
            if (xa < xb)
                _cheios[std::size_t(y - y0)].juntar(xa, xb);
        }
    }

    // Per circle, the runs of rows where it touches a pixel (square meeting the circle plus
    // the margin) outside every surely covered run.
    _faixas.clear();
    for (int i = 0; i < n; ++i) {
        const Circulo& c = _circulosDoChapeu[std::size_t(i)];
        const double cx = c.x * razao, cy = c.y * razao, r = std::abs(c.r) * razao + folgaDoCirculo;
        const int a = std::max(y0, piso(cy - r)), b = std::min(y1, teto(cy + r));
        int inicio = -1, fim = -1;
        for (int y = a; y < b; ++y) {
            const double dy = cy < y ? y - cy : cy > y + 1 ? cy - (y + 1) : 0.0;
            const double w = std::sqrt(std::max(0.0, r * r - dy * dy));
            const int xa = std::max(0, piso(cx - w)), xb = std::min(largura, teto(cx + w));
            if (xa >= xb || _cheios[std::size_t(y - y0)].contem(xa, xb))
                continue;
            if (inicio >= 0 && y - fim > linhasEntreFaixas) {
                _faixas.push_back({i, inicio, fim});
                inicio = -1;
            }
            if (inicio < 0)
                inicio = y;
            fim = y + 1;
        }
        if (inicio >= 0)
            _faixas.push_back({i, inicio, fim});
    }

    const QRgb casca = _pintaCasca.color().rgba();
    std::uint8_t* const pixels = quadro.bits();
    const qsizetype passo = quadro.bytesPerLine();
    for (int y = y0; y < y1; ++y) {
        auto* linha = reinterpret_cast<QRgb*>(pixels + y * passo);
        const LinhaCheia& cheia = _cheios[std::size_t(y - y0)];
        for (int t = 0; t < cheia.n; ++t)
            std::fill(linha + cheia.trechos[t].a, linha + cheia.trechos[t].b, casca);
    }
    for (const Faixa& f : _faixas) {
        QImage faixa(pixels + f.inicio * passo, largura, f.fim - f.inicio, passo,
                     QImage::Format_ARGB32_Premultiplied);
        QPainter pintor(&faixa);
        pintor.setRenderHint(QPainter::Antialiasing);
        pintor.setPen(Qt::NoPen);
        pintor.setBrush(_pintaCasca);
        pintor.setTransform(QTransform(razao, 0, 0, razao, 0, -f.inicio));
        const Circulo& c = _circulosDoChapeu[std::size_t(f.circulo)];
        pintor.drawEllipse(QPointF(c.x, c.y), c.r, c.r);
    }
}

// Adds [a, b), merged with every run it overlaps or meets.
void OrviPintor::LinhaCheia::juntar(int a, int b) {
    int k = 0;
    while (k < n && trechos[k].b < a)
        ++k;
    int fimDaJuncao = k;
    while (fimDaJuncao < n && trechos[fimDaJuncao].a <= b) {
        a = std::min(a, trechos[fimDaJuncao].a);
        b = std::max(b, trechos[fimDaJuncao].b);
        ++fimDaJuncao;
    }
    const int removidos = fimDaJuncao - k;
    if (removidos == 0 && n == int(trechos.size()))
        return;
    // Replace the merged runs by one, keeping the order.
    if (removidos == 0) {
        std::move_backward(trechos.begin() + k, trechos.begin() + n, trechos.begin() + n + 1);
        ++n;
    } else if (removidos > 1) {
        std::move(trechos.begin() + fimDaJuncao, trechos.begin() + n, trechos.begin() + k + 1);
        n -= removidos - 1;
    }
    trechos[k] = {a, b};
}

bool OrviPintor::LinhaCheia::contem(int a, int b) const {
    for (int k = 0; k < n; ++k)
        if (trechos[k].a <= a && b <= trechos[k].b)
            return true;
    return false;
}

bool OrviPintor::_orelhaAtras(int sigma) {
    return _projetar(_mundo(1.04 * sigma, -0.08, 0)) > _cabecaProf;
}

void OrviPintor::_orelha(QPainter& canvas, int sigma, ParteDoOrvi parte) {
    const bool recortou = _recorteDaCasca(canvas);
    const double T = inclinacaoDaOrelha * sigma;
    const double cosT = std::cos(T), sinT = std::sin(T);
    const std::size_t n = _orelhaOval.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vetor3& o = _orelhaOval[i];
        const double prof = _projetar(_mundo(o.x * cosT + 1.04 * sigma, o.y, -o.x * sinT));
        _contorno[i] = QPointF(_ponto[0], _ponto[1]);
        _presentesContorno[i] = prof > 0;
    }
    _caminho.clear();
    _caminho.setFillRule(Qt::WindingFill);
    _poligono(_caminho, std::span(_contorno).first(n), std::span(_presentesContorno).first(n));
    if (!_caminho.isEmpty()) {
        canvas.setBrush(_pintaCasca);
        canvas.drawPath(_caminho);
    }
    if (recortou)
        canvas.restore();
    _glifosDaParte(parte);
}

// A point just in front of the head's sphere; its depth, or 0 when it faces away.
double OrviPintor::_projetarRosto(double x, double y) {
    const double z = std::sqrt(std::max(0.0, 1 - x * x - y * y)) + 0.03;
    const Mundo w = _mundo(x, y, z);
    const Mundo d = _girar(x, y, z);
    const double olha = -d.x * w.x + d.y * (_camY - w.y) + d.z * (_camDist - w.z);
    return olha > 0 ? _projetar(w) : 0;
}

void OrviPintor::_brilho(QPainter& canvas, double x, double y, double tamanho, double intensidade) {
    if (intensidade < 0.003)
        return;
    const double prof = _projetarRosto(x, y);
    if (prof <= 0)
        return;
    const double raio = tamanho * _escala / prof / 2;
    const double a = std::clamp(intensidade, 0.0, 1.0);
    const QPointF centro(_ponto[0], _ponto[1]);
    QRadialGradient brilho(centro, raio);
    brilho.setColorAt(0, _comOpacidade(corDoHalo, a));
    brilho.setColorAt(0.25, _comOpacidade(corDoHalo, 0.55 * a));
    brilho.setColorAt(0.5, _comOpacidade(corDoHalo, 0.14 * a));
    brilho.setColorAt(1.0, _comOpacidade(corDoHalo, 0));
    canvas.setBrush(brilho);
    canvas.drawEllipse(centro, raio, raio);
    ++_diario.halos;
}

void OrviPintor::_halo(QPainter& canvas) {
    const double lg = anima.liga();
    if (lg <= 0)
        return;
    const double ex = anima.olhar[0], ey = anima.olhar[1];
    canvas.save();
    canvas.setCompositionMode(QPainter::CompositionMode_Plus);
    const double olhos = anima.rosto * (0.35 + 0.25 * anima.olho) * lg * anima.luz;
    for (const double cx : {-0.3, 0.3})
        _brilho(canvas, cx + ex, -0.06 + ey + 0.054 * anima.olho, 0.62, olhos);
    _brilho(canvas, ex, ey - 0.41, 0.8, anima.boca * 0.45 * lg * anima.luz);
    canvas.restore();
}

void OrviPintor::_olhosEBoca() {
    const double lg = anima.liga();
    if (lg <= 0)
        return;
    const double V = anima.velocidade, L = anima.luz, O = anima.olho;
    const double T = anima.tempo;
    const double ex = anima.olhar[0], ey = anima.olhar[1];
    const bool materializando = anima.relogio < 4;
    const auto glifo = [&](double f, double g, bool embaralha) {
        return _glifo(std::int64_t(std::floor(64 * g)), f, embaralha);
    };
    const auto crista = [&](double f, double altura) {
        return _crista(9.17 * f + ((0.5 + 0.8 * _frac(5.3 * f)) * T * V + altura) / 2.4);
    };

    // Blinking and sleep squeeze the arcs vertically.
    for (const GlifoDeOlho& e : geometria.olhos) {
        const double prof = _projetarRosto(e.cx + ex + e.dx, e.cy + ey + e.dy * O);
        if (prof <= 0)
            continue;
        const double P = crista(e.f, e.cy);
        const std::int32_t cor = corDoGlifo(0.9, 0, (0.8 + 0.5 * P) * 1.9 * lg * L);
        _sprite(float(0.058 * _escala / prof), glifo(e.f, e.g, P > 0.75 || materializando), cor,
                float(_ponto[0]), float(_ponto[1]));
        ++_diario.glifosDosOlhos;
    }

    // The closed mouth is a thin smile of two lip rows; opening, the lower lip drops, the upper
    // rises, the inner rows light up and the mouth narrows.
    const double h = anima.boca;
    const double x0 = std::clamp((h - 0.08) / 0.32, 0.0, 1.0);
    const double s = x0 * x0 * (3 - 2 * x0);
    for (const GlifoDeBoca& b : geometria.boca) {
        const double v = std::pow(std::max(0.0, 1 - b.x * b.x), 0.6);
        const double A = 0.05 * b.x * b.x;
        const double baixo = A - v * (0.19 * h + 0.012);
        const double cima = A + v * (0.08 * h + 0.012);
        const double x = 0.6 * ex + 0.2 * b.x * (1 - 0.18 * h);
        const double y = 0.6 * ey - 0.37 + baixo + (cima - baixo) * (0.5 * b.linha + 0.5);
        const double prof = _projetarRosto(x, y);
        if (prof <= 0)
            continue;
        const bool labio = std::abs(b.linha) > 0.99;
        const double P = crista(b.f, -0.37);
        const double brilho =
            (labio ? 1.2 * h + 0.55 : s * (0.12 + 0.3 * P)) * (labio ? 1.5 : 0.8) * lg * L;
        if (brilho < 0.01)
            continue;
        const std::int32_t cor = corDoGlifo(h + 0.4, 0, brilho);
        _sprite(float(0.052 * _escala / prof), glifo(b.f, b.g, P + h > 0.75 || materializando), cor,
                float(_ponto[0]), float(_ponto[1]));
        ++(labio ? _diario.glifosDosLabios : _diario.glifosDentroDaBoca);
    }
    _despejar();
}
