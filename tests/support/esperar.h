#pragma once

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QTest>

#include <functional>

// Runs the event loop until `condicao` holds or `ms` pass; false on time-out.
inline bool esperarAte(const std::function<bool()>& condicao, int ms = 5000) {
    QDeadlineTimer prazo(ms);
    while (!condicao()) {
        if (prazo.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Waits for a condition; on time-out fails the test with `porque` (say what state was seen).
#define TV_ESPERAR(condicao, ms, porque)                                                    \
    do {                                                                                    \
        if (!esperarAte([&] { return static_cast<bool>(condicao); }, (ms)))                 \
            QFAIL(qPrintable(QStringLiteral("timed out waiting for %1: %2")                 \
                                 .arg(QStringLiteral(#condicao), (porque))));               \
    } while (0)

// Runs a task to completion on the event loop and gives its result (or rethrows).
template <class T> T aguardar(QCoro::Task<T>&& tarefa) { return QCoro::waitFor(std::move(tarefa)); }
inline void aguardar(QCoro::Task<>&& tarefa) { QCoro::waitFor(std::move(tarefa)); }
