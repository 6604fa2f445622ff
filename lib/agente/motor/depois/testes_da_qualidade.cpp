/*
 * Checks a project in three ways: a side session of the agent, the project's Vitest suite, and a
 * browser script that taps the app. The suite and the script run as child processes raced against
 * a deadline, and both end up as a ResultadoTestes. The agent session leaves its answer in the
 * engine's trail and returns nothing. Work is asynchronous and the object may be gone when an
 * await resumes, so code that touches m_motor afterwards tests a guard first. When a precondition
 * is absent, such as tests, configuration or Node, the result is empty rather than a failure.
 */
#include "agente/motor/depois/testes_da_qualidade.h"

#include "agente/acp/acp_cliente.h"
#include "agente/acp/acp_erro.h"
#include "agente/motor/pasta_do_projeto.h"
#include "agente/motor/prompt_vigiado.h"
#include "agente/motor/transcricao.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "maquina/ambiente.h"
#include "maquina/maquina.h"
#include "nucleo/leitura_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype saidaNaFalha = 800;

// The length of a list member; 0 when it is not a list.
qsizetype tamanhoDaLista(const QJsonObject& o, const QString& chave) {
    return o.value(chave).toArray().size();
}

// Turns a run without a readable report into a failure named "vitest", so it does not pass for an
// empty result. The text keeps the end of the output: of 2000 characters, the last 800. Blank
// output gives the fixed sentence instead.
ResultadoTestes semRelatorio(const QString& saida) {
    const QString texto =
        saida.trimmed().isEmpty() ? u"os testes não rodaram"_s : saida.right(saidaNaFalha);
    return {1, 0, {FalhaTeste{u"vitest"_s, texto, QString()}}};
}

} // namespace

// Races the process's exit against the deadline. The parameters are taken by value because the
// coroutine can be suspended long after the caller's arguments are gone.
QCoro::Task<ResultadoDoNpm> rodarNpm(QString pasta, QString npm, QStringList argumentos,
                                     QString rotulo, std::chrono::milliseconds limite) {
    // Plain output for the build logs the ladder reads and shows.
    const QMap<QString, QString> ambiente{
        {u"NO_COLOR"_s, u"1"_s}, {u"FORCE_COLOR"_s, u"0"_s}, {u"CI"_s, u"1"_s}};
    const ProcessoVivoPtr processo = co_await Maquina::eu().rodar(
        std::move(npm), std::move(argumentos), std::move(pasta), std::move(rotulo), ambiente);
    constexpr int saiu = 0;
    constexpr int estourou = 1;
    PrimeiroDe corrida;
    const auto desfecho = corrida.tarefa(saiu, processo->saida());
    corrida.prazo(estourou, limite);
    // An exit that wins the race without carrying a value is handled like the deadline: kill, then
    // 124. The text printed so far is returned in both cases.
    if (co_await corrida == saiu && desfecho->valor)
        co_return ResultadoDoNpm{*desfecho->valor, processo->texto()};
    processo->matar(true);
    co_return ResultadoDoNpm{124, processo->texto()};
}

TestesDaQualidade::TestesDaQualidade(ApoioDosTestes& motor, QObject* pai)
    : QObject(pai), m_motor(motor) {}

QCoro::Task<> TestesDaQualidade::rodarTestador(QString modelo, QString texto) {
    if (!m_motor.cliente() || m_motor.cancelado())
        co_return;
    auto vivo = guarda(this);
    const QPointer<AcpCliente> cliente = m_motor.cliente();
    // Kept aside instead of leaving at once, so that the side session is cleared from the
    // transcript below before the exception goes on to the caller.
    std::exception_ptr falha;
    try {
        QJsonObject pedido;
        pedido.insert(u"cwd"_s, m_motor.pastaDoProjeto().caminho());
        pedido.insert(u"mcpServers"_s, QJsonArray());
        const QJsonObject nova = co_await cliente->chamar(u"session/new"_s, pedido);
        // Either may have gone during the await: vivo covers this object, and so m_motor, while
        // cliente covers the connection the next calls use.
        if (!vivo || !cliente)
            co_return;
        const QString lateral = textoDeJson(nova.value(u"sessionId"_s));
        // Set before the prompt goes out, since respostaLateral() is what the answer is read from
        // afterwards.
        m_motor.transcricao().definirSessaoLateral(lateral);
        co_await PromptVigiado::definirOpcao(cliente, lateral, u"mode"_s, u"testador"_s);
        co_await PromptVigiado::definirOpcao(cliente, lateral, u"model"_s, u"tolvendo/"_s + modelo);
        if (!vivo || !cliente)
            co_return;
        QJsonObject bloco;
        bloco.insert(u"type"_s, u"text"_s);
        bloco.insert(u"text"_s, texto);
        QJsonObject params;
        params.insert(u"sessionId"_s, lateral);
        params.insert(u"prompt"_s, QJsonArray{bloco});
        try {
            // Only a protocol error of this call is absorbed here. One from session/new reaches
            // the outer catch and is rethrown at the end.
            co_await cliente->chamar(u"session/prompt"_s, params, costuras().limiteDoTestador);
        } catch (const AcpErro& e) {
            // The agent may still be working on it: tell it to stop.
            if (cliente) {
                QJsonObject cancelar;
                cancelar.insert(u"sessionId"_s, lateral);
                cliente->avisar(cancelar);
            }
            if (vivo)
                m_motor.anotar(u"qualidade: testador: "_s + e.mensagem());
        }
    } catch (...) {
        falha = std::current_exception();
    }
    if (vivo) {
        // Read before the side session is cleared. The trail gets the JSON in compact form, or
        // just the length of an answer that holds none.
        const QString resposta = m_motor.transcricao().respostaLateral();
        const std::optional<QJsonObject> json = ControleDeQualidade::lerJson(resposta);
        m_motor.anotar(u"qualidade: testador respondeu "_s +
                       (json
                            ? QString::fromUtf8(QJsonDocument(*json).toJson(QJsonDocument::Compact))
                            : u"%1 caracteres sem JSON"_s.arg(resposta.size())));
        m_motor.transcricao().definirSessaoLateral(std::nullopt);
    }
    if (falha)
        std::rethrow_exception(falha);
}

