// ctest-labels: voz
// The voice gate with frames made here (sines and noise at a chosen RMS, the speaker's flag
// and level per frame) and with a recorded spoken sentence between stretches of faint noise;
// the spoken-delivery marks under a fixed clock.
#include "base/relogio.h"
#include "caminhos_de_teste.h"
#include "voz/entrega_do_orvi.h"
#include "voz/portao_de_voz.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <numbers>

using namespace Qt::Literals::StringLiterals;

namespace {

// Taken from the gate itself, so the frames made here always have the size it expects. A frame is
// 40 ms long: 50 of them make 2 s.
constexpr int kBytes = PortaoDeVoz::bytesPorQuadro;
constexpr int kAmostras = PortaoDeVoz::amostrasPorQuadro;

// Turns samples in the range -1 to 1 into 16-bit little-endian bytes, 0.5 becoming 16384, stored
// as 00 40.
QByteArray deAmostras(const std::vector<double>& amostras) {
    QByteArray q(qsizetype(amostras.size()) * 2, Qt::Uninitialized);
    for (size_t i = 0; i < amostras.size(); ++i) {
        // A sample of 1.0 would give 32768, one more than 16 bits can hold, and would wrap to the
        // most negative value. The limits are written as long to match what `lround` returns,
        // because `std::clamp` takes a single type.
        const auto s = qint16(std::clamp(std::lround(amostras[i] * 32768.0), -32768L, 32767L));
        qToLittleEndian<qint16>(s, q.data() + 2 * i);
    }
    return q;
}

// A 250 Hz sine (ten whole periods) at `rms`; `fase` makes frames of one level distinct.
QByteArray seno(double rms, int fase = 0) {
    std::vector<double> a(kAmostras);
    // A sine's peak is its RMS times the square root of 2, so 0.03 needs a peak of about 0.0424.
    // The frame holds whole periods, hence `fase` does not alter the level; phases 64 apart give
    // the same wave again.
    const double pico = rms * std::numbers::sqrt2;
    for (int i = 0; i < kAmostras; ++i)
        a[i] = pico * std::sin(2 * std::numbers::pi * (i + fase) / 64.0);
    return deAmostras(a);
}

// Uniform noise scaled to `rms`, from a seed, so that runs repeat.
QByteArray ruido(double rms, quint32 semente) {
    std::vector<double> a(kAmostras);
    double soma = 0;
    // The multiplication spreads neighbouring seeds far apart, so frames numbered 0, 1, 2 do not
    // resemble each other. Unsigned overflow wraps by definition, here and in the step below.
    quint32 x = semente * 2654435761u + 1;
    for (double& v : a) {
        x = x * 1664525u + 1013904223u;
        // The upper 24 bits become a fraction from 0 up to but not including 1, then stretched to
        // the range -1 to 1.
        v = (double(x >> 8) / double(1u << 24)) * 2 - 1;
        soma += v * v;
    }
    // Divides by the RMS actually measured in this frame, not by the theoretical one, so each seed
    // hits the requested level apart from 16-bit rounding.
    const double escala = rms / std::sqrt(soma / kAmostras);
    for (double& v : a)
        v *= escala;
    return deAmostras(a);
}

const QByteArray& zeros() {
    static const QByteArray z(kBytes, '\0');
    return z;
}

// Text for failure messages: the counters and learned levels show why the gate decided as it did.
QString estado(const PortaoDeVoz& g) {
    return u"aberto=%1 piso=%2 razaoEco=%3 altos=%4 quietos=%5"_s.arg(g.aberto())
        .arg(g.piso())
        .arg(g.razaoEco())
        .arg(g.altos())
        .arg(g.quietos());
}

// A step that sent nothing and did not open, which is what a closed gate returns.
bool vazio(const PassoDoPortao& p) {
    return p.quadros.isEmpty() && !p.abriuAgora;
}

// Ten quiet frames, then loud ones until the gate opens; the opening step.
PassoDoPortao abrir(PortaoDeVoz& g, double rms = 0.03) {
    // Leaves the gate open with its quiet counter at 0, as the third loud frame is the one that
    // opens it. The default of 0.03 is well above the starting threshold of about 0.012.
    for (int i = 0; i < 10; ++i)
        g.alimentar(zeros(), false, 0);
    PassoDoPortao passo;
    for (int i = 0; i < 3; ++i)
        passo = g.alimentar(seno(rms, i), false, 0);
    return passo;
}

} // namespace

