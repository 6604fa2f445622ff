// ctest-labels: voz
// The character painter: camera numbers, glyph colours, and what each step draws or leaves out,
// read from the painter's own frame values where a picture cannot tell.
#include "cena_do_orvi.h"
#include "support/costuras_teste.h"
#include "voz/atlas_de_glifos.h"
#include "voz/geometria_do_orvi.h"
#include "voz/orvi_pintor.h"

#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

using namespace Qt::Literals::StringLiterals;

// addColumn and QFETCH carry values through QVariant, so both types need to be known to the
// meta-type system. The macro specialises a template and must stay at global scope, ahead of the
// anonymous namespace and of the tables that use these types.
Q_DECLARE_METATYPE(EstadoOrvi)
Q_DECLARE_METATYPE(DiarioDoQuadro::Recorte)

namespace {

// Opaque on purpose: with alpha 255 the premultiplied format holds the value unchanged, so
// `pixel()` gives back exactly this number wherever nothing was painted.
constexpr QRgb marca = 0xFF808080;

// An image of `w` x `h` logical pixels at device pixel ratio `razao`.
QImage quadro(int w, int h, double razao = 1) {
    // The buffer is sized in device pixels, 640 x 480 at 1.5 giving 960 x 720. Rounding rather
    // than truncating keeps a product that falls a hair under a whole number from losing a row or
    // column.
    QImage q(int(std::lround(w * razao)), int(std::lround(h * razao)),
             QImage::Format_ARGB32_Premultiplied);
    // Only this tells the painter the logical size. Without it a 719 pixel frame at ratio 2 would
    // look like one 1438 pixels wide.
    q.setDevicePixelRatio(razao);
    // A new QImage holds uninitialised memory, so the fill is also what makes two untouched frames
    // compare equal.
    q.fill(marca);
    return q;
}

// Sets the four inputs the tests vary and leaves the rest of the scene at its defaults. The result
// is a plain value, so a test can still overwrite an angle, the clock or the sweep before
// painting.
AnimaOrvi cena(EstadoOrvi estado, double tempo, double fala = 0, double voz = 0) {
    CenaDoOrvi c;
    c.estado = estado;
    c.tempo = tempo;
    c.fala = fala;
    c.voz = voz;
    return animarCena(c);
}

// The head at rest, the hat still: rotations are the identity.
void emRepouso(AnimaOrvi& a) {
    // Call this after `cena`, which sets its own pose. With no rotation, coordinates taken from
    // the geometry can be compared with the frame directly.
    a.angulos = {0, 0, 0};
    a.chapeu = {0, 0};
}

// Colours are compared as text so that a failure shows the four channels. The cast to unsigned
// comes first because an opaque colour is negative as a signed number, and shifting it right would
// drag the sign along. For example 0x8053A4EC becomes (128, 83, 164, 236).
QString argb(std::int32_t cor) {
    const auto c = std::uint32_t(cor);
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(c >> 24)
        .arg((c >> 16) & 0xff)
        .arg((c >> 8) & 0xff)
        .arg(c & 0xff);
}

} // namespace

// Paints single frames of the character into marked images and checks the painter's numbers, its
// frame diary and the pixels. Each test makes its own animation and painter, while the glyph atlas
// is shared by them all and lives from `initTestCase` to `cleanupTestCase`. The painter reads the
// animation anew at each `pintar`, so several tests change a field between two calls and compare
// the frames. The diary and the per-glyph arrays describe the latest frame, so whatever must
// outlast the next call is copied first.
class TestOrviPintor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void cameraEmRepouso();
    void alturaEAlvo_data();
    void alturaEAlvo();
    void corDoGlifo_data();
    void corDoGlifo();
    void smoothstep_data();
    void smoothstep();
    void menosDeOitoPixelsNaoPinta_data();
    void menosDeOitoPixelsNaoPinta();
    void tempoZeroNaoDesenha();
    void cantosNuncaSaoPintados_data();
    void cantosNuncaSaoPintados();
    void formadoAPartirDeQuatro();
    void costasNaoSaoDesenhadas();
    void recorteDaCasca_data();
    void recorteDaCasca();
    void recorteAoLongoDoTempo_data();
    void recorteAoLongoDoTempo();
    void rosto_data();
    void rosto();
    void rostoVoltadoParaTras();
    void abaDaFrenteVazia();
    void colunasDaChuva();
    void tamanhosLogicos_data();
    void tamanhosLogicos();
    void chapeuPorFaixas_data();
    void chapeuPorFaixas();

