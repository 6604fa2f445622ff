#pragma once

#include "agente/lojas/conta_de_servico.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>

class QIODevice;
class QNetworkAccessManager;

// An HTTP client that acts as a Google service account (OAuth 2.0 JWT bearer grant, RFC 7523):
// it trades an RS256-signed assertion for an access token at the token endpoint and sends that
// token with every request, fetching a new one before a request once it has expired. The
// assertion and the token go only to https addresses, or to plain http on a loopback host;
// neither is ever logged. It keeps a connection pool of its own, which fechar() (and the
// destructor) drops with any request still open. Its owner keeps it alive while a call runs.
class ClienteDaContaDeServico {
public:
    ClienteDaContaDeServico(ContaDeServico conta, QStringList escopos);
    ~ClienteDaContaDeServico();
    ClienteDaContaDeServico(const ClienteDaContaDeServico&) = delete;
    ClienteDaContaDeServico& operator=(const ClienteDaContaDeServico&) = delete;

    // Google's OAuth 2.0 token endpoint; it is also the assertion's audience.
    QString enderecoDoToken = QStringLiteral("https://oauth2.googleapis.com/token");
    // A request that moves no byte for this long is given up; one that keeps moving is never
    // cut, however long it takes.
    std::chrono::milliseconds inatividade{std::chrono::minutes(5)};

    struct Pedido {
        QByteArray metodo;
        QUrl url;
        QByteArray tipo; // Content-Type; empty without a body
        QByteArray corpo;
        // Streamed from the device in place of `corpo`, its size given as the length; the
        // device stays open and alive until the answer is in.
        QIODevice* arquivo = nullptr;
    };
    struct Resposta {
        int status = 0;
        QByteArray corpo;
    };

    // The current token, or a new one when there is none or it has expired. Throws ErroLoja
    // "sem_credencial" with a fixed reason: "endereço do token", "token sem conexão",
    // "token sem resposta", "token recusado (<status>)", "token sem access_token",
    // "token sem expires_in", "token_type" or "chave".
    QCoro::Task<QString> token();

    // Sends the request with the token (fetched or renewed first, as token() does). Any HTTP
    // status comes back as a Resposta. Throws ErroLoja "envio_falhou" when the address may not
    // carry the token, the request cannot be made, or it moved no byte for `inatividade`.
    QCoro::Task<Resposta> pedir(Pedido pedido);

    // The assertion for the current time of Relogio: header, claims and RS256 signature,
    // each Base64url without padding, joined by dots.
    QByteArray assercao() const;

    // Drops the connections and aborts any request still open. Later calls fail.
    void fechar();

private:
    ContaDeServico m_conta;
    QStringList m_escopos;
    std::unique_ptr<QNetworkAccessManager> m_rede;
    QString m_token;
    qint64 m_validoAte = 0; // epoch seconds of Relogio
};
