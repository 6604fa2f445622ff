// ctest-labels: acp
// The protocol client over a real child process: the scripted fake agent on stdio.
#include "agente/acp/acp_cliente.h"
#include "agente/acp/transporte_processo.h"
#include "fakes/agente_falso.h"
#include "maquina/autocura.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <csignal>
#include <exception>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Marks a call that has not ended yet. A finished call leaves compact JSON or a text that starts
// with "erro:", so neither can be mistaken for this word.
const QString pendente = u"pendente"_s;

// Waits for the task and leaves its outcome in the shared string: the result as compact JSON, or
// "erro:" and the error's text. Both parameters are taken by value so that the coroutine's frame
// owns them after the caller has moved on. Only AcpErro becomes text here.
QCoro::Task<> observar(QCoro::Task<QJsonObject> tarefa, std::shared_ptr<QString> saida) {
    try {
        *saida = QString::fromUtf8(
            QJsonDocument(co_await std::move(tarefa)).toJson(QJsonDocument::Compact));
    } catch (const AcpErro& e) {
        *saida = u"erro:"_s + e.texto();
    }
}

// Follows a call without blocking the test. QCoro tasks start at once and go on after their Task
// object is dropped, so the discarded return value is fine. The shared string keeps the place for
// the outcome alive, and the caller polls it until it differs from `pendente`.
std::shared_ptr<QString> acompanhar(QCoro::Task<QJsonObject> tarefa) {
    auto saida = std::make_shared<QString>(pendente);
    observar(std::move(tarefa), saida);
    return saida;
}

// Signal 0 delivers nothing and only asks whether the pid exists. A zombie still counts as alive,
// so a false result for our own child means it was reaped. The guard on the pid matters because
// kill with 0 would address the caller's own process group and succeed.
bool vivo(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// Running and not a zombie (an orphan's zombie may wait for a reaper in a container).
bool ativo(qint64 pid) {
    QFile f(u"/proc/%1/stat"_s.arg(pid));
    // No entry under /proc means the process is gone, which counts as not running.
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.readAll();
    // The command name stands in parentheses and may itself hold spaces or a parenthesis, so the
    // search starts from the end. In "42 (sleep) S 1" the last ")" is at index 9 and the state
    // letter at 11, two places further on.
    const qsizetype fecha = stat.lastIndexOf(')');
    return fecha > 0 && stat.size() > fecha + 2 && stat.at(fecha + 2) != 'Z';
}

// A client over a child process, with everything it reports collected, in a temporary HOME.
struct Bancada {
    AmbienteTeste amb;
    QStringList logs;
    QList<AcpAviso> avisos;
    // How many times the client announced the agent's end; the tests expect exactly one for each
    // agent that stopped.
    int mortes = 0;
    // Declared last so that it is destroyed first: its callbacks write into the members above
    // through `this`, and those must still exist while the client goes away.
    std::unique_ptr<AcpCliente> cliente;

    ~Bancada() {
        // A failed check or an escaping error shows what the client logged.
        if (QTest::currentTestFailed() || std::uncaught_exceptions() > 0)
            qWarning("client log:\n%s", qPrintable(log()));
        // Closing runs an asynchronous call to its end, and an error thrown from a destructor
        // during unwinding would terminate the program. In that case the client's own destructor
        // is left to take the agent down.
        if (cliente && cliente->rodando() && std::uncaught_exceptions() == 0)
            aguardar(cliente->fechar());
    }
    QString pasta() const { return amb.raiz(); }
    // Builds the client but does not start it, which leaves the test room to register its handlers
    // before the agent can say anything. `extra` holds environment variables for the child process
    // on top of the inherited ones.
    void criar(const QString& programa, const QStringList& argumentos, const QString& pasta,
               QMap<QString, QString> extra = {}) {
        cliente = std::make_unique<AcpCliente>(
            std::make_unique<TransporteDeProcesso>(programa, argumentos, pasta, extra),
            [this](const QString& l) { logs << l; });
        // The client is also the context object, so both connections end together with it.
        QObject::connect(cliente.get(), &AcpCliente::aviso, cliente.get(),
                         [this](const AcpAviso& a) { avisos << a; });
        QObject::connect(cliente.get(), &AcpCliente::aoMorrer, cliente.get(), [this] { ++mortes; });
    }
    void criar(const AgenteFalso& falso) { criar(falso.programa(), falso.argumentos(), pasta()); }
    void iniciar() { aguardar(cliente->iniciar()); }
    // Shortcut for tests that register no handlers between creating the client and starting it.
    void iniciar(const AgenteFalso& falso) {
        criar(falso);
        iniciar();
    }
    QString log() const { return logs.join(u'\n'); }
};

QJsonObject inicializado() {
    return AgenteFalso::responde({{u"protocolVersion"_s, 1}});
}

// The first step of most scripts. It names only the protocol version, the part of the request that
// these tests care about.
QJsonObject esperaInicio() {
    return AgenteFalso::espera(
        {{u"method"_s, u"initialize"_s}, {u"params"_s, QJsonObject{{u"protocolVersion"_s, 1}}}});
}

} // namespace

