// ctest-labels: motor
#include "agente/acp/acp_cliente.h"
#include "agente/acp/transporte_processo.h"
#include "agente/motor/base_do_motor.h"
#include "agente/motor/fim_do_agente.h"
#include "agente/motor/motor.h"
#include "base/erro.h"
#include "maquina/maquina.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/processos_teste.h"
#include "support/transporte_acp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <functional>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// What the code under `f` printed on standard output.
QByteArray saidaPadraoDe(const std::function<void()>& f) {
    // Text already waiting in the C buffer would otherwise be flushed into the temporary file and
    // count as output of f.
    std::fflush(stdout);
    QTemporaryFile arquivo;
    if (!arquivo.open())
        qFatal("no temporary file");
    // Keeps a second descriptor to the real standard output. Redirecting descriptor 1 itself
    // catches output however it is written, not just through one stream object.
    const int salvo = ::dup(STDOUT_FILENO);
    ::dup2(arquivo.handle(), STDOUT_FILENO);
    // f has to return normally, because the lines that put standard output back run after it.
    f();
    // Flushed while descriptor 1 still points at the file; after the restore, the buffered text
    // would go to the real output and be missing from the capture.
    std::fflush(stdout);
    ::dup2(salvo, STDOUT_FILENO);
    ::close(salvo);
    // Duplicated descriptors share one file offset, so the writes left it at the end of the file.
    arquivo.seek(0);
    return arquivo.readAll();
}

QString diagnostico(const AmbienteTeste& amb) {
    return QString::fromUtf8(lerArquivo(amb.suporte() + u"/motor.log"_s));
}

PedidoAoTerminal terminal(const QString& id) {
    return PedidoAoTerminal{id};
}

// Takes raw JSON so that the tests also go through deJson, as a request from the agent would need
// to.
QCoro::Task<QJsonObject> criar(TerminaisDoAgente& terminais, const QJsonObject& params) {
    return terminais.criar(CriacaoDeTerminal::deJson(params));
}

// The agent's "terminal/create" with request id `id`, once the engine answered it: the result.
QJsonObject criar(const ClienteNaMemoria& agente, int id, const QJsonObject& params) {
    agente.transporte->injetar(QJsonObject{{"jsonrpc"_L1, u"2.0"_s},
                                           {"id"_L1, id},
                                           {"method"_L1, u"terminal/create"_s},
                                           {"params"_L1, params}});
    QJsonObject resposta;
    // The answer is picked out by its id. The -1 default keeps a message without an id from
    // matching request 0.
    esperarAte(
        [&] {
            for (const QJsonObject& r : agente.transporte->respostas())
                if (r.value("id"_L1).toInt(-1) == id)
                    resposta = r;
            return !resposta.isEmpty();
        },
        5000);
    // A refusal has no "result" and a timeout leaves no answer, so both give an empty object and
    // the caller's check on it fails.
    return resposta.value("result"_L1).toObject();
}

// A constant answer for the predicate that TerminaisDoAgente takes, for tests that run the
// terminals without an engine.
bool nunca() {
    return false;
}

// The message of a refusal, or "" when the request was answered.
QString erroDe(QCoro::Task<QJsonObject>&& tarefa) {
    // AcpErro is handled first so that a protocol refusal yields its bare message; other
    // exceptions go through textoDoErro.
    try {
        aguardar(std::move(tarefa));
        return {};
    } catch (const AcpErro& e) {
        return e.mensagem();
    } catch (const std::exception& e) {
        return textoDoErro(e);
    }
}

} // namespace

// Qt Test runs the private slots in order. A slot ending in _data fills a table, and the slot of
// the same name runs once for each row. Each test has its own AmbienteTeste, so files and logs do
// not carry over.
class TestMotor : public QObject {
    Q_OBJECT
private slots:
    void trilhaGuardaAsUltimas400();
    void trilhaDoMotorVaiParaSaidaEDiagnostico();
    void mudarDefineEstadoEErroJuntos();
    void fecharMotorNuncaAberto();
    void fecharMataOsGruposAnotados();
    void morteDoAgenteComMotorAberto();
    void morteDepoisDeFecharNaoEErro();
    void morteDeClienteAntigoNaoAtingeONovo();
    void fimDoAgenteSemSegredos_data();
    void fimDoAgenteSemSegredos();
    void fimDoAgenteDizComoAcabou_data();
    void fimDoAgenteDizComoAcabou();
    void manipuladoresRegistrados();

    void terminalDaSaidaEDoCodigo();
    void terminalAmbienteEPasta();
    void terminalSaidaGuardaAsLinhasMaisNovas_data();
    void terminalSaidaGuardaAsLinhasMaisNovas();
    void terminalSoltoMataAArvore();
    void terminalMortoContinuaLegivel();
    void terminalDesconhecido();
    void terminalQueNaoSobe();
    void fecharMataTerminaisEOsEsquece();
    void ultimasLinhas_data();
    void ultimasLinhas();

