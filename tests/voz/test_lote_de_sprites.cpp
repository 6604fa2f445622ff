// ctest-labels: voz
// The sprite blitter: a cell scaled to its size, multiplied by the sprite's colour and added to
// the frame with saturation; at most 12,000 sprites a batch.
#include "voz/atlas_de_glifos.h"
#include "voz/lote_de_sprites.h"

#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

// An atlas whose glyph 9 (column 1, row 1) is a fully covered square; every other cell empty.
AtlasDeGlifos atlasDeTeste() {
    AtlasDeGlifos atlas;
    atlas.imagem =
        QImage(AtlasDeGlifos::lado, AtlasDeGlifos::lado, QImage::Format_ARGB32_Premultiplied);
    atlas.imagem.fill(Qt::transparent);
    QPainter(&atlas.imagem).fillRect(48, 48, 48, 48, Qt::white);
    atlas.cobertura.assign(std::size_t(AtlasDeGlifos::lado) * AtlasDeGlifos::lado, 0);
    for (int y = 48; y < 96; ++y)
        for (int x = 48; x < 96; ++x)
            atlas.cobertura[std::size_t(y) * AtlasDeGlifos::lado + x] = 255;
    return atlas;
}

// The test atlas with cell 9 inked only in a small off-centre block with soft edges.
AtlasDeGlifos atlasDeBloco() {
    AtlasDeGlifos atlas = atlasDeTeste();
    for (int yy = 0; yy < AtlasDeGlifos::celula; ++yy)
        for (int xx = 0; xx < AtlasDeGlifos::celula; ++xx) {
            const bool dentro = xx >= 13 && xx <= 30 && yy >= 9 && yy <= 21;
            const bool borda = dentro && (xx == 13 || xx == 30 || yy == 9 || yy == 21);
            atlas.cobertura[std::size_t(AtlasDeGlifos::celula + yy) * AtlasDeGlifos::lado +
                            AtlasDeGlifos::celula + xx] = std::uint8_t(borda    ? 90
                                                                       : dentro ? 255
                                                                                : 0);
        }
    return atlas;
}

// The test atlas with cell 9 inked in a slanted band with soft edges: each row's ink starts
// and ends at its own columns.
AtlasDeGlifos atlasInclinado() {
    AtlasDeGlifos atlas = atlasDeTeste();
    for (int yy = 0; yy < AtlasDeGlifos::celula; ++yy)
        for (int xx = 0; xx < AtlasDeGlifos::celula; ++xx) {
            const int desde = 4 + yy / 2, ate = 20 + yy / 3;
            const bool dentro = yy >= 6 && yy <= 41 && xx >= desde && xx <= ate;
            const bool borda = dentro && (xx == desde || xx == ate);
            atlas.cobertura[std::size_t(AtlasDeGlifos::celula + yy) * AtlasDeGlifos::lado +
                            AtlasDeGlifos::celula + xx] = std::uint8_t(borda    ? 70
                                                                       : dentro ? 255
                                                                                : 0);
        }
    return atlas;
}

QImage quadro(QRgb cor = 0) {
    QImage q(64, 64, QImage::Format_ARGB32_Premultiplied);
    q.fill(cor);
    return q;
}

QString pixel(QRgb p) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(qAlpha(p))
        .arg(qRed(p))
        .arg(qGreen(p))
        .arg(qBlue(p));
}

} // namespace

class TestLoteDeSprites : public QObject {
    Q_OBJECT
private slots:
    void moduladoESomado_data();
    void moduladoESomado();
    void ocupaSoOQuadradoDoSprite();
    void escalaBilinearmente();
    void descartaDepoisDeDozeMil();
    void pixelsLogicos();
    void caixaDaTintaNaoMudaNada_data();
    void caixaDaTintaNaoMudaNada();
    void linhasDaTintaNaoMudamNada_data() { caixaDaTintaNaoMudaNada_data(); }
    void linhasDaTintaNaoMudamNada();
    void igualEmQualquerColuna_data();
    void igualEmQualquerColuna();
    void naGradeComoNovo_data();
    void naGradeComoNovo();
    void emQualquerOrdem();
};