// Each slot builds its own environment and agent process, so no slot depends on another having
// run. Qt Test calls a slot ending in _data first and then runs its partner once for each row.
class TestAcpAgenteFalso : public QObject {
    Q_OBJECT
private slots:
    void conversaCompletaComPedidosDoAgente();
    void mortoNoMeioDoPedidoFalhaEAvisaUmaVez();
    void saidaFinalAindaEhDespachada();
    void encerrarFechaAEntradaEDerrubaQuemIgnoraTerm();
    void apagarOClienteLevaOAgente();
    void ambienteDoAgente_data();
    void ambienteDoAgente();
    void iniciarQueFalhaChegaAoChamador_data();
    void iniciarQueFalhaChegaAoChamador();
    void transporteDeProcessoSozinho();
};

// Plays a whole session: introduction, new session, then a prompt during which the agent streams
// updates and makes two requests of its own. The fake answers the prompt in its last step, so the
// prompt's task can only finish after both of those requests were answered.
void TestAcpAgenteFalso::conversaCompletaComPedidosDoAgente() {
    Bancada b;
    const QString sessao = u"ses_1"_s;
    // Sent by the fake as the parameters of its permission request and compared later with what
    // the handler received, so any member lost or changed on the way shows up.
    const QJsonObject pergunta{
        {u"sessionId"_s, sessao},
        {u"toolCall"_s, QJsonObject{{u"toolCallId"_s, u"t1"_s}, {u"kind"_s, u"execute"_s}}},
        {u"options"_s,
         QJsonArray{QJsonObject{{u"optionId"_s, u"once"_s}, {u"kind"_s, u"allow_once"_s}}}}};
    // The steps run in order. The label "prompt" on one expected request lets the last step put
    // that request's id into the reply through "$id:prompt". The refused file read is matched
    // loosely here with "*"; its message is checked below in the recorded lines.
    AgenteFalso falso(
        b.pasta(),
        {
            esperaInicio(),
            inicializado(),
            AgenteFalso::espera({{u"method"_s, u"session/new"_s},
                                 {u"params"_s, QJsonObject{{u"cwd"_s, b.pasta()}}}}),
            AgenteFalso::responde({{u"sessionId"_s, sessao}}),
            AgenteFalso::espera({{u"method"_s, u"session/prompt"_s}}, u"prompt"_s),
            AgenteFalso::atualiza(sessao, {{u"sessionUpdate"_s, u"agent_thought_chunk"_s}}),
            // One update split over two writes, the second after a pause.
            AgenteFalso::bruto(u"{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"params\":"
                               "{\"sessionId\":\"ses_1\",\"update\":{\"sessionUpdate\":"_s),
            AgenteFalso::dorme(50),
            AgenteFalso::bruto(u"\"agent_message_chunk\",\"content\":{\"type\":\"text\","
                               "\"text\":\"Olá, ação\"}}}}\n"_s),
            QJsonObject{{u"stderr"_s, u"aviso do agente   \n\n   \nsegundo\n"_s}},
            // The agent's own ids start at 0 and overlap ours: 3 is our prompt's id too.
            AgenteFalso::pede(0, u"session/request_permission"_s, pergunta),
            AgenteFalso::espera(
                {{u"id"_s, 0},
                 {u"result"_s,
                  QJsonObject{{u"outcome"_s, QJsonObject{{u"outcome"_s, u"selected"_s},
                                                         {u"optionId"_s, u"once"_s}}}}}}),
            AgenteFalso::pede(3, u"fs/read_text_file"_s, {{u"path"_s, u"/p/a.txt"_s}}),
            AgenteFalso::espera({{u"id"_s, 3}, {u"error"_s, u"*"_s}}),
            AgenteFalso::envia({{u"jsonrpc"_s, u"2.0"_s},
                                {u"id"_s, u"$id:prompt"_s},
                                {u"result"_s, QJsonObject{{u"stopReason"_s, u"end_turn"_s}}}}),
        });

    QJsonObject perguntaVista;
    b.criar(falso);
    // What this handler returns goes back as the result of the agent's request; the script waits
    // for exactly this object under id 0.
    b.cliente->quando(u"session/request_permission"_s,
                      [&perguntaVista](QJsonObject params) -> QCoro::Task<QJsonObject> {
                          perguntaVista = params;
                          co_return QJsonObject{
                              {u"outcome"_s, QJsonObject{{u"outcome"_s, u"selected"_s},
                                                         {u"optionId"_s, u"once"_s}}}};
                      });
    // This handler fails on purpose: the error must travel back to the agent as the answer to its
    // request 3, and our own prompt with the same id must stay open.
    b.cliente->quando(u"fs/read_text_file"_s, [](QJsonObject) -> QCoro::Task<QJsonObject> {
        throw AcpErro(AcpErro::falha, u"fora do projeto"_s);
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself and not be carried by the returned task.
        co_return QJsonObject();
    });

    b.iniciar();
    QVERIFY(b.cliente->rodando());
    QVERIFY(vivo(b.cliente->pid()));
    // Sends the initialize request, the first thing the script waits for, so it has to come before
    // any other call.
    aguardar(b.cliente->apresentar());
    const QJsonObject nova = aguardar(b.cliente->chamar(
        u"session/new"_s, {{u"cwd"_s, b.pasta()}, {u"mcpServers"_s, QJsonArray()}}));
    QCOMPARE(nova.value(u"sessionId"_s).toString(), sessao);
    // While this waits, the event loop delivers the updates and runs the two handlers above.
    const QJsonObject fim = aguardar(b.cliente->chamar(
        u"session/prompt"_s,
        {{u"sessionId"_s, sessao},
         {u"prompt"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, u"oi"_s}}}}}));
    QCOMPARE(fim.value(u"stopReason"_s).toString(), u"end_turn"_s);

    // Every update arrived before the prompt's response, in order.
    QCOMPARE(b.avisos.size(), 2);
    QCOMPARE(b.avisos[0].params()[u"update"_s].toObject()[u"sessionUpdate"_s].toString(),
             u"agent_thought_chunk"_s);
    // This text arrives whole only if the two separate writes were joined into one line before
    // parsing, with the accented letters intact.
    QCOMPARE(
        b.avisos[1].params()[u"update"_s].toObject()[u"content"_s].toObject()[u"text"_s].toString(),
        u"Olá, ação"_s);
    QCOMPARE(perguntaVista, pergunta);

    // What the fake read: our three requests and our two answers, ids as sent.
    const QList<QJsonObject> recebidas = falso.recebidas();
    QCOMPARE(recebidas.size(), 5);
    QCOMPARE(recebidas[0].value(u"id"_s).toInt(), 1);
    QCOMPARE(recebidas[2].value(u"id"_s).toInt(), 3);
    QCOMPARE(recebidas[4].value(u"error"_s).toObject().value(u"message"_s).toString(),
             u"fora do projeto"_s);

    // Standard error: pieces trimmed at the end, blank ones left out.
    TV_ESPERAR(b.logs.contains(u"segundo"_s), 5000, b.log());
    // The script wrote four lines: one with trailing spaces, an empty one, one of spaces only, and
    // "segundo". Two entries remain, and the exact comparison also shows that nothing else was
    // logged so far.
    QCOMPARE(b.logs, (QStringList{u"aviso do agente"_s, u"segundo"_s}));

    // Closing its input ends the fake (as it ends the real agent).
    aguardar(b.cliente->fechar());
    QVERIFY(!b.cliente->rodando());
    QCOMPARE(b.cliente->pid(), 0);
    QVERIFY2(b.logs.last().startsWith(u"o agente terminou (código "_s), qPrintable(b.log()));
}

