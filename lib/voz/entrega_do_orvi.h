#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

// Projects waiting for a spoken delivery of their result: a project id marked with the local
// time at which a spoken request was handed to it. Kept in memory only, for the whole run.
class EntregaDoOrvi {
public:
    // A mark this old or older counts as absent (6 hours).
    static constexpr qint64 validadeEmSegundos = 21600;

    // Marks the project now, replacing an older mark.
    static void aguardar(const QString& projetoId);
    static void soltar(const QString& projetoId);
    // Marked less than 6 hours ago. An older mark stays in the map.
    static bool aguardando(const QString& projetoId);
    // Whether the map holds a mark for the project, whatever its age.
    static bool marcado(const QString& projetoId);

private:
    static QHash<QString, QDateTime>& _marcas();
};
