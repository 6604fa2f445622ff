#pragma once

#include <QAbstractButton>
#include <QIcon>

#include <functional>

class QVariantAnimation;
class Transicao;

enum class TipoBotao { primario, aurora, contorno, fantasma, perigo };

// The application's button. Enabled when it has an action and is not loading; a disabled one
// is drawn at 55 % opacity (the primary and gradient kinds: a faint fill under a label in the
// text colour), ignores clicks and keeps the arrow cursor. With the focus, Space or Enter
// presses it, and the focus ring shows unless a click gave the focus. Its label is drawn as
// plain text and is its accessible name.
class Botao : public QAbstractButton {
    Q_OBJECT
public:
    struct Dados {
        QString texto{};
        std::function<void()> aoTocar{}; // none: disabled
        TipoBotao tipo = TipoBotao::primario;
        QIcon icone{};           // before the label
        bool carregando = false; // a progress ring in place of the icon; disabled
        bool largo = false;      // the whole available width
        bool compacto = false;   // the small size
    };

    explicit Botao(Dados dados, QWidget* pai = nullptr);

    const Dados& dados() const { return m_dados; }
    TipoBotao tipo() const { return m_dados.tipo; }
    // Whether the mouse is over it (also when disabled).
    bool sobre() const { return m_sobre; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void atualizarBrilho();

    Dados m_dados;
    bool m_sobre = false;
    bool m_anel = false; // the focus ring: focused, not by a click
    Transicao* m_hover;
    QVariantAnimation* m_giro = nullptr; // the loading ring, made when first shown
};
