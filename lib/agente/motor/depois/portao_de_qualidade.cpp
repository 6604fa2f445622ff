/*
 * Runs the quality checks on what a build turn wrote and remembers whether the project was
 * approved. tirarRetrato must run before the prompt: it stores the source snapshot that escopo and
 * mexeuNoCodigo compare with later. conferir runs afterwards, reads the approval of the starting
 * version, hands ControleDeQualidade a set of callbacks and awaits its rounds; the callbacks come
 * back here to build, ask the chat model or the judge, and send fix prompts. The outcome goes to
 * the trail and to a record in the project, which the next gate reads.
 */
#include "agente/motor/depois/portao_de_qualidade.h"

#include "agente/acp/acp_cliente.h"
#include "agente/acp/acp_erro.h"
#include "agente/motor/depois/testes_da_qualidade.h"
#include "agente/motor/pasta_do_projeto.h"
#include "agente/motor/prompt_vigiado.h"
#include "agente/motor/sinal_de_cancelamento.h"
#include "agente/motor/transcricao.h"
#include "base/arquivos.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/erro.h"
#include "base/json_ordenado.h"
#include "base/relogio.h"
#include "maquina/ambiente.h"
#include "maquina/maquina.h"
#include "nucleo/api.h"
#include "nucleo/cofre.h"
#include "nucleo/config_remota.h"
#include "nucleo/conversa.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace {

// The text of a file, or "" when it cannot be read.
QString textoDe(const QString& caminho, bool* lido = nullptr) {
    // `lido` tells an empty file from one that could not be opened, which the returned text alone
    // cannot.
    QFile arquivo(caminho);
    const bool aberto = arquivo.open(QIODevice::ReadOnly);
    if (lido)
        *lido = aberto;
    return aberto ? QString::fromUtf8(arquivo.readAll()) : QString();
}

} // namespace

PortaoDeQualidade::PortaoDeQualidade(ApoioDoPortao& motor, TestesDaQualidade& testes, QObject* pai)
    : QObject(pai), m_motor(motor), m_testes(testes) {}

// Resets the build result along with the snapshot, so a turn whose gate never builds does not
// inherit the failure of an earlier one.
void PortaoDeQualidade::tirarRetrato() {
    m_retrato = ControleDeQualidade::retratoDaFonte(m_motor.pastaDoProjeto().caminho());
    m_buildOk = true;
}

// An empty snapshot is refused like a missing one, as it gives nothing to measure a change
// against. The size limit itself is applied by escopoLeve, which receives it from the settings.
std::optional<EscopoLeve> PortaoDeQualidade::escopo() const {
    const ConfigQualidade config = ConfigQualidade::atual();
    if (!config.continuacaoLeve || !m_aprovado || !m_retrato || m_retrato->isEmpty())
        return std::nullopt;
    return ControleDeQualidade::escopoLeve(m_motor.pastaDoProjeto().caminho(), *m_retrato,
                                           config.leveMaxArquivos);
}

// --- The gate ----------------------------------------------------------------------------------