    // Kills started without waiting (closing, release) poll the process table a little longer
    // than the processes live; let them finish before the program ends.
    void cleanupTestCase() { QTest::qWait(1000); }
};

// The trail is a window of 400 lines: a new line beyond that pushes out the oldest.
void TestMotor::trilhaGuardaAsUltimas400() {
    AmbienteTeste amb;
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    QSignalSpy mudou(&motor, &BaseDoMotor::mudou);
    saidaPadraoDe([&] {
        for (int i = 1; i <= 400; ++i)
            motor.anotarDoCliente(u"linha %1"_s.arg(i));
    });
    QCOMPARE(motor.trilha().size(), 400);
    QCOMPARE(motor.trilha().first(), u"linha 1"_s);
    saidaPadraoDe([&] { motor.anotar(u"linha 401"_s); });
    QCOMPARE(motor.trilha().size(), 400);
    QCOMPARE(motor.trilha().first(), u"linha 2"_s);
    QCOMPARE(motor.trilha().last(), u"linha 401"_s);
    // One signal per line, 400 from the client and 1 from the engine, even when the size of the
    // trail stays the same.
    QCOMPARE(mudou.count(), 401);
}

// The engine's own lines reach the trail, standard output and motor.log, while lines from the
// client stay in the trail. Both kinds keep their order there.
void TestMotor::trilhaDoMotorVaiParaSaidaEDiagnostico() {
    AmbienteTeste amb;
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    const QByteArray saida = saidaPadraoDe([&] {
        motor.anotar(u"abrir: projeto=p1 ação"_s);
        motor.anotarDoCliente(u"stderr do agente"_s);
    });
    // Comparing the whole output proves that the client's line was not printed. The escapes are
    // the UTF-8 bytes of "çã".
    QCOMPARE(saida, QByteArray("TOLVENDO-MOTOR: abrir: projeto=p1 a\xc3\xa7\xc3\xa3o\n"));
    const QString log = diagnostico(amb);
    QVERIFY2(log.contains(u" abrir: projeto=p1 ação\n"_s), qPrintable(log));
    QVERIFY2(!log.contains(u"stderr do agente"_s), qPrintable(log));
    QCOMPARE(motor.trilha(), QStringList({u"abrir: projeto=p1 ação"_s, u"stderr do agente"_s}));
}

// State and error code change in one call, and leaving out the code clears the earlier one.
// Entering the error state writes a trail line; going to pronto writes nothing.
void TestMotor::mudarDefineEstadoEErroJuntos() {
    AmbienteTeste amb;
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    QSignalSpy mudou(&motor, &BaseDoMotor::mudou);
    QByteArray saida =
        saidaPadraoDe([&] { motor.definirEstado(EstadoMotor::erro, u"motor_caiu"_s); });
    QCOMPARE(motor.estado(), EstadoMotor::erro);
    QCOMPARE(motor.erro(), std::optional(u"motor_caiu"_s));
    QCOMPARE(motor.trilha().last(), u"estado=erro (motor_caiu)"_s);
    QVERIFY(saida.contains("TOLVENDO-MOTOR: estado=erro (motor_caiu)"));
    QVERIFY(diagnostico(amb).contains(u"estado=erro (motor_caiu)"_s));
    // The exact count is left open, because the state change and the trail line it adds can each
    // signal.
    QVERIFY(mudou.count() >= 1);

    const qsizetype linhas = motor.trilha().size();
    saida = saidaPadraoDe([&] { motor.definirEstado(EstadoMotor::pronto); });
    QCOMPARE(motor.estado(), EstadoMotor::pronto);
    QCOMPARE(motor.erro(), std::nullopt);
    QCOMPARE(motor.trilha().size(), linhas);
    QCOMPARE(saida, QByteArray());

    // nomeDoEstado gives the bare name, while the two texto functions put the type's name in
    // front.
    QCOMPARE(nomeDoEstado(EstadoMotor::trabalhando), u"trabalhando"_s);
    QCOMPARE(textoDoEstado(EstadoMotor::abrindo), u"EstadoMotor.abrindo"_s);
    QCOMPARE(textoDoDesfecho(Desfecho::precisaProjeto), u"Desfecho.precisaProjeto"_s);
}

