// ctest-labels: integracao qualidade
// ctest-timeout: 600
// The real agent program (pinned in tools/), offline, started by the engine with its own
// configuration for a product project: the tester's side session runs as the configuration's
// tester agent (its prompt file reaches the model), and the preview tool server the
// configuration starts answers the agent with the running preview's address.
#include "agente/acp/acp_cliente.h"
#include "agente/motor/base_do_motor.h"
#include "agente/motor/depois/testes_da_qualidade.h"
#include "agente/previa.h"
#include "base/costuras.h"
#include "base/erro.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/opencode_offline.h"
#include "support/trilha_teste.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Goes into the instalarPonte seam, so that step finishes at once with an empty list instead of
// doing any work.
QCoro::Task<QStringList> jaInstalada() {
    co_return QStringList{};
}

// The engine's base on the real agent, offline, for a product project, with the quality tests
// over it; the person allows whatever the agent asks.
struct AgenteDeVerdade {
    // Members are built top to bottom and destroyed bottom to top. The project path needs amb, the
    // model needs the service, and testes holds on to *base, so keep this order: testes goes first
    // at the end, then the base, and the fakes and the environment outlive both.
    AmbienteTeste amb;
    ServicoFalso servico;
    ModeloFalso modelo{servico};
    QString projeto = amb.raiz() + u"/projeto"_s;
    std::unique_ptr<BaseDoMotor> base;
    std::unique_ptr<TestesDaQualidade> testes;

    // The base of the engine is made last, once the fake service, the seams, the stored program
    // path and the project folder are in place. It is only constructed here; each test opens it.
    AgenteDeVerdade() {
        servico.imitarServico();
        servico.usarComoServico();
        OpencodeOffline::semSaidaParaFora(amb);
        const QString node = QStandardPaths::findExecutable(u"node"_s);
        // Only node can be found, at the path looked up once above. Any other name, or a machine
        // without node, gives nullopt.
        costuras().acharPrograma = [node](QString nome) -> QCoro::Task<std::optional<QString>> {
            if (nome == u"node"_s && !node.isEmpty())
                co_return node;
            co_return std::nullopt;
        };
        costuras().instalarPonte = jaInstalada;
        aguardar(Cofre::gravar(u"chave_proxy"_s, u"tv_chave-de-teste"_s));
        aguardar(Guardar::iniciar());
        aguardar(Guardar::definirTexto(u"caminho_motor"_s, OpencodeOffline::programa()));
        QDir().mkpath(projeto);
        modelo.definirPadrao(RespostaModelo::deTexto(u"Pronto."_s));
        base = std::make_unique<BaseDoMotor>(projeto, u"pj1"_s, u"pt"_s, false);
        testes = std::make_unique<TestesDaQualidade>(*base);
        // Answers each permission request with "once", but from a zero timer, so the answer is not
        // given inside the mudou emission. Several emissions can queue several timers for one
        // request, hence the second respondido check. The lambda holds the shared pointer, which
        // keeps the request alive until the timer fires.
        QObject::connect(base.get(), &BaseDoMotor::mudou, base.get(), [m = base.get()] {
            const PedidoPermissaoPtr p = m->perguntas().naTela();
            if (p && !p->respondido())
                QTimer::singleShot(0, p.get(), [p] {
                    if (!p->respondido())
                        p->responder(u"once"_s);
                });
        });
    }
    // The engine closes first, while the store, the model and the service still exist; the members
    // are destroyed only after this body.
    ~AgenteDeVerdade() {
        aguardar(base->fechar());
        Guardar::fechar();
    }

    // Text for a failing check: the engine's trail, then for each model request its model, its
    // tool names and the first 400 characters of its tool results.
    QString mostrar() const {
        QStringList r{base->trilha().join(u'\n')};
        for (const QJsonObject& p : modelo.pedidos())
            r << u"model: "_s + p.value(u"model"_s).toString() + u" tools: "_s +
                     ModeloFalso::nomesDasFerramentas(p).join(u' ') + u"\nresults: "_s +
                     ModeloFalso::mensagensDe(p, u"tool"_s).left(400);
        return r.join(u'\n');
    }
};

} // namespace

class TestTestesOpencode : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void testadorRodaComoOAgenteDaConfiguracao();
    void agenteVeOEnderecoDaPrevia();
};

// Qt Test runs this before the tests, and a skip or failure here keeps them from running.
void TestTestesOpencode::initTestCase() {
    TV_EXIGIR(Componentes::faltaOAgente());
}

