/*
 * Keeps one process-wide map of project ids to mark times; age is judged only on query, and
 * nothing expires by itself.
 */
#include "voz/entrega_do_orvi.h"

#include "base/relogio.h"

QHash<QString, QDateTime>& EntregaDoOrvi::_marcas() {
    static QHash<QString, QDateTime> marcas;
    return marcas;
}

void EntregaDoOrvi::aguardar(const QString& projetoId) {
    _marcas().insert(projetoId, Relogio::agora());
}

void EntregaDoOrvi::soltar(const QString& projetoId) {
    _marcas().remove(projetoId);
}

bool EntregaDoOrvi::aguardando(const QString& projetoId) {
    const auto it = _marcas().constFind(projetoId);
    if (it == _marcas().constEnd())
        return false;
    // Whole seconds are compared: 21599 still counts as waiting, 21600 does not.
    return it->secsTo(Relogio::agora()) < validadeEmSegundos;
}

bool EntregaDoOrvi::marcado(const QString& projetoId) {
    return _marcas().contains(projetoId);
}
