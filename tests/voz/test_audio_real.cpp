// ctest-labels: voz
// ctest-timeout: 120
// The microphone and the speaker against a real PulseAudio server started here: Debian's
// pulseaudio in the test's own HOME, without its default script, on a private socket, with a
// null sink and a 440 Hz sine source at 16 kHz as the defaults. Skipped only when the server
// cannot start.
#include "caminhos_de_teste.h"
#include "support/componentes.h"
#include "voz/alto_falante_real.h"
#include "voz/microfone_real.h"
#include "voz/reamostrador.h"

#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/processos_teste.h"

#include <QAudioSink>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

QString pactl(const QStringList& argumentos) {
    QProcess p;
    p.start(QStringLiteral("pactl"), argumentos);
    // A program that cannot start and one that takes over 10 s both give an empty text, which
    // linhas() counts as 0.
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

int linhas(const QString& texto) {
    // Short listings have one line per stream. Skipping empty parts keeps the final newline from
    // counting as another.
    return int(texto.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

// `segundos` of the spoken fixture from 0.6 s on, taken from 16 kHz to 24 kHz by linear
// interpolation.
QByteArray falaA24k(double segundos) {
    // If the fixture cannot be opened the result is empty, and the size check in the first
    // playback test reports it.
    QFile f(QStringLiteral(TOLVENDO_TESTS_DIR "/voz/fala_16k_mono.s16le"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bruto = f.readAll();
    const int n = int(segundos * 24000);
    QByteArray saida(n * 2, Qt::Uninitialized);
    // Sample 9600. The longest request, 3 s, therefore needs a fixture of just over 3.6 s.
    const int inicio = int(0.6 * 16000);
    for (int i = 0; i < n; ++i) {
        // Each output sample moves two thirds of an input sample: i = 1 falls at 9600.67, between
        // samples 9600 and 9601 with t = 0.67, and i = 3 falls exactly on 9602.
        const double x = inicio + i * 16000.0 / 24000.0;
        const int a = int(x);
        const double t = x - a;
        const auto s0 = qFromLittleEndian<qint16>(bruto.constData() + 2 * a);
        const auto s1 = qFromLittleEndian<qint16>(bruto.constData() + 2 * (a + 1));
        // The difference is computed as int, so opposite extremes do not overflow, and the result
        // lies between the two samples and fits 16 bits.
        qToLittleEndian<qint16>(qint16(s0 + (s1 - s0) * t), saida.data() + 2 * i);
    }
    return saida;
}

} // namespace

class TestAudioReal : public QObject {
    Q_OBJECT

    std::unique_ptr<AmbienteTeste> m_ambiente;
    // Declared after the environment, so it is destroyed first even without cleanupTestCase(): the
    // server's socket and script live in the environment's directory.
    std::unique_ptr<FilhoSozinho> m_servidor;

private slots:
    void initTestCase() {
        m_ambiente = std::make_unique<AmbienteTeste>();
        TV_EXIGIR(Componentes::falta(QStringLiteral("pulseaudio")));
        TV_EXIGIR(Componentes::falta(QStringLiteral("pactl"), QStringLiteral("pulseaudio-utils")));
        const QString programa = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        const QString raiz = m_ambiente->raiz();
        const QString soquete = raiz + QStringLiteral("/pulse.sock");
        const QString roteiro = raiz + QStringLiteral("/servidor.pa");
        // The null sink needs no hardware but still consumes audio at its real rate, which the
        // timing checks rely on. auth-anonymous lets clients connect without a shared cookie. The
        // default source is set last, and the wait below depends on that.
        escreverArquivo(
            roteiro,
            QStringLiteral(
                "load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                "load-module module-null-sink sink_name=nulo\n"
                "load-module module-sine-source source_name=seno frequency=440 rate=16000\n"
                "set-default-sink nulo\n"
                "set-default-source seno\n")
                .arg(soquete)
                .toUtf8());
        // Both variables have to be set before the server starts and before audio is opened: the
        // first keeps the server's runtime files in the test's directory, the second sends clients
        // to this socket and not to the desktop's server.
        m_ambiente->definir("XDG_RUNTIME_DIR", raiz);
        m_ambiente->definir("PULSE_SERVER", QStringLiteral("unix:") + soquete);
        // Staying in the foreground keeps the server a direct child whose state can be watched. An
        // idle time of -1 stops it from exiting between tests, when no client is connected, and
        // without a PID file it does not clash with another instance.
        m_servidor = std::make_unique<FilhoSozinho>(
            programa,
            QStringList{QStringLiteral("-n"), QStringLiteral("-F"), roteiro,
                        QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                        QStringLiteral("--log-target=stderr")});
        // A running process is not enough, since the script may still be loading. Once seno is
        // reported as the default source, the script's last line has taken effect.
        const bool pronto = esperarAte(
            [&] {
                return m_servidor->processo().state() == QProcess::Running &&
                       pactl({QStringLiteral("info")})
                           .contains(QStringLiteral("Default Source: seno"));
            },
            15000);
        if (!pronto) {
            // The server's log is read before reset() destroys the process that holds it.
            const QString porque = QStringLiteral("the PulseAudio server did not start: ") +
                                   QString::fromUtf8(m_servidor->processo().readAllStandardError());
            m_servidor.reset();
            TV_EXIGIR(porque);
        }
    }

    void cleanupTestCase() {
        // The server goes before the directory it is using.
        m_servidor.reset();
        m_ambiente.reset();
    }

    void altoFalanteTocaUmSegundoDeFala() {
        AltoFalanteReal falante;
        aguardar(falante.preparar());
        const QByteArray fala = falaA24k(1.0);
        // 24000 samples of 2 bytes. An unreadable fixture stops the test here, not as a puzzling
        // playback failure.
        QCOMPARE(fala.size(), 48000);
        QElapsedTimer relogio;
        // Started before tocar(), so the lower bound at the end covers the whole playback.
        relogio.start();
        falante.tocar(fala);
        QVERIFY(falante.voz());
        TV_ESPERAR(falante.tocando(), 3000, QStringLiteral("the sink never played"));
        // The comma expression below updates this maximum at each poll, before it tests for the
        // end. Both conditions are needed because tocando() turns false slightly before the last
        // sample, while the level can still be above 0.
        double maiorNivel = 0;
        TV_ESPERAR((maiorNivel = std::max(maiorNivel, falante.nivel()),
                    !falante.tocando() && falante.nivel() == 0),
                   6000,
                   QStringLiteral("still playing after %1 ms (processed %2 us, state %3, error %4)")
                       .arg(relogio.elapsed())
                       .arg(falante.voz()->processedUSecs())
                       .arg(int(falante.voz()->state()))
                       .arg(int(falante.voz()->error())));
        QVERIFY2(maiorNivel > 0, "the level stayed 0 while it played");
        // The consumed time follows real playback: a second of speech takes about a second.
        QVERIFY2(relogio.elapsed() > 800, qPrintable(QString::number(relogio.elapsed())));
    }

    // An underrun between two buffers leaves the sink idle, not finished: the second plays.
    void pausaEntreBuffersNaoEncerraOFluxo() {
        AltoFalanteReal falante;
        aguardar(falante.preparar());
        falante.tocar(falaA24k(0.3));
        TV_ESPERAR(!falante.tocando(), 5000, QStringLiteral("the first buffer never ended"));
        // Kept to prove that the second buffer goes to the same sink and not to a new one.
        const QAudioSink* voz = falante.voz();
        // Leaves the sink without data for half a second, so the next buffer really follows an
        // underrun.
        QTest::qWait(500);
        falante.tocar(falaA24k(0.4));
        QCOMPARE(falante.voz(), voz);
        QVERIFY(falante.tocando());
        TV_ESPERAR(!falante.tocando(), 5000,
                   QStringLiteral("the second buffer was not played to the end"));
        // The stream's length is the sum of its buffers, 0.3 + 0.4; the pause is not part of it.
        QCOMPARE(falante.segundos(), 0.7);
    }

    void calarParaNaHora() {
        AltoFalanteReal falante;
        aguardar(falante.preparar());
        // Three seconds, so the speech cannot have ended by itself when calar() is called.
        falante.tocar(falaA24k(3.0));
        // Waits until the server itself lists the stream; otherwise its absence later would prove
        // nothing.
        TV_ESPERAR(linhas(pactl({QStringLiteral("list"), QStringLiteral("short"),
                                 QStringLiteral("sink-inputs")})) == 1,
                   5000, QStringLiteral("no stream on the server"));
        QTest::qWait(300);
        QVERIFY(falante.tocando());
        falante.calar();
        // Checked straight after the call with no waiting: calar() has to take effect before it
        // returns.
        QVERIFY(!falante.tocando());
        QVERIFY(!falante.voz());
        QCOMPARE(falante.nivel(), 0.0);
        // The server drops the stream in its own time, so this side is polled.
        TV_ESPERAR(linhas(pactl({QStringLiteral("list"), QStringLiteral("short"),
                                 QStringLiteral("sink-inputs")})) == 0,
                   3000, QStringLiteral("the stream is still on the server"));
        // A new stream after silencing plays from its own start.
        falante.tocar(falaA24k(0.3));
        // 0.3 and not 3.3: the silenced stream's length is forgotten.
        QCOMPARE(falante.segundos(), 0.3);
        TV_ESPERAR(!falante.tocando(), 5000, QStringLiteral("the new stream never ended"));
    }

    void aberturaTocaEBaixaNaPrimeiraFala() {
        AltoFalanteReal falante;
        aguardar(falante.preparar());
        falante.tocarAbertura();
        QVERIFY(falante.abertura());
        // QSoundEffect loads its sound asynchronously, so it may not be playing yet when
        // tocarAbertura() returns.
        TV_ESPERAR(falante.abertura()->isPlaying(), 5000,
                   QStringLiteral("jingle status %1").arg(int(falante.abertura()->status())));
        QCOMPARE(falante.abertura()->volume(), 0.7f);
        QVERIFY(falante.vozDaAbertura());
        falante.tocar(falaA24k(0.2));
        // The first speech lowers the jingle from 0.7 to 0.25 and gives up this pointer.
        QVERIFY(!falante.vozDaAbertura());
        QCOMPARE(falante.abertura()->volume(), 0.25f);
        // Only the first speech lowers it.
        const_cast<QSoundEffect*>(falante.abertura())->setVolume(0.5);
        // The volume was just set to 0.5 by hand as a marker: a second lowering would bring it
        // back to 0.25.
        falante.tocar(falaA24k(0.2));
        QCOMPARE(falante.abertura()->volume(), 0.5f);
        aguardar(falante.descartar());
        QVERIFY(!falante.abertura());
    }

    void microfoneCaptura16kMono16Bits() {
        MicrofoneReal microfone;
        // Permission comes before comecar(), and a refusal ends the test here.
        QVERIFY(aguardar(microfone.pedirPermissao()));
        Reamostrador reamostrador;
        QList<QByteArray> quadros;
        bool pedacoImpar = false;
        connect(&microfone, &EntradaDeAudio::pedaco, this, [&](const QByteArray& b) {
            // An odd size would cut a 16-bit sample in two. The flag stays set once raised, so a
            // single bad chunk among many is remembered until the check after the wait.
            pedacoImpar = pedacoImpar || b.size() % 2 != 0;
            quadros += reamostrador.alimentar(b);
        });
        // Started only after the signal is connected, so the first chunks are not lost.
        aguardar(microfone.comecar());
        QVERIFY(microfone.gravador());
        // Each frame is 640 samples, 40 ms at 16 kHz, so 25 frames are one second of sound.
        TV_ESPERAR(quadros.size() >= 25, 8000,
                   QStringLiteral("%1 frames after 8 s").arg(quadros.size()));
        QVERIFY(!pedacoImpar);

        // The stream asked the server for echo cancellation.
        const QString saidas = pactl({QStringLiteral("list"), QStringLiteral("source-outputs")});
        QVERIFY2(saidas.contains(QStringLiteral("filter.want = \"echo-cancel\"")),
                 qPrintable(saidas));

        // Frequency from zero crossings over the whole frames, skipping the first (start-up).
        qint64 cruzamentos = 0;
        qint64 amostras = 0;
        double somaQuadrados = 0;
        qint16 anterior = 0;
        // Starts at index 2, so 25 frames leave 23 to measure: 14720 samples, or 0.92 s.
        for (int q = 2; q < quadros.size(); ++q) {
            QCOMPARE(quadros[q].size(), 1280);
            for (int i = 0; i < 640; ++i) {
                const auto s = qFromLittleEndian<qint16>(quadros[q].constData() + 2 * i);
                // The very first sample has no predecessor to compare with. Zero counts as
                // positive, so touching zero from above is not a crossing.
                if (amostras > 0 && ((anterior < 0) != (s < 0)))
                    ++cruzamentos;
                anterior = s;
                somaQuadrados += double(s) * s;
                ++amostras;
            }
        }
        // A sine crosses zero twice per period: about 810 crossings in 0.92 s give 440 Hz. The
        // margin is 5%, while sound captured at 48 kHz and read as 16 kHz would come out near 147
        // Hz.
        const double frequencia = cruzamentos / 2.0 / (double(amostras) / 16000);
        QVERIFY2(std::abs(frequencia - 440) < 22, qPrintable(QString::number(frequencia)));
        // Scaled to the 0..1 range. The lower bound rules out a nearly silent capture whose
        // crossings happened to fit.
        const double rms = std::sqrt(somaQuadrados / amostras) / 32768;
        QVERIFY2(rms > 0.05, qPrintable(QString::number(rms)));

        aguardar(microfone.parar());
        TV_ESPERAR(linhas(pactl({QStringLiteral("list"), QStringLiteral("short"),
                                 QStringLiteral("source-outputs")})) == 0,
                   3000, QStringLiteral("the capture is still on the server"));
        // Counted only once the server has let the capture go. The next 200 ms would hold five
        // more frames if sound were still arriving.
        const int depoisDeParar = quadros.size();
        QTest::qWait(200);
        QCOMPARE(quadros.size(), depoisDeParar);
        aguardar(microfone.descartar());
        QVERIFY(!microfone.gravador());
    }
};

// Runs on a core application, so no display is needed, while the event loop that the audio signals
// and waits depend on is still there.
QTEST_GUILESS_MAIN(TestAudioReal)
#include "test_audio_real.moc"
