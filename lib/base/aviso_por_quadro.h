#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Turns the change notifications of an observable into what a screen needs: at most one per
// frame while a stream of changes runs, and always one after the last change of a burst, so a
// screen never misses the final state and never waits longer than a frame for it. A single
// change is told on the next pass of the event loop; the changes after it within the same frame
// are told together when the frame ends.
class AvisoPorQuadro : public QObject {
    Q_OBJECT
public:
    // About one frame of a 60 Hz display.
    static constexpr std::chrono::milliseconds quadroPadrao{16};

    explicit AvisoPorQuadro(QObject* pai = nullptr,
                            std::chrono::milliseconds quadro = quadroPadrao);

    // Something changed: avisou() follows within a frame.
    void marcar();
    // A change is still to be told.
    bool pendente() const { return m_pendente; }
    std::chrono::milliseconds quadro() const { return m_quadro; }
    void definirQuadro(std::chrono::milliseconds quadro) { m_quadro = quadro; }

signals:
    void avisou();

private:
    void _fimDoQuadro();

    std::chrono::milliseconds m_quadro;
    QTimer m_relogio;
    bool m_pendente = false;
};
