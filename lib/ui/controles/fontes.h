#pragma once

#include <QStringList>

// Registers the application's fonts ("Geist" 400, 500 and 600, "Geist Mono", "Unbounded"
// 500) from the files compiled in under ":/assets/fontes/"; the browser extension is written
// with the same files. Runs once; later calls do nothing. A file that cannot be registered
// is one diagnostic line and the start goes on. Gives the families registered.
QStringList registrarFontes();