// Closing without a client is a valid call: it sets the state and leaves the trail empty.
void TestMotor::fecharMotorNuncaAberto() {
    AmbienteTeste amb;
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    aguardar(motor.fechar());
    QCOMPARE(motor.estado(), EstadoMotor::fechado);
    QVERIFY(motor.trilha().isEmpty());
    QCOMPARE(motor.cliente(), nullptr);

    // The error code outlives the closing; the state alone changes.
    saidaPadraoDe([&] { motor.definirEstado(EstadoMotor::erro, u"sem_config"_s); });
    // Unlike definirEstado without a code, fechar leaves the error in place, so the reason can
    // still be read afterwards.
    aguardar(motor.fechar());
    QCOMPARE(motor.estado(), EstadoMotor::fechado);
    QCOMPARE(motor.erro(), std::optional(u"sem_config"_s));
}

void TestMotor::fecharMataOsGruposAnotados() {
    AmbienteTeste amb;
    Motor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    const QString arquivo = amb.suporte() + u"/grupos/p1-1.txt"_s;
    // The file holds one line starting with # and no group number, so what this test observes is
    // that fechar deletes the file.
    escreverArquivo(arquivo, "# grupos do agente\n");
    // Adopting hands over client, session id and groups file in one step, without opening a real
    // agent.
    motor.adotar(clienteNaMemoria().cliente, u"ses_1"_s, arquivo);
    aguardar(motor.fechar());
    QVERIFY(!QFileInfo::exists(arquivo));
    // fechar drops the client and the session, which is why a second call has nothing to work on.
    QCOMPARE(motor.cliente(), nullptr);
    QCOMPARE(motor.sessao(), std::nullopt);
    aguardar(motor.fechar()); // twice: nothing left to do, nothing fails
}

// An agent that dies while the engine is pronto turns the state into erro with the code
// motor_caiu.
void TestMotor::morteDoAgenteComMotorAberto() {
    AmbienteTeste amb;
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    const auto [cliente, transporte] = clienteNaMemoria();
    motor.adotar(cliente);
    // The wait sits inside the capture too, because the engine prints its error line only when the
    // death reaches it.
    saidaPadraoDe([&] {
        motor.definirEstado(EstadoMotor::pronto);
        transporte->morrer(1);
        TV_ESPERAR(motor.estado() == EstadoMotor::erro, 5000,
                   u"state "_s + textoDoEstado(motor.estado()));
    });
    QCOMPARE(motor.erro(), std::optional(u"motor_caiu"_s));
    QVERIFY(motor.trilha().contains(u"estado=erro (motor_caiu)"_s));
}

void TestMotor::morteDepoisDeFecharNaoEErro() {
    AmbienteTeste amb;
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    // A real process: it goes only because fechar kills it.
    const QStringList args{u"-c"_s, u"exec cat"_s};
    // No log of its own: the engine takes the client's lines into its trail.
    auto* cliente = new AcpCliente(std::make_unique<TransporteDeProcesso>(
                                       u"/bin/sh"_s, args, amb.raiz(), QMap<QString, QString>()),
                                   {});
    // Adopted before it starts, so the engine is already listening to whatever the client reports
    // from the first moment.
    motor.adotar(cliente);
    aguardar(cliente->iniciar());
    const qint64 pid = cliente->pid();
    QVERIFY(processoVivo(pid));
    QSignalSpy morreu(cliente, &AcpCliente::aoMorrer);
    saidaPadraoDe([&] { motor.definirEstado(EstadoMotor::pronto); });
    aguardar(motor.fechar());
    // The process may leave the process table a little after fechar returns, so its end is awaited
    // and not checked at once.
    TV_ESPERAR(!processoVivo(pid), 5000, u"the agent %1 is still running"_s.arg(pid));
    QCOMPARE(motor.estado(), EstadoMotor::fechado);
    QCOMPARE(motor.erro(), std::nullopt);
    // The final state alone could hide a passing error; the trail would still show it.
    QVERIFY2(!motor.trilha().join(u'\n').contains(u"estado=erro"_s),
             qPrintable(motor.trilha().join(u'\n')));
}

// The engine reacts only to the client it holds now. A late death report from a replaced one must
// not bring down the new session.
void TestMotor::morteDeClienteAntigoNaoAtingeONovo() {
    AmbienteTeste amb;
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    const ClienteNaMemoria antigo = clienteNaMemoria();
    motor.adotar(antigo.cliente);
    motor.adotar(clienteNaMemoria().cliente); // as a new start would
    // The engine heard first: it connected before this spy.
    QSignalSpy morreu(antigo.cliente, &AcpCliente::aoMorrer);
    saidaPadraoDe([&] {
        motor.definirEstado(EstadoMotor::pronto);
        antigo.transporte->morrer(0);
        // Without waiting for the report, the state check below would pass before the death had
        // even arrived.
        TV_ESPERAR(morreu.count() == 1, 5000, u"the old client never reported its death"_s);
    });
    QCOMPARE(motor.estado(), EstadoMotor::pronto);
}

