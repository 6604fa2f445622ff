// ctest-labels: motor
// What acts on the agent's session from outside a turn's own flow: the person's cancel (a
// waiting question, the side session, the terminals' trees, a cancel while the agent opens),
// the race of a turn's waits against it, a request injected into the prompt in flight, and the
// agent's summaries. The scripted fake agent plays the agent; exact answers go through the
// in-memory transport. Where a test sets the engine's state by hand, the interventions are built
// over the engine's base; the rest goes through the facade.
#include "agente/acp/acp_cliente.h"
#include "agente/acp/transporte_processo.h"
#include "agente/motor/base_do_motor.h"
#include "agente/motor/motor.h"
#include "agente/motor/sinal_de_cancelamento.h"
#include "agente/motor/turno/intervencoes.h"
#include "base/costuras.h"
#include "fakes/agente_falso.h"
#include "maquina/processo_vivo.h"
#include "nucleo/guardar.h"
#include "nucleo/modo_agente.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/partida_teste.h"
#include "support/processos_teste.h"
#include "support/transporte_acp.h"
#include "support/trilha_teste.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

using F = AgenteFalso;

// Used in failure messages: one compact line per message, cut at 400 characters so that a long
// prompt does not bury the rest.
QString textoDe(const QList<QJsonObject>& msgs) {
    QStringList l;
    for (const auto& m : msgs)
        l << QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)).left(400);
    return l.join(u'\n');
}

// A pattern for F::espera and not a full message: it names only the members that matter.
QJsonObject cancelamentoDe(const QString& sessao) {
    return {{"method"_L1, u"session/cancel"_s},
            {"params"_L1, QJsonObject{{"sessionId"_L1, sessao}}}};
}

// Ends the prompt that an earlier F::espera stored under this name. "$id:" plus the name stands
// for that request's id, which the script cannot know in advance.
QJsonObject fimDe(const QString& nome, const QString& motivo) {
    return F::envia({{"jsonrpc"_L1, u"2.0"_s},
                     {"id"_L1, u"$id:"_s + nome},
                     {"result"_L1, QJsonObject{{"stopReason"_L1, motivo}}}});
}

// Chunks with different message ids become separate paragraphs of the answer, which the injection
// test relies on.
QJsonObject pedaco(const QString& id, const QString& texto) {
    return F::atualiza(u"ses_1"_s,
                       {{"sessionUpdate"_L1, u"agent_message_chunk"_s},
                        {"messageId"_L1, id},
                        {"content"_L1, QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, texto}}}});
}

// The parameters of a permission request for a shell command, with one option to allow it once and
// one to reject it once.
QJsonObject perguntaDeComando(const QString& comando) {
    const QJsonArray opcoes{
        QJsonObject{
            {"optionId"_L1, u"once"_s}, {"kind"_L1, u"allow_once"_s}, {"name"_L1, u"Permitir"_s}},
        QJsonObject{
            {"optionId"_L1, u"reject"_s}, {"kind"_L1, u"reject_once"_s}, {"name"_L1, u"Não"_s}}};
    return {{"sessionId"_L1, u"ses_1"_s},
            {"options"_L1, opcoes},
            {"toolCall"_L1, QJsonObject{{"toolCallId"_L1, u"call_1"_s},
                                        {"kind"_L1, u"execute"_s},
                                        {"title"_L1, u"bash"_s},
                                        {"rawInput"_L1, QJsonObject{{"command"_L1, comando}}}}}};
}

// How many of the pids are a running "sleep".
int sonos(const QList<qint64>& pids) {
    // Reads the command name from /proc, which changes only when the forked child executes sleep.
    // A child still running the shell's code is therefore not counted too early.
    int n = 0;
    for (qint64 pid : pids)
        if (processoVivo(pid) && lerArquivo(u"/proc/%1/comm"_s.arg(pid)).trimmed() == "sleep")
            ++n;
    return n;
}

// A task that ends only when the test says so (with 7).
QCoro::Task<int> quandoMandarem(Completador<int> fim) {
    // Taken by value so that the coroutine frame holds its own handle while suspended; the test
    // completes it through another copy.
    co_return co_await fim;
}

