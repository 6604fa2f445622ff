#pragma once

#include <cstdint>
#include <vector>

class AtlasDeGlifos;
class QImage;

// One reusable batch of glyph sprites and the blitter that draws it. Qt has no atlas draw
// with a colour per sprite, so each sprite is its 48-pixel atlas cell scaled bilinearly to its
// size, multiplied by its colour (modulate) and added to the frame with saturation (plus).
// The frame must be premultiplied ARGB32. Buffers are fixed at construction and reused.
class LoteDeSprites {
public:
    static constexpr int capacidade = 12000;

    LoteDeSprites();

    // Appends a sprite of `tamanho` pixels showing glyph `glifo` (0..63) in colour `cor`
    // (non-premultiplied ARGB) centred at (x, y); false, and nothing kept, once full.
    bool por(float tamanho, int glifo, std::int32_t cor, float x, float y);
    // Draws every sprite onto `quadro`, unclipped, then empties the batch. Sizes and positions
    // are in the image's logical pixels: its device pixel ratio scales them.
    void despejar(QImage& quadro, const AtlasDeGlifos& atlas);

    int tamanho() const { return _nLote; }

private:
    void _desenhar(int i, QImage& quadro, const AtlasDeGlifos& atlas, float razao);

    // Where each column of the sprite being drawn samples its cell; grows to the widest sprite
    // and is kept.
    struct Coluna {
        int c0, c1;
        std::uint32_t fu;
    };
    std::vector<Coluna> _colunas;

    // Per sprite: scale, rotation, translation x, translation y.
    std::vector<float> _loteTransf;
    // Per sprite: the source rectangle in the atlas (left, top, width, height).
    std::vector<float> _loteRecortes;
    std::vector<std::int32_t> _loteCores;
    int _nLote = 0;
};
