#pragma once

#include "base/erro.h"

#include <QJsonObject>

#include <optional>

// The failure of a call to the service. `codigo` is also the key of the message shown:
// "rede" when the service could not be reached or gave no reply in time, the reply's own
// "erro" when it has one, "geral" otherwise.
class ErroApi : public Erro {
public:
    ErroApi(QString codigo, int status, QJsonObject corpo = {});
    QString tipo() const override { return QStringLiteral("api"); }

    // The HTTP status; 0 when no reply was read, and for errors the program raises itself.
    int status() const { return m_status; }
    // The decoded reply; empty for transport failures and undecodable replies.
    const QJsonObject& corpo() const { return m_corpo; }

    // The usage window that was reached ("5h", "semana", "mes"), when the reply names one.
    std::optional<QString> janela() const;
    // The reply's "libera_em" (epoch seconds), truncated.
    std::optional<qint64> liberaEm() const;
    // The form field at fault.
    std::optional<QString> campo() const;
    bool semRede() const { return codigo() == QStringLiteral("rede"); }

    // "ErroApi(<codigo>, http <status>)"
    QString texto() const;

private:
    int m_status;
    QJsonObject m_corpo;
};
