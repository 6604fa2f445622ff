// The smoke and the glyph rain behind the figure, in screen space.
#include "voz/anima_orvi.h"
#include "voz/orvi_pintor.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using std::numbers::pi;

constexpr QRgb corDaFumaca = 0xFF04060F;

struct CamadaDeChuva {
    double celula;
    double intensidade;
    int deslocamento; // keeps the layers' columns apart in the hash
};
constexpr std::array<CamadaDeChuva, 3> camadas{{{26, 0.3, 0}, {15, 0.5, 40}, {10, 0.22, 90}}};

double centroY(double h) {
    return 0.44 * h;
}

// The ellipse's vertical radius keeps clear of the nearer edge.
double raioY(double h) {
    return 0.94 * std::min(centroY(h), h - centroY(h));
}

} // namespace

// The smoke's gradients cost more than the rest of a frame when rasterised afresh; they are
// rasterised once per view size and smoke opacity (which settles at 1 within 0.6 s), and each
// frame draws them: the cloud as an unscaled image, each puff as one picture scaled to its
// radius.
void OrviPintor::_fumaca(QPainter& canvas) {
    const double a = anima.fumo;
    if (a <= 0)
        return;
    const double T = anima.tempo;
    const double rx = 0.47 * _w;
    const double ry = raioY(_h);
    const QPointF centroDaNuvem(_w / 2, centroY(_h));
    _prepararFumaca(a, rx, ry, centroDaNuvem);

    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    canvas.drawImage(_origemDaNuvem, _nuvem);

    // Seven drifting puffs, in the cloud's unit circle.
    for (int i = 0; i < 7; ++i) {
        const double angulo = 2 * pi * i / 7 + 0.35 * std::sin(1.7 * i + 0.05 * T);
        const double d = 0.52 + 0.08 * std::sin(2.3 * i + 0.07 * T);
        const QPointF centro(d * std::cos(angulo), 0.8 * d * std::sin(angulo));
        const double raio = 0.28 + 0.06 * std::sin(i + 0.09 * T);
        const QRectF alvo(centroDaNuvem.x() + (centro.x() - raio) * rx,
                          centroDaNuvem.y() + (centro.y() - raio) * ry, 2 * raio * rx,
                          2 * raio * ry);
        canvas.drawImage(alvo, _tufo);
    }
    canvas.restore();
}