// The engine's start reaching the fake agent, with the service out of reach.
void prepararPartida(AmbienteTeste& amb, const AgenteFalso& falso) {
    // Overload for tests that launch the agent as a real process: it points the service URL at a
    // local port where no service is expected, then hands the fake's program to the support
    // function.
    amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
    prepararPartida(amb, programaDoAgenteFalso(amb, falso));
}

// The script of a successful opening: answer initialize, then session/new with the session
// "ses_falsa". A positive delay, in milliseconds, holds back the first answer and so keeps the
// engine in its opening state for that long.
QJsonArray ateAbrir(int demoraDoInitialize = 0) {
    QJsonArray r{F::espera({{"method"_L1, u"initialize"_s}})};
    if (demoraDoInitialize > 0)
        r << F::dorme(demoraDoInitialize);
    r << F::responde({{"protocolVersion"_L1, 1}}) << F::espera({{"method"_L1, u"session/new"_s}})
      << F::responde({{"sessionId"_L1, u"ses_falsa"_s}});
    return r;
}

// The engine's base over the in-memory transport, in session "ses_1", and the interventions
// over it: exact answers to its requests.
struct NaMemoria {
    // The order of the members matters: base needs the folder from amb, and intervencoes works on
    // base, so they are built in this order and destroyed in reverse.
    AmbienteTeste amb;
    BaseDoMotor base{amb.raiz(), u"p1"_s, u"pt"_s, false};
    Intervencoes intervencoes{base};
    TransporteNaMemoria* t = nullptr;

    // Without a session the client is still adopted, but with no session id, which is the case
    // where there is nothing to inject into.
    explicit NaMemoria(bool comSessao = true) {
        const ClienteNaMemoria c = clienteNaMemoria();
        t = c.transporte;
        base.adotar(c.cliente, comSessao ? std::optional(u"ses_1"_s) : std::nullopt);
    }
    // Closing is awaited in the destructor's body, while base, intervencoes and the folder still
    // exist.
    ~NaMemoria() { aguardar(base.fechar()); }
    // Answers the last request written with this whole response body ("result" or "error").
    void responder(const QJsonObject& corpo) {
        // The id comes from the last message written, so call this after the request went out and
        // before anything else is written.
        QJsonObject r = corpo;
        r.insert("jsonrpc"_L1, u"2.0"_s);
        r.insert("id"_L1, t->mensagens().last().value("id"_L1));
        t->injetar(r);
    }
};

} // namespace

// Each test builds its own engine. Those that use BaseDoMotor set the turn's state by hand in
// place of a running turn; the last two go through Motor and its own opening.
class TestMotorIntervir : public QObject {
    Q_OBJECT
private slots:
    // Guardar is closed through a static call, so its state belongs to the process and not to a
    // test. Qt Test calls init and cleanup around every data row, which keeps one row's storage
    // from reaching the next.
    void init() { Guardar::fechar(); }
    void cleanup() { Guardar::fechar(); }

    void ouParar_data();
    void ouParar();
    void cancelarComPerguntaEsperando();
    void cancelarEnquantoAbre();
    void cancelarDerrubaOsTerminais();
    void injetarDuranteOPrompt_data();
    void injetarDuranteOPrompt();
    void injetarForaDoPromptNadaFaz_data();
    void injetarForaDoPromptNadaFaz();
    void resumos_data();
    void resumos();
    void compactarAbreOAgenteAntes();
    void desfazerComOAgenteFechado();
};

// --- The cancel signal and the race against it -------------------------------------------

void TestMotorIntervir::ouParar_data() {
    QTest::addColumn<bool>("comTurno");
    QTest::addColumn<bool>("canceladoAntes");
    QTest::addColumn<bool>("cancelarDurante");
    QTest::addColumn<std::optional<int>>("esperado");

    // Without a turn there is no signal to race against: the cancel does not cut the wait short,
    // and the future's 7 comes through.
    QTest::newRow("sem turno: o próprio futuro") << false << false << true << std::optional(7);
    QTest::newRow("o futuro acaba primeiro") << true << false << false << std::optional(7);
    QTest::newRow("cancelado durante") << true << false << true << std::optional<int>();
    // The signal fired before the race began, so the race must look at its present state and not
    // only wait for a later event.
    QTest::newRow("já cancelado") << true << true << false << std::optional<int>();
}

