// ctest-labels: voz
// The speaker's own logic with the consumed time set by the test (no sink, no device): the
// stream, the end of a turn, whether it is still playing, the lip-sync level, silencing and
// the stream's cap.
#include "voz/alto_falante_real.h"
#include "voz/portao_de_voz.h"

#include "support/esperar.h"

#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <numbers>

namespace {

// `segundos` of a 24 kHz sine at the given peak (0..1).
QByteArray fala(double segundos, double pico) {
    // Rounded, not truncated, so a duration whose product lands a hair under a whole number keeps
    // its last sample. 0.1 s gives 2400 samples, 4800 bytes at 16 bits each.
    const int n = int(std::lround(segundos * 24000));
    QByteArray b(n * 2, Qt::Uninitialized);
    // The 300 Hz tone repeats every 80 samples, so the lengths used here hold whole periods and
    // the RMS is the peak over the square root of 2: about 0.42 for a peak of 0.6.
    for (int i = 0; i < n; ++i)
        qToLittleEndian<qint16>(
            qint16(std::lround(pico * 32767 * std::sin(2 * std::numbers::pi * 300 * i / 24000))),
            b.data() + 2 * i);
    return b;
}

struct Falante {
    // Declared before the speaker that reads it. The lambda holds this object's address, so a
    // Falante has to stay where it was built.
    double consumido = 0;
    AltoFalanteReal falante{[this] { return consumido; }};
    // tocar() queues nothing until preparar() has finished, as the first test shows.
    Falante() { aguardar(falante.preparar()); }
};

} // namespace

class TestAltoFalante : public QObject {
    Q_OBJECT
private slots:
    void semPrepararOuVazioNadaEnfileira() {
        // Deliberately left unprepared: the buffer is dropped, with neither a stream nor any time
        // counted.
        AltoFalanteReal falante([] { return 0.0; });
        falante.tocar(fala(0.2, 0.5));
        QVERIFY(!falante.fonte());
        QCOMPARE(falante.segundos(), 0.0);

        // Prepared this time, so the empty buffer alone is the reason no stream opens.
        Falante f;
        f.falante.tocar({});
        QVERIFY(!f.falante.fonte());
        QVERIFY(f.falante.marcas().empty());
    }

    void encerrarTurnoSoComFluxo() {
        Falante f;
        // Ending a turn that played nothing must not open a stream just to hold silence.
        f.falante.encerrarTurno();
        QVERIFY(!f.falante.fonte());
        QVERIFY(f.falante.marcas().empty());

        f.falante.tocar(fala(0.1, 0.5));
        f.falante.encerrarTurno();
        QVERIFY(f.falante.fonte());
        // 0.1 s of speech is 4800 bytes. The turn's end adds 8640 more, 4320 samples or 0.18 s,
        // with a mark of its own at RMS 0, which brings the total to 0.28 s.
        QCOMPARE(f.falante.fonte()->bytesAvailable(), qint64(4800 + 8640));
        QCOMPARE(f.falante.marcas().size(), std::size_t(2));
        QCOMPARE(f.falante.marcas().back().rms, 0.0);
        QVERIFY(std::abs(f.falante.segundos() - 0.28) < 1e-9);
    }

    void tocandoPeloTempoNaoOuvido_data() {
        QTest::addColumn<double>("consumido");
        QTest::addColumn<bool>("tocando");
        // The rows pin the cut-off: with 0.03 s unheard it still plays, with 0.019 s it does not.
        QTest::newRow("nothing heard") << 0.0 << true;
        QTest::newRow("0.03 s left") << 0.97 << true;
        QTest::newRow("0.019 s left") << 0.981 << false;
        QTest::newRow("all heard") << 1.0 << false;
        QTest::newRow("past the end") << 1.4 << false;
    }
    void tocandoPeloTempoNaoOuvido() {
        QFETCH(double, consumido);
        QFETCH(bool, tocando);
        Falante f;
        QVERIFY(!f.falante.tocando());
        f.falante.tocar(fala(1.0, 0.5));
        // Set after tocar(): the answer is worked out from the consumed time at each call, with no
        // event loop needed.
        f.consumido = consumido;
        QCOMPARE(f.falante.tocando(), tocando);
    }

