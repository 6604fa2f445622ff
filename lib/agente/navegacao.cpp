/*
 * Keeps the current screen, the open project and one parked request as plain state, and announces
 * changes with a single signal that carries no data, so listeners read the getters again. A
 * request travels by being parked first, then announced by opening its project, and finally taken
 * once by the receiving screen, which empties the slot.
 */
#include "agente/navegacao.h"

#include <utility>

using namespace Qt::Literals::StringLiterals;

Navegacao& Navegacao::eu() {
    // Allocated once and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static auto* unica = new Navegacao();
    return *unica;
}

Navegacao::Navegacao(QObject* pai) : QObject(pai) {}

void Navegacao::ir(Rota rota) {
    m_rota = rota;
    if (rota != Rota::projeto)
        m_projetoAberto.reset();
    if (rota != Rota::projetoDoSite)
        m_siteAberto.reset();
    emit mudou();
}

void Navegacao::abrirProjeto(const QString& id) {
    m_rota = Rota::projeto;
    m_projetoAberto = id;
    emit mudou();
}

void Navegacao::abrirProjetoDoSite(qint64 idSite) {
    m_rota = Rota::projetoDoSite;
    m_siteAberto = idSite;
    m_projetoAberto.reset();
    emit mudou();
}

void Navegacao::estacionar(const QString& pedido, const std::optional<QString>& nivel,
                           const std::optional<QString>& esforco, QList<Anexo> anexos,
                           std::optional<ContextoDoCartao> contexto) {
    // Set even for an empty text: having a value is what marks a request as parked.
    m_pedido = pedido;
    m_nivel = nivel;
    m_esforco = esforco;
    m_anexos = std::move(anexos);
    m_contexto = std::move(contexto);
}

void Navegacao::abrirProjetoComPedido(const QString& id, const QString& pedido,
                                      const std::optional<QString>& nivel,
                                      const std::optional<QString>& esforco,
                                      const QList<Anexo>& anexos) {
    // QList copies on write: later changes to the caller's list do not reach the parked one.
    estacionar(pedido, nivel, esforco, anexos, std::nullopt);
    // Must follow the parking, because its signal may make a listener take the request at once.
    abrirProjeto(id);
}

void Navegacao::abrirProjetoComContexto(const QString& id, const ContextoDoCartao& contexto,
                                        const std::optional<QString>& nivel,
                                        const std::optional<QString>& esforco) {
    estacionar(QString(), nivel, esforco, {}, contexto);
    abrirProjeto(id);
}

std::optional<PedidoParado> Navegacao::tomarPedido() {
    if (!m_pedido)
        return std::nullopt;
    // Every field is emptied as it is moved out, so nothing leaks into the next request.
    PedidoParado tomado{*std::exchange(m_pedido, std::nullopt),
                        std::exchange(m_nivel, std::nullopt).value_or(u"auto"_s),
                        std::exchange(m_esforco, std::nullopt).value_or(u"auto"_s),
                        std::exchange(m_anexos, {}), std::exchange(m_contexto, std::nullopt)};
    return tomado;
}

void Navegacao::pedirOrvi() {
    m_orviPendente = true;
    emit mudou();
}

bool Navegacao::tomarOrvi() {
    return std::exchange(m_orviPendente, false);
}
