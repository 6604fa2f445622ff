// ctest-labels: voz
// The figure is built from a seeded generator: its counts and sample points are fixed numbers.
#include "voz/geometria_do_orvi.h"

#include <QHash>
#include <QTest>

#include <cmath>
#include <numbers>

namespace {

// Holds the procedurally built figure to fixed numbers, so a change in how it is generated shows
// up as a failed count, sample or formula. Most tests read the one shared instance through
// figura() and never alter it, so they need no particular order. The drip test instead fills a
// cloud of its own with a counting generator, and the glyph table test needs no figure at all.
const GeometriaDoOrvi& figura() {
    return GeometriaDoOrvi::unica();
}

// Five decimals, as the frozen 32-bit arrays hold them.
bool aCincoCasas(double lido, double esperado) {
    // Half a unit in the fifth decimal is 5e-6; the extra 1e-6 leaves room for 32-bit rounding. An
    // expected 0.27285 accepts roughly 0.272844 to 0.272856.
    return std::abs(lido - esperado) < 6e-6;
}

using Leitor = std::span<const float> (NuvemDeGlifos::*)() const;

// Looks up a float accessor by its name, so that data rows can choose an array. The name must be
// one of the thirteen keys: any other yields a null member pointer, which must not be called.
// parte() is left out because its elements are bytes. The span owns nothing, so the cloud must
// outlive it.
std::span<const float> atributo(const NuvemDeGlifos& nuvem, const QByteArray& nome) {
    static const QHash<QByteArray, Leitor> leitores{
        {"px", &NuvemDeGlifos::px}, {"py", &NuvemDeGlifos::py}, {"pz", &NuvemDeGlifos::pz},
        {"nx", &NuvemDeGlifos::nx}, {"ny", &NuvemDeGlifos::ny}, {"nz", &NuvemDeGlifos::nz},
        {"g", &NuvemDeGlifos::g},   {"f", &NuvemDeGlifos::f},   {"b", &NuvemDeGlifos::b},
        {"y", &NuvemDeGlifos::y},   {"s", &NuvemDeGlifos::s},   {"t", &NuvemDeGlifos::t},
        {"k", &NuvemDeGlifos::k},
    };
    // The outer parentheses are required: a call binds tighter than .*, so the member must be
    // selected before it is called.
    return (nuvem.*leitores.value(nome))();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending.
class TestGeometriaOrvi : public QObject {
    Q_OBJECT
private slots:
    void contagens();
    void pontosPorParte_data();
    void pontosPorParte();
    void pontosDeAmostra_data();
    void pontosDeAmostra();
    void olhosBocaEEixo();
    void unicaEhSempreAMesma();
    void noEixoLimitaOsExtremos();
    void gotaTemUmGlifoAMenosQueOComprimento_data();
    void gotaTemUmGlifoAMenosQueOComprimento();
    void emblemaTemAJanelaSo();
    void tabelaDeGlifos();
};

void TestGeometriaOrvi::contagens() {
    const GeometriaDoOrvi& g = figura();
    QCOMPARE(g.nuvem.tamanho(), std::size_t(7728));
    // The number of random draws is pinned as well as the points: one draw more or less can shift
    // the later random values even when the point count stays the same.
    QCOMPARE(g.sorteios(), 15347);
    QCOMPARE(g.olhos.size(), std::size_t(84));
    QCOMPARE(g.boca.size(), std::size_t(102));
    // 161 points bound 160 segments; keeping every second point, both ends included, gives the
    // silhouette's 160 / 2 + 1 = 81.
    QCOMPARE(g.eixo.size(), std::size_t(161));
    QCOMPARE(g.eixoDaSilhueta.size(), std::size_t(81));
    // Every frozen array has one entry per point.
    for (const char* nome : {"px", "py", "pz", "nx", "ny", "nz", "g", "f", "b", "y", "s", "t", "k"})
        QCOMPARE(atributo(g.nuvem, nome).size(), std::size_t(7728));
    QCOMPARE(g.nuvem.parte().size(), std::size_t(7728));
}

void TestGeometriaOrvi::pontosPorParte_data() {
    QTest::addColumn<int>("parte");
    QTest::addColumn<int>("pontos");
    // The five rows add up to 7728, the size of the cloud, so together they also show that no
    // point carries another part value.
    QTest::newRow("cabeca") << int(ParteDoOrvi::cabeca) << 3206;
    QTest::newRow("aba") << int(ParteDoOrvi::aba) << 2163;
    QTest::newRow("chapeu") << int(ParteDoOrvi::chapeu) << 2039;
    QTest::newRow("orelhaEsquerda") << int(ParteDoOrvi::orelhaEsquerda) << 156;
    QTest::newRow("orelhaDireita") << int(ParteDoOrvi::orelhaDireita) << 164;
}

void TestGeometriaOrvi::pontosPorParte() {
    QFETCH(int, parte);
    QFETCH(int, pontos);
    const auto partes = figura().nuvem.parte();
    QCOMPARE(int(std::count(partes.begin(), partes.end(), std::uint8_t(parte))), pontos);
}

void TestGeometriaOrvi::pontosDeAmostra_data() {
    QTest::addColumn<int>("indice");
    QTest::addColumn<QByteArray>("nome");
    QTest::addColumn<double>("valor");
    // Glyph 0 is checked in all thirteen arrays, the other two only in some. Its normal has unit
    // length: 0.96356² + 0.26750² is 1 to five decimals.
    const struct {
        int indice;
        const char* nome;
        double valor;
    } amostras[] = {
        // The head's first glyph, on meridian 0.
        {0, "px", 0},
        {0, "py", -0.98283},
        {0, "pz", 0.27285},
        {0, "nx", 0},
        {0, "ny", -0.96356},
        {0, "nz", 0.26750},
        {0, "g", 0.72937},
        {0, "f", 0.00005},
        {0, "b", 0.75},
        {0, "y", -0.98283},
        {0, "s", 0.07125},
        {0, "t", 0},
        {0, "k", 0},
        // The first glyph of the face rim.
        {1708, "px", 0.74},
        {1708, "py", -0.12},
        {1708, "pz", 0.68682},
        {1708, "b", 1.5},
        {1708, "f", 0.97899},
        // The last glyph: the end of a drip under the right ear.
        {7727, "px", 1.08760},
        {7727, "py", -1.35545},
        {7727, "pz", -0.00532},
        {7727, "b", 0.03089},
        {7727, "nz", 1},
        {7727, "s", 0.069},
    };
    for (const auto& a : amostras)
        QTest::addRow("%d %s", a.indice, a.nome) << a.indice << QByteArray(a.nome) << a.valor;
}

void TestGeometriaOrvi::pontosDeAmostra() {
    QFETCH(int, indice);
    QFETCH(QByteArray, nome);
    QFETCH(double, valor);
    const double lido = atributo(figura().nuvem, nome)[indice];
    QVERIFY2(aCincoCasas(lido, valor), qPrintable(QString::number(lido, 'f', 7)));
}

void TestGeometriaOrvi::olhosBocaEEixo() {
    const GeometriaDoOrvi& g = figura();
    QCOMPARE(g.nuvem.parte()[7727], std::uint8_t(ParteDoOrvi::orelhaDireita));
    QCOMPARE(g.nuvem.parte()[1708], std::uint8_t(ParteDoOrvi::cabeca));

    const GlifoDeOlho& olho = g.olhos.front();
    QVERIFY2(aCincoCasas(olho.dx, 0.09432), qPrintable(QString::number(olho.dx, 'f', 7)));
    QVERIFY2(aCincoCasas(olho.dy, -0.01137), qPrintable(QString::number(olho.dy, 'f', 7)));
    QCOMPARE(olho.cx, -0.3);
    QCOMPARE(olho.cy, -0.06);
    // Three arcs of 11, 14 and 17 glyphs per eye.
    QCOMPARE(int(std::count_if(g.olhos.begin(), g.olhos.end(),
                               [](const GlifoDeOlho& o) { return o.cx < 0; })),
             42);

    QCOMPARE(g.boca.front().x, -1.0);
    QCOMPARE(g.boca.front().linha, 1.0);
    QCOMPARE(g.boca.back().linha, -1.0);

    // The hat's tip bends over to +x and points almost straight down.
    const PontoDoEixo& ponta = g.eixo.back();
    // The expected position has four decimals, hence the wider 5e-5 tolerance; the radius and
    // angle are held to 1e-9.
    QVERIFY2(std::abs(ponta.x - 1.1827) < 5e-5, qPrintable(QString::number(ponta.x, 'f', 6)));
    QVERIFY2(std::abs(ponta.y - 1.9971) < 5e-5, qPrintable(QString::number(ponta.y, 'f', 6)));
    QVERIFY(std::abs(ponta.raio - 0.012) < 1e-9);
    QVERIFY(std::abs(ponta.angulo - 3.1) < 1e-9);
    QCOMPARE(g.eixo.front().y, 0.56);
    QCOMPARE(g.eixo.front().raio, 0.93);

    // The last step, i = 80, reads eixo[160], the final axis point, so the loop stays in range
    // only while the 161 and 81 counts hold.
    for (std::size_t i = 0; i < g.eixoDaSilhueta.size(); ++i)
        QCOMPARE(g.eixoDaSilhueta[i].x, g.eixo[2 * i].x);
    QCOMPARE(g.eixoDaSilhueta.back().y, g.eixo.back().y);
}

void TestGeometriaOrvi::unicaEhSempreAMesma() {
    const GeometriaDoOrvi* primeira = &GeometriaDoOrvi::unica();
    QCOMPARE(&GeometriaDoOrvi::unica(), primeira);
    // Reading does not rebuild: the frozen arrays stay where they are.
    QCOMPARE(primeira->nuvem.px().data(), GeometriaDoOrvi::unica().nuvem.px().data());
}

void TestGeometriaOrvi::noEixoLimitaOsExtremos() {
    const GeometriaDoOrvi& g = figura();
    const PontoDoEixo antes = g.noEixo(-1);
    QCOMPARE(antes.x, g.eixo[0].x);
    QCOMPARE(antes.y, g.eixo[0].y);
    QCOMPARE(antes.raio, g.eixo[0].raio);

    // 0.9999 of the way: 160 * 0.9999 = 159.984, inside the last segment.
    const PontoDoEixo depois = g.noEixo(9);
    const PontoDoEixo& a = g.eixo[159];
    const PontoDoEixo& b = g.eixo[160];
    // The weight is 159.984 - 159 = 0.984. Stopping short of the end keeps the segment at 159,
    // whose two ends, 159 and 160, both exist.
    const double w = 160 * 0.9999 - 159;
    QVERIFY(std::abs(depois.x - (a.x + (b.x - a.x) * w)) < 1e-12);
    QVERIFY(std::abs(depois.y - (a.y + (b.y - a.y) * w)) < 1e-12);
    QVERIFY(std::abs(depois.angulo - (a.angulo + (b.angulo - a.angulo) * w)) < 1e-12);
    QVERIFY(std::abs(depois.raio - (a.raio + (b.raio - a.raio) * w)) < 1e-12);
    QVERIFY(std::abs(depois.peso - (a.peso + (b.peso - a.peso) * w)) < 1e-12);
    QVERIFY(depois.angulo < b.angulo); // short of the tip

    // Halfway along a segment lands halfway between its points.
    const PontoDoEixo meio = g.noEixo(2.84 * 10.5 / 160);
    QVERIFY(std::abs(meio.y - (g.eixo[10].y + g.eixo[11].y) / 2) < 1e-9);
}

void TestGeometriaOrvi::gotaTemUmGlifoAMenosQueOComprimento_data() {
    QTest::addColumn<double>("comprimento");
    // Glyphs sit at the whole steps strictly below the length: 1 to 3 for 4.0, 1 to 4 for 4.5, and
    // none for 1.0.
    QTest::addColumn<int>("glifos");
    QTest::newRow("4.0") << 4.0 << 3;
    QTest::newRow("4.5") << 4.5 << 4;
    QTest::newRow("1.0") << 1.0 << 0;
}

void TestGeometriaOrvi::gotaTemUmGlifoAMenosQueOComprimento() {
    QFETCH(double, comprimento);
    QFETCH(int, glifos);
    NuvemDeGlifos nuvem;
    int sorteios = 0;
    const SementeDeGota semente{0.25, comprimento, {0.5, -0.8, 0.4}, ParteDoOrvi::aba};
    GeometriaDoOrvi::gotejar(nuvem, semente, [&] { return ++sorteios / 10.0; });
    QCOMPARE(int(nuvem.tamanho()), glifos);
    QCOMPARE(sorteios, glifos);
    for (int m = 1; m <= glifos; ++m) {
        const auto i = std::size_t(m - 1);
        QVERIFY(aCincoCasas(nuvem.py()[i], -0.8 - 0.07875 * m));
        QVERIFY(aCincoCasas(nuvem.pz()[i], 0.42));
        QVERIFY(aCincoCasas(nuvem.f()[i], 0.25));
        QVERIFY(aCincoCasas(nuvem.g()[i], m / 10.0));
        // With length 4 the first glyph gets 1.05 * 0.75^1.2, about 0.7435. The base stays above
        // zero because m never reaches the length.
        QVERIFY(aCincoCasas(nuvem.b()[i], 1.05 * std::pow(1 - m / comprimento, 1.2)));
        QCOMPARE(nuvem.parte()[i], std::uint8_t(ParteDoOrvi::aba));
    }
}

void TestGeometriaOrvi::emblemaTemAJanelaSo() {
    const NuvemDeGlifos& n = figura().nuvem;
    // Unrolls the hat around its vertical axis: the angle from +z times the radius is the arc
    // length u. A point at x 0.3, z 0.8 has radius 0.854 and angle 0.359, so u is about 0.307,
    // inside 0.36. The test on z is needed because close to the axis even a point at the back has
    // a short arc.
    const auto naJanela = [&](std::size_t i) {
        const double raio = std::hypot(n.px()[i], n.pz()[i]);
        const double u = raio * (std::numbers::pi / 2 - std::atan2(n.pz()[i], n.px()[i]));
        return std::abs(u) < 0.36 && std::abs(n.py()[i] - 0.73) < 0.14 && n.pz()[i] > 0;
    };
    int emblema = 0;
    for (std::size_t i = 0; i < n.tamanho(); ++i) {
        if (n.parte()[i] != std::uint8_t(ParteDoOrvi::chapeu))
            continue;
        // The f suffix matters: the stored 32-bit 2.4 never equals the double 2.4.
        const bool doEmblema = n.b()[i] == 2.4f;
        if (doEmblema) {
            ++emblema;
            QVERIFY2(naJanela(i), qPrintable(QString::number(i)));
            QCOMPARE(n.s()[i], 0.06f);
        } else {
            // The reverse check: a hat glyph without the emblem's value must lie outside the
            // window.
            QVERIFY2(!naJanela(i), qPrintable(QStringLiteral("hat glyph %1 at (%2, %3, %4)")
                                                  .arg(i)
                                                  .arg(n.px()[i])
                                                  .arg(n.py()[i])
                                                  .arg(n.pz()[i])));
        }
    }
    // Without this count the loop could pass with no emblem glyph at all.
    QCOMPARE(emblema, 34);
}

void TestGeometriaOrvi::tabelaDeGlifos() {
    QCOMPARE(glifos.size(), std::size_t(64));
    // The first 26 entries may be either digit; the fixed positions after them catch an entry that
    // moved while the size stayed 64.
    for (std::size_t i = 0; i < 26; ++i)
        QVERIFY(glifos[i] == u'0' || glifos[i] == u'1');
    QCOMPARE(glifos[26], u'{');
    QCOMPARE(glifos[44], u'\u03bb');
    QCOMPARE(glifos[45], u'\u2211');
    QCOMPARE(glifos[56], u'@');
    QCOMPARE(glifos[57], u'2');
    QCOMPARE(glifos[63], u'A');
}

// The guiless main needs no display. The moc output is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(TestGeometriaOrvi)
#include "test_geometria_orvi.moc"