// The agent is killed while a prompt is open. The open call must fail, the end must be announced
// once, and calls made afterwards must fail in an orderly way.
void TestAcpAgenteFalso::mortoNoMeioDoPedidoFalhaEAvisaUmaVez() {
    Bancada b;
    AgenteFalso falso(b.pasta(), {esperaInicio(), inicializado(),
                                  AgenteFalso::espera({{u"method"_s, u"session/prompt"_s}}),
                                  AgenteFalso::dorme(60000)});
    b.iniciar(falso);
    aguardar(b.cliente->apresentar());
    // Not awaited, because the script sleeps for 60 s at this point and never answers.
    auto prompt = acompanhar(b.cliente->chamar(u"session/prompt"_s, {}));
    // The fake has recorded both initialize and the prompt by the time this passes, so the kill
    // lands in the middle of the request and not before it was read.
    TV_ESPERAR(falso.recebidas().size() == 2, 10000,
               QString::number(falso.recebidas().size()) + u" lines read by the fake"_s);
    QVERIFY(*prompt == pendente);

    const qint64 pid = b.cliente->pid();
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    // Waits for both effects, so the test does not depend on whether the call fails first or the
    // end is announced first.
    TV_ESPERAR(*prompt != pendente && b.mortes > 0, 10000, *prompt + u"\n"_s + b.log());
    QCOMPARE(*prompt, u"erro:AcpErro(-32000): o agente terminou"_s);
    QVERIFY(!b.cliente->rodando());
    // An end by signal is logged as the negative signal number: SIGKILL is 9, hence -9.
    QVERIFY2(b.logs.contains(u"o agente terminou (código -9)"_s), qPrintable(b.log()));

    // A call on the stopped client fails through its task, not out of the caller's stack.
    std::shared_ptr<QString> depois;
    // `chamar` runs while the argument is being evaluated, so an error thrown directly would
    // surface here and not in the followed task.
    try {
        depois = acompanhar(b.cliente->chamar(u"session/prompt"_s, {}));
    } catch (...) {
        QFAIL("chamar threw out of the caller's stack");
    }
    TV_ESPERAR(*depois != pendente, 5000, *depois);
    QCOMPARE(*depois, u"erro:AcpErro(-32000): o agente não está rodando"_s);

    // Stopping an agent that is already dead must not announce its end again; the short wait gives
    // a late signal the chance to arrive before the count is checked.
    aguardar(b.cliente->encerrar());
    QTest::qWait(50);
    QCOMPARE(b.mortes, 1);
}

