// ctest-labels: telas
// The screens' folder picker where the session offers no desktop picker: Qt's own dialog,
// speaking the app's language (Qt's translations for its buttons and labels, our text for the
// confirm button), following a change of language, giving the folder picked or none.
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "telas/casca/casca.h"
#include "ui/controles/esperar_dialogo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QFileDialog* dialogoAberto(QWidget* janela) {
    for (QFileDialog* d : janela->findChildren<QFileDialog*>())
        if (d->isVisible())
            return d;
    return nullptr;
}

QString textoDoBotao(QFileDialog* d, QDialogButtonBox::StandardButton qual) {
    const auto* caixa = d->findChild<QDialogButtonBox*>();
    const QAbstractButton* b = caixa ? caixa->button(qual) : nullptr;
    return b ? b->text() : QString();
}

} // namespace

class TestEscolherPasta : public QObject {
    Q_OBJECT
private slots:
    void dialogoDoQtNoIdiomaDoApp_data();
    void dialogoDoQtNoIdiomaDoApp();
    void janelaSeFechaComOSeletorAberto();
    void cleanup() { T::idioma = u"pt"_s; }
};

// In sequence, so a later row also shows the language changing under a running app.
void TestEscolherPasta::dialogoDoQtNoIdiomaDoApp_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<QString>("cancelar");
    QTest::addColumn<QString>("procurarEm");
    QTest::addColumn<bool>("escolhe");
    QTest::newRow("pt, escolhe") << u"pt"_s << u"Cancelar"_s << u"Procurar em:"_s << true;
    QTest::newRow("en, cancela") << u"en"_s << u"Cancel"_s << u"Look in:"_s << false;
    QTest::newRow("es, escolhe") << u"es"_s << u"Cancelar"_s << u"Ver en:"_s << true;
    QTest::newRow("pt de novo, cancela") << u"pt"_s << u"Cancelar"_s << u"Procurar em:"_s << false;
}

void TestEscolherPasta::dialogoDoQtNoIdiomaDoApp() {
    QFETCH(QString, idioma);
    QFETCH(QString, cancelar);
    QFETCH(QString, procurarEm);
    QFETCH(bool, escolhe);
    AmbienteTeste amb;
    // No session bus: no desktop picker to ask.
    amb.remover("DBUS_SESSION_BUS_ADDRESS");
    amb.definir("XDG_RUNTIME_DIR", amb.raiz());
    T::idioma = idioma;
    const QString pasta = amb.raiz() + u"/meu projeto"_s;
    QVERIFY(QDir().mkpath(pasta));

    QWidget janela;
    janela.resize(900, 700);
    janela.show();
    QCoro::Task<std::optional<QString>> escolha = escolherPasta(&janela, amb.raiz());
    QFileDialog* d = nullptr;
    TV_ESPERAR((d = dialogoAberto(&janela)) != nullptr, 20000, u"no dialog"_s);
    QCOMPARE(textoDoBotao(d, QDialogButtonBox::Cancel), cancelar);
    QCOMPARE(d->labelText(QFileDialog::LookIn), procurarEm);
    QCOMPARE(d->labelText(QFileDialog::Accept), T::x(u"abrir_pasta_escolher"_s));
    QCOMPARE(QDir(d->directory()).canonicalPath(), QDir(amb.raiz()).canonicalPath());

    if (escolhe) {
        d->selectFile(pasta);
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
    } else {
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    }
    const std::optional<QString> escolhida = aguardar(std::move(escolha));
    if (escolhe) {
        QVERIFY(escolhida);
        QCOMPARE(QDir(*escolhida).canonicalPath(), QDir(pasta).canonicalPath());
    } else {
        QVERIFY2(!escolhida, qPrintable(escolhida.value_or(QString())));
    }
}

// The picker keeps input off its window as a modal one would, but leaves the window free to be
// closed (Qt drops a window manager's close for a window under a modal dialog), and the exit's
// clean-up closes it, ending the wait for it at once.
void TestEscolherPasta::janelaSeFechaComOSeletorAberto() {
    AmbienteTeste amb;
    amb.remover("DBUS_SESSION_BUS_ADDRESS");
    amb.definir("XDG_RUNTIME_DIR", amb.raiz());
    QWidget janela;
    janela.resize(900, 700);
    auto* botao = new QPushButton(u"Abrir"_s, &janela);
    int cliques = 0;
    connect(botao, &QPushButton::clicked, [&cliques] { ++cliques; });
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela));
    QCoro::Task<std::optional<QString>> escolha = escolherPasta(&janela, amb.raiz());
    QFileDialog* d = nullptr;
    TV_ESPERAR((d = dialogoAberto(&janela)) != nullptr, 20000, u"no dialog"_s);

    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(d->windowModality(), Qt::NonModal);
    QTest::mouseClick(botao, Qt::LeftButton);
    QTest::keyClick(botao, Qt::Key_Space);
    QCOMPARE(cliques, 0);

    fecharDialogosAbertos();
    QVERIFY(!d->isVisible());
    QVERIFY(!aguardar(std::move(escolha)));
    // The window is its own again.
    QTest::mouseClick(botao, Qt::LeftButton);
    QCOMPARE(cliques, 1);
}

QTEST_MAIN(TestEscolherPasta)
#include "test_escolher_pasta.moc"