QCoro::Task<> PortaoDeQualidade::conferir(QString pedido, QString esforco, QString nivel) {
    // Taken before the first wait and tested after each one; the waits let other code run, which
    // may destroy the gate.
    auto vivo = guarda(this);
    const QString pasta = m_motor.pastaDoProjeto().caminho();
    const ConfigQualidade config = ConfigQualidade::atual();
    if (!config.ativo || !ControleDeQualidade::temBuildWeb(pasta))
        co_return;
    // A turn without a writing step has changed no file through the agent, so the costly part is
    // skipped.
    const QList<Passo> feitos = m_motor.transcricao().passos();
    const bool escreveu = std::any_of(feitos.cbegin(), feitos.cend(), [](const Passo& p) {
        return p.tipo == TipoPasso::escrevendo;
    });
    if (!escreveu) {
        m_motor.anotar(u"qualidade: o turno não escreveu arquivo; nada a conferir"_s);
        co_return;
    }
    // Both lookups finish before either absence is reported; with npm and key both missing, only
    // the npm line is written.
    const std::optional<QString> npm = co_await Ambiente::caminhoDe(u"npm"_s);
    if (!vivo)
        co_return;
    const std::optional<QString> chave = co_await Cofre::ler(u"chave_proxy"_s);
    if (!vivo)
        co_return;
    if (!npm) {
        m_motor.anotar(u"qualidade: pulado (sem npm)"_s);
        co_return;
    }
    if (!chave || chave->isEmpty()) {
        m_motor.anotar(u"qualidade: pulado (sem credencial)"_s);
        co_return;
    }
    // Has to be read before the ladder runs: escopo() relies on it during the rounds, and
    // guardarBaseAprovada replaces it at the end.
    m_aprovado = lerBaseAprovada();

    try {
        const QDir projeto(pasta);
        // Only a missing folder triggers the install; an existing node_modules is taken as it is,
        // even if incomplete.
        if (!QFileInfo::exists(projeto.filePath(u"node_modules"_s))) {
            // Its outcome is not examined: a failed install shows in the build.
            // Named: GCC mishandles a braced temporary inside a co_await's full expression.
            QStringList argumentos{u"install"_s, u"--no-audit"_s, u"--no-fund"_s};
            co_await rodarNpm(pasta, *npm, std::move(argumentos), u"instalando bibliotecas"_s,
                              costuras().limiteDaInstalacao);
            if (!vivo)
                co_return;
        }

        // The rules are the agent's instructions followed by the project's AGENTS.md, with a blank
        // line between. Either may be missing, and with neither the rules are empty.
        const std::optional<QString> pastaDoAgente = m_motor.pastaConfig();
        QString regras =
            pastaDoAgente ? textoDe(QDir(*pastaDoAgente).filePath(u"instrucoes.md"_s)) : QString();
        bool temAgents = false;
        const QString agents = textoDe(projeto.filePath(u"AGENTS.md"_s), &temAgents);
        if (temAgents)
            regras += u"\n\n"_s + agents;

        ControleDeQualidade controle;
        controle.pasta = pasta;
        controle.pedido = pedido;
        controle.regras = regras;
        controle.promptRevisor = ControleDeQualidade::promptDoRevisor();
        // "auto" is a choice, not a model name: it becomes the remote default model, and for the
        // effort an empty text. Any other level is passed on as the model.
        controle.modelo = nivel == u"auto" ? ConfigRemota::atual().modeloPadrao() : nivel;
        controle.esforco = esforco == u"auto" ? QString() : esforco;
        controle.config = config;
        controle.ops = operacoes(*npm, *chave);
        // The tester needs two things from different places: vitest in the project and testador.md
        // in the agent's folder.
        controle.temTestador = ControleDeQualidade::temVitest(pasta) && pastaDoAgente &&
                               QFileInfo::exists(QDir(*pastaDoAgente).filePath(u"testador.md"_s));
        // The scope is a callback, not a value, so it is computed from the files as they are when
        // the ladder asks, and gives none once the gate is gone.
        const QPointer<PortaoDeQualidade> portao = this;
        controle.escopo = [portao]() -> std::optional<EscopoLeve> {
            return portao ? portao->escopo() : std::nullopt;
        };

        const ResultadoQualidade r = co_await controle.rodar();
        if (!vivo)
            co_return;
        // Two pending items a and b after a refusal in round 2 give "qualidade: não aprovado (...)
        // em 2 rodada(s); pendente: a | b".
        QString linha =
            r.aprovado
                ? u"qualidade: aprovado em %1 rodada(s)"_s.arg(r.rodadas)
                : u"qualidade: não aprovado (%1) em %2 rodada(s)"_s.arg(r.motivo).arg(r.rodadas);
        if (!r.pendentes.isEmpty())
            linha += u"; pendente: "_s + r.pendentes.join(u" | "_s);
        m_motor.anotar(linha);
        // Written for a refusal too, so an earlier approval does not stand for a version that
        // failed; the next turn then gets no light scope.
        guardarBaseAprovada(r.aprovado);
    } catch (const std::exception& e) {
        if (vivo)
            m_motor.anotar(u"qualidade: "_s + textoDoErro(e));
    }
}

namespace {

// Wraps a value in a finished task, so both branches of a callback's conditional have the same
// task type when the gate is gone.
template <class T> QCoro::Task<T> pronto(T valor) {
    co_return valor;
}

QCoro::Task<> nada() {
    co_return;
}

} // namespace

