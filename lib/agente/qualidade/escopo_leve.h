#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// What a continuation of an approved version changed in the source: the reviewer then sees
// only those files. Paths are relative to the project folder, "/" as separator.
struct EscopoLeve {
    QSet<QString> mudados; // changed or new files
    QStringList alterados; // the same, in the order of the current snapshot
    QStringList apagados;  // files of the turn-start snapshot that are gone, in its order
    QStringList todos;     // every file of the current snapshot, in its order

    // The header that replaces the plain source header of a light review.
    QString cabecalho() const;

    bool operator==(const EscopoLeve&) const = default;
};
