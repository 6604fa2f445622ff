#pragma once

#include "agente/anexo.h"

#include <QCoroTask>
#include <QList>

class QWidget;

// The file picker of the request box: several files of any type, no starting folder, the
// confirm button "Anexar". One attachment per chosen path, in the picker's order; an empty
// list when the person cancels. Qt's own dialog: the desktop's native one cannot relabel its
// confirm button. It opens window-modal over `pai` without a nested event loop.
QCoro::Task<QList<Anexo>> escolherAnexos(QWidget* pai = nullptr);
