#pragma once

#include "base/json_ordenado.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// Kind of a visible step of a turn. Stored by name, so the names are part of the
// "conversa.json" format: append new kinds, never rename one.
enum class TipoPasso {
    pensando,   // the agent is thinking (a turn starts with such a step)
    lendo,      // reads or searches files
    escrevendo, // writes or edits a file
    comando,    // runs a command or fetches an address
    build,      // a build command
    texto,      // a stretch of the answer's text
    erro,       // a failure within the turn
    permissao,  // a permission question of the agent
    qualidade,  // quality ladder / work after a build, text in pipe-separated codes
    agente,     // a task given to a sub-agent
    nota,       // a note of the application (a skill kept, ...)
};

QString nomeDoTipoPasso(TipoPasso tipo);
// The kind with that name; `texto` when no kind has it.
TipoPasso tipoPassoDoNome(const QString& nome);

// One visible step of a turn. The engine updates the last steps while the turn runs.
struct Passo {
    TipoPasso tipo = TipoPasso::texto;
    QString texto;
    std::optional<QString> arquivo;    // relative to the project folder
    std::optional<bool> ok;            // outcome of a finished tool step
    std::optional<QString> ferramenta; // the protocol's tool-call id
    // Live only, never stored: lines added/removed by an edit, result began with a warning.
    int mais = 0;
    int menos = 0;
    bool aviso = false;

    // {"tipo","texto"[,"arquivo"][,"ok"][,"ferramenta"]}: optional keys only when set, in
    // this order, as "conversa.json" holds them.
    JsonOrdenado paraJsonOrdenado() const;
    QJsonObject paraJson() const;
    // Throws ErroFormato when "arquivo"/"ferramenta" is neither a string nor
    // null, or "ok" neither a Boolean nor null: the caller drops the whole conversation.
    static Passo doJson(const QJsonObject& o);

    bool operator==(const Passo&) const = default;
};