private:
    // Empty until `initTestCase` assigns it; the painters built in the tests all draw with this
    // one.
    AtlasDeGlifos m_atlas;
};

void TestOrviPintor::initTestCase() {
    // The font has to be registered before the atlas is made from it. A failure here returns at
    // once, and Qt Test then runs none of the test functions.
    QVERIFY2(registrarGeistMono(), "the Geist Mono font file is missing from the assets");
    m_atlas = AtlasDeGlifos::criar();
}

void TestOrviPintor::cleanupTestCase() {
    // Runs after the last test while the application object made by QTEST_MAIN still exists, since
    // the test object is destroyed only later.
    m_atlas.descartar();
}

// Pins the camera for an 800 x 600 frame. The tolerances are half a unit in the last digit
// written, so 5e-5 goes with four decimals and 5e-3 with two.
void TestOrviPintor::cameraEmRepouso() {
    const AnimaOrvi a(1);
    OrviPintor p(a, m_atlas);
    QImage q = quadro(800, 600);
    p.pintar(q);
    QCOMPARE(p.alturaDoMundo(), 5.6);
    QVERIFY2(std::abs(p.camDist() - 11.2302) < 5e-5, qPrintable(QString::number(p.camDist())));
    // The numbers depend on each other: 1203.23 / 11.2302 is about 107.14 pixels per world unit,
    // the same as 600 pixels over a world height of 5.6.
    QVERIFY2(std::abs(p.escala() - 1203.23) < 5e-3, qPrintable(QString::number(p.escala())));
    QVERIFY2(std::abs(p.cabecaSx() - 400) < 1e-9, qPrintable(QString::number(p.cabecaSx())));
    // At this width the camera looks at height 0.45, so the head's centre, at height 0, falls
    // below the middle of the frame: 300 + 1203.23 * 0.449 / 11.28 is about 347.91. The 0.449 is
    // 0.45 foreshortened by the slight downward view.
    QVERIFY2(std::abs(p.cabecaSy() - 347.91) < 5e-3, qPrintable(QString::number(p.cabecaSy())));
    QVERIFY2(std::abs(p.cabecaProf() - 11.28) < 5e-3, qPrintable(QString::number(p.cabecaProf())));
    QVERIFY2(std::abs(p.cabecaRaio() - 105.07) < 5e-3, qPrintable(QString::number(p.cabecaRaio())));
}

void TestOrviPintor::alturaEAlvo_data() {
    QTest::addColumn<int>("largura");
    QTest::addColumn<int>("altura");
    QTest::addColumn<double>("alturaDoMundo");
    QTest::addColumn<double>("alvo");
    // This row and the next sit on the two sides of the width limit: at 719 the target is 0.75, at
    // 720 it is already 0.45. The height of the world stays the same across it.
    QTest::newRow("719 de largura") << 719 << 600 << 5.6 << 0.75;
    QTest::newRow("720 de largura") << 720 << 600 << 5.6 << 0.45;
    QTest::newRow("duas vezes mais larga") << 1200 << 600 << 5.6 << 0.45;
    // A tall narrow frame needs more world height to keep the figure's width in view. With 9.2
    // units over 600 pixels, 300 pixels span 4.6 units; at 5.6 they would span just 2.8.
    QTest::newRow("metade da largura") << 300 << 600 << 9.2 << 0.75;
}

void TestOrviPintor::alturaEAlvo() {
    QFETCH(int, largura);
    QFETCH(int, altura);
    QFETCH(double, alturaDoMundo);
    QFETCH(double, alvo);
    const AnimaOrvi a(1);
    OrviPintor p(a, m_atlas);
    QImage q = quadro(largura, altura);
    p.pintar(q);
    QVERIFY2(std::abs(p.alturaDoMundo() - alturaDoMundo) < 1e-12,
             qPrintable(QString::number(p.alturaDoMundo())));
    QCOMPARE(p.alvo(), alvo);
}

