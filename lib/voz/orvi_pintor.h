#pragma once

#include "voz/geometria_do_orvi.h"
#include "voz/lote_de_sprites.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class AnimaOrvi;
class AtlasDeGlifos;
class QPainter;

// What the painter did in its last frame, for readers that a picture cannot answer.
struct DiarioDoQuadro {
    enum class Recorte { nenhum, vazio, linha };

    bool pintou = false;
    // The reveal clip of the silhouettes, and the screen y of its line when it cuts.
    Recorte recorte = Recorte::nenhum;
    double linhaDoRecorte = 0;
    std::array<int, 3> colunasDaChuva{};
    int spritesDaChuva = 0;
    // Outer points of the front brim that lie nearer than the head's centre (0: nothing filled).
    int abaDaFrente = 0;
    int halos = 0;
    int glifosDosOlhos = 0;
    int glifosDosLabios = 0;
    int glifosDentroDaBoca = 0;
    int spritesDescartados = 0;
};

// Paints the character into a frame image: a perspective camera in front of the figure, the
// head turned by the motion model, every glyph of the cloud projected, lit and coloured, and
// drawn as atlas sprites back to front between dark silhouettes, over smoke and glyph rain.
// Every per-glyph array and the sprite batch are made once; a frame allocates none of its own.
class OrviPintor {
public:
    OrviPintor(const AnimaOrvi& anima, const AtlasDeGlifos& atlas);

    // Paints one frame over what `quadro` holds (premultiplied ARGB32), in the logical pixels of
    // its device pixel ratio. Below 8 logical pixels in either direction it leaves the image
    // untouched. Every position and size read below is logical.
    void pintar(QImage& quadro);

    // A glyph's colour from its wave crest `a`, its side (-1 left .. 1 right) and brightness
    // `B`, as ARGB; brightness above 1 scales the colour up and keeps alpha at 255.
    static std::int32_t corDoGlifo(double a, double lado, double B);
    // 0..1 channels to ARGB, each rounded half away from zero.
    static std::int32_t argb(double a, double r, double g, double b);
    // Smooth step from a to b; a falling edge when a > b.
    static double smoothstep(double a, double b, double x);

    const AnimaOrvi& anima;
    const AtlasDeGlifos& atlas;
    const GeometriaDoOrvi& geometria;

    // The last frame, for readers.
    double alturaDoMundo() const { return _alturaDoMundo; }
    double alvo() const { return _alvo; }
    double camDist() const { return _camDist; }
    double escala() const { return _escala; }
    double cabecaSx() const { return _cabecaSx; }
    double cabecaSy() const { return _cabecaSy; }
    double cabecaProf() const { return _cabecaProf; }
    double cabecaRaio() const { return _cabecaRaio; }
    std::span<const float> sx() const { return _sx; }
    std::span<const float> sy() const { return _sy; }
    std::span<const float> tam() const { return _tam; }
    std::span<const std::uint8_t> vis() const { return _vis; }
    std::span<const std::uint8_t> frente() const { return _frente; }
    std::span<const std::int32_t> cor() const { return _cor; }
    std::span<const std::int32_t> gi() const { return _gi; }
    const DiarioDoQuadro& diario() const { return _diario; }

private:
    struct Mundo {
        double x, y, z;
    };

    void _prepararCamera();
    void _prepararCabeca();
    double _projetar(double x, double y, double z);
    double _projetar(const Mundo& p) { return _projetar(p.x, p.y, p.z); }
    Mundo _mundo(double x, double y, double z) const;
    Mundo _girar(double x, double y, double z) const;
    void _calcularCorpo();
    static double _frac(double x) { return x - std::floor(x); }
    // The sharp crest of a glyph's light wave at phase `onda`.
    static double _crista(double onda) { return std::pow(1 - _frac(onda), 3.5); }
    // The glyph a glyph of base index `base` and phase seed `f` shows now; crests and
    // materialising glyphs scramble 18 times a second.
    int _glifo(std::int64_t base, double f, bool embaralha) const;
    static QColor _comOpacidade(QRgb rgb, double opacidade);
    void _sprite(float tamanho, int glifo, std::int32_t cor, float x, float y,
                 bool naGrade = false);
    void _despejar();
    void _glifosDaParte(ParteDoOrvi parte, std::optional<bool> frente = std::nullopt);
    void _boneco(QPainter& canvas);

