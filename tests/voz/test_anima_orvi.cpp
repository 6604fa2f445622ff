// ctest-labels: voz
#include "voz/anima_orvi.h"

#include <QTest>

#include <cmath>
#include <vector>

// Lets the enum be a column of the data table and be read back with QFETCH.
Q_DECLARE_METATYPE(EstadoOrvi)

namespace {

// One frame at 60 per second, the step the frame-by-frame loops use.
constexpr double quadro = 1.0 / 60;

// Everything the painter reads after a step.
std::vector<double> saidas(const AnimaOrvi& a) {
    // The order is fixed because two runs are compared position by position. An output added to
    // the painter belongs here too, or the repeatability and finiteness tests will not see it.
    return {a.tempo,    a.agitacao,  a.velocidade, a.angulos[0], a.angulos[1], a.angulos[2],
            a.olhar[0], a.olhar[1],  a.chapeu[0],  a.chapeu[1],  a.ritmo,      a.luz,
            a.relogio,  a.varredura, a.orelhas,    a.olho,       a.boca,       a.rosto,
            a.fumo,     a.chuva,     a.liga()};
}

QString descrever(const AnimaOrvi& a) {
    return QStringLiteral("t %1 angulos (%2, %3, %4) olho %5 boca %6 orelhas %7")
        .arg(a.tempo)
        .arg(a.angulos[0])
        .arg(a.angulos[1])
        .arg(a.angulos[2])
        .arg(a.olho)
        .arg(a.boca)
        .arg(a.orelhas);
}

} // namespace

// The tests drive AnimaOrvi directly: they set its public fields, step it with passo() or
// avancar(), and read the results. No timer or window is involved, so time passes only as far as a
// test moves it.
class TestAnimaOrvi : public QObject {
    Q_OBJECT
private slots:
    void valoresIniciais();
    void avancarQuatroSegundosLigaOPersonagem();
    void ligaAcendeComCintilacao_data();
    void ligaAcendeComCintilacao();
    void dormindoNaoAbreBocaNemPisca();
    void piscadasAparecemAcordado();
    void atencaoVenceMenosODormir_data();
    void atencaoVenceMenosODormir();
    void seguidoresIgnoramDt();
    void mesmaSementeMesmaSaida();
    void semSementeTambemRoda();
};

void TestAnimaOrvi::valoresIniciais() {
    // Seeded, though none of these values may depend on the seed: no step has run yet.
    const AnimaOrvi a(1);
    QCOMPARE(a.estado, EstadoOrvi::conectando);
    QCOMPARE(a.velocidade, 1.0);
    QCOMPARE(a.ritmo, 1.0);
    QCOMPARE(a.varredura, 4.0);
    QCOMPARE(a.olho, 1.0);
    QCOMPARE(a.chuva, 0.6);
    QCOMPARE(a.fumo, 0.0);
    QCOMPARE(a.proximoOlhar(), 0.0);
    QCOMPARE(a.liga(), 0.0);
}

void TestAnimaOrvi::avancarQuatroSegundosLigaOPersonagem() {
    AnimaOrvi a(1);
    // 240 whole frames fall a hair short of 4 s: the last step is the tiny remainder.
    QCOMPARE(a.avancar(4), 241);
    // The remainder step is what brings both times to 4 s. After 240 steps alone they would be
    // short by a rounding error.
    QCOMPARE(a.relogio, 4.0);
    QCOMPARE(a.tempo, 4.0);
    QCOMPARE(a.fumo, 1.0);
    // The sweep starts at 4 and has to run down past -3.5 within these 4 s.
    QVERIFY2(a.varredura < -3.5, qPrintable(QString::number(a.varredura)));
    QCOMPARE(a.liga(), 1.0);
}

void TestAnimaOrvi::ligaAcendeComCintilacao_data() {
    QTest::addColumn<double>("relogio");
    QTest::addColumn<double>("liga");
    QTest::newRow("off at start") << 0.0 << 0.0;
    QTest::newRow("still dark") << 2.29 << 0.0;
    // 2.6 lies 0.6 of the way from 2.3 to 2.8, and 3 x 0.36 - 2 x 0.216 = 0.648, which matches a
    // smooth ramp between those two times.
    QTest::newRow("fading in, bit on") << 2.6 << 0.648;
    QTest::newRow("at 2.8 the bit is off") << 2.8 << 0.0;
    QTest::newRow("steady after 2.8") << 2.81 << 1.0;
}

