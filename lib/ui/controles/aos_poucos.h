#pragma once

#include <QObject>
#include <QtGlobal>

#include <functional>

// Views made a pass of the event loop's worth at a time, so that a page of them never holds the
// window: at most `porPasso` a pass and, paced by time, for `ms` milliseconds (one at least, so
// it ends); while some are left, `continuar` runs in a later pass (once, however often asked).
class AosPoucos {
public:
    AosPoucos(QObject* dono, qsizetype porPasso, qint64 ms, std::function<void()> continuar);

    // Calls `fazerUm` while `falta()` holds, a pass's worth (by count alone unless `porTempo`).
    void fazer(bool porTempo, const std::function<bool()>& falta,
               const std::function<void()>& fazerUm);

private:
    QObject* _dono;
    qsizetype _porPasso;
    qint64 _ms;
    std::function<void()> _continuar;
    bool _pedido = false;
};