void TestOrviPintor::corDoGlifo_data() {
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("lado");
    QTest::addColumn<double>("brilho");
    QTest::addColumn<QString>("esperado");
    // Half brightness halves the alpha, 0.5 * 255 rounding to 128, and leaves the colour channels
    // whole. Blue at 236 is above the alpha, which a premultiplied colour could not have.
    QTest::newRow("meio brilho") << 0.0 << 0.0 << 0.5 << u"(128, 83, 164, 236)"_s;
    QTest::newRow("crista") << 1.0 << 0.0 << 1.0 << u"(255, 187, 225, 255)"_s;
    // The sign of `lado` picks the tint. The two edges differ in all three channels at equal
    // brightness, so swapping the sides would fail both rows.
    QTest::newRow("borda direita") << 0.0 << 1.0 << 1.0 << u"(255, 104, 156, 236)"_s;
    QTest::newRow("borda esquerda") << 0.0 << -1.0 << 1.0 << u"(255, 78, 188, 212)"_s;
    // Alpha is already full at brightness 1, so the excess goes into the colour: compared with the
    // crest row, red and green rise from 187 and 225 to 255 and stop there.
    QTest::newRow("brilho acima de 1") << 1.0 << 0.0 << 2.0 << u"(255, 255, 255, 255)"_s;
}

void TestOrviPintor::corDoGlifo() {
    QFETCH(double, a);
    QFETCH(double, lado);
    QFETCH(double, brilho);
    QFETCH(QString, esperado);
    QCOMPARE(argb(OrviPintor::corDoGlifo(a, lado, brilho)), esperado);
}

void TestOrviPintor::smoothstep_data() {
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("esperado");
    QTest::newRow("meio") << 0.0 << 1.0 << 0.5 << 0.5;
    // With t = 0.25 the curve t * t * (3 - 2 * t) gives 0.0625 * 2.5 = 0.15625, which tells it
    // apart from a straight ramp. The middle row alone could not, as both give 0.5 there.
    QTest::newRow("um quarto") << 0.0 << 1.0 << 0.25 << 0.15625;
    QTest::newRow("antes") << 0.0 << 1.0 << -1.0 << 0.0;
    QTest::newRow("depois") << 0.0 << 1.0 << 2.0 << 1.0;
    // Here the first edge is above the second, so the curve falls as x grows. The same formula
    // must serve: for x = 0.575, (0.575 - 1) / (0.15 - 1) = 0.5. Both differences are negative and
    // their signs cancel, provided the clamp is applied to the quotient.
    QTest::newRow("descendo, dentro") << 1.0 << 0.15 << 0.0 << 1.0;
    QTest::newRow("descendo, na borda") << 1.0 << 0.15 << 1.0 << 0.0;
    QTest::newRow("descendo, fora") << 1.0 << 0.15 << 3.0 << 0.0;
    QTest::newRow("descendo, meio") << 1.0 << 0.15 << 0.575 << 0.5;
}

void TestOrviPintor::smoothstep() {
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, x);
    QFETCH(double, esperado);
    const double s = OrviPintor::smoothstep(a, b, x);
    QVERIFY2(std::abs(s - esperado) < 1e-12, qPrintable(QString::number(s)));
}

void TestOrviPintor::menosDeOitoPixelsNaoPinta_data() {
    QTest::addColumn<int>("largura");
    QTest::addColumn<int>("altura");
    QTest::addColumn<bool>("pinta");
    // Either side alone can stop the painting, so each is tried at 7 and at 8 with the other side
    // ample.
    QTest::newRow("7 de altura") << 800 << 7 << false;
    QTest::newRow("8 de altura") << 800 << 8 << true;
    QTest::newRow("7 de largura") << 7 << 600 << false;
    QTest::newRow("8 de largura") << 8 << 600 << true;
}

void TestOrviPintor::menosDeOitoPixelsNaoPinta() {
    QFETCH(int, largura);
    QFETCH(int, altura);
    QFETCH(bool, pinta);
    // At 4 s the figure is formed, so a frame left blank can only be the result of its size.
    const AnimaOrvi a = cena(EstadoOrvi::parado, 4);
    OrviPintor p(a, m_atlas);
    QImage q = quadro(largura, altura);
    p.pintar(q);
    QCOMPARE(p.diario().pintou, pinta);
    // Checks the pixels besides the diary: a refused frame must leave the image exactly as it was
    // handed in.
    QCOMPARE(q != quadro(largura, altura), pinta);
}

