#pragma once

#include "agente/acp/acp_cliente.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>

// How the engine's parts answer the agent's requests: each part registers its own methods on
// the protocol client, each handler gets its request already read into a typed record, and a
// refusal is an AcpErro, which the client sends back as an error response.

// Refuses the agent's request with an AcpErro carrying `mensagem`: the client answers the
// request with an error whose message is its text form.
[[noreturn]] void recusar(const QString& mensagem);

namespace atendimento_detalhe {
QCoro::Task<QJsonObject> recusado(QString mensagem);
} // namespace atendimento_detalhe

// Registers `metodo` on `cliente`: its params are read with `Pedido::deJson` (lenient, never
// throwing) and handed to `(parte->*tratar)`. A part gone by then refuses the request: a client
// that is closing may still hear one.
template <class Pedido, class Parte>
void atender(AcpCliente& cliente, const QString& metodo, Parte* parte,
             QCoro::Task<QJsonObject> (Parte::*tratar)(Pedido)) {
    cliente.quando(metodo, [viva = QPointer<Parte>(parte), tratar](QJsonObject params) {
        if (!viva)
            return atendimento_detalhe::recusado(QStringLiteral("o motor fechou"));
        return (viva.data()->*tratar)(Pedido::deJson(params));
    });
}
