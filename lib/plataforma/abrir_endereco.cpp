#include "plataforma/abrir_endereco.h"

#include "base/costuras.h"

#include <QDesktopServices>

namespace Plataforma {

bool abrirEndereco(const QUrl& endereco) {
    if (costuras().abrirEndereco) {
        // A copy: the replacement may be swapped while it runs.
        auto abrir = costuras().abrirEndereco;
        return abrir(endereco);
    }
    return QDesktopServices::openUrl(endereco);
}

} // namespace Plataforma