void TestOrviPintor::tempoZeroNaoDesenha() {
    const AnimaOrvi a(1);
    OrviPintor p(a, m_atlas);
    QImage q = quadro(800, 600);
    p.pintar(q);
    // `pintou` says that the frame was processed, not that a pixel changed. Here it is true
    // although the image stays untouched, unlike in a frame that is too small.
    QVERIFY(p.diario().pintou);
    QVERIFY(q == quadro(800, 600));
    QCOMPARE(p.diario().recorte, DiarioDoQuadro::Recorte::vazio);
    // `std::count` returns a signed difference type, and QCOMPARE wants the same type on both
    // sides, hence the explicit zero.
    QCOMPARE(std::count(p.vis().begin(), p.vis().end(), 1), std::ptrdiff_t(0));
}

void TestOrviPintor::cantosNuncaSaoPintados_data() {
    QTest::addColumn<EstadoOrvi>("estado");
    QTest::addColumn<double>("tempo");
    QTest::addColumn<double>("fala");
    QTest::addColumn<double>("voz");
    // The rows cover the five states and two moments of the switch-on, with the voice levels high
    // where the state uses them, so that the drawing reaches far out.
    QTest::newRow("conectando, acendendo") << EstadoOrvi::conectando << 0.3 << 0.0 << 0.0;
    QTest::newRow("parado, revelando") << EstadoOrvi::parado << 1.5 << 0.0 << 0.0;
    QTest::newRow("parado") << EstadoOrvi::parado << 4.0 << 0.0 << 0.0;
    QTest::newRow("ouvindo") << EstadoOrvi::ouvindo << 5.0 << 0.0 << 0.8;
    QTest::newRow("falando alto") << EstadoOrvi::falando << 6.0 << 1.0 << 0.0;
    QTest::newRow("trabalhando") << EstadoOrvi::trabalhando << 12.0 << 0.0 << 0.0;
    QTest::newRow("dormindo") << EstadoOrvi::dormindo << 4.0 << 0.0 << 0.0;
}

void TestOrviPintor::cantosNuncaSaoPintados() {
    QFETCH(EstadoOrvi, estado);
    QFETCH(double, tempo);
    QFETCH(double, fala);
    QFETCH(double, voz);
    const AnimaOrvi a = cena(estado, tempo, fala, voz);
    OrviPintor p(a, m_atlas);
    // One painter goes through the normal, the tall and the very wide frame in turn, so whatever
    // it keeps for a size must be renewed when the size changes.
    for (const QSize tamanho : {QSize(800, 600), QSize(400, 700), QSize(1000, 300)}) {
        QImage q = quadro(tamanho.width(), tamanho.height());
        p.pintar(q);
        const int w = q.width() - 1, h = q.height() - 1;
        for (const QPoint canto : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)})
            QVERIFY2(q.pixel(canto) == marca,
                     qPrintable(QStringLiteral("%1x%2 corner (%3, %4) is %5")
                                    .arg(q.width())
                                    .arg(q.height())
                                    .arg(canto.x())
                                    .arg(canto.y())
                                    .arg(q.pixel(canto), 8, 16)));
        // Not an empty frame: the smoke is there.
        QVERIFY(q.pixel(q.width() / 2, int(0.44 * q.height())) != marca);
    }
}

// From 4 s on the switch-on clock changes nothing in the body: no glyph falls, flashes or
// scrambles from materialising. Earlier, it does.
void TestOrviPintor::formadoAPartirDeQuatro() {
    AnimaOrvi a = cena(EstadoOrvi::parado, 4);
    OrviPintor p(a, m_atlas);
    QImage q = quadro(800, 600);
    // Paints on a fresh background and returns copies of the body's arrays, because the painter
    // reuses its own at the next call. The `std::get` indexes below follow the order here: 0 vis,
    // 1 sx, 2 sy, 3 gi, 4 cor.
    const auto quadroDoCorpo = [&] {
        q.fill(marca);
        p.pintar(q);
        return std::tuple(
            std::vector(p.vis().begin(), p.vis().end()), std::vector(p.sx().begin(), p.sx().end()),
            std::vector(p.sy().begin(), p.sy().end()), std::vector(p.gi().begin(), p.gi().end()),
            std::vector(p.cor().begin(), p.cor().end()));
    };
    // Only `relogio` changes between the frames. The rest of the animation stays as `cena` left it
    // at 4 s, so breathing or swaying cannot be the cause of a difference.
    a.relogio = 4;
    const auto emQuatro = quadroDoCorpo();
    a.relogio = 60;
    QVERIFY(quadroDoCorpo() == emQuatro);

    // A flash still fades at 3.5 s; at 1 s glyphs are falling in and scrambling.
    a.relogio = 3.5;
    // At this moment colour alone may differ; the next check but one requires `sy` to be already
    // equal to that of the finished figure.
    const auto lampejo = quadroDoCorpo();
    QVERIFY(std::get<4>(lampejo) != std::get<4>(emQuatro));
    QVERIFY(std::get<2>(lampejo) == std::get<2>(emQuatro));
    a.relogio = 1;
    const auto caindo = quadroDoCorpo();
    QVERIFY(std::get<2>(caindo) != std::get<2>(emQuatro));
    QVERIFY(std::get<3>(caindo) != std::get<3>(emQuatro));
}