// Feeds the gate one frame at a time and checks what each step sends, when it opens or closes, and
// what it has learned. Every gate test builds its own gate, as the noise floor and the echo ratio
// carry over from frame to frame. The last test concerns the delivery marks, whose state is shared
// through static calls and whose time comes from a clock fixed by the test.
class TestPortaoDeVoz : public QObject {
    Q_OBJECT
private slots:
    void limiarInicial_data();
    void limiarInicial();
    void abreComPreRoll();
    void ecoExigeMais_data();
    void ecoExigeMais();
    void fecharComSilencio();
    void razaoDeEcoLimitada_data();
    void razaoDeEcoLimitada();
    void zerarGuardaOAprendido();
    void ruidoConstanteFechaSozinho();
    void rms_data();
    void rms();
    void falaGravada();
    void marcasDeEntrega();
};

void TestPortaoDeVoz::limiarInicial_data() {
    QTest::addColumn<double>("nivel");
    QTest::addColumn<int>("abreNo"); // 0: never, over 200 frames
    QTest::newRow("zeros") << 0.0 << 0;
    // The starting threshold is three times the floor, 3 * 0.004 = 0.012. A level of 0.011 stays
    // below it for all 200 frames, while 0.0125 is loud from the first and opens on the third.
    QTest::newRow("0.011") << 0.011 << 0;
    QTest::newRow("0.0125") << 0.0125 << 3;
}

void TestPortaoDeVoz::limiarInicial() {
    QFETCH(double, nivel);
    QFETCH(int, abreNo);
    PortaoDeVoz g;
    QCOMPARE(g.piso(), 0.004);
    QCOMPARE(g.razaoEco(), 0.6);
    for (int i = 1; i <= 200; ++i) {
        const PassoDoPortao p = g.alimentar(nivel == 0 ? zeros() : seno(nivel, i), false, 0);
        if (i == abreNo) {
            QVERIFY2(p.abriuAgora && g.aberto(), qPrintable(estado(g)));
            // Opening on the expected frame ends the test. Any earlier opening fails the check
            // below, and reaching the end is right only for rows that expect none.
            return;
        }
        QVERIFY2(vazio(p) && !g.aberto(), qPrintable(u"frame %1: "_s.arg(i) + estado(g)));
        if (nivel == 0)
            QCOMPARE(g.altos(), 0);
    }
    QCOMPARE(abreNo, 0);
}

void TestPortaoDeVoz::abreComPreRoll() {
    PortaoDeVoz g;
    QList<QByteArray> dados;
    for (int i = 0; i < 10; ++i) {
        dados << ruido(0.001, i);
        QVERIFY(vazio(g.alimentar(dados.last(), false, 0)));
    }
    for (int i = 0; i < 2; ++i) {
        dados << seno(0.03, i);
        QVERIFY2(vazio(g.alimentar(dados.last(), false, 0)), qPrintable(estado(g)));
    }
    dados << seno(0.03, 2);
    const PassoDoPortao p = g.alimentar(dados.last(), false, 0);
    QVERIFY(p.abriuAgora && g.aberto());
    // Nine frames go out: the one that opened the gate and the eight before it. Here that is six
    // of noise and three of sine, in the order they came, so the start of a word is kept.
    QCOMPARE(p.quadros, dados.mid(dados.size() - 9));
    QVERIFY(g.preRoll().empty());
    // The next loud frame is sent alone and opens nothing.
    const PassoDoPortao depois = g.alimentar(seno(0.03, 3), false, 0);
    QCOMPARE(depois.quadros, QList<QByteArray>{seno(0.03, 3)});
    QVERIFY(!depois.abriuAgora);
}

