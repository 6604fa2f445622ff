#pragma once

#include <QAbstractButton>

class Transicao;

// An on/off switch: a checkable button announced with its title, drawn as a 36 x 20 track
// (the accent colour when on, the strong line colour when off) with a white knob that slides
// over 160 ms, at once under reduced motion. Space toggles it from the keyboard; the focus
// ring of the other controls shows around the track while the keyboard is on it.
class Interruptor : public QAbstractButton {
    Q_OBJECT
public:
    explicit Interruptor(const QString& titulo, QWidget* pai = nullptr);
    // Where the knob is drawn, 0 (off) to 1 (on).
    qreal posicao() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Transicao* m_transicao;
};
