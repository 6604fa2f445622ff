#pragma once

#include "agente/motor.h"

#include <QCoroTask>

#include <optional>

// The engine's own turn steps, for tests of the pieces the turn driver builds on: the driver
// starts and ends each turn's cancel signal and races its waits against it.
class MotorPorDentro {
public:
    explicit MotorPorDentro(Motor& motor) : m_motor(motor) {}

    // What a turn's start and end do to the cancel flag and signal.
    void comecarTurno() { m_motor._armarCancelamento(); }
    void terminarTurno() { m_motor._desarmarCancelamento(); }

    template <class T> QCoro::Task<std::optional<T>> ouParar(QCoro::Task<T> futuro) {
        return m_motor._ouParar(std::move(futuro));
    }

private:
    Motor& m_motor;
};
