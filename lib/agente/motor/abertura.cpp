// Starting the agent: the program, the service key and the configuration folder (through the
// start part), then the process with its environment, the protocol handshake and the session.
#include "agente/motor/base_do_motor.h"

#include "agente/acp/acp_cliente.h"
#include "agente/acp/transporte_processo.h"
#include "base/assincrono.h"
#include "base/erro.h"
#include "base/pastas.h"
#include "maquina/processos.h"
#include "nucleo/cofre.h"
#include "nucleo/leitura_json.h"

#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

// A file name made of the id: anything outside A-Z, a-z, 0-9, "_" and "-" becomes "_".
QString nomeDeArquivo(const QString& id) {
    // Replacement is one for one, so the length stays: "../a b" becomes "___a_b", with no slash or
    // dot left to lead into another folder.
    QString nome = id;
    for (QChar& c : nome) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
                        (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!ok)
            c = u'_';
    }
    return nome;
}

// The key and every value of the agent's environment whose name says it is a secret.
QStringList segredosDe(const QString& chave, const QMap<QString, QString>& ambiente) {
    // The match is unanchored and ignores case, so "api_token" counts as much as "TOKEN".
    static const QRegularExpression secreto(u"PASSWORD|TOKEN|SECRET|KEY|SENHA|CHAVE"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    // The key is listed even when no variable carries it; a value held under two names appears
    // once.
    QStringList r{chave};
    for (auto it = ambiente.cbegin(); it != ambiente.cend(); ++it)
        if (secreto.match(it.key()).hasMatch() && !r.contains(it.value()))
            r << it.value();
    return r;
}

} // namespace

// Goes ahead only from fechado or erro. A second call during a start returns at once without
// waiting for it, so callers must read the state afterwards.
QCoro::Task<> BaseDoMotor::abrir() {
    if (m_estado == EstadoMotor::abrindo || m_estado == EstadoMotor::pronto ||
        m_estado == EstadoMotor::trabalhando)
        co_return;
    auto vivo = guarda(this);
    definirEstado(EstadoMotor::abrindo);
    // fechar() raises m_geracao, so a start begun at 4 and closed once sees 5 and stops, even if a
    // newer start has set abrindo again. The test asks `vivo` first because a destroyed engine has
    // no m_geracao to read.
    const quint64 geracao = m_geracao;
    // A fechar() during any await below ends this start quietly: the engine stays closed.
    const auto fechouNoCaminho = [&] { return !vivo || m_geracao != geracao; };

    // The former client, session and recorded processes go first; done later, this would take down
    // the new ones, which are kept in the same members.
    co_await _soltarAgente();
    if (fechouNoCaminho())
        co_return;
    anotar(u"abrir: projeto="_s + m_id + u" pasta="_s + pasta());

    const std::optional<PartidaDoAgente::Programa> programa = co_await m_partida.acharPrograma();
    if (fechouNoCaminho())
        co_return;
    if (!programa) {
        definirEstado(EstadoMotor::erro, QString::fromLatin1(ErroDoMotor::motorAusente));
        co_return;
    }
    anotar(u"abrir: executavel="_s + programa->linha());

    // Only the key's length ever reaches the trail.
    const std::optional<QString> chave = co_await Cofre::ler(u"chave_proxy"_s);
    if (fechouNoCaminho())
        co_return;
    // A missing key and an empty one both end as semCredencial.
    if (!chave || chave->isEmpty()) {
        definirEstado(EstadoMotor::erro, QString::fromLatin1(ErroDoMotor::semCredencial));
        co_return;
    }
    anotar(u"abrir: credencial presente ("_s + QString::number(chave->size()) + u" caracteres)"_s);

    const PartidaDoAgente::Configuracao config =
        co_await m_partida.configurar(*chave, fechouNoCaminho);
    if (fechouNoCaminho())
        co_return;
    if (config.falha) {
        anotarDoCliente(u"config falhou nas duas casas: "_s + *config.falha);
        definirEstado(EstadoMotor::erro, QString::fromLatin1(ErroDoMotor::semConfig));
        co_return;
    }

    QMap<QString, QString> ambiente = PartidaDoAgente::ambienteDoAgente(config.arquivo);
    // insert() overwrites equal names, so the program's values win over the configuration's, and
    // those of _anotarGrupos() below win over both.
    ambiente.insert(programa->ambiente);
    // Collected before the process exists, since the handler set in _ligarCliente() passes this
    // list to the report of an unexpected end.
    m_segredosDoAgente = segredosDe(*chave, ambiente);
    ambiente.insert(co_await _anotarGrupos(geracao));
    if (fechouNoCaminho())
        co_return;
    m_partida.semearPastasDoAgente();
    co_await _iniciarAgente(*programa, ambiente, geracao);
}