// Rows pair a line of agent output with its cleaned form. Hiding can be triggered by a given
// secret, by the name in front of a value, or by the shape of the value itself.
void TestMotor::fimDoAgenteSemSegredos_data() {
    QTest::addColumn<QString>("linha");
    QTest::addColumn<QString>("limpa");
    const QString chave = u"tv_chave-123456"_s;
    QTest::newRow("a chave dada") << u"falhou com "_s + chave + u" no meio"_s
                                  << u"falhou com [oculto] no meio"_s;
    // The line stops after the first 7 characters of the key, as truncated output would, and that
    // partial key is hidden too.
    QTest::newRow("pedaço final da chave") << u"cortada em tv_chav"_s << u"cortada em [oculto]"_s;
    // The scheme word and the token are replaced separately, hence two marks.
    QTest::newRow("portador") << u"Authorization: Bearer abcdefgh12345"_s
                              << u"Authorization: [oculto] [oculto]"_s;
    // The value is not among the given secrets: the field name decides, and the neighbouring field
    // stays readable.
    QTest::newRow("json") << uR"({"apiKey":"qualquer-coisa","baseURL":"http://x"})"_s
                          << uR"({"apiKey":"[oculto]","baseURL":"http://x"})"_s;
    // The variable's name stays and hiding stops at the space, so the rest of the command can
    // still be read.
    QTest::newRow("variável") << u"OPENCODE_SERVER_PASSWORD=xyz123456 node"_s
                              << u"OPENCODE_SERVER_PASSWORD=[oculto] node"_s;
    // Hidden because of the word before it. The same "abc" on its own is left alone in the short
    // value row.
    QTest::newRow("senha") << u"senha: abc"_s << u"senha: [oculto]"_s;
    // Neither a given secret nor a telling name is present here, so the form of the value is what
    // matches.
    QTest::newRow("chave de provedor")
        << u"usando sk-proj-AAAABBBBCCCCDDDD"_s << u"usando [oculto]"_s;
    // What only looks like one stays: the agent's token counts, an error, a short value.
    QTest::newRow("contagem") << u"outputTokens: 7, max_tokens=4096"_s
                              << u"outputTokens: 7, max_tokens=4096"_s;
    // "abc" is a given secret here but very short; replacing it would also mangle ordinary words
    // such as "abcissa".
    QTest::newRow("valor curto") << u"abc de abcissa"_s << u"abc de abcissa"_s;
    QTest::newRow("erro comum") << u"Error: ECONNRESET at 127.0.0.1:4096"_s
                                << u"Error: ECONNRESET at 127.0.0.1:4096"_s;
}

void TestMotor::fimDoAgenteSemSegredos() {
    QFETCH(QString, linha);
    QFETCH(QString, limpa);
    // The same two secrets go with every row, one long and one short, so the rows also show how
    // length matters.
    QCOMPARE(FimDoAgente::semSegredos(linha, {u"tv_chave-123456"_s, u"abc"_s}), limpa);
}

// A negative code stands for a signal: -9 reads as signal 9 with its name, and -40, which has no
// name here, as the number alone. Zero is described as a code like any other.
void TestMotor::fimDoAgenteDizComoAcabou_data() {
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("como");
    QTest::newRow("código") << 3 << u"código 3"_s;
    QTest::newRow("zero") << 0 << u"código 0"_s;
    QTest::newRow("sinal") << -9 << u"sinal 9 (SIGKILL)"_s;
    QTest::newRow("sinal sem nome") << -40 << u"sinal 40"_s;
}

void TestMotor::fimDoAgenteDizComoAcabou() {
    QFETCH(int, codigo);
    QFETCH(QString, como);
    QCOMPARE(FimDoAgente::descreverSaida(codigo), como);
    // With nothing in the other two arguments the report still has two lines, the second saying
    // outright that stderr was empty.
    QCOMPARE(
        FimDoAgente::relato(codigo, {}, {}),
        (QStringList{u"o agente terminou sem ser pedido: "_s + como, u"stderr do agente: nada"_s}));
}

