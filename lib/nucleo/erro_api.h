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
    // "geral" for a reply whose body passed the size the app reads, cut off as it came: no
    // body, and the status when it had arrived.
    static ErroApi grandeDemais(int status);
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
    // The reply was more than the app takes (code "geral"): the screens say so rather than
    // blame the service or the connection.
    bool grandeDemais() const { return m_grandeDemais; }

    // "ErroApi(<codigo>, http <status>)"
    QString texto() const;

private:
    struct GrandeDemais {};
    ErroApi(GrandeDemais, int status);

    int m_status;
    QJsonObject m_corpo;
    bool m_grandeDemais = false;
};

// The same failure from the calls that carry raw bytes (the project upload and download),
// whose own failures are plain Erro: code "geral", so callers that know only "rede" show
// it as the general error.
class RespostaGrandeDemais : public Erro {
public:
    explicit RespostaGrandeDemais(QString detalhe) : Erro(QStringLiteral("geral"), detalhe) {}
    QString tipo() const override { return QStringLiteral("api"); }
};

// Whether a failed service call got an answer larger than the app takes, in either form.
bool foiGrandeDemais(const std::exception& e);

// The text key of the words for a failed service call: "erro_rede" when the service could
// not be reached (ErroApi::semRede, or the plain Erro "rede" of the upload and download),
// "erro_grande_demais" when its answer was larger than the app takes, else "erro_geral".
QString chaveDoErroDoServico(const std::exception& e);
// The same for the screens that give the general words also when the service could not be
// reached: "erro_grande_demais" or "erro_geral".
QString chaveDoErroGeral(const std::exception& e);
