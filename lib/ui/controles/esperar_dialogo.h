#pragma once

#include <QCoroTask>

class QDialog;

// Opens Qt's `dialogo` over its window, without a nested event loop, and answers how it closed
// (QDialog::Accepted or Rejected); Rejected when it is deleted first, as with its parent.
// It keeps the person's input off its window while it is open, as a window-modal dialog does,
// but not the window's close: Qt drops a close from the window manager for a window under a
// modal dialog, and the person could then not quit while a picker is open.
QCoro::Task<int> esperarDialogo(QDialog* dialogo);

// Rejects every dialog still open through esperarDialogo, so their waits end: the exit's
// clean-up does it before it waits for the work still running.
void fecharDialogosAbertos();