void TestMotor::manipuladoresRegistrados() {
    // Every method the engine serves answers through the client; unknown ones are refused.
    AmbienteTeste amb;
    // Two lines, so that asking for "line" 2 and getting "dois" shows that lines are counted from
    // 1.
    escreverArquivo(amb.raiz() + u"/a.txt"_s, "um\ndois");
    Motor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    const auto [cliente, transporte] = clienteNaMemoria();
    motor.adotar(cliente);
    // A reference to the transport's own list, so the wait below sees it grow as answers are
    // written.
    const QList<QByteArray>& escritas = transporte->escritas();
    const QByteArray entrada =
        R"({"jsonrpc":"2.0","id":0,"method":"fs/read_text_file","params":{"path":"a.txt","line":2}})"
        "\n"
        R"({"jsonrpc":"2.0","id":1,"method":"terminal/output","params":{"terminalId":"term9"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"terminal/kill","params":{"terminalId":"term9"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"terminal/release","params":{"terminalId":"term9"}})"
        "\n";
    // All four requests arrive in one chunk and have to be separated at their line feeds.
    transporte->injetar(entrada);
    TV_ESPERAR(escritas.size() == 4, 2000, QString::fromUtf8(escritas.join('\n')));
    // Keyed by id, because answers need not be written in the order of the requests.
    QMap<int, QJsonObject> respostas;
    for (const QByteArray& l : std::as_const(escritas)) {
        const QJsonObject o = QJsonDocument::fromJson(l).object();
        respostas.insert(o.value("id"_L1).toInt(), o);
    }
    QCOMPARE(respostas[0].value("result"_L1).toObject().value("content"_L1).toString(), u"dois"_s);
    // Reading an unknown terminal is refused with an error object, unlike killing or releasing
    // one.
    QCOMPARE(respostas[1].value("error"_L1).toObject().value("code"_L1).toInt(), -32000);
    QCOMPARE(respostas[1].value("error"_L1).toObject().value("message"_L1).toString(),
             u"terminal desconhecido"_s);
    QCOMPARE(respostas[2].value("result"_L1).toObject(), QJsonObject());
    QCOMPARE(respostas[3].value("result"_L1).toObject(), QJsonObject());
}

void TestMotor::terminalDaSaidaEDoCodigo() {
    AmbienteTeste amb;
    TerminaisDoAgente terminais(amb.raiz(), nunca);
    QSignalSpy mudou(&terminais, &TerminaisDoAgente::mudou);
    const QJsonObject criado = aguardar(
        criar(terminais, QJsonObject{{"command"_L1, u"sh"_s},
                                     {"args"_L1, QJsonArray{u"-c"_s, u"echo hi; exit 3"_s}}}));
    // Terminal ids come from a counter that starts at 1.
    QCOMPARE(criado.value("terminalId"_L1).toString(), u"term1"_s);
    QCOMPARE(mudou.count(), 1);
    QVERIFY(terminais.terminais().contains(u"term1"_s));
    QCOMPARE(terminais.terminais().value(u"term1"_s)->rotulo(), u"agente"_s);

    const QJsonObject fim = aguardar(terminais.esperar(terminal(u"term1"_s)));
    // The exit code is given twice, nested in "exitStatus" and flat beside it. The -1 default
    // keeps a missing field from reading as a real code.
    QCOMPARE(fim.value("exitStatus"_L1).toObject().value("exitCode"_L1).toInt(-1), 3);
    QCOMPARE(fim.value("exitCode"_L1).toInt(-1), 3);
    QVERIFY(fim.value("signal"_L1).isNull());

    const QJsonObject saida = aguardar(terminais.saida(terminal(u"term1"_s)));
    QCOMPARE(saida.value("output"_L1).toString().trimmed(), u"hi"_s);
    // The default is true, so an answer without the field fails instead of passing as not
    // truncated.
    QCOMPARE(saida.value("truncated"_L1).toBool(true), false);
    QCOMPARE(saida.value("exitStatus"_L1).toObject().value("exitCode"_L1).toInt(-1), 3);

    const QJsonObject outro = aguardar(criar(terminais, QJsonObject{{"command"_L1, u"true"_s}}));
    // The number moves on even though the first command has already ended.
    QCOMPARE(outro.value("terminalId"_L1).toString(), u"term2"_s);
}