void TestLoteDeSprites::moduladoESomado_data() {
    QTest::addColumn<QRgb>("fundo");
    QTest::addColumn<int>("vezes");
    QTest::addColumn<QRgb>("esperado");
    // Colour (alpha 128, 200, 100, 50) premultiplied: (128, 100, 50, 25).
    QTest::newRow("uma vez sobre o vazio") << QRgb(0) << 1 << qRgba(100, 50, 25, 128);
    QTest::newRow("duas vezes somam") << QRgb(0) << 2 << qRgba(200, 100, 50, 255);
    QTest::newRow("satura em 255") << QRgb(0) << 3 << qRgba(255, 150, 75, 255);
    QTest::newRow("somado ao fundo") << qRgba(10, 20, 30, 255) << 1 << qRgba(110, 70, 55, 255);
}

void TestLoteDeSprites::moduladoESomado() {
    QFETCH(QRgb, fundo);
    QFETCH(int, vezes);
    QFETCH(QRgb, esperado);
    const AtlasDeGlifos atlas = atlasDeTeste();
    LoteDeSprites lote;
    QImage q = quadro(fundo);
    const auto cor = std::int32_t(0x80C86432u);
    for (int i = 0; i < vezes; ++i)
        QVERIFY(lote.por(48, 9, cor, 32, 32));
    lote.despejar(q, atlas);
    QCOMPARE(lote.tamanho(), 0);
    QCOMPARE(pixel(q.pixel(32, 32)), pixel(esperado));
}

void TestLoteDeSprites::ocupaSoOQuadradoDoSprite() {
    const AtlasDeGlifos atlas = atlasDeTeste();
    LoteDeSprites lote;
    QImage q = quadro();
    // A 10-pixel sprite centred at (20, 20) covers the pixels 15..24; one half off the frame
    // is cut at its edge.
    lote.por(10, 9, std::int32_t(0xFFFFFFFFu), 20, 20);
    lote.por(10, 9, std::int32_t(0xFFFFFFFFu), 62, 2);
    lote.despejar(q, atlas);
    QCOMPARE(qAlpha(q.pixel(15, 15)), 255);
    QCOMPARE(qAlpha(q.pixel(24, 24)), 255);
    QCOMPARE(qAlpha(q.pixel(14, 20)), 0);
    QCOMPARE(qAlpha(q.pixel(25, 20)), 0);
    QCOMPARE(qAlpha(q.pixel(63, 0)), 255);
    QCOMPARE(qAlpha(q.pixel(56, 0)), 0);
    QCOMPARE(qAlpha(q.pixel(63, 7)), 0);
    // An empty cell adds nothing.
    QImage vazio = quadro();
    lote.por(20, 0, std::int32_t(0xFFFFFFFFu), 32, 32);
    lote.despejar(vazio, atlas);
    QCOMPARE(vazio, quadro());
}

// A 96-pixel sprite of a cell whose left half is covered: the edge between the halves is
// blended over a couple of pixels, the rest is solid or clear.
void TestLoteDeSprites::escalaBilinearmente() {
    AtlasDeGlifos atlas = atlasDeTeste();
    for (int y = 48; y < 96; ++y)
        for (int x = 72; x < 96; ++x)
            atlas.cobertura[std::size_t(y) * AtlasDeGlifos::lado + x] = 0;
    LoteDeSprites lote;
    QImage q(128, 128, QImage::Format_ARGB32_Premultiplied);
    q.fill(0);
    lote.por(96, 9, std::int32_t(0xFFFFFFFFu), 64, 64);
    lote.despejar(q, atlas);
    QCOMPARE(qAlpha(q.pixel(30, 64)), 255);
    QCOMPARE(qAlpha(q.pixel(100, 64)), 0);
    const int meio = qAlpha(q.pixel(63, 64));
    QVERIFY2(meio > 0 && meio < 255, qPrintable(QString::number(meio)));
}

void TestLoteDeSprites::descartaDepoisDeDozeMil() {
    const AtlasDeGlifos atlas = atlasDeTeste();
    LoteDeSprites lote;
    for (int i = 0; i < LoteDeSprites::capacidade; ++i)
        QVERIFY(lote.por(1, 9, std::int32_t(0x01010101u), 32, 32));
    QCOMPARE(lote.tamanho(), 12000);
    QVERIFY(!lote.por(48, 9, std::int32_t(0xFFFFFFFFu), 10, 10));
    QCOMPARE(lote.tamanho(), 12000);
    QImage q = quadro();
    lote.despejar(q, atlas);
    // The dropped sprite would have lit (10, 10); the 12,000 one-pixel ones add up at (31, 31),
    // the pixel whose centre their square holds.
    QCOMPARE(qAlpha(q.pixel(10, 10)), 0);
    QCOMPARE(qAlpha(q.pixel(31, 31)), 255);
    QCOMPARE(qAlpha(q.pixel(32, 32)), 0);
    QCOMPARE(lote.tamanho(), 0);
    QVERIFY(lote.por(48, 9, std::int32_t(0xFFFFFFFFu), 10, 10));
}