void TestMotorIntervir::ouParar() {
    QFETCH(bool, comTurno);
    QFETCH(bool, canceladoAntes);
    QFETCH(bool, cancelarDurante);
    QFETCH(std::optional<int>, esperado);

    AmbienteTeste amb;
    BaseDoMotor base(amb.raiz(), u"p1"_s, u"pt"_s, false);
    Intervencoes intervencoes(base);
    // Arming creates the signal; without it sinalDeCancelamento() stays null.
    if (comTurno)
        base.armarCancelamento();
    QCOMPARE(base.sinalDeCancelamento() != nullptr, comTurno);
    if (canceladoAntes)
        aguardar(intervencoes.cancelar());

    Completador<int> fim;
    // The leading "::" picks the free function, which this member of the same name would otherwise
    // hide.
    auto corrida = ::ouParar(base.sinalDeCancelamento(), quandoMandarem(fim));
    // Lets the race settle into waiting, so that the cancel arrives during it.
    QTest::qWait(20);
    if (cancelarDurante)
        aguardar(intervencoes.cancelar());
    if (!esperado) {
        // Ends on the cancel alone: the future is still pending.
        QCOMPARE(aguardar(std::move(corrida), 10000), std::nullopt);
        // The race is over but the task it waited on is not: completing it lets that task end
        // before the final check on loose tasks.
        fim.concluir(7);
    } else {
        // The future is completed first and the race read afterwards. In the row without a turn
        // the cancel has already happened by now, and 7 must still win.
        fim.concluir(7);
        QCOMPARE(aguardar(std::move(corrida), 10000), esperado);
    }
    // The cancelled mark is kept apart from the signal: in the row without a turn it is set
    // although no signal exists.
    QCOMPARE(base.cancelado(), canceladoAntes || cancelarDurante);
    if (comTurno)
        QCOMPARE(base.sinalDeCancelamento()->disparado(), canceladoAntes || cancelarDurante);
    // The next turn starts clear.
    base.armarCancelamento();
    // Arming again clears the mark and yields an unfired signal; otherwise an old cancel would
    // stop the next turn at once.
    QVERIFY(!base.cancelado());
    QVERIFY(!base.sinalDeCancelamento()->disparado());
    base.desarmarCancelamento();
    QCOMPARE(base.sinalDeCancelamento(), nullptr);
    // Waits for tasks that nobody awaits any more, such as the one the race left behind, so that
    // they do not run into the next test.
    QVERIFY(aguardar(aguardarSoltos(10s)));
}

// --- Cancel -------------------------------------------------------------------------------

void TestMotorIntervir::cancelarComPerguntaEsperando() {
    AmbienteTeste amb;
    // Saved before the engine is built: the test needs the permission request to reach the screen
    // and wait there.
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    BaseDoMotor base(amb.raiz(), u"p1"_s, u"pt"_s, false);
    Intervencoes intervencoes(base);
    // The agent asks under id 0 while its prompt is open, expects a cancel for each of the two
    // sessions and an answer to its question, and only then ends the prompt. Leaving the question
    // unanswered would keep the prompt open.
    AgenteFalso falso(amb.raiz(), QJsonArray{
                                      F::espera({{"method"_L1, u"session/prompt"_s}}, u"p"_s),
                                      F::pede(0, u"session/request_permission"_s,
                                              perguntaDeComando(u"npm run dev"_s)),
                                      F::espera(cancelamentoDe(u"ses_1"_s)),
                                      F::espera(cancelamentoDe(u"ses_lateral"_s)),
                                      F::espera({{"id"_L1, 0}}, u"resposta"_s),
                                      fimDe(u"p"_s, u"cancelled"_s),
                                  });
    AcpCliente* cliente = adotarFalso(base, falso, amb.raiz());
    // Naming a side session is what makes the engine owe a second cancel.
    base.transcricao().definirSessaoLateral(u"ses_lateral"_s);
    base.armarCancelamento();
    base.definirEstado(EstadoMotor::trabalhando);

    // Started but not awaited: the question arrives while the prompt is in flight.
    auto prompt = base.prompt().enviar(cliente, u"ses_1"_s, u"Suba o servidor"_s, u"rapido"_s, 60s);
    TV_ESPERAR(base.perguntas().naTela(), 10000, textoDe(falso.recebidas()));
    QCOMPARE(base.transcricao().passos().last().tipo, TipoPasso::permissao);

    aguardar(intervencoes.cancelar());
    QVERIFY(base.cancelado());
    QVERIFY(base.sinalDeCancelamento()->disparado());
    // The cancel does not abandon the prompt; it ends with the agent's own answer, whose stop
    // reason is "cancelled".
    const QJsonObject fim = aguardar(std::move(prompt), 20000);
    QCOMPARE(fim.value("stopReason"_L1).toString(), u"cancelled"_s);
    // The question leaves both the screen and the transcript, so nobody can answer it after the
    // cancel.
    QCOMPARE(base.perguntas().naTela(), nullptr);
    const QList<Passo> passos = base.transcricao().passos();
    QVERIFY(passos.isEmpty() || passos.last().tipo != TipoPasso::permissao);

    const QList<QJsonObject> recebidas = falso.recebidas();
    QCOMPARE(comMetodo(recebidas, u"session/cancel"_s).size(), 2);
    QJsonObject resposta;
    // toInt(-1) keeps messages without a numeric id from passing as 0, and the check on "method"
    // leaves out requests of the engine that carry the same number.
    for (const QJsonObject& m : recebidas)
        if (m.value("id"_L1).toInt(-1) == 0 && !m.contains("method"_L1))
            resposta = m;
    // The protocol nests the outcome: a cancelled question is a normal result and not an error.
    QCOMPARE(resposta.value("result"_L1).toObject(),
             (QJsonObject{{"outcome"_L1, QJsonObject{{"outcome"_L1, u"cancelled"_s}}}}));
    aguardar(base.fechar());
}