// A glyph is drawn only when its normal faces the camera by more than the cosine -0.05.
void TestOrviPintor::costasNaoSaoDesenhadas() {
    AnimaOrvi a = cena(EstadoOrvi::parado, 4);
    // With the head unrotated, the geometry's own positions and normals are those of the frame,
    // and the loop can work out each facing angle without the painter's transforms.
    emRepouso(a);
    OrviPintor p(a, m_atlas);
    QImage q = quadro(800, 600);
    p.pintar(q);
    // The cloud and the painter's arrays run in parallel: index i is the same glyph in both.
    const NuvemDeGlifos& nuvem = GeometriaDoOrvi::unica().nuvem;
    int deCostas = 0;
    int deFrenteNaoDesenhados = 0;
    for (std::size_t i = 0; i < nuvem.tamanho(); ++i) {
        // The vector from the glyph to the camera, which stands at (0, 1.15, camDist). It is taken
        // per glyph because perspective makes the facing angle depend on position as well as on
        // the normal.
        const double vx = -nuvem.px()[i];
        const double vy = 1.15 - nuvem.py()[i];
        const double vz = p.camDist() - nuvem.pz()[i];
        // The dot product divided by the vector's length is the cosine of the angle between normal
        // and view. The limit of -0.05 is about 92.9 degrees, so glyphs just past the outline are
        // still drawn.
        const double c = (nuvem.nx()[i] * vx + nuvem.ny()[i] * vy + nuvem.nz()[i] * vz) /
                         std::sqrt(vx * vx + vy * vy + vz * vz);
        if (std::abs(c + 0.05) < 1e-4)
            continue; // too near the threshold for 32-bit inputs
        if (c < -0.05) {
            ++deCostas;
            QVERIFY2(!p.vis()[i], qPrintable(QStringLiteral("glyph %1 faces away (c %2) but is "
                                                            "drawn")
                                                 .arg(i)
                                                 .arg(c)));
        } else if (nuvem.b()[i] >= 0.1 && !p.vis()[i]) {
            // Counts glyphs that face the camera and yet were not drawn. Those with `b` below 0.1
            // do not count, since facing the camera is not enough to have them drawn.
            ++deFrenteNaoDesenhados;
        }
    }
    // Guards against an empty proof: if few glyphs faced away, the check inside the loop would
    // hardly have run.
    QVERIFY2(deCostas > 1000, qPrintable(QString::number(deCostas)));
    QCOMPARE(deFrenteNaoDesenhados, 0);
}

void TestOrviPintor::recorteDaCasca_data() {
    QTest::addColumn<double>("varredura");
    QTest::addColumn<DiarioDoQuadro::Recorte>("recorte");
    QTest::addColumn<double>("linha");
    using R = DiarioDoQuadro::Recorte;
    // The sweep is a height in world units that falls with time. High above the figure the shell
    // is clipped away entirely, in between it is cut at a line, and from -3.5 down there is no
    // clip, the limit itself included.
    QTest::newRow("acima de tudo") << 4.0 << R::vazio << 0.0;
    QTest::newRow("no começo da descida") << 3.4 << R::vazio << 0.0;
    // The line at the head's centre height is drawn at the head's centre on screen.
    QTest::newRow("no centro da cabeça") << 0.0 << R::linha << 347.91;
    QTest::newRow("passou de -3.5") << -3.5 << R::nenhum << 0.0;
    QTest::newRow("muito abaixo") << -40.0 << R::nenhum << 0.0;
}

