#pragma once

#include "base/assincrono.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

// The running turn's cancel signal: fired once, by the person's cancel; every wait of the turn
// raced against it ends then. A new turn makes a new one.
class SinalDeCancelamento : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool disparado() const { return m_disparado; }
    // The first call emits disparou(); later ones do nothing.
    void disparar() {
        if (m_disparado)
            return;
        m_disparado = true;
        emit disparou();
    }

signals:
    void disparou();

private:
    bool m_disparado = false;
};

// The future's result, or none as soon as `sinal` fires (at once when it already has); without
// a signal, the future itself. A future that lost keeps running to its end, unawaited.
template <class T>
QCoro::Task<std::optional<T>> ouParar(SinalDeCancelamento* sinalDoTurno, QCoro::Task<T> futuro) {
    const QPointer<SinalDeCancelamento> sinal = sinalDoTurno;
    if (!sinal)
        co_return co_await std::move(futuro);
    constexpr int fim = 0;
    constexpr int parou = 1;
    PrimeiroDe corrida;
    const auto desfecho = corrida.tarefa(fim, std::move(futuro));
    if (sinal->disparado())
        corrida.disparar(parou);
    else
        corrida.sinal(parou, sinal.data(), &SinalDeCancelamento::disparou);
    const int vencedor = co_await corrida;
    if (vencedor != fim)
        co_return std::nullopt;
    if (desfecho->falha)
        std::rethrow_exception(desfecho->falha);
    co_return std::move(desfecho->valor);
}
