#pragma once

#include "base/erro.h"

#include <QString>

// A failure of the Agent Client Protocol: a JSON-RPC error received from the agent (its own
// code kept) or one the client makes itself (-32000 for any failure of a request, -32601 for
// a method this client does not serve).
//
// `codigo` and `mensagem` are the JSON-RPC fields; the base's text code is the text form
// "AcpErro(<code>)" so that textoDoErro() and what() give "AcpErro(<code>): <message>".
class AcpErro : public Erro {
public:
    static constexpr qint64 falha = -32000;
    static constexpr qint64 metodoDesconhecido = -32601;

    AcpErro(qint64 codigo, QString mensagem);

    qint64 codigo;
    QString mensagem;

    // "AcpErro(" + code + "): " + message.
    QString texto() const;
    QString tipo() const override { return QStringLiteral("acp"); }
    const char* what() const noexcept override;

private:
    QByteArray m_textoUtf8;
};