void TestOrviPintor::recorteDaCasca() {
    QFETCH(double, varredura);
    QFETCH(DiarioDoQuadro::Recorte, recorte);
    QFETCH(double, linha);
    AnimaOrvi a = cena(EstadoOrvi::parado, 4);
    emRepouso(a);
    // Set after `cena` so that it replaces the height the clock would give; at 4 s the sweep is
    // long over.
    a.varredura = varredura;
    OrviPintor p(a, m_atlas);
    QImage q = quadro(800, 600);
    p.pintar(q);
    QCOMPARE(p.diario().recorte, recorte);
    // A line exists only in this case. The zeros in the other rows are fillers and are not
    // compared.
    if (recorte == DiarioDoQuadro::Recorte::linha)
        QVERIFY2(std::abs(p.diario().linhaDoRecorte - linha) < 5e-3,
                 qPrintable(QString::number(p.diario().linhaDoRecorte)));
}

void TestOrviPintor::recorteAoLongoDoTempo_data() {
    QTest::addColumn<double>("tempo");
    QTest::addColumn<DiarioDoQuadro::Recorte>("recorte");
    using R = DiarioDoQuadro::Recorte;
    // The same three clip cases, now reached through the clock instead of a height set by hand.
    // The pairs bracket the changes: the line appears between 0.68 s and 1 s and is gone between
    // 2.6 s and 2.75 s.
    QTest::newRow("0.5 s") << 0.5 << R::vazio;
    QTest::newRow("0.68 s") << 0.68 << R::vazio;
    QTest::newRow("1 s") << 1.0 << R::linha;
    QTest::newRow("2.6 s") << 2.6 << R::linha;
    QTest::newRow("2.75 s") << 2.75 << R::nenhum;
}

void TestOrviPintor::recorteAoLongoDoTempo() {
    QFETCH(double, tempo);
    QFETCH(DiarioDoQuadro::Recorte, recorte);
    const AnimaOrvi a = cena(EstadoOrvi::parado, tempo);
    OrviPintor p(a, m_atlas);
    QImage q = quadro(800, 600);
    p.pintar(q);
    QCOMPARE(p.diario().recorte, recorte);
}

void TestOrviPintor::rosto_data() {
    QTest::addColumn<EstadoOrvi>("estado");
    QTest::addColumn<double>("tempo");
    QTest::addColumn<double>("fala");
    QTest::addColumn<int>("halos");
    QTest::addColumn<int>("olhos");
    QTest::addColumn<int>("labios");
    QTest::addColumn<bool>("dentro");
    // Already speaking at 0.6, so the missing face is due to the clock and not to a silent mouth.
    QTest::newRow("antes de 2.3 s") << EstadoOrvi::falando << 2.25 << 0.6 << 0 << 0 << 0 << false;
    // Closed mouth: no mouth glow, and only the two lip rows of 21 glyphs.
    QTest::newRow("parado, boca fechada")
        << EstadoOrvi::parado << 4.0 << 0.0 << 2 << 84 << 42 << false;
    QTest::newRow("falando") << EstadoOrvi::falando << 4.0 << 0.6 << 3 << 84 << 42 << true;
}

void TestOrviPintor::rosto() {
    QFETCH(EstadoOrvi, estado);
    QFETCH(double, tempo);
    QFETCH(double, fala);
    QFETCH(int, halos);
    QFETCH(int, olhos);
    QFETCH(int, labios);
    QFETCH(bool, dentro);
    AnimaOrvi a = cena(estado, tempo, fala);
    emRepouso(a);
    OrviPintor p(a, m_atlas);
    QImage q = quadro(800, 600);
    p.pintar(q);
    const DiarioDoQuadro& d = p.diario();
    QCOMPARE(d.halos, halos);
    QCOMPARE(d.glifosDosOlhos, olhos);
    QCOMPARE(d.glifosDosLabios, labios);
    // How many glyphs fill the open mouth is left free; what matters is that a closed mouth has
    // none.
    QCOMPARE(d.glifosDentroDaBoca > 0, dentro);
}

// Turning the head shows the face from the side and then hides it: the face points that look
// away lose their glyphs and their glows.
void TestOrviPintor::rostoVoltadoParaTras() {
    AnimaOrvi a = cena(EstadoOrvi::falando, 4, 0.6);
    emRepouso(a);
    OrviPintor p(a, m_atlas);
    QImage q = quadro(800, 600);
    // About 83 degrees, nearly a full profile: some eye glyphs still face the camera and others no
    // longer do. The painter already exists and picks the new angle up at the next `pintar`.
    a.angulos[0] = 1.45;
    p.pintar(q);
    // A copy, since the next `pintar` rewrites the diary.
    const DiarioDoQuadro deLado = p.diario();
    QVERIFY2(deLado.glifosDosOlhos > 0 && deLado.glifosDosOlhos < 84,
             qPrintable(QString::number(deLado.glifosDosOlhos)));
    QVERIFY2(deLado.halos < 3, qPrintable(QString::number(deLado.halos)));

    a.angulos[0] = std::numbers::pi;
    p.pintar(q);
    QCOMPARE(p.diario().glifosDosOlhos, 0);
    // Both counts are zero or more, so a zero sum means that each is zero.
    QCOMPARE(p.diario().glifosDosLabios + p.diario().glifosDentroDaBoca, 0);
    QCOMPARE(p.diario().halos, 0);
}

