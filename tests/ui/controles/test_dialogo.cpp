// ctest-labels: ui
// The shared in-window dialog keeps the keyboard: over a window with a field, a button and a
// shortcut of its own, Tab and Shift+Tab go round the dialog's controls only, Space and Enter
// press the focused one, focus given to a view beneath comes back, the shortcut beneath stays
// quiet, and the focus goes back to the field when the dialog closes, is deleted, or the
// newer of two dialogs closes. Also: a dialog that cannot be dismissed, and one that covers
// only part of the window.
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "ui/controles/botao.h"
#include "ui/controles/confirmar.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/fontes.h"
#include "ui/controles/tema.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// A window with a focused field, a button and a Ctrl+S shortcut of its own, each counting
// what reaches it.
struct Janela {
    AmbienteTeste amb;
    std::unique_ptr<Tema> janela = std::make_unique<Tema>(Cores::escuras());
    QLineEdit* campo = new QLineEdit(janela.get());
    Botao* atras = nullptr;
    QShortcut* atalho = new QShortcut(QKeySequence(u"Ctrl+S"_s), janela.get());
    int cliquesAtras = 0;
    int atalhos = 0;

    Janela() {
        janela->resize(640, 420);
        campo->setGeometry(20, 20, 200, 30);
        atras =
            new Botao({.texto = u"Atrás"_s, .aoTocar = [this] { ++cliquesAtras; }}, janela.get());
        atras->move(20, 360);
        QObject::connect(atalho, &QShortcut::activated, [this] { ++atalhos; });
        janela->show();
        janela->activateWindow();
        campo->setFocus();
    }
    ~Janela() { janela.reset(); }

    QWidget* foco() const { return janela->focusWidget(); }
    // A key pressed where the keyboard is.
    void tecla(Qt::Key k, Qt::KeyboardModifiers m = {}) const {
        QTest::keyClick(foco() ? foco() : janela.get(), k, m);
    }
    Dialogo* dialogo() const { return janela->findChild<Dialogo*>(); }
    Botao* botao(const QString& texto) const {
        for (Botao* b : janela->findChildren<Botao*>())
            if (b->text() == texto)
                return b;
        return nullptr;
    }
    QString descrever() const {
        const QWidget* f = foco();
        QString onde = !f ? u"nothing"_s
                       : qobject_cast<const Botao*>(f)
                           ? u"button "_s + static_cast<const Botao*>(f)->text()
                           : QString::fromLatin1(f->metaObject()->className());
        return u"focus on %1; clicks behind %2, shortcuts %3, field \"%4\""_s.arg(onde)
            .arg(cliquesAtras)
            .arg(atalhos)
            .arg(campo->text());
    }
};

// A dialog with two buttons, "Um" and "Dois", that count their presses.
struct DoisBotoes {
    int um = 0;
    int dois = 0;
    Dialogo* dialogo = nullptr;

    DoisBotoes(QWidget* contexto, Dialogo::Dados dados = {}) {
        auto* conteudo = new QWidget;
        auto* linha = new QHBoxLayout(conteudo);
        linha->addWidget(new Botao({.texto = u"Um"_s, .aoTocar = [this] { ++um; }}));
        linha->addWidget(new Botao({.texto = u"Dois"_s, .aoTocar = [this] { ++dois; }}));
        dados.conteudo = conteudo;
        dialogo = new Dialogo(contexto, dados);
        dialogo->mostrar();
    }
};

} // namespace

class TestDialogo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registrarFontes(); }
    void tecladoNaConfirmacao_data();
    void tecladoNaConfirmacao();
    void focoDadoAtrasVoltaEAtalhoCala();
    void apagadoDevolveOFoco();
    void doisDialogos();
    void naoDispensavel();
    void cobreSoUmaVista();
};