    void _fumaca(QPainter& canvas);
    void _prepararFumaca(double a, double rx, double ry, const QPointF& centro);
    void _chuva();
    void _prepararChuva();
    double _fumoAlfa(double x, double y) const;
    // _fumoAlfa before the smoke's opacity.
    double _alcanceDoFumo(double x, double y) const;
    static double _hash(double x) { return _frac(std::sin(91.37 * x + 0.7) * 43758.5453); }

    bool _recorteDaCasca(QPainter& canvas);
    void _cabecaSilhueta(QPainter& canvas);
    void _fresnel(QPainter& canvas, double cx, double cy, double r);
    void _abaSilhueta(QPainter& canvas, bool frente);
    void _chapeuSilhueta(QPainter& canvas);
    void _chapeuPorFaixas();
    void _orelha(QPainter& canvas, int sigma, ParteDoOrvi parte);
    bool _orelhaAtras(int sigma);
    // Adds the polygon of the present points (absent ones projected behind the camera).
    static void _poligono(QPainterPath& caminho, std::span<const QPointF> pontos,
                          std::span<const std::uint8_t> presentes);
    double _projetarRosto(double x, double y);
    void _halo(QPainter& canvas);
    void _brilho(QPainter& canvas, double x, double y, double tamanho, double intensidade);
    void _olhosEBoca();

    // Per-glyph constants.
    std::vector<float> _gA, _gV, _mAtraso, _mDx, _mDy, _mDz;
    std::vector<std::int32_t> _gBase;
    // Glyph indices of each part, in cloud order.
    std::array<std::vector<std::uint32_t>, 5> _daParte;
    // Per glyph, this frame.
    std::vector<float> _sx, _sy, _tam;
    std::vector<std::uint8_t> _vis, _frente;
    std::vector<std::int32_t> _cor, _gi;

    // Outline points before turning, fixed by the geometry: brim rings and the ear's oval.
    std::vector<Vetor3> _abaFora, _abaDentro, _orelhaOval;
    // Their projections this frame, and room for one outline.
    std::vector<QPointF> _pontosFora, _pontosDentro, _contorno;
    std::vector<std::uint8_t> _presentesFora, _presentesDentro, _naFrente, _presentesContorno;
    QPainterPath _caminho;

    // The hat's circles this frame (logical pixels); per device row from the top of the first,
    // the runs of pixels they surely cover; per circle, the bands of rows it is drawn in.
    struct Circulo {
        double x, y, r;
    };
    struct Trecho {
        int a, b;
    };
    struct LinhaCheia {
        std::array<Trecho, 4> trechos{};
        int n = 0;
        void juntar(int a, int b);
        bool contem(int a, int b) const;
    };
    struct Faixa {
        int circulo, inicio, fim;
    };
    std::vector<Circulo> _circulosDoChapeu;
    std::vector<LinhaCheia> _cheios;
    std::vector<Faixa> _faixas;

    QImage* _quadro = nullptr;
    double _w = 0, _h = 0;
    double _alturaDoMundo = 0, _alvo = 0;
    double _escala = 0, _camY = 1.15, _camDist = 0;
    double _fy = 0, _fz = 0, _uy = 0, _uz = 0;
    double _m00 = 1, _m01 = 0, _m02 = 0, _m10 = 0, _m11 = 1, _m12 = 0, _m20 = 0, _m21 = 0, _m22 = 1;
    double _bx = 0, _by = 0, _bz = 0;
    double _cabecaSx = 0, _cabecaSy = 0, _cabecaProf = 0, _cabecaRaio = 0;
    std::array<double, 2> _ponto{};

    // The smoke's pictures, made for one frame size, device pixel ratio and smoke opacity.
    QImage _nuvem, _tufo;
    QPointF _origemDaNuvem;
    QSize _tamanhoDaFumaca;
    double _razaoDaFumaca = 0, _opacidadeDaFumaca = 0;

    // The rain's per-size values: per layer, each column's hashes and each cell's smoke reach
    // (before the smoke's opacity) and glyph hashes, column by column.
    struct ColunaPronta {
        bool chove = false;
        double x = 0, intervalo = 0, rastro = 0, ritmo = 0, fase = 0, relogio = 0;
    };
    struct CelulaPronta {
        double fumo = 0, n64 = 0, r9 = 0;
    };
    struct CamadaPronta {
        int n = 0, m = 0;
        std::vector<ColunaPronta> colunas;
        std::vector<CelulaPronta> celulas;
    };
    std::array<CamadaPronta, 3> _chuvaPronta;
    double _chuvaW = -1, _chuvaH = -1;

    LoteDeSprites _lote;
    QBrush _pintaCasca;
    DiarioDoQuadro _diario;
};
