// ctest-labels: qualidade motor
// What the engine gives the second check of a quality round: the tester's side session
// (played by the scripted fake agent), the vitest run (a fake vitest in the project) and the
// clicker (a fake node printing what a clicker prints), each driven the way the ladder
// drives them.
#include "agente/acp/acp_cliente.h"
#include "agente/acp/transporte_processo.h"
#include "agente/motor/base_do_motor.h"
#include "agente/motor/depois/testes_da_qualidade.h"
#include "agente/qualidade/controle_de_qualidade.h"
#include "base/costuras.h"
#include "fakes/agente_falso.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/partida_teste.h"
#include "support/trilha_teste.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

using F = AgenteFalso;

// Prints the "script" it is given (its first argument) as its output, after writing its
// arguments beside it; a script whose first line is "dormir" logs a line and hangs first.
constexpr auto nodeFalso = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
printf '%s\n' "$@" > "$1.args"
if [ "$(head -n 1 "$1")" = dormir ]; then
  echo "[clicador] abrindo o app"
  sleep 60
fi
cat "$1"
)sh";

// A vitest that writes where its report goes into "onde", then does what "testes/modo" says:
// "relatorio" copies testes/relatorio.json to the report, "dormir" talks and hangs, "lixo"
// writes a report that is not JSON, anything else writes nothing at all.
constexpr auto vitestFalso = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
for a in "$@"; do
  case "$a" in --outputFile=*) relatorio="${a#--outputFile=}" ;; esac
done
echo "$relatorio" > onde
echo "$*" > argumentos
case "$(cat testes/modo 2>/dev/null)" in
  relatorio) cp testes/relatorio.json "$relatorio" ;;
  dormir)
    i=0
    while [ $i -lt 60 ]; do echo "linha $i do vitest que não para de falar"; i=$((i+1)); done
    sleep 60 ;;
  lixo) echo "{nada disso" > "$relatorio"; echo "vitest quebrou no meio" ;;
esac
exit 1
)sh";

// The id is written as "$id:" plus a name, which stands for the id of the request that an earlier
// F::espera saved under that name. A script must therefore save the request before it uses this;
// ateOPromptLateral saves its prompt as "prompt", which is the name to pass here.
QJsonObject fimDe(const QString& nome, const QString& motivo) {
    return F::envia({{"jsonrpc"_L1, u"2.0"_s},
                     {"id"_L1, u"$id:"_s + nome},
                     {"result"_L1, QJsonObject{{"stopReason"_L1, motivo}}}});
}

// The update names ses_lado, the id the script gives out for session/new, and not the id of the
// turn's session. That difference is what lets testadorNaRodadaZero check that this text stays out
// of the turn's reply.
QJsonObject pedacoLateral(const QString& texto) {
    return F::atualiza(u"ses_lado"_s,
                       {{"sessionUpdate"_L1, u"agent_message_chunk"_s},
                        {"messageId"_L1, u"m1"_s},
                        {"content"_L1, QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, texto}}}});
}

// Only the waiting half of the exchange: the script has to add F::responde() right after it, as
// ateOPromptLateral does, or the client's call stays without an answer. All three params are
// given, so another session, option or value does not match.
QJsonObject opcao(const QString& nome, const QString& valor) {
    return F::espera({{"method"_L1, u"session/set_config_option"_s},
                      {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_lado"_s},
                                                {"configId"_L1, nome},
                                                {"value"_L1, valor}}}});
}

