/*
 * Rasterises every glyph into one image and derives from it the data a sprite drawer samples.
 * `criar` draws the white glyphs, copies the alpha channel into `cobertura`, then calls `medir` to
 * find the covered pixels of each cell. `medir` reads only `cobertura`, so that plane has to be
 * filled first.
 */
#include "voz/atlas_de_glifos.h"

#include "voz/geometria_do_orvi.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace {

constexpr double tamanhoDaFonte = 0.7 * AtlasDeGlifos::celula; // 33.6 px

} // namespace

AtlasDeGlifos AtlasDeGlifos::criar() {
    AtlasDeGlifos atlas;
    atlas.imagem = QImage(lado, lado, QImage::Format_ARGB32_Premultiplied);
    atlas.imagem.fill(Qt::transparent);

    QFont fonte(QStringLiteral("Geist Mono"));
    fonte.setWeight(QFont::Medium);
    // Point size for the image's own resolution, so the glyphs come out 33.6 pixels tall on
    // any screen. Unhinted outlines scale the same at every size the sprites take.
    fonte.setPointSizeF(tamanhoDaFonte * 72.0 / atlas.imagem.logicalDpiY());
    fonte.setHintingPreference(QFont::PreferNoHinting);
    fonte.setStyleStrategy(
        QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    const QFontMetricsF medidas(fonte, &atlas.imagem);
    // Line height 1.0: the line box is exactly the font size, ascent and descent sharing it
    // in their own proportion.
    const double linha = medidas.ascent() + medidas.descent();
    // With an ascent of 30 and a descent of 10, the baseline sits at 33.6 * 30 / 40 = 25.2 pixels
    // below the top of the line box. Metrics that add up to zero fall back to the full font size,
    // which avoids the division.
    const double base = linha > 0 ? tamanhoDaFonte * medidas.ascent() / linha : tamanhoDaFonte;

    QPainter pintor(&atlas.imagem);
    pintor.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    pintor.setFont(fonte);
    pintor.setPen(Qt::white);
    for (int i = 0; i < int(glifos.size()); ++i) {
        const QString texto(QChar(glifos[i]));
        const double largura = medidas.horizontalAdvance(texto);
        // Each glyph is centred by its own advance; glyph 10 falls in column 2, row 1, so its cell
        // starts at (96, 48).
        const double x = (i % 8) * celula + (celula - largura) / 2;
        const double y = (i / 8) * celula + (celula - tamanhoDaFonte) / 2;
        pintor.drawText(QPointF(x, y + base), texto);
    }
    pintor.end();

    atlas.cobertura.resize(std::size_t(lado) * lado);
    for (int y = 0; y < lado; ++y) {
        const auto* linhaDaImagem = reinterpret_cast<const QRgb*>(atlas.imagem.constScanLine(y));
        for (int x = 0; x < lado; ++x)
            atlas.cobertura[std::size_t(y) * lado + x] = std::uint8_t(qAlpha(linhaDaImagem[x]));
    }
    atlas.medir();
    return atlas;
}

void AtlasDeGlifos::medir() {
    // A plane that is too short leaves the boxes as they were.
    if (cobertura.size() < std::size_t(lado) * lado)
        return;
    for (int i = 0; i < int(caixas.size()); ++i) {
        // Starts inverted, so a glyph without coverage keeps left > right.
        Caixa c{celula, celula, -1, -1};
        for (int y = 0; y < celula; ++y) {
            Linha l{celula, -1};
            const std::uint8_t* linha =
                cobertura.data() + std::size_t((i / 8) * celula + y) * lado + (i % 8) * celula;
            for (int x = 0; x < celula; ++x)
                if (linha[x] != 0) {
                    l.x0 = std::int8_t(std::min<int>(l.x0, x));
                    l.x1 = std::int8_t(x);
                }
            linhas[std::size_t(i * celula + y)] = l;
            if (l.x0 > l.x1)
                continue;
            c.x0 = std::min<int>(c.x0, l.x0);
            c.x1 = std::max<int>(c.x1, l.x1);
            c.y0 = std::min(c.y0, y);
            // Rows are visited downwards, so the last covered one is the bottom.
            c.y1 = y;
        }
        caixas[std::size_t(i)] = c;
    }
}

void AtlasDeGlifos::descartar() {
    imagem = QImage();
    // Swapping with an empty vector releases the memory, which clear() would keep; the measured
    // boxes stay usable.
    std::vector<std::uint8_t>().swap(cobertura);
}
