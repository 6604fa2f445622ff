#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <vector>

// The 64 glyphs of the character, rasterised once per view: white on transparent, glyph i in
// the 48-pixel cell at column i mod 8, row i div 8.
class AtlasDeGlifos {
public:
    static constexpr int celula = 48;
    static constexpr int lado = 8 * celula;

    // Draws every glyph in "Geist Mono" (the family must be registered by then).
    static AtlasDeGlifos criar();
    void descartar();

    QImage imagem;
    // The image's alpha plane, row by row: the sprite blitter samples only this, since every
    // glyph is white and a premultiplied white pixel is its alpha on all four channels.
    std::vector<std::uint8_t> cobertura;

    // Per glyph, the pixels of its cell that hold any coverage (left, top, right, bottom,
    // inclusive, relative to the cell; empty when left > right): the blitter skips the rest.
    // The whole cell unless `criar` measured it.
    struct Caixa {
        int x0 = 0, y0 = 0, x1 = celula - 1, y1 = celula - 1;
    };
    std::array<Caixa, 64> caixas{};
    // Per glyph and row of its cell (glyph * celula + row), the columns that hold any coverage,
    // relative to the cell (empty when x0 > x1): the blitter visits only those of the rows it
    // samples. The whole row unless measured.
    struct Linha {
        std::int8_t x0 = 0, x1 = celula - 1;
    };
    std::array<Linha, 64 * celula> linhas{};

    // Measures `caixas` and `linhas` from `cobertura`.
    void medir();
};