// On an image of device pixel ratio 2, sizes and positions are logical: a 10-pixel sprite
// centred at (10, 10) covers the device pixels 10..29.
void TestLoteDeSprites::pixelsLogicos() {
    const AtlasDeGlifos atlas = atlasDeTeste();
    LoteDeSprites lote;
    QImage q = quadro();
    q.setDevicePixelRatio(2);
    lote.por(10, 9, std::int32_t(0xFFFFFFFFu), 10, 10);
    lote.despejar(q, atlas);
    QCOMPARE(qAlpha(q.pixel(10, 10)), 255);
    QCOMPARE(qAlpha(q.pixel(29, 29)), 255);
    QCOMPARE(qAlpha(q.pixel(9, 20)), 0);
    QCOMPARE(qAlpha(q.pixel(30, 20)), 0);
    QCOMPARE(qAlpha(q.pixel(20, 30)), 0);
}

void TestLoteDeSprites::caixaDaTintaNaoMudaNada_data() {
    QTest::addColumn<float>("tamanho");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::newRow("menor que a celula") << 7.3f << 20.4f << 31.7f;
    QTest::newRow("dez pixels") << 10.0f << 15.0f << 15.0f;
    QTest::newRow("quase do tamanho") << 47.6f << 31.5f << 30.2f;
    QTest::newRow("maior que a celula") << 61.9f << 33.3f << 29.8f;
    QTest::newRow("cortado na borda") << 23.1f << 2.6f << 61.4f;
}

// Skipping the pixels that cannot reach a glyph's inked box draws exactly what sampling the
// whole cell draws, whatever the sprite's size and sub-pixel position.
void TestLoteDeSprites::caixaDaTintaNaoMudaNada() {
    QFETCH(float, tamanho);
    QFETCH(float, x);
    QFETCH(float, y);
    AtlasDeGlifos atlas = atlasDeBloco();
    QImage inteira = quadro(qRgba(3, 5, 7, 255));
    QImage medida = inteira;
    LoteDeSprites lote;
    lote.por(tamanho, 9, std::int32_t(0xC0FF8040u), x, y);
    lote.despejar(inteira, atlas);
    atlas.caixas[9] = {13, 9, 30, 21};
    lote.por(tamanho, 9, std::int32_t(0xC0FF8040u), x, y);
    lote.despejar(medida, atlas);
    QVERIFY(inteira != quadro(qRgba(3, 5, 7, 255)));
    QCOMPARE(medida, inteira);
}

// Sampling each row only between the inked columns of the cell rows it reads draws exactly
// what sampling the whole row draws.
void TestLoteDeSprites::linhasDaTintaNaoMudamNada() {
    QFETCH(float, tamanho);
    QFETCH(float, x);
    QFETCH(float, y);
    AtlasDeGlifos atlas = atlasInclinado();
    QImage inteira = quadro(qRgba(3, 5, 7, 255));
    QImage medida = inteira;
    LoteDeSprites lote;
    lote.por(tamanho, 9, std::int32_t(0xC0FF8040u), x, y);
    lote.despejar(inteira, atlas);
    atlas.medir();
    QCOMPARE(atlas.linhas[9 * AtlasDeGlifos::celula + 10].x0, 9);
    QCOMPARE(atlas.linhas[9 * AtlasDeGlifos::celula + 10].x1, 23);
    QVERIFY(atlas.linhas[9 * AtlasDeGlifos::celula + 2].x0 >
            atlas.linhas[9 * AtlasDeGlifos::celula + 2].x1);
    lote.por(tamanho, 9, std::int32_t(0xC0FF8040u), x, y);
    lote.despejar(medida, atlas);
    QVERIFY(inteira != quadro(qRgba(3, 5, 7, 255)));
    QCOMPARE(medida, inteira);
}

void TestLoteDeSprites::igualEmQualquerColuna_data() {
    QTest::addColumn<float>("tamanho");
    QTest::addColumn<bool>("naGrade");
    QTest::addColumn<QRgb>("fundo");
    QTest::newRow("pequeno") << 9.3f << false << qRgba(3, 5, 7, 255);
    QTest::newRow("grande, saturando") << 40.7f << false << qRgba(240, 20, 200, 255);
    QTest::newRow("na grade") << 26.0f << true << qRgba(120, 60, 250, 255);
}

