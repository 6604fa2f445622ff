/*
 * Passes the address to the test seam when one is set, else to the desktop's opener.
 */
#include "plataforma/abrir_endereco.h"

#include "base/costuras.h"

#include <QDesktopServices>
#include <QUrl>

bool Plataforma::abrirEndereco(const QUrl& endereco) {
    if (costuras().abrirEndereco)
        return costuras().abrirEndereco(endereco);
    return QDesktopServices::openUrl(endereco);
}
