#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

// The character's figure: a fixed cloud of glyphs on invisible surfaces (head, face rim, hat,
// brim, emblem, ears, drips), plus the eye and mouth glyphs and the hat's centre line. Built
// once from a seeded generator, so it is the same on every run and in every view.

enum class ParteDoOrvi : std::uint8_t { cabeca, aba, chapeu, orelhaEsquerda, orelhaDireita };

struct PontoDoEixo {
    double x = 0;
    double y = 0;
    double angulo = 0; // bend from vertical, towards +x
    double raio = 0;   // the hat's radius around the line
    double peso = 0;   // hat weight, 0 on the band
};

struct GlifoDeOlho {
    double dx = 0, dy = 0, cx = 0, cy = 0, g = 0, f = 0;
};

struct GlifoDeBoca {
    double x = 0, linha = 0, g = 0, f = 0;
};

// A 3-vector used while building.
struct Vetor3 {
    double x = 0, y = 0, z = 0;
};

// Where a drip starts: it hangs ceil(n) - 1 glyphs below p.
struct SementeDeGota {
    double f = 0;
    double n = 0;
    Vetor3 p;
    ParteDoOrvi parte = ParteDoOrvi::cabeca;
};

// The 64 glyph characters; the atlas draws glyph i in cell i.
inline constexpr std::u16string_view glifos =
    u"01010101010101010110100101{}[]()<>/=;:+*#$&|\u03bb\u2211fx?!%_~^-.@235789A";
static_assert(glifos.size() == 64);

// One point per glyph, as a structure of arrays. Lists of doubles while building; frozen on the
// first read into flat 32-bit arrays that per-frame code indexes without allocating.
class NuvemDeGlifos {
public:
    void _por(Vetor3 p, Vetor3 n, double b, ParteDoOrvi parte, double f, double y, double s,
              double t, double k, double g);

    std::size_t tamanho() const { return _listas[0].size(); }

    std::span<const float> px() const { return _ler(0); }
    std::span<const float> py() const { return _ler(1); }
    std::span<const float> pz() const { return _ler(2); }
    std::span<const float> nx() const { return _ler(3); }
    std::span<const float> ny() const { return _ler(4); }
    std::span<const float> nz() const { return _ler(5); }
    std::span<const float> g() const { return _ler(6); }
    std::span<const float> f() const { return _ler(7); }
    std::span<const float> b() const { return _ler(8); }
    std::span<const float> y() const { return _ler(9); }
    std::span<const float> s() const { return _ler(10); }
    std::span<const float> t() const { return _ler(11); }
    std::span<const float> k() const { return _ler(12); }
    std::span<const std::uint8_t> parte() const;

private:
    static constexpr int atributos = 13;
    std::span<const float> _ler(int atributo) const;
    void _congelar() const;

    std::array<std::vector<double>, atributos> _listas;
    std::vector<std::uint8_t> _partes;
    mutable std::array<std::vector<float>, atributos> _congeladas;
    mutable bool _congelada = false;
};

class GeometriaDoOrvi {
public:
    // The single figure of the run, built on the first call and never changed.
    static const GeometriaDoOrvi& unica();

    NuvemDeGlifos nuvem;
    std::vector<GlifoDeOlho> olhos;
    std::vector<GlifoDeBoca> boca;
    std::vector<PontoDoEixo> eixo;
    std::vector<PontoDoEixo> eixoDaSilhueta;

    // The hat's centre line at arc length s (0..2.84), clamped short of the last point.
    PontoDoEixo noEixo(double s) const;

    // How many numbers the build drew; the figure depends on every one of them.
    int sorteios() const { return _sorteios; }

    // Hangs a drip's glyphs below its seed, each glyph seed drawn from `sorteio`.
    static void gotejar(NuvemDeGlifos& nuvem, const SementeDeGota& semente,
                        const std::function<double()>& sorteio);

    struct Superficie {
        Vetor3 n;
        Vetor3 p;
    };
    // The brim surface at radius r and angle a, pushed off along its normal by `off`. Public
    // because the painter traces the brim's silhouette on the very same surface.
    static Superficie _aba(double r, double a, double off);

    GeometriaDoOrvi(const GeometriaDoOrvi&) = delete;
    GeometriaDoOrvi& operator=(const GeometriaDoOrvi&) = delete;

private:
    GeometriaDoOrvi() = default;

    static Superficie _tubo(const PontoDoEixo& e, double a, double extra);

    double _acaso();
    void _montar();
    void _montarEixo();
    void _montarCabeca();
    void _montarBordaDoRosto();
    void _montarChapeu();
    void _montarBordasDaFaixa();
    void _montarEmblema();
    void _montarAba();
    void _montarBordaDaAba();
    void _montarOrelhas();
    void _montarGotas();
    void _montarOlhos();
    void _montarBoca();

    std::int64_t _semente = 7;
    int _sorteios = 0;
    std::vector<SementeDeGota> _gotas;
};
