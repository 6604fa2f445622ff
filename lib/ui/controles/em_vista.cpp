#include "ui/controles/em_vista.h"

#include "ui/controles/tema.h"

#include <QTimerEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

bool emVista(const QWidget* vista) {
    if (!vista || !vista->isVisible())
        return false;
    // A window on another workspace or unmapped is not exposed, though its widgets stay
    // visible; a minimized one hides its widgets.
    if (const QWindow* janela = vista->window()->windowHandle(); janela && !janela->isExposed())
        return false;
    return !vista->visibleRegion().isEmpty();
}

LacoEmVista::LacoEmVista(QWidget* vista, std::chrono::milliseconds periodo,
                         std::chrono::milliseconds quadro)
    : QObject(vista), m_vista(vista), m_periodo(std::max(periodo, std::chrono::milliseconds(1))),
      m_quadro(std::max(quadro, std::chrono::milliseconds(1))) {}

qreal LacoEmVista::faseAgora() const {
    if (m_estado != Estado::rodando || !m_desde.isValid())
        return m_fase;
    const qreal passou = qreal(m_desde.elapsed()) / qreal(m_periodo.count());
    return std::fmod(m_fase + passou, 1.0);
}

void LacoEmVista::definirFase(qreal fase) {
    m_fase = fase;
    if (m_estado == Estado::rodando)
        m_desde.start();
}

void LacoEmVista::seguir(bool mostrada) {
    if (!mostrada || semMovimento(m_vista)) {
        pararRelogio();
        m_estado = Estado::parado;
        return;
    }
    if (m_estado == Estado::rodando)
        return;
    m_estado = Estado::rodando;
    comecarRelogio();
}

void LacoEmVista::pintada() {
    if (m_estado != Estado::pausado)
        return;
    m_estado = Estado::rodando;
    comecarRelogio();
}

void LacoEmVista::comecarRelogio() {
    pararRelogio();
    m_desde.start();
    // Qt keeps a coarse timer on the multiples of its interval it starts near, so the first
    // step waits for the next one: every loop of this frame then wakes in the same pass.
    const auto agora = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    const auto falta = m_quadro - agora % m_quadro;
    m_alinhando = true;
    m_timer = startTimer(falta, Qt::PreciseTimer);
}

void LacoEmVista::pararRelogio() {
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
    m_alinhando = false;
}

void LacoEmVista::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_timer)
        return QObject::timerEvent(e);
    if (m_alinhando) {
        killTimer(m_timer);
        m_alinhando = false;
        m_timer = startTimer(m_quadro, Qt::CoarseTimer);
    }
    if (!emVista(m_vista)) {
        // Kept where it stood: it goes on from here once seen.
        m_fase = faseAgora();
        pararRelogio();
        m_estado = Estado::pausado;
        return;
    }
    m_fase = faseAgora();
    m_desde.start();
    m_vista->update();
}