// The side session up to its prompt, which is saved as "prompt".
QJsonArray ateOPromptLateral() {
    // The order is part of the check: new session without MCP servers, then the mode, then the
    // model, then the prompt. The model expected here is "tolvendo/" followed by the name the
    // tests pass, so "maximo-fundo" becomes "tolvendo/maximo-fundo". The prompt is left open; each
    // caller appends its own reply and end, either an end_turn or an error answer.
    return {F::espera({{"method"_L1, u"session/new"_s},
                       {"params"_L1, QJsonObject{{"mcpServers"_L1, QJsonArray()}}}}),
            F::responde({{"sessionId"_L1, u"ses_lado"_s}}),
            opcao(u"mode"_s, u"testador"_s),
            F::responde(),
            opcao(u"model"_s, u"tolvendo/maximo-fundo"_s),
            F::responde(),
            F::espera({{"method"_L1, u"session/prompt"_s},
                       {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_lado"_s}}}},
                      u"prompt"_s)};
}

// A project with the fake vitest installed and the given test mode.
void projetoComVitest(const QString& pasta, const QByteArray& modo) {
    // With an empty `modo` no testes/modo file is written; the fake then reads an empty mode,
    // matches no case and leaves no report. The fake ends with status 1 even after copying a good
    // report, so a test that passes with it also shows that the report decides and not the exit
    // status.
    escreverArquivo(pasta + u"/node_modules/.bin/vitest"_s, vitestFalso, true);
    escreverArquivo(pasta + u"/node_modules/vitest/package.json"_s, "{}");
    if (!modo.isEmpty())
        escreverArquivo(pasta + u"/testes/modo"_s, modo);
}

// Despite its name it gives whole messages, one per line in compact JSON, each cut at 300
// characters so that a long prompt does not flood the output of a failed check.
QString nomesDe(const QList<QJsonObject>& msgs) {
    QStringList l;
    for (const QJsonObject& m : msgs)
        l << QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)).left(300);
    return l.join(u'\n');
}

// Takes the place of costuras().acharPrograma and finds no program under whatever name it is asked
// for. The parameter is taken by value because a coroutine that took a reference could outlive the
// caller's string.
QCoro::Task<std::optional<QString>> semPrograma(QString) {
    co_return std::nullopt;
}

// Takes the place of costuras().instalarPonte, so that writing the configuration in
// clicarPelaPastaDoMotor installs nothing on the machine that runs the tests.
QCoro::Task<QStringList> jaInstalada() {
    co_return QStringList{};
}

// The ladder's test operations bound to `testes`, its steps and log lines into the lists.
OperacoesQualidade operacoesDeTeste(TestesDaQualidade& testes, const BaseDoMotor& base,
                                    QStringList& passos, QStringList& logs) {
    // The lambdas hold references to all four arguments, so these must outlive the returned
    // operations and each task started through them. The first three are plain functions that hand
    // on the task of a member of `testes`; they are not coroutines themselves, so a running task
    // does not depend on the lambda object.
    OperacoesQualidade ops;
    ops.testador = [&testes](QString modelo, QString texto) {
        return testes.rodarTestador(std::move(modelo), std::move(texto));
    };
    ops.testes = [&testes] { return testes.rodarTestes(); };
    ops.clicar = [&testes] { return testes.clicar(); };
    ops.passo = [&passos](QString p) { passos << p; };
    ops.log = [&logs](QString l) { logs << l; };
    // Asked anew at each call, so a cancellation that comes in the middle of a round is seen by
    // the next question.
    ops.parado = [&base] { return base.cancelado(); };
    return ops;
}

// The base with the configuration folder of a start part of the test's own: the base writes
// its own only while it starts an agent.
class BaseComConfig : public ApoioDosTestes {
public:
    // Keeps references only: the base and the start part must both outlive this object and
    // whatever is built over it. In clicarPelaPastaDoMotor the order of declaration sees to that,
    // since locals are destroyed in reverse.
    BaseComConfig(BaseDoMotor& base, const PartidaDoAgente& partida)
        : m_base(base), m_partida(partida) {}

    const PastaDoProjeto& pastaDoProjeto() const override { return m_base.pastaDoProjeto(); }
    AcpCliente* cliente() const override { return m_base.cliente(); }
    // The one answer that does not come from the base. It returns the start part's own field by
    // reference, so a folder written after construction shows up at the next call, which lets one
    // TestesDaQualidade be tried both before and after escreverConfig.
    const std::optional<QString>& pastaConfig() const override { return m_partida.pastaConfig(); }
    void anotar(const QString& linha) override { m_base.anotar(linha); }
    Transcricao& transcricao() override { return m_base.transcricao(); }
    PromptVigiado& prompt() override { return m_base.prompt(); }
    bool cancelado() const override { return m_base.cancelado(); }

private:
    BaseDoMotor& m_base;
    const PartidaDoAgente& m_partida;
};

} // namespace