void TestPortaoDeVoz::ecoExigeMais_data() {
    QTest::addColumn<double>("nivelDoAltoFalante"); // while the loud frames come; 0: silent
    QTest::addColumn<int>("silencioAntes");         // frames with the speaker silent before them
    QTest::addColumn<int>("abreNo");
    // While the speaker plays, five loud frames are needed instead of three, however faint it is.
    // Ten silent frames are enough to return to three.
    QTest::newRow("tocando alto") << 0.1 << 0 << 5;
    QTest::newRow("tocando baixinho") << 0.001 << 0 << 5;
    QTest::newRow("calado ha 10 quadros") << 0.0 << 10 << 3;
}

void TestPortaoDeVoz::ecoExigeMais() {
    QFETCH(double, nivelDoAltoFalante);
    QFETCH(int, silencioAntes);
    QFETCH(int, abreNo);
    PortaoDeVoz g;
    // The speaker plays at 0.1 and the microphone hears it at 0.04: never loud.
    for (int i = 0; i < 100; ++i) {
        // A level of 0.04 would open the gate in a silent room, being above 0.012. Only the
        // speaker's flag and level make it count as echo.
        QVERIFY2(vazio(g.alimentar(seno(0.04, i), true, 0.1)), qPrintable(estado(g)));
        QCOMPARE(g.altos(), 0);
    }
    for (int i = 0; i < silencioAntes; ++i)
        QVERIFY(vazio(g.alimentar(zeros(), false, 0)));
    const bool tocando = nivelDoAltoFalante > 0;
    // Also with a faint speaker a 0.04 frame stays under the echo threshold (at least 0.048).
    if (tocando) {
        QVERIFY(vazio(g.alimentar(seno(0.04, 7), true, nivelDoAltoFalante)));
        QCOMPARE(g.altos(), 0);
    }
    for (int i = 1; i <= abreNo; ++i) {
        const PassoDoPortao p = g.alimentar(seno(0.2, i), tocando, nivelDoAltoFalante);
        // The count goes up with every loud frame and is not cleared by the opening itself.
        QCOMPARE(g.altos(), i);
        QVERIFY2(p.abriuAgora == (i == abreNo), qPrintable(u"frame %1: "_s.arg(i) + estado(g)));
    }
    QVERIFY(g.aberto());
}

void TestPortaoDeVoz::fecharComSilencio() {
    PortaoDeVoz g;
    QVERIFY(abrir(g).abriuAgora);
    // Short pauses do not cut an utterance: 22 quiet frames in a row are still sent, each alone,
    // and the 23rd closes the gate.
    for (int i = 1; i <= 22; ++i) {
        const QByteArray q = ruido(0.001, i);
        const PassoDoPortao p = g.alimentar(q, false, 0);
        QCOMPARE(p.quadros, QList<QByteArray>{q});
        QVERIFY2(g.aberto() && g.quietos() == i, qPrintable(estado(g)));
    }
    const QByteArray ultimo = ruido(0.001, 23);
    const PassoDoPortao p = g.alimentar(ultimo, false, 0);
    // The closing step carries its own frame and 18 frames of pure silence, 720 ms, so that
    // whoever receives the audio hears a clear end.
    QCOMPARE(p.quadros.size(), 19);
    QCOMPARE(p.quadros.first(), ultimo);
    for (int i = 1; i < 19; ++i)
        QCOMPARE(p.quadros[i], zeros());
    QVERIFY(!p.abriuAgora);
    QVERIFY(!g.aberto());
    QCOMPARE(g.quietos(), 0);
    QVERIFY(g.historicoAberto().empty());
    // Closed again: quiet frames send nothing.
    QVERIFY(vazio(g.alimentar(ruido(0.001, 24), false, 0)));
}