void TestMotorIntervir::cancelarEnquantoAbre() {
    AmbienteTeste amb;
    // The 800 ms before the answer to initialize give the test time to cancel while the agent is
    // still opening.
    AgenteFalso falso(amb.raiz(), ateAbrir(800));
    prepararPartida(amb, falso);
    const QString projeto = amb.raiz() + u"/projeto"_s;
    QDir().mkpath(projeto);
    BaseDoMotor base(projeto, u"p1"_s, u"pt"_s, false);
    Intervencoes intervencoes(base);
    base.armarCancelamento();

    auto abrindo = base.abrir();
    // The trail line shows that the process launch has begun; cancelling sooner could miss the
    // opening altogether.
    TV_ESPERAR(!linhasCom(base, u"abrir: subindo processo"_s).isEmpty(), 20000,
               base.trilha().join(u'\n'));
    QCOMPARE(base.estado(), EstadoMotor::abrindo);
    Completador<int> fim;
    // Plays a wait of the turn that goes on while the agent opens.
    auto corrida = ::ouParar(base.sinalDeCancelamento(), quandoMandarem(fim));

    aguardar(intervencoes.cancelar());
    // The wait ends although its future is pending and the opening has not been awaited.
    QCOMPARE(aguardar(std::move(corrida), 10000), std::nullopt);
    QVERIFY(base.cancelado());
    QVERIFY(base.sinalDeCancelamento()->disparado());
    fim.concluir(7);

    // The cancel does not abort the opening: the engine still becomes ready, and the mark survives
    // it, so the turn can see that it was cancelled.
    aguardar(std::move(abrindo), 30000);
    QCOMPARE(base.estado(), EstadoMotor::pronto);
    QVERIFY(base.cancelado());
    aguardar(base.fechar());
    const QList<QJsonObject> recebidas = falso.recebidas();
    // The cancel came before session/new was answered, so there was no session to name, and none
    // may be sent later either.
    QVERIFY2(comMetodo(recebidas, u"session/cancel"_s).isEmpty(), qPrintable(textoDe(recebidas)));
    QVERIFY(aguardar(aguardarSoltos(10s)));
}

