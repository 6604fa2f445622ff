// ctest-labels: motor
// The engine's handlers reached the whole way: a scripted fake agent process sends the requests
// over stdio and records the answers.
#include "agente/acp/acp_cliente.h"
#include "agente/acp/transporte_processo.h"
#include "agente/motor/motor.h"
#include "fakes/agente_falso.h"
#include "maquina/maquina.h"
#include "nucleo/guardar.h"
#include "nucleo/modo_agente.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/processos_teste.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

using F = AgenteFalso;

// Joins the messages as compact JSON, one per line, for the text shown when a wait gives up.
QString textoDe(const QList<QJsonObject>& msgs) {
    QStringList l;
    for (const auto& m : msgs)
        l << QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact));
    return l.join(u'\n');
}

// The answer the fake received for its request `id`, or an empty object.
QJsonObject respostaA(const AgenteFalso& falso, int id) {
    // The fake also records requests sent by the engine, whose ids may equal ours, so an object
    // with a "method" is skipped. Since 0 is a real id here, -1 stands for a missing or
    // non-numeric one.
    for (const QJsonObject& m : falso.recebidas()) {
        if (m.value("id"_L1).toInt(-1) == id && !m.contains("method"_L1))
            return m;
    }
    // The waits below read an empty object as "not answered yet"; a real answer carries at least
    // its id.
    return {};
}

// Builds params whose terminalId is a reference into an answer the script kept earlier: `c` gives
// "$de:c:result.terminalId". The name must match the second argument of a preceding F::espera.
QJsonObject id(const QString& nome) {
    return QJsonObject{{"terminalId"_L1, u"$de:"_s + nome + u":result.terminalId"_s}};
}

// Connects the engine to the fake process and waits for the client to start. `pasta` goes to the
// transport only; the engine keeps the folder it was constructed with.
void iniciar(Motor& motor, const AgenteFalso& falso, const QString& pasta) {
    // No log of its own: the engine takes the client's lines into its trail.
    auto* cliente =
        new AcpCliente(std::make_unique<TransporteDeProcesso>(falso.programa(), falso.argumentos(),
                                                              pasta, QMap<QString, QString>()),
                       {});
    // Adopt before starting: the script begins sending requests on its own, and the engine has to
    // be attached by then.
    motor.adotar(cliente);
    aguardar(cliente->iniciar());
}

// Params of a permission request to run `comando`. A test answers with an optionId ("always"),
// which differs from the kind ("allow_always").
QJsonObject pedidoDeComando(const QString& comando) {
    const QJsonArray opcoes{
        QJsonObject{
            {"optionId"_L1, u"once"_s}, {"kind"_L1, u"allow_once"_s}, {"name"_L1, u"Permitir"_s}},
        QJsonObject{
            {"optionId"_L1, u"always"_s}, {"kind"_L1, u"allow_always"_s}, {"name"_L1, u"Sempre"_s}},
        QJsonObject{
            {"optionId"_L1, u"reject"_s}, {"kind"_L1, u"reject_once"_s}, {"name"_L1, u"Não"_s}}};
    return QJsonObject{
        {"sessionId"_L1, u"ses_1"_s},
        {"options"_L1, opcoes},
        {"toolCall"_L1, QJsonObject{{"toolCallId"_L1, u"call_1"_s},
                                    {"kind"_L1, u"execute"_s},
                                    {"title"_L1, u"bash"_s},
                                    {"rawInput"_L1, QJsonObject{{"command"_L1, comando}}}}}};
}

} // namespace

class TestMotorAgente : public QObject {
    Q_OBJECT
private slots:
    // Guardar is reached through static calls, so its state outlives a test. Qt runs cleanup even
    // after a failed check has left the test early.
    void init() { Guardar::fechar(); }
    void cleanup() { Guardar::fechar(); }

    void terminalComSaidaECodigo();
    void terminalSoltoNaoDeixaProcesso();
    void idsDeTerminalSeguemAposReinicio();
    void duasPerguntasDoAgente();
    void arquivosPeloAgente();
};