// Rows are added a few pixels at a time with a remainder one by one: the same sprite moved by
// whole pixels lights the same values, moved with it, wherever its row splits.
void TestLoteDeSprites::igualEmQualquerColuna() {
    QFETCH(float, tamanho);
    QFETCH(bool, naGrade);
    QFETCH(QRgb, fundo);
    AtlasDeGlifos atlas = atlasInclinado();
    atlas.medir();
    LoteDeSprites lote;
    QImage primeiro;
    for (int passo = 0; passo < 5; ++passo) {
        QImage q = quadro(fundo);
        lote.por(tamanho, 9, std::int32_t(0xD0FF8040u), 30.5f + float(passo), 31.0f, naGrade);
        lote.despejar(q, atlas);
        const QImage recorte = q.copy(passo, 0, 64 - 4, 64);
        if (passo == 0) {
            QVERIFY(q != quadro(fundo));
            primeiro = recorte;
        }
        QCOMPARE(recorte, primeiro);
    }
}

void TestLoteDeSprites::naGradeComoNovo_data() {
    QTest::addColumn<float>("tamanho");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<qreal>("razao");
    QTest::newRow("celula inteira") << 26.0f << 13.0f << 39.0f << qreal(1);
    QTest::newRow("dez pixels") << 10.0f << 25.0f << 15.0f << qreal(1);
    QTest::newRow("meio pixel") << 15.0f << 30.0f << 22.5f << qreal(1);
    QTest::newRow("razao 2") << 15.0f << 7.5f << 22.5f << qreal(2);
    QTest::newRow("razao 1.5") << 15.0f << 22.5f << 7.5f << qreal(1.5);
    QTest::newRow("fora da grade") << 15.0f << 20.3f << 31.7f << qreal(1);
    QTest::newRow("cortado na borda") << 26.0f << 61.0f << 3.0f << qreal(1);
}

// A grid sprite drawn from its kept raster lights exactly the pixels a fresh one does, on the
// frame that keeps it and on the next; one it cannot keep is drawn fresh.
void TestLoteDeSprites::naGradeComoNovo() {
    QFETCH(float, tamanho);
    QFETCH(float, x);
    QFETCH(float, y);
    QFETCH(qreal, razao);
    const AtlasDeGlifos atlas = atlasDeBloco();
    QImage novo = quadro(qRgba(3, 5, 7, 255));
    novo.setDevicePixelRatio(razao);
    QImage guardado = novo;
    LoteDeSprites fresco;
    fresco.por(tamanho, 9, std::int32_t(0xC0FF8040u), x, y);
    fresco.despejar(novo, atlas);
    QVERIFY(novo != guardado);
    LoteDeSprites lote;
    for (int quadros = 0; quadros < 2; ++quadros) {
        QImage q = guardado;
        lote.por(tamanho, 9, std::int32_t(0xC0FF8040u), x, y, true);
        lote.despejar(q, atlas);
        QCOMPARE(q, novo);
    }
}

// Sprites are added with saturation, so the batch may draw them in any order: overlapping
// sprites far apart in the batch and in the frame's rows give what one-sprite batches give.
void TestLoteDeSprites::emQualquerOrdem() {
    const AtlasDeGlifos atlas = atlasDeBloco();
    struct Sprite {
        float tamanho, x, y;
        std::uint32_t cor;
    };
    const Sprite sprites[] = {{40, 30, 50, 0xC0FF8040u}, {12, 10, 5, 0x80FFFFFFu},
                              {44, 28, 20, 0xFF40C0FFu}, {40, 32, 48, 0xE0FF2020u},
                              {30, 40, 60, 0x6020FF20u}, {46, 30, 35, 0xFF8080FFu}};
    QImage junto = quadro(qRgba(10, 20, 30, 255));
    QImage um = junto;
    LoteDeSprites lote;
    for (const Sprite& s : sprites)
        lote.por(s.tamanho, 9, std::int32_t(s.cor), s.x, s.y);
    lote.despejar(junto, atlas);
    for (const Sprite& s : sprites) {
        lote.por(s.tamanho, 9, std::int32_t(s.cor), s.x, s.y);
        lote.despejar(um, atlas);
    }
    QCOMPARE(junto, um);
}

QTEST_GUILESS_MAIN(TestLoteDeSprites)
#include "test_lote_de_sprites.moc"
