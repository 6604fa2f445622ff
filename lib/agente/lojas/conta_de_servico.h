#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct evp_pkey_st;

// A Google service account as its key file describes it: the account's e-mail and its RSA
// private key, parsed once and ready to sign. The stored text is a credential: no failure
// here quotes it, nor the parser's or OpenSSL's words, which could.
class ContaDeServico {
public:
    // Reads the key file's text: a JSON object with "type" "service_account" and the texts
    // "client_id", "client_email" and "private_key" (an RSA key in PEM form, without a
    // password). Throws ErroLoja "sem_credencial" whose detail is a fixed short reason:
    // "JSON inválido", "type", "campo <name>" or "chave".
    static ContaDeServico deTexto(const QString& texto);

    const QString& email() const { return m_email; }

    // The RS256 signature (RSASSA-PKCS1-v1_5 with SHA-256) of `dados`. Throws ErroLoja
    // "sem_credencial" "chave" when OpenSSL refuses.
    QByteArray assinar(const QByteArray& dados) const;

private:
    ContaDeServico() = default;

    QString m_email;
    std::shared_ptr<evp_pkey_st> m_chave;
};
