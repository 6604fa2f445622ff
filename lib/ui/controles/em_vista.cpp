#include "ui/controles/em_vista.h"

#include <QWidget>
#include <QWindow>

bool emVista(const QWidget* vista) {
    if (!vista || !vista->isVisible())
        return false;
    // A window on another workspace or unmapped is not exposed, though its widgets stay
    // visible; a minimized one hides its widgets.
    if (const QWindow* janela = vista->window()->windowHandle(); janela && !janela->isExposed())
        return false;
    return !vista->visibleRegion().isEmpty();
}