class TestMotorTestes : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each data row and not just around each function.
    // Closing Guardar on both sides keeps a row from starting with it still open from the row
    // before, whose temporary folder is already gone.
    void init() { Guardar::fechar(); }
    void cleanup() { Guardar::fechar(); }
    void lerSaidaDoClicador_data();
    void lerSaidaDoClicador();
    void clicarNoNavegador_data();
    void clicarNoNavegador();
    void clicadorQueNaoTerminaMorre();
    void clicarPelaPastaDoMotor();
    void rodarTestes_data();
    void rodarTestes();
    void rodarTestesSemTestesNaoRoda();
    void testadorNaRodadaZero();
    void testadorNaoVoltaComTestesNaRodadaDois();
    void semVitestNaoHaTestador();
    void testadorQueFalhaCancelaALateral();
};

// --- The clicker's output ---------------------------------------------------------------------

void TestMotorTestes::lerSaidaDoClicador_data() {
    // Together the rows fix one rule: the last line that parses as an object or as null decides.
    // Log lines, broken JSON and lists are passed over, wherever they stand. So {"cliques": 5}
    // followed by [1, 2] and {] still gives 5, while a null after a valid summary takes that
    // summary back.
    QTest::addColumn<QString>("saida");
    QTest::addColumn<QString>("resumo"); // compact JSON, "" for none
    QTest::newRow("resumo e depois log")
        << u"[clicador] toque 1\n{\"cliques\": 2, \"falhas\": []}\n[clicador] fim\n\n"_s
        << u"{\"cliques\":2,\"falhas\":[]}"_s;
    QTest::newRow("o último objeto vale")
        << u"{\"cliques\": 1}\n  {\"cliques\": 3}  \n"_s << u"{\"cliques\":3}"_s;
    QTest::newRow("null") << u"[clicador] sem dist\nnull\n"_s << QString();
    QTest::newRow("null depois de um resumo") << u"{\"cliques\": 1}\nnull"_s << QString();
    QTest::newRow("JSON inválido é pulado")
        << u"{\"cliques\": 4}\n{\"cliques\": quebrado\n"_s << u"{\"cliques\":4}"_s;
    QTest::newRow("só inválido") << u"{nada\ntexto solto"_s << QString();
    QTest::newRow("lista não é resumo")
        << u"{\"cliques\": 5}\n[1, 2]\n{]"_s << u"{\"cliques\":5}"_s;
    QTest::newRow("vazio") << QString() << QString();
}

void TestMotorTestes::lerSaidaDoClicador() {
    QFETCH(QString, saida);
    QFETCH(QString, resumo);
    const std::optional<QJsonObject> r = TestesDaQualidade::lerSaidaDoClicador(saida);
    // A missing summary and an empty `resumo` both become an empty string, so one comparison
    // serves both kinds of row. The compact form also removes the spacing of the printed line,
    // which is why the expected text has none.
    QCOMPARE(r ? QString::fromUtf8(QJsonDocument(*r).toJson(QJsonDocument::Compact)) : QString(),
             resumo);
}

// The counts follow from the summary: `total` is the number of taps and `passaram` is what remains
// after the failures, as in 5 taps with 1 failure giving 4. The trail line is expected even when
// no summary came, with the clicker's exit status in it.
void TestMotorTestes::clicarNoNavegador_data() {
    QTest::addColumn<QByteArray>("saida");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("passaram");
    QTest::addColumn<QStringList>("falhas"); // "name: message"
    QTest::addColumn<QString>("trilha");     // the line, its seconds left out
    QTest::newRow("12 toques sem falha")
        << QByteArray(R"({"cliques": 12, "falhas": []})") << 12 << 12 << QStringList{}
        << u"clicador: 12 toque(s) em 0 tela(s), 0 falha(s), 0 sem efeito"_s;
    // Failures without a tap count: the total is raised to the 3 failures so that none passes,
    // though the trail still says 0 taps. The entries also show the fallbacks: a missing name
    // becomes "toque", a numeric message 7 becomes "7" and a missing message stays empty.
    QTest::newRow("3 falhas sem cliques")
        << QByteArray(R"({"falhas": [{"nome": "Salvar", "msg": "TypeError: x"}, {"msg": 7},)"
                      R"( {"nome": "Apagar"}]})")
        << 3 << 0 << QStringList{u"Salvar: TypeError: x"_s, u"toque: 7"_s, u"Apagar: "_s}
        << u"clicador: 0 toque(s) em 0 tela(s), 3 falha(s), 0 sem efeito"_s;
    // A fractional count is cut, not rounded: 5.7 becomes 5, and 5 minus 1 failure leaves 4. The
    // two entries of "telas" and the one of "semEfeito" reach the trail only as counts, and the
    // log line after the summary does not hide it.
    QTest::newRow("log depois do resumo")
        << QByteArray("[clicador] abrindo\n{\"cliques\": 5.7, \"telas\": [\"/\", \"/b\"], "
                      "\"semEfeito\": [\"Nada\"], \"falhas\": [{\"nome\": \"Quebrar\", \"msg\": "
                      "\"Error: x\"}]}\n[clicador] navegador fechado\n")
        << 5 << 4 << QStringList{u"Quebrar: Error: x"_s}
        << u"clicador: 5 toque(s) em 2 tela(s), 1 falha(s), 1 sem efeito"_s;
    // The fake node ends with status 0 here, yet the run counts as one where the app did not open.
    // It is the absence of a summary that decides this, and the status is only reported.
    QTest::newRow("null") << QByteArray("[clicador] sem dist/index.html\nnull\n") << 0 << 0
                          << QStringList{}
                          << u"clicador: não deu para abrir o app no navegador (saída 0), segue "
                             u"sem cliques"_s;
    QTest::newRow("nada legível") << QByteArray("{quebrado\n") << 0 << 0 << QStringList{}
                                  << u"clicador: não deu para abrir o app no navegador (saída "
                                     u"0), segue sem cliques"_s;
}

