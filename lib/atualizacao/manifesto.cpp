/*
 * Turns the manifest's JSON into at most one offer per system. doJson runs _oferta on each
 * system's key, and _oferta builds the offer from small readers that answer none for a value they
 * cannot use instead of throwing. Only a missing version discards an offer. A missing package
 * address, hash or size leaves the offer in place, and baixavel() then answers false.
 */
#include "atualizacao/manifesto.h"

#include "nucleo/textos.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVariant>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// A fallback key counts only when the first one is absent or null: a present but unusable
// value is taken as it is.
QJsonValue valorOu(const QJsonObject& json, const QString& chave, const QString& reserva) {
    const QJsonValue valor = json.value(chave);
    return valor.isUndefined() || valor.isNull() ? json.value(reserva) : valor;
}

} // namespace

bool Oferta::baixavel() const {
    // The length test is enough because _oferta stores either a matched hash of 64 digits or an
    // empty string.
    return m_pacote && m_sha256.size() == 64 && m_bytes >= 1;
}

const QRegularExpression& Manifesto::_hash() {
    // Only lower case matches, so the caller lowers the text first. It also trims it, as $ would
    // accept a final line break.
    static const QRegularExpression hash(u"^[0-9a-f]{64}$"_s);
    return hash;
}

std::optional<QString> Manifesto::_texto(const QJsonValue& valor) {
    if (valor.isString()) {
        const QString texto = valor.toString().trimmed();
        return texto.isEmpty() ? std::nullopt : std::optional<QString>(texto);
    }
    if (valor.isDouble()) {
        // An integer the JSON held exactly keeps every digit; any other number takes its
        // shortest decimal form, so the number 1.5 reads as "1.5".
        const QVariant bruto = valor.toVariant();
        if (bruto.typeId() == QMetaType::LongLong)
            return QString::number(bruto.toLongLong());
        return QString::number(valor.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    return std::nullopt;
}

std::optional<qint64> Manifesto::_inteiro(const QJsonValue& valor) {
    if (valor.isDouble()) {
        const QVariant bruto = valor.toVariant();
        // Going through double would lose digits past 2^53: 9007199254740993 would come back as
        // 9007199254740992.
        if (bruto.typeId() == QMetaType::LongLong)
            return bruto.toLongLong();
        // Fractions are cut towards zero, so the number 12.9 gives 12. A string is stricter:
        // "12.9" gives none.
        const double parte = std::trunc(valor.toDouble());
        // 2^63 is the first double past the range; casting it or NaN is undefined.
        constexpr double limite = 9223372036854775808.0;
        if (!std::isfinite(parte) || parte >= limite || parte < -limite)
            return std::nullopt;
        return static_cast<qint64>(parte);
    }
    if (valor.isString()) {
        bool ok = false;
        const qint64 n = valor.toString().trimmed().toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<Versao> Manifesto::_versao(const QJsonValue& versao, const QJsonValue& build) {
    const std::optional<Versao> lida = Versao::doTexto(_texto(versao));
    if (!lida)
        return std::nullopt;
    const qint64 numero = _inteiro(build).value_or(0);
    // A build inside the version text wins: "1.2.3+45" with build 50 stays at 45, while "1.2.3"
    // with build 50 becomes 1.2.3+50.
    if (lida->build() > 0 || numero < 1)
        return lida;
    return Versao(lida->maior(), lida->menor(), lida->patch(), numero);
}

std::optional<QString> Manifesto::_notas(const QJsonValue& valor) {
    if (valor.isString())
        return _texto(valor);
    if (!valor.isObject())
        return std::nullopt;
    const QJsonObject porIdioma = valor.toObject();
    // A blank text counts as missing, so the next language is tried.
    for (const QString& idioma : {T::idioma, u"pt"_s, u"en"_s, u"es"_s})
        if (std::optional<QString> texto = _texto(porIdioma.value(idioma)))
            return texto;
    return std::nullopt;
}

std::optional<QUrl> Manifesto::_endereco(const QJsonValue& valor, const QUrl& base) {
    const std::optional<QString> texto = _texto(valor);
    if (!texto)
        return std::nullopt;
    // Strict mode refuses a malformed address instead of correcting it.
    const QUrl endereco(*texto, QUrl::StrictMode);
    if (!endereco.isValid())
        return std::nullopt;
    // A reference without a scheme ("/p/x.zip") lands on the service's own host.
    return endereco.scheme().isEmpty() ? base.resolved(endereco) : endereco;
}

std::optional<Oferta> Manifesto::_oferta(const QJsonObject& json, const QString& chave,
                                         const QString& tipo, const QUrl& base) {
    const QJsonValue valor = json.value(chave);
    if (!valor.isObject())
        return std::nullopt;
    const QJsonObject o = valor.toObject();

    Oferta oferta;
    // The top-level version stands in whenever the offer's own does not parse.
    std::optional<Versao> versao = _versao(o.value(u"versao"_s), o.value(u"build"_s));
    // Version and build are replaced as a pair: an offer with build 50 but no version also takes
    // the top-level build, and its own 50 is dropped.
    if (!versao)
        versao = _versao(json.value(u"versao"_s), json.value(u"build"_s));
    if (!versao)
        return std::nullopt;
    oferta.m_versao = *versao;

    const QString hash = _texto(o.value(u"sha256"_s)).value_or(QString()).toLower();
    oferta.m_sha256 = _hash().match(hash).hasMatch() ? hash : QString();

    QJsonValue pacote = valorOu(o, u"pacote"_s, u"zip"_s);
    // For "exe" the "url" key can stand in for the package, and it still feeds the page below. For
    // "zip" it is only ever the page.
    if (tipo == u"exe"_s && (pacote.isUndefined() || pacote.isNull()))
        pacote = o.value(u"url"_s);
    oferta.m_pacote = _endereco(pacote, base);

    // A negative size becomes 0, which baixavel() reads as no size.
    oferta.m_bytes =
        std::max<qint64>(0, _inteiro(valorOu(o, u"bytes"_s, u"tamanho"_s)).value_or(0));
    oferta.m_pagina = _endereco(valorOu(o, u"url"_s, u"dmg"_s), base);
    oferta.m_bundleId = _texto(o.value(u"bundle_id"_s));
    oferta.m_teamId = _texto(o.value(u"team_id"_s));
    oferta.m_tipo = tipo;
    return oferta;
}

std::optional<Manifesto> Manifesto::doJson(const QJsonObject& json, const QUrl& base) {
    Manifesto m;
    m.m_mac = _oferta(json, u"mac"_s, u"zip"_s, base);
    // The second key is tried whenever the first gives no offer, even if it is present but has no
    // readable version.
    if (!m.m_mac)
        m.m_mac = _oferta(json, u"macos"_s, u"zip"_s, base);
    m.m_windows = _oferta(json, u"windows"_s, u"exe"_s, base);
    if (!m.m_windows)
        m.m_windows = _oferta(json, u"win"_s, u"exe"_s, base);
    m.m_linux = _oferta(json, u"linux"_s, u"zip"_s, base);
    if (!m.m_mac && !m.m_windows && !m.m_linux)
        return std::nullopt;
    m.m_notas = _notas(json.value(u"notas"_s));
    m.m_obrigatoria =
        json.value(u"obrigatoria"_s).isBool() && json.value(u"obrigatoria"_s).toBool();
    return m;
}

const std::optional<Oferta>& Manifesto::ofertaPara(SistemaDoApp sistema) const {
    // The reference points into this object and must not outlive it.
    return sistema == SistemaDoApp::linux ? m_linux : m_mac;
}
