/*
 * Reads loosely typed JSON into Qt types. Null and a missing key count as the same absence, and a
 * caller sets its strictness by the reader it picks: some fall back to a default, some return
 * nothing, and others throw ErroFormato naming the key. The throwing readers of a field test for
 * absence before type, so a missing field is not reported as a wrong type.
 */
#include "nucleo/leitura_json.h"

#include "base/nomes.h"

#include <QJsonDocument>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

// Absence comes out as the word "null", not as empty text; textoOuVazio is for callers that want a
// blank.
QString textoDeJson(const QJsonValue& valor) {
    switch (valor.type()) {
    case QJsonValue::String:
        return valor.toString();
    case QJsonValue::Bool:
        return valor.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(valor.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(valor.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Double: {
        // Let the JSON writer format the number, so "5" stays "5" and 0.5 stays "0.5".
        const QByteArray j = QJsonDocument(QJsonArray{valor}).toJson(QJsonDocument::Compact);
        // A JSON document needs an array or object at the top, so 5 was written as "[5]"; this
        // strips the brackets.
        return QString::fromUtf8(j.mid(1, j.size() - 2));
    }
    }
    return QStringLiteral("null");
}

namespace LerJson {

namespace {
// The JSON types as error texts name them; "nada" first, for null and undefined.
QString nomeDoTipo(const QJsonValue& v) {
    static const TabelaDeNomes<QJsonValue::Type> nomes{
        {QJsonValue::Null, QStringLiteral("nada")},
        {QJsonValue::String, QStringLiteral("texto")},
        {QJsonValue::Bool, QStringLiteral("booleano")},
        {QJsonValue::Double, QStringLiteral("número")},
        {QJsonValue::Object, QStringLiteral("objeto")},
        {QJsonValue::Array, QStringLiteral("lista")},
    };
    return nomes.nome(v.type());
}

[[noreturn]] void tipoErrado(const QString& chave, const char* esperado, const QJsonValue& v) {
    throw ErroFormato(QStringLiteral("\"%1\": esperava %2, veio %3")
                          .arg(chave, QString::fromUtf8(esperado), nomeDoTipo(v)));
}

[[noreturn]] void falta(const QString& chave) {
    throw ErroFormato(QStringLiteral("\"%1\": falta").arg(chave));
}
} // namespace

bool ausente(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

QString textoOuVazio(const QJsonValue& v) {
    return ausente(v) ? QString() : textoDeJson(v);
}

QString textoOuVazio(const QJsonObject& o, const QString& chave) {
    return textoOuVazio(o.value(chave));
}

qint64 paraInteiro(const QJsonValue& v) {
    // Integers that fit are kept exact; anything else goes through the real value.
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong)
        return var.toLongLong();
    // Cuts toward zero, so 2.9 gives 2 and -2.9 gives -2. A value that is not a number gives 0.
    const double d = std::trunc(v.toDouble());
    if (std::isnan(d))
        return 0;
    // As a double this literal is 2^63, one past the largest qint64, so >= catches the first value
    // whose cast would be undefined.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

std::optional<qint64> inteiroOuNada(const QJsonObject& o, const QString& chave) {
    const QJsonValue v = o.value(chave);
    if (ausente(v))
        return std::nullopt;
    if (!v.isDouble())
        tipoErrado(chave, "número", v);
    return paraInteiro(v);
}

// The default covers absence only; a text under the key still throws.
qint64 inteiro(const QJsonObject& o, const QString& chave, qint64 padrao) {
    return inteiroOuNada(o, chave).value_or(padrao);
}

qint64 inteiroObrigatorio(const QJsonObject& o, const QString& chave) {
    const auto n = inteiroOuNada(o, chave);
    if (!n)
        falta(chave);
    return *n;
}

QString texto(const QJsonObject& o, const QString& chave, const QString& padrao) {
    const QJsonValue v = o.value(chave);
    return ausente(v) ? padrao : textoDeJson(v);
}

// With no default to fall back on, a missing key reads as the text "null".
QString texto(const QJsonObject& o, const QString& chave) {
    return textoDeJson(o.value(chave));
}

// Stricter than texto: a number throws instead of becoming text. An empty string counts as
// present.
std::optional<QString> textoOuNada(const QJsonObject& o, const QString& chave) {
    const QJsonValue v = o.value(chave);
    if (ausente(v))
        return std::nullopt;
    if (!v.isString())
        tipoErrado(chave, "texto", v);
    return v.toString();
}

bool exatamenteTrue(const QJsonObject& o, const QString& chave) {
    const QJsonValue v = o.value(chave);
    return v.isBool() && v.toBool();
}

// Not the opposite of exatamenteTrue: for a missing key, a 0 or the text "false", both return
// false.
bool exatamenteFalse(const QJsonObject& o, const QString& chave) {
    const QJsonValue v = o.value(chave);
    return v.isBool() && !v.toBool();
}

QJsonObject objetoObrigatorio(const QJsonObject& o, const QString& chave) {
    const QJsonValue v = o.value(chave);
    if (ausente(v))
        falta(chave);
    if (!v.isObject())
        tipoErrado(chave, "objeto", v);
    return v.toObject();
}

// A value of another type also gives an empty list, without an error; listaOuAusente is the check
// that refuses one.
QJsonArray listaOuVazia(const QJsonObject& o, const QString& chave) {
    return o.value(chave).toArray();
}

void listaOuAusente(const QJsonObject& o, const QString& chave) {
    const QJsonValue v = o.value(chave);
    if (!ausente(v) && !v.isArray())
        tipoErrado(chave, "lista", v);
}

// `onde` takes the key's place in the error. A null element throws as a wrong type, not as
// missing.
QJsonObject objeto(const QJsonValue& elemento, const QString& onde) {
    if (!elemento.isObject())
        tipoErrado(onde, "objeto", elemento);
    return elemento.toObject();
}

// The number is dropped; the call is made for its throw on another type.
void numeroOuAusente(const QJsonObject& o, const QString& chave) {
    inteiroOuNada(o, chave);
}

QString rotulo(QString texto, qsizetype max) {
    if (texto.size() <= max)
        return texto;
    qsizetype n = std::max<qsizetype>(max, 0);
    // Lengths count UTF-16 units. For two letters and an emoji of two units, a `max` of 3 would
    // split the pair, so the cut moves back to 2. A negative `max` gives an empty text.
    if (n > 0 && texto.at(n - 1).isHighSurrogate())
        --n;
    texto.truncate(n);
    return texto;
}

// An absent label stays absent; a present one goes through the QString overload with its default
// length.
std::optional<QString> rotulo(std::optional<QString> texto) {
    if (texto)
        texto = rotulo(std::move(*texto));
    return texto;
}

} // namespace LerJson
