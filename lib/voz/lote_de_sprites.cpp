#include "voz/lote_de_sprites.h"

#include "voz/atlas_de_glifos.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int celula = AtlasDeGlifos::celula;

// Full coverage after the bilinear sum of 8-bit weights, shifted back by 8 bits.
constexpr std::uint32_t coberturaCheia = 255u * 256u;

// Grids of kept sprites: a handful of scales (the rain has three per device pixel ratio).
constexpr std::size_t maisGrades = 8;
// Sprites are drawn in bands of 16 frame rows.
constexpr int bitsDaFaixa = 4;

// x / coberturaCheia, rounded down, for x below 2^25, by one multiplication: the compiler may
// otherwise keep a division in the inner loop.
constexpr std::uint32_t porCheia(std::uint32_t x) {
    return std::uint32_t((std::uint64_t(x) * 0x80808081u) >> 47);
}
static_assert(coberturaCheia == 65280 && porCheia(65279) == 0 && porCheia(65280) == 1 &&
              porCheia(255u * 65280u + 65279u) == 255);

std::uint32_t somar(std::uint32_t a, std::uint32_t b) {
    return std::min<std::uint32_t>(a + b, 255u);
}

// Where frame pixel p samples a cell whose sprite starts at `inicio`: texels p0 and p1 and the
// weight of p1 (0..256), the cell's edge pixels repeated beyond it.
[[gnu::always_inline]] inline void amostrar(int p, float inicio, float passo, int& p0, int& p1,
                                            std::uint32_t& frac) {
    const float q = std::clamp((float(p) + 0.5f - inicio) * passo - 0.5f, 0.0f, float(celula - 1));
    p0 = int(q);
    p1 = std::min(p0 + 1, celula - 1);
    frac = std::uint32_t((q - float(p0)) * 256.0f);
}

// The bilinear coverage of two atlas rows at two columns, 0..255 * 256.
std::uint32_t cobrir(const std::uint8_t* linha0, const std::uint8_t* linha1, int c0, int c1,
                     std::uint32_t fu, std::uint32_t fv) {
    const std::uint32_t cima = linha0[c0] * (256 - fu) + linha0[c1] * fu;
    const std::uint32_t baixo = linha1[c0] * (256 - fu) + linha1[c1] * fu;
    return (cima * (256 - fv) + baixo * fv) >> 8;
}

// The colour premultiplied by its own alpha, as the modulate blend of a white glyph gives,
// scaled by a coverage and added to the pixel with saturation.
struct CorDoSprite {
    std::uint32_t a, r, g, b;

    void somarEm(std::uint32_t& pixel, std::uint32_t cobertura) const {
        const auto parte = [cobertura](std::uint32_t canal) {
            return porCheia(cobertura * canal + coberturaCheia / 2);
        };
        const std::uint32_t d = pixel;
        pixel = somar(d >> 24, parte(a)) << 24 | somar((d >> 16) & 0xff, parte(r)) << 16 |
                somar((d >> 8) & 0xff, parte(g)) << 8 | somar(d & 0xff, parte(b));
    }

    // somarEm over a run of pixels, four at a time where the processor has SSE2, with the
    // same arithmetic: a zero coverage leaves its pixel as it is.
    void somarNaLinha(std::uint32_t* destino, const std::uint16_t* cobertura, int n) const {
        int k = 0;
#if defined(__SSE2__)
        // A pixel's channels as 16-bit lanes, in memory order (blue, green, red, alpha). Per
        // lane, with c the coverage and v the channel, the 24-bit c * v + 32640 is split into
        // 16-bit halves; x / 65280 == (x / 256) / 255, and y / 255 == (y + 1 + y / 256) / 256
        // for every y below 65536 (all rounded down).
        const __m128i canais = _mm_set_epi16(short(a), short(r), short(g), short(b), short(a),
                                             short(r), short(g), short(b));
        const __m128i metade = _mm_set1_epi16(short(coberturaCheia / 2));
        const __m128i sinal = _mm_set1_epi16(short(0x8000));
        // The low half carries into the high one from 65536 - 32640 on.
        const __m128i vaiUm = _mm_set1_epi16(short((65536 - 32640) - 0x8000 - 1));
        const __m128i valorDoVaiUm = _mm_set1_epi16(256);
        const __m128i um = _mm_set1_epi16(1);
        const auto partes = [&](__m128i c) {
            const __m128i alto = _mm_mulhi_epu16(c, canais);
            const __m128i baixo = _mm_mullo_epi16(c, canais);
            const __m128i vai =
                _mm_and_si128(_mm_cmpgt_epi16(_mm_xor_si128(baixo, sinal), vaiUm), valorDoVaiUm);
            const __m128i y =
                _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(alto, 8),
                                            _mm_srli_epi16(_mm_add_epi16(baixo, metade), 8)),
                              vai);
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(y, um), _mm_srli_epi16(y, 8)), 8);
        };
        for (; k + 4 <= n; k += 4) {
            const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cobertura + k));
            const __m128i pares = _mm_unpacklo_epi16(c, c);
            const __m128i soma = _mm_packus_epi16(partes(_mm_unpacklo_epi32(pares, pares)),
                                                  partes(_mm_unpackhi_epi32(pares, pares)));
            auto* p = reinterpret_cast<__m128i*>(destino + k);
            _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), soma));
        }
