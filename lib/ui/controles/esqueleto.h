#pragma once

#include <QWidget>

class QVariantAnimation;

// A block standing for content that is loading, as wide as the space it is given. Its fill
// moves between the raised and the highest surface colours while it is shown; with reduced
// motion it stays raised.
class Esqueleto : public QWidget {
    Q_OBJECT
public:
    struct Dados {
        qreal altura = 16;
        qreal raio = 8;
    };

    explicit Esqueleto(Dados dados, QWidget* pai = nullptr);

    // 0 at the raised colour, 1 at the highest surface colour.
    qreal fase() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    Dados m_dados;
    QVariantAnimation* m_animacao = nullptr; // made when first shown
};