void TestMotorTestes::clicarNoNavegador() {
    QFETCH(QByteArray, saida);
    QFETCH(int, total);
    QFETCH(int, passaram);
    QFETCH(QStringList, falhas);
    QFETCH(QString, trilha);
    AmbienteTeste amb;
    const QString node = amb.raiz() + u"/bin/node"_s;
    escreverArquivo(node, nodeFalso, true);
    const QString script = amb.raiz() + u"/config/previa-mcp.mjs"_s;
    // What stands in for the script is the very output to be printed, because the fake node prints
    // the file named by its first argument.
    escreverArquivo(script, saida);
    const QString pasta = amb.raiz() + u"/app"_s;
    QVERIFY(QDir().mkpath(pasta));

    QStringList linhas;
    // The 7 is the limit of taps and the 9 the time in seconds; the arguments checked at the end
    // show them as "7" and as 9 x 1000 = "9000" milliseconds.
    const ResultadoTestes r = aguardar(TestesDaQualidade::clicarNoNavegador(
        7, node, pasta, script, 9, [&linhas](QString l) { linhas << l; }));
    QCOMPARE(r.total, total);
    QCOMPARE(r.passaram, passaram);
    QStringList achadas;
    for (const FalhaTeste& f : r.falhas) {
        QCOMPARE(f.arquivo, QString());
        achadas << f.nome + u": "_s + f.msg;
    }
    QCOMPARE(achadas, falhas);
    QCOMPARE(linhas.size(), 1);
    // The duration changes from run to run, so the final ", N s" is cut before comparing. Lines
    // about an app that did not open carry no duration and pass through unchanged.
    static const QRegularExpression segundos(u", \\d+ s$"_s);
    QCOMPARE(QString(linhas[0]).remove(segundos), trilha);
    QCOMPARE(QString::fromUtf8(lerArquivo(script + u".args"_s)).split(u'\n', Qt::SkipEmptyParts),
             (QStringList{script, u"--clicar"_s, u"--projeto"_s, pasta, u"--aparelho"_s, u"phone"_s,
                          u"--max-cliques"_s, u"7"_s, u"--tempo-ms"_s, u"9000"_s}));
}

void TestMotorTestes::clicadorQueNaoTerminaMorre() {
    AmbienteTeste amb;
    // Shortens the margin given to the clicker, so that with the limit of 1 s passed below the
    // hung program is ended within a short time and the test does not wait out its sleep of 60 s.
    costuras().folgaDoClicador = 500ms;
    const QString node = amb.raiz() + u"/bin/node"_s;
    escreverArquivo(node, nodeFalso, true);
    const QString script = amb.raiz() + u"/previa-mcp.mjs"_s;
    // The summary with 99 taps would be printed only after the sleep. A total of 0 thus proves
    // that the program was ended while it hung, and that the log line it had already printed was
    // not taken for a summary. Such a run reports status 124.
    escreverArquivo(script, "dormir\n{\"cliques\": 99}\n");

    QStringList linhas;
    const ResultadoTestes r = aguardar(TestesDaQualidade::clicarNoNavegador(
        30, node, amb.raiz(), script, 1, [&linhas](QString l) { linhas << l; }));
    QCOMPARE(r.total, 0);
    QCOMPARE(linhas, QStringList{u"clicador: não deu para abrir o app no navegador (saída 124), "
                                 u"segue sem cliques"_s});
}

