// Acting on the agent's session from outside a turn's own flow: the person's cancel, a request
// injected into the prompt in flight, and the agent's own summaries of its context.
#include "agente/motor.h"

#include "agente/acp/acp_cliente.h"
#include "base/assincrono.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;

void Motor::_armarCancelamento() {
    m_prompt.definirCancelado(false);
    m_sinalDeCancelamento = std::make_unique<SinalDeCancelamento>();
}

void Motor::_desarmarCancelamento() {
    m_sinalDeCancelamento.reset();
}

QCoro::Task<> Motor::cancelar() {
    m_prompt.definirCancelado(true);
    // Every wait raced against the signal ends here, from the event queue.
    if (m_sinalDeCancelamento)
        m_sinalDeCancelamento->disparar();
    // While the agent is still being opened (or the turn answers without it) the flag is all:
    // the turn driver sees it at its next step.
    if (m_cliente && m_sessao && m_estado == EstadoMotor::trabalhando) {
        m_cliente->avisar(QJsonObject{{u"sessionId"_s, *m_sessao}});
        if (const std::optional<QString>& lateral = sessaoLateral())
            m_cliente->avisar(QJsonObject{{u"sessionId"_s, *lateral}});
        // A development server the agent left running would outlive the turn otherwise.
        m_terminais.matarTodos();
        // The agent ends its prompt only once its questions are answered.
        m_perguntas.cancelarTodas();
    }
    emit mudou();
    co_return;
}

QCoro::Task<> Motor::injetar(QString texto, QList<Anexo> anexos) {
    if (!aceitaInjecao() || cancelado() || !m_cliente || !m_sessao)
        co_return;
    QString linha = u"injetar: %1 caracteres no turno em andamento"_s.arg(texto.size());
    if (!anexos.isEmpty())
        linha += u" (+%1 anexo(s))"_s.arg(anexos.size());
    anotar(linha);
    // What the agent does after reading this request starts at the cut point.
    esperarLeitura();

    auto vivo = guarda(this);
    const QPointer<AcpCliente> cliente = m_cliente;
    const QString sessao = *m_sessao;
    try {
        const QList<JsonOrdenado> blocos = co_await blocosDosAnexos(std::move(anexos));
        if (!vivo)
            co_return;
        if (!cliente)
            throw AcpErro(AcpErro::falha, u"o agente não está rodando"_s);
        // Beside the turn's own prompt: its updates arrive with the turn's and count the same.
        co_await cliente->pedir(u"session/prompt"_s,
                                PromptVigiado::corpoDoPrompt(sessao, texto, blocos),
                                m_limites.injecao);
    } catch (const std::exception& e) {
        if (vivo)
            anotar(u"injetar: "_s + textoDoErro(e));
    }
}

QCoro::Task<bool> Motor::compactar(QString foco) {
    auto vivo = guarda(this);
    // "/compactar" on a project whose agent has not started yet starts it first.
    if (m_estado != EstadoMotor::pronto && m_estado != EstadoMotor::trabalhando) {
        co_await abrir();
        if (!vivo)
            co_return false;
    }
    if (!m_cliente || !m_sessao)
        co_return false;
    co_return co_await _pedirResumo(
        u"tolvendo/compactar"_s,
        JsonOrdenado::objeto().com(u"sessionId"_s, *m_sessao).com(u"foco"_s, foco),
        m_limites.compactar, u"resumiu"_s, u"compactar falhou: "_s);
}

QCoro::Task<bool> Motor::desfazerResumo() {
    if (!m_cliente || !m_sessao)
        co_return false;
    co_return co_await _pedirResumo(
        u"tolvendo/desfazer_resumo"_s, JsonOrdenado::objeto().com(u"sessionId"_s, *m_sessao),
        m_limites.desfazerResumo, u"desfeito"_s, u"desfazer resumo falhou: "_s);
}

QCoro::Task<bool> Motor::_pedirResumo(QString metodo, JsonOrdenado params,
                                      std::chrono::milliseconds limite, QString chave,
                                      QString falhou) {
    auto vivo = guarda(this);
    // An agent program without these extensions answers "method not found" (-32601): a failed
    // summary like any other, never a stuck engine.
    try {
        const QJsonValue resultado = co_await m_cliente->pedir(metodo, std::move(params), limite);
        if (!resultado.isObject()) {
            const QByteArray visto =
                QJsonDocument(QJsonArray{resultado}).toJson(QJsonDocument::Compact);
            throw AcpErro(AcpErro::falha, u"resultado que não é um objeto: "_s +
                                              QString::fromUtf8(visto.mid(1, visto.size() - 2)));
        }
        co_return resultado.toObject().value(chave) == QJsonValue(true);
    } catch (const std::exception& e) {
        if (vivo)
            anotar(falhou + textoDoErro(e));
    }
    co_return false;
}