void TestMotorIntervir::cancelarDerrubaOsTerminais() {
    AmbienteTeste amb;
    // Shortens the grace between the terminate signal and the kill, which this test has to wait
    // out.
    costuras().pacienciaDoMatar = 500ms;
    BaseDoMotor base(amb.raiz(), u"p1"_s, u"pt"_s, false);
    Intervencoes intervencoes(base);
    // The shell and its foreground sleep ignore the terminate signal; only the kill after the
    // grace ends them.
    AgenteFalso falso(
        amb.raiz(),
        QJsonArray{
            F::pede(0, u"terminal/create"_s,
                    {{"command"_L1, u"sh"_s},
                     {"args"_L1, QJsonArray{u"-c"_s, u"sleep 300 & trap \"\" TERM; sleep 300"_s}}}),
            F::espera({{"id"_L1, 0}}),
        });
    adotarFalso(base, falso, amb.raiz());
    TV_ESPERAR(base.terminais().terminais().contains(u"term1"_s), 10000,
               textoDe(falso.recebidas()));
    // The tree is collected before the cancel: once the shell is dead, its children can no longer
    // be found through it.
    const qint64 raiz = base.terminais().terminais().value(u"term1"_s)->pid();
    // Both sleeps running: the foreground one came after the trap and inherits it.
    QList<qint64> arvore;
    // The comma expression collects the tree again on each poll and then tests it, so arvore ends
    // up holding the list that passed. The shell is in it but does not count as a sleep.
    TV_ESPERAR((arvore = QList<qint64>{raiz} + descendentesDe(raiz), sonos(arvore) == 2), 10000,
               estadoDe(arvore));

    base.definirEstado(EstadoMotor::trabalhando);
    aguardar(intervencoes.cancelar());
    // Polls for the deaths, since processes may take a moment to disappear after the kill. The
    // background sleep is in the list too, so ending the shell alone would not do.
    TV_ESPERAR(std::none_of(arvore.begin(), arvore.end(), processoVivo), 20000, estadoDe(arvore));
    // Killed, not forgotten: the agent may still read what it printed.
    QVERIFY(base.terminais().terminais().contains(u"term1"_s));
    aguardar(base.fechar());
}

// --- Injection ------------------------------------------------------------------------------

void TestMotorIntervir::injetarDuranteOPrompt_data() {
    // An injection the agent refuses must not disturb the prompt already running; both rows share
    // the checks on that prompt.
    QTest::addColumn<bool>("comErro");
    QTest::newRow("aceito") << false;
    QTest::newRow("respondido com erro") << true;
}