// After the await only locals are used, which is why no guard is held here, unlike in clicar(); a
// later line using m_motor would need one.
QCoro::Task<ResultadoTestes> TestesDaQualidade::rodarTestes() {
    const QString projeto = m_motor.pastaDoProjeto().caminho();
    if (!ControleDeQualidade::temTestes(projeto))
        co_return ResultadoTestes{};
    // Removed with everything in it when this ends, whichever way it ends.
    const QTemporaryDir temporaria(QDir::tempPath() + u"/tolvendo_vitest_XXXXXX"_s);
    if (!temporaria.isValid())
        co_return semRelatorio({});
    const QString relatorio = temporaria.filePath(u"vitest.json"_s);
    QStringList argumentos;
    // The JSON goes to a file, which leaves the process's own output free to serve as the failure
    // text when no report comes out.
    argumentos << u"run"_s << u"--reporter=json"_s << u"--outputFile="_s + relatorio;
    const ResultadoDoNpm rodada =
        co_await rodarNpm(projeto, QDir(projeto).filePath(u"node_modules/.bin/vitest"_s),
                          argumentos, u"rodando os testes"_s, costuras().limiteDoVitest);
    // The report decides, not the exit code: Vitest also exits non-zero when tests merely fail. A
    // missing file or one that is not a JSON object falls through to the output text.
    QFile arquivo(relatorio);
    if (arquivo.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(arquivo.readAll());
        if (doc.isObject())
            co_return ControleDeQualidade::lerRelatorioVitest(doc.object(), projeto);
    }
    co_return semRelatorio(rodada.texto);
}

QCoro::Task<ResultadoTestes> TestesDaQualidade::clicar() {
    const std::optional<QString> config = m_motor.pastaConfig();
    if (!config)
        co_return ResultadoTestes{};
    const QString script = QDir(*config).filePath(u"previa-mcp.mjs"_s);
    if (!QFileInfo(script).isFile()) {
        m_motor.anotar(u"clicador: o previa-mcp.mjs não está na pasta do motor"_s);
        co_return ResultadoTestes{};
    }
    auto vivo = guarda(this);
    // Not one conditional expression of two awaits: GCC mishandles the awaited result's
    // lifetime there, and the path was freed while still held here (seen under AddressSanitizer
    // when the look-up's answer was the only reference to its text).
    std::optional<QString> node;
    if (costuras().acharPrograma)
        node = co_await costuras().acharPrograma(u"node"_s);
    else
        node = co_await Ambiente::caminhoDe(u"node"_s);
    // Tested before the trail is written, since the look-up may outlast this object.
    if (!vivo)
        co_return ResultadoTestes{};
    if (!node) {
        m_motor.anotar(u"clicador: sem Node nesta máquina"_s);
        co_return ResultadoTestes{};
    }
    const ConfigQualidade qualidade = ConfigQualidade::atual();
    // Named, not a temporary of the awaited call: the compiler loses track of the latter.
    const QPointer<TestesDaQualidade> eu = this;
    // clicarNoNavegador() is static and can finish after this object is gone, so the callback
    // checks its own pointer and then drops the line.
    std::function<void(QString)> anotarAqui = [eu](QString linha) {
        if (eu)
            eu->m_motor.anotar(linha);
    };
    ResultadoTestes resultado =
        co_await clicarNoNavegador(qualidade.clicadorMax, *node, m_motor.pastaDoProjeto().caminho(),
                                   script, qualidade.clicadorS, anotarAqui);
    if (vivo && !resultado.falhas.isEmpty())
        m_motor.prompt().etiquetar(u"cliques"_s);
    co_return resultado;
}

