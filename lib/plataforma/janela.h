#pragma once

#include <QCoroTask>

class QWindow;

// Brings the application's window forward when the agent needs the person while the person
// works in the browser. The app library asks the launcher over the window channel, and the
// launcher serves it for its main window. (The usage window of the service models is
// Uso::Janela.)
class Janela {
public:
    // Sends "frente" with "soSeNavegador" true, so the window comes forward only while a
    // browser is in front. False without a launcher, with an empty or not-implemented answer
    // and with an error answer; anything the handler throws reaches the caller.
    static QCoro::Task<bool> trazerParaFrente();

    // The launcher's side: serves the window channel for `janela`, held weakly.
    //   "frente" {"soSeNavegador": Boolean}: with the flag (missing or not a Boolean counts as
    //     set; arguments that are not a map count as an empty map) and no browser in front,
    //     false and nothing moves; otherwise restores, raises and activates the window when
    //     it still exists, true.
    //   "navegadorNaFrente": whether a browser is in front.
    //   Any other method: the not-implemented answer. Never an error.
    static void servir(QWindow* janela);
};