// Tilted back so far that the whole brim lies beyond the head's centre: no front brim.
void TestOrviPintor::abaDaFrenteVazia() {
    AnimaOrvi a = cena(EstadoOrvi::parado, 4);
    emRepouso(a);
    OrviPintor p(a, m_atlas);
    QImage q = quadro(800, 600);
    p.pintar(q);
    // First shows that an upright head has a partial front brim. Without this, the zero below
    // could come from a brim that is never counted.
    QVERIFY2(p.diario().abaDaFrente > 0 && p.diario().abaDaFrente < 96,
             qPrintable(QString::number(p.diario().abaDaFrente)));
    a.angulos[1] = -std::numbers::pi / 2;
    p.pintar(q);
    QCOMPARE(p.diario().abaDaFrente, 0);
}

void TestOrviPintor::colunasDaChuva() {
    const AnimaOrvi a = cena(EstadoOrvi::trabalhando, 4);
    OrviPintor p(a, m_atlas);
    QImage q = quadro(1000, 600);
    p.pintar(q);
    // Over 1000 pixels this is roughly one column every 26, 15 and 10 pixels. The outer
    // parentheses keep the macro from splitting its arguments at the commas within the braces.
    QCOMPARE(p.diario().colunasDaChuva, (std::array<int, 3>{39, 67, 100}));
    QVERIFY(p.diario().spritesDaChuva > 0);
    QCOMPARE(p.diario().spritesDescartados, 0);
}

void TestOrviPintor::tamanhosLogicos_data() {
    QTest::addColumn<int>("largura");
    QTest::addColumn<int>("altura");
    QTest::addColumn<double>("razao");
    QTest::addColumn<double>("alvo");
    QTest::newRow("800 x 600 a 2") << 800 << 600 << 2.0 << 0.45;
    // In device pixels this frame is 1438 wide, well past the 720 limit, so the target of 0.75
    // appears only if the logical width decides. The next row lands on exactly 720 device pixels
    // for the same purpose.
    QTest::newRow("719 de largura a 2") << 719 << 600 << 2.0 << 0.75;
    QTest::newRow("360 de largura a 2") << 360 << 300 << 2.0 << 0.75;
    QTest::newRow("1000 x 600 a 1.5") << 1000 << 600 << 1.5 << 0.45;
}

// At any device pixel ratio the camera, the figure and the rain are those of the same logical
// size at ratio 1: only the detail grows.
void TestOrviPintor::tamanhosLogicos() {
    QFETCH(int, largura);
    QFETCH(int, altura);
    QFETCH(double, razao);
    QFETCH(double, alvo);
    const AnimaOrvi a = cena(EstadoOrvi::trabalhando, 4);
    // Two painters share the animation and the atlas, which leaves the pixel ratio as the only
    // difference between the frames.
    OrviPintor simples(a, m_atlas);
    QImage q1 = quadro(largura, altura);
    simples.pintar(q1);
    OrviPintor denso(a, m_atlas);
    QImage q2 = quadro(largura, altura, razao);
    denso.pintar(q2);

    QVERIFY(denso.diario().pintou);
    QCOMPARE(denso.alvo(), alvo);
    QCOMPARE(denso.alturaDoMundo(), simples.alturaDoMundo());
    QCOMPARE(denso.escala(), simples.escala());
    QCOMPARE(denso.cabecaSx(), simples.cabecaSx());
    QCOMPARE(denso.cabecaSy(), simples.cabecaSy());
    QCOMPARE(denso.cabecaRaio(), simples.cabecaRaio());
    QCOMPARE(denso.diario().colunasDaChuva, simples.diario().colunasDaChuva);
    QCOMPARE(denso.diario().spritesDaChuva, simples.diario().spritesDaChuva);
    // Compared exactly, without a tolerance: the per-glyph values are worked out in logical units
    // and must not pass through the ratio at all.
    QVERIFY(std::ranges::equal(denso.sx(), simples.sx()));
    QVERIFY(std::ranges::equal(denso.tam(), simples.tam()));

    // The picture covers the whole image: something is drawn in its lower right quarter,
    // which a frame drawn at the device size's half would leave untouched.
    int pintados = 0;
    // `width()` and `height()` of a QImage are in device pixels, so this really is the last
    // quarter of the buffer.
    for (int y = q2.height() / 2; y < q2.height(); ++y)
        for (int x = q2.width() / 2; x < q2.width(); ++x)
            pintados += q2.pixel(x, y) != marca;
    QVERIFY2(pintados > 0, "nothing drawn in the lower right quarter");
}

