#pragma once

#include "nucleo/erro.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Strict readers shared by the stored formats of the local data ("projetos.json",
// "conversa.json"). A missing or null key takes the default; a value of another JSON
// type throws ErroArquivo("formato"), because these files are ours and a wrong type
// means the file is not what we wrote.
namespace leituraJson {

// The text form of any JSON value: strings as they are, integral numbers without a
// fraction, other values as compact JSON ("true", "null", "[1,2]").
QString textoDe(const QJsonValue& v);

// Text form of the key's value, `padrao` when it is missing or null.
QString texto(const QJsonObject& o, const QString& chave, const QString& padrao = {});
// A JSON number truncated toward zero; `padrao` when missing or null.
qint64 inteiro(const QJsonObject& o, const QString& chave, qint64 padrao = 0);
std::optional<qint64> inteiroOuNada(const QJsonObject& o, const QString& chave);
std::optional<QString> textoOuNada(const QJsonObject& o, const QString& chave);
std::optional<bool> booleanoOuNada(const QJsonObject& o, const QString& chave);

[[noreturn]] void falhar(const QString& chave, const QJsonValue& v);

} // namespace leituraJson
