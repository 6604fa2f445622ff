#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <chrono>

class QWidget;

// Whether some of `vista` can be seen now: it is shown, its window is exposed, and its parents
// (a scroll area's viewport) do not clip all of it away. Effects that repeat while shown (the
// character, the typing, the skill cards, the assistant's orb) pause at a tick where this is
// false and go on at their next paint, which Qt sends when they come into sight again: an
// effect out of sight costs no wake-up.
bool emVista(const QWidget* vista);

// A phase from 0 to 1 that repeats every `periodo` and repaints `vista` once per `quadro`: the
// clock of a slow ambient motion that needs far fewer frames than Qt's animations give (60 a
// second). It runs while its view is shown and the desktop allows motion, pauses at a step
// where the view is out of sight and goes on at the view's next paint. Its steps fall on the
// monotonic clock's multiples of `quadro`, so loops with the same frame wake up together and
// their views are repainted in one pass.
class LacoEmVista : public QObject {
    Q_OBJECT
    // Read by the benchmark's probe to count the loops that step (not those paused).
    Q_PROPERTY(bool rodando READ rodando)
public:
    LacoEmVista(QWidget* vista, std::chrono::milliseconds periodo,
                std::chrono::milliseconds quadro);

    std::chrono::milliseconds periodo() const { return m_periodo; }
    std::chrono::milliseconds quadro() const { return m_quadro; }
    // The phase of the last step (or as last set), 0 to 1.
    qreal fase() const { return m_fase; }
    // Puts the phase at `fase` (kept as given, so 1 stays 1) and goes on from there.
    void definirFase(qreal fase);
    // From the view's show and hide events: runs while shown (never under reduced motion) and
    // stops when hidden.
    void seguir(bool mostrada);
    // From the view's paint: painted means in sight again.
    void pintada();
    // Running or paused out of sight.
    bool animando() const { return m_estado != Estado::parado; }
    bool emPausa() const { return m_estado == Estado::pausado; }
    bool rodando() const { return m_estado == Estado::rodando; }

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    enum class Estado { parado, rodando, pausado };
    qreal faseAgora() const;
    void comecarRelogio(); // from m_fase, the first step on the next multiple of the frame
    void pararRelogio();

    QPointer<QWidget> m_vista;
    std::chrono::milliseconds m_periodo;
    std::chrono::milliseconds m_quadro;
    Estado m_estado = Estado::parado;
    qreal m_fase = 0;
    QElapsedTimer m_desde; // since the phase was m_fase
    int m_timer = 0;
    bool m_alinhando = false; // the one-shot wait for the first multiple of the frame
};
