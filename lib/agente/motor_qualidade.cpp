// What the engine gives the quality work: npm runs and the light scope of a turn, the quality
// gate after a build turn's prompt with the ladder's operations bound to this engine, its fix
// prompts, and the project's approval record.
#include "agente/acp/acp_cliente.h"
#include "agente/acp/acp_erro.h"
#include "agente/motor.h"
#include "base/arquivos.h"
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
    QFile arquivo(caminho);
    const bool aberto = arquivo.open(QIODevice::ReadOnly);
    if (lido)
        *lido = aberto;
    return aberto ? QString::fromUtf8(arquivo.readAll()) : QString();
}

} // namespace

// Runs npm in the project folder and races its exit against the limit. The clock starts only once
// rodar has returned the process. When the limit wins, or the exit brings no value, the process is
// killed and the result carries 124, which _buildDaQualidade reads as a failed build like any
// non-zero code.
QCoro::Task<ResultadoDoNpm> Motor::_rodarNpm(QString npm, QStringList argumentos, QString rotulo,
                                             std::chrono::milliseconds limite) {
    // Plain output for the build logs the ladder reads and shows.
    const QMap<QString, QString> ambiente{
        {u"NO_COLOR"_s, u"1"_s}, {u"FORCE_COLOR"_s, u"0"_s}, {u"CI"_s, u"1"_s}};
    const ProcessoVivoPtr processo = co_await Maquina::eu().rodar(
        std::move(npm), std::move(argumentos), pasta(), std::move(rotulo), ambiente);
    // Nothing of the engine is touched from here on: it may be gone.
    constexpr int saiu = 0;
    constexpr int estourou = 1;
    PrimeiroDe corrida;
    const auto desfecho = corrida.tarefa(saiu, processo->saida());
    corrida.prazo(estourou, limite);
    if (co_await corrida == saiu && desfecho->valor)
        co_return ResultadoDoNpm{*desfecho->valor, processo->texto()};
    processo->matar(true);
    co_return ResultadoDoNpm{124, processo->texto()};
}

// Gives nothing unless the setting is on, the last recorded gate passed and the snapshot taken by
// _obra holds files: an absent or empty snapshot leaves no base to compare with.
std::optional<EscopoLeve> Motor::_escopo() const {
    const ConfigQualidade config = ConfigQualidade::atual();
    if (!config.continuacaoLeve || !m_aprovado || !m_retratoDaFonte || m_retratoDaFonte->isEmpty())
        return std::nullopt;
    return ControleDeQualidade::escopoLeve(pasta(), *m_retratoDaFonte, config.leveMaxArquivos);
}

// --- The gate ----------------------------------------------------------------------------------

QCoro::Task<> Motor::_conferirQualidade(QString pedido, QString esforco, QString nivel) {
    // Each await below is followed by a check of this guard, because the engine can be destroyed
    // while the coroutine is suspended and its members may then no longer be read.
    auto vivo = guarda(this);
    const ConfigQualidade config = ConfigQualidade::atual();
    if (!config.ativo || !ControleDeQualidade::temBuildWeb(pasta()))
        co_return;
    const QList<Passo> feitos = passos();
    // Only the turn's recorded steps are consulted: without one of type escrevendo, the gate is
    // skipped before npm or the key is looked up.
    const bool escreveu = std::any_of(feitos.cbegin(), feitos.cend(), [](const Passo& p) {
        return p.tipo == TipoPasso::escrevendo;
    });
    if (!escreveu) {
        anotar(u"qualidade: o turno não escreveu arquivo; nada a conferir"_s);
        co_return;
    }
    const std::optional<QString> npm = co_await Ambiente::caminhoDe(u"npm"_s);
    if (!vivo)
        co_return;
    const std::optional<QString> chave = co_await Cofre::ler(u"chave_proxy"_s);
    if (!vivo)
        co_return;
    if (!npm) {
        anotar(u"qualidade: pulado (sem npm)"_s);
        co_return;
    }
    if (!chave || chave->isEmpty()) {
        anotar(u"qualidade: pulado (sem credencial)"_s);
        co_return;
    }
    // Read again from disk each time, before rodar, because _escopo consults m_aprovado when the
    // ladder asks for the light scope.
    m_aprovado = _lerBaseAprovada();

    try {
        // Failures from here on are logged and go no further, so the rest of
        // _trabalhoDepoisDoPrompt still runs.
        const QDir projeto(pasta());
        if (!QFileInfo::exists(projeto.filePath(u"node_modules"_s))) {
            // Its outcome is not examined: a failed install shows in the build.
            // Named: GCC mishandles a braced temporary inside a co_await's full expression.
            QStringList argumentos{u"install"_s, u"--no-audit"_s, u"--no-fund"_s};
            co_await _rodarNpm(*npm, std::move(argumentos), u"instalando bibliotecas"_s,
                               costuras().limiteDaInstalacao);
            if (!vivo)
                co_return;
        }

        const std::optional<QString> pastaDoAgente = pastaConfig();
        QString regras =
            pastaDoAgente ? textoDe(QDir(*pastaDoAgente).filePath(u"instrucoes.md"_s)) : QString();
        bool temAgents = false;
        const QString agents = textoDe(projeto.filePath(u"AGENTS.md"_s), &temAgents);
        // The flag, not the text, decides: an AGENTS.md that opens but is empty still adds the two
        // line breaks.
        if (temAgents)
            regras += u"\n\n"_s + agents;

        ControleDeQualidade controle;
        controle.pasta = pasta();
        controle.pedido = pedido;
        controle.regras = regras;
        controle.promptRevisor = ControleDeQualidade::promptDoRevisor();
        controle.modelo = nivel == u"auto" ? ConfigRemota::atual().modeloPadrao() : nivel;
        controle.esforco = esforco == u"auto" ? QString() : esforco;
        controle.config = config;
        controle.ops = _operacoesDaQualidade(*npm, *chave);
        controle.temTestador = ControleDeQualidade::temVitest(pasta()) && pastaDoAgente &&
                               QFileInfo::exists(QDir(*pastaDoAgente).filePath(u"testador.md"_s));
        // The callback belongs to controle and can be called after the engine is gone, while rodar
        // is still under way; the weak pointer turns that into no scope.
        const QPointer<Motor> motor = this;
        controle.escopo = [motor]() -> std::optional<EscopoLeve> {
            return motor ? motor->_escopo() : std::nullopt;
        };

        const ResultadoQualidade r = co_await controle.rodar();
        if (!vivo)
            co_return;
        QString linha =
            r.aprovado
                ? u"qualidade: aprovado em %1 rodada(s)"_s.arg(r.rodadas)
                : u"qualidade: não aprovado (%1) em %2 rodada(s)"_s.arg(r.motivo).arg(r.rodadas);
        if (!r.pendentes.isEmpty())
            linha += u"; pendente: "_s + r.pendentes.join(u" | "_s);
        anotar(linha);
        // A rejection is recorded too, which withdraws the light scope until a run passes. If
        // rodar throws, this is not reached and the former record stays.
        _guardarBaseAprovada(r.aprovado);
    } catch (const std::exception& e) {
        if (vivo)
            anotar(u"qualidade: "_s + textoDoErro(e));
    }
}