    // The level follows the buffer being heard, 4 x its RMS at most 1, and moves on as the
    // consumed time passes each buffer's end.
    void nivelSegueOBufferOuvido() {
        Falante f;
        QCOMPARE(f.falante.nivel(), 0.0);
        const QByteArray baixo = fala(0.5, 0.1);
        const QByteArray alto = fala(0.5, 0.6);
        f.falante.tocar(baixo);
        f.falante.tocar(alto);
        const double rmsBaixo = PortaoDeVoz::rmsDe(baixo);
        // A peak of 0.1 has an RMS near 0.071, so the level of 0.28 stays clear of the clamp.
        QVERIFY(rmsBaixo > 0.05 && rmsBaixo < 0.1);

        QCOMPARE(f.falante.nivel(), 4 * rmsBaixo);
        f.consumido = 0.49;
        QCOMPARE(f.falante.nivel(), 4 * rmsBaixo);
        // A buffer's end belongs to the next one: at exactly 0.5 s the loud buffer already sets
        // the level, and the heard mark is dropped, leaving one.
        f.consumido = 0.5;
        QCOMPARE(f.falante.nivel(), 1.0); // 4 x 0.42, clamped
        f.consumido = 0.6;
        QCOMPARE(f.falante.nivel(), 1.0); // 4 x 0.42, clamped
        QCOMPARE(f.falante.marcas().size(), std::size_t(1));
        // The real sink's time stops exactly at the end of the stream: that is all heard.
        f.consumido = 1.0;
        QCOMPARE(f.falante.nivel(), 0.0);
        f.consumido = 1.01;
        QCOMPARE(f.falante.nivel(), 0.0);
        QVERIFY(!f.falante.tocando());
    }

    void calarRecomecaOFluxoDoZero() {
        Falante f;
        f.falante.tocar(fala(0.5, 0.3));
        f.consumido = 0.2;
        QVERIFY(f.falante.tocando());
        f.falante.calar();
        QVERIFY(!f.falante.fonte());
        QVERIFY(!f.falante.tocando());
        QCOMPARE(f.falante.nivel(), 0.0);
        QCOMPARE(f.falante.segundos(), 0.0);

        // Plays the part of a new sink, whose time starts again from 0.
        f.consumido = 0;
        f.falante.tocar(fala(0.25, 0.3));
        QVERIFY(f.falante.fonte());
        // 0.25 s is 12000 bytes, so nothing is left of the silenced half second. The new mark
        // likewise ends at 0.25, not 0.75.
        QCOMPARE(f.falante.fonte()->bytesAvailable(), qint64(12000));
        QCOMPARE(f.falante.segundos(), 0.25);
        QCOMPARE(f.falante.marcas().size(), std::size_t(1));
        QCOMPARE(f.falante.marcas().front().fimS, 0.25);
    }

    void bufferAlemDoLimiteERecusado() {
        Falante f;
        // In bytes. A second 6000 would make 12000, so that buffer is refused whole, not cut to
        // fit, and adds no mark and no time.
        f.falante.limiteDoFluxo = 10000;
        f.falante.tocar(QByteArray(6000, '\1'));
        // Has to come before the call that logs; the test also fails if the message never appears.
        QTest::ignoreMessage(
            QtInfoMsg, QRegularExpression(QStringLiteral("^voz: alto-falante recusou o pedaço: ")));
        f.falante.tocar(QByteArray(6000, '\1'));
        QCOMPARE(f.falante.fonte()->bytesAvailable(), qint64(6000));
        QCOMPARE(f.falante.marcas().size(), std::size_t(1));
        QCOMPARE(f.falante.segundos(), 0.125);
        // The stream goes on with what fits.
        f.falante.tocar(QByteArray(4000, '\1'));
        // 6000 + 4000 reaches the limit exactly, which is still allowed.
        QCOMPARE(f.falante.fonte()->bytesAvailable(), qint64(10000));
        QCOMPARE(f.falante.marcas().size(), std::size_t(2));
    }

    void descartarDesligaOMotor() {
        Falante f;
        f.falante.tocar(fala(0.2, 0.3));
        aguardar(f.falante.descartar());
        QVERIFY(!f.falante.iniciado());
        QVERIFY(!f.falante.fonte());
        // After descartar() the speaker behaves as if never prepared: the buffer is dropped.
        f.falante.tocar(fala(0.2, 0.3));
        QVERIFY(!f.falante.fonte());
    }
};

QTEST_GUILESS_MAIN(TestAltoFalante)
#include "test_alto_falante.moc"
