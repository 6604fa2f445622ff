// ctest-labels: voz
// The microphone and the speaker when the sound server's address points nowhere: a program of
// its own, since the process keeps its first sound context for good.
#include "voz/alto_falante_real.h"
#include "voz/microfone_real.h"

#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

class TestAudioSemServidor : public QObject {
    Q_OBJECT

    std::unique_ptr<AmbienteTeste> m_ambiente;

private slots:
    void initTestCase() {
        m_ambiente = std::make_unique<AmbienteTeste>();
        m_ambiente->definir("XDG_RUNTIME_DIR", m_ambiente->raiz());
        m_ambiente->definir("PULSE_SERVER", QStringLiteral("unix:") + m_ambiente->raiz() +
                                                QStringLiteral("/nada.sock"));
    }
    void cleanupTestCase() { m_ambiente.reset(); }

    void semPermissaoNemSaida() {
        MicrofoneReal microfone;
        QVERIFY(!aguardar(microfone.pedirPermissao()));

        // Both starts fail; the second failure reaches the caller.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral(
                                            "^voz: microfone sem cancelamento de eco \\(")));
        bool falhou = false;
        try {
            aguardar(microfone.comecar());
        } catch (const ErroDeAudio& e) {
            falhou = e.codigo() == QStringLiteral("microfone");
        }
        QVERIFY(falhou);
        QVERIFY(!microfone.gravador());
        aguardar(microfone.parar());
        aguardar(microfone.descartar());

        AltoFalanteReal falante;
        QString codigo;
        try {
            aguardar(falante.preparar());
        } catch (const ErroDeAudio& e) {
            codigo = e.codigo();
        }
        QCOMPARE(codigo, QStringLiteral("audio"));
        // Nothing is played or kept when the output was never made ready.
        falante.tocarAbertura();
        falante.tocar(QByteArray(4800, '\1'));
        falante.encerrarTurno();
        QVERIFY(!falante.fonte());
        QVERIFY(!falante.abertura());
        QVERIFY(!falante.tocando());
        QCOMPARE(falante.nivel(), 0.0);
        falante.calar();
        aguardar(falante.descartar());
    }
};

QTEST_GUILESS_MAIN(TestAudioSemServidor)
#include "test_audio_sem_servidor.moc"