namespace {

// Wraps a ready value in a task, so that both arms of the conditionals below have the same type.
// The parameter is by value and lives in the coroutine's frame.
template <class T> QCoro::Task<T> pronto(T valor) {
    co_return valor;
}

QCoro::Task<> nada() {
    co_return;
}

} // namespace

// Binds the ladder's operations to this engine. The npm path and the key are copied into the
// lambdas, which are used after this call's parameters are gone.
OperacoesQualidade Motor::_operacoesDaQualidade(QString npm, QString chave) {
    // Every operation holds the engine weakly: one that outlives it does nothing.
    const QPointer<Motor> m = this;
    OperacoesQualidade ops;
    ops.build = [m, npm]() -> QCoro::Task<ResultadoBuild> {
        return m ? m->_buildDaQualidade(npm) : pronto(ResultadoBuild{});
    };
    ops.chat = [m, chave](QString modelo, QString sistema,
                          QString usuario) -> QCoro::Task<QString> {
        // This lambda is itself a coroutine, and its captures belong to the closure, not to the
        // coroutine's frame. The copies stay valid after a suspension even if the closure has been
        // destroyed; juiz does the same with its pointer.
        const QPointer<Motor> motor = m;
        const QString k = chave;
        if (!motor)
            co_return QString();
        QCoro::Task<QString> chamada =
            chatNoProxy(k, ConfigRemota::atual().enderecoEfetivo(), modelo, sistema, usuario);
        const std::optional<QString> r = co_await motor->_ouParar(std::move(chamada));
        co_return r.value_or(QString());
    };
    ops.testador = [m](QString modelo, QString texto) -> QCoro::Task<> {
        return m ? m->_rodarTestador(std::move(modelo), std::move(texto)) : nada();
    };
    ops.clicar = [m]() -> QCoro::Task<ResultadoTestes> {
        return m ? m->_clicarNoNavegador() : pronto(ResultadoTestes{});
    };
    ops.testes = [m]() -> QCoro::Task<ResultadoTestes> {
        return m ? m->_rodarTestes() : pronto(ResultadoTestes{});
    };
    ops.juiz = [m](JsonOrdenado corpo) -> QCoro::Task<std::optional<QJsonObject>> {
        const QPointer<Motor> motor = m;
        if (!motor)
            co_return std::nullopt;
        QCoro::Task<std::optional<QJsonObject>> chamada = Api::qualidade(std::move(corpo));
        const std::optional<std::optional<QJsonObject>> r =
            co_await motor->_ouParar(std::move(chamada));
        // Two layers are flattened: the outer one is empty when _ouParar gave nothing, the inner
        // one when the request brought no object. Either way the ladder gets nullopt.
        co_return r ? *r : std::nullopt;
    };
    ops.corrigir = [m](QString modelo, QString texto) -> QCoro::Task<> {
        return m ? m->_corrigir(std::move(modelo), std::move(texto)) : nada();
    };
    ops.passo = [m](QString texto) {
        if (!m)
            return;
        Passo passo;
        passo.tipo = TipoPasso::qualidade;
        passo.texto = texto;
        m->m_transcricao.adicionarPasso(passo);
        emit m->mudou();
    };
    // A vanished engine counts as stopped, so the ladder does not take it for one still at work.
    ops.parado = [m] { return !m || m->cancelado(); };
    ops.log = [m](QString texto) {
        if (m)
            m->anotar(u"qualidade: "_s + texto);
    };
    return ops;
}