void TestMotorTestes::clicarPelaPastaDoMotor() {
    AmbienteTeste amb;
    amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
    const QString node = amb.raiz() + u"/bin/node"_s;
    escreverArquivo(node, nodeFalso, true);
    // Only "node" is found. The lambda is a coroutine with a capture, so its object must stay
    // alive while a call runs; it lives in the seam, which the test replaces further down only
    // after the earlier calls have been awaited.
    costuras().acharPrograma = [node](QString nome) -> QCoro::Task<std::optional<QString>> {
        co_return nome == u"node"_s ? std::optional(node) : std::nullopt;
    };
    costuras().instalarPonte = jaInstalada;
    const QString pasta = amb.raiz() + u"/app"_s;
    QVERIFY(QDir().mkpath(pasta));
    BaseDoMotor base(pasta, u"p1"_s, u"pt"_s, false);
    // The start part writes its lines into the base's trail, so one trail holds both its messages
    // and the clicker's, and the failure texts below can show them together.
    PartidaDoAgente partida(base.pastaDoProjeto(), base.id(), base.idioma(), base.pessoal(),
                            [&base](const QString& linha) { base.anotar(linha); });
    BaseComConfig apoio(base, partida);
    TestesDaQualidade testes(apoio);

    // No configuration folder yet: nothing runs, nothing said.
    QCOMPARE(aguardar(testes.clicar()).total, 0);
    QVERIFY(!temLinha(base, u"clicador"_s));

    // This writes the configuration folder, with a previa-mcp.mjs of its own in it. The test's
    // text has to replace that file afterwards, since a replacement made earlier would have no
    // folder to go to.
    aguardar(partida.escreverConfig(QString()));
    QVERIFY(partida.pastaConfig());
    const QString script = *partida.pastaConfig() + u"/previa-mcp.mjs"_s;
    QVERIFY2(QFileInfo::exists(script), qPrintable(base.trilha().join(u'\n')));
    escreverArquivo(script, R"({"cliques": 4, "falhas": [{"nome": "Pagar", "msg": "erro"}]})");
    const ResultadoTestes r = aguardar(testes.clicar());
    QCOMPARE(r.total, 4);
    QCOMPARE(r.passaram, 3);
    QVERIFY(base.prompt().etiquetas().contains(u"cliques"_s));
    QVERIFY2(temLinha(base, u"clicador: 4 toque(s) em 0 tela(s), 1 falha(s), 0 sem efeito, "_s),
             qPrintable(base.trilha().join(u'\n')));
    // The service's settings: 30 taps within 45 s.
    const QStringList args =
        QString::fromUtf8(lerArquivo(script + u".args"_s)).split(u'\n', Qt::SkipEmptyParts);
    // The first six arguments are the script, --clicar, --projeto with its folder and --aparelho
    // with its value; mid(6) leaves the two limits.
    QCOMPARE(args.mid(6), (QStringList{u"--max-cliques"_s, u"30"_s, u"--tempo-ms"_s, u"45000"_s}));

    costuras().acharPrograma = semPrograma;
    QCOMPARE(aguardar(testes.clicar()).total, 0);
    QCOMPARE(base.trilha().constLast(), u"clicador: sem Node nesta máquina"_s);

    // Node is still missing at this point, yet the line now speaks of the script. This fixes the
    // order of the two checks: the script file is looked for first and Node after it.
    QVERIFY(QFile::remove(script));
    QCOMPARE(aguardar(testes.clicar()).total, 0);
    QCOMPARE(base.trilha().constLast(), u"clicador: o previa-mcp.mjs não está na pasta do motor"_s);
    aguardar(base.fechar());
}

// --- vitest ------------------------------------------------------------------------------------

