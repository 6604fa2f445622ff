// ctest-labels: ui
// The attachment picker, offscreen: Qt's own dialog with the confirm button "Anexar", several
// files at once, and nothing when the person cancels.
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "ui/conversa/escolher_anexos.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The picker creates its own dialog, so the test finds it among the top-level widgets. The
// visibility check matters: a QFileDialog that was built but never shown, like padrao below, is
// listed there too. Null means none is open, which the wait for closing relies on.
QFileDialog* dialogoAberto() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QFileDialog*>(w);
        if (d && d->isVisible())
            return d;
    }
    return nullptr;
}

// Looks up by role, so the button's text can be checked separately. Null when the dialog has no
// button box or no button has that role.
QPushButton* botao(QFileDialog* d, QDialogButtonBox::ButtonRole papel) {
    const auto* caixa = d->findChild<QDialogButtonBox*>();
    if (!caixa)
        return nullptr;
    for (QAbstractButton* b : caixa->buttons())
        if (caixa->buttonRole(b) == papel)
            return qobject_cast<QPushButton*>(b);
    return nullptr;
}

// The picker runs as the request box runs it: a task the test does not block on.
struct Escolha {
    QList<Anexo> anexos;
    bool acabou = false;
    QCoro::Task<> tarefa;

    // The task starts running here, up to its first suspension. tarefa is declared last so that
    // anexos and acabou are initialised before rodar can write to them through the pointer.
    Escolha() : tarefa(rodar(this)) {}
    static QCoro::Task<> rodar(Escolha* e) {
        e->anexos = co_await escolherAnexos();
        // Set after the result is stored, so once acabou is true anexos holds the final answer.
        e->acabou = true;
    }
};

} // namespace

class TestEscolherAnexos : public QObject {
    Q_OBJECT
private slots:
    void variosArquivosComAnexar();
    void cancelarDaListaVazia();
};

void TestEscolherAnexos::variosArquivosComAnexar() {
    AmbienteTeste amb;
    for (const char* nome : {"a.txt", "b.png", "c com branco.md"})
        escreverArquivo(amb.raiz() + u'/' + QString::fromUtf8(nome), "x");

    Escolha escolha;
    QFileDialog* d = nullptr;
    TV_ESPERAR((d = dialogoAberto()), 10000, u"no file dialog opened"_s);
    QPushButton* anexar = botao(d, QDialogButtonBox::AcceptRole);
    QVERIFY(anexar);
    QCOMPARE(anexar->text(), u"Anexar"_s);
    QCOMPARE(d->fileMode(), QFileDialog::ExistingFiles);
    QVERIFY(d->testOption(QFileDialog::DontUseNativeDialog));
    // No filter and no starting folder of its own: what a fresh dialog has.
    const QFileDialog padrao;
    QCOMPARE(d->nameFilters(), padrao.nameFilters());
    QCOMPARE(d->directory(), padrao.directory());

    d->setDirectory(amb.raiz());
    auto* nome = d->findChild<QLineEdit*>(u"fileNameEdit"_s);
    QVERIFY(nome);
    // Quotes separate the names, so the spaces in "c com branco.md" do not split it: two files
    // result, and b.png stays out.
    nome->setText(u"\"c com branco.md\" \"a.txt\""_s);
    // Read before the click, because d is not used once the dialog is accepted.
    const QStringList escolhidos = d->selectedFiles();
    QCOMPARE(escolhidos.size(), 2);
    TV_ESPERAR(anexar->isEnabled(), 5000, u"the confirm button stays disabled"_s);
    anexar->click();

    TV_ESPERAR(escolha.acabou, 10000, u"the picker did not return"_s);
    QList<Anexo> esperado;
    for (const QString& c : escolhidos)
        esperado << Anexo(c);
    QCOMPARE(escolha.anexos, esperado);
    // Compared as sets, so either order passes; indexes 0 and 1 exist because the checks above
    // fixed the size at two.
    QCOMPARE(QSet<QString>({escolha.anexos.at(0).caminho, escolha.anexos.at(1).caminho}),
             QSet<QString>({amb.raiz() + u"/a.txt"_s, amb.raiz() + u"/c com branco.md"_s}));
    TV_ESPERAR(!dialogoAberto(), 5000, u"the dialog stayed open"_s);
}

void TestEscolherAnexos::cancelarDaListaVazia() {
    AmbienteTeste amb;
    escreverArquivo(amb.raiz() + u"/a.txt"_s, "x");
    Escolha escolha;
    QFileDialog* d = nullptr;
    TV_ESPERAR((d = dialogoAberto()), 10000, u"no file dialog opened"_s);
    d->setDirectory(amb.raiz());
    // A name is filled in first, so the empty result shows that cancelling discards it.
    d->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(u"a.txt"_s);
    QPushButton* cancelar = botao(d, QDialogButtonBox::RejectRole);
    QVERIFY(cancelar);
    cancelar->click();
    TV_ESPERAR(escolha.acabou, 10000, u"the picker did not return"_s);
    QCOMPARE(escolha.anexos, QList<Anexo>());
}

QTEST_MAIN(TestEscolherAnexos)
#include "test_escolher_anexos.moc"
