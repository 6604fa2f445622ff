/*
 * Looks for the hook on every call and reaches QDesktopServices only without one.
 */
#include "plataforma/enderecos.h"

#include "base/costuras.h"

#include <QDesktopServices>

namespace Plataforma {

bool abrirEndereco(const QUrl& endereco) {
    if (costuras().abrirEndereco)
        return costuras().abrirEndereco(endereco);
    return QDesktopServices::openUrl(endereco);
}

} // namespace Plataforma
