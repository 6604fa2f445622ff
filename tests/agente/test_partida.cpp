// ctest-labels: motor
// The agent's configuration folder and the start of the agent, with the scripted fake agent.
#include "agente/acp/acp_cliente.h"
#include "agente/config_do_agente.h"
#include "agente/motor/motor.h"
#include "agente/previa.h"
#include "base/costuras.h"
#include "caminhos_de_teste.h"
#include "dados/projetos.h"
#include "fakes/agente_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/cofre.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "nucleo/implantacao.h"
#include "support/ambiente_teste.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

using F = AgenteFalso;

// init() stores this in the vault before each test, and the tests that write the folder on their
// own hand it to escreverConfig. A start that gets ready must carry it into opencode.json and keep
// it out of the trail and the log, so a distinctive text makes a leak easy to search for.
const QString chaveDeTeste = u"tv_chave-de-teste-123"_s;

// Programs the engine "finds", by name; a test fills it before the engine looks.
QMap<QString, QString>& programas() {
    // One map for the whole process, built at the first call and shared with acharFalso. init()
    // empties it, so a test that adds nothing runs on a machine without node or opencode, whatever
    // is really installed.
    static QMap<QString, QString> p;
    return p;
}

// Bridge installs the engine started (never the real one: it writes under HOME).
int& pontes() {
    // Set back to zero by init(). configComoODourado reads it to tell that the bridge is installed
    // once when node is found and not at all without it.
    static int n = 0;
    return n;
}

// The co_return makes this a coroutine with the type the hook wants. QCoro tasks run at the call
// up to their first suspension, so the count is already up when the caller gets the task.
QCoro::Task<QStringList> ponteFalsa() {
    ++pontes();
    co_return QStringList{};
}

// The name is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle once the caller's text is gone.
QCoro::Task<std::optional<QString>> acharFalso(QString nome) {
    if (programas().contains(nome))
        co_return programas().value(nome);
    // A name the test did not list counts as not installed, which is how the tests reach the
    // branches for a missing program.
    co_return std::nullopt;
}

// Stand-ins for the bundled files the writer copies.
QString assetsFalsos(const QString& raiz, bool comMotor = false) {
    // The trailing slash is part of the contract: the hook's usual value, ":/assets/", ends in one
    // too, and file names are appended straight to it.
    const QString pasta = raiz + u"/assets/"_s;
    escreverArquivo(pasta + u"qualidade/testador.md"_s, "prompt do testador\n");
    escreverArquivo(pasta + u"previa/previa-mcp.mjs"_s, "// previa\n");
    escreverArquivo(pasta + u"navegador/navegador-mcp.mjs"_s, "// navegador\n");
    // The words "do app" in the description are what skillsDoServico looks for to tell this
    // built-in skill from one of the same name sent by the service.
    escreverArquivo(pasta + u"skills/pipeline-de-app/SKILL.md"_s,
                    "---\nname: pipeline-de-app\ndescription: \"do app\"\n---\n\ncorpo\n");
    // Left out by default. The "copia" column of acharMotor decides whether the application's own
    // copy exists, and without it gravarMotorProprio has nothing to write.
    if (comMotor)
        escreverArquivo(pasta + u"motor/motor.cjs"_s, "// motor\n");
    return pasta;
}

// The folder is made first because canonicalFilePath gives an empty text for a path that does not
// exist. Links are resolved so that a temporary folder reached through a link does not add a
// second set of path rules, as testadorComPastaLigada shows it would.
QString canonico(const QString& pasta) {
    QDir().mkpath(pasta);
    return QFileInfo(pasta).canonicalFilePath();
}

// The permission bits alone, without the file type. A file that cannot be read gives -1, which
// equals no mode, so a comparison with 0600 fails instead of passing by accident.
int modo(const QString& arquivo) {
    struct stat st {};
    if (::stat(QFile::encodeName(arquivo).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 0777);
}

// Text that is not a JSON object gives an empty object and no error. A test that checks that a
// member is absent therefore needs another check on one that must be present.
QJsonObject lerJson(const QString& arquivo) {
    return QJsonDocument::fromJson(lerArquivo(arquivo)).object();
}

// Signal 0 delivers nothing and just asks whether the process can be signalled. Numbers up to 1
// are refused first, since 0 and negative ones address whole groups of processes.
bool processoVivo(qint64 pid) {
    if (pid <= 1 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    // A process that ended but was not yet collected by its parent still answers signal 0, so its
    // state is read as well: "Z" there counts as gone.
    const QByteArray stat = lerArquivo(u"/proc/%1/stat"_s.arg(pid));
    // The program's name stands in parentheses and may itself hold spaces or ")", so the state is
    // found from the last one: in "42 (a) b) Z 1" the letter two places after it is Z. Where there
    // is no such text, the answer of signal 0 stands.
    const int fim = stat.lastIndexOf(')');
    return fim < 0 || stat.mid(fim + 2, 1) != "Z";
}

// Matches a piece of a line, so a caller can stop at the "(" and leave out details that vary, such
// as an error's text.
bool temLinha(const QStringList& trilha, const QString& trecho) {
    for (const QString& l : trilha)
        if (l.contains(trecho))
            return true;
    return false;
}

// A program for "caminho_motor" that records its environment and then plays the fake agent.
QString agenteGravandoAmbiente(const QString& pasta, const AgenteFalso& falso) {
    const QString caminho = pasta + u"/agente.sh"_s;
    QStringList partes;
    // Each word goes between single quotes so that the shell takes spaces and "$" as they are. A
    // word holding a single quote would end the quoting early, so the paths used here must have
    // none.
    for (const QString& a : QStringList{falso.programa()} + falso.argumentos())
        partes << u"'"_s + a + u"'"_s;
    // The environment is saved before the agent takes over, and ">" empties the file first, so
    // every start leaves just its own variables. With exec the agent replaces the shell and keeps
    // its process number, which abrirComAgenteFalso follows until the process is gone.
    escreverArquivo(
        caminho,
        (u"#!/bin/sh\nenv > '"_s + pasta + u"/ambiente.txt'\nexec "_s + partes.join(u' ') + u"\n"_s)
            .toUtf8(),
        true);
    return caminho;
}

QMap<QString, QString> ambienteGravado(const QString& pasta) {
    QMap<QString, QString> env;
    for (const QByteArray& linha : lerArquivo(pasta + u"/ambiente.txt"_s).split('\n')) {
        // Cut at the first "=", so a value may hold more of them: "A=b=c" gives "A" with "b=c".
        // Lines without a name before the sign, such as the empty one at the end, are skipped. A
        // value with a line break is kept up to that break.
        const int igual = linha.indexOf('=');
        if (igual > 0)
            env.insert(QString::fromUtf8(linha.left(igual)),
                       QString::fromUtf8(linha.mid(igual + 1)));
    }
    return env;
}

// The two exchanges a start needs: the handshake and the new session, whose "ses_falsa" the tests
// then expect from sessao(). Steps appended after these run once the session was answered, which
// is how agenteQueCaiSozinhoDizComo scripts a later end.
QJsonArray roteiroAtePronto() {
    return QJsonArray{
        F::espera({{"method"_L1, u"initialize"_s}}),
        F::responde({{"protocolVersion"_L1, 1}}),
        F::espera({{"method"_L1, u"session/new"_s}}, u"nova"_s),
        F::responde({{"sessionId"_L1, u"ses_falsa"_s}}),
    };
}

// A start that reaches the scripted fake agent, which records its environment: the service out
// of reach (no skills), stand-in bundled files, and "caminho_motor" naming the recorder.
struct PartidaFalsa {
    // Declared before falso on purpose: members are built in this order, and falso is given the
    // folder that amb makes. They are destroyed the other way round, so the agent goes before its
    // folder.
    AmbienteTeste amb;
    AgenteFalso falso;

    explicit PartidaFalsa(const QJsonArray& roteiro = roteiroAtePronto())
        : falso(amb.raiz(), roteiro) {
        amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
        // programas() is left empty, so a start made this way finds no node and writes no tool
        // servers. The program comes from the setting below instead.
        costuras().raizDosAssets = assetsFalsos(amb.raiz());
        // init() closed the store, so it is opened here, inside the new environment and before the
        // setting is written into it.
        aguardar(Guardar::iniciar());
        aguardar(
            Guardar::definirTexto(u"caminho_motor"_s, agenteGravandoAmbiente(amb.raiz(), falso)));
    }
    // Makes the folder if needed and returns the same path at each call, so a test can ask again
    // to put a file in the running agent's folder.
    QString projeto() const { return canonico(amb.raiz() + u"/projeto"_s); }
};

// The start's preparation on its own, as the engine of project `id` over `pasta` holds it,
// with the lines it gives the engine's trail.
struct Preparo {
    // Declared before partida because the callback given to partida appends here: the list exists
    // before the first line can arrive and outlives the object that writes to it. The callback
    // holds `this`, so a Preparo has to stay where it was built.
    QStringList trilha;
    PartidaDoAgente partida;

    Preparo(const QString& pasta, const QString& id, bool pessoal = false)
        : partida(PastaDoProjeto(pasta), id, u"pt"_s, pessoal,
                  [this](const QString& linha) { trilha << linha; }) {}
};

} // namespace

// QtTest runs init() and cleanup() around each test and each data row, and the hooks they set are
// shared by the whole process. A test therefore starts from the same hooks whichever ran before
// it, and makes its own AmbienteTeste when it needs folders.
class TestPartida : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // Builders.
    void mapaDeModelos();
    void pastaDoClaude_data();
    void pastaDoClaude();
    void padraoDePasta_data();
    void padraoDePasta();
    void testadorComPastaLigada();
    void nomeDeSkill_data();
    void nomeDeSkill();
    void textoDaSkill();
    void textoIndentadoPorDois();

    // The folder.
    void configComoODourado_data();
    void configComoODourado();
    void ambienteDaPrevia_data();
    void ambienteDaPrevia();
    void skillsDoServico();
    void servicoForaSoOPipeline();
    void semAssetsSobeSemOsOpcionais();
    void assetsDoApp();
    void ponteQueFalhaViraLinha();
    void gravarToleranteSemShell();
    void gravarToleranteFalhaComCodigo();
    void aposentarAgents_data();
    void aposentarAgents();

    // The program.
    void motorProprio();
    void acharMotor_data();
    void acharMotor();
    void lugaresDoAgente();

    // The start.
    void abrirComAgenteFalso();
    void segundoAbrirEnquantoAbreNadaFaz();
    void semInvolucro_data();
    void semInvolucro();
    void semChave();
    void semPrograma();
    void suporteIndisponivelVaiParaTemporaria();
    void nadaGravavelDaSemConfig();
    void agenteQueCaiNoApertoDeMaos();
    void agenteQueCaiSozinhoDizComo_data();
    void agenteQueCaiSozinhoDizComo();
    void idComBrancoEBarra();
};

