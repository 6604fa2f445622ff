#pragma once

#include <QWidget>

// A pill-shaped track with a share filled from the left. At 85 % the fill turns amber and at
// 99.5 % red, unless `semAlerta` (remaining balances never warn); a small non-zero share
// always shows as at least 2 % of the track.
class Barra : public QWidget {
    Q_OBJECT
public:
    struct Dados {
        qreal fracao = 0; // clamped to 0..1
        qreal altura = 6;
        bool aurora = false;    // the brand gradient below the warning levels
        bool semAlerta = false; // never the warning colours
    };

    enum class Nivel { normal, ambar, vermelho };

    explicit Barra(Dados dados, QWidget* pai = nullptr);

    qreal fracao() const; // clamped
    Nivel nivel() const;
    // Filled width for a track `largura` wide.
    qreal larguraPreenchida(qreal largura) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Dados m_dados;
};