void TestMotorTestes::rodarTestes_data() {
    // A run without a usable report is not "no tests": it becomes one failure named "vitest", with
    // no file, 0 passed of 1. Its message is the output of the run, or "os testes não rodaram"
    // when there was no output either. Only the first row gets its counts and names from the
    // report.
    QTest::addColumn<QByteArray>("modo");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("passaram");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("arquivo");
    QTest::addColumn<QString>("mensagem"); // what the message ends with
    QTest::newRow("relatório") << QByteArray("relatorio") << 2 << 1 << u"soma > dois"_s
                               << u"testes/soma.test.ts"_s << u"esperava 2"_s;
    QTest::newRow("relatório que não é JSON")
        << QByteArray("lixo") << 1 << 0 << u"vitest"_s << QString() << u"vitest quebrou no meio"_s;
    QTest::newRow("mudo e sem relatório")
        << QByteArray("nada") << 1 << 0 << u"vitest"_s << QString() << u"os testes não rodaram"_s;
    QTest::newRow("não para") << QByteArray("dormir") << 1 << 0 << u"vitest"_s << QString()
                              << u"linha 59 do vitest que não para de falar"_s;
}

void TestMotorTestes::rodarTestes() {
    QFETCH(QByteArray, modo);
    QFETCH(int, total);
    QFETCH(int, passaram);
    QFETCH(QString, nome);
    QFETCH(QString, arquivo);
    QFETCH(QString, mensagem);
    AmbienteTeste amb;
    // Ends the "dormir" row after 1.5 s, in the middle of the fake's 60 s sleep; the other modes
    // are done long before.
    costuras().limiteDoVitest = 1500ms;
    const QString pasta = amb.raiz() + u"/app"_s;
    projetoComVitest(pasta, modo);
    // A test file has to exist, because without one vitest is not started at all, as
    // rodarTestesSemTestesNaoRoda shows.
    escreverArquivo(pasta + u"/testes/soma.test.ts"_s, "test()");
    // The report names the file by its absolute path while the row expects testes/soma.test.ts, so
    // the path must be made relative to the project. The failed test has a fullName, and that is
    // the name expected in the failure.
    const QJsonObject relatorio{
        {u"numTotalTests"_s, 2},
        {u"testResults"_s,
         QJsonArray{QJsonObject{
             {u"name"_s, pasta + u"/testes/soma.test.ts"_s},
             {u"assertionResults"_s,
              QJsonArray{QJsonObject{{u"status"_s, u"passed"_s}, {u"title"_s, u"um"_s}},
                         QJsonObject{{u"status"_s, u"failed"_s},
                                     {u"fullName"_s, u"soma > dois"_s},
                                     {u"failureMessages"_s, QJsonArray{u"esperava 2"_s}}}}}}}}};
    escreverArquivo(pasta + u"/testes/relatorio.json"_s, QJsonDocument(relatorio).toJson());
    BaseDoMotor base(pasta, u"p1"_s, u"pt"_s, false);
    TestesDaQualidade testes(base);

    const ResultadoTestes r = aguardar(testes.rodarTestes());
    QCOMPARE(r.total, total);
    QCOMPARE(r.passaram, passaram);
    QCOMPARE(r.falhas.size(), 1);
    QCOMPARE(r.falhas[0].nome, nome);
    QCOMPARE(r.falhas[0].arquivo, arquivo);
    QVERIFY2(r.falhas[0].msg.trimmed().endsWith(mensagem), qPrintable(r.falhas[0].msg));
    QVERIFY(r.falhas[0].msg.size() <= 800);
    if (modo == "dormir")
        QCOMPARE(r.falhas[0].msg.size(), 800);

    // How it ran, and that its report folder is gone.
    QCOMPARE(QString::fromUtf8(lerArquivo(pasta + u"/argumentos"_s)).trimmed(),
             u"run --reporter=json --outputFile="_s +
                 QString::fromUtf8(lerArquivo(pasta + u"/onde"_s)).trimmed());
    // The fake noted where its report should go. The checks hold for the row whose vitest was
    // ended by the time limit too, so the temporary folder has to be removed on each way out of
    // the run.
    const QFileInfo onde(QString::fromUtf8(lerArquivo(pasta + u"/onde"_s)).trimmed());
    QCOMPARE(onde.fileName(), u"vitest.json"_s);
    QVERIFY2(onde.dir().dirName().startsWith(u"tolvendo_vitest"_s), qPrintable(onde.filePath()));
    QVERIFY2(!onde.dir().exists(), qPrintable(onde.dir().path()));
}