// Stores the outcome in m_buildOk, which _trabalhoDepoisDoPrompt reads for the icon, the cover and
// the harvest, so the last build run decides. A failure also leaves the tag build, which stays
// even if a later build passes.
QCoro::Task<ResultadoBuild> Motor::_buildDaQualidade(QString npm) {
    auto vivo = guarda(this);
    QStringList argumentos{u"run"_s, u"build"_s};
    const ResultadoDoNpm r = co_await _rodarNpm(std::move(npm), std::move(argumentos),
                                                u"conferindo o build"_s, costuras().limiteDoBuild);
    const bool ok = r.codigo == 0;
    if (vivo) {
        m_buildOk = ok;
        if (!ok)
            m_prompt.etiquetar(u"build"_s);
    }
    co_return ResultadoBuild{ok, ControleDeQualidade::_cauda(r.texto, 3000)};
}

QCoro::Task<> Motor::_corrigir(QString modelo, QString texto) {
    if (!m_cliente || !m_sessao || cancelado())
        co_return;
    auto vivo = guarda(this);
    // Held weakly because the agent can die while the model is being set; the check after that
    // await covers both the engine and its client.
    const QPointer<AcpCliente> cliente = m_cliente;
    const QString sessao = *m_sessao;
    m_prompt.etiquetar(u"correcao"_s);
    co_await definirOpcao(cliente, sessao, u"model"_s, u"tolvendo/"_s + modelo);
    if (!vivo || !cliente)
        co_return;
    // The answer to the fix starts a paragraph of its own in the turn's reply.
    m_transcricao.abrirParagrafo();
    // Requests the person queues meanwhile go into the fix prompt, as into the turn's own.
    m_prompt.definirAceitaInjecao(true);
    emit mudou();
    std::exception_ptr falha;
    try {
        co_await promptVigiado(cliente, sessao, texto, modelo, costuras().limiteDaCorrecao);
    } catch (const AcpErro& e) {
        if (vivo)
            anotar(u"qualidade: correção: "_s + e.mensagem());
    } catch (...) {
        // Kept and thrown again only after the injection flag is lowered; otherwise requests would
        // go on being accepted with no fix prompt running. An AcpErro ends in the log instead, and
        // the ladder carries on.
        falha = std::current_exception();
    }
    if (vivo) {
        m_prompt.definirAceitaInjecao(false);
        emit mudou();
    }
    if (falha)
        std::rethrow_exception(falha);
}

// --- The approval record -----------------------------------------------------------------------

QString Motor::_arquivoQualidade() const {
    return QDir(pasta()).filePath(u".tolvendo/qualidade.json"_s);
}

// A missing or unreadable file, broken JSON and anything but a boolean true all mean not approved;
// the text "true" does not count.
bool Motor::_lerBaseAprovada() const {
    QFile arquivo(_arquivoQualidade());
    if (!arquivo.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(arquivo.readAll());
    return doc.isObject() && doc.object().value(u"aprovado"_s) == QJsonValue(true);
}

void Motor::_guardarBaseAprovada(bool aprovado) {
    // Memory is set first, so the engine holds the verdict even when the write fails, which is
    // only logged. The next gate reads the file again.
    m_aprovado = aprovado;
    const QByteArray bytes =
        JsonOrdenado::objeto()
            .com(u"aprovado"_s, aprovado)
            .com(u"em"_s, Relogio::agora().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s))
            .compacto();
    try {
        // The agent can leave a link where ".tolvendo" should be: write only inside the project.
        if (!m_pasta.arquivoSeguro(u".tolvendo/qualidade.json"_s))
            throw Erro(u"arquivo"_s, u"fora da pasta do projeto"_s);
        gravarInteiro(_arquivoQualidade(), bytes);
    } catch (const std::exception& e) {
        anotar(u"qualidade: não deu para gravar a aprovação (%1)"_s.arg(textoDoErro(e)));
    }
}

bool Motor::_mexeuNoCodigo() const {
    if (!m_retratoDaFonte)
        return true;
    const ControleDeQualidade::Retrato agora = ControleDeQualidade::retratoDaFonte(pasta());
    // With equal sizes, one pass over the current files is enough. If a and b became a and c, both
    // sizes are 2, but c is not in the old snapshot, so the answer is true.
    if (agora.size() != m_retratoDaFonte->size())
        return true;
    for (auto it = agora.cbegin(); it != agora.cend(); ++it) {
        const auto antes = m_retratoDaFonte->constFind(it.key());
        if (antes == m_retratoDaFonte->cend() || *antes != it.value())
            return true;
    }
    return false;
}