void TestPartida::init() {
    // The store may be open from whatever ran before; closed here, it is opened again by the test
    // inside that test's own environment.
    Guardar::fechar();
    programas().clear();
    costuras().acharPrograma = acharFalso;
    costuras().instalarPonte = ponteFalsa;
    pontes() = 0;
    // The usual pause is the 2000 ms that cleanup() puts back. The tests that block a folder on
    // purpose go through repeated attempts, and the short pause keeps them quick.
    costuras().esperaEntreTentativas = 20ms;
    // A key is the normal case, so it is stored for every test; semChave is the one that takes it
    // out again.
    aguardar(Cofre::gravar(u"chave_proxy"_s, chaveDeTeste));
}

// Runs after a failed test too. A failing check leaves the test function at once, so resetting the
// hooks at the end of each test would be skipped just when it matters.
void TestPartida::cleanup() {
    Guardar::fechar();
    costuras().acharPrograma = nullptr;
    costuras().instalarPonte = nullptr;
    costuras().raizDosAssets = u":/assets/"_s;
    costuras().esperaEntreTentativas = 2000ms;
    // ambienteDaPrevia stores a remote configuration with image generation on; without this step
    // it would still hold for the tests that follow.
    restaurarConfigRemota();
}

// --- Builders ---------------------------------------------------------------------------

void TestPartida::mapaDeModelos() {
    const QStringList ids = ConfigDoAgente::idsDosModelos();
    // Sixteen ids, then the same sixteen with ".reserva": places 0 to 15 are the plain ones, 16 to
    // 31 the reserves. Checking places 15, 16 and the last pins the border between the halves, so
    // a new model must be counted twice here.
    QCOMPARE(ids.size(), 32);
    QCOMPARE(ids.first(), u"rapido"_s);
    QCOMPARE(ids.at(1), u"rapido-curto"_s);
    QCOMPARE(ids.at(15), u"pesado-fundo"_s);
    QCOMPARE(ids.at(16), u"rapido.reserva"_s);
    QCOMPARE(ids.last(), u"pesado-fundo.reserva"_s);
    // A set drops repeated values, so 32 elements left means that no id occurs twice. The map must
    // then have the same 32 entries.
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 32);
    QCOMPARE(ConfigDoAgente::mapaDeModelos().tamanho(), 32);
    const QJsonObject m = PartidaDoAgente::modelo(u"maximo-medio"_s);
    QCOMPARE(m.value("id"_L1).toString(), u"maximo-medio"_s);
    QCOMPARE(m.value("limit"_L1).toObject().value("context"_L1).toInt(), 1000000);
    QCOMPARE(m.value("interleaved"_L1).toObject().value("field"_L1).toString(),
             u"reasoning_content"_s);
}

// The rows set the rule: the path is normalized, then each character that is not a plain letter or
// digit becomes one hyphen. "/a//b/./c/" first turns into "/a/b/c" and then "-a-b-c", and the
// accented letter in "café" counts as one character, not as its two UTF-8 bytes.
void TestPartida::pastaDoClaude_data() {
    QTest::addColumn<QString>("pasta");
    QTest::addColumn<QString>("nome");
    QTest::newRow("simples") << u"/home/ana/loja"_s << u"-home-ana-loja"_s;
    QTest::newRow("brancos e pontos") << u"/Users/ana/Meu App.v2"_s << u"-Users-ana-Meu-App-v2"_s;
    QTest::newRow("normalizada") << u"/a//b/./c/"_s << u"-a-b-c"_s;
    QTest::newRow("acento") << u"/h/café"_s << u"-h-caf-"_s;
}

void TestPartida::pastaDoClaude() {
    QFETCH(QString, pasta);
    QFETCH(QString, nome);
    // The leading "::" is needed: inside the class the plain name means this test slot, which
    // hides the free function under test.
    QCOMPARE(::pastaDoClaude(pasta), nome);
}

// The agent's path rules are written without the root: leading slashes or a drive letter go, and
// backslashes become slashes. "C:\Users\ana\loja" turns into "Users/ana/loja".
void TestPartida::padraoDePasta_data() {
    QTest::addColumn<QString>("pasta");
    QTest::addColumn<QString>("padrao");
    QTest::newRow("posix") << u"/home/ana/loja"_s << u"home/ana/loja"_s;
    QTest::newRow("windows") << u"C:\\Users\\ana\\loja"_s << u"Users/ana/loja"_s;
    QTest::newRow("barras duplas") << u"//srv/loja"_s << u"srv/loja"_s;
}

void TestPartida::padraoDePasta() {
    QFETCH(QString, pasta);
    QFETCH(QString, padrao);
    QCOMPARE(ConfigDoAgente::padraoDePasta(pasta), padrao);
}

// The tester may edit just the project's tests. When the project is reached through a link, the
// agent could name a file by either path, so the rules must allow the "testes" folder under both.
void TestPartida::testadorComPastaLigada() {
    AmbienteTeste amb;
    const QString real = canonico(amb.raiz() + u"/real"_s);
    const QString ligada = amb.raiz() + u"/ligada"_s;
    QVERIFY(QFile::link(real, ligada));

    // The engine is built but not opened: the tester's rules depend on the folder alone, so no
    // agent, key or store is needed here.
    Motor comLigacao(ligada, u"p1"_s, u"pt"_s, false);
    QJsonObject edicao = comLigacao.base()
                             .partida()
                             .agenteTestador()
                             .value("permission"_L1)
                             .toObject()
                             .value("edit"_L1)
                             .toObject();
    // Four rules for the linked folder, among them the general refusal and one permission for each
    // of the two paths. The plain folder below has three, since its given and resolved paths are
    // the same and share one rule.
    QCOMPARE(edicao.size(), 4);
    QCOMPARE(edicao.value(ConfigDoAgente::padraoDePasta(ligada) + u"/testes/*"_s).toString(),
             u"allow"_s);
    QCOMPARE(edicao.value(ConfigDoAgente::padraoDePasta(real) + u"/testes/*"_s).toString(),
             u"allow"_s);
    QCOMPARE(edicao.value("*"_L1).toString(), u"deny"_s);

    Motor comum(real, u"p2"_s, u"pt"_s, false);
    edicao = comum.base()
                 .partida()
                 .agenteTestador()
                 .value("permission"_L1)
                 .toObject()
                 .value("edit"_L1)
                 .toObject();
    QCOMPARE(edicao.size(), 3);
}

// A name is lower-case groups joined by single hyphens. It becomes a folder under "skills" and a
// line of the skill's header, so "../x" would climb out of that folder and a line break would
// split the header.
void TestPartida::nomeDeSkill_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<bool>("vale");
    QTest::newRow("simples") << u"deploy"_s << true;
    QTest::newRow("grupos") << u"app-2-web"_s << true;
    QTest::newRow("maiuscula") << u"Deploy"_s << false;
    QTest::newRow("dois hifens") << u"a--b"_s << false;
    QTest::newRow("hifen no fim") << u"a-"_s << false;
    QTest::newRow("hifen no começo") << u"-a"_s << false;
    QTest::newRow("subida") << u"../x"_s << false;
    QTest::newRow("vazio") << QString() << false;
    QTest::newRow("linha nova") << u"a\nb"_s << false;
}