// The agent writes an update and its answer and exits immediately with code 3. Output still in the
// pipe has to be handled before the end is reported, or the awaited answer would be lost.
void TestAcpAgenteFalso::saidaFinalAindaEhDespachada() {
    Bancada b;
    AgenteFalso falso(b.pasta(), {esperaInicio(),
                                  AgenteFalso::atualiza(u"s"_s, {{u"sessionUpdate"_s, u"x"_s}}),
                                  inicializado(), AgenteFalso::sai(3)});
    b.iniciar(falso);
    aguardar(b.cliente->apresentar()); // answered just before the agent ended
    TV_ESPERAR(b.mortes == 1, 10000, b.log());
    QCOMPARE(b.avisos.size(), 1);
    // A normal exit keeps its own code, here 3. The comparison is exact, so nothing else may be
    // logged.
    QCOMPARE(b.logs, QStringList{u"o agente terminou (código 3)"_s});
}

void TestAcpAgenteFalso::encerrarFechaAEntradaEDerrubaQuemIgnoraTerm() {
    // One agent that ends when its input closes, one that ignores SIGTERM and its input.
    // Each has started a command of its own, which must go with it.
    for (const bool teimoso : {false, true}) {
        Bancada b;
        QJsonArray roteiro;
        if (teimoso) // before answering: the client may stop it right after the answer
            roteiro << QJsonObject{{u"ignora_term"_s, true}};
        // Starts `sleep 300` as the agent's own child and hands its pid back in the answer to
        // initialize through "$filho".
        roteiro << QJsonObject{{u"filho"_s, QJsonArray{u"sleep"_s, u"300"_s}}} << esperaInicio()
                << AgenteFalso::responde({{u"filho"_s, u"$filho"_s}});
        if (teimoso)
            roteiro << AgenteFalso::dorme(60000);
        AgenteFalso falso(b.pasta(), roteiro);
        b.iniciar(falso);
        // Calls initialize directly because the test needs the result, which carries the child's
        // pid.
        const qint64 filho =
            aguardar(b.cliente->chamar(u"initialize"_s, {{u"protocolVersion"_s, 1}}))
                .value(u"filho"_s)
                .toInteger();
        // Makes sure that the child really runs now; otherwise its absence at the end would prove
        // nothing.
        QVERIFY(ativo(filho));
        // Read before the stop, since the client reports 0 afterwards.
        const qint64 pid = b.cliente->pid();
        // Left open on purpose, so that stopping has a pending call to fail.
        auto pedido = acompanhar(b.cliente->chamar(u"session/prompt"_s, {}));

        aguardar(b.cliente->encerrar());
        QVERIFY(!b.cliente->rodando());
        QCOMPARE(b.cliente->pid(), 0);
        TV_ESPERAR(*pedido != pendente && b.mortes == 1, 5000, *pedido + u"\n"_s + b.log());
        QCOMPARE(*pedido, u"erro:AcpErro(-32000): o agente terminou"_s);
        QVERIFY2(!vivo(pid), qPrintable(b.log())); // reaped by now: the pid is free
        // Checks with `ativo` because the child is orphaned when the agent dies and may remain as
        // a zombie for a while, which `vivo` would count as alive.
        TV_ESPERAR(!ativo(filho), 5000, u"the agent's command %1 outlived it"_s.arg(filho));
        // The stubborn agent can only go by SIGKILL, so -9 is the single accepted code. The other
        // may leave with 0 when its input closes or with -15 if SIGTERM reaches it first.
        if (teimoso)
            QVERIFY2(b.logs.contains(u"o agente terminou (código -9)"_s), qPrintable(b.log()));
        else
            QVERIFY2(b.logs.contains(u"o agente terminou (código 0)"_s) ||
                         b.logs.contains(u"o agente terminou (código -15)"_s),
                     qPrintable(b.log()));
        // Nothing is written to a stopped agent.
        b.cliente->avisar({{u"sessionId"_s, u"s"_s}});
        QVERIFY(!b.log().contains(u"não deu para escrever"_s));
    }
}

