#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QTimer>

#include <chrono>
#include <functional>

class Transicao;

// The round icon button used across the app: a circle with an icon at half its diameter,
// either filled with the brand gradient (white icon, blue glow while enabled) or on the
// surface colour with a line border that rises while hovered. Enabled only with an action;
// without one it is drawn at 55 % opacity, keeps the arrow cursor and ignores clicks. It is
// announced as a button named by its label, which it also shows as a tooltip. With the
// focus, Space or Enter presses it, and the focus ring shows unless a click gave the focus.
class BotaoRedondo : public QAbstractButton {
    Q_OBJECT
public:
    struct Dados {
        QIcon icone{};
        QString rotulo{};
        std::function<void()> aoTocar{}; // none: disabled
        qreal tamanho = 36;              // the diameter
        bool cheio = false;              // filled with the brand gradient
    };

    // How long fill and border changes take; reduced motion makes them instant.
    static constexpr std::chrono::milliseconds duracaoPadrao{160};
    static constexpr std::chrono::milliseconds atrasoDaDica{500};

    explicit BotaoRedondo(Dados dados, QWidget* pai = nullptr);

    const Dados& dados() const { return m_dados; }
    // Another action (none disables it), fill or label, without building another button.
    void definirAoTocar(std::function<void()> aoTocar);
    void definirCheio(bool cheio);
    void definirRotulo(const QString& rotulo);

    // The time of the fill and hover transitions (tests shorten or lengthen it).
    void definirDuracao(std::chrono::milliseconds duracao);
    std::chrono::milliseconds duracao() const;

    // Whether the pointer is over it (also when disabled).
    bool sobre() const { return m_sobre; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void atualizarEstado();
    void atualizarBrilho();

    Dados m_dados;
    bool m_sobre = false;
    bool m_anel = false; // the focus ring: focused, not by a click
    Transicao* m_hover;
    Transicao* m_cheio;
    QTimer m_dica;
};
