/*
 * Filters an address by scheme and host before handing it to the seam or the desktop.
 */
#include "plataforma/abrir_endereco.h"

#include "base/costuras.h"

#include <QDesktopServices>

using namespace Qt::Literals::StringLiterals;

namespace Plataforma {

bool abrirEndereco(const QUrl& endereco) {
    const QString esquema = endereco.scheme().toLower();
    // "https:pagina" parses but has no host, so it is refused.
    if (!endereco.isValid() || endereco.host().isEmpty() ||
        (esquema != u"http"_s && esquema != u"https"_s))
        return false;
    if (costuras().abrirEndereco)
        return costuras().abrirEndereco(endereco);
    return QDesktopServices::openUrl(endereco);
}

} // namespace Plataforma
