#pragma once

#include <QDateTime>

// The one clock of the application. Production reads the system clock; tests fix
// the time and advance it so that time limits and ages can be checked in milliseconds.
class Relogio {
public:
    static QDateTime agora(); // local time
    static qint64 epochMs();
    static qint64 epochS();

    // Test seam: from now on the clock reads `instante` and moves only by avancar().
    static void fixar(const QDateTime& instante);
    static void avancar(qint64 ms);
    // Back to the system clock.
    static void soltar();
    static bool fixo();
};
