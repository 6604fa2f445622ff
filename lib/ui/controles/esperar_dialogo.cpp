#include "ui/controles/esperar_dialogo.h"

#include "base/assincrono.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QList>
#include <QPointer>

namespace {

QList<QPointer<QDialog>>& dialogosDoQtAbertos() {
    static QList<QPointer<QDialog>> lista;
    return lista;
}

// While its dialog is open, input meant for the dialog's window goes nowhere and a press
// brings the dialog forward, as modality would; the window's close still goes through.
// Installed on the application, a child of the dialog: gone with it.
class _EntradaRetida : public QObject {
public:
    _EntradaRetida(QDialog* dialogo, QWidget* janela)
        : QObject(dialogo), m_dialogo(dialogo), m_janela(janela) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* alvo, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            break;
        default:
            return false;
        }
        // Closed dialogs linger until deleted: only an open one holds the input.
        auto* widget = qobject_cast<QWidget*>(alvo);
        if (!widget || !m_janela || widget->window() != m_janela || !m_dialogo->isVisible())
            return false;
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::KeyPress) {
            m_dialogo->raise();
            m_dialogo->activateWindow();
        }
        // An accepted override keeps the window's shortcuts from firing.
        e->accept();
        return true;
    }

private:
    QDialog* m_dialogo;
    QPointer<QWidget> m_janela;
};

} // namespace

QCoro::Task<int> esperarDialogo(QDialog* dialogo) {
    // Closed either way, or gone with its parent: both end the wait.
    Completador<int> fim;
    QObject::connect(dialogo, &QDialog::finished, dialogo,
                     [fim](int r) mutable { fim.concluir(r); });
    QObject::connect(dialogo, &QObject::destroyed,
                     [fim]() mutable { fim.concluir(int(QDialog::Rejected)); });
    dialogosDoQtAbertos().removeAll(nullptr);
    dialogosDoQtAbertos().append(dialogo);
    if (QWidget* pai = dialogo->parentWidget())
        new _EntradaRetida(dialogo, pai->window());
    dialogo->setWindowModality(Qt::NonModal);
    dialogo->show();
    dialogo->raise();
    dialogo->activateWindow();
    const int r = co_await fim;
    co_return r;
}

void fecharDialogosAbertos() {
    const QList<QPointer<QDialog>> lista = std::exchange(dialogosDoQtAbertos(), {});
    for (const QPointer<QDialog>& d : lista)
        if (d && d->isVisible())
            d->reject();
}