void TestPartida::nomeDeSkill() {
    QFETCH(QString, nome);
    QFETCH(bool, vale);
    QCOMPARE(ConfigDoAgente::nomeDeSkillValido(nome), vale);
}

// The description is written as a quoted text with its quotes and line breaks escaped, so it stays
// on one line of the header whatever the service sent. The body, "Passos." here, gets a line feed
// at its end.
void TestPartida::textoDaSkill() {
    QCOMPARE(ConfigDoAgente::textoDaSkill(u"deploy"_s, u"Faz \"deploy\"\nna nuvem"_s, u"Passos."_s),
             QByteArray("---\nname: deploy\ndescription: \"Faz \\\"deploy\\\"\\nna nuvem\"\n---\n\n"
                        "Passos.\n"));
}

void TestPartida::textoIndentadoPorDois() {
    EntradaDaConfig e;
    e.marca = u"Tolvendo"_s;
    e.modeloPadrao = u"equilibrado"_s;
    e.enderecoBase = u"http://127.0.0.1:1"_s;
    // The quote inside the key checks the escaping: written raw it would end the text early, and
    // the comparison of the parsed text with the values would fail.
    e.chave = u"k\"ey"_s;
    const JsonOrdenado montado = ConfigDoAgente::montar(e);
    const QJsonObject config = montado.paraValor().toObject();
    const QByteArray texto = ConfigDoAgente::texto(montado);
    // Checked on the raw text because QJsonObject sorts its members and would lose the order.
    // "$schema" must come first, indented by two spaces, and the provider's own entry sits one
    // level deeper with four.
    QVERIFY(texto.startsWith("{\n  \"$schema\""));
    QVERIFY(texto.contains("\n    \"tolvendo\": {\n"));
    QVERIFY(texto.endsWith("}\n"));
    QCOMPARE(QJsonDocument::fromJson(texto).object(), config);
    // Without skills, tool servers or tester there are no such members.
    QVERIFY(!config.contains("skills"_L1));
    QVERIFY(!config.contains("mcp"_L1));
    // With no tester prompt given, "build" is the single agent left; the same holds in
    // semAssetsSobeSemOsOpcionais, where the prompt cannot be copied.
    QCOMPARE(config.value("agent"_L1).toObject().keys(), QStringList{u"build"_s});
}

// --- The folder -------------------------------------------------------------------------

void TestPartida::configComoODourado_data() {
    // Each golden copy is a template whose marks, such as @PROJETO@, stand for values that change
    // with every run. The rows vary two things: a personal project or not, and whether node is
    // found.
    QTest::addColumn<QString>("dourado");
    QTest::addColumn<bool>("pessoal");
    QTest::addColumn<bool>("comNode");
    QTest::newRow("produto") << u"opencode_produto.json"_s << false << true;
    QTest::newRow("pessoal") << u"opencode_pessoal.json"_s << true << true;
    QTest::newRow("sem node") << u"opencode_sem_node.json"_s << false << false;
}

void TestPartida::configComoODourado() {
    QFETCH(QString, dourado);
    QFETCH(bool, pessoal);
    QFETCH(bool, comNode);
    AmbienteTeste amb;
    ServicoFalso servico;
    // The service answers, but with no skills and the harvest off, so the built-in skill is the
    // only one and the golden copies need not hold anything that comes from the service.
    servico.imitarServico();
    servico.dados().skills.clear();
    servico.dados().colher = false;
    servico.usarComoServico();
    costuras().raizDosAssets = assetsFalsos(amb.raiz());
    const QString node = amb.raiz() + u"/bin/node"_s;
    if (comNode)
        programas().insert(u"node"_s, node);
    const QString pasta = canonico(amb.raiz() + u"/projeto"_s);

    Preparo preparo(pasta, u"pj1"_s, pessoal);
    const QString arquivo = aguardar(preparo.partida.escreverConfig(chaveDeTeste));
    const QString config = amb.suporte() + u"/motores/pj1"_s;
    QCOMPARE(arquivo, config + u"/opencode.json"_s);
    QCOMPARE(preparo.partida.pastaConfig(), std::optional(config));
    // The file holds the key, so nobody but its owner may read it.
    QCOMPARE(modo(arquivo), 0600);

    QString esperado = QString::fromUtf8(
        lerArquivo(QStringLiteral(TOLVENDO_TESTS_DIR) + u"/agente/dados/"_s + dourado));
    // A mark's own "@" at both ends keeps @PROJETO@ from matching inside @PROJETO_REL@ and @URL@
    // inside @PREVIA_URL@, so the order of these pairs does not matter. A new mark in a golden
    // copy needs its pair here.
    const QList<QPair<QString, QString>> trocas{
        {u"@MARCA@"_s, ConfigRemota::atual().marca()},
        {u"@URL@"_s, ConfigRemota::atual().enderecoEfetivo()},
        {u"@CHAVE@"_s, chaveDeTeste},
        {u"@CONFIG@"_s, config},
        {u"@NODE@"_s, node},
        {u"@PROJETO_REL@"_s, ConfigDoAgente::padraoDePasta(pasta)},
        {u"@PROJETO@"_s, pasta},
        {u"@PREVIA_URL@"_s, arquivoUrlDaPrevia(pasta)},
        {u"@CASA@"_s, amb.casa()},
        {u"@CLAUDE@"_s, ::pastaDoClaude(pasta)},
    };
    for (const auto& [de, para] : trocas)
        esperado.replace(de, para);
    const QJsonObject gerado = lerJson(arquivo);
    const QJsonObject ouro = QJsonDocument::fromJson(esperado.toUtf8()).object();
    // A golden copy that is missing, or that a replaced value made invalid, parses to an empty
    // object. Caught here, it is not reported as a difference in the generated file.
    QVERIFY(!ouro.isEmpty());
    // This comparison ignores the order of the members and names the ones whose values differ,
    // which says more than the first differing line. The lines are compared afterwards.
    if (gerado != ouro) {
        for (const QString& k : ouro.keys())
            if (gerado.value(k) != ouro.value(k))
                qWarning().noquote()
                    << "differs:" << k << QJsonDocument(gerado.value(k).toObject()).toJson();
        QFAIL("opencode.json differs from the golden copy");
    }
    // The same values, and the members in the order the agent's configuration lists them.
    const QList<QByteArray> linhas = lerArquivo(arquivo).split('\n');
    const QList<QByteArray> linhasDeOuro = esperado.toUtf8().split('\n');
    // The loop stops at the end of the shorter text and names the first line that differs; the
    // comparison of the whole texts below catches lines missing or left over at the end.
    for (qsizetype i = 0; i < std::min(linhas.size(), linhasDeOuro.size()); ++i)
        QVERIFY2(linhas.at(i) == linhasDeOuro.at(i),
                 qPrintable(u"line %1: %2"_s.arg(i + 1).arg(QString::fromUtf8(linhas.at(i)))));
    QCOMPARE(lerArquivo(arquivo), esperado.toUtf8());

    QCOMPARE(preparo.partida.modelos().size(), 32);
    QCOMPARE(pontes(), comNode ? 1 : 0);
    QCOMPARE(preparo.partida.skills(), QSet<QString>{u"pipeline-de-app"_s});
    QVERIFY(!preparo.partida.colheita());
    // The optional files depend on different things: the tester on the project not being personal,
    // the browser's tool server on node, and the preview's on both. A personal project with node
    // thus has the browser server alone.
    QCOMPARE(QFileInfo::exists(config + u"/testador.md"_s), !pessoal);
    QCOMPARE(QFileInfo::exists(config + u"/previa-mcp.mjs"_s), !pessoal && comNode);
    QCOMPARE(QFileInfo::exists(config + u"/navegador-mcp.mjs"_s), comNode);
    QVERIFY(lerArquivo(config + u"/instrucoes.md"_s).startsWith("# How you work here"));
    QVERIFY(temLinha(preparo.trilha, u"config: 1 skill(s)"_s));
    QVERIFY(!temLinha(preparo.trilha, u"não gravou"_s));
}

