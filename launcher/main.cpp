#include "main/inicio.h"
#include "plataforma/janela.h"

#include <QApplication>
#include <QColor>
#include <QMainWindow>
#include <QPalette>

int main(int argc, char** argv) {
    // Null where no window can be shown: the reason is on standard error and in the log.
    const auto app = Inicio::criarAplicacao(argc, argv);
    if (!app)
        return 1;
    QApplication::setApplicationName(QStringLiteral("Tolvendo"));

    QMainWindow janela;
    janela.setWindowTitle(QStringLiteral("Tolvendo"));
    QPalette paleta = janela.palette();
    paleta.setColor(QPalette::Window, QColor::fromRgba(0xFF06070B));
    janela.setPalette(paleta);
    janela.resize(1200, 800);
    janela.setCentralWidget(Inicio::criarRaiz(&janela));
    janela.show();
    // The app library raises this window only through the window channel; the handler holds
    // the window weakly.
    Janela::servir(janela.windowHandle());
    // The run's start-up and exit duties live in the app library.
    Inicio::ligar(*app);
    return QApplication::exec();
}
