#pragma once

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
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

// Runs a task to completion on the event loop and gives its result (or rethrows).
// Not QCoro::waitFor: in QCoro 0.8 it never returns when the task throws.
template <class T> T aguardar(QCoro::Task<T>&& tarefa) {
    std::optional<T> resultado;
    std::exception_ptr erro;
    bool fim = false;
    QEventLoop laco;
    auto correr = [&]() -> QCoro::Task<> {
        try {
            resultado.emplace(co_await std::move(tarefa));
        } catch (...) {
            erro = std::current_exception();
        }
        fim = true;
        laco.quit();
    };
    auto corrida = correr();
    if (!fim)
        laco.exec();
    if (erro)
        std::rethrow_exception(erro);
    return std::move(*resultado);
}

inline void aguardar(QCoro::Task<>&& tarefa) {
    auto comValor = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    aguardar(comValor(std::move(tarefa)));
}
