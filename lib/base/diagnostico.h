#pragma once

#include "base/pastas.h"

#include <QString>

// Appends one time-stamped line to "motor.log" in the support folder, falling back to
// "tolvendo_motor.log" in the temporary folder, then to `tee -a`. Never fails. The line is
// written before this returns.
void anotarDiagnostico(const QString& texto);

// The line as written: local ISO 8601 time with milliseconds (and microseconds only
// when not zero), a blank, the text and "\n".
QByteArray linhaDeDiagnostico(const QString& texto);

// Writes one line to standard output at once, for whoever started the program from a terminal.
void imprimir(const QString& linha);