void TestMotorAgente::terminalComSaidaECodigo() {
    AmbienteTeste amb;
    Motor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    // Each F::espera holds the script until that id is answered. So the terminal id is known
    // before it is used, and the output is read only after the command has exited.
    AgenteFalso falso(amb.raiz(),
                      QJsonArray{
                          F::pede(0, u"terminal/create"_s,
                                  {{"command"_L1, u"sh"_s},
                                   {"args"_L1, QJsonArray{u"-c"_s, u"echo hi; exit 3"_s}}}),
                          F::espera({{"id"_L1, 0}}, u"c"_s),
                          F::pede(1, u"terminal/wait_for_exit"_s, id(u"c"_s)),
                          F::espera({{"id"_L1, 1}}),
                          F::pede(2, u"terminal/output"_s, id(u"c"_s)),
                          F::espera({{"id"_L1, 2}}),
                      });
    iniciar(motor, falso, amb.raiz());
    // The script is sequential, so once request 2 is answered, 0 and 1 have been too.
    TV_ESPERAR(!respostaA(falso, 2).isEmpty(), 10000, textoDe(falso.recebidas()));

    QCOMPARE(respostaA(falso, 0).value("result"_L1).toObject().value("terminalId"_L1).toString(),
             u"term1"_s);
    const QJsonObject fim = respostaA(falso, 1).value("result"_L1).toObject();
    // The exit code is expected both nested under exitStatus and flat beside it. The -1 default
    // makes an absent field fail.
    QCOMPARE(fim.value("exitStatus"_L1).toObject().value("exitCode"_L1).toInt(-1), 3);
    QCOMPARE(fim.value("exitCode"_L1).toInt(-1), 3);
    const QJsonObject saida = respostaA(falso, 2).value("result"_L1).toObject();
    // echo ends its line with a newline, which trimmed() drops.
    QCOMPARE(saida.value("output"_L1).toString().trimmed(), u"hi"_s);
    // Defaulting to true makes a missing "truncated" fail as well.
    QCOMPARE(saida.value("truncated"_L1).toBool(true), false);
    QCOMPARE(saida.value("exitStatus"_L1).toObject().value("exitCode"_L1).toInt(-1), 3);
    aguardar(motor.fechar());
}

void TestMotorAgente::terminalSoltoNaoDeixaProcesso() {
    AmbienteTeste amb;
    Motor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    // Left alone, the command would sleep for 100 seconds, so an early end comes from the release.
    AgenteFalso falso(amb.raiz(),
                      QJsonArray{
                          F::pede(0, u"terminal/create"_s,
                                  {{"command"_L1, u"sleep"_s}, {"args"_L1, QJsonArray{u"100"_s}}}),
                          F::espera({{"id"_L1, 0}}, u"c"_s),
                          F::pede(1, u"terminal/release"_s, id(u"c"_s)),
                          F::espera({{"id"_L1, 1}}),
                      });
    iniciar(motor, falso, amb.raiz());
    TV_ESPERAR(!respostaA(falso, 1).isEmpty(), 10000, textoDe(falso.recebidas()));
    QVERIFY(motor.base().terminais().terminais().isEmpty());

    // Released terminals leave the engine but stay in the application's process list.
    ProcessoVivoPtr sono;
    // The list is application-wide, so the process is picked by its label and by its command
    // joined with the arguments: "sleep" and "100" give "sleep 100".
    for (const ProcessoVivoPtr& p : Maquina::eu().todos()) {
        if (p->rotulo() == "agente"_L1 && p->comando() == "sleep 100"_L1)
            sono = p;
    }
    // Leaves the test here when nothing matched, before the pointer is used.
    QVERIFY(sono);
    const qint64 pid = sono->pid();
    // Both views must agree: the exit code is recorded and the pid is no longer alive.
    TV_ESPERAR(sono->exitCode().has_value() && !processoVivo(pid), 8000,
               u"sleep %1 still alive"_s.arg(pid));
    aguardar(motor.fechar());
}

// One Motor serves two agents in turn; its terminal numbering must go on from term1 to term2
// instead of starting over.
void TestMotorAgente::idsDeTerminalSeguemAposReinicio() {
    AmbienteTeste amb;
    Motor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    const QJsonArray roteiro{
        F::pede(0, u"terminal/create"_s, {{"command"_L1, u"true"_s}}),
        F::espera({{"id"_L1, 0}}),
    };
    AgenteFalso primeiro(amb.raiz(), roteiro);
    iniciar(motor, primeiro, amb.raiz());
    TV_ESPERAR(!respostaA(primeiro, 0).isEmpty(), 10000, textoDe(primeiro.recebidas()));
    // Closing ends the first session, yet the same engine must still be able to adopt another
    // client.
    aguardar(motor.fechar());

    AgenteFalso segundo(amb.raiz(), roteiro);
    iniciar(motor, segundo, amb.raiz());
    TV_ESPERAR(!respostaA(segundo, 0).isEmpty(), 10000, textoDe(segundo.recebidas()));
    // `primeiro` is still in scope, so its recorded answers can be compared after the second run.
    QCOMPARE(respostaA(primeiro, 0).value("result"_L1).toObject().value("terminalId"_L1).toString(),
             u"term1"_s);
    QCOMPARE(respostaA(segundo, 0).value("result"_L1).toObject().value("terminalId"_L1).toString(),
             u"term2"_s);
    aguardar(motor.fechar());
}