void TestAnimaOrvi::ligaAcendeComCintilacao() {
    QFETCH(double, relogio);
    QFETCH(double, liga);
    AnimaOrvi a(1);
    // Set by hand with no step run: liga() follows the clock field directly.
    a.relogio = relogio;
    QVERIFY2(std::abs(a.liga() - liga) < 1e-9, qPrintable(QString::number(a.liga(), 'f', 9)));
}

void TestAnimaOrvi::dormindoNaoAbreBocaNemPisca() {
    AnimaOrvi a(3);
    a.estado = EstadoOrvi::dormindo;
    // Full speech level, which would open the mouth in the waking state, as the next test shows.
    a.nivelOrvi = 1;
    // Blinks come every 2.5 to 6 s after the first at 2 s: 20 s holds several.
    for (int i = 0; i < 1200; ++i) {
        a.passo(quadro);
        // Compared exactly and from the first step on: sleep sets both values outright, with no
        // easing towards them.
        QVERIFY2(a.boca == 0 && a.olho == 0.12, qPrintable(descrever(a)));
    }
}

void TestAnimaOrvi::piscadasAparecemAcordado() {
    // The counterpart of the sleeping case: awake, the same blink times close the eyes.
    AnimaOrvi a(3);
    a.estado = EstadoOrvi::parado;
    a.nivelOrvi = 1;
    // The lowest value is kept because a blink is brief and the last frame may well find the eyes
    // open again.
    double menorOlho = 1;
    for (int i = 0; i < 1200; ++i) {
        a.passo(quadro);
        menorOlho = std::min(menorOlho, a.olho);
    }
    QVERIFY2(menorOlho < 0.5, qPrintable(QString::number(menorOlho)));
    QVERIFY(a.boca > 0.9);
}

void TestAnimaOrvi::atencaoVenceMenosODormir_data() {
    QTest::addColumn<EstadoOrvi>("estado");
    QTest::addColumn<double>("nivelVoce");
    QTest::addColumn<double>("rolagem");
    QTest::addColumn<double>("inclinacao");
    QTest::addColumn<double>("adiamento"); // how far ahead the next idle glance stays
    // A voice level of 0.5 gives the listening posture even while the character talks. The same
    // state with no voice, three rows down, has a roll of 0.
    QTest::newRow("falando, listening") << EstadoOrvi::falando << 0.5 << -0.08 << -0.02 << 0.9;
    QTest::newRow("trabalhando, listening")
        << EstadoOrvi::trabalhando << 0.5 << -0.08 << -0.02 << 0.9;
    // No voice at all: the state by itself is enough for the listening posture.
    QTest::newRow("ouvindo, silent") << EstadoOrvi::ouvindo << 0.0 << -0.08 << -0.02 << 0.9;
    QTest::newRow("falando alone") << EstadoOrvi::falando << 0.0 << 0.0 << -0.02 << 0.6;
    // An adiamento of -1 is a marker, not a time: the next glance must still have its initial 0.
    QTest::newRow("trabalhando alone") << EstadoOrvi::trabalhando << 0.0 << 0.02 << 0.1 << -1.0;
    // Sleep keeps its own posture against the voice, yet the ears still answer, since the test
    // counts this row as attentive.
    QTest::newRow("dormindo, listening") << EstadoOrvi::dormindo << 0.5 << 0.05 << 0.22 << -1.0;
}

void TestAnimaOrvi::atencaoVenceMenosODormir() {
    QFETCH(EstadoOrvi, estado);
    QFETCH(double, nivelVoce);
    QFETCH(double, rolagem);
    QFETCH(double, inclinacao);
    QFETCH(double, adiamento);
    AnimaOrvi a(5);
    a.estado = estado;
    a.nivelVoce = nivelVoce;
    // Long enough for the eased values and springs to settle around their targets.
    a.avancar(6);
    // Repeats the rule being tested, a level above 0.04 or the listening state, so a change to
    // that threshold in AnimaOrvi has to be made here as well.
    const bool atento = nivelVoce > 0.04 || estado == EstadoOrvi::ouvindo;

    // The posture's roll and pitch, give or take the small swaying around them.
    QVERIFY2(std::abs(a.angulos[2] - rolagem) < 0.04, qPrintable(descrever(a)));
    QVERIFY2(std::abs(a.angulos[1] - inclinacao) < 0.04, qPrintable(descrever(a)));
    // Zero is exact here: without attention the ears must not have moved at all. With a voice of
    // 0.5 they settle at 1.8 x 0.5 + 0.35 = 1.25, and in silence at 0.35.
    QCOMPARE(a.orelhas > 0, atento);
    if (atento)
        QVERIFY(std::abs(a.orelhas - (1.8 * nivelVoce + 0.35)) < 1e-3);
    // The next glance is measured from the current time, so it keeps moving ahead and does not
    // come due while the state lasts.
    if (adiamento > 0)
        QVERIFY2(std::abs(a.proximoOlhar() - (a.tempo + adiamento)) < 1e-9,
                 qPrintable(QString::number(a.proximoOlhar() - a.tempo)));
    else
        QCOMPARE(a.proximoOlhar(), 0.0); // the glance rule never ran
    if (estado == EstadoOrvi::dormindo)
        QCOMPARE(a.olho, 0.12);
    if (atento && estado != EstadoOrvi::dormindo) {
        // Eyes opened wider with the person's level, outside the short blinks.
        double maiorOlho = 0;
        // One second is longer than a blink, and the maximum ignores frames where the eyes are
        // shut. A voice of 0.5 gives 1.2 + 0.3 x 0.5 = 1.35.
        for (int i = 0; i < 60; ++i) {
            a.passo(quadro);
            maiorOlho = std::max(maiorOlho, a.olho);
        }
        QVERIFY2(std::abs(maiorOlho - (1.2 + 0.3 * nivelVoce)) < 1e-3,
                 qPrintable(QString::number(maiorOlho)));
    }
}

