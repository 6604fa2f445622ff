/*
 * Builds the failures of service calls, reads optional fields out of the error reply and picks the
 * text key to show. The oversized reply exists as two unrelated types, ErroApi with a flag and
 * RespostaGrandeDemais, and foiGrandeDemais hides that difference from the key functions.
 */
#include "nucleo/erro_api.h"

#include "nucleo/leitura_json.h"

using namespace Qt::Literals::StringLiterals;

ErroApi::ErroApi(QString codigo, int status, QJsonObject corpo)
    : Erro(std::move(codigo), u"http %1"_s.arg(status)), m_status(status),
      m_corpo(std::move(corpo)) {}

// The detail names the cause for the diagnostic log; the code stays "geral".
ErroApi::ErroApi(GrandeDemais, int status)
    : Erro(u"geral"_s, u"http %1, resposta grande demais"_s.arg(status)), m_status(status),
      m_grandeDemais(true) {}

ErroApi ErroApi::grandeDemais(int status) {
    return ErroApi(GrandeDemais{}, status);
}

std::optional<QString> ErroApi::janela() const {
    // A missing key yields an undefined value, which is not a string, so absent and wrongly typed
    // fields both give none.
    const QJsonValue v = m_corpo.value(u"janela"_s);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<qint64> ErroApi::liberaEm() const {
    const QJsonValue v = m_corpo.value(u"libera_em"_s);
    // Only a JSON number counts; a time sent as the string "1700" gives none.
    return v.isDouble() ? std::optional(LerJson::paraInteiro(v)) : std::nullopt;
}

std::optional<QString> ErroApi::campo() const {
    const QJsonValue v = m_corpo.value(u"campo"_s);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

QString ErroApi::texto() const {
    return u"ErroApi(%1, http %2)"_s.arg(codigo()).arg(m_status);
}

bool foiGrandeDemais(const std::exception& e) {
    if (const auto* api = dynamic_cast<const ErroApi*>(&e))
        return api->grandeDemais();
    return dynamic_cast<const RespostaGrandeDemais*>(&e) != nullptr;
}

QString chaveDoErroDoServico(const std::exception& e) {
    // ErroApi::semRede, or the plain Erro of the upload and download: the same code.
    if (const auto* erro = dynamic_cast<const Erro*>(&e); erro && erro->codigo() == u"rede"_s)
        return u"erro_rede"_s;
    // An error of any other type, even one outside Erro, ends here with a general key.
    return chaveDoErroGeral(e);
}

QString chaveDoErroGeral(const std::exception& e) {
    return foiGrandeDemais(e) ? u"erro_grande_demais"_s : u"erro_geral"_s;
}
