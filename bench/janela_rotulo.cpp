// The baseline of the launcher's start to its home screen: a window of the same size that
// registers the bundled font it draws with and paints one label in it, shown at once.
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QFontDatabase::addApplicationFont(QStringLiteral(TOLVENDO_FONTE_DO_ROTULO));
    QMainWindow janela;
    auto* rotulo = new QLabel(QStringLiteral("Tolvendo"));
    rotulo->setFont(QFont(QStringLiteral("Geist"), 14));
    janela.setCentralWidget(rotulo);
    janela.resize(1200, 800);
    janela.show();
    return QApplication::exec();
}
