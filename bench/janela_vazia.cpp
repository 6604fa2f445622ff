// The baseline of the launcher's start: an empty Qt window of the same size, shown at once.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow janela;
    janela.resize(1200, 800);
    janela.show();
    return QApplication::exec();
}
