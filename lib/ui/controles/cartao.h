#pragma once

#include <QMargins>
#include <QWidget>

#include <functional>

// A rounded box (radius 16) on the surface colour with a border, around one view. With an
// action it is tappable: the pointing-hand cursor, a ring in the strong line colour over the
// box's edge while the mouse is over it, and the controls' focus ring there while it has the
// keyboard focus (Tab reaches it; Enter or Space taps it). Tappable or not, the box fills the
// card, so cards of both kinds in one list line up.
class Cartao : public QWidget {
    Q_OBJECT
public:
    struct Dados {
        QWidget* filho = nullptr; // taken over by the card
        QMargins recuo{16, 16, 16, 16};
        std::function<void()> aoTocar{};
        bool destacado = false; // strong border
    };

    explicit Cartao(Dados dados, QWidget* pai = nullptr);

    bool tocavel() const { return bool(m_aoTocar); }
    QWidget* filho() const { return m_filho; }

private:
    std::function<void()> m_aoTocar;
    QWidget* m_filho;
};