void TestOrviPintor::chapeuPorFaixas_data() {
    QTest::addColumn<EstadoOrvi>("estado");
    QTest::addColumn<double>("tempo");
    QTest::addColumn<QSize>("tamanho");
    QTest::addColumn<double>("razao");
    // The hat's sway and the head's turn, beyond what the states reach.
    QTest::addColumn<QPointF>("chapeu");
    QTest::addColumn<double>("giro");
    // The rows vary what could disturb the seams between bands: frame size, whole and fractional
    // pixel ratios, and the tilt of the hat.
    QTest::newRow("falando") << EstadoOrvi::falando << 4.0 << QSize(800, 600) << 1.0 << QPointF()
                             << 0.0;
    QTest::newRow("trabalhando, tela cheia")
        << EstadoOrvi::trabalhando << 6.5 << QSize(1920, 1080) << 1.0 << QPointF() << 0.0;
    QTest::newRow("dormindo a 2") << EstadoOrvi::dormindo << 4.0 << QSize(800, 600) << 2.0
                                  << QPointF() << 0.0;
    QTest::newRow("parado a 1.5") << EstadoOrvi::parado << 5.0 << QSize(640, 480) << 1.5
                                  << QPointF() << 0.0;
    QTest::newRow("chapeu balancando")
        << EstadoOrvi::falando << 4.0 << QSize(960, 640) << 1.0 << QPointF(0.45, -0.3) << 0.5;
    QTest::newRow("chapeu para tras")
        << EstadoOrvi::parado << 4.0 << QSize(800, 600) << 1.0 << QPointF(-0.2, 0.5) << -0.8;
    // The tip of the hat out of the frame's top.
    QTest::newRow("estreita e baixa")
        << EstadoOrvi::falando << 4.0 << QSize(300, 160) << 1.0 << QPointF(0.3, 0) << 0.0;
}

// The hat drawn band by band lights exactly the pixels its circles drawn whole do.
void TestOrviPintor::chapeuPorFaixas() {
    QFETCH(EstadoOrvi, estado);
    QFETCH(double, tempo);
    QFETCH(QSize, tamanho);
    QFETCH(double, razao);
    QFETCH(QPointF, chapeu);
    QFETCH(double, giro);
    AnimaOrvi a = cena(estado, tempo, 0.6);
    // Rows with no sway and no turn keep the pose the state itself gives; the others replace it
    // with one stronger than the states produce.
    if (!chapeu.isNull() || giro != 0) {
        a.chapeu = {chapeu.x(), chapeu.y()};
        a.angulos[0] = giro;
    }
    CosturasDeTeste guarda;
    OrviPintor pintor(a, m_atlas);
    QImage porFaixas = quadro(tamanho.width(), tamanho.height(), razao);
    pintor.pintar(porFaixas);
    // With a clip still active both pictures might lack the same part of the hat, and the
    // comparison would say nothing about it.
    QCOMPARE(pintor.diario().recorte, DiarioDoQuadro::Recorte::nenhum);
    // Switched on only after the first picture, so the same painter and animation draw the hat
    // once by bands and once whole.
    guarda->chapeuInteiro = true;
    QImage inteiro = quadro(tamanho.width(), tamanho.height(), razao);
    pintor.pintar(inteiro);
    // Keeps the last check from passing on two blank images.
    QVERIFY(inteiro != quadro(tamanho.width(), tamanho.height(), razao));
    QCOMPARE(porFaixas, inteiro);
}

// This main makes a GUI application object, which fonts need. The moc output is included below it
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestOrviPintor)
#include "test_orvi_pintor.moc"