// Opens the engine, runs the tester once, then looks for the proof in three places: the requests
// the fake model received, the engine's trail, and the main reply, which must not change.
void TestTestesOpencode::testadorRodaComoOAgenteDaConfiguracao() {
    AgenteDeVerdade a;
    aguardar(a.base->abrir(), 120000);
    QVERIFY2(a.base->estado() == EstadoMotor::pronto, qPrintable(a.mostrar()));
    const QString testador =
        QString::fromUtf8(lerArquivo(*a.base->pastaConfig() + u"/testador.md"_s)).trimmed();
    // An empty prompt would make the contains check below true for any request, since every string
    // contains the empty one.
    QVERIFY(!testador.isEmpty());
    // Only a request whose system text speaks of the quality controller gets the tester's answer:
    // a sentence, then JSON on a line of its own. Other requests are left to the model's default.
    a.modelo.aoPedir([](const QJsonObject& pedido) -> std::optional<RespostaModelo> {
        if (ModeloFalso::mensagensDe(pedido, u"system"_s).contains(u"quality controller"_s))
            return RespostaModelo::deTexto(u"Nenhum teste ainda.\n{\"testes\": 0}"_s);
        return std::nullopt;
    });

    aguardar(a.testes->rodarTestador(u"equilibrado"_s, u"Escreva os testes."_s), 400000);
    QVERIFY2(!a.base->transcricao().sessaoLateral(), qPrintable(a.mostrar()));
    // The model request of the side session carries the tester's own prompt file, and the
    // session's reply is what the engine logs.
    bool achou = false;
    // Both marks must sit in the same request, the prompt file's first 200 characters as system
    // text and the task as user text; found in two separate requests they would prove nothing.
    for (const QJsonObject& p : a.modelo.pedidosDe(u"equilibrado"_s)) {
        const QString sistema = ModeloFalso::mensagensDe(p, u"system"_s);
        if (sistema.contains(testador.left(200)) &&
            ModeloFalso::textoDoUsuario(p).contains(u"Escreva os testes."_s))
            achou = true;
    }
    QVERIFY2(achou, qPrintable(a.mostrar()));
    // The model wrote a sentence and {"testes": 0} with a space. The logged form has neither, so
    // the JSON was picked out of the reply and written anew.
    QVERIFY2(temLinha(*a.base, u"qualidade: testador respondeu {\"testes\":0}"_s),
             qPrintable(a.mostrar()));
    // The tester's words stay out of the main session's reply.
    QCOMPARE(a.base->transcricao().resposta(), QString());
}

void TestTestesOpencode::agenteVeOEnderecoDaPrevia() {
    TV_EXIGIR(Componentes::falta(u"node"_s, u"nodejs"_s));
    AgenteDeVerdade a;
    // Written before the engine opens. The test starts no server on that port: the file alone
    // makes the preview count as running.
    escreverArquivo(arquivoUrlDaPrevia(a.projeto), "http://127.0.0.1:5173");
    // Call the preview-state tool by the name the agent lists it under, then answer.
    QString ferramenta;
    // Called for each model request, so it works by state: with no tool result yet it asks for the
    // tool, and once a result is there it answers in text.
    a.modelo.aoPedir([&ferramenta](const QJsonObject& pedido) -> std::optional<RespostaModelo> {
        if (pedido.value(u"model"_s).toString() != u"equilibrado"_s)
            return std::nullopt;
        // Checked before the tool is chosen; otherwise each new request would call the tool again
        // and the turn would not end.
        if (!ModeloFalso::mensagensDe(pedido, u"tool"_s).isEmpty())
            return RespostaModelo::deTexto(u"A prévia está no ar."_s);
        // Matched by its ending, as the agent may list the tool under a longer name.
        for (const QString& nome : ModeloFalso::nomesDasFerramentas(pedido))
            if (nome.endsWith(u"preview_status"_s))
                ferramenta = nome;
        // Without the tool the turn still ends normally, and the check on ferramenta further down
        // fails with the details.
        if (ferramenta.isEmpty())
            return RespostaModelo::deTexto(u"Sem ferramenta da prévia."_s);
        return RespostaModelo::comFerramenta(ferramenta, {});
    });
    aguardar(a.base->abrir(), 120000);
    QVERIFY2(a.base->estado() == EstadoMotor::pronto, qPrintable(a.mostrar()));
    const QJsonObject config =
        QJsonDocument::fromJson(lerArquivo(*a.base->pastaConfig() + u"/opencode.json"_s)).object();
    // Checked apart from the tool call, to tell a missing entry in the configuration from a server
    // that does not answer.
    QVERIFY2(config[u"mcp"_s][u"previa"_s].isObject(), qPrintable(a.mostrar()));

    const QJsonObject params{
        {u"sessionId"_s, a.base->sessao().value_or(QString())},
        {u"prompt"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s},
                                             {u"text"_s, u"A prévia está rodando?"_s}}}}};
    QJsonObject fim;
    try {
        // The outer wait is longer than the call's own 300 s, so a stuck turn ends in the call's
        // exception, which is reported with the trail.
        fim = aguardar(a.base->cliente()->chamar(u"session/prompt"_s, params, 300s), 320000);
    } catch (const std::exception& e) {
        QFAIL(qPrintable(textoDoErro(e) + u"\n"_s + a.mostrar()));
    }
    QCOMPARE(fim.value(u"stopReason"_s).toString(), u"end_turn"_s);
    QVERIFY2(!ferramenta.isEmpty(), qPrintable(a.mostrar()));
    // The tool's result appears in the request made after the call, so the last one is the one to
    // read.
    const QList<QJsonObject> pedidos = a.modelo.pedidosDe(u"equilibrado"_s);
    QVERIFY2(ModeloFalso::mensagensDe(pedidos.constLast(), u"tool"_s)
                 .contains(u"The preview is running at http://127.0.0.1:5173"_s),
             qPrintable(a.mostrar()));
}

QTEST_GUILESS_MAIN(TestTestesOpencode)
#include "test_testes_opencode.moc"
