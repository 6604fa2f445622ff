#pragma once

#include "base/erro.h"

#include <QString>

// A failure of the Agent Client Protocol: a JSON-RPC error received from the agent (its own
// code kept), one the client makes itself (-32000 for any failure of a request, -32601 for a
// method this client does not serve), or a refusal the client sends to the agent.
//
// codigoRpc() and mensagem() are the JSON-RPC fields. The base's text code is
// "AcpErro(<code>)" and its detail the message, so that texto(), what() and textoDoErro() give
// logs one text form: "AcpErro(<code>): <message>".
class AcpErro : public Erro {
public:
    static constexpr qint64 falha = -32000;
    static constexpr qint64 metodoDesconhecido = -32601;

    AcpErro(qint64 codigoRpc, QString mensagem);

    qint64 codigoRpc() const { return m_codigoRpc; }
    const QString& mensagem() const { return m_mensagem; }

    // "AcpErro(" + code + "): " + message.
    QString texto() const;
    QString tipo() const override { return QStringLiteral("acp"); }
    const char* what() const noexcept override;

private:
    qint64 m_codigoRpc;
    QString m_mensagem;
    QByteArray m_textoUtf8;
};
