#include "voz/lote_de_sprites.h"

#include "voz/atlas_de_glifos.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

constexpr int celula = AtlasDeGlifos::celula;

// Full coverage after the bilinear sum of 8-bit weights, shifted back by 8 bits.
constexpr std::uint32_t coberturaCheia = 255u * 256u;

std::uint32_t somar(std::uint32_t a, std::uint32_t b) {
    return std::min<std::uint32_t>(a + b, 255u);
}

} // namespace

LoteDeSprites::LoteDeSprites()
    : _loteTransf(std::size_t(capacidade) * 4), _loteRecortes(std::size_t(capacidade) * 4),
      _loteCores(capacidade) {}

bool LoteDeSprites::por(float tamanho, int glifo, std::int32_t cor, float x, float y) {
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
    ++_nLote;
    return true;
}

void LoteDeSprites::despejar(QImage& quadro, const AtlasDeGlifos& atlas) {
    if (_nLote > 0 && !atlas.cobertura.empty() &&
        quadro.format() == QImage::Format_ARGB32_Premultiplied)
        for (int i = 0; i < _nLote; ++i)
            _desenhar(i, quadro, atlas, float(quadro.devicePixelRatio()));
    _nLote = 0;
}

// Every frame pixel whose centre lies inside the sprite's square samples the cell at the
// matching point, bilinearly, with the cell's edge pixels repeated beyond it.
void LoteDeSprites::_desenhar(int i, QImage& quadro, const AtlasDeGlifos& atlas, float razao) {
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
    int px1 = std::min(quadro.width(), int(std::ceil(x0 + lado - 0.5f)));
    int py0 = std::max(0, int(std::ceil(y0 - 0.5f)));
    int py1 = std::min(quadro.height(), int(std::ceil(y0 + lado - 0.5f)));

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

    // The colour premultiplied by its own alpha, as the modulate blend of a white glyph gives.
    const auto cor = std::uint32_t(_loteCores[i]);
    const std::uint32_t ca = cor >> 24;
    if (ca == 0)
        return;
    const auto pre = [ca](std::uint32_t canal) { return (canal * ca + 127) / 255; };
    const std::uint32_t cr = pre((cor >> 16) & 0xff);
    const std::uint32_t cg = pre((cor >> 8) & 0xff);
    const std::uint32_t cb = pre(cor & 0xff);

    // Where each column samples the cell: the same for every row of the sprite.
    const float passo = 1.0f / escala;
    const auto amostra = [passo](int p, float inicio, int& p0, int& p1, std::uint32_t& frac) {
        const float q =
            std::clamp((float(p) + 0.5f - inicio) * passo - 0.5f, 0.0f, float(celula - 1));
        p0 = int(q);
        p1 = std::min(p0 + 1, celula - 1);
        frac = std::uint32_t((q - float(p0)) * 256.0f);
    };
    const int colunas = px1 - px0;
    if (int(_colunas.size()) < colunas)
        _colunas.resize(std::size_t(colunas));
    for (int k = 0; k < colunas; ++k) {
        int u0 = 0, u1 = 0;
        std::uint32_t fu = 0;
        amostra(px0 + k, x0, u0, u1, fu);
        _colunas[k] = {colunaDaCelula + u0, colunaDaCelula + u1, fu};
    }

    const std::uint8_t* origem = atlas.cobertura.data();
    const int largura = AtlasDeGlifos::lado;
    // Rows by address: scanLine() checks for sharing on every call.
    std::uint8_t* const pixels = quadro.bits();
    const qsizetype passoDaLinha = quadro.bytesPerLine();
    for (int py = py0; py < py1; ++py) {
        int v0 = 0, v1 = 0;
        std::uint32_t fv = 0;
        amostra(py, y0, v0, v1, fv);
        const std::uint8_t* linha0 = origem + std::size_t(linhaDaCelula + v0) * largura;
        const std::uint8_t* linha1 = origem + std::size_t(linhaDaCelula + v1) * largura;
        auto* destino = reinterpret_cast<std::uint32_t*>(pixels + py * passoDaLinha) + px0;
        for (int k = 0; k < colunas; ++k) {
            const Coluna& c = _colunas[k];
            const std::uint32_t cima = linha0[c.c0] * (256 - c.fu) + linha0[c.c1] * c.fu;
            const std::uint32_t baixo = linha1[c.c0] * (256 - c.fu) + linha1[c.c1] * c.fu;
            const std::uint32_t cobertura = (cima * (256 - fv) + baixo * fv) >> 8;
            if (cobertura == 0)
                continue;
            const auto parte = [cobertura](std::uint32_t canal) {
                return (cobertura * canal + coberturaCheia / 2) / coberturaCheia;
            };
            const std::uint32_t d = destino[k];
            destino[k] = somar(d >> 24, parte(ca)) << 24 |
                         somar((d >> 16) & 0xff, parte(cr)) << 16 |
                         somar((d >> 8) & 0xff, parte(cg)) << 8 | somar(d & 0xff, parte(cb));
        }
    }
}
