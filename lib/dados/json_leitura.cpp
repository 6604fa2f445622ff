/*
 * Reads typed values out of JSON objects for the stored formats. The readers first treat a missing
 * or null key as absent, then check the type and hand a mismatch to falhar, which throws with the
 * offending value in its message. Only texto skips the type check, because textoDe can render any
 * value.
 */
#include "dados/json_leitura.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace leituraJson {

QString textoDe(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Below 2^53 a double holds each integer exactly, so 3.0 gives "3". Fractions and larger
        // values take 17 significant digits, enough to read the same double back.
        if (std::trunc(d) == d && std::abs(d) < 9.007199254740992e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("null");
}

void falhar(const QString& chave, const QJsonValue& v) {
    throw ErroArquivo(QStringLiteral("formato"),
                      QStringLiteral("\"%1\" has the wrong type: %2").arg(chave, textoDe(v)));
}

// QJsonObject::value gives Undefined for a missing key, so both tests are needed to treat it like
// a stored null.
static bool ausente(const QJsonValue& v) { return v.isNull() || v.isUndefined(); }

QString texto(const QJsonObject& o, const QString& chave, const QString& padrao) {
    const QJsonValue v = o.value(chave);
    return ausente(v) ? padrao : textoDe(v);
}

std::optional<qint64> inteiroOuNada(const QJsonObject& o, const QString& chave) {
    const QJsonValue v = o.value(chave);
    if (ausente(v))
        return std::nullopt;
    if (!v.isDouble())
        falhar(chave, v);
    // Truncation drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    const double d = std::trunc(v.toDouble());
    // Beyond the range of qint64 the cast is undefined; clamp instead.
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    // -2^63 itself fits in qint64, so clamping it leaves its value unchanged.
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

qint64 inteiro(const QJsonObject& o, const QString& chave, qint64 padrao) {
    return inteiroOuNada(o, chave).value_or(padrao);
}

std::optional<QString> textoOuNada(const QJsonObject& o, const QString& chave) {
    const QJsonValue v = o.value(chave);
    if (ausente(v))
        return std::nullopt;
    if (!v.isString())
        falhar(chave, v);
    return v.toString();
}

std::optional<bool> booleanoOuNada(const QJsonObject& o, const QString& chave) {
    const QJsonValue v = o.value(chave);
    if (ausente(v))
        return std::nullopt;
    if (!v.isBool())
        falhar(chave, v);
    return v.toBool();
}

} // namespace leituraJson
