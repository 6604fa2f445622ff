#pragma once

class QUrl;

namespace Plataforma {

// Opens `endereco` in the person's default browser (xdg-open here), or hands it to the test
// seam `costuras().abrirEndereco` when one is set. False when nothing could open it.
bool abrirEndereco(const QUrl& endereco);

} // namespace Plataforma