void TestMotorTestes::rodarTestesSemTestesNaoRoda() {
    AmbienteTeste amb;
    projetoComVitest(amb.raiz(), "relatorio");
    // Leaves vitest installed and the testes folder in place but with no test in it. The fake
    // writes "onde" as soon as it starts, so the absence of that file at the end proves that it
    // was not started.
    QFile::remove(amb.raiz() + u"/testes/modo"_s);
    BaseDoMotor base(amb.raiz(), u"p1"_s, u"pt"_s, false);
    TestesDaQualidade testes(base);
    const ResultadoTestes r = aguardar(testes.rodarTestes());
    QCOMPARE(r.total, 0);
    QVERIFY(r.falhas.isEmpty());
    QVERIFY(!QFileInfo::exists(amb.raiz() + u"/onde"_s));
}

// --- The tester's side session -----------------------------------------------------------------

void TestMotorTestes::testadorNaRodadaZero() {
    AmbienteTeste amb;
    const QString pasta = amb.raiz() + u"/app"_s;
    // No test yet (only what the fake vitest reads): the tester writes it.
    projetoComVitest(pasta, "relatorio");
    const QString teste = pasta + u"/testes/soma.test.ts"_s;
    const QJsonObject relatorio{
        {u"numTotalTests"_s, 1},
        {u"testResults"_s,
         QJsonArray{QJsonObject{
             {u"name"_s, teste},
             {u"assertionResults"_s, QJsonArray{QJsonObject{{u"status"_s, u"passed"_s}}}}}}}};
    escreverArquivo(pasta + u"/testes/relatorio.json"_s, QJsonDocument(relatorio).toJson());

    // The fake writes the test file while its prompt is open, before it replies. The vitest run
    // that follows finds a test only because of this, so the test also proves that the tester is
    // awaited before vitest starts.
    QJsonArray roteiro = ateOPromptLateral();
    roteiro << F::grava(teste, u"test('soma', () => {})"_s)
            << pedacoLateral(u"Escrevi um teste da soma.\n{\"testes\": 1, \"passaram\": 1}"_s)
            << fimDe(u"prompt"_s, u"end_turn"_s);
    AgenteFalso falso(amb.raiz(), roteiro);
    BaseDoMotor base(pasta, u"p1"_s, u"pt"_s, false);
    adotarFalso(base, falso, pasta);
    TestesDaQualidade testes(base);

    QStringList passos;
    QStringList logs;
    ControleDeQualidade c;
    c.pasta = pasta;
    c.pedido = u"Some dois números"_s;
    c.temTestador = true;
    c.config.testador = u"maximo-fundo"_s;
    c.ops = operacoesDeTeste(testes, base, passos, logs);
    // Round 0 calls the tester first and vitest after it. The result comes from vitest's report
    // and not from the numbers in the tester's JSON, which only go to the trail.
    const ResultadoTestes r = aguardar(c.testar(0));

    // The second step reads passed|total; in the round that fails, further down, the same step is
    // "testado|0|1". The keys in the trail line checked next are in alphabetical order because
    // QJsonObject sorts them, though the agent wrote "testes" first.
    QCOMPARE(passos, (QStringList{u"testes"_s, u"testado|1|1"_s}));
    QVERIFY2(logs.isEmpty(), qPrintable(logs.join(u'\n')));
    QCOMPARE(r.total, 1);
    QVERIFY2(temLinha(base, u"qualidade: testador respondeu {\"passaram\":1,\"testes\":1}"_s),
             qPrintable(base.trilha().join(u'\n')));
    // The side session's text went to its own reply, never into the turn's.
    QCOMPARE(base.transcricao().resposta(), QString());
    QVERIFY(!base.transcricao().sessaoLateral());

    QJsonObject prompt;
    for (const QJsonObject& m : falso.recebidas())
        if (m.value("method"_L1).toString() == u"session/prompt"_s)
            prompt = m;
    // The fake was adopted with its main session already standing, so the first message it reads
    // is the session/new of the side session, which must open in the project's folder.
    const QJsonObject session = falso.recebidas().constFirst();
    QCOMPARE(session.value("params"_L1)[u"cwd"_s].toString(), pasta);
    const QString texto = prompt[u"params"_s][u"prompt"_s][0][u"text"_s].toString();
    QVERIFY2(texto.contains(u"<<<\nSome dois números\n>>>"_s) &&
                 texto.endsWith(u"Write and run the tests now."_s),
             qPrintable(texto));
    aguardar(base.fechar());
}

