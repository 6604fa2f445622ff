#pragma once

#include <QList>
#include <QString>

// One exchange of a conversation as the engine hands it to the agent: the role ("usuario", "ia",
// "plano", ...) and the text. A history is a list of them, oldest first.
struct Fala {
    QString papel;
    QString texto;

    bool operator==(const Fala&) const = default;
};

using Historico = QList<Fala>;
