#pragma once

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

// Usage events, sent to the service in batches. Only the events of a fixed list pass, with
// only the properties the list allows for each and with bounded values. The queue survives
// restarts in the setting "analytics_fila", which mirrors it at every change while the
// settings file takes it at most once per 20 events, once per period and at exit; a batch
// goes out when 20 events have gathered, every 30 s and when start-up asks, and only while
// someone is signed in. The person can switch it all off. Static operations; nothing here
// raises.
class Analytics {
public:
    // An event's properties, in the order given.
    using Propriedades = QList<QPair<QString, QJsonValue>>;

    // Whether events are collected and sent: the machine screen's switch.
    static bool ligado();

    // Once per run: the switch from "analytics_ligado" (on when unset), the installation's
    // instance id (made and stored on the first run), the stored queue appended behind any
    // event already given, and the periodic send while on.
    static QCoro::Task<> iniciar();

    // Queues one event when analytics is on and the name is on the list; keeps up to 6
    // allowed properties (Booleans and numbers as they are, texts trimmed and cut to 64 UTF-16
    // code units, nothing else) and at most 200 events. Mirrors the queue into its setting,
    // writes the settings file when 20 events have come since it last held the queue, and
    // from 20 queued events on starts a send; waits for neither.
    static void evento(const QString& nome, const Propriedades& props = {});

    // Sends the oldest 60 events and removes them once the service took them. Returns at once
    // while a send runs, when off, with an empty queue, or when nobody is signed in. A failed
    // send keeps the events for the next one.
    static QCoro::Task<> enviarAgora();

    // The switch, stored. Off empties the queue (stored as "") and stops the periodic send; on
    // starts it again. Dropped events stay dropped.
    static QCoro::Task<> definirLigado(bool ligado);

    // How a batch names the system: "linux", a blank and the first 34 characters of the
    // system's description with its white space squeezed; "linux" alone without one.
    static QString descreverSistema(const QString& descricao);

    // Stops the periodic send and forgets this run's state, as the next start finds it; lets a
    // test start the application over within one process.
    static void fechar();
};