void TestMotor::terminalAmbienteEPasta() {
    AmbienteTeste amb;
    QDir(amb.raiz()).mkpath(u"sub"_s);
    TerminaisDoAgente terminais(amb.raiz(), nunca);
    // Three cases in one list: the number 7 is passed as the text "7", the entry without a name is
    // skipped, and the one without a value is set to an empty string.
    const QJsonArray env{QJsonObject{{"name"_L1, u"TV_A"_s}, {"value"_L1, 7}},
                         QJsonObject{{"value"_L1, u"sem nome"_s}},
                         QJsonObject{{"name"_L1, u"TV_B"_s}}};
    const QJsonObject criado = aguardar(criar(
        terminais,
        QJsonObject{{"command"_L1, u"sh"_s},
                    {"args"_L1, QJsonArray{u"-c"_s, u"echo \"[$TV_A][${TV_B-unset}][$(pwd)]\""_s}},
                    {"env"_L1, env},
                    {"cwd"_L1, u"sub"_s}}));
    const QString id = criado.value("terminalId"_L1).toString();
    aguardar(terminais.esperar(terminal(id)));
    const QString saida =
        aguardar(terminais.saida(terminal(id))).value("output"_L1).toString().trimmed();
    // ${TV_B-unset} prints "unset" only for a variable that does not exist, so the empty brackets
    // prove that TV_B exists and is empty. The relative "cwd" is resolved against the project, and
    // canonicalPath allows for a temporary folder reached through a symlink.
    QCOMPARE(saida, u"[7][][%1]"_s.arg(QDir(amb.raiz() + u"/sub"_s).canonicalPath()));

    // "env" as an object, and a command without a working folder runs in the project.
    const QJsonObject outro = aguardar(
        criar(terminais, QJsonObject{{"command"_L1, u"sh"_s},
                                     {"args"_L1, QJsonArray{u"-c"_s, u"echo \"$TV_C $(pwd)\""_s}},
                                     {"env"_L1, QJsonObject{{"TV_C"_L1, true}}}}));
    const QString id2 = outro.value("terminalId"_L1).toString();
    aguardar(terminais.esperar(terminal(id2)));
    QCOMPARE(aguardar(terminais.saida(terminal(id2))).value("output"_L1).toString().trimmed(),
             u"true "_s + QDir(amb.raiz()).canonicalPath());
}

void TestMotor::terminalSaidaGuardaAsLinhasMaisNovas_data() {
    QTest::addColumn<qint64>("limite");
    QTest::addColumn<int>("linhas"); // the newest lines the answer keeps
    // 200 lines "ação 001".."ação 200": 8 characters but 10 bytes each, 11 with the line feed.
    // The machine layer, counting characters, keeps 111 of them under 1000; in bytes 90 fit.
    QTest::newRow("as many as fit") << 1000LL << 90;
    // Fifty lines take 550 bytes, far over 100: the minimum number of lines wins over the byte
    // limit.
    QTest::newRow("never fewer than 50") << 100LL << 50;
}

// Runs the whole path from the "outputByteLimit" parameter to the answer, where the ultimasLinhas
// test checks the cutting alone.
void TestMotor::terminalSaidaGuardaAsLinhasMaisNovas() {
    QFETCH(qint64, limite);
    QFETCH(int, linhas);
    AmbienteTeste amb;
    TerminaisDoAgente terminais(amb.raiz(), nunca);
    // One write of 2199 bytes, under the pipe's atomic size: it arrives as one chunk.
    const QString programa =
        u"BEGIN { for (i = 1; i <= 200; i++) printf \"%sação %03d\", (i > 1 ? \"\\n\" : \"\"), i }"_s;
    const QJsonObject criado =
        aguardar(criar(terminais, QJsonObject{{"command"_L1, u"awk"_s},
                                              {"args"_L1, QJsonArray{programa}},
                                              {"outputByteLimit"_L1, limite}}));
    const QString id = criado.value("terminalId"_L1).toString();
    aguardar(terminais.esperar(terminal(id)));
    const QJsonObject saida = aguardar(terminais.saida(terminal(id)));

    QStringList esperadas;
    // Lines are numbered from 1, so the first one kept is 200 - 90 + 1 = 111 for the first row and
    // 151 for the second.
    for (int i = 200 - linhas + 1; i <= 200; ++i)
        esperadas << u"ação %1"_s.arg(i, 3, 10, QChar(u'0'));
    // awk writes line feeds between lines and none after the last, so splitting yields no empty
    // piece at the end.
    QCOMPARE(saida.value("output"_L1).toString().split(u'\n'), esperadas);
    QCOMPARE(saida.value("truncated"_L1).toBool(), true);
}

void TestMotor::terminalSoltoMataAArvore() {
    AmbienteTeste amb;
    TerminaisDoAgente terminais(amb.raiz(), nunca);
    // The shell starts sleep in the background, prints its pid and waits, which gives a tree of
    // two processes to kill.
    const QJsonObject criado = aguardar(criar(
        terminais, QJsonObject{{"command"_L1, u"sh"_s},
                               {"args"_L1, QJsonArray{u"-c"_s, u"sleep 100 & echo $!; wait"_s}}}));
    const QString id = criado.value("terminalId"_L1).toString();
    // Taken before the release, because soltar removes the entry from the map.
    const ProcessoVivoPtr p = terminais.terminais().value(id);
    TV_ESPERAR(!p->texto().trimmed().isEmpty(), 5000, u"no pid printed"_s);
    const qint64 neto = p->texto().trimmed().toLongLong();
    const qint64 filho = p->pid();
    // Both must be running first, otherwise the check after the release would prove nothing.
    QVERIFY(processoVivo(neto) && processoVivo(filho));

    aguardar(terminais.soltar(terminal(id)));
    QVERIFY(!terminais.terminais().contains(id));
    // soltar does not wait for the processes to die, so their end is polled for up to 8 seconds.
    TV_ESPERAR(!processoVivo(neto) && !processoVivo(filho), 8000,
               u"sh %1 alive %2, sleep %3 alive %4"_s.arg(filho)
                   .arg(processoVivo(filho))
                   .arg(neto)
                   .arg(processoVivo(neto)));
    QCOMPARE(erroDe(terminais.saida(terminal(id))), u"terminal desconhecido"_s);
}

