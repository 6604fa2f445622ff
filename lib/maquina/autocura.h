#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Keeps the application's tool chain usable: the effective PATH that every program it
// starts gets.
class AutoCura {
public:
    // Folders joined with ":"; absent until aplicarPath() first completes. Readers that find
    // it absent use the application's own PATH.
    static inline std::optional<QString> pathEfetivo;

    // Computes the effective PATH, stores it in pathEfetivo and returns it.
    static QCoro::Task<QString> aplicarPath();
    // The "bins" folder in the support folder (created on the way).
    static QString pastaBins();

    // The login shell's PATH, split at ":"; empty when the shell fails, prints nothing or
    // takes longer than costuras().limiteDoShell (it is then killed).
    static QCoro::Task<QStringList> pathDoShell();
};
