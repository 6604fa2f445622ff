#pragma once

#include <QCoroTask>

class QDialog;

// Opens Qt's `dialogo` window-modal, without a nested event loop, and answers how it closed
// (QDialog::Accepted or Rejected); Rejected when it is deleted first, as with its parent.
QCoro::Task<int> esperarDialogo(QDialog* dialogo);
