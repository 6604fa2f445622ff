#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class AtlasDeGlifos;
class QImage;

// One reusable batch of glyph sprites and the blitter that draws it. Qt has no atlas draw
// with a colour per sprite, so each sprite is its 48-pixel atlas cell scaled bilinearly to its
// size, multiplied by its colour (modulate) and added to the frame with saturation (plus).
// Each row of a sprite is sampled only between the inked columns of the cell rows it reads
// (the atlas's measured `linhas`), and added a few pixels at a time.
// The frame must be premultiplied ARGB32. Buffers are fixed at construction and reused.
class LoteDeSprites {
public:
    static constexpr int capacidade = 12000;

    LoteDeSprites();

    // Appends a sprite of `tamanho` pixels showing glyph `glifo` (0..63) in colour `cor`
    // (non-premultiplied ARGB) centred at (x, y); false, and nothing kept, once full.
    // `naGrade` marks a sprite of a fixed grid (the rain's cells): its size and sub-pixel phase
    // recur, so its scaled coverage is kept and reused, with the same pixels as a fresh one.
    bool por(float tamanho, int glifo, std::int32_t cor, float x, float y, bool naGrade = false);
    // Draws every sprite onto `quadro`, unclipped, then empties the batch. Sizes and positions
    // are in the image's logical pixels: its device pixel ratio scales them.
    void despejar(QImage& quadro, const AtlasDeGlifos& atlas);

    int tamanho() const { return _nLote; }

private:
    struct Destino {
        std::uint8_t* pixels;
        std::ptrdiff_t passo;
        int largura, altura;
    };
    void _desenhar(int i, const Destino& quadro, const AtlasDeGlifos& atlas, float razao);
    void _ordenarPorFaixa(int altura, float razao);
    // The drawing order, and the count of sprites per band while sorting.
    std::vector<int> _ordem;
    std::vector<std::size_t> _porFaixa;

    // A kept sprite: per row, the run from its first to its last inked pixel, relative to the
    // device pixel at the floor of its top-left corner, with the run's coverages
    // (0..255 * 256) from `inicio` in `cobertura`.
    struct Trecho {
        std::int16_t dx, dy, n;
        std::uint32_t inicio;
    };
    struct Raster {
        bool pronto = false;
        std::int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // inclusive bounds of dx, dy
        std::vector<Trecho> trechos;
        std::vector<std::uint16_t> cobertura;
    };
    // Per scale: every glyph at each of the four phases (0 or half a pixel, each axis).
    struct Grade {
        float escala;
        std::array<Raster, 64 * 4> rasters;
    };
    const Raster* _raster(float escala, int glifo, float fx, float fy, const AtlasDeGlifos& atlas);
    std::vector<Grade> _grades;
    const std::uint8_t* _atlasDasGrades = nullptr;

    // Where each column of the sprite being drawn samples its cell; grows to the widest sprite
    // and is kept.
    struct Coluna {
        int c0, c1;
        std::uint32_t fu;
    };
    std::vector<Coluna> _colunas;
    // The coverages of the row being drawn, as wide as `_colunas`.
    std::vector<std::uint16_t> _cobertura;

    // Per sprite: scale, rotation, translation x, translation y.
    std::vector<float> _loteTransf;
    // Per sprite: the source rectangle in the atlas (left, top, width, height).
    std::vector<float> _loteRecortes;
    std::vector<std::int32_t> _loteCores;
    std::vector<std::uint8_t> _loteNaGrade;
    int _nLote = 0;
};