void TestMotorAgente::duasPerguntasDoAgente() {
    AmbienteTeste amb;
    // The mode is written, and the write awaited, before the engine is built, so that commands are
    // put to the user.
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    Motor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    // No F::espera between the two requests: both have to be pending at once.
    AgenteFalso falso(
        amb.raiz(),
        QJsonArray{
            F::pede(0, u"session/request_permission"_s, pedidoDeComando(u"npm install"_s)),
            F::pede(1, u"session/request_permission"_s, pedidoDeComando(u"git push"_s)),
        });
    iniciar(motor, falso, amb.raiz());
    TV_ESPERAR(motor.perguntasEsperando().size() == 2, 10000,
               u"%1 waiting"_s.arg(motor.perguntasEsperando().size()));
    // The request that came first is the one on offer.
    QCOMPARE(motor.pedidoPermissao()->comando(), std::optional(u"npm install"_s));

    // "always" for npm does not cover git, so the second question stays and moves to the front.
    motor.pedidoPermissao()->responder(u"always"_s);
    TV_ESPERAR(!respostaA(falso, 0).isEmpty(), 10000, textoDe(falso.recebidas()));
    QCOMPARE(motor.pedidoPermissao()->comando(), std::optional(u"git push"_s));
    motor.pedidoPermissao()->responder(u"reject"_s);
    TV_ESPERAR(!respostaA(falso, 1).isEmpty(), 10000, textoDe(falso.recebidas()));

    // The choice sits at result.outcome, which holds another "outcome" next to the optionId.
    const auto escolha = [&](int n) {
        return respostaA(falso, n).value("result"_L1).toObject().value("outcome"_L1).toObject();
    };
    QCOMPARE(escolha(0).value("outcome"_L1).toString(), u"selected"_s);
    QCOMPARE(escolha(0).value("optionId"_L1).toString(), u"always"_s);
    QCOMPARE(escolha(1).value("optionId"_L1).toString(), u"reject"_s);
    QCOMPARE(motor.pedidoPermissao(), nullptr);
    // The remembered key is the tool kind plus the command's first word: "npm install" of kind
    // "execute" becomes "execute:npm".
    QVERIFY(motor.base().perguntas().permitidasSempre().contains(u"execute:npm"_s));
    aguardar(motor.fechar());
}

void TestMotorAgente::arquivosPeloAgente() {
    AmbienteTeste amb;
    const QString pasta = amb.raiz() + u"/projeto"_s;
    // The outside file really exists, so the refusal below is about its location, not a missing
    // file.
    escreverArquivo(amb.raiz() + u"/fora.txt"_s, "segredo");
    // The write is awaited because the first read needs its file; the two reads then go out
    // together. The write uses an absolute path, the reads relative ones.
    AgenteFalso falso(
        amb.raiz(),
        QJsonArray{
            F::pede(0, u"fs/write_text_file"_s,
                    {{"path"_L1, pasta + u"/src/app.js"_s}, {"content"_L1, u"um\ndois\ntrês"_s}}),
            F::espera({{"id"_L1, 0}}),
            F::pede(1, u"fs/read_text_file"_s,
                    {{"path"_L1, u"src/app.js"_s}, {"line"_L1, 2}, {"limit"_L1, 1}}),
            F::pede(2, u"fs/read_text_file"_s, {{"path"_L1, u"../fora.txt"_s}}),
        });
    // The engine's folder is projeto, while the agent is started with its parent. Relative paths
    // must follow the engine's: "../fora.txt" lands one level above projeto.
    Motor motor(pasta, u"p1"_s, u"pt"_s, false);
    iniciar(motor, falso, amb.raiz());
    // Nothing in the script waits for the reads, so both answers are awaited here.
    TV_ESPERAR(!respostaA(falso, 1).isEmpty() && !respostaA(falso, 2).isEmpty(), 10000,
               textoDe(falso.recebidas()));
    // The bytes must arrive as UTF-8 (ê is c3 aa), with no newline added at the end.
    QCOMPARE(lerArquivo(pasta + u"/src/app.js"_s), QByteArray("um\ndois\ntr\xc3\xaas"));
    QCOMPARE(respostaA(falso, 0).value("result"_L1).toObject(), QJsonObject());
    QCOMPARE(respostaA(falso, 1).value("result"_L1).toObject().value("content"_L1).toString(),
             u"dois"_s);
    const QJsonObject erro = respostaA(falso, 2).value("error"_L1).toObject();
    QCOMPARE(erro.value("code"_L1).toInt(), -32000);
    QCOMPARE(erro.value("message"_L1).toString(), u"fora da pasta do projeto"_s);
    aguardar(motor.fechar());
}

// Supplies a main with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestMotorAgente)
#include "test_motor_agente.moc"