// The callbacks may run after the gate has been destroyed, hence the weak `m` instead of `this`.
// Each tests it when called and falls back to a neutral result.
OperacoesQualidade PortaoDeQualidade::operacoes(QString npm, QString chave) {
    const QPointer<PortaoDeQualidade> m = this;
    OperacoesQualidade ops;
    ops.build = [m, npm]() -> QCoro::Task<ResultadoBuild> {
        return m ? m->_build(npm) : pronto(ResultadoBuild{});
    };
    ops.chat = [m, chave](QString modelo, QString sistema,
                          QString usuario) -> QCoro::Task<QString> {
        // Captures live in the lambda object and not in the coroutine's frame, so what is needed
        // is copied into locals before the first wait; the lambda might be gone when the coroutine
        // resumes. The judge's callback does the same.
        const QPointer<PortaoDeQualidade> portao = m;
        const QString k = chave;
        if (!portao)
            co_return QString();
        QCoro::Task<QString> chamada =
            chatNoProxy(k, ConfigRemota::atual().enderecoEfetivo(), modelo, sistema, usuario);
        // A cancel that wins the race leaves `r` empty, and the ladder gets "" just as when the
        // gate is gone.
        const std::optional<QString> r =
            co_await ouParar(portao->m_motor.sinalDeCancelamento(), std::move(chamada));
        co_return r.value_or(QString());
    };
    ops.testador = [m](QString modelo, QString texto) -> QCoro::Task<> {
        return m ? m->m_testes.rodarTestador(std::move(modelo), std::move(texto)) : nada();
    };
    ops.clicar = [m]() -> QCoro::Task<ResultadoTestes> {
        return m ? m->m_testes.clicar() : pronto(ResultadoTestes{});
    };
    ops.testes = [m]() -> QCoro::Task<ResultadoTestes> {
        return m ? m->m_testes.rodarTestes() : pronto(ResultadoTestes{});
    };
    ops.juiz = [m](JsonOrdenado corpo) -> QCoro::Task<std::optional<QJsonObject>> {
        const QPointer<PortaoDeQualidade> portao = m;
        if (!portao)
            co_return std::nullopt;
        QCoro::Task<std::optional<QJsonObject>> chamada = Api::qualidade(std::move(corpo));
        // Two levels of optional: the outer one is empty when the cancel won, the inner one when
        // the judge gave no result. Both are flattened into none.
        const std::optional<std::optional<QJsonObject>> r =
            co_await ouParar(portao->m_motor.sinalDeCancelamento(), std::move(chamada));
        co_return r ? *r : std::nullopt;
    };
    ops.corrigir = [m](QString modelo, QString texto) -> QCoro::Task<> {
        return m ? m->corrigir(std::move(modelo), std::move(texto)) : nada();
    };
    ops.passo = [m](QString texto) {
        if (!m)
            return;
        Passo passo;
        passo.tipo = TipoPasso::qualidade;
        passo.texto = texto;
        m->m_motor.transcricao().adicionarPasso(passo);
        m->m_motor.avisarMudanca();
    };
    // A destroyed gate reports itself as stopped, so the ladder is not told to go on with
    // operations that do nothing.
    ops.parado = [m] { return !m || m->m_motor.cancelado(); };
    ops.log = [m](QString texto) {
        if (m)
            m->m_motor.anotar(u"qualidade: "_s + texto);
    };
    return ops;
}

// Exit code 0 is the only pass. The result comes from locals, so it is returned even when the gate
// died during the build; only the members and the tag need the guard.
QCoro::Task<ResultadoBuild> PortaoDeQualidade::_build(QString npm) {
    auto vivo = guarda(this);
    QStringList argumentos{u"run"_s, u"build"_s};
    const ResultadoDoNpm r =
        co_await rodarNpm(m_motor.pastaDoProjeto().caminho(), std::move(npm), std::move(argumentos),
                          u"conferindo o build"_s, costuras().limiteDoBuild);
    const bool ok = r.codigo == 0;
    if (vivo) {
        // Overwritten by each build: a failure followed by a successful fix ends as true, while
        // the "build" tag set by the failure is not taken back here.
        m_buildOk = ok;
        if (!ok)
            m_motor.prompt().etiquetar(u"build"_s);
    }
    co_return ResultadoBuild{ok, ControleDeQualidade::_cauda(r.texto, 3000)};
}

