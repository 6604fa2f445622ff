#pragma once

#include "ui/controles/tema.h"

#include <QColor>
#include <QMargins>
#include <QPointer>

// The in-window dialog that every dialog and card of the screens is shown in (the yes-or-no
// question of `confirmar`, the agent's permission question, ...): a dimmed backdrop over a
// view (the caller's whole window unless told otherwise) holding the caller's palette, and a
// rounded panel centred on it around the given content.
//
// It is modal for the mouse and the keyboard. Clicks never reach the views it covers. While it
// shows, the focus stays inside it: Tab and Shift+Tab go round its controls, and focus that
// anything gives to a view it covers comes back inside; shortcuts of the views it covers do
// not fire. When it hides or goes away, the focus goes back to the view that held it before.
// Of several dialogs over one window, the newest holds the keyboard. Escape, or a click on the
// backdrop, dismisses a dismissible dialog.
class Dialogo : public Tema {
    Q_OBJECT
public:
    struct Dados {
        QWidget* conteudo = nullptr; // taken over by the panel
        // The panel's width, padding included, and at most the covered view's less twice
        // `margem`.
        int largura = 428;
        // The panel's height; 0: what the content asks for at that width, at most
        // `alturaMaxima` when that is set. Always at most the covered view's less twice
        // `margem`.
        int altura = 0;
        int alturaMaxima = 0;
        QMargins recuo{24, 22, 24, 20};
        qreal raio = 18;
        // The least space between the panel and the covered view's edges.
        int margem = 16;
        // The panel's fill; its border is the line colour.
        QColor Cores::*fundo = &Cores::superficie;
        // Escape and a click on the backdrop dismiss it.
        bool dispensavel = true;
        // The backdrop's colour; none: black at 59 % over the dark palette, at 35 % over the
        // light one.
        QColor barreira{};
        // The view it covers; none: the window of the caller.
        QWidget* sobre = nullptr;
    };

    // Made hidden over its view, in the palette of `contexto`; `mostrar` shows it.
    Dialogo(QWidget* contexto, Dados dados);
    ~Dialogo() override;

    // Shows it above the covered view's children, the focus inside it.
    void mostrar();
    // Hides it (the focus goes back) and deletes it once control returns to the event loop.
    void fechar();

    QWidget* painel() const { return m_painel; }
    const Dados& dados() const { return m_dados; }

signals:
    // Escape or a click on the backdrop of a dismissible dialog; it closes right after.
    void dispensado();

protected:
    bool eventFilter(QObject* alvo, QEvent* e) override;
    bool focusNextPrevChild(bool proximo) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void _centrar();
    void _dispensar();
    void _prender();
    void _soltar(bool agora);
    bool _noTopo() const;
    bool _dentro(const QWidget* w) const;
    // The controls Tab stops at inside the dialog, in the window's focus order.
    QList<QWidget*> _paradas() const;
    void _trazerFoco(Qt::FocusReason motivo);

    Dados m_dados;
    QWidget* m_painel = nullptr;
    bool m_preso = false;
    // Where the focus was before it showed, and the last control inside that had it.
    QPointer<QWidget> m_antes;
    QPointer<QWidget> m_ultimo;
};
