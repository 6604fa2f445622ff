#include "janela_principal.h"
#include "main/inicio.h"
#include "plataforma/janela.h"
#include "plataforma/pedido_de_saida.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>

int main(int argc, char** argv) {
    // Null where no window can be shown: the reason is on standard error and in the log.
    const auto app = Inicio::criarAplicacao(argc, argv);
    if (!app)
        return 1;
    // The title bar and the task switcher show the app's mark; the desktop file name lets
    // desktops match the window to its menu entry.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/marca/simbolo.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("tolvendo"));

    // Everything the run needs is owned here and goes in the reverse order: the start-up's
    // task, the exit request and the window manager (the app library holds them by pointer
    // and guard), then the application. The window goes before them, by hand, with the root
    // view it hosts; the app library may have deleted it already (a close destroys it).
    // Hidden until the start-up shows it; the window channel needs its native window now.
    QPointer<JanelaPrincipal> janela = new JanelaPrincipal;
    janela->winId();
    // The app library raises this window only through the window channel; the handler holds
    // the window weakly.
    Janela::servir(janela->windowHandle());
    GerenteDaJanelaPrincipal gerente(janela);
    PedidoDeSaida pedido;

    // Everything else is the app library's: start-up, the root view, the exit.
    const QCoro::Task<QWidget*> abertura =
        Inicio::abrir({.gerente = &gerente, .pedido = &pedido, .hospedar = [janela](QWidget* raiz) {
                           if (janela)
                               janela->hospedar(raiz);
                       }});
    const int codigo = QApplication::exec();
    delete janela.data();
    return codigo;
}
