#pragma once

// For the tests of the keyboard focus across rebuilds: where the focus is, and a button beside
// the screen that stands for the side bar's card (Space on it opens the assistant, so a focus
// handed there by Qt is a key acting where the person did not aim).

#include "ui/controles/botao.h"
#include "ui/controles/manter_foco.h"

#include <QApplication>
#include <QBoxLayout>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTest>

// The focused view by its key in its window, or "(none)".
inline QString ondeEstaOFoco() {
    QWidget* f = QApplication::focusWidget();
    return f ? ManterFoco::chaveDe(f, f->window()) : QStringLiteral("(none)");
}

// Counts the times the focus comes to the view it watches, a child of that view: a rebuild
// may hand the focus there and take it back within one pass, which the end state hides.
class ContadorDeFocos : public QObject {
public:
    explicit ContadorDeFocos(QWidget* vista) : QObject(vista) { vista->installEventFilter(this); }
    int vezes = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn)
            ++vezes;
        return false;
    }
};

struct BotaoAoLado {
    int apertos = 0;
    Botao* botao;
    ContadorDeFocos* focos;

    // First in the box layout of `janela`.
    explicit BotaoAoLado(QWidget* janela) {
        botao = new Botao(
            {.texto = QStringLiteral("Assistente pessoal"), .aoTocar = [this] { ++apertos; }});
        focos = new ContadorDeFocos(botao);
        static_cast<QBoxLayout*>(janela->layout())->insertWidget(0, botao);
    }
    // The window made active, as a person's is: Qt moves the focus only in an active window.
    static bool ativar(QWidget* janela) {
        QApplication::setActiveWindow(janela);
        return QTest::qWaitForWindowActive(janela);
    }
};

// The controls outside `vista` that the focus went to while it lives, by their keys: a view that
// builds its controls again with the focus inside never hands it out, not even for a moment (a
// key pressed then would act there). Nowhere for a moment is no place: a deleted control leaves
// the focus nowhere until its guard gives it on, within the same call.
class RastroDoFoco {
public:
    explicit RastroDoFoco(QWidget* vista) : m_vista(vista) {
        m_ligacao =
            QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget*, QWidget* agora) {
                if (agora && m_vista && !m_vista->isAncestorOf(agora))
                    m_fora << ManterFoco::chaveDe(agora, agora->window());
            });
    }
    ~RastroDoFoco() { QObject::disconnect(m_ligacao); }
    RastroDoFoco(const RastroDoFoco&) = delete;
    RastroDoFoco& operator=(const RastroDoFoco&) = delete;

    const QStringList& fora() const { return m_fora; }

private:
    QPointer<QWidget> m_vista;
    QStringList m_fora;
    QMetaObject::Connection m_ligacao;
};
