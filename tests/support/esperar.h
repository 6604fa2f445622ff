#pragma once

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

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
#define TV_ESPERAR(condicao, ms, porque)                                                           \
    do {                                                                                           \
        if (!esperarAte([&] { return static_cast<bool>(condicao); }, (ms)))                        \
            QFAIL(qPrintable(QStringLiteral("timed out waiting for %1: %2")                        \
                                 .arg(QStringLiteral(#condicao), (porque))));                      \
    } while (0)

namespace detalhe {
// QCoro::waitFor never returns when the task throws: its inner coroutine keeps the exception
// and the loop is never told to quit. This one hands the exception back, and gives up with
// a fatal error (which prints the stack) instead of hanging when the task never ends.
template <class T> T aguardarTarefa(QCoro::Task<T>&& tarefa, int ms) {
    QEventLoop loop;
    bool fim = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> resultado;
    std::exception_ptr excecao;
    auto rodar = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(tarefa);
                resultado = true;
            } else {
                resultado = co_await std::move(tarefa);
            }
        } catch (...) {
            excecao = std::current_exception();
        }
        fim = true;
        loop.quit();
    };
    auto corrida = rodar();
    if (!fim) {
        QTimer limite;
        limite.setSingleShot(true);
        QObject::connect(&limite, &QTimer::timeout,
                         [ms] { qFatal("aguardar: the task did not end within %d ms", ms); });
        limite.start(ms);
        loop.exec();
    }
    if (excecao)
        std::rethrow_exception(excecao);
    if constexpr (!std::is_void_v<T>)
        return std::move(*resultado);
}
} // namespace detalhe

// Runs a task to completion on the event loop and gives its result (or rethrows).
template <class T> T aguardar(QCoro::Task<T>&& tarefa, int ms = 60000) {
    return detalhe::aguardarTarefa<T>(std::move(tarefa), ms);
}
inline void aguardar(QCoro::Task<>&& tarefa, int ms = 60000) {
    detalhe::aguardarTarefa<void>(std::move(tarefa), ms);
}

// main() of a test whose single functions may outlast QtTest's 5 minutes (npm install alone
// may take minutes on a slow line); an explicit QTEST_FUNCTION_TIMEOUT still wins.
#define TV_MAIN_LONGO(Classe)                                                                      \
    int main(int argc, char** argv) {                                                              \
        if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))                                  \
            qputenv("QTEST_FUNCTION_TIMEOUT", "840000");                                           \
        QCoreApplication app(argc, argv);                                                          \
        Classe t;                                                                                  \
        return QTest::qExec(&t, argc, argv);                                                       \
    }
