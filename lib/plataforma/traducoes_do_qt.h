#pragma once

#include <QString>

namespace Plataforma {

// Qt's own texts (the standard dialogs' buttons and labels) in the application's language:
// loads the system's "qtbase_<idioma>" translation and installs it in place of the one
// installed before, when the language differs. False when the system has no translation for
// it (Qt's English stays).
bool usarTraducoesDoQt(const QString& idioma);

} // namespace Plataforma
