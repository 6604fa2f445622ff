#pragma once

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QTest>

#include <exception>
#include <functional>
#include <optional>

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

namespace esperar_detalhe {
// QCoro::waitFor never returns when the task throws (its inner coroutine dies before it quits
// the loop), so the exception is caught here and rethrown after the wait.
template <class T>
QCoro::Task<std::optional<T>> capturar(QCoro::Task<T> tarefa, std::exception_ptr* erro) {
    try {
        co_return co_await std::move(tarefa);
    } catch (...) {
        *erro = std::current_exception();
    }
    co_return std::nullopt;
}
inline QCoro::Task<bool> capturar(QCoro::Task<> tarefa, std::exception_ptr* erro) {
    try {
        co_await std::move(tarefa);
    } catch (...) {
        *erro = std::current_exception();
    }
    co_return true;
}
} // namespace esperar_detalhe

// Runs a task to completion on the event loop and gives its result (or rethrows).
template <class T> T aguardar(QCoro::Task<T>&& tarefa) {
    std::exception_ptr erro;
    std::optional<T> r = QCoro::waitFor(esperar_detalhe::capturar<T>(std::move(tarefa), &erro));
    if (erro)
        std::rethrow_exception(erro);
    return std::move(*r);
}
inline void aguardar(QCoro::Task<>&& tarefa) {
    std::exception_ptr erro;
    QCoro::waitFor(esperar_detalhe::capturar(std::move(tarefa), &erro));
    if (erro)
        std::rethrow_exception(erro);
}
