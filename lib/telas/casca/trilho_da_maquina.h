#pragma once

#include "base/aviso_por_quadro.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <chrono>

class QHBoxLayout;
class QVariantAnimation;
class _Texto;

// The status dot of the machine rail: 7 px, the brand green fading with the pulse and a glow of
// the same green while active (fully opaque under reduced motion), else a plain dot in the
// strong line colour. The view leaves room around the dot for the glow.
class _Pontinho : public QWidget {
    Q_OBJECT
public:
    static constexpr int lado = 7;
    static constexpr int folga = 5; // room for the glow on each side

    explicit _Pontinho(QWidget* pai = nullptr);
    void definir(bool ativo, qreal pulso);
    bool ativo() const { return m_ativo; }
    // The dot's opacity as drawn.
    qreal opacidade() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_ativo = false;
    qreal m_pulso = 0;
};

// A 1 x 11 px line in the line colour with 10 px on each side.
class _Divisor : public QWidget {
    Q_OBJECT
public:
    explicit _Divisor(QWidget* pai = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The elapsed time since a start, as Fmt::cronometro writes it, from the application's clock;
// it ticks every second while it is shown.
class _Cronometro : public QWidget {
    Q_OBJECT
public:
    explicit _Cronometro(QWidget* pai = nullptr);
    void definirInicio(const QDateTime& inicio);
    QString texto() const;
    // Reads the clock again.
    void atualizar();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QDateTime m_inicio;
    QString m_texto;
    QTimer m_tique;
};

// The 30 px strip across the bottom of the shell: what the machine runs right now. It follows
// Maquina::eu through a frame-coalesced notice of its own (the registry notifies once per output
// chunk of any process), so it redraws at most once per frame; its words follow the session's
// language. A tap, or Space or Enter with the focus, goes to the machine screen.
class TrilhoDaMaquina : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds periodoDoPulso{1600};
    static constexpr int altura = 30;

    explicit TrilhoDaMaquina(QWidget* pai = nullptr);

    // How many times it has rebuilt its content from the registry.
    int reconstrucoes() const { return m_reconstrucoes; }
    bool pulsando() const;
    _Pontinho* pontinho() const { return m_pontinho; }
    _Cronometro* cronometro() const { return m_cronometro; }
    // The texts shown, left to right, of the visible parts: label, command, elapsed time or the
    // idle text, the count and the system's name.
    QStringList textos() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void _conferirPulso();
    void _reconstruir();
    // Its own words in the current language, when that changed.
    void _traduzir();

    AvisoPorQuadro m_aviso;
    QVariantAnimation* m_pulso;
    _Pontinho* m_pontinho;
    _Texto* m_rotulo;
    _Divisor* m_divisor1;
    _Texto* m_comando;
    _Divisor* m_divisor2;
    _Cronometro* m_cronometro;
    _Texto* m_parado;
    _Texto* m_contagem;
    QWidget* m_depoisDaContagem;
    _Texto* m_sistema;
    int m_reconstrucoes = 0;
    bool m_pressionado = false;
    QString m_idioma; // of the words shown
};