// Without a client, a session or an uncancelled turn there is nobody to send the fix to, and the
// call ends quietly.
QCoro::Task<> PortaoDeQualidade::corrigir(QString modelo, QString texto) {
    if (!m_motor.cliente() || !m_motor.sessao() || m_motor.cancelado())
        co_return;
    auto vivo = guarda(this);
    // The client is held weakly and the session copied, because either can change in the engine
    // during the waits below.
    const QPointer<AcpCliente> cliente = m_motor.cliente();
    const QString sessao = *m_motor.sessao();
    m_motor.prompt().etiquetar(u"correcao"_s);
    // The session's model is set under its prefixed name, while enviar receives the bare one; it
    // must be set before the prompt goes out to apply to it.
    co_await PromptVigiado::definirOpcao(cliente, sessao, u"model"_s, u"tolvendo/"_s + modelo);
    if (!vivo || !cliente)
        co_return;
    // The answer to the fix starts a paragraph of its own in the turn's reply.
    m_motor.transcricao().abrirParagrafo();
    // Requests the person queues meanwhile go into the fix prompt, as into the turn's own.
    m_motor.prompt().definirAceitaInjecao(true);
    m_motor.avisarMudanca();
    // An unexpected failure is held back until injection has been closed again, then thrown on to
    // the ladder. Thrown directly, it would leave the engine accepting queued requests with no fix
    // prompt running.
    std::exception_ptr falha;
    try {
        co_await m_motor.prompt().enviar(cliente, sessao, texto, modelo,
                                         costuras().limiteDaCorrecao);
    } catch (const AcpErro& e) {
        if (vivo)
            m_motor.anotar(u"qualidade: correção: "_s + e.mensagem());
    } catch (...) {
        falha = std::current_exception();
    }
    if (vivo) {
        m_motor.prompt().definirAceitaInjecao(false);
        m_motor.avisarMudanca();
    }
    if (falha)
        std::rethrow_exception(falha);
}

// --- The approval record -----------------------------------------------------------------------

QString PortaoDeQualidade::arquivoQualidade() const {
    return QDir(m_motor.pastaDoProjeto().caminho()).filePath(u".tolvendo/qualidade.json"_s);
}

// Anything doubtful counts as not approved: no file, broken JSON, or an "aprovado" holding the
// text "true" or the number 1 instead of the boolean.
bool PortaoDeQualidade::lerBaseAprovada() const {
    QFile arquivo(arquivoQualidade());
    if (!arquivo.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(arquivo.readAll());
    return doc.isObject() && doc.object().value(u"aprovado"_s) == QJsonValue(true);
}

// Memory is updated first, so aprovado() is right even if the write fails; the next gate, however,
// reads the file again and sees whatever was last stored.
void PortaoDeQualidade::guardarBaseAprovada(bool aprovado) {
    m_aprovado = aprovado;
    const QByteArray bytes =
        JsonOrdenado::objeto()
            .com(u"aprovado"_s, aprovado)
            .com(u"em"_s, Relogio::agora().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s))
            .compacto();
    // The refused path is thrown as an error so that it shares the trail line of a failed write
    // and the gate still ends normally.
    try {
        // The agent can leave a link where ".tolvendo" should be: write only inside the project.
        if (!m_motor.pastaDoProjeto().arquivoSeguro(u".tolvendo/qualidade.json"_s))
            throw Erro(u"arquivo"_s, u"fora da pasta do projeto"_s);
        gravarInteiro(arquivoQualidade(), bytes);
    } catch (const std::exception& e) {
        m_motor.anotar(u"qualidade: não deu para gravar a aprovação (%1)"_s.arg(textoDoErro(e)));
    }
}

// Without a snapshot the source counts as changed, the cautious answer when there is nothing to
// compare.
bool PortaoDeQualidade::mexeuNoCodigo() const {
    if (!m_retrato)
        return true;
    const ControleDeQualidade::Retrato agora =
        ControleDeQualidade::retratoDaFonte(m_motor.pastaDoProjeto().caminho());
    // Different counts prove a file was added or removed. With equal counts, checking the current
    // files alone is enough: a and b turned into a and c still count two, but c is not found in
    // the snapshot.
    if (agora.size() != m_retrato->size())
        return true;
    for (auto it = agora.cbegin(); it != agora.cend(); ++it) {
        const auto antes = m_retrato->constFind(it.key());
        if (antes == m_retrato->cend() || *antes != it.value())
            return true;
    }
    return false;
}
