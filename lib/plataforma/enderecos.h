#pragma once

#include <QUrl>

namespace Plataforma {

// Hands an address to the desktop's default opener (the browser for web addresses), or to
// costuras().abrirEndereco when a test set it; whether it was handed on. Every screen and the
// browser sign-in open addresses through it.
bool abrirEndereco(const QUrl& endereco);

} // namespace Plataforma
