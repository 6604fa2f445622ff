#pragma once

#include <QWidget>

// The focus ring of a view whose children cover what it paints (a tappable box around other
// views), or that leaves the ring's room around what it paints (the switch): a child of that
// view, as large as it, kept above its siblings and transparent to the mouse, shown while the
// view has the focus unless a click gave it.
class AnelDeFoco : public QWidget {
    Q_OBJECT
public:
    AnelDeFoco(QWidget* vista, qreal raio);

protected:
    bool eventFilter(QObject* alvo, QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* m_vista;
    qreal m_raio;
};
