#pragma once

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

// The desktop's or the service manager's request that the application end (SIGTERM, SIGINT,
// SIGHUP), turned into one request on the event loop. With a listener, the program ends with
// code 0 once the listener's task completes; a listener that throws keeps the program running
// (the failure goes to the diagnostic log). Without one, the program ends at once with 0. A
// request that arrives while one is being answered waits for that answer.
//
// One per process: it takes the signals' handlers while it exists.
class PedidoDeSaida : public QObject {
    Q_OBJECT
public:
    using Ouvinte = std::function<QCoro::Task<>()>;

    explicit PedidoDeSaida(QObject* pai = nullptr);
    ~PedidoDeSaida() override;

    void definirOuvinte(Ouvinte ouvinte);

signals:
    // A signal arrived (before the listener runs).
    void pedido();

private:
    QCoro::Task<> atender();

    Ouvinte m_ouvinte;
    std::optional<QCoro::Task<>> m_tarefa;
    int m_leitura = -1;
    bool m_atendendo = false;
    bool m_outroPedido = false;
};
