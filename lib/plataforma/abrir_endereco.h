#pragma once

#include <QUrl>

namespace Plataforma {

// Hands a web address to the person's default browser: through the test seam
// costuras().abrirEndereco when set, else the desktop's opener (xdg-open here). Only http and
// https addresses are handed on: anything else (file:, a custom scheme) would make the desktop
// run whatever program claims it. Whether the address was handed on.
bool abrirEndereco(const QUrl& endereco);

} // namespace Plataforma