void TestPortaoDeVoz::razaoDeEcoLimitada_data() {
    QTest::addColumn<double>("microfone");
    QTest::addColumn<double>("altoFalante");
    QTest::addColumn<double>("limite");
    // The raw quotients lie outside the limits on both sides: 0.0002 / 0.25 = 0.0008 is under
    // 0.02, and 0.04 / 0.011 is about 3.6, over 2.
    QTest::newRow("microfone fraco, alto-falante alto") << 0.0002 << 0.25 << 0.02;
    QTest::newRow("microfone alto, alto-falante fraco") << 0.04 << 0.011 << 2.0;
}

void TestPortaoDeVoz::razaoDeEcoLimitada() {
    QFETCH(double, microfone);
    QFETCH(double, altoFalante);
    QFETCH(double, limite);
    PortaoDeVoz g;
    for (int i = 0; i < 2000; ++i) {
        g.alimentar(ruido(microfone, i), true, altoFalante);
        // Checked after every frame, so that a value straying outside on its way to the limit is
        // noticed too.
        QVERIFY2(g.razaoEco() >= 0.02 && g.razaoEco() <= 2.0, qPrintable(estado(g)));
        QVERIFY2(!g.aberto(), qPrintable(estado(g)));
    }
    // The run pushed the ratio to its bound.
    QVERIFY2(qFuzzyCompare(g.razaoEco(), limite), qPrintable(estado(g)));
}

void TestPortaoDeVoz::zerarGuardaOAprendido() {
    PortaoDeVoz g;
    // Some room noise and some echo learned before the utterance.
    for (int i = 0; i < 40; ++i)
        g.alimentar(ruido(0.006, i), false, 0);
    for (int i = 0; i < 40; ++i)
        g.alimentar(ruido(0.01, i), true, 0.05);
    for (int i = 0; i < 10; ++i)
        g.alimentar(zeros(), false, 0);
    for (int i = 0; i < 4; ++i)
        g.alimentar(seno(0.1, i), false, 0);
    QVERIFY2(g.aberto(), qPrintable(estado(g)));
    const double piso = g.piso(), razao = g.razaoEco();
    // The ratio must have moved from its starting value, or keeping it through `zerar` would prove
    // nothing.
    QVERIFY(razao != 0.6);

    // Clears what belongs to one utterance, the open state, the smoothed level and the histories,
    // and keeps what describes the room.
    g.zerar();
    QVERIFY(!g.aberto());
    QCOMPARE(g.piso(), piso);
    QCOMPARE(g.razaoEco(), razao);
    QCOMPARE(g.suavizado(), 0.0);
    QVERIFY(g.preRoll().empty() && g.historicoAltoFalante().empty() && g.historicoAberto().empty());
    QVERIFY(vazio(g.alimentar(seno(0.1, 5), false, 0)));
    QVERIFY(vazio(g.alimentar(seno(0.1, 6), false, 0)));
    const PassoDoPortao p = g.alimentar(seno(0.1, 7), false, 0);
    QVERIFY(p.abriuAgora);
    // Only the three new frames come out instead of up to nine: nothing heard before the reset may
    // leak into the next utterance.
    QCOMPARE(p.quadros, (QList<QByteArray>{seno(0.1, 5), seno(0.1, 6), seno(0.1, 7)}));
}

void TestPortaoDeVoz::ruidoConstanteFechaSozinho() {
    PortaoDeVoz g;
    for (int i = 0; i < 10; ++i)
        g.alimentar(zeros(), false, 0);
    int abriu = -1, fechou = -1;
    // The limit of 1500 frames is one minute. If the gate never closes, `fechou` stays at -1 and
    // the check after the loop fails.
    for (int i = 0; i < 1500 && fechou < 0; ++i) {
        const PassoDoPortao p = g.alimentar(ruido(0.03, i), false, 0);
        if (p.abriuAgora)
            abriu = i;
        if (abriu >= 0 && !g.aberto()) {
            fechou = i;
            QCOMPARE(p.quadros.size(), 19);
        }
    }
    QCOMPARE(abriu, 2);
    QVERIFY2(fechou > 50, qPrintable(u"closed at %1; "_s.arg(fechou) + estado(g)));
    // The floor rose until 0.03 was no longer above three times it.
    QVERIFY2(g.piso() * 3 >= 0.03 * 0.95, qPrintable(estado(g)));
    // And the same noise does not open it again.
    for (int i = 0; i < 50; ++i)
        QVERIFY2(vazio(g.alimentar(ruido(0.03, 2000 + i), false, 0)), qPrintable(estado(g)));
}

