#pragma once

// Small views the shell's parts are built from: plain text that follows the palette, a tappable
// area that works from the mouse and the keyboard, and the progress ring.

#include "nucleo/cores.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;
class Transicao;

// Text drawn as plain text in a font and a palette colour, wrapped to at most `linhas` lines,
// the last one cut with an ellipsis. Its accessible name is the text.
class _Texto : public QWidget {
    Q_OBJECT
public:
    _Texto(const QFont& fonte, QColor Cores::*cor, int linhas = 1, qreal alturaDaLinha = 1.3,
           QWidget* pai = nullptr);

    const QString& texto() const { return m_texto; }
    void definirTexto(const QString& texto);
    // A palette colour, or a fixed one that wins over it while set.
    void definirCor(QColor Cores::*cor);
    void definirCorFixa(std::optional<QColor> cor);
    void definirFonte(const QFont& fonte);
    QColor cor() const;
    // The lines as drawn at `largura`.
    QStringList linhasEm(int largura) const;

    bool hasHeightForWidth() const override { return m_linhas > 1; }
    int heightForWidth(int largura) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int alturaDaLinha() const;

    QFont m_fonte;
    QColor Cores::*m_cor;
    std::optional<QColor> m_corFixa;
    int m_linhas;
    qreal m_alturaDaLinha;
    QString m_texto;
    int m_alturaPedida = -1; // the height at the width it was last given
};

// A view that is tapped: the pointing-hand cursor, a hover flag, a click or Space or Enter
// with the focus runs `tocado`, and a focus ring while it has the keyboard focus.
class _Tocavel : public QWidget {
    Q_OBJECT
public:
    explicit _Tocavel(QWidget* pai = nullptr);
    bool sobre() const { return m_sobre; }

protected:
    virtual void tocado() = 0;
    virtual void sobreMudou() { update(); }
    // The focus ring around `caixa`, when the focus came from the keyboard.
    void pintarFoco(QPainter& p, const QRectF& caixa, qreal raio);

    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool m_sobre = false;
    bool m_pressionado = false;
};

// A tappable wrapper around a content view.
class _Elevavelzinho : public _Tocavel {
    Q_OBJECT
public:
    _Elevavelzinho(QWidget* conteudo, std::function<void()> aoTocar, qreal raio = 14,
                   QWidget* pai = nullptr);
    QWidget* conteudo() const { return m_conteudo; }

protected:
    void tocado() override;

private:
    QWidget* m_conteudo;
    std::function<void()> m_aoTocar;
    qreal m_raio;
};

// An indefinite progress ring, `lado` px square, a quarter arc turning once a second in
// `cor`; still under reduced motion.
class _Anel : public QWidget {
    Q_OBJECT
public:
    _Anel(qreal lado, qreal traco, QColor Cores::*cor, QWidget* pai = nullptr);
    bool girando() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    qreal m_traco;
    QColor Cores::*m_cor;
    QVariantAnimation* m_giro;
};

// The brand's font, "Unbounded" 500, at a pixel size.
QFont fonteDaMarca(qreal tamanho);