void TestMotorIntervir::injetarDuranteOPrompt() {
    QFETCH(bool, comErro);

    AmbienteTeste amb;
    escreverArquivo(amb.raiz() + u"/lista.txt"_s, "pão\nleite\n");
    escreverArquivo(amb.raiz() + u"/tela.png"_s, "PNG");
    const QList<Anexo> anexos{Anexo(amb.raiz() + u"/lista.txt"_s),
                              Anexo(amb.raiz() + u"/tela.png"_s)};
    // Built by the engine's own function, so the test checks that the blocks are passed on
    // unchanged and in order, not how an attachment is encoded.
    const QList<JsonOrdenado> blocos = aguardar(blocosDosAnexos(anexos));

    // The second prompt is awaited while the first is still unanswered. The script answers p2
    // before p1, so the injected request ends inside the turn it joined.
    QJsonArray roteiro{
        F::espera({{"method"_L1, u"session/prompt"_s}}, u"p1"_s),
        pedaco(u"m1"_s, u"Começando."_s),
        F::espera({{"method"_L1, u"session/prompt"_s}}, u"p2"_s),
    };
    if (comErro) {
        roteiro << F::envia(
            {{"jsonrpc"_L1, u"2.0"_s},
             {"id"_L1, u"$id:p2"_s},
             {"error"_L1, QJsonObject{{"code"_L1, -32603}, {"message"_L1, u"ocupado demais"_s}}}});
    } else {
        roteiro << pedaco(u"m2"_s, u"Li o pedido."_s) << fimDe(u"p2"_s, u"end_turn"_s);
    }
    roteiro << fimDe(u"p1"_s, u"end_turn"_s);
    AgenteFalso falso(amb.raiz(), roteiro);

    BaseDoMotor base(amb.raiz(), u"p1"_s, u"pt"_s, false);
    Intervencoes intervencoes(base);
    AcpCliente* cliente = adotarFalso(base, falso, amb.raiz());
    const Transcricao& transcricao = base.transcricao();
    // Sets by hand what a turn would have: an armed signal, an empty transcript and the working
    // state.
    base.armarCancelamento();
    base.transcricao().zerar();
    base.definirEstado(EstadoMotor::trabalhando);
    auto prompt = base.prompt().enviar(cliente, u"ses_1"_s, u"Faça a lista"_s, u"rapido"_s, 60s);
    // Holds at once, before any event is processed: the prompt accepts injections from the moment
    // it is sent, not from the agent's first reply.
    QVERIFY(base.prompt().aceitaInjecao());
    // The agent is in the middle of a model call: the cut comes with the next one.
    TV_ESPERAR(transcricao.resposta() == u"Começando."_s, 10000, transcricao.resposta());

    // Returns after the agent has answered the injected request, so a refusal is already in the
    // trail when the lines are read next.
    aguardar(intervencoes.injetar(u"Inclua ovos"_s, anexos), 20000);
    const QStringList linhas = linhasCom(base, u"injetar: "_s);
    // "Inclua ovos" has 11 characters; the attachments are counted apart.
    QCOMPARE(linhas.value(0), u"injetar: 11 caracteres no turno em andamento (+2 anexo(s))"_s);

    // The injected request: the text, then the two blocks, members in their order.
    const QList<QJsonObject> prompts = comMetodo(falso.recebidas(), u"session/prompt"_s);
    QCOMPARE(prompts.size(), 2);
    QJsonArray esperado{QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, u"Inclua ovos"_s}}};
    for (const JsonOrdenado& b : blocos)
        esperado << b.paraValor();
    // QJsonObject compares without regard to the order of members, so this proves the content
    // only; the raw bytes below prove the order.
    QCOMPARE(prompts[1].value("params"_L1).toObject(),
             (QJsonObject{{"sessionId"_L1, u"ses_1"_s}, {"prompt"_L1, esperado}}));
    // The fake logs one message per line. The client was adopted without an opening handshake, so
    // index 1 is the second prompt.
    const QByteArray linhaCrua = lerArquivo(falso.registro()).split('\n').value(1);
    const QByteArray ordem =
        R"("params":{"sessionId":"ses_1","prompt":[{"type":"text","text":"Inclua ovos"},{"type":"resource","resource":{"uri":")";
    QVERIFY2(linhaCrua.contains(ordem), linhaCrua.constData());

    // The first prompt ends normally in both rows, even when the injected one was refused.
    QCOMPARE(aguardar(std::move(prompt), 20000).value("stopReason"_L1).toString(), u"end_turn"_s);
    if (comErro) {
        // The second line carries the agent's error. No cut may remain, since no reply to the
        // injected text began.
        QCOMPARE(linhas.size(), 2);
        QVERIFY2(linhas[1].startsWith(u"injetar: "_s) && linhas[1].contains(u"ocupado demais"_s),
                 qPrintable(linhas[1]));
        QCOMPARE(transcricao.cortes(), QList<Corte>());
    } else {
        QCOMPARE(linhas.size(), 1);
        // The cut sits where the agent's reply to the injected request begins.
        TV_ESPERAR(transcricao.resposta().endsWith(u"Li o pedido."_s), 10000,
                   transcricao.resposta());
        QCOMPARE(transcricao.resposta(), u"Começando.\n\nLi o pedido."_s);
        // The offset 12 is the 10 characters of "Começando." plus the two line feeds that separate
        // the paragraphs.
        QCOMPARE(transcricao.cortes(), (QList<Corte>{Corte{1, 12}}));
    }
    aguardar(base.fechar());
}

// Each row breaks one condition for injecting: a prompt in flight, a turn not cancelled, and a
// session.
void TestMotorIntervir::injetarForaDoPromptNadaFaz_data() {
    QTest::addColumn<bool>("promptNoAr");
    QTest::addColumn<bool>("cancelado");
    QTest::addColumn<bool>("comSessao");
    QTest::newRow("o prompt já voltou") << false << false << true;
    QTest::newRow("turno cancelado") << true << true << true;
    QTest::newRow("sem sessão") << true << false << false;
}

