#pragma once

class QUrl;

namespace Plataforma {

// Hands `endereco` to the desktop's default opener (the browser for a web address), or to
// costuras().abrirEndereco when a test set one; whether it was handed on. The one opener of
// addresses of the screens and the browser sign-in: callers check the scheme they accept.
bool abrirEndereco(const QUrl& endereco);

} // namespace Plataforma
