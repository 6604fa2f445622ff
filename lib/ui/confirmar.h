#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

// Asks a yes-or-no question in a dialog drawn inside the caller's window, over a dimmed
// backdrop that covers it, in the caller's palette. True only when the action button was
// pressed; cancel, Escape or a click on the backdrop give false, and so does a window that
// goes away while it waits. With `perigo` the action button is the red kind.
QCoro::Task<bool> confirmar(QWidget* contexto, QString acao, QString texto, QString titulo,
                            bool perigo = false);
