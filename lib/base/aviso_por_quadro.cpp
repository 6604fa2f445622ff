#include "base/aviso_por_quadro.h"

AvisoPorQuadro::AvisoPorQuadro(QObject* pai, std::chrono::milliseconds quadro)
    : QObject(pai), m_quadro(quadro) {
    m_relogio.setSingleShot(true);
    connect(&m_relogio, &QTimer::timeout, this, &AvisoPorQuadro::_fimDoQuadro);
}

void AvisoPorQuadro::marcar() {
    m_pendente = true;
    // While the timer runs, a notice is already on its way: the one at the end of the frame.
    if (!m_relogio.isActive())
        m_relogio.start(0);
}

void AvisoPorQuadro::_fimDoQuadro() {
    if (!m_pendente)
        return; // a quiet frame: the next change is told at once again
    m_pendente = false;
    // The frame starts before the listeners run: a change they make waits for its end.
    m_relogio.start(m_quadro);
    emit avisou();
}