void TestPortaoDeVoz::rms_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("esperado");
    QTest::newRow("vazio") << QByteArray() << 0.0;
    QTest::newRow("um byte") << QByteArray(1, '\x7f') << 0.0;
    // The odd last byte is no whole sample and is ignored. The other two read as 0x4000, and 16384
    // / 32768 = 0.5.
    QTest::newRow("3 bytes: uma amostra") << QByteArray("\x00\x40\x7f", 3) << 0.5;
    // Each sample is the byte pair 00 80, or -32768. Its absolute value does not fit in 16 bits,
    // so the sum has to be made in a wider type to reach 1.0.
    QByteArray minimo(kBytes, '\0');
    for (int i = 1; i < kBytes; i += 2)
        minimo[i] = '\x80';
    QTest::newRow("-32768") << minimo << 1.0;
    // The samples are -16384 and 16384, giving 0.5. Read with the bytes swapped they would be 192
    // and 64, and the result about 0.004. The explicit length is needed because the data contains
    // zero bytes.
    QTest::newRow("little-endian") << QByteArray("\x00\xc0\x00\x40", 4) << 0.5;
    QTest::newRow("seno 0.03") << seno(0.03) << 0.03;
}

void TestPortaoDeVoz::rms() {
    QFETCH(QByteArray, bytes);
    QFETCH(double, esperado);
    const double r = PortaoDeVoz::rmsDe(bytes);
    QVERIFY2(std::abs(r - esperado) < 1e-4, qPrintable(QString::number(r)));
}