// Gives the variables for recording the agent's processes. A failure is noted and yields an empty
// map, which changes nothing when inserted, so the start goes on without the recording.
QCoro::Task<QMap<QString, QString>> BaseDoMotor::_anotarGrupos(quint64 geracao) {
    auto vivo = guarda(this);
    const auto fechouNoCaminho = [&] { return !vivo || m_geracao != geracao; };
    try {
        const QString suporte = pastaSuporteDoApp();
        const QString grupos =
            co_await Processos::novoArquivoDeGrupos(suporte, nomeDeArquivo(m_id));
        if (!vivo)
            co_return {};
        // Kept even when closed meanwhile: the next closing or start kills what it records.
        m_arquivoDeGrupos = grupos;
        if (fechouNoCaminho())
            co_return {};
        const QString involucro = co_await Processos::involucro(suporte);
        if (fechouNoCaminho())
            co_return {};
        // Reached only after both awaits succeeded, so the agent gets all three variables or none.
        co_return QMap<QString, QString>{
            {u"SHELL"_s, involucro},
            {u"TOLVENDO_SHELL_REAL"_s, Processos::shellReal()},
            {u"TOLVENDO_GRUPOS"_s, grupos},
        };
    } catch (const std::exception& e) {
        if (!fechouNoCaminho())
            anotarDoCliente(u"anotação de processos desligada: "_s + textoDoErro(e));
    }
    co_return {};
}

// The parameters are taken by value so that the coroutine frame owns them across its suspensions.
QCoro::Task<> BaseDoMotor::_iniciarAgente(PartidaDoAgente::Programa programa,
                                          QMap<QString, QString> ambiente, quint64 geracao) {
    auto vivo = guarda(this);
    const auto fechouNoCaminho = [&] { return !vivo || m_geracao != geracao; };
    auto* cliente = new AcpCliente(std::make_unique<TransporteDeProcesso>(
                                       programa.executavel, programa.argumentos, pasta(), ambiente),
                                   [eu = QPointer<BaseDoMotor>(this)](const QString& linha) {
                                       // The client outlives the engine while it closes.
                                       if (eu)
                                           eu->anotarDoCliente(linha);
                                   });
    // Comes before iniciar() so that the handlers and end signals are connected when the process
    // first speaks. It also sets m_cliente, through which fechar() finds this client.
    _ligarCliente(cliente);

    anotar(u"abrir: subindo processo ("_s + programa.linha() + u")"_s);
    // C++ allows no co_await in a catch block, so the text is carried out of it for the cleanup
    // below.
    std::optional<QString> erro;
    try {
        // After each await the close test must come before `cliente` is touched again: fechar()
        // releases the client through _soltarAgente(), which schedules its deletion, so the
        // pointer may dangle by then.
        co_await cliente->iniciar();
        if (fechouNoCaminho())
            co_return;
        co_await cliente->apresentar();
        if (fechouNoCaminho())
            co_return;
        anotar(u"abrir: aperto de mãos do protocolo ok"_s);
        const QJsonObject params{{u"cwd"_s, pasta()}, {u"mcpServers"_s, QJsonArray{}}};
        const QJsonObject sessao = co_await cliente->chamar(u"session/new"_s, params);
        if (fechouNoCaminho())
            co_return;
        m_sessao = textoDeJson(sessao.value(u"sessionId"_s));
        // A new session has neither the conversation history nor a mode applied.
        m_sessaoIniciada = false;
        m_modoAplicado.reset();
        anotar(u"abrir: sessão "_s + *m_sessao + u" — pronto"_s);
        // Comes last because definirEstado() notifies, and listeners must find m_sessao already
        // set.
        definirEstado(EstadoMotor::pronto);
        co_return;
    } catch (const std::exception& e) {
        erro = textoDoErro(e);
    }
    // An error arriving after a close is dropped, so it cannot replace fechado with erro.
    if (fechouNoCaminho())
        co_return;
    // A failed start leaves no agent process behind.
    anotar(u"abrir: motor caiu ("_s + *erro + u")"_s);
    definirEstado(EstadoMotor::erro, QString::fromLatin1(ErroDoMotor::motorCaiu));
    // This leaves m_estado and m_erro alone, so the failure stays visible after the cleanup.
    co_await _soltarAgente();
}