void TestMotorIntervir::injetarForaDoPromptNadaFaz() {
    QFETCH(bool, promptNoAr);
    QFETCH(bool, cancelado);
    QFETCH(bool, comSessao);

    NaMemoria m(comSessao);
    // Sets the flag directly, so no prompt is ever written and the counts below stay simple.
    m.base.prompt().definirAceitaInjecao(promptNoAr);
    if (cancelado)
        aguardar(m.intervencoes.cancelar());
    // Taken after the cancel, which may itself write messages or trail lines that are not the
    // injection's.
    const qsizetype escritas = m.t->escritas().size();
    const QStringList trilha = m.base.trilha();

    // The test never creates x.txt; the injection must end quietly all the same.
    aguardar(m.intervencoes.injetar(u"mais uma coisa"_s, {Anexo(m.amb.raiz() + u"/x.txt"_s)}),
             5000);
    QCOMPARE(m.t->escritas().size(), escritas);
    QCOMPARE(m.base.trilha(), trilha);
    // A cut left waiting here would be placed at some later, unrelated reply.
    QCOMPARE(m.base.transcricao().esperaDoCorte(), std::nullopt);
}

// --- Summaries ------------------------------------------------------------------------------

void TestMotorIntervir::resumos_data() {
    QTest::addColumn<bool>("desfazer");
    QTest::addColumn<std::optional<QJsonObject>>("resposta"); // none: the agent stays silent
    QTest::addColumn<bool>("esperado");
    QTest::addColumn<QString>("linha"); // the start of the trail line, "" for none

    const auto resultado = [](const QJsonValue& v) { return QJsonObject{{"result"_L1, v}}; };
    const QJsonObject erro{
        {"error"_L1, QJsonObject{{"code"_L1, -32601}, {"message"_L1, u"Method not found"_s}}}};
    // Both requests go through the same cases and differ in the key of the result and in the
    // wording of the trail.
    for (const bool desfazer : {false, true}) {
        const QString chave = desfazer ? u"desfeito"_s : u"resumiu"_s;
        const QString falhou = desfazer ? u"desfazer resumo falhou: "_s : u"compactar falhou: "_s;
        const QString nome = desfazer ? u"desfazer: "_s : u"compactar: "_s;
        const auto linha = [&](const char* caso) {
            return (nome + QString::fromUtf8(caso)).toUtf8();
        };
        QTest::newRow(linha("feito").constData())
            << desfazer << std::optional(resultado(QJsonObject{{chave, true}})) << true
            << QString();
        // A plain "false" is a valid answer: the caller gets false and the trail stays empty,
        // unlike the failures below.
        QTest::newRow(linha("não feito").constData())
            << desfazer << std::optional(resultado(QJsonObject{{chave, false}})) << false
            << QString();
        // Only a real boolean counts; the text "true" is read as not done, without a trail line.
        QTest::newRow(linha("texto em vez de true").constData())
            << desfazer << std::optional(resultado(QJsonObject{{chave, u"true"_s}})) << false
            << QString();
        // A result that is not an object turns into an error that quotes the value, which keeps it
        // apart from an answer of "not done".
        QTest::newRow(linha("resultado não é mapa").constData())
            << desfazer << std::optional(resultado(true)) << false
            << falhou + u"AcpErro(-32000): resultado que não é um objeto: true"_s;
        QTest::newRow(linha("resultado nulo").constData())
            << desfazer << std::optional(resultado(QJsonValue())) << false
            << falhou + u"AcpErro(-32000): resultado que não é um objeto: null"_s;
        QTest::newRow(linha("método desconhecido").constData())
            << desfazer << std::optional(erro) << false
            << falhou + u"AcpErro(-32601): Method not found"_s;
        // The expected text stops after the code because the row checks only how the line starts.
        QTest::newRow(linha("sem resposta no prazo").constData())
            << desfazer << std::optional<QJsonObject>() << false << falhou + u"AcpErro(-32000)"_s;
    }
}

