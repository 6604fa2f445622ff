/*
 * Splits long work into passes of the event loop, each bounded by count and optionally by time.
 */
#include "ui/controles/aos_poucos.h"

#include <QElapsedTimer>
#include <QTimer>

AosPoucos::AosPoucos(QObject* dono, qsizetype porPasso, qint64 ms,
                     std::function<void()> continuar)
    : _dono(dono), _porPasso(porPasso), _ms(ms), _continuar(std::move(continuar)) {}

void AosPoucos::fazer(bool porTempo, const std::function<bool()>& falta,
                      const std::function<void()>& fazerUm) {
    QElapsedTimer relogio;
    relogio.start();
    // With 25 items and 10 a pass, calls to fazer do 10, 10 and 5.
    for (qsizetype feitos = 0;
         falta() && feitos < _porPasso && (feitos == 0 || !porTempo || relogio.elapsed() < _ms);
         ++feitos)
        fazerUm();
    if (falta() && !_pedido) {
        _pedido = true;
        // Its owner holds it: gone with the owner, the pass asked for does not come.
        QTimer::singleShot(0, _dono, [this] {
            // Cleared first, so that a fazer called from _continuar can ask for another pass.
            _pedido = false;
            _continuar();
        });
    }
}
