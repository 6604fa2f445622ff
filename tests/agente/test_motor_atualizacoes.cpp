// ctest-labels: motor
// The engine around its transcript: which notifications reach it, what the engine tells its
// listeners and its trail. What the transcript makes of an update is test_transcricao's.
#include "agente/acp/acp_cliente.h"
#include "agente/marcas.h"
#include "agente/motor/base_do_motor.h"
#include "agente/motor/motor.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/transporte_acp.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QJsonObject aviso(const QJsonObject& update) {
    return {{"sessionId"_L1, "ses_principal"_L1}, {"update"_L1, update}};
}

QJsonObject fala(const QString& texto) {
    return aviso({{"sessionUpdate"_L1, "agent_message_chunk"_L1},
                  {"messageId"_L1, "m1"_L1},
                  {"content"_L1, QJsonObject{{"type"_L1, "text"_L1}, {"text"_L1, texto}}}});
}

} // namespace

class TestMotorAtualizacoes : public QObject {
    Q_OBJECT
private slots:
    void soAtualizacoesDeSessaoAvisam();
    void planoNaTelaNoIdiomaDoMotor();
    void chegaPeloClienteDoProtocolo();
    void telaAvisadaPorQuadro_data();
    void telaAvisadaPorQuadro();
};

void TestMotorAtualizacoes::soAtualizacoesDeSessaoAvisam() {
    AmbienteTeste amb;
    BaseDoMotor m(u"/proj"_s, u"p1"_s, u"pt"_s, false);
    m.transcricao().zerar();
    QSignalSpy mudou(&m, &BaseDoMotor::mudou);

    // Another method, or no update map: nothing changes and nobody is told.
    m.receberAviso(u"session/request_permission"_s, fala(u"B"_s));
    m.receberAviso(u"session/update"_s,
                   {{"sessionId"_L1, "ses_principal"_L1}, {"update"_L1, "texto"_L1}});
    QCOMPARE(mudou.size(), 0);
    QVERIFY(m.transcricao().passos().isEmpty());

    // Every session update notifies, known kind or not.
    m.receberAviso(u"session/update"_s, fala(u"A"_s));
    m.receberAviso(u"session/update"_s, aviso({{"sessionUpdate"_L1, "inventado"_L1}}));
    QCOMPARE(mudou.size(), 2);
    QCOMPARE(m.transcricao().resposta(), u"A"_s);

    // The agent's report on its summaries is a trail line too.
    m.receberAviso(u"session/update"_s, aviso({{"sessionUpdate"_L1, "tolvendo_compactar"_L1},
                                               {"estado"_L1, "pronto"_L1},
                                               {"antes"_L1, 90000},
                                               {"depois"_L1, 12000}}));
    QCOMPARE(m.trilha().last(), u"compactar: pronto 90000 → 12000 tokens"_s);
    QVERIFY(mudou.size() > 2);
}

// The pending-plan block follows the engine's language.
void TestMotorAtualizacoes::planoNaTelaNoIdiomaDoMotor() {
    Motor es(u"/proj"_s, u"p2"_s, u"es"_s, false);
    QVERIFY(blocoDoPlanoNaTela(es.idioma(), {{u"plano"_s, u"P"_s}})
                .startsWith(u"--- EL PLAN ESTÁ EN PANTALLA\n"_s));
}

// The engine hears the agent through the protocol client it adopted.
void TestMotorAtualizacoes::chegaPeloClienteDoProtocolo() {
    Motor m(u"/proj"_s, u"p1"_s, u"pt"_s, false);
    const auto [cliente, transporte] = clienteNaMemoria();
    m.adotar(cliente);

    QJsonObject nota{{"jsonrpc"_L1, "2.0"_L1}, {"method"_L1, "session/update"_L1}};
    nota.insert("params"_L1, fala(u"Oi"_s));
    transporte->injetar(nota);
    TV_ESPERAR(m.transcricao().resposta() == u"Oi", 5000, m.transcricao().resposta());
    QCOMPARE(m.passos().size(), 1);
    QCOMPARE(m.passos().first().texto, u"Oi"_s);
}

void TestMotorAtualizacoes::telaAvisadaPorQuadro_data() {
    QTest::addColumn<int>("porLeitura"); // updates the agent writes at a time
    QTest::newRow("mil de uma vez") << 1000;
    QTest::newRow("de dez em dez") << 10;
    QTest::newRow("uma por vez") << 1;
}

// A burst of updates reaches the per-event listeners one by one, and a screen in at most one
// notice per frame, the last of which shows the final state.
void TestMotorAtualizacoes::telaAvisadaPorQuadro() {
    QFETCH(int, porLeitura);
    const int total = 1000;
    Motor m(u"/proj"_s, u"p1"_s, u"pt"_s, false);
    const auto [cliente, transporte] = clienteNaMemoria();
    m.adotar(cliente);
    int eventos = 0;
    int avisosDeTela = 0;
    QString vistoNaTela;
    connect(&m, &Motor::mudou, &m, [&] { ++eventos; });
    connect(&m, &Motor::mudouNaTela, &m, [&] {
        ++avisosDeTela;
        vistoNaTela = m.respostaAtual();
    });

    QElapsedTimer relogio;
    relogio.start();
    QByteArray lote;
    QString esperado;
    for (int i = 1; i <= total; ++i) {
        QJsonObject nota{{"jsonrpc"_L1, "2.0"_L1}, {"method"_L1, "session/update"_L1}};
        nota.insert("params"_L1, fala(u"p%1 "_s.arg(i)));
        lote += QJsonDocument(nota).toJson(QJsonDocument::Compact) + '\n';
        esperado += u"p%1 "_s.arg(i);
        if (i % porLeitura == 0) {
            transporte->injetar(std::exchange(lote, {}));
            QCoreApplication::processEvents(); // the next read comes on a later pass
        }
    }
    TV_ESPERAR(eventos == total && !m.temAvisoDeTelaPendente(), 10000,
               u"%1 events, notice pending %2"_s.arg(eventos).arg(m.temAvisoDeTelaPendente()));
    const qint64 decorrido = relogio.elapsed();
    const QString estado = u"%1 screen notices in %2 ms"_s.arg(avisosDeTela).arg(decorrido);

    // The last notice saw the final state, and none follows it.
    QCOMPARE(vistoNaTela, esperado.trimmed());
    const int vistos = avisosDeTela;
    QTest::qWait(3 * int(AvisoPorQuadro::quadroPadrao.count()));
    QCOMPARE(avisosDeTela, vistos);
    // One notice for one burst; for a stream, at most one per frame besides the first (a
    // timer may fire up to 5 % early).
    if (porLeitura == total)
        QVERIFY2(avisosDeTela == 1, qPrintable(estado));
    QVERIFY2(avisosDeTela >= 1 &&
                 avisosDeTela <= 2 + decorrido * 100 / 95 / AvisoPorQuadro::quadroPadrao.count(),
             qPrintable(estado));
}

QTEST_GUILESS_MAIN(TestMotorAtualizacoes)
#include "test_motor_atualizacoes.moc"