QCoro::Task<ResultadoTestes>
TestesDaQualidade::clicarNoNavegador(int maxCliques, QString node, QString pasta, QString script,
                                     int segundos, std::function<void(QString)> anotar) {
    // Built up, not brace-listed: the compiler cannot keep a list initializer in a coroutine.
    QStringList argumentos;
    // The script gets the time limit in milliseconds: 90 seconds become 90000. Widening to qint64
    // first keeps the product from overflowing int.
    argumentos << script << u"--clicar"_s << u"--projeto"_s << pasta << u"--aparelho"_s
               << u"phone"_s << u"--max-cliques"_s << QString::number(maxCliques) << u"--tempo-ms"_s
               << QString::number(qint64(segundos) * 1000);
    const ProcessoVivoPtr processo = co_await Maquina::eu().rodar(
        std::move(node), argumentos, pasta, u"abrindo o app e tocando em cada botão"_s);
    constexpr int saiu = 0;
    constexpr int estourou = 1;
    PrimeiroDe corrida;
    const auto desfecho = corrida.tarefa(saiu, processo->saida());
    // Later than the limit given to the script by the margin, so that it can stop by itself and
    // still print its summary.
    corrida.prazo(estourou, std::chrono::seconds(segundos) + costuras().folgaDoClicador);
    int codigo = 124;
    if (co_await corrida == saiu && desfecho->valor)
        codigo = *desfecho->valor;
    else
        processo->matar(true);

    // Read even after a kill: a summary printed before the deadline still counts. The exit code
    // only appears in the trail line.
    const std::optional<QJsonObject> resumo = lerSaidaDoClicador(processo->texto());
    if (!resumo) {
        anotar(
            u"clicador: não deu para abrir o app no navegador (saída %1), segue sem cliques"_s.arg(
                codigo));
        co_return ResultadoTestes{};
    }
    ResultadoTestes resultado;
    for (const QJsonValue& v : resumo->value(u"falhas"_s).toArray()) {
        if (resultado.falhas.size() >= ControleDeQualidade::falhasNoMaximo)
            break;
        const QJsonObject f = v.toObject();
        const QJsonValue nome = f.value(u"nome"_s);
        const QJsonValue msg = f.value(u"msg"_s);
        resultado.falhas << FalhaTeste{LerJson::ausente(nome) ? u"toque"_s : textoDeJson(nome),
                                       LerJson::ausente(msg) ? QString() : textoDeJson(msg),
                                       QString()};
    }
    const QJsonValue cliques = resumo->value(u"cliques"_s);
    // Clamped while still a double, because converting one beyond int's range is undefined: 1e12
    // becomes 1e9, -5 becomes 0, and a value that is not a number counts as 0.
    const int toques = cliques.isDouble() ? int(std::clamp(cliques.toDouble(), 0.0, 1e9)) : 0;
    const int falhas = int(resultado.falhas.size());
    // The total never falls below the failures: 10 taps with 3 failures give 10 and 7 passed,
    // while 2 taps with 3 failures give 3 and 0.
    resultado.total = std::max(toques, falhas);
    resultado.passaram = std::max(0, resultado.total - falhas);
    anotar(u"clicador: %1 toque(s) em %2 tela(s), %3 falha(s), %4 sem efeito, %5 s"_s.arg(toques)
               .arg(tamanhoDaLista(*resumo, u"telas"_s))
               .arg(falhas)
               .arg(tamanhoDaLista(*resumo, u"semEfeito"_s))
               .arg(processo->duracaoMs() / 1000));
    co_return resultado;
}

// Searches from the end, so a later summary wins over an earlier one.
std::optional<QJsonObject> TestesDaQualidade::lerSaidaDoClicador(const QString& saida) {
    const QStringList linhas = saida.split(u'\n');
    for (auto it = linhas.crbegin(); it != linhas.crend(); ++it) {
        const QString linha = it->trimmed();
        if (linha.isEmpty() || linha.startsWith(u'['))
            continue;
        // Ends the search: an object printed earlier must not be taken for the result.
        if (linha == u"null"_s)
            return std::nullopt;
        if (!linha.startsWith(u'{'))
            continue;
        // A line that opens with a brace but does not parse is passed over, and the search goes on
        // upwards.
        const QJsonDocument doc = QJsonDocument::fromJson(linha.toUtf8());
        if (doc.isObject())
            return doc.object();
    }
    return std::nullopt;
}