#endif
        for (; k < n; ++k)
            if (cobertura[k] != 0)
                somarEm(destino[k], cobertura[k]);
    }
};

} // namespace

LoteDeSprites::LoteDeSprites()
    : _ordem(capacidade), _loteTransf(std::size_t(capacidade) * 4),
      _loteRecortes(std::size_t(capacidade) * 4), _loteCores(capacidade), _loteNaGrade(capacidade) {
}

bool LoteDeSprites::por(float tamanho, int glifo, std::int32_t cor, float x, float y,
                        bool naGrade) {
    if (_nLote >= capacidade)
        return false;
    const std::size_t i = std::size_t(_nLote) * 4;
    _loteTransf[i] = tamanho / celula;
    _loteTransf[i + 1] = 0;
    _loteTransf[i + 2] = x - tamanho / 2;
    _loteTransf[i + 3] = y - tamanho / 2;
    _loteRecortes[i] = float((glifo % 8) * celula);
    _loteRecortes[i + 1] = float((glifo / 8) * celula);
    _loteRecortes[i + 2] = celula;
    _loteRecortes[i + 3] = celula;
    _loteCores[_nLote] = cor;
    _loteNaGrade[_nLote] = naGrade ? 1 : 0;
    ++_nLote;
    return true;
}

void LoteDeSprites::despejar(QImage& quadro, const AtlasDeGlifos& atlas) {
    // Kept sprites belong to one atlas.
    if (_atlasDasGrades != atlas.cobertura.data()) {
        _grades.clear();
        _atlasDasGrades = atlas.cobertura.data();
    }
    if (_nLote > 0 && !atlas.cobertura.empty() &&
        quadro.format() == QImage::Format_ARGB32_Premultiplied) {
        const auto razao = float(quadro.devicePixelRatio());
        _ordenarPorFaixa(quadro.height(), razao);
        // Once per batch: the image's accessors are calls into Qt, and bits() checks for sharing.
        const Destino destino{quadro.bits(), quadro.bytesPerLine(), quadro.width(),
                              quadro.height()};
        for (int k = 0; k < _nLote; ++k)
            _desenhar(_ordem[std::size_t(k)], destino, atlas, razao);
    }
    _nLote = 0;
}

// Sprites are added with saturation, which gives the same sum in any order: they are drawn
// band by band of frame rows (counting sort on the top edge, stable), so that sprites drawn one
// after another touch rows already in the cache instead of rows all over the frame.
void LoteDeSprites::_ordenarPorFaixa(int altura, float razao) {
    const std::size_t faixas = std::size_t(std::max(1, (altura >> bitsDaFaixa) + 1));
    _porFaixa.assign(faixas + 1, 0);
    const auto faixa = [&](int i) {
        const float y = _loteTransf[std::size_t(i) * 4 + 3] * razao;
        const float limitado = std::clamp(y, 0.0f, float(altura));
        return std::min(faixas - 1, std::size_t(limitado) >> bitsDaFaixa);
    };
    for (int i = 0; i < _nLote; ++i)
        ++_porFaixa[faixa(i) + 1];
    for (std::size_t f = 1; f <= faixas; ++f)
        _porFaixa[f] += _porFaixa[f - 1];
    for (int i = 0; i < _nLote; ++i)
        _ordem[_porFaixa[faixa(i)]++] = i;
}