void TestDialogo::tecladoNaConfirmacao_data() {
    QTest::addColumn<QList<int>>("teclas"); // Tab, Backtab, Space, Enter or Escape
    QTest::addColumn<bool>("resposta");
    const int tab = Qt::Key_Tab, volta = Qt::Key_Backtab, espaco = Qt::Key_Space,
              enter = Qt::Key_Return, esc = Qt::Key_Escape;
    QTest::newRow("Tab, Espaço: cancelar") << QList<int>{tab, espaco} << false;
    QTest::newRow("Tab, Tab, Enter: a ação") << QList<int>{tab, tab, enter} << true;
    QTest::newRow("Shift+Tab, Espaço: a ação") << QList<int>{volta, espaco} << true;
    QTest::newRow("Shift+Tab duas vezes, Enter: cancelar")
        << QList<int>{volta, volta, enter} << false;
    QTest::newRow("Tab em volta, Espaço") << QList<int>{tab, tab, tab, tab, tab, espaco} << false;
    QTest::newRow("Tab em volta, Enter") << QList<int>{tab, tab, tab, tab, enter} << true;
    QTest::newRow("Enter antes de escolher não responde")
        << QList<int>{enter, espaco, esc} << false;
}

// Whatever is pressed, the keyboard never reaches the window beneath; the answer is the
// button pressed, and the focus goes back to the field.
void TestDialogo::tecladoNaConfirmacao() {
    QFETCH(QList<int>, teclas);
    QFETCH(bool, resposta);
    Janela j;
    QVERIFY(QTest::qWaitForWindowActive(j.janela.get()));
    QVERIFY(j.campo->hasFocus());
    QCoro::Task<bool> tarefa =
        confirmar(j.campo, u"Apagar"_s, u"Some para sempre."_s, u"Apagar?"_s, true);
    Dialogo* d = j.dialogo();
    QVERIFY(d);
    QCOMPARE(j.foco(), d);
    for (int i = 0; i < teclas.size(); ++i) {
        QVERIFY2(!tarefa.isReady(), qPrintable(j.descrever()));
        if (teclas[i] == Qt::Key_Backtab)
            j.tecla(Qt::Key_Tab, Qt::ShiftModifier);
        else
            j.tecla(Qt::Key(teclas[i]));
        if (i + 1 < teclas.size()) {
            QVERIFY2(j.foco() && (j.foco() == d || d->isAncestorOf(j.foco())),
                     qPrintable(j.descrever()));
        }
        QVERIFY2(j.cliquesAtras == 0 && j.campo->text().isEmpty(), qPrintable(j.descrever()));
    }
    QCOMPARE(aguardar(std::move(tarefa)), resposta);
    TV_ESPERAR(!j.dialogo(), 5000, j.descrever());
    QVERIFY2(j.campo->hasFocus(), qPrintable(j.descrever()));
    QCOMPARE(j.cliquesAtras, 0);
}

