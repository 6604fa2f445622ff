#pragma once

#include "base/erro.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// A reply of the service that does not have the shape the program relies on: a required
// key is missing or a key holds the wrong type. Distinct from ErroApi (the call worked).
class ErroFormato : public Erro {
public:
    explicit ErroFormato(QString detalhe) : Erro(QStringLiteral("formato"), std::move(detalhe)) {}
    QString tipo() const override { return QStringLiteral("formato"); }
};

// The text form of a JSON value: a string as it is, a number as JSON writes it, "true" or
// "false", "null" for null or a missing value, and arrays and objects as compact JSON.
QString textoDeJson(const QJsonValue& valor);

// Readers of one key of a service reply, shared by the models and the endpoints. A JSON
// null counts as a missing key everywhere: the service writes null for "not set".
namespace LerJson {

bool ausente(const QJsonValue& v);

// The text form of a value (see textoDeJson); empty when missing.
QString textoOuVazio(const QJsonValue& v);
QString textoOuVazio(const QJsonObject& o, const QString& chave);

// A number (a real is truncated toward zero); missing gives `padrao`; any other type
// throws ErroFormato.
qint64 inteiro(const QJsonObject& o, const QString& chave, qint64 padrao = 0);
std::optional<qint64> inteiroOuNada(const QJsonObject& o, const QString& chave);
qint64 inteiroObrigatorio(const QJsonObject& o, const QString& chave);

// The text form of whatever stands there; missing gives `padrao`.
QString texto(const QJsonObject& o, const QString& chave, const QString& padrao);
// The text form; missing gives "null" (the text form of nothing).
QString texto(const QJsonObject& o, const QString& chave);
// Must be a string or missing.
std::optional<QString> textoOuNada(const QJsonObject& o, const QString& chave);

// True only for the JSON value true.
bool exatamenteTrue(const QJsonObject& o, const QString& chave);
// True only for the JSON value false: a switch that is on unless explicitly turned off.
bool exatamenteFalse(const QJsonObject& o, const QString& chave);

// A required JSON object.
QJsonObject objetoObrigatorio(const QJsonObject& o, const QString& chave);
// The JSON array there; anything that is not an array gives the empty list.
QJsonArray listaOuVazia(const QJsonObject& o, const QString& chave);
// An element of a list that must be an object; `onde` names the list in the error.
QJsonObject objeto(const QJsonValue& elemento, const QString& onde);
// Keys that are read only to check their type ("accepted" keys).
void numeroOuAusente(const QJsonObject& o, const QString& chave);
void listaOuAusente(const QJsonObject& o, const QString& chave);

// A number as an integer: reals are truncated toward zero and clamped to the qint64 range.
qint64 paraInteiro(const QJsonValue& v);

// Outside texts shown as labels (the brand, names, plans): a text of megabytes took seconds
// and hundreds of MB to lay out at every start. At most `max` UTF-16 units, never splitting
// a surrogate pair.
inline constexpr qsizetype maxRotulo = 256;
QString rotulo(QString texto, qsizetype max = maxRotulo);
std::optional<QString> rotulo(std::optional<QString> texto);

} // namespace LerJson