// Every frame pixel whose centre lies inside the sprite's square samples the cell at the
// matching point, bilinearly, with the cell's edge pixels repeated beyond it.
void LoteDeSprites::_desenhar(int i, const Destino& quadro, const AtlasDeGlifos& atlas,
                              float razao) {
    const std::size_t b = std::size_t(i) * 4;
    const float escala = _loteTransf[b] * razao;
    if (!(escala > 0))
        return;
    const float x0 = _loteTransf[b + 2] * razao;
    const float y0 = _loteTransf[b + 3] * razao;
    const float lado = escala * celula;
    const int colunaDaCelula = int(_loteRecortes[b]);
    const int linhaDaCelula = int(_loteRecortes[b + 1]);

    int px0 = std::max(0, int(std::ceil(x0 - 0.5f)));
    int px1 = std::min(quadro.largura, int(std::ceil(x0 + lado - 0.5f)));
    int py0 = std::max(0, int(std::ceil(y0 - 0.5f)));
    int py1 = std::min(quadro.altura, int(std::ceil(y0 + lado - 0.5f)));

    // Only pixels whose samples can reach the glyph's inked box: a pixel samples cell
    // coordinate q = (p + 0.5 - inicio) / escala - 0.5 from texels floor(q) and floor(q) + 1,
    // so it sees ink only for q in (x0 - 1, x1 + 1) of the box; one pixel more on each side
    // keeps the bound safe from rounding. The pixels left out would add nothing.
    const AtlasDeGlifos::Caixa& caixa =
        atlas.caixas[std::size_t((linhaDaCelula / celula) * 8 + colunaDaCelula / celula)];
    if (caixa.x0 > caixa.x1)
        return;
    const auto primeiro = [escala](float inicio, int tinta) {
        return int(std::floor(inicio + (float(tinta) - 0.5f) * escala - 0.5f)) - 1;
    };
    const auto ultimo = [escala](float inicio, int tinta) {
        return int(std::ceil(inicio + (float(tinta) + 1.5f) * escala - 0.5f)) + 1;
    };
    px0 = std::max(px0, primeiro(x0, caixa.x0));
    px1 = std::min(px1, ultimo(x0, caixa.x1) + 1);
    py0 = std::max(py0, primeiro(y0, caixa.y0));
    py1 = std::min(py1, ultimo(y0, caixa.y1) + 1);
    if (px0 >= px1 || py0 >= py1)
        return;

    const auto cor = std::uint32_t(_loteCores[i]);
    const std::uint32_t ca = cor >> 24;
    if (ca == 0)
        return;
    const auto pre = [ca](std::uint32_t canal) { return (canal * ca + 127) / 255; };
    const CorDoSprite tinta{ca, pre((cor >> 16) & 0xff), pre((cor >> 8) & 0xff), pre(cor & 0xff)};
    std::uint8_t* const pixels = quadro.pixels;
    const qsizetype passoDaLinha = quadro.passo;

    // A grid sprite whose corner lies on a whole or half device pixel: the kept raster holds
    // exactly the coverages computed below, shifted by whole pixels.
    if (_loteNaGrade[i]) {
        const float bx = std::floor(x0), by = std::floor(y0);
        const float fx = x0 - bx, fy = y0 - by;
        constexpr float longe = 1 << 20;
        if ((fx == 0 || fx == 0.5f) && (fy == 0 || fy == 0.5f) && std::abs(x0) < longe &&
            std::abs(y0) < longe) {
            const int glifo = (linhaDaCelula / celula) * 8 + colunaDaCelula / celula;
            const Raster* r = _raster(escala, glifo, fx, fy, atlas);
            const int ox = int(bx), oy = int(by);
            if (r && ox + r->x0 >= 0 && oy + r->y0 >= 0 && ox + r->x1 < quadro.largura &&
                oy + r->y1 < quadro.altura) {
                for (const Trecho& t : r->trechos)
                    tinta.somarNaLinha(
                        reinterpret_cast<std::uint32_t*>(pixels + (oy + t.dy) * passoDaLinha) + ox +
                            t.dx,
                        r->cobertura.data() + t.inicio, t.n);
                return;
            }
        }
    }

    // Where each column samples the cell: the same for every row of the sprite.
    const float passo = 1.0f / escala;
    const int colunas = px1 - px0;
    if (int(_colunas.size()) < colunas) {
        _colunas.resize(std::size_t(colunas));
        _cobertura.resize(std::size_t(colunas));
    }
    for (int k = 0; k < colunas; ++k) {
        int u0 = 0, u1 = 0;
        std::uint32_t fu = 0;
        amostrar(px0 + k, x0, passo, u0, u1, fu);
        _colunas[k] = {colunaDaCelula + u0, colunaDaCelula + u1, fu};
    }

    const std::uint8_t* origem = atlas.cobertura.data();
    const int largura = AtlasDeGlifos::lado;
    const AtlasDeGlifos::Linha* tintaDasLinhas =
        atlas.linhas.data() +
        std::size_t(((linhaDaCelula / celula) * 8 + colunaDaCelula / celula) * celula);
    // Rows by address: scanLine() checks for sharing on every call.
    for (int py = py0; py < py1; ++py) {
        int v0 = 0, v1 = 0;
        std::uint32_t fv = 0;
        amostrar(py, y0, passo, v0, v1, fv);
        // Only the columns whose two texels can reach the ink of either cell row: the others
        // sample nothing but zeros.
        const AtlasDeGlifos::Linha& l0 = tintaDasLinhas[v0];
        const AtlasDeGlifos::Linha& l1 = tintaDasLinhas[v1];
        const int tintaX0 = colunaDaCelula + std::min(l0.x0, l1.x0);
        const int tintaX1 = colunaDaCelula + std::max(l0.x1, l1.x1);
        if (tintaX0 > tintaX1)
            continue;
        int k0 = 0, k1 = colunas;
        while (k0 < k1 && _colunas[k0].c1 < tintaX0)
            ++k0;
        while (k1 > k0 && _colunas[k1 - 1].c0 > tintaX1)
            --k1;
        const std::uint8_t* linha0 = origem + std::size_t(linhaDaCelula + v0) * largura;
        const std::uint8_t* linha1 = origem + std::size_t(linhaDaCelula + v1) * largura;
        for (int k = k0; k < k1; ++k) {
            const Coluna& c = _colunas[k];
            _cobertura[k] = std::uint16_t(cobrir(linha0, linha1, c.c0, c.c1, c.fu, fv));
        }
        tinta.somarNaLinha(reinterpret_cast<std::uint32_t*>(pixels + py * passoDaLinha) + px0 + k0,
                           _cobertura.data() + k0, k1 - k0);
    }
}