void OrviPintor::_prepararFumaca(double a, double rx, double ry, const QPointF& centro) {
    const double razao = _quadro->devicePixelRatio();
    const QSize tamanho = _quadro->size();
    if (tamanho == _tamanhoDaFumaca && razao == _razaoDaFumaca && a == _opacidadeDaFumaca)
        return;
    _tamanhoDaFumaca = tamanho;
    _razaoDaFumaca = razao;
    _opacidadeDaFumaca = a;

    // The cloud: only its bounding box, aligned to device pixels so that it is drawn unscaled.
    const QRect caixa =
        QRectF((centro.x() - rx) * razao, (centro.y() - ry) * razao, 2 * rx * razao, 2 * ry * razao)
            .toAlignedRect()
            .intersected(QRect(QPoint(0, 0), tamanho));
    _nuvem = QImage(caixa.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    _nuvem.setDevicePixelRatio(razao);
    _nuvem.fill(Qt::transparent);
    _origemDaNuvem = QPointF(caixa.topLeft()) / razao;
    {
        QPainter pintor(&_nuvem);
        pintor.setRenderHint(QPainter::Antialiasing);
        pintor.setPen(Qt::NoPen);
        pintor.translate(centro - _origemDaNuvem);
        pintor.scale(rx, ry);
        QRadialGradient nuvem(QPointF(0, 0), 1);
        nuvem.setColorAt(0, _comOpacidade(corDaFumaca, 0.96 * a));
        nuvem.setColorAt(0.18, _comOpacidade(corDaFumaca, 0.96 * a));
        nuvem.setColorAt(0.42, _comOpacidade(corDaFumaca, 0.84 * a));
        nuvem.setColorAt(0.62, _comOpacidade(corDaFumaca, 0.56 * a));
        nuvem.setColorAt(0.84, _comOpacidade(corDaFumaca, 0.18 * a));
        nuvem.setColorAt(1.0, _comOpacidade(corDaFumaca, 0));
        pintor.setBrush(nuvem);
        pintor.drawEllipse(QPointF(0, 0), 1, 1);
    }

    // A puff at its largest radius, 0.34 of the cloud's; smaller puffs scale it down.
    constexpr double maiorRaio = 0.34;
    const QSize lado(std::max(1, int(std::ceil(2 * maiorRaio * rx * razao))),
                     std::max(1, int(std::ceil(2 * maiorRaio * ry * razao))));
    _tufo = QImage(lado, QImage::Format_ARGB32_Premultiplied);
    _tufo.fill(Qt::transparent);
    {
        QPainter pintor(&_tufo);
        pintor.setRenderHint(QPainter::Antialiasing);
        pintor.setPen(Qt::NoPen);
        pintor.scale(lado.width() / 2.0, lado.height() / 2.0);
        pintor.translate(1, 1);
        QRadialGradient tufo(QPointF(0, 0), 1);
        tufo.setColorAt(0, _comOpacidade(corDaFumaca, 0.55 * a));
        tufo.setColorAt(0.5, _comOpacidade(corDaFumaca, 0.22 * a));
        tufo.setColorAt(1.0, _comOpacidade(corDaFumaca, 0));
        pintor.setBrush(tufo);
        pintor.drawEllipse(QPointF(0, 0), 1, 1);
    }
}

// Fully visible within 0.15 of the smoke's centre (in ellipse units), invisible from its edge
// outwards.
double OrviPintor::_fumoAlfa(double x, double y) const {
    return _alcanceDoFumo(x, y) * 0.96 * anima.fumo;
}

double OrviPintor::_alcanceDoFumo(double x, double y) const {
    const double dx = (x - _w / 2) / (0.47 * _w);
    const double dy = (y - centroY(_h)) / raioY(_h);
    return smoothstep(1, 0.15, std::sqrt(dx * dx + dy * dy));
}

// What the rain reads of each cell and column that depends only on the view's size: the
// smoke's reach and the hashes (sines) of the column and row numbers, computed once per size.
void OrviPintor::_prepararChuva() {
    if (_chuvaW == _w && _chuvaH == _h)
        return;
    _chuvaW = _w;
    _chuvaH = _h;
    for (std::size_t camada = 0; camada < camadas.size(); ++camada) {
        const auto [c, p, q] = camadas[camada];
        const int n = int(std::ceil(_w / c));
        const int m = int(std::ceil(_h / c));
        CamadaPronta& pronta = _chuvaPronta[camada];
        pronta.n = n;
        pronta.m = m;
        pronta.colunas.assign(std::size_t(n), {});
        pronta.celulas.assign(std::size_t(n) * std::size_t(m), {});
        for (int j = 0; j < n; ++j) {
            const double l = j + q;
            ColunaPronta& coluna = pronta.colunas[std::size_t(j)];
            // About 62 % of the columns rain.
            coluna.chove = _hash(l + 11) >= 0.38;
            if (!coluna.chove)
                continue;
            coluna.x = j * c + c / 2;
            coluna.intervalo = 16 + 34 * _hash(l + 7);
            coluna.rastro = 6 + 16 * _hash(l + 3);
            coluna.ritmo = 3 + 9 * _hash(l);
            coluna.fase = _hash(l + 5) * coluna.intervalo;
            coluna.relogio = 0.7 + 2.5 * _hash(l + 9);
            for (int k = 0; k < m; ++k) {
                CelulaPronta& celula = pronta.celulas[std::size_t(j) * std::size_t(m) + k];
                celula.fumo = _alcanceDoFumo(coluna.x, k * c + c / 2);
                // Each cell shows its own glyph, changed each time the column's clock ticks.
                celula.n64 = 64 * _frac(std::sin(127.1 * j + 311.7 * k) * 43758.5453);
                celula.r9 = 9 * _frac(std::sin(127.1 * k + 311.7 * j) * 43758.5453);
            }
        }
    }
}

// Columns of glyphs falling through the smoke, computed per cell from hashes of the column and
// row: no stored particles, and only the cells of a trail are visited.
void OrviPintor::_chuva() {
    const double a = anima.fumo;
    if (a <= 0)
        return;
    _prepararChuva();
    const double T = anima.tempo;
    const double V = anima.velocidade;
    const double K = anima.chuva * (0.9 + 0.6 * anima.agitacao);
    const int antes = _lote.tamanho();

    for (std::size_t camada = 0; camada < camadas.size(); ++camada) {
        const auto [c, p, q] = camadas[camada];
        const CamadaPronta& pronta = _chuvaPronta[camada];
        const int m = pronta.m;
        _diario.colunasDaChuva[camada] = pronta.n;
        for (int j = 0; j < pronta.n; ++j) {
            const ColunaPronta& coluna = pronta.colunas[std::size_t(j)];
            if (!coluna.chove)
                continue;
            const double x = coluna.x;
            const double intervalo = coluna.intervalo;
            const double rastro = coluna.rastro;
            const double d0 = coluna.ritmo * V * T + coluna.fase;
            const double relogio = std::floor(coluna.relogio * T);
            const CelulaPronta* celulas = pronta.celulas.data() + std::size_t(j) * std::size_t(m);

            for (double D = d0 - std::floor(d0 / intervalo) * intervalo - intervalo; D < m + 1;
                 D += intervalo) {
                const int k0 = std::max(int(std::ceil(D - rastro)), 0);
                const int k1 = std::min(m - 1, int(std::floor(D)));
                for (int k = k0; k <= k1; ++k) {
                    const double e = D - k;
                    if (e < 0 || e >= rastro)
                        continue;
                    const CelulaPronta& celula = celulas[k];
                    // As _fumoAlfa, from the kept reach.
                    const double fumo = celula.fumo * 0.96 * a;
                    // The trail's intensity is at most 1.9: a cell too faint even so is skipped
                    // before its power is taken.
                    if (2 * p * fumo * K < 0.015)
                        continue;
                    const double I = std::pow(1 - e / rastro, 1.6) + (e < 1 ? 0.9 : 0);
                    const double y = k * c + c / 2;
                    const double o = I * p * fumo * K;
                    if (o < 0.015)
                        continue;
                    const double S = std::floor(celula.r9 + relogio);
                    const int glifo = int(std::floor(std::fmod(celula.n64 + 13 * S, 64.0)));
                    const auto alfa = std::uint32_t(std::lround(255 * std::clamp(o, 0.0, 1.0)));
                    _sprite(float(c), glifo,
                            std::int32_t(alfa << 24 | 77u << 16 | 158u << 8 | 255u), float(x),
                            float(y), true);
                }
            }
        }
    }
    _diario.spritesDaChuva = _lote.tamanho() - antes;
    _despejar();
}