// Destroys the client with no orderly stop, against an agent that ignores SIGTERM and sleeps. The
// open call must still fail, and the process must disappear.
void TestAcpAgenteFalso::apagarOClienteLevaOAgente() {
    Bancada b;
    AgenteFalso falso(b.pasta(), {QJsonObject{{u"ignora_term"_s, true}}, esperaInicio(),
                                  inicializado(), AgenteFalso::dorme(60000)});
    b.iniciar(falso);
    aguardar(b.cliente->apresentar());
    const qint64 pid = b.cliente->pid();
    // The outcome lives in a shared string outside the client, so it can still be read after the
    // reset.
    auto pedido = acompanhar(b.cliente->chamar(u"session/prompt"_s, {}));
    b.cliente.reset(); // without encerrar: must neither block nor leave the agent behind
    TV_ESPERAR(*pedido != pendente, 5000, *pedido);
    QCOMPARE(*pedido, u"erro:AcpErro(-32000): o agente terminou"_s);
    TV_ESPERAR(!ativo(pid), 5000, u"agent %1 still running"_s.arg(pid));
}

void TestAcpAgenteFalso::ambienteDoAgente_data() {
    QTest::addColumn<bool>("comPathEfetivo");
    QTest::newRow("PATH efetivo conhecido") << true;
    QTest::newRow("PATH do aplicativo") << false;
}

