// ctest-labels: agente painel integracao
// ctest-timeout: 400
// The side panel's streamed turn with the program the application runs: node and the bundled
// copy in front of the real agent (pinned in tools/), offline, against a model that streams its
// reply slowly. Every turn streams the whole reply and ends with "fim", and no agent is ever
// found gone by itself (the diagnostic log would hold its exit and its last standard error).
//
// A rare end of the agent mid-stream is looked for with many turns in a row:
//     TOLVENDO_TURNOS=40 TOLVENDO_PEDACOS=200 TOLVENDO_INTERVALO_MS=100 ctest -R test_painel_opencode
// (turns, pieces of each reply, ms between pieces); every turn is told on standard output.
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
#include <QScopeGuard>
#include <QTest>

#include <cstdio>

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
    void init() {
        TV_EXIGIR(BancadaOpencode::falta());
        Guardar::fechar();
    }
    void cleanup() { Guardar::fechar(); }

    void turnosLentosSeguidosAteOFim();
};

void TestPainelOpencode::turnosLentosSeguidosAteOFim() {
    const int turnos = numeroDoAmbiente("TOLVENDO_TURNOS", 2);
    const int pedacos = numeroDoAmbiente("TOLVENDO_PEDACOS", 30);
    const int intervalo = numeroDoAmbiente("TOLVENDO_INTERVALO_MS", 100);

    BancadaOpencode b;
    PainelLocal* painel = aguardar(PainelLocal::iniciar());
    const auto descartar = qScopeGuard([] { PainelLocal::descartar(); });

    // The turn's model calls (they offer tools) stream slowly; the title's is answered at once.
    RespostaModelo lenta;
    QString inteira;
    for (int i = 1; i <= pedacos; ++i) {
        lenta.texto << u"palavra%1 "_s.arg(i);
        inteira += lenta.texto.last();
    }
    lenta.intervaloMs = intervalo;
    b.modelo.aoPedir([lenta](const QJsonObject& pedido) -> std::optional<RespostaModelo> {
        if (ModeloFalso::nomesDasFerramentas(pedido).isEmpty())
            return std::nullopt;
        return lenta;
    });

    QStringList falhas;
    qsizetype lido = logDesde(b, 0).size();
    for (int turno = 1; turno <= turnos; ++turno) {
        QElapsedTimer relogio;
        relogio.start();
        FluxoDoPainel fluxo(
            *painel,
            QJsonDocument(QJsonObject{{u"texto"_s, u"Escreva a lista %1"_s.arg(turno)}}).toJson());
        TV_ESPERAR(fluxo.acabou(), 240000, QString::fromUtf8(fluxo.bruto().right(2000)));
        // The panel's job lets its agent go once the turn is over: the end of that is awaited, so
        // that the log below holds the whole turn.
        TV_ESPERAR(!Trabalhos::eu().porProjeto().size() && soltosRodando() == 0, 60000,
                   u"jobs %1, detached tasks %2"_s.arg(Trabalhos::eu().porProjeto().size())
                       .arg(soltosRodando()));

        const QList<QJsonObject> eventos = fluxo.eventos();
        const QString ultimo = eventos.isEmpty() ? QString() : eventos.last()[u"tipo"_s].toString();
        const QString resposta = eventos.isEmpty() ? QString() : eventos.last()[u"texto"_s].toString();
        const QString log = logDesde(b, lido);
        lido += log.size();
        const bool caiu = log.contains(u"motor_caiu"_s) || log.contains(u"sem ser pedido"_s);
        const bool certo = ultimo == u"fim"_s && resposta.trimmed() == inteira.trimmed() && !caiu;
        std::printf("turno %d: %s em %.1f s (%lld eventos)\n", turno,
                    certo ? "ok" : qPrintable(u"FALHOU, último evento "_s + ultimo),
                    double(relogio.elapsed()) / 1000.0, static_cast<long long>(eventos.size()));
        std::fflush(stdout);
        if (!certo)
            falhas << u"turn %1 ended with \"%2\" (%3 characters of %4)\n%5"_s.arg(turno)
                          .arg(ultimo)
                          .arg(resposta.size())
                          .arg(inteira.size())
                          .arg(log);
    }
    std::printf("%lld de %d turnos falharam\n", static_cast<long long>(falhas.size()), turnos);
    QVERIFY2(falhas.isEmpty(), qPrintable(falhas.join(u"\n\n"_s)));
}

QTEST_GUILESS_MAIN(TestPainelOpencode)
#include "test_painel_opencode.moc"