void TestAnimaOrvi::seguidoresIgnoramDt() {
    AnimaOrvi curto(1);
    AnimaOrvi longo(1);
    // Same seed, state and level for both, so the step length is the only difference.
    for (AnimaOrvi* a : {&curto, &longo}) {
        a->estado = EstadoOrvi::parado;
        a->nivelOrvi = 1;
    }
    // The two steps are fifty times apart, so a follower that used dt would show it at once.
    curto.passo(0.001);
    longo.passo(0.05);
    // The speech follower moved 0.35 of the way in both: glyphs change at 1 + 2 * 0.35.
    QCOMPARE(curto.ritmo, longo.ritmo);
    QVERIFY(std::abs(curto.ritmo - 1.7) < 1e-12);
    QCOMPARE(curto.luz, longo.luz);
    QCOMPARE(curto.boca, longo.boca);
    QCOMPARE(curto.agitacao, longo.agitacao);
    // The springs, though, follow dt.
    QVERIFY(curto.chapeu[0] != longo.chapeu[0]);
}

void TestAnimaOrvi::mesmaSementeMesmaSaida() {
    // Runs the seven states for 600 frames each and keeps every frame, so a difference that later
    // fades is still caught.
    const auto rodar = [](quint32 semente) {
        std::vector<std::vector<double>> tudo;
        for (EstadoOrvi estado : {EstadoOrvi::desligado, EstadoOrvi::conectando, EstadoOrvi::parado,
                                  EstadoOrvi::ouvindo, EstadoOrvi::falando, EstadoOrvi::trabalhando,
                                  EstadoOrvi::dormindo}) {
            // A new object for each state restarts the generator from the seed and carries nothing
            // over from the state before.
            AnimaOrvi a(semente);
            a.estado = estado;
            for (int i = 0; i < 600; ++i) {
                // The speech level swings between 0 and 1, and the person's voice comes in after
                // frame 300, so each state runs both with and without a listener.
                a.nivelOrvi = 0.5 + 0.5 * std::sin(i * 0.3);
                a.nivelVoce = i > 300 ? 0.3 : 0;
                a.passo(quadro);
                tudo.push_back(saidas(a));
            }
        }
        return tudo;
    };
    const auto primeira = rodar(11);
    // Vectors are compared with plain equality, without the tolerance QCOMPARE gives a single
    // double.
    QCOMPARE(rodar(11), primeira);
    // The seed does reach the blinks and idle glances.
    QVERIFY(rodar(12) != primeira);
}

void TestAnimaOrvi::semSementeTambemRoda() {
    // With no seed the values cannot be foretold, so only finiteness and ranges are checked.
    AnimaOrvi a;
    a.estado = EstadoOrvi::parado;
    for (int i = 0; i < 600; ++i) {
        a.passo(quadro);
        for (double v : saidas(a))
            QVERIFY2(std::isfinite(v), qPrintable(descrever(a)));
    }
    // Idle glances stay within their targets' range.
    QVERIFY2(std::abs(a.angulos[0]) < 0.7, qPrintable(descrever(a)));
    // After 10 s the next glance must lie ahead, at most 4 s away; one left in the past would mean
    // it is no longer being rescheduled.
    QVERIFY(a.proximoOlhar() > a.tempo && a.proximoOlhar() <= a.tempo + 4.0);
}

QTEST_GUILESS_MAIN(TestAnimaOrvi)
#include "test_anima_orvi.moc"
