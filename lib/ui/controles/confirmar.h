#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

// Asks a yes-or-no question in the shared in-window dialog (Dialogo) over the caller's whole
// window, in the caller's palette, the keyboard kept inside it. True only when the action
// button was pressed (clicked, or focused and Space or Enter pressed); cancel, Escape or a
// click on the backdrop give false, and so does a window that goes away while it waits. With
// `perigo` the action button is the red kind.
QCoro::Task<bool> confirmar(QWidget* contexto, QString acao, QString texto, QString titulo,
                            bool perigo = false);