void TestPortaoDeVoz::falaGravada() {
    // A sentence spoken by espeak-ng, 16 kHz mono s16le, with 2 s of faint noise each side.
    QFile arquivo(QStringLiteral(TOLVENDO_TESTS_DIR) + u"/voz/fala_16k_mono.s16le"_s);
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    const QByteArray todo = arquivo.readAll();
    QList<QByteArray> entrada;
    // An incomplete frame at the end of the file is dropped.
    for (qsizetype i = 0; i + kBytes <= todo.size(); i += kBytes)
        entrada << todo.mid(i, kBytes);
    const int ruidoAntes = 50, ruidoDepois = 50; // 2 s each
    // Makes sure that over one second of speech remains between the two stretches of noise.
    QVERIFY(entrada.size() > ruidoAntes + ruidoDepois + 25);
    const int fimDaFala = int(entrada.size()) - ruidoDepois;

    PortaoDeVoz g;
    struct Fala {
        int de = 0, abriu = 0, ate = 0; // input frames [de, ate], opened at `abriu`
        bool fechou = false;
    };
    QList<Fala> falas;
    for (int i = 0; i < entrada.size(); ++i) {
        const PassoDoPortao p = g.alimentar(entrada[i], false, 0);
        if (p.quadros.isEmpty())
            continue;
        QVERIFY2(i >= ruidoAntes, qPrintable(u"sent during the noise, frame %1"_s.arg(i)));
        QList<QByteArray> q = p.quadros;
        if (p.abriuAgora) {
            // A new utterance may begin only once the previous one has closed.
            QVERIFY(falas.isEmpty() || falas.last().fechou);
            QVERIFY2(i < fimDaFala, qPrintable(u"opened in the trailing noise, frame %1"_s.arg(i)));
            const int antes = int(q.size()) - 1;
            QVERIFY2(antes <= 8, qPrintable(QString::number(antes)));
            // The frames sent at the opening must be an unbroken run of the input ending at the
            // current one, with none missing, repeated or out of order.
            QCOMPARE(q, entrada.mid(i - antes, antes + 1));
            falas.append({i - antes, i, i, false});
            continue;
        }
        QVERIFY2(!falas.isEmpty() && !falas.last().fechou, qPrintable(QString::number(i)));
        QCOMPARE(q.first(), entrada[i]);
        falas.last().ate = i;
        // The gate closed on this very frame, which is why the step also carries the trailing
        // silence.
        if (!g.aberto()) {
            QCOMPARE(q.size(), 19);
            for (int k = 1; k < 19; ++k)
                QCOMPARE(q[k], zeros());
            falas.last().fechou = true;
        } else {
            QCOMPARE(q.size(), 1);
        }
    }
    QVERIFY(!falas.isEmpty());
    QVERIFY2(falas.last().fechou && !g.aberto(), "the last utterance must close in the noise");
    // The speech may end loud, so closing can take the full count of quiet frames after it, but no
    // longer than that.
    QVERIFY(falas.last().ate < fimDaFala + PortaoDeVoz::quietosParaFechar + 1);
    // Every clearly spoken frame went out in some utterance.
    for (int i = ruidoAntes; i < fimDaFala; ++i) {
        // Only frames that are plainly loud are required. Soft sounds and pauses between words may
        // fall outside an utterance.
        if (PortaoDeVoz::rmsDe(entrada[i]) < 0.05)
            continue;
        bool dentro = false;
        for (const Fala& f : falas)
            dentro = dentro || (i >= f.de && i <= f.ate);
        QVERIFY2(dentro, qPrintable(u"spoken frame %1 not sent"_s.arg(i)));
    }
}

void TestPortaoDeVoz::marcasDeEntrega() {
    const QDateTime inicio(QDate(2026, 3, 1), QTime(9, 0));
    Relogio::fixar(inicio);
    // A failed QVERIFY returns from the function at once; the guard frees the clock on that path
    // too.
    const auto fim = qScopeGuard([] { Relogio::soltar(); });

    QVERIFY(!EntregaDoOrvi::aguardando(u"p1"_s));
    EntregaDoOrvi::aguardar(u"p1"_s);
    QVERIFY(EntregaDoOrvi::aguardando(u"p1"_s));
    // The mark lasts 21600 s, six hours. One second before that it still counts, and at exactly
    // six hours it no longer does.
    Relogio::avancar(21599 * 1000LL);
    QVERIFY(EntregaDoOrvi::aguardando(u"p1"_s));
    Relogio::avancar(1000);
    QVERIFY(!EntregaDoOrvi::aguardando(u"p1"_s));
    // An expired mark stops holding the delivery back but is still on record.
    QVERIFY(EntregaDoOrvi::marcado(u"p1"_s));

    // Marking again keeps the newest time.
    EntregaDoOrvi::aguardar(u"p1"_s);
    QVERIFY(EntregaDoOrvi::aguardando(u"p1"_s));
    // Nearly twelve hours after the first mark, so this holds only if the period runs from the
    // second one.
    Relogio::avancar(21599 * 1000LL);
    QVERIFY(EntregaDoOrvi::aguardando(u"p1"_s));
    QVERIFY(!EntregaDoOrvi::aguardando(u"p2"_s));

    // Releasing removes the mark altogether, unlike expiry, after which `marcado` stays true.
    EntregaDoOrvi::soltar(u"p1"_s);
    QVERIFY(!EntregaDoOrvi::aguardando(u"p1"_s));
    QVERIFY(!EntregaDoOrvi::marcado(u"p1"_s));
}

// The gate works on bytes alone, so an application object without a GUI is enough and no display
// is needed.
QTEST_GUILESS_MAIN(TestPortaoDeVoz)
#include "test_portao_de_voz.moc"
