#pragma once

#include "ui/controles/em_vista.h"

#include <QWidget>

#include <chrono>

class QPainter;

// The assistant's small animated orb: a breathing glow, two rings turning opposite ways and a
// centre dot in the brand gradient. Its animation repeats every 9 s while it is shown and never
// under reduced motion, where it stands still at 0; out of sight (scrolled away, its window not
// exposed) it pauses until it is painted again.
class OrbeDoOrvi : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds periodo{9000};
    // The outer ring's edge turns at 0.86 x 19 px x 2 pi / 9 s, about 11 px a second: a frame
    // every 100 ms moves it about a pixel.
    static constexpr std::chrono::milliseconds quadro{100};

    explicit OrbeDoOrvi(qreal tamanho = 38, QWidget* pai = nullptr);

    qreal tamanho() const { return m_tamanho; }
    // Moves the animation to `fase` (0 to 1) and repaints.
    void definirFase(qreal fase);
    // The value drawn: the phase, or 0 under reduced motion.
    qreal valor() const;
    // Whether it repeats: shown and not under reduced motion (also while paused out of sight).
    bool animando() const;
    // Whether it waits out of sight for its next paint.
    bool emPausa() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void pintar(QPainter& p); // the whole frame, over the clip set

    qreal m_tamanho;
    LacoEmVista* m_giro;
};
