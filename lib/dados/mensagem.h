#pragma once

#include "dados/passo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One message of a project's conversation. The project's `mensagens` list owns it; the
// job fills its live "ia" message while a turn runs.
struct Mensagem {
    // "usuario", "ia", "plano", "sistema", "projeto" or "anuncio".
    QString papel = QStringLiteral("usuario");
    QString texto;                        // for "sistema": a code
    qint64 criado = 0;                    // epoch seconds, strictly increasing in a conversation
    QList<Passo> passos;                  // steps of the turn that made an "ia" message
    std::optional<QString> erro;          // error code of a failed turn
    std::optional<QString> pedidoProjeto; // request of a new project proposed here
    QStringList anexos;                   // paths of the files attached to a request
    bool naFila = false;                  // waits in the job's queue; never stored

    // The stored object: "papel", "texto", "criado" always; "erro", "anexos",
    // "pedido_projeto", "passos" only when set or not empty; in this order.
    JsonOrdenado paraJsonOrdenado() const;
    QJsonObject paraJson() const;
    // Throws ErroFormato on a value of the wrong JSON type ("criado" not a
    // number, "anexos"/"passos" not an array, a text-or-none key not a string...).
    static Mensagem doJson(const QJsonObject& o);

    bool operator==(const Mensagem&) const = default;
};

// The creation time of a new message: the current time in epoch seconds, raised to one more
// than the largest `criado` in the conversation so that times strictly increase.
qint64 proximoCriado(const QList<Mensagem>& conversa);

// A whole conversation as stored in "conversa.json" and back. `conversaDoJson` reads
// every element that is an object, in order; it throws like Mensagem::doJson.
JsonOrdenado conversaParaJson(const QList<Mensagem>& mensagens);
QList<Mensagem> conversaDoJson(const QJsonArray& arr);
