#include "nucleo/erro_api.h"

#include "nucleo/leitura_json.h"

using namespace Qt::Literals::StringLiterals;

ErroApi::ErroApi(QString codigo, int status, QJsonObject corpo)
    : Erro(std::move(codigo), u"http %1"_s.arg(status)), m_status(status),
      m_corpo(std::move(corpo)) {}

std::optional<QString> ErroApi::janela() const {
    const QJsonValue v = m_corpo.value(u"janela"_s);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<qint64> ErroApi::liberaEm() const {
    const QJsonValue v = m_corpo.value(u"libera_em"_s);
    return v.isDouble() ? std::optional(LerJson::paraInteiro(v)) : std::nullopt;
}

std::optional<QString> ErroApi::campo() const {
    const QJsonValue v = m_corpo.value(u"campo"_s);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

QString ErroApi::texto() const {
    return u"ErroApi(%1, http %2)"_s.arg(codigo()).arg(m_status);
}