// The expected text is compared as written, with its indentation and its closing "},", so the
// order of the variables and the absence of any others are checked too. Where there is neither
// image generation nor a key, QV_SEM_IMAGEM takes the place of the address and the token.
void TestPartida::ambienteDaPrevia_data() {
    QTest::addColumn<bool>("imagem"); // the remote section "gerar_imagem" switches it on
    QTest::addColumn<QString>("chave");
    QTest::addColumn<bool>("site");
    QTest::addColumn<QByteArray>("esperado"); // "environment", as written
    QTest::newRow("image generation and a site")
        << true << chaveDeTeste << true
        << QByteArray("      \"environment\": {\n"
                      "        \"QV_PROJETO\": \"@PROJETO@\",\n"
                      "        \"QV_PREVIA_URL_ARQUIVO\": \"@PREVIA_URL@\",\n"
                      "        \"BRISVANE_IMAGEM_URL\": \"@IMAGEM@\",\n"
                      "        \"BRISVANE_IMAGEM_TOKEN\": \"@CHAVE@\",\n"
                      "        \"QV_PROJETO_SITE\": \"77\"\n"
                      "      },\n");
    QTest::newRow("no image, no key, a site")
        << false << QString() << true
        << QByteArray("      \"environment\": {\n"
                      "        \"QV_PROJETO\": \"@PROJETO@\",\n"
                      "        \"QV_PREVIA_URL_ARQUIVO\": \"@PREVIA_URL@\",\n"
                      "        \"QV_SEM_IMAGEM\": \"1\",\n"
                      "        \"QV_PROJETO_SITE\": \"77\"\n"
                      "      },\n");
    QTest::newRow("image generation, no site")
        << true << chaveDeTeste << false
        << QByteArray("      \"environment\": {\n"
                      "        \"QV_PROJETO\": \"@PROJETO@\",\n"
                      "        \"QV_PREVIA_URL_ARQUIVO\": \"@PREVIA_URL@\",\n"
                      "        \"BRISVANE_IMAGEM_URL\": \"@IMAGEM@\",\n"
                      "        \"BRISVANE_IMAGEM_TOKEN\": \"@CHAVE@\"\n"
                      "      },\n");
}

void TestPartida::ambienteDaPrevia() {
    QFETCH(bool, imagem);
    QFETCH(QString, chave);
    QFETCH(bool, site);
    QFETCH(QByteArray, esperado);
    AmbienteTeste amb;
    amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
    costuras().raizDosAssets = assetsFalsos(amb.raiz());
    programas().insert(u"node"_s, amb.raiz() + u"/bin/node"_s);
    // The section's presence is enough: an empty object switches image generation on. cleanup()
    // puts the remote configuration back.
    if (imagem)
        aguardar(ConfigRemota::gravar(
            ConfigRemota::doJson(QJsonObject{{u"gerar_imagem"_s, QJsonObject{}}})));
    const QString pasta = canonico(amb.raiz() + u"/projeto"_s);
    // The project is registered because the site number is not given to Preparo: it is found
    // through the project's id. With 77 the variable QV_PROJETO_SITE appears; without a site it is
    // left out.
    const ProjetoLocalPtr projeto = aguardar(
        Projetos::eu().adotar(u"Loja"_s, pasta, site ? std::optional<qint64>(77) : std::nullopt));

    Preparo preparo(pasta, projeto->id);
    const QString arquivo = aguardar(preparo.partida.escreverConfig(chave));
    // Forgotten as soon as the file is written and before the first check, because a failing check
    // returns at once and would leave the project behind for later tests.
    aguardar(Projetos::eu().esquecer(projeto));
    esperado.replace("@PROJETO@", pasta.toUtf8())
        .replace("@PREVIA_URL@", arquivoUrlDaPrevia(pasta).toUtf8())
        .replace("@IMAGEM@", QString::fromUtf16(Implantacao::urlImagem).toUtf8())
        .replace("@CHAVE@", chave.toUtf8());
    const QByteArray texto = lerArquivo(arquivo);
    QVERIFY2(texto.contains(esperado), texto.constData());
}