void TestMotor::terminalMortoContinuaLegivel() {
    AmbienteTeste amb;
    TerminaisDoAgente terminais(amb.raiz(), nunca);
    const QJsonObject criado = aguardar(criar(
        terminais, QJsonObject{{"command"_L1, u"sh"_s},
                               {"args"_L1, QJsonArray{u"-c"_s, u"echo antes; exec sleep 100"_s}}}));
    const QString id = criado.value("terminalId"_L1).toString();
    // Killing before the echo was read could leave nothing to find in the output later.
    TV_ESPERAR(terminais.terminais().value(id)->texto().contains(u"antes"_s), 5000, u"no output"_s);
    // The presence of "exitStatus" is what tells the agent that the command has ended, so a
    // running one must not have it.
    QVERIFY(!aguardar(terminais.saida(terminal(id))).contains("exitStatus"_L1));

    // Unlike soltar, matar keeps the terminal on the list, so waiting on it and reading its output
    // still work.
    aguardar(terminais.matar(terminal(id)));
    const QJsonObject fim = aguardar(terminais.esperar(terminal(id)));
    // Ended by a signal: no exit code in the flat form, the signal named; the nested form keeps
    // a non-zero code, so both read as a failure.
    QVERIFY(fim.value("exitCode"_L1).isNull());
    QCOMPARE(fim.value("signal"_L1).toString(), u"SIGTERM"_s);
    QVERIFY(fim.value("exitStatus"_L1).toObject().value("exitCode"_L1).toInt() != 0);
    const QJsonObject saida = aguardar(terminais.saida(terminal(id)));
    QVERIFY(saida.value("output"_L1).toString().contains(u"antes"_s));
    QVERIFY(saida.contains("exitStatus"_L1));
}

// Reading and waiting need an existing terminal and are refused. Killing and releasing have
// nothing left to do and are answered, even when the id is missing from the request.
void TestMotor::terminalDesconhecido() {
    AmbienteTeste amb;
    TerminaisDoAgente terminais(amb.raiz(), nunca);
    QCOMPARE(erroDe(terminais.saida(terminal(u"term1"_s))), u"terminal desconhecido"_s);
    QCOMPARE(erroDe(terminais.esperar(terminal(u"term1"_s))), u"terminal desconhecido"_s);
    QCOMPARE(erroDe(terminais.matar(terminal(u"term1"_s))), QString());
    QCOMPARE(erroDe(terminais.soltar(PedidoAoTerminal::deJson(QJsonObject{}))), QString());
}

// A command that cannot start leaves no trace: no entry on the list, and the next terminal still
// gets number 1.
void TestMotor::terminalQueNaoSobe() {
    AmbienteTeste amb;
    TerminaisDoAgente terminais(amb.raiz(), nunca);
    const QString erro =
        erroDe(criar(terminais, QJsonObject{{"command"_L1, u"/nao/existe/programa"_s}}));
    QVERIFY2(!erro.isEmpty(), "a failed start must be an error response");
    QVERIFY(terminais.terminais().isEmpty());
    QCOMPARE(terminais.proximo(), 1);
}

void TestMotor::fecharMataTerminaisEOsEsquece() {
    // The terminals are the agent's: it asks for them through the engine's client.
    AmbienteTeste amb;
    Motor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    ClienteNaMemoria agente = clienteNaMemoria();
    motor.adotar(agente.cliente);
    // A reference to the live map, so the later checks see what creating and closing do to it.
    const QMap<QString, ProcessoVivoPtr>& terminais = motor.base().terminais().terminais();
    criar(agente, 0, QJsonObject{{"command"_L1, u"true"_s}});
    const ProcessoVivoPtr terminou = terminais.value(u"term1"_s);
    QVERIFY(terminou);
    // Waits for the command to end, so that closing meets one finished terminal and one still
    // running.
    aguardar(terminou->saida());
    criar(agente, 1, QJsonObject{{"command"_L1, u"sleep"_s}, {"args"_L1, QJsonArray{u"100"_s}}});
    const ProcessoVivoPtr rodando = terminais.value(u"term2"_s);
    QVERIFY(rodando);
    aguardar(motor.fechar());
    QVERIFY(terminais.isEmpty());
    // The pointer taken earlier outlives the clearing of the map. The exit code appears once the
    // process has gone, which fechar does not wait for.
    TV_ESPERAR(rodando->exitCode().has_value(), 8000, u"sleep still running"_s);
    // Closing leaves a command that had already finished with its own code.
    QCOMPARE(*terminou->exitCode(), 0);

    // Numbering goes on across closing and opening again.
    agente = clienteNaMemoria();
    // The new client has its own list of answers, so request id 0 can be used again, while the
    // terminal counter belongs to the engine and gives term3.
    motor.adotar(agente.cliente);
    const QJsonObject criado = criar(agente, 0, QJsonObject{{"command"_L1, u"true"_s}});
    QCOMPARE(criado.value("terminalId"_L1).toString(), u"term3"_s);
}

