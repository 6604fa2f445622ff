// ctest-labels: agente painel integracao
// ctest-timeout: 400
// The side panel's streamed turn with the program the application runs: node and the bundled
// copy in front of the real agent (pinned in tools/), offline, against a model that streams its
// reply slowly. Every turn streams the whole reply and ends with "fim", and no agent is ever
// found gone by itself (the diagnostic log would hold its exit and its last standard error).
//
// A rare end of the agent mid-stream is looked for with many turns in a row:
//     TOLVENDO_TURNOS=40 TOLVENDO_PEDACOS=150 TOLVENDO_INTERVALO_MS=100 \
//         QT_QPA_PLATFORM=offscreen build-asan/tests/test_painel_opencode
// (turns, pieces of each reply, ms between pieces; run the program itself, as ctest holds it to
// the time limit above); every turn is told on standard output.
#include "agente/painel/painel_local.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "nucleo/guardar.h"
#include "support/bancada_opencode.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/painel_teste.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

int numeroDoAmbiente(const char* nome, int padrao) {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(nome, &ok);
    return ok && n > 0 ? n : padrao;
}

// The lines of the diagnostic log from `desde` characters on.
QString logDesde(const BancadaOpencode& b, qsizetype desde) {
    return QString::fromUtf8(lerArquivo(b.amb.suporte() + u"/motor.log"_s)).mid(desde);
}

} // namespace

class TestPainelOpencode : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    // One row per turn, one after the other against the same panel: each turn is a new agent.
    void turnoLentoAteOFim_data();
    void turnoLentoAteOFim();

private:
    std::unique_ptr<BancadaOpencode> m_b;
    PainelLocal* m_painel = nullptr;
    QString m_inteira;    // the whole reply the model streams
    qsizetype m_lido = 0; // how much of the diagnostic log earlier turns read
};

void TestPainelOpencode::initTestCase() {
    TV_EXIGIR(BancadaOpencode::falta());
    Guardar::fechar();
    m_b = std::make_unique<BancadaOpencode>();
    m_painel = aguardar(PainelLocal::iniciar());

    // The turn's model calls (they offer tools) stream slowly; the title's is answered at once.
    RespostaModelo lenta;
    const int pedacos = numeroDoAmbiente("TOLVENDO_PEDACOS", 20);
    for (int i = 1; i <= pedacos; ++i) {
        lenta.texto << u"palavra%1 "_s.arg(i);
        m_inteira += lenta.texto.last();
    }
    lenta.intervaloMs = numeroDoAmbiente("TOLVENDO_INTERVALO_MS", 100);
    m_b->modelo.aoPedir([lenta](const QJsonObject& pedido) -> std::optional<RespostaModelo> {
        if (ModeloFalso::nomesDasFerramentas(pedido).isEmpty())
            return std::nullopt;
        return lenta;
    });
    m_lido = logDesde(*m_b, 0).size();
}

void TestPainelOpencode::cleanupTestCase() {
    if (m_painel)
        PainelLocal::descartar();
    m_b.reset();
    Guardar::fechar();
}

void TestPainelOpencode::turnoLentoAteOFim_data() {
    QTest::addColumn<int>("turno");
    const int turnos = numeroDoAmbiente("TOLVENDO_TURNOS", 2);
    for (int turno = 1; turno <= turnos; ++turno)
        QTest::addRow("turno %d", turno) << turno;
}

void TestPainelOpencode::turnoLentoAteOFim() {
    QFETCH(int, turno);
    QElapsedTimer relogio;
    relogio.start();
    FluxoDoPainel fluxo(
        *m_painel,
        QJsonDocument(QJsonObject{{u"texto"_s, u"Escreva a lista %1"_s.arg(turno)}}).toJson());
    TV_ESPERAR(fluxo.acabou(), 240000, QString::fromUtf8(fluxo.bruto().right(2000)));
    // The panel's job lets its agent go once the turn is over: that end is awaited too, so that
    // the log read below holds the whole of this turn's agent.
    TV_ESPERAR(Trabalhos::eu().porProjeto().isEmpty() && soltosRodando() == 0, 60000,
               u"jobs %1, detached tasks %2"_s.arg(Trabalhos::eu().porProjeto().size())
                   .arg(soltosRodando()));

    const QList<QJsonObject> eventos = fluxo.eventos();
    const QString ultimo = eventos.isEmpty() ? QString() : eventos.last()[u"tipo"_s].toString();
    const QString resposta = eventos.isEmpty() ? QString() : eventos.last()[u"texto"_s].toString();
    const QString log = logDesde(*m_b, m_lido);
    m_lido += log.size();
    const bool caiu = log.contains(u"motor_caiu"_s) || log.contains(u"sem ser pedido"_s);
    std::printf("turno %d: %s em %.1f s, %lld eventos, último \"%s\"\n", turno,
                caiu ? "o agente CAIU" : "agente inteiro", double(relogio.elapsed()) / 1000.0,
                static_cast<long long>(eventos.size()), qPrintable(ultimo));
    std::fflush(stdout);
    QVERIFY2(!caiu, qPrintable(log));
    QVERIFY2(ultimo == u"fim"_s, qPrintable(QString::fromUtf8(fluxo.bruto().right(2000))));
    QCOMPARE(resposta.trimmed(), m_inteira.trimmed());
}

int main(int argc, char** argv) {
    // The turns are rows of one test function, and QtTest's watchdog times the function whole.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT",
                QByteArray::number(qint64(numeroDoAmbiente("TOLVENDO_TURNOS", 2)) * 300000));
    QCoreApplication app(argc, argv);
    TestPainelOpencode teste;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&teste, argc, argv);
}

#include "test_painel_opencode.moc"
