/*
 * Answers time queries from the system clock or from a frozen instant, as chosen by a flag shared
 * by the whole process.
 */
#include "base/relogio.h"

namespace {
bool g_fixo = false;
QDateTime g_instante;
} // namespace

QDateTime Relogio::agora() {
    return g_fixo ? g_instante : QDateTime::currentDateTime();
}
qint64 Relogio::epochMs() {
    return g_fixo ? g_instante.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}
qint64 Relogio::epochS() {
    return epochMs() / 1000;
}

void Relogio::fixar(const QDateTime& instante) {
    g_fixo = true;
    g_instante = instante;
}

void Relogio::avancar(qint64 ms) {
    // Advancing a running clock freezes it at the present first.
    if (!g_fixo)
        fixar(QDateTime::currentDateTime());
    g_instante = g_instante.addMSecs(ms);
}

void Relogio::soltar() {
    g_fixo = false;
}
bool Relogio::fixo() {
    return g_fixo;
}