void TestMotor::ultimasLinhas_data() {
    QTest::addColumn<QStringList>("linhas");
    QTest::addColumn<qint64>("limite");
    QTest::addColumn<QString>("esperado");
    QTest::addColumn<bool>("cortou");
    // "l000".."l119": 5 bytes each with the line feed.
    QStringList cento20;
    for (int i = 0; i < 120; ++i)
        cento20 << u"l%1"_s.arg(i, 3, 10, QChar(u'0'));
    // Seventy lines at 5 bytes each are exactly 350 bytes, the limit of the row that uses them.
    const QStringList ultimas = cento20.mid(50); // the newest 70
    // The line feed counts for the last line as well: 3 + 2 = 5 bytes, just within the limit.
    QTest::newRow("fits") << QStringList{u"ab"_s, u"c"_s} << 5LL << u"ab\nc"_s << false;
    QTest::newRow("oldest lines dropped whole") << cento20 << 350LL << ultimas.join(u'\n') << true;
    // Seventy lines need 350 bytes, one too many, so a whole line goes and 69 lines with 345 bytes
    // remain.
    QTest::newRow("one byte less drops one more")
        << cento20 << 349LL << ultimas.mid(1).join(u'\n') << true;
    // The last 50 lines take 250 bytes against a limit of 10 and are still kept.
    QTest::newRow("never fewer than 50") << cento20 << 10LL << cento20.mid(70).join(u'\n') << true;
    // Three lines of 7 bytes make 21, over 11, but they are below the minimum of 50, so nothing is
    // dropped and the flag stays false.
    QTest::newRow("few lines over the limit stay whole")
        << QStringList{u"ação"_s, u"ação"_s, u"ação"_s} << 11LL << u"ação\nação\nação"_s << false;
    QTest::newRow("empty") << QStringList() << 0LL << QString() << false;
    // A single line over the limit keeps its newest bytes from a character boundary.
    const auto uma = [](const QString& linha) { return QStringList{linha}; };
    QTest::newRow("single line cut from the start") << uma(u"abcdef"_s) << 2LL << u"ef"_s << true;
    // The last 2 bytes begin in the middle of "é"; its leftover byte is dropped, so just "a"
    // remains and the result is shorter than the limit.
    QTest::newRow("inside a 2-byte character") << uma(u"éa"_s) << 2LL << u"a"_s << true;
    // The text has 1 + 4 + 1 = 6 bytes, and the last 4 begin at the second byte of the emoji. Its
    // three leftover bytes are dropped.
    QTest::newRow("inside a 4-byte character") << uma(u"x😀y"_s) << 4LL << u"y"_s << true;
    // One byte more and the cut falls exactly before the emoji, which is kept whole.
    QTest::newRow("whole 4-byte character") << uma(u"x😀y"_s) << 5LL << u"😀y"_s << true;
    // Dropping the entire text counts as a cut, while the empty list above has nothing to lose and
    // reports false.
    QTest::newRow("zero") << uma(u"abc"_s) << 0LL << QString() << true;
    // A single line is measured without a line feed; with one it would be 4 bytes and be cut.
    QTest::newRow("single line that fits") << uma(u"abc"_s) << 3LL << u"abc"_s << false;
}

void TestMotor::ultimasLinhas() {
    QFETCH(QStringList, linhas);
    QFETCH(qint64, limite);
    QFETCH(QString, esperado);
    QFETCH(bool, cortou);
    // Starts as the opposite of the expected value, so a call that leaves the flag unwritten fails
    // the test.
    bool c = !cortou;
    QCOMPARE(TerminaisDoAgente::ultimasLinhas(linhas, limite, &c), esperado);
    QCOMPARE(c, cortou);
}

// The event loop of the QCoreApplication made here drives the processes, timers and coroutines the
// tests wait for.
QTEST_GUILESS_MAIN(TestMotor)
#include "test_motor.moc"