// The fake answers initialize with values from its own environment and its working folder, which
// shows what the child process really received. The two rows differ in whether an effective PATH
// is known.
void TestAcpAgenteFalso::ambienteDoAgente() {
    QFETCH(bool, comPathEfetivo);
    Bancada b;
    // Both are set in the test's own environment before the agent starts: the first must be
    // inherited untouched, the second must lose to the value given to the client.
    b.amb.definir("TOLVENDO_TESTE_HERDADA", u"herdada"_s);
    b.amb.definir("TOLVENDO_TESTE_TROCADA", u"antiga"_s);
    const QString pathDoApp = qEnvironmentVariable("PATH");
    // This is shared by the whole process, so it has to be reset on every way out, or the next row
    // and the later tests would start their agents with this PATH.
    if (comPathEfetivo)
        AutoCura::pathEfetivo = u"/caminho/efetivo:/usr/bin:/bin"_s;
    // The spaces and the accent show that the folder reaches the process as one piece.
    const QString pasta = b.pasta() + u"/projeto com espaço"_s;
    QDir().mkpath(pasta);

    AgenteFalso falso(
        b.pasta(),
        {esperaInicio(), AgenteFalso::responde({{u"path"_s, u"$env:PATH"_s},
                                                {u"herdada"_s, u"$env:TOLVENDO_TESTE_HERDADA"_s},
                                                {u"trocada"_s, u"$env:TOLVENDO_TESTE_TROCADA"_s},
                                                {u"nova"_s, u"$env:TOLVENDO_TESTE_NOVA"_s},
                                                {u"cwd"_s, u"$cwd"_s}})});
    QJsonObject r;
    try {
        b.criar(falso.programa(), falso.argumentos(), pasta,
                {{u"TOLVENDO_TESTE_TROCADA"_s, u"nova; $(rm -rf x)"_s},
                 {u"TOLVENDO_TESTE_NOVA"_s, u"sim"_s}});
        b.iniciar();
        r = aguardar(b.cliente->chamar(u"initialize"_s, {{u"protocolVersion"_s, 1}}));
    } catch (...) {
        AutoCura::pathEfetivo.reset();
        throw;
    }
    // Comes before the checks because a failed QCOMPARE returns from the function at once and
    // would skip it.
    AutoCura::pathEfetivo.reset();

    QCOMPARE(r[u"path"_s].toString(),
             comPathEfetivo ? u"/caminho/efetivo:/usr/bin:/bin"_s : pathDoApp);
    QCOMPARE(r[u"herdada"_s].toString(), u"herdada"_s);
    QCOMPARE(r[u"trocada"_s].toString(), u"nova; $(rm -rf x)"_s); // passed as is, no shell
    QCOMPARE(r[u"nova"_s].toString(), u"sim"_s);
    // Compares canonical paths, since the temporary folder may be reached through a symbolic link.
    QCOMPARE(QDir(r[u"cwd"_s].toString()).canonicalPath(), QDir(pasta).canonicalPath());
}

