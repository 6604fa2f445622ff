#pragma once

#include <QString>

// HOME, else USERPROFILE, else the working folder. A variable that is set but empty is used
// as it is.
QString pastaCasa();

// The application support folder (created with its parents on every call).
// Throws ErroArquivo when it cannot be created.
QString pastaSuporteDoApp();