void TestPartida::skillsDoServico() {
    AmbienteTeste amb;
    ServicoFalso servico;
    servico.imitarServico();
    servico.dados().colher = true;
    // Of these seven, two reach the disk. "Maiuscula" and "a--b" break the rule for names, the
    // second "boa-skill" is a repeat, "pipeline-de-app" gives way to the built-in one and the
    // sixth has no name. "boa-skill" and "so-nome" stay, and with the built-in skill that makes
    // the three counted in the trail.
    servico.dados().skills = {
        QJsonObject{{"nome"_L1, u"boa-skill"_s},
                    {"descricao"_L1, u"Faz \"algo\""_s},
                    {"corpo"_L1, u"Corpo da boa."_s}},
        QJsonObject{{"nome"_L1, u"Maiuscula"_s}, {"corpo"_L1, u"x"_s}},
        QJsonObject{{"nome"_L1, u"a--b"_s}, {"corpo"_L1, u"x"_s}},
        QJsonObject{{"nome"_L1, u"boa-skill"_s}, {"corpo"_L1, u"a segunda não entra"_s}},
        QJsonObject{{"nome"_L1, u"pipeline-de-app"_s}, {"corpo"_L1, u"do serviço"_s}},
        QJsonObject{{"corpo"_L1, u"sem nome"_s}},
        QJsonObject{{"nome"_L1, u"so-nome"_s}},
    };
    servico.usarComoServico();
    costuras().raizDosAssets = assetsFalsos(amb.raiz());
    const QString config = amb.suporte() + u"/motores/pj1"_s;
    // Left by an earlier writing. It must be gone afterwards, or a skill withdrawn from the
    // service would go on being offered to the agent.
    escreverArquivo(config + u"/skills/velha/SKILL.md"_s, "de antes\n");

    Preparo preparo(canonico(amb.raiz() + u"/projeto"_s), u"pj1"_s);
    const QString arquivo = aguardar(preparo.partida.escreverConfig(chaveDeTeste));

    QCOMPARE(preparo.partida.skills(),
             (QSet<QString>{u"boa-skill"_s, u"so-nome"_s, u"pipeline-de-app"_s}));
    QVERIFY(preparo.partida.colheita());
    QCOMPARE(QDir(config + u"/skills"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             (QStringList{u"boa-skill"_s, u"pipeline-de-app"_s, u"so-nome"_s}));
    QCOMPARE(lerArquivo(config + u"/skills/boa-skill/SKILL.md"_s),
             QByteArray("---\nname: boa-skill\ndescription: \"Faz \\\"algo\\\"\"\n---\n\n"
                        "Corpo da boa.\n"));
    // A name alone is enough: the description becomes an empty quoted text, and the empty body
    // still gets its final line feed, hence three line breaks after the closing "---".
    QCOMPARE(lerArquivo(config + u"/skills/so-nome/SKILL.md"_s),
             QByteArray("---\nname: so-nome\ndescription: \"\"\n---\n\n\n"));
    // The built-in skill wins over the service's of the same name.
    QVERIFY(lerArquivo(config + u"/skills/pipeline-de-app/SKILL.md"_s).contains("do app"));
    // The configuration names the one folder that holds the skills and not each skill, so whatever
    // lies in that folder is offered. That is why old folders must be cleared.
    QCOMPARE(lerJson(arquivo).value("skills"_L1).toObject().value("paths"_L1).toArray(),
             QJsonArray{config + u"/skills"_s});
    QVERIFY(temLinha(preparo.trilha, u"config: 3 skill(s), colheita ligada"_s));
}

// A service out of reach does not make the writing fail: the folder is written with the built-in
// skill, and the harvest counts as off.
void TestPartida::servicoForaSoOPipeline() {
    AmbienteTeste amb;
    amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s); // nothing listens there
    costuras().raizDosAssets = assetsFalsos(amb.raiz());
    Preparo preparo(canonico(amb.raiz() + u"/projeto"_s), u"pj1"_s);
    aguardar(preparo.partida.escreverConfig(chaveDeTeste));
    QCOMPARE(preparo.partida.skills(), QSet<QString>{u"pipeline-de-app"_s});
    QVERIFY(!preparo.partida.colheita());
    QCOMPARE(
        QDir(amb.suporte() + u"/motores/pj1/skills"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList{u"pipeline-de-app"_s});
}

void TestPartida::semAssetsSobeSemOsOpcionais() {
    AmbienteTeste amb;
    amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
    // This folder is never made, so each copy of a bundled file fails. Each failure must give one
    // line in the trail and leave its member out of the configuration.
    costuras().raizDosAssets = amb.raiz() + u"/vazio/"_s;
    // Node is listed so that the two tool servers are attempted and fail on their missing scripts;
    // without it they would be left out for another reason and their lines would not appear.
    programas().insert(u"node"_s, u"/usr/bin/node"_s);
    Preparo preparo(canonico(amb.raiz() + u"/projeto"_s), u"pj1"_s);
    const QJsonObject config = lerJson(aguardar(preparo.partida.escreverConfig(chaveDeTeste)));

    QVERIFY(!config.contains("mcp"_L1));
    QVERIFY(!config.contains("skills"_L1));
    QCOMPARE(config.value("agent"_L1).toObject().keys(), QStringList{u"build"_s});
    // The instructions do not depend on the bundled files, so they are still listed. This also
    // shows that a real configuration was read and not an empty object.
    QVERIFY(
        config.value("instructions"_L1).toArray().first().toString().endsWith(u"/instrucoes.md"_s));
    QVERIFY(preparo.partida.skills().isEmpty());
    for (const QString& linha :
         {u"config: testador não gravou ("_s, u"config: MCP da prévia não gravou ("_s,
          u"config: MCP do Chrome não gravou ("_s, u"config: skill do pipeline não gravou ("_s,
          u"config: 0 skill(s)"_s})
        QVERIFY2(temLinha(preparo.trilha, linha), qPrintable(preparo.trilha.join(u'\n')));
}

// The one test of the folder that keeps the hook at ":/assets/", the resources built into the
// program, so it also fails when a bundled file is not built in.
void TestPartida::assetsDoApp() {
    // The bundled tester prompt and built-in skill (the tool-server scripts come with their
    // own parts of the application).
    AmbienteTeste amb;
    amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
    Preparo preparo(canonico(amb.raiz() + u"/projeto"_s), u"pj1"_s);
    const QJsonObject config = lerJson(aguardar(preparo.partida.escreverConfig(chaveDeTeste)));
    const QString pasta = *preparo.partida.pastaConfig();
    QVERIFY(config.value("agent"_L1).toObject().contains("testador"_L1));
    QVERIFY(lerArquivo(pasta + u"/testador.md"_s).contains("testes/"));
    const QByteArray skill = lerArquivo(pasta + u"/skills/pipeline-de-app/SKILL.md"_s);
    QVERIFY(skill.startsWith("---\nname: pipeline-de-app\ndescription: \""));
    QVERIFY(skill.contains("[[plano-pronto]]"));
    QCOMPARE(preparo.partida.skills(), QSet<QString>{u"pipeline-de-app"_s});
}

void TestPartida::ponteQueFalhaViraLinha() {
    AmbienteTeste amb;
    amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
    costuras().raizDosAssets = assetsFalsos(amb.raiz());
    programas().insert(u"node"_s, u"/usr/bin/node"_s);
    // The co_return after the throw is not reached, but it makes the lambda a coroutine: the error
    // then travels in the task, as from a real installation, instead of leaving the call itself.
    costuras().instalarPonte = []() -> QCoro::Task<QStringList> {
        throw ErroArquivo(u"ponte"_s, u"sem pasta"_s);
        co_return QStringList{};
    };
    // A personal project has no preview server, so the browser's is the only one to look for
    // below.
    Preparo preparo(canonico(amb.raiz() + u"/projeto"_s), u"pj1"_s, true);
    const QJsonObject config = lerJson(aguardar(preparo.partida.escreverConfig(chaveDeTeste)));
    // The agent still gets its browser tool server; only the bridge is missing.
    QCOMPARE(config.value("mcp"_L1).toObject().keys(), QStringList{u"navegador"_s});
    // Waited for because the bridge's failure may be noted after escreverConfig has already
    // returned.
    TV_ESPERAR(
        temLinha(preparo.trilha, u"config: ponte do Chrome não registrou (ponte: sem pasta)"_s),
        2000, preparo.trilha.join(u'\n'));
}

void TestPartida::gravarToleranteSemShell() {
    // An existing file with a name so long that the save file's temporary twin cannot have
    // it: the direct write fails and the fallback replaces the file. Shell syntax in the path
    // must stay plain text.
    AmbienteTeste amb;
    const QString pasta = amb.raiz() + u"/nova pasta/it's $(touch pwned)"_s;
    // The name has 250 bytes, under the 255 that common file systems allow, so the file itself can
    // exist; the few characters a temporary twin adds go over the limit.
    const QString arquivo = pasta + u"/"_s + QString(245, u'c') + u".json"_s;
    escreverArquivo(arquivo, "{}");
    const QByteArray texto = "{\n  \"a\": 1\n}\n";
    aguardar(PartidaDoAgente::gravarTolerante(arquivo, texto));
    QCOMPARE(lerArquivo(arquivo), texto);
    QCOMPARE(modo(arquivo), 0600);
    // Had a shell read the path as code, "touch" would have made this file in its current folder.
    // Two places are checked: the test's folder and the folder the test runs in.
    QVERIFY(!QFileInfo::exists(amb.raiz() + u"/pwned"_s));
    QVERIFY(!QFileInfo::exists(u"pwned"_s));
    QVERIFY(PartidaDoAgente::configIntacto(arquivo, texto));
    // One extra space is enough to count as changed, and a file that does not exist is not intact
    // either.
    QVERIFY(!PartidaDoAgente::configIntacto(arquivo, texto + " "));
    QVERIFY(!PartidaDoAgente::configIntacto(arquivo + u"x"_s, texto));
}

void TestPartida::gravarToleranteFalhaComCodigo() {
    AmbienteTeste amb;
    const QString arquivo = amb.raiz() + u"/uma-pasta"_s; // a folder: no writer can replace it
    QDir().mkpath(arquivo);
    try {
        aguardar(PartidaDoAgente::gravarTolerante(arquivo, "{}"));
        QFAIL("the write should have failed");
    } catch (const Erro& e) {
        // Compared up to the opening of the code: the message must name the file and both ways
        // that were tried, while the number itself depends on the system.
        QVERIFY2(e.detalhe().startsWith(u"não gravou "_s + arquivo +
                                        u" nem direto nem pelo escudo (código "_s),
                 qPrintable(e.detalhe()));
    }
}

// Either of two signs marks the file as written by the application: the hidden mark or the known
// sentence. A file with neither belongs to the person and must stay where it is.
void TestPartida::aposentarAgents_data() {
    QTest::addColumn<QByteArray>("texto");
    QTest::addColumn<bool>("removido");
    QTest::newRow("marca") << QByteArray("# Regras\n<!-- tolvendo:instrucoes -->\n") << true;
    QTest::newRow("frase") << QByteArray("This is a client app, and the agent runs on the person's "
                                         "own machine.\n")
                           << true;
    QTest::newRow("da pessoa") << QByteArray("# As minhas regras\n") << false;
}

void TestPartida::aposentarAgents() {
    QFETCH(QByteArray, texto);
    QFETCH(bool, removido);
    AmbienteTeste amb;
    const QString pasta = canonico(amb.raiz() + u"/projeto"_s);
    escreverArquivo(pasta + u"/AGENTS.md"_s, texto);
    Preparo preparo(pasta, u"pj1"_s);
    aguardar(preparo.partida.aposentarAgentsDoApp());
    QCOMPARE(!QFileInfo::exists(pasta + u"/AGENTS.md"_s), removido);
    // The trail must tell of a removal, and must not tell of one when the person's file was left
    // alone.
    QCOMPARE(temLinha(preparo.trilha, u"abrir: AGENTS.md antigo do app removido"_s), removido);
}

// --- The program ------------------------------------------------------------------------

void TestPartida::motorProprio() {
    AmbienteTeste amb;
    // The bundled copy itself.
    costuras().raizDosAssets = u":/assets/"_s;
    const QByteArray asset = lerArquivo(u":/assets/motor/motor.cjs"_s);
    // An empty resource would make every comparison below pass between empty texts, and the change
    // of the middle byte needs a text with something in it.
    QVERIFY(asset.size() > 1000);
    const QString destino = amb.suporte() + u"/motor/motor.cjs"_s;

    QCOMPARE(PartidaDoAgente::gravarMotorProprio(), destino);
    QCOMPARE(lerArquivo(destino), asset);

    // Unchanged: not written again (a write would make a new file through the ".tmp").
    struct stat antes {};
    ::stat(QFile::encodeName(destino).constData(), &antes);
    QCOMPARE(PartidaDoAgente::gravarMotorProprio(), destino);
    struct stat depois {};
    ::stat(QFile::encodeName(destino).constData(), &depois);
    // Replacing a file through a temporary one gives it a new inode number, so an equal number
    // shows that the file was left untouched, which equal contents alone would not.
    QCOMPARE(depois.st_ino, antes.st_ino);

    // One byte differs: replaced through the ".tmp" file, which does not stay behind.
    QByteArray mudado = asset;
    // The new byte is chosen to differ from the old one whichever it was, and the size stays the
    // same, so a check of the size alone would not notice the change.
    mudado[mudado.size() / 2] = mudado.at(mudado.size() / 2) == 'x' ? 'y' : 'x';
    escreverArquivo(destino, mudado);
    QCOMPARE(PartidaDoAgente::gravarMotorProprio(), destino);
    QCOMPARE(lerArquivo(destino), asset);
    QVERIFY(!QFileInfo::exists(destino + u".tmp"_s));
}

void TestPartida::acharMotor_data() {
    // The rows set the order of choice. A configured file that exists wins: run by node if it ends
    // in ".mjs", ".cjs" or ".js" in lower case, else run directly with "acp". Failing that, node
    // with the application's copy, which needs opencode too; then opencode alone; then nothing.
    // "mjs sem node" falls through to opencode because nothing can run the script.
    QTest::addColumn<QString>("caminho"); // a file name made in the test, or "" for none
    QTest::addColumn<bool>("existe");
    QTest::addColumn<bool>("node");
    QTest::addColumn<bool>("opencode");
    QTest::addColumn<bool>("copia");         // the application's own copy is bundled
    QTest::addColumn<QString>("executavel"); // "caminho", "node", "opencode" or "" for none
    QTest::addColumn<QString>("argumento");  // "caminho", "copia" or "acp"
    // Set when node runs a script and opencode was also found. "cjs com node" has no opencode, so
    // its environment stays empty although the script still runs.
    QTest::addColumn<bool>("comAgente");     // the real agent's path goes in the environment

    QTest::newRow("programa próprio")
        << u"agente"_s << true << true << true << true << u"caminho"_s << u"acp"_s << false;
    QTest::newRow("caminho que falta")
        << u"agente"_s << false << true << true << true << u"node"_s << u"copia"_s << true;
    QTest::newRow("mjs com node") << u"a.mjs"_s << true << true << true << true << u"node"_s
                                  << u"caminho"_s << true;
    QTest::newRow("cjs com node") << u"a.cjs"_s << true << true << false << false << u"node"_s
                                  << u"caminho"_s << false;
    QTest::newRow("js com node") << u"a.js"_s << true << true << false << false << u"node"_s
                                 << u"caminho"_s << false;
    QTest::newRow("MJS não é script")
        << u"a.MJS"_s << true << true << true << true << u"caminho"_s << u"acp"_s << false;
    QTest::newRow("xjs não é script")
        << u"a.xjs"_s << true << true << true << true << u"caminho"_s << u"acp"_s << false;
    QTest::newRow("mjs sem node") << u"a.mjs"_s << true << false << true << true << u"opencode"_s
                                  << u"acp"_s << false;
    QTest::newRow("sem caminho, node e cópia")
        << QString() << false << true << true << true << u"node"_s << u"copia"_s << true;
    QTest::newRow("cópia ausente")
        << QString() << false << true << true << false << u"opencode"_s << u"acp"_s << false;
    QTest::newRow("só opencode") << QString() << false << false << true << true << u"opencode"_s
                                 << u"acp"_s << false;
    // The copy is a layer in front of the real agent: alone it is no agent.
    QTest::newRow("node sem o agente")
        << QString() << false << true << false << true << QString() << QString() << false;
    QTest::newRow("nada") << QString() << false << false << false << true << QString() << QString()
                          << false;
}

void TestPartida::acharMotor() {
    QFETCH(QString, caminho);
    QFETCH(bool, existe);
    QFETCH(bool, node);
    QFETCH(bool, opencode);
    QFETCH(bool, copia);
    QFETCH(QString, executavel);
    QFETCH(QString, argumento);
    QFETCH(bool, comAgente);
    AmbienteTeste amb;
    costuras().raizDosAssets = assetsFalsos(amb.raiz(), copia);
    aguardar(Guardar::iniciar());
    // A row without a name stores an empty setting, the same as no choice made. With a name but no
    // file, the path is stored all the same, to check that a stale setting does not stop the
    // search.
    const QString arquivo = caminho.isEmpty() ? QString() : amb.raiz() + u"/"_s + caminho;
    if (existe)
        escreverArquivo(arquivo, "#!/bin/sh\n", true);
    aguardar(Guardar::definirTexto(u"caminho_motor"_s, arquivo));
    if (node)
        programas().insert(u"node"_s, u"/opt/node/bin/node"_s);
    if (opencode)
        programas().insert(u"opencode"_s, u"/opt/oc/opencode"_s);

    Preparo preparo(amb.raiz(), u"pj1"_s);
    const auto achado = aguardar(preparo.partida.acharPrograma());
    // An empty name in the row means that no agent may be found at all; the checks below read the
    // result, so the test ends here.
    if (executavel.isEmpty()) {
        QVERIFY(!achado);
        return;
    }
    QVERIFY(achado);
    // Turns the short words of the rows into the real paths, which are known only once the test's
    // folder exists.
    const QMap<QString, QString> nomes{{u"caminho"_s, arquivo},
                                       {u"node"_s, u"/opt/node/bin/node"_s},
                                       {u"opencode"_s, u"/opt/oc/opencode"_s},
                                       {u"copia"_s, amb.suporte() + u"/motor/motor.cjs"_s},
                                       {u"acp"_s, u"acp"_s}};
    QCOMPARE(achado->executavel, nomes.value(executavel));
    QCOMPARE(achado->argumentos, QStringList{nomes.value(argumento)});
    const QMap<QString, QString> ambiente =
        comAgente ? QMap<QString, QString>{{u"TOLVENDO_OPENCODE"_s, u"/opt/oc/opencode"_s}}
                  : QMap<QString, QString>{};
    QCOMPARE(achado->ambiente, ambiente);
    // Writing the copy is tried when no configured file exists and both node and opencode were
    // found. Of all the rows just "cópia ausente" then lacks the bundled copy, so the failure must
    // be told there and nowhere else.
    QCOMPARE(temLinha(preparo.trilha, u"abrir: motor próprio não gravou ("_s),
             node && opencode && !copia && !existe);
}

void TestPartida::lugaresDoAgente() {
    AmbienteTeste amb;
    // Two levels below the checkout, as in a real build tree: from "fonte/build/launcher" the
    // pinned agent is found by going up to "fonte" and down into "tools".
    const QString app = amb.raiz() + u"/fonte/build/launcher"_s;
    QDir().mkpath(app);
    // A build tree: the copy shipped beside the program, then the pinned one of the checkout.
    QCOMPARE(PartidaDoAgente::lugaresDoAgente(app),
             (QStringList{app + u"/agente/opencode"_s,
                          amb.raiz() + u"/fonte/tools/node_modules/.bin/opencode"_s}));
    // An install folder never looks outside itself.
    escreverArquivo(app + u"/info.json"_s, "{}");
    QCOMPARE(PartidaDoAgente::lugaresDoAgente(app), QStringList{app + u"/agente/opencode"_s});
}

// --- The start --------------------------------------------------------------------------

void TestPartida::abrirComAgenteFalso() {
    AmbienteTeste amb;
    amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
    costuras().raizDosAssets = assetsFalsos(amb.raiz());
    aguardar(Guardar::iniciar());
    const QString pasta = canonico(amb.raiz() + u"/projeto"_s);
    // A project file that the agent would merge over ours.
    escreverArquivo(pasta + u"/opencode.json"_s, "{\"model\": \"outro/modelo\"}");
    // A person's own set-up of the agent is left alone.
    escreverArquivo(amb.casa() + u"/.opencode/package.json"_s, "{\"meu\": 1}\n");

    QStringList senhas;
    // Two starts of the same project, each with a new engine and a new agent, to show that the
    // server password is made anew each time and that a folder already written does not stop the
    // second start.
    for (int vez = 0; vez < 2; ++vez) {
        AgenteFalso falso(amb.raiz(), roteiroAtePronto());
        aguardar(
            Guardar::definirTexto(u"caminho_motor"_s, agenteGravandoAmbiente(amb.raiz(), falso)));
        Motor motor(pasta, u"pj1"_s, u"pt"_s, false);
        QSignalSpy mudancas(&motor, &Motor::mudou);
        aguardar(motor.abrir());
        QVERIFY2(motor.estado() == EstadoMotor::pronto, qPrintable(motor.trilha().join(u'\n')));
        QCOMPARE(motor.erro(), std::nullopt);
        QCOMPARE(motor.sessao(), std::optional(u"ses_falsa"_s));
        QVERIFY(mudancas.count() > 0);

        // session/new in the project folder, with no tool servers of its own.
        QJsonObject nova;
        // The agent's record holds all it received, so the request for the session is picked out
        // by its method before its parameters are checked.
        for (const QJsonObject& m : falso.recebidas())
            if (m.value("method"_L1) == u"session/new"_s)
                nova = m.value("params"_L1).toObject();
        QCOMPARE(nova.value("cwd"_L1).toString(), pasta);
        QCOMPARE(nova.value("mcpServers"_L1).toArray(), QJsonArray{});

        const QMap<QString, QString> env = ambienteGravado(amb.raiz());
        const QString config = amb.suporte() + u"/motores/pj1/opencode.json"_s;
        // The file the agent is told to use is ours, and the project's own settings are switched
        // off below; otherwise the "outro/modelo" written above could take the place of our model.
        QCOMPARE(env.value(u"OPENCODE_CONFIG"_s), config);
        QCOMPARE(env.value(u"TOLVENDO_SO_CONFIG"_s), u"1"_s);
        QCOMPARE(env.value(u"NODE_NO_WARNINGS"_s), u"1"_s);
        QCOMPARE(env.value(u"OPENCODE_DISABLE_PROJECT_CONFIG"_s), u"1"_s);
        QCOMPARE(env.value(u"OPENCODE_DISABLE_AUTOUPDATE"_s), u"1"_s);
        QCOMPARE(env.value(u"OPENCODE_DISABLE_DEFAULT_PLUGINS"_s), u"1"_s);
        // The agent gets the wrapper in the support folder as its shell, the person's real shell
        // in a variable of its own, and a file for process groups that starts with the project's
        // id. semInvolucro covers the case where these cannot be made.
        QVERIFY(env.value(u"SHELL"_s).startsWith(amb.suporte() + u"/shell/"_s));
        QVERIFY(!env.value(u"TOLVENDO_SHELL_REAL"_s).isEmpty());
        QVERIFY(env.value(u"TOLVENDO_GRUPOS"_s).startsWith(amb.suporte() + u"/grupos/pj1-"_s));
        QCOMPARE(env.value(u"HOME"_s), amb.casa()); // the application's own environment
        const QString senha = env.value(u"OPENCODE_SERVER_PASSWORD"_s);
        // The length is checked before the search for leaks: an empty password would be "found" in
        // any text and say nothing.
        QVERIFY(senha.size() >= 40);
        senhas << senha;
        // The password and the key are never written anywhere we log.
        const QString log = QString::fromUtf8(lerArquivo(amb.suporte() + u"/motor.log"_s));
        const QString trilha = motor.trilha().join(u'\n');
        for (const QString& segredo : {senha, chaveDeTeste}) {
            QVERIFY(!log.contains(segredo));
            QVERIFY(!trilha.contains(segredo));
        }
        // The trail may say that there is a key and how long it is, which helps a diagnosis
        // without showing the key itself.
        QVERIFY(temLinha(motor.trilha(),
                         u"abrir: credencial presente (%1 caracteres)"_s.arg(chaveDeTeste.size())));
        QVERIFY(temLinha(motor.trilha(), u"abrir: config gravado em "_s + config));
        QVERIFY(temLinha(motor.trilha(), u"abrir: aperto de mãos do protocolo ok"_s));
        QVERIFY(temLinha(motor.trilha(), u"abrir: sessão ses_falsa — pronto"_s));
        QCOMPARE(modo(config), 0600);

        // The agent's own configuration folder is seeded so it installs nothing.
        const QString dele = amb.raiz() + u"/config/opencode"_s;
        QVERIFY(QFileInfo(dele + u"/node_modules"_s).isDir());
        QVERIFY(lerArquivo(dele + u"/package.json"_s).contains("@opencode-ai/plugin"));
        QVERIFY(lerArquivo(dele + u"/package-lock.json"_s).contains("@opencode-ai/plugin"));
        QCOMPARE(lerArquivo(amb.casa() + u"/.opencode/package.json"_s),
                 QByteArray("{\"meu\": 1}\n"));
        QVERIFY(!QFileInfo::exists(amb.casa() + u"/.opencode/package-lock.json"_s));

        // A second abrir while ready does nothing.
        aguardar(motor.abrir());
        QCOMPARE(motor.sessao(), std::optional(u"ses_falsa"_s));

        // Taken while the engine is ready, since the number is needed after fechar to see that the
        // process has really ended.
        const qint64 pid = motor.cliente()->pid();
        QVERIFY(processoVivo(pid));
        aguardar(motor.fechar());
        QCOMPARE(motor.estado(), EstadoMotor::fechado);
        // The process may take a moment to disappear after the engine says it is closed, hence the
        // wait of up to five seconds.
        TV_ESPERAR(!processoVivo(pid), 5000, u"the agent is still running"_s);
    }
    QCOMPARE(senhas.size(), 2);
    QVERIFY(senhas.at(0) != senhas.at(1));
}

void TestPartida::segundoAbrirEnquantoAbreNadaFaz() {
    PartidaFalsa p;
    Motor motor(p.projeto(), u"pj1"_s, u"pt"_s, false);
    // The task runs at the call up to its first suspension, so the state is already abrindo on the
    // next line, before anything is awaited. It is kept in a variable so that the second call
    // falls in the middle of the first.
    auto primeira = motor.abrir();
    QCOMPARE(motor.estado(), EstadoMotor::abrindo);
    aguardar(motor.abrir(), 5000); // returns at once, starting nothing
    QCOMPARE(motor.estado(), EstadoMotor::abrindo);
    aguardar(std::move(primeira));
    QVERIFY2(motor.estado() == EstadoMotor::pronto, qPrintable(motor.trilha().join(u'\n')));
    // One line for the project and one for the process prove that the second call did not begin a
    // start of its own; the final state alone would not show it.
    QCOMPARE(motor.trilha().filter(u"abrir: projeto="_s).size(), 1);
    QCOMPARE(motor.trilha().filter(u"abrir: subindo processo"_s).size(), 1);
    aguardar(motor.fechar());
}

void TestPartida::semInvolucro_data() {
    // A plain file stands where a folder must be made, so making it fails for any user, even one
    // whom permissions would not stop.
    QTest::addColumn<QString>("bloqueada"); // a file where the support folder's subfolder goes
    QTest::newRow("no wrapper shell") << u"shell"_s;
    QTest::newRow("no process-group file") << u"grupos"_s;
}

void TestPartida::semInvolucro() {
    QFETCH(QString, bloqueada);
    PartidaFalsa p;
    // A made-up path that no system sets by itself: finding it in the agent's environment shows
    // that the shell was passed on unchanged.
    p.amb.definir("SHELL", u"/bin/sh-da-pessoa"_s);
    escreverArquivo(p.amb.suporte() + u'/' + bloqueada, "um arquivo no lugar da pasta");
    Motor motor(p.projeto(), u"pj1"_s, u"pt"_s, false);
    aguardar(motor.abrir());
    QVERIFY2(motor.estado() == EstadoMotor::pronto, qPrintable(motor.trilha().join(u'\n')));
    // The agent starts with the application's own shell and without the group variables.
    const QMap<QString, QString> env = ambienteGravado(p.amb.raiz());
    // Both rows expect the same result: when either the wrapper or the group file is missing,
    // neither is used. The wrapper's variables go together, and the start itself continues.
    QCOMPARE(env.value(u"SHELL"_s), u"/bin/sh-da-pessoa"_s);
    QVERIFY(!env.contains(u"TOLVENDO_SHELL_REAL"_s));
    QVERIFY(!env.contains(u"TOLVENDO_GRUPOS"_s));
    QVERIFY(env.contains(u"OPENCODE_CONFIG"_s));
    // Said in the trail only.
    QVERIFY2(temLinha(motor.trilha(), u"anotação de processos desligada: "_s),
             qPrintable(motor.trilha().join(u'\n')));
    QVERIFY(!lerArquivo(p.amb.suporte() + u"/motor.log"_s).contains("anotação de processos"));
    aguardar(motor.fechar());
}

void TestPartida::semChave() {
    AmbienteTeste amb;
    aguardar(Cofre::apagar(u"chave_proxy"_s));
    // A program is there to be found, so the missing key is the only thing that can stop this
    // start.
    programas().insert(u"opencode"_s, u"/opt/oc/opencode"_s);
    Motor motor(amb.raiz(), u"pj1"_s, u"pt"_s, false);
    aguardar(motor.abrir());
    QCOMPARE(motor.estado(), EstadoMotor::erro);
    QCOMPARE(motor.erro(), std::optional(u"sem_credencial"_s));
    // The key is looked for before anything is written, so a start without it leaves no
    // configuration folder behind.
    QVERIFY(!QFileInfo::exists(amb.suporte() + u"/motores"_s));
    QVERIFY(temLinha(motor.trilha(), u"estado=erro (sem_credencial)"_s));
}

// init() stored a key and left the list of programs empty, and no path is configured, so the
// search for the program is what fails here.
void TestPartida::semPrograma() {
    AmbienteTeste amb;
    Motor motor(amb.raiz(), u"pj1"_s, u"pt"_s, false);
    aguardar(motor.abrir());
    QCOMPARE(motor.estado(), EstadoMotor::erro);
    QCOMPARE(motor.erro(), std::optional(u"motor_ausente"_s));
}

void TestPartida::suporteIndisponivelVaiParaTemporaria() {
    PartidaFalsa p;
    const AmbienteTeste& amb = p.amb;
    // With a file in the way, the project's folder cannot be made inside. The trail must show the
    // first attempt, the second one and then the move to the temporary folder.
    escreverArquivo(amb.suporte() + u"/motores"_s, "um arquivo no lugar da pasta");
    Motor motor(p.projeto(), u"pj1"_s, u"pt"_s, false);
    aguardar(motor.abrir());
    QVERIFY2(motor.estado() == EstadoMotor::pronto, qPrintable(motor.trilha().join(u'\n')));
    QVERIFY(temLinha(motor.trilha(), u"abrir: config no perfil não saiu ("_s));
    QVERIFY(temLinha(motor.trilha(), u"abrir: de novo não ("_s));
    // Read from the agent's own environment, so the test follows the file the agent was really
    // given and not the one the engine says it wrote.
    const QString config = ambienteGravado(amb.raiz()).value(u"OPENCODE_CONFIG"_s);
    QVERIFY2(config.startsWith(amb.tmp() + u"/tolvendo_config"_s), qPrintable(config));
    QVERIFY(temLinha(motor.trilha(), u"abrir: config na temporária ("_s + config + u")"_s));
    QCOMPARE(modo(config), 0600);
    QCOMPARE(lerJson(config)
                 .value("provider"_L1)
                 .toObject()
                 .value("tolvendo"_L1)
                 .toObject()
                 .value("options"_L1)
                 .toObject()
                 .value("apiKey"_L1)
                 .toString(),
             chaveDeTeste);

    // The copy holds the key: it goes when the engine closes.
    aguardar(motor.fechar());
    // The whole folder of the temporary copy must be gone, not just the file in it. The usual
    // place is kept between starts, but this one would pile up.
    QVERIFY(!QFileInfo::exists(QFileInfo(config).path()));
}

void TestPartida::nadaGravavelDaSemConfig() {
    AmbienteTeste amb;
    amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
    costuras().raizDosAssets = assetsFalsos(amb.raiz());
    escreverArquivo(amb.suporte() + u"/motores"_s, "um arquivo no lugar da pasta");
    escreverArquivo(amb.raiz() + u"/tmp-arquivo"_s, "idem");
    // The temporary folder is now a plain file as well, so the second place fails like the first
    // and the start has to end in an error.
    amb.definir("TMPDIR", amb.raiz() + u"/tmp-arquivo"_s);
    // A program can be found, so the error must be the one for the configuration and not
    // motor_ausente.
    programas().insert(u"opencode"_s, u"/opt/oc/opencode"_s);

    Motor motor(canonico(amb.raiz() + u"/projeto"_s), u"pj1"_s, u"pt"_s, false);
    aguardar(motor.abrir());
    QCOMPARE(motor.estado(), EstadoMotor::erro);
    QCOMPARE(motor.erro(), std::optional(u"sem_config"_s));
    QVERIFY(temLinha(motor.trilha(), u"config falhou nas duas casas: "_s));
    // That line stays in the trail only.
    QVERIFY(!lerArquivo(amb.suporte() + u"/motor.log"_s).contains("config falhou nas duas casas"));
    QVERIFY(
        lerArquivo(amb.suporte() + u"/motor.log"_s).contains("config vai para a pasta temporária"));
    QCOMPARE(motor.cliente(), nullptr);
}

void TestPartida::agenteQueCaiNoApertoDeMaos() {
    // It reads the handshake and exits without an answer.
    PartidaFalsa p(QJsonArray{
        F::espera({{"method"_L1, u"initialize"_s}}),
        F::sai(1),
    });
    const AmbienteTeste& amb = p.amb;
    Motor motor(p.projeto(), u"pj1"_s, u"pt"_s, false);
    // abrir must come back although the answer to the handshake will never arrive: the agent's end
    // has to finish the wait.
    aguardar(motor.abrir());
    QCOMPARE(motor.estado(), EstadoMotor::erro);
    QCOMPARE(motor.erro(), std::optional(u"motor_caiu"_s));
    QVERIFY(temLinha(motor.trilha(), u"abrir: motor caiu ("_s));
    QCOMPARE(motor.cliente(), nullptr);

    // An engine in erro opens again with the next abrir.
    AgenteFalso bom(amb.raiz(), roteiroAtePronto());
    // Points the same engine to an agent that answers. The setting is read again at each opening,
    // and the earlier error must be cleared.
    aguardar(Guardar::definirTexto(u"caminho_motor"_s, agenteGravandoAmbiente(amb.raiz(), bom)));
    aguardar(motor.abrir());
    QVERIFY2(motor.estado() == EstadoMotor::pronto, qPrintable(motor.trilha().join(u'\n')));
    QCOMPARE(motor.erro(), std::nullopt);
    aguardar(motor.fechar());
}

void TestPartida::agenteQueCaiSozinhoDizComo_data() {
    // Each row gives the script's last step and the words the log must use for it: an exit code,
    // or a signal with its number and name.
    QTest::addColumn<QJsonObject>("fim");
    QTest::addColumn<QString>("como");
    QTest::newRow("código") << F::sai(3) << u"código 3"_s;
    // As the kernel's memory killer or a crash ends it.
    QTest::newRow("sinal") << F::morrePorSinal(SIGKILL) << u"sinal 9 (SIGKILL)"_s;
}

void TestPartida::agenteQueCaiSozinhoDizComo() {
    QFETCH(QJsonObject, fim);
    QFETCH(QString, como);
    // Ready and idle, then it writes to its standard error and ends: 21 lines, the first of
    // which falls out of the report; one too long, one with the secrets it was handed, the last
    // without a line feed.
    QJsonArray roteiro = roteiroAtePronto();
    // Holds the agent until the test writes this file in the project folder, so that its end falls
    // after the engine became ready and not during the start.
    roteiro << F::esperaArquivo(u"agora"_s);
    QString erros;
    for (int i = 1; i <= 18; ++i)
        erros += u"linha %1\n"_s.arg(i);
    // A line of 1000 characters must be cut in the report to 300 and an ellipsis, so that one huge
    // line cannot fill the log.
    erros += QString(1000, u'x') + u"\n"_s;
    // The 18 short lines, the long one, the one with secrets and the last piece make 21, one more
    // than the report keeps. The test cannot know the password beforehand, so the script names its
    // variable and the agent puts in the value it was given.
    roteiro << QJsonObject{{"stderr"_L1, erros}}
            << QJsonObject{{"stderr"_L1,
                            u"falhou com "_s + chaveDeTeste +
                                u" e a senha $OPENCODE_SERVER_PASSWORD do servidor\n"_s},
                           {"expandir"_L1, true}}
            << QJsonObject{{"stderr"_L1, u"último pedaço"_s}} << fim;
    PartidaFalsa p(roteiro);
    Motor motor(p.projeto(), u"pj1"_s, u"pt"_s, false);
    aguardar(motor.abrir());
    QVERIFY2(motor.estado() == EstadoMotor::pronto, qPrintable(motor.trilha().join(u'\n')));
    escreverArquivo(p.projeto() + u"/agora"_s, "");
    // Nobody calls the engine here: it must notice the end of its agent and change its state by
    // itself.
    TV_ESPERAR(motor.estado() == EstadoMotor::erro, 10000, motor.trilha().join(u'\n'));
    QCOMPARE(motor.erro(), std::optional(u"motor_caiu"_s));

    const QString log = QString::fromUtf8(lerArquivo(p.amb.suporte() + u"/motor.log"_s));
    const QString senha = ambienteGravado(p.amb.raiz()).value(u"OPENCODE_SERVER_PASSWORD"_s);
    // A password that was not read would be an empty text, and the last check on the log could not
    // tell anything.
    QVERIFY(senha.size() >= 20);
    const QStringList esperadas{
        u" o agente terminou sem ser pedido: "_s + como + u"\n"_s,
        u" stderr do agente (últimas 20 linhas):\n"_s,
        u" stderr| linha 2\n"_s,
        u" stderr| linha 18\n"_s,
        u" stderr| "_s + QString(300, u'x') + u"…\n"_s,
        u" stderr| falhou com [oculto] e a senha [oculto] do servidor\n"_s,
        u" stderr| último pedaço\n"_s,
        u" estado=erro (motor_caiu)\n"_s,
    };
    qsizetype depois = 0;
    // Each search starts after the previous find, so the lines must stand in this order, with the
    // reason first and the change of state last. Other lines may come between them.
    for (const QString& e : esperadas) {
        const qsizetype onde = log.indexOf(e, depois);
        QVERIFY2(onde >= 0, qPrintable(u"missing, or out of order: "_s + e + u"\nlog:\n"_s + log));
        depois = onde + e.size();
    }
    // The line feed is part of the search: without it "linha 1" would also match "linha 10" to
    // "linha 18", which belong in the report.
    QVERIFY2(!log.contains(u" stderr| linha 1\n"_s), qPrintable(log));
    QVERIFY2(!log.contains(chaveDeTeste), qPrintable(log));
    QVERIFY2(!log.contains(senha), qPrintable(log));
    aguardar(motor.fechar());
}

void TestPartida::idComBrancoEBarra() {
    PartidaFalsa p;
    const AmbienteTeste& amb = p.amb;
    // The id becomes part of a file name, so the space and the slash must turn into "_"; a slash
    // left in would point into a folder that does not exist.
    Motor motor(p.projeto(), u"meu projeto/x"_s, u"pt"_s, false);
    aguardar(motor.abrir());
    QVERIFY2(motor.estado() == EstadoMotor::pronto, qPrintable(motor.trilha().join(u'\n')));
    const QString grupos = ambienteGravado(amb.raiz()).value(u"TOLVENDO_GRUPOS"_s);
    QVERIFY2(QFileInfo(grupos).fileName().startsWith(u"meu_projeto_x-"_s), qPrintable(grupos));
    aguardar(motor.fechar());
    // The group file belongs to one run of the agent and goes when the engine closes, so old ones
    // do not collect in the support folder.
    QVERIFY(!QFileInfo::exists(grupos));
}

// Makes a main with a QCoreApplication and no window system: the engine needs an event loop for
// its process and tasks, but nothing here draws.
QTEST_GUILESS_MAIN(TestPartida)
#include "test_partida.moc"