void TestAcpAgenteFalso::iniciarQueFalhaChegaAoChamador_data() {
    QTest::addColumn<bool>("semPrograma");
    QTest::newRow("programa que não existe") << true;
    QTest::newRow("pasta que não existe") << false;
}

// Two causes, one at a time: a missing program in a valid folder, and a valid program in a missing
// folder. Both must reach the caller as an AcpErro with code -32000, and the client must remain
// usable enough to refuse later calls.
void TestAcpAgenteFalso::iniciarQueFalhaChegaAoChamador() {
    QFETCH(bool, semPrograma);
    Bancada b;
    const QString programa = semPrograma ? b.pasta() + u"/nao-existe"_s : AgenteFalso::python();
    const QString pasta = semPrograma ? b.pasta() : b.pasta() + u"/nao-existe"_s;
    b.criar(programa, {u"-c"_s, u"pass"_s}, pasta);
    try {
        b.iniciar();
        QFAIL("the start was reported as a success");
    } catch (const AcpErro& e) {
        QCOMPARE(e.codigoRpc(), -32000);
        QVERIFY2(e.mensagem().startsWith(u"não deu para iniciar o agente: "_s),
                 qPrintable(e.mensagem()));
    }
    QVERIFY(!b.cliente->rodando());
    QCOMPARE(b.cliente->pid(), 0);
    auto depois = acompanhar(b.cliente->chamar(u"initialize"_s, {}));
    TV_ESPERAR(*depois != pendente, 5000, *depois);
    QCOMPARE(*depois, u"erro:AcpErro(-32000): o agente não está rodando"_s);
}

void TestAcpAgenteFalso::transporteDeProcessoSozinho() {
    // The carrier alone: bytes both ways, one end, nothing written or reported after it.
    AmbienteTeste amb;
    // `exec` replaces the shell with cat, so the reported pid is that of cat itself, which echoes
    // its input and ends when that input closes.
    TransporteDeProcesso t(u"/bin/sh"_s, {u"-c"_s, u"exec cat"_s}, amb.raiz(), {});
    QByteArray lido;
    QList<int> fins;
    // Output may come in several pieces, so they are joined before the comparison.
    QObject::connect(&t, &AcpTransporte::saida, &t, [&lido](const QByteArray& b) { lido += b; });
    QObject::connect(&t, &AcpTransporte::acabou, &t, [&fins](int codigo) { fins << codigo; });
    aguardar(t.abrir());
    const qint64 pid = t.pid();
    QVERIFY(vivo(pid));
    // In a group of its own: a signal to the app's group (Ctrl+C at the terminal) is not its.
    QCOMPARE(::getpgid(pid_t(pid)), pid_t(pid));
    QVERIFY(::getpgid(pid_t(pid)) != ::getpgrp());
    t.escrever("linha\n");
    TV_ESPERAR(lido == "linha\n", 5000, QString::fromUtf8(lido));

    aguardar(t.encerrar());
    QCOMPARE(t.pid(), 0);
    QCOMPARE(fins.size(), 1);
    QVERIFY(!vivo(pid));
    t.escrever("depois\n"); // dropped without a word
    aguardar(t.encerrar()); // twice: nothing left to do
    QTest::qWait(50);
    // Still one end after the second stop and the wait, and the text written after the first stop
    // never came back.
    QCOMPARE(fins.size(), 1);
    QCOMPARE(lido, QByteArray("linha\n"));
    // A transport serves one process only: after its end it refuses to open again with an error.
    try {
        aguardar(t.abrir());
        QFAIL("a stopped transport started again");
    } catch (const AcpErro& e) {
        QCOMPARE(e.mensagem(), u"o agente já foi iniciado"_s);
    }
}

QTEST_GUILESS_MAIN(TestAcpAgenteFalso)
#include "test_acp_agente_falso.moc"