void TestDialogo::focoDadoAtrasVoltaEAtalhoCala() {
    Janela j;
    QVERIFY(QTest::qWaitForWindowActive(j.janela.get()));
    j.tecla(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(j.atalhos, 1);

    DoisBotoes dialogo(j.janela.get());
    j.tecla(Qt::Key_Tab);
    QCOMPARE(j.foco(), j.botao(u"Um"_s));
    // Something beneath asks for the focus: it comes back to where it was inside.
    j.campo->setFocus();
    QCOMPARE(j.foco(), j.botao(u"Um"_s));
    j.atras->setFocus();
    QCOMPARE(j.foco(), j.botao(u"Um"_s));
    // Typing and the shortcut reach nothing beneath.
    j.tecla(Qt::Key_A);
    j.tecla(Qt::Key_S, Qt::ControlModifier);
    j.tecla(Qt::Key_Space);
    QVERIFY2(j.campo->text().isEmpty() && j.atalhos == 1 && j.cliquesAtras == 0,
             qPrintable(j.descrever()));
    QCOMPARE(dialogo.um, 1);

    // Closed: the field has the keyboard again, and the shortcut works.
    dialogo.dialogo->fechar();
    QVERIFY2(j.campo->hasFocus(), qPrintable(j.descrever()));
    j.tecla(Qt::Key_A);
    j.tecla(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(j.campo->text(), u"a"_s);
    QCOMPARE(j.atalhos, 2);
}

void TestDialogo::apagadoDevolveOFoco() {
    Janela j;
    QVERIFY(QTest::qWaitForWindowActive(j.janela.get()));
    // Not the window's first stop, where Qt itself would put the focus of a deleted view.
    j.atras->setFocus();
    DoisBotoes dialogo(j.janela.get());
    j.tecla(Qt::Key_Tab);
    QCOMPARE(j.foco(), j.botao(u"Um"_s));
    delete dialogo.dialogo;
    TV_ESPERAR(j.atras->hasFocus(), 5000, j.descrever());
    // Tab goes on through the window as before.
    j.tecla(Qt::Key_Tab);
    QCOMPARE(j.foco(), j.campo);
}

void TestDialogo::doisDialogos() {
    Janela j;
    QVERIFY(QTest::qWaitForWindowActive(j.janela.get()));
    DoisBotoes primeiro(j.janela.get());
    j.tecla(Qt::Key_Tab);
    j.tecla(Qt::Key_Tab);
    Botao* doisDoPrimeiro = j.botao(u"Dois"_s);
    QCOMPARE(j.foco(), doisDoPrimeiro);

    // The newer one holds the keyboard; Tab goes round its own two buttons.
    DoisBotoes segundo(j.janela.get());
    for (int i = 0; i < 3; ++i) {
        j.tecla(Qt::Key_Tab);
        QVERIFY2(segundo.dialogo->isAncestorOf(j.foco()), qPrintable(j.descrever()));
    }
    j.tecla(Qt::Key_Return);
    QCOMPARE(segundo.um, 1);
    QCOMPARE(primeiro.um + primeiro.dois, 0);

    segundo.dialogo->fechar();
    QCOMPARE(j.foco(), doisDoPrimeiro);
    j.tecla(Qt::Key_Tab);
    QCOMPARE(j.foco()->parentWidget()->parentWidget(), primeiro.dialogo->painel());
    primeiro.dialogo->fechar();
    QVERIFY2(j.campo->hasFocus(), qPrintable(j.descrever()));
}

void TestDialogo::naoDispensavel() {
    Janela j;
    QVERIFY(QTest::qWaitForWindowActive(j.janela.get()));
    DoisBotoes dialogo(j.janela.get(), {.dispensavel = false});
    int dispensas = 0;
    connect(dialogo.dialogo, &Dialogo::dispensado, [&] { ++dispensas; });
    j.tecla(Qt::Key_Escape);
    QTest::mouseClick(dialogo.dialogo, Qt::LeftButton, {}, QPoint(3, 3));
    QCoreApplication::processEvents();
    QVERIFY(dialogo.dialogo->isVisible());
    QCOMPARE(dispensas, 0);
    QCOMPARE(j.cliquesAtras, 0);
}

// Over one view only: a view beside it keeps what the mouse gives it, one beneath does not.
void TestDialogo::cobreSoUmaVista() {
    Janela j;
    auto* tela = new QWidget(j.janela.get());
    tela->setGeometry(300, 0, 340, 420);
    auto* campoDaTela = new QLineEdit(tela);
    campoDaTela->setGeometry(10, 10, 200, 30);
    tela->show();
    QVERIFY(QTest::qWaitForWindowActive(j.janela.get()));
    DoisBotoes dialogo(j.janela.get(), {.largura = 300, .sobre = tela});
    QCOMPARE(dialogo.dialogo->geometry(), QRect(0, 0, 340, 420));
    QCOMPARE(dialogo.dialogo->parentWidget(), tela);
    j.tecla(Qt::Key_Tab);
    QCOMPARE(j.foco(), j.botao(u"Um"_s));
    campoDaTela->setFocus(Qt::MouseFocusReason);
    QCOMPARE(j.foco(), j.botao(u"Um"_s));
    j.campo->setFocus(Qt::MouseFocusReason);
    QCOMPARE(j.foco(), j.campo);
    j.tecla(Qt::Key_Tab);
    QCOMPARE(j.foco(), j.atras);
    // Tab from beside it to the field beneath lands inside it instead.
    j.tecla(Qt::Key_Tab);
    QCOMPARE(j.foco(), j.botao(u"Um"_s));
}

QTEST_MAIN(TestDialogo)
#include "test_dialogo.moc"
