// Acting on the agent's session from outside a turn's own flow: the person's cancel, a request
// injected into the prompt in flight, and the agent's own summaries of its context.
#include "agente/motor/turno/intervencoes.h"

#include "agente/acp/acp_erro.h"
#include "agente/motor/prompt_vigiado.h"
#include "agente/motor/sinal_de_cancelamento.h"
#include "agente/motor/transcricao.h"
#include "base/erro.h"

#include "agente/acp/acp_cliente.h"
#include "base/assincrono.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;

Intervencoes::Intervencoes(ApoioDasIntervencoes& motor, QObject* pai)
    : QObject(pai), m_motor(motor) {}

QCoro::Task<> Intervencoes::cancelar() {
    m_motor.prompt().definirCancelado(true);
    // Every wait raced against the signal ends here, from the event queue.
    if (SinalDeCancelamento* sinal = m_motor.sinalDeCancelamento())
        sinal->disparar();
    // While the agent is still being opened (or the turn answers without it) the flag is all:
    // the turn driver sees it at its next step.
    AcpCliente* cliente = m_motor.cliente();
    const std::optional<QString>& sessao = m_motor.sessao();
    if (cliente && sessao && m_motor.estado() == EstadoMotor::trabalhando) {
        cliente->avisar(QJsonObject{{u"sessionId"_s, *sessao}});
        if (const std::optional<QString>& lateral = m_motor.transcricao().sessaoLateral())
            cliente->avisar(QJsonObject{{u"sessionId"_s, *lateral}});
        m_motor.pararOsPedidosDoAgente();
    }
    m_motor.avisarMudanca();
    co_return;
}

QCoro::Task<> Intervencoes::injetar(QString texto, QList<Anexo> anexos) {
    if (!m_motor.prompt().aceitaInjecao() || m_motor.prompt().cancelado() || !m_motor.cliente() ||
        !m_motor.sessao())
        co_return;
    QString linha = u"injetar: %1 caracteres no turno em andamento"_s.arg(texto.size());
    if (!anexos.isEmpty())
        linha += u" (+%1 anexo(s))"_s.arg(anexos.size());
    m_motor.anotar(linha);
    // What the agent does after reading this request starts at the cut point.
    m_motor.transcricao().esperarLeitura();

    auto vivo = guarda(this);
    const QPointer<AcpCliente> cliente = m_motor.cliente();
    const QString sessao = *m_motor.sessao();
    try {
        const QList<JsonOrdenado> blocos = co_await blocosDosAnexos(std::move(anexos));
        if (!vivo)
            co_return;
        if (!cliente)
            throw AcpErro(AcpErro::falha, u"o agente não está rodando"_s);
        // Beside the turn's own prompt: its updates arrive with the turn's and count the same.
        co_await cliente->pedir(u"session/prompt"_s,
                                PromptVigiado::corpoDoPrompt(sessao, texto, blocos),
                                m_motor.limites().injecao);
    } catch (const std::exception& e) {
        if (vivo)
            m_motor.anotar(u"injetar: "_s + textoDoErro(e));
    }
}

QCoro::Task<bool> Intervencoes::compactar(QString foco) {
    auto vivo = guarda(this);
    // "/compactar" on a project whose agent has not started yet starts it first.
    if (m_motor.estado() != EstadoMotor::pronto && m_motor.estado() != EstadoMotor::trabalhando) {
        co_await m_motor.abrir();
        if (!vivo)
            co_return false;
    }
    if (!m_motor.cliente() || !m_motor.sessao())
        co_return false;
    const std::optional<bool> resumiu = co_await pedirResumo(
        u"tolvendo/compactar"_s,
        JsonOrdenado::objeto().com(u"sessionId"_s, *m_motor.sessao()).com(u"foco"_s, foco),
        m_motor.limites().compactar, u"resumiu"_s, u"compactar falhou: %1"_s);
    co_return resumiu.value_or(false);
}

QCoro::Task<bool> Intervencoes::desfazerResumo() {
    if (!m_motor.cliente() || !m_motor.sessao())
        co_return false;
    const std::optional<bool> desfeito = co_await pedirResumo(
        u"tolvendo/desfazer_resumo"_s,
        JsonOrdenado::objeto().com(u"sessionId"_s, *m_motor.sessao()),
        m_motor.limites().desfazerResumo, u"desfeito"_s, u"desfazer resumo falhou: %1"_s);
    co_return desfeito.value_or(false);
}

QCoro::Task<std::optional<bool>> Intervencoes::pedirResumo(QString metodo, JsonOrdenado params,
                                                           std::chrono::milliseconds limite,
                                                           QString chave, QString falhou) {
    AcpCliente* cliente = m_motor.cliente();
    if (!cliente)
        co_return std::nullopt;
    auto vivo = guarda(this);
    // An agent program without these extensions answers "method not found" (-32601): a failed
    // summary like any other, never a stuck engine.
    try {
        const QJsonValue resultado = co_await cliente->pedir(metodo, std::move(params), limite);
        if (!resultado.isObject()) {
            const QByteArray visto =
                QJsonDocument(QJsonArray{resultado}).toJson(QJsonDocument::Compact);
            throw AcpErro(AcpErro::falha, u"resultado que não é um objeto: "_s +
                                              QString::fromUtf8(visto.mid(1, visto.size() - 2)));
        }
        co_return std::optional<bool>(resultado.toObject().value(chave) == QJsonValue(true));
    } catch (const std::exception& e) {
        if (vivo)
            m_motor.anotar(falhou.arg(textoDoErro(e)));
    }
    co_return std::nullopt;
}
