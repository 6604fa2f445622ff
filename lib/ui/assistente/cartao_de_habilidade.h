#pragma once

#include "ui/assistente/habilidade.h"
#include "ui/controles/em_vista.h"

#include <QCoroTask>
#include <QPixmap>
#include <QWidget>

#include <chrono>

class QPainter;
class QVariantAnimation;

// The animated picture at the top of a skill card: a gradient of the card's colours, a glow
// drifting with the animation, a mock window and the card's icon. The animation repeats every
// 5200 + 260 x index ms (so the cards never move in step), runs only while the art is shown
// and never under reduced motion, where it stands still at 0.35. The mock window and the icon
// never move: they are drawn once into a picture kept at the screen's pixel ratio.
class ArteDaHabilidade : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal alturaPadrao = 104;
    static constexpr qreal valorParado = 0.35;
    // The glow drifts at most 26 x 0.35 x 2 pi px per period, about 11 px a second on the
    // fastest card: a frame every 100 ms moves it about a pixel, which the eye takes as smooth.
    static constexpr std::chrono::milliseconds quadro{100};

    ArteDaHabilidade(Habilidade habilidade, int indice, QWidget* pai = nullptr);

    static std::chrono::milliseconds periodoPara(int indice);
    std::chrono::milliseconds periodo() const { return periodoPara(m_indice); }

    // Set by the card it sits in: the art then paints the card's surface below its rounded
    // corners and is opaque, so a frame repaints the art alone and nothing behind it.
    void definirNaSuperficie(bool naSuperficie);
    void definirSobre(bool sobre);
    bool sobre() const { return m_sobre; }
    // Moves the animation to `fase` (0 to 1) and repaints: what tests and the gallery use.
    void definirFase(qreal fase);
    // The value drawn: the phase, or 0.35 under reduced motion.
    qreal valor() const;
    // Whether it repeats: shown and not under reduced motion (also while paused out of sight:
    // scrolled away or its window not exposed, until it is painted again).
    bool animando() const;
    // Whether it waits out of sight for its next paint.
    bool emPausa() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    const QPixmap& camadaParada(); // the mock window and the icon, drawn on first need
    // The frame over the clip set: rounded at the corners when `arredondar`.
    void pintarFaixa(QPainter& p, bool arredondar);

    Habilidade m_habilidade;
    int m_indice;
    bool m_sobre = false;
    bool m_naSuperficie = false;
    LacoEmVista* m_ar;
    QPixmap m_camada;
    QSize m_tamanhoDaCamada;
    bool m_camadaSobre = false;
};

// A skill card: a rounded box with the card's art, its title (one line) and its text (two
// lines), both elided and drawn as plain text. While the pointer is over it, its border takes
// the first colour at 55 %, a glow of the second colour at 16 % surrounds it and it rises by
// 3 px, over 170 ms (at once under reduced motion); the rise is kept inside its own geometry so
// the grid around it never moves. A click, or Space or Enter with the focus, runs
// abrirHabilidade; further taps are ignored until that ends.
class CartaoDeHabilidade : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds duracaoDoSobre{170};
    static constexpr int subida = 3;

    CartaoDeHabilidade(Habilidade habilidade, int indice, QWidget* pai = nullptr);

    const Habilidade& habilidade() const { return m_habilidade; }
    int indice() const { return m_indice; }
    ArteDaHabilidade* arte() const { return m_arte; }
    bool sobre() const { return m_sobre; }
    // While its tap's routine runs.
    bool ocupado() const { return m_ocupado; }
    // The title and text as drawn (the text's lines joined by "\n"), after eliding.
    QString tituloMostrado() const;
    QString textoMostrado() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool event(QEvent* e) override;

private:
    void irPara(qreal alvo); // moves the hover share
    void tocar();
    QCoro::Task<> rodarToque();
    void aplicarSobre(); // places the art and sets the glow for the hover share
    int alturaDoTitulo() const;
    qreal larguraDoTexto() const;
    int alturaDoTexto() const;

    Habilidade m_habilidade;
    int m_indice;
    ArteDaHabilidade* m_arte;
    QVariantAnimation* m_transicao;
    qreal m_t = 0; // the hover share, 0 to 1
    bool m_sobre = false;
    bool m_ocupado = false;
    bool m_pressionado = false;
};