// The raster of glyph `glifo` at scale `escala` with its corner at (fx, fy) in [0, 1): every
// pixel of the sprite's square, as the blitter samples it, that gets any coverage. Null once
// the grids are full.
const LoteDeSprites::Raster* LoteDeSprites::_raster(float escala, int glifo, float fx, float fy,
                                                    const AtlasDeGlifos& atlas) {
    Grade* grade = nullptr;
    for (Grade& g : _grades)
        if (g.escala == escala)
            grade = &g;
    if (!grade) {
        if (_grades.size() >= maisGrades)
            return nullptr;
        grade = &_grades.emplace_back();
        grade->escala = escala;
    }
    Raster& r = grade->rasters[std::size_t(glifo * 4 + (fx != 0 ? 2 : 0) + (fy != 0 ? 1 : 0))];
    if (r.pronto)
        return &r;
    r.pronto = true;
    const float lado = escala * celula;
    const int px0 = int(std::ceil(fx - 0.5f)), px1 = int(std::ceil(fx + lado - 0.5f));
    const int py0 = int(std::ceil(fy - 0.5f)), py1 = int(std::ceil(fy + lado - 0.5f));
    const float passo = 1.0f / escala;
    const int colunaDaCelula = (glifo % 8) * celula;
    const int linhaDaCelula = (glifo / 8) * celula;
    const std::uint8_t* origem = atlas.cobertura.data();
    r.x0 = r.y0 = std::numeric_limits<std::int16_t>::max();
    r.x1 = r.y1 = std::numeric_limits<std::int16_t>::min();
    std::vector<std::uint16_t> linha;
    for (int py = py0; py < py1; ++py) {
        int v0 = 0, v1 = 0;
        std::uint32_t fv = 0;
        amostrar(py, fy, passo, v0, v1, fv);
        const std::uint8_t* linha0 = origem + std::size_t(linhaDaCelula + v0) * AtlasDeGlifos::lado;
        const std::uint8_t* linha1 = origem + std::size_t(linhaDaCelula + v1) * AtlasDeGlifos::lado;
        linha.clear();
        int primeiro = -1, ultimo = -1;
        for (int px = px0; px < px1; ++px) {
            int u0 = 0, u1 = 0;
            std::uint32_t fu = 0;
            amostrar(px, fx, passo, u0, u1, fu);
            const std::uint32_t cobertura =
                cobrir(linha0, linha1, colunaDaCelula + u0, colunaDaCelula + u1, fu, fv);
            linha.push_back(std::uint16_t(cobertura));
            if (cobertura == 0)
                continue;
            if (primeiro < 0)
                primeiro = px;
            ultimo = px;
        }
        if (primeiro < 0)
            continue;
        const auto dx = std::int16_t(primeiro), dy = std::int16_t(py);
        r.trechos.push_back(
            {dx, dy, std::int16_t(ultimo - primeiro + 1), std::uint32_t(r.cobertura.size())});
        r.cobertura.insert(r.cobertura.end(), linha.begin() + (primeiro - px0),
                           linha.begin() + (ultimo - px0 + 1));
        r.x0 = std::min(r.x0, dx);
        r.x1 = std::max(r.x1, std::int16_t(ultimo));
        r.y0 = std::min(r.y0, dy);
        r.y1 = std::max(r.y1, dy);
    }
    if (r.trechos.empty())
        r.x0 = r.y0 = r.x1 = r.y1 = 0;
    return &r;
}