void TestMotorTestes::testadorNaoVoltaComTestesNaRodadaDois() {
    AmbienteTeste amb;
    const QString pasta = amb.raiz() + u"/app"_s;
    projetoComVitest(pasta, "nada");
    escreverArquivo(pasta + u"/testes/velho.test.ts"_s, "test()");
    // The script is empty: nothing may be sent to the agent in this test. In round 2, with a test
    // already in the project, the tester stays out even though temTestador is true, and vitest
    // alone runs.
    AgenteFalso falso(amb.raiz(), {});
    BaseDoMotor base(pasta, u"p1"_s, u"pt"_s, false);
    adotarFalso(base, falso, pasta);
    TestesDaQualidade testes(base);

    QStringList passos;
    QStringList logs;
    ControleDeQualidade c;
    c.pasta = pasta;
    c.temTestador = true;
    c.ops = operacoesDeTeste(testes, base, passos, logs);
    const ResultadoTestes r = aguardar(c.testar(2));
    QCOMPARE(passos, (QStringList{u"testes"_s, u"testado|0|1"_s}));
    QCOMPARE(r.falhas.constFirst().msg, u"os testes não rodaram"_s);
    QVERIFY(QFileInfo::exists(pasta + u"/onde"_s));
    QVERIFY2(falso.recebidas().isEmpty(), qPrintable(nomesDe(falso.recebidas())));
    aguardar(base.fechar());
}

void TestMotorTestes::semVitestNaoHaTestador() {
    AmbienteTeste amb;
    escreverArquivo(amb.raiz() + u"/testes/velho.test.ts"_s, "test()");
    AgenteFalso falso(amb.raiz(), {});
    BaseDoMotor base(amb.raiz(), u"p1"_s, u"pt"_s, false);
    adotarFalso(base, falso, amb.raiz());
    TestesDaQualidade testes(base);

    QStringList passos;
    QStringList logs;
    ControleDeQualidade c;
    c.pasta = amb.raiz();
    // Asks the real check about a folder that has a test but no vitest. The answer must be no, and
    // then neither the tester nor vitest runs: the round reports only "sem_testes" and counts 0.
    c.temTestador = ControleDeQualidade::temVitest(amb.raiz());
    c.ops = operacoesDeTeste(testes, base, passos, logs);
    QCOMPARE(aguardar(c.testar(0)).total, 0);
    QCOMPARE(passos, QStringList{u"sem_testes"_s});
    QVERIFY2(falso.recebidas().isEmpty(), qPrintable(nomesDe(falso.recebidas())));
    aguardar(base.fechar());
}

void TestMotorTestes::testadorQueFalhaCancelaALateral() {
    AmbienteTeste amb;
    // The file "cancelou" is written only after the fake has read a session/cancel for ses_lado,
    // so its existence is the proof that the failed side session was cancelled.
    QJsonArray roteiro = ateOPromptLateral();
    roteiro << pedacoLateral(u"Comecei sem JSON"_s) << F::respondeErro(-32603, u"o modelo caiu"_s)
            << F::espera({{"method"_L1, u"session/cancel"_s},
                          {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_lado"_s}}}})
            << F::grava(amb.raiz() + u"/cancelou"_s, u"sim"_s);
    AgenteFalso falso(amb.raiz(), roteiro);
    BaseDoMotor base(amb.raiz(), u"p1"_s, u"pt"_s, false);
    adotarFalso(base, falso, amb.raiz());
    TestesDaQualidade testes(base);

    aguardar(testes.rodarTestador(u"maximo-fundo"_s, u"Teste tudo"_s));
    // The error does not throw away the text that had come in: "Comecei sem JSON" has 16
    // characters and is still examined after the error is noted, hence two lines in this order.
    QCOMPARE(linhasCom(base, u"qualidade: testador"_s),
             (QStringList{u"qualidade: testador: o modelo caiu"_s,
                          u"qualidade: testador respondeu 16 caracteres sem JSON"_s}));
    QVERIFY(!base.transcricao().sessaoLateral());
    // The cancel may still be on its way to the other process when rodarTestador returns, so the
    // file is waited for and not checked once.
    TV_ESPERAR(QFileInfo::exists(amb.raiz() + u"/cancelou"_s), 30000, nomesDe(falso.recebidas()));
    aguardar(base.fechar());
}

QTEST_GUILESS_MAIN(TestMotorTestes)
#include "test_motor_testes.moc"