void TestMotorIntervir::resumos() {
    QFETCH(bool, desfazer);
    QFETCH(std::optional<QJsonObject>, resposta);
    QFETCH(bool, esperado);
    QFETCH(QString, linha);

    NaMemoria m;
    m.base.definirEstado(EstadoMotor::pronto);
    // Short deadlines keep the silent row quick. They are set before the request, which is sent
    // with the limits in force at that time.
    LimitesDoMotor limites;
    limites.compactar = 300ms;
    limites.desfazerResumo = 300ms;
    m.base.definirLimites(limites);
    // Calling starts the task up to its first wait, so the request is already written when the
    // next statement reads it, without an event loop pass.
    auto pedido =
        desfazer ? m.intervencoes.desfazerResumo() : m.intervencoes.compactar(u"o que importa"_s);

    const QByteArray escrita = m.t->escritas().last();
    const QByteArray esperada =
        desfazer
            ? R"({"jsonrpc":"2.0","id":1,"method":"tolvendo/desfazer_resumo","params":{"sessionId":"ses_1"}})"
            : R"({"jsonrpc":"2.0","id":1,"method":"tolvendo/compactar","params":{"sessionId":"ses_1","foco":"o que importa"}})";
    // Compares bytes, which fixes the order of the members too. The id is 1 because this is the
    // client's first request; only compactar carries "foco".
    QCOMPARE(escrita, esperada);
    if (resposta)
        m.responder(*resposta);
    // Failures are swallowed: the caller receives false and not an exception, and the reason stays
    // in the trail.
    QCOMPARE(aguardar(std::move(pedido), 10000), esperado);
    const QStringList linhas = m.base.trilha();
    if (linha.isEmpty()) {
        QCOMPARE(linhas, QStringList());
    } else {
        QCOMPARE(linhas.size(), 1);
        QVERIFY2(linhas[0].startsWith(linha), qPrintable(linhas[0]));
    }
    // Neither a failure nor a timeout may leave the engine out of its ready state.
    QCOMPARE(m.base.estado(), EstadoMotor::pronto);
}

void TestMotorIntervir::compactarAbreOAgenteAntes() {
    AmbienteTeste amb;
    // The engine starts closed, so the script has to serve the opening first. The agent then
    // reports its summary before it answers the request, which is why the report can be checked as
    // soon as compactar returns.
    QJsonArray roteiro = ateAbrir();
    roteiro << F::espera({{"method"_L1, u"tolvendo/compactar"_s},
                          {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_falsa"_s},
                                                    {"foco"_L1, u"as telas"_s}}}},
                         u"c"_s)
            << F::atualiza(u"ses_falsa"_s, {{"sessionUpdate"_L1, u"tolvendo_compactar"_s},
                                            {"estado"_L1, u"pronto"_s},
                                            {"antes"_L1, 52000},
                                            {"depois"_L1, 9000},
                                            {"manual"_L1, true}})
            << F::responde({{"resumiu"_L1, true}});
    AgenteFalso falso(amb.raiz(), roteiro);
    prepararPartida(amb, falso);
    const QString projeto = amb.raiz() + u"/projeto"_s;
    QDir().mkpath(projeto);
    Motor motor(projeto, u"p1"_s, u"pt"_s, false);

    QVERIFY2(aguardar(motor.compactar(u"as telas"_s), 30000),
             qPrintable(motor.trilha().join(u'\n')));
    QCOMPARE(motor.estado(), EstadoMotor::pronto);
    QVERIFY(motor.compactacao());
    QCOMPARE(motor.compactacao()->estado, u"pronto"_s);
    QCOMPARE(motor.compactacao()->antes, std::optional<qint64>(52000));
    QCOMPARE(motor.compactacao()->depois, std::optional<qint64>(9000));
    QVERIFY(motor.compactacao()->manual);
    // Checked with contains because the opening writes trail lines of its own.
    QVERIFY(motor.trilha().contains(u"compactar: pronto 52000 → 9000 tokens"_s));
    aguardar(motor.fechar());
}

void TestMotorIntervir::desfazerComOAgenteFechado() {
    AmbienteTeste amb;
    // The script could serve an opening, so a launch by mistake would show in recebidas().
    AgenteFalso falso(amb.raiz(), ateAbrir());
    prepararPartida(amb, falso);
    Motor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    // Unlike compactar, undoing does not open the agent: it gives false at once, with no process,
    // no client and no trail line.
    QCOMPARE(aguardar(motor.desfazerResumo(), 5000), false);
    QCOMPARE(motor.estado(), EstadoMotor::fechado);
    QCOMPARE(motor.cliente(), nullptr);
    QCOMPARE(motor.trilha(), QStringList());
    QVERIFY(falso.recebidas().isEmpty());
}

QTEST_GUILESS_MAIN(TestMotorIntervir)
#include "test_motor_intervir.moc"
