// ctest-labels: ui
// Keeping the keyboard focus across a rebuild (ManterFoco): a view that builds its row of
// buttons again, beside a button outside it that stands for the side bar (where Qt hands the
// focus of a hidden control), in an active window. Where the focus lands for each kind of
// change, with the reason it had come for; a control that stays and one outside are not
// touched; a disabled replacement gets it back once enabled, also when the view around it is
// made again; and a key pressed after the rebuild acts on what the focus landed on, never
// outside.
#include "support/ambiente_teste.h"
#include "ui/controles/botao.h"
#include "ui/controles/fontes.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/tema.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Counts the focus events a view gets, and the presses of a button.
struct Contador : QObject {
    int entradas = 0;
    int saidas = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn)
            ++entradas;
        else if (e->type() == QEvent::FocusOut)
            ++saidas;
        return false;
    }
};

// A field that stays, above a row of buttons made again by montar(); a button's name is its
// key, and the presses are written down by name.
class VistaQueRefaz : public QWidget {
public:
    QLineEdit* campo = new QLineEdit;
    QHBoxLayout* fileira = new QHBoxLayout;
    QStringList apertos;
    QWidget* reserva = nullptr;

    VistaQueRefaz() {
        campo->setObjectName(u"campo"_s);
        auto* l = new QVBoxLayout(this);
        l->addWidget(campo);
        l->addLayout(fileira);
    }

    // `desligados` are made without an action, as a button busy with its work is (disabled,
    // and no Tab stop then); `deUmaVez` deletes the old buttons at once instead of hiding them
    // and deleting them later.
    void montar(const QStringList& nomes, const QStringList& desligados = {},
                bool deUmaVez = false) {
        ManterFoco foco(this, reserva);
        while (QLayoutItem* item = fileira->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                if (deUmaVez) {
                    delete w;
                } else {
                    w->hide();
                    w->deleteLater();
                }
            }
            delete item;
        }
        for (const QString& nome : nomes) {
            std::function<void()> acao = [this, nome] { apertos << nome; };
            if (desligados.contains(nome))
                acao = nullptr;
            auto* b = new Botao({.texto = nome, .aoTocar = acao});
            b->setObjectName(nome);
            fileira->addWidget(b);
        }
    }
    Botao* botao(const QString& nome) const {
        for (Botao* b : findChildren<Botao*>(nome))
            if (!b->isHidden() || !b->testAttribute(Qt::WA_WState_ExplicitShowHide))
                return b;
        return nullptr;
    }
};

struct Palco {
    AmbienteTeste amb;
    std::unique_ptr<Tema> janela = std::make_unique<Tema>();
    VistaQueRefaz* vista = new VistaQueRefaz;
    Botao* fora = nullptr;
    int aperosFora = 0;

    Palco() {
        auto* l = new QVBoxLayout(janela.get());
        l->addWidget(vista);
        vista->montar({u"a"_s, u"b"_s, u"c"_s});
        // Made after the row: next after its buttons in Qt's focus chain, as the side bar is
        // for a screen's rebuilt controls.
        fora = new Botao({.texto = u"fora"_s, .aoTocar = [this] { ++aperosFora; }});
        fora->setObjectName(u"fora"_s);
        l->addWidget(fora);
        janela->resize(500, 200);
        janela->show();
        QApplication::setActiveWindow(janela.get());
        if (!QTest::qWaitForWindowActive(janela.get()))
            qWarning("the window never became active");
        assentar();
    }
    static void assentar() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    static QString onde() {
        QWidget* f = QApplication::focusWidget();
        if (!f)
            return u"(none)"_s;
        return f->objectName().isEmpty() ? QString::fromLatin1(f->metaObject()->className())
                                         : f->objectName();
    }
};

} // namespace

class TestManterFoco : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registrarFontes(); }
    void ondeFica_data();
    void ondeFica();
    void desligadoEsperaSerLigado();
    void esperaAcabaQuandoAPessoaSai();
    void quemFicaNaoEhTocado();
    void focoForaNaoEhTocado();
    void aninhados();
    void esperaPassaAQuemEnvolve_data();
    void esperaPassaAQuemEnvolve();
};

void TestManterFoco::ondeFica_data() {
    QTest::addColumn<QString>("focado");
    QTest::addColumn<int>("motivo");
    QTest::addColumn<QStringList>("depois");
    QTest::addColumn<bool>("deUmaVez");
    QTest::addColumn<bool>("comReserva");
    QTest::addColumn<QString>("esperado");
    const QStringList abc{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("same key, Tab")
        << u"b"_s << int(Qt::TabFocusReason) << abc << false << false << u"b"_s;
    QTest::newRow("same key, click")
        << u"b"_s << int(Qt::MouseFocusReason) << abc << false << false << u"b"_s;
    QTest::newRow("deleted at once")
        << u"b"_s << int(Qt::TabFocusReason) << abc << true << false << u"b"_s;
    QTest::newRow("moved") << u"b"_s << int(Qt::TabFocusReason)
                           << QStringList{u"c"_s, u"a"_s, u"b"_s} << false << false << u"b"_s;
    QTest::newRow("gone: its place") << u"b"_s << int(Qt::TabFocusReason)
                                     << QStringList{u"a"_s, u"c"_s} << false << false << u"c"_s;
    QTest::newRow("gone, the last: the one before")
        << u"c"_s << int(Qt::BacktabFocusReason) << QStringList{u"a"_s, u"b"_s} << false << false
        << u"b"_s;
    QTest::newRow("gone, deleted at once")
        << u"b"_s << int(Qt::TabFocusReason) << QStringList{u"a"_s} << true << false << u"a"_s;
    QTest::newRow("gone, with a fallback")
        << u"b"_s << int(Qt::TabFocusReason) << QStringList{u"a"_s, u"c"_s} << false << true
        << u"campo"_s;
    // The field above the row is the view's first stop.
    QTest::newRow("nothing left") << u"a"_s << int(Qt::TabFocusReason) << QStringList{} << false
                                  << false << u"campo"_s;
}

void TestManterFoco::ondeFica() {
    QFETCH(QString, focado);
    QFETCH(int, motivo);
    QFETCH(QStringList, depois);
    QFETCH(bool, deUmaVez);
    QFETCH(bool, comReserva);
    QFETCH(QString, esperado);
    Palco p;
    if (comReserva)
        p.vista->reserva = p.vista->campo;
    Contador noFora;
    p.fora->installEventFilter(&noFora);
    p.vista->botao(focado)->setFocus(Qt::FocusReason(motivo));
    QCOMPARE(p.onde(), focado);

    p.vista->montar(depois, {}, deUmaVez);
    QCOMPARE(p.onde(), esperado);
    QWidget* agora = QApplication::focusWidget();
    QVERIFY(agora->isVisible());
    // A new control, not the old one on its way out.
    if (esperado != u"campo"_s)
        QCOMPARE(agora, p.vista->botao(esperado));
    // With the reason it had come for: the ring shows after the keyboard, not after a click
    // (a line edit is given the focus without selecting its text).
    const bool campo = qobject_cast<QLineEdit*>(agora);
    QCOMPARE(motivoDoFoco(agora), campo ? Qt::OtherFocusReason : Qt::FocusReason(motivo));
    if (campo)
        QVERIFY(!p.vista->campo->hasSelectedText());
    QCOMPARE(noFora.entradas, 0);
    p.assentar();
    QCOMPARE(p.onde(), esperado);
    QVERIFY(p.vista->findChildren<QWidget*>(u"_ancoraDoFoco"_s).isEmpty());

    // Space acts on where the focus is, never outside.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(p.aperosFora, 0);
    if (!campo)
        QCOMPARE(p.vista->apertos, QStringList{esperado});
}

void TestManterFoco::desligadoEsperaSerLigado() {
    // Pressed, the control is made again disabled while its work runs: nothing else takes the
    // focus meanwhile, and it has it back once enabled, with the ring.
    Palco p;
    p.vista->botao(u"b"_s)->setFocus(Qt::TabFocusReason);
    p.vista->montar({u"a"_s, u"b"_s, u"c"_s}, {u"b"_s});
    QWidget* segurando = QApplication::focusWidget();
    QVERIFY(segurando);
    QVERIFY2(p.vista->isAncestorOf(segurando) && !qobject_cast<Botao*>(segurando),
             qPrintable(p.onde()));
    p.assentar();
    QTest::keyClick(segurando, Qt::Key_Space);
    QCOMPARE(p.aperosFora, 0);
    QVERIFY(p.vista->apertos.isEmpty());

    // A rebuild with it still disabled goes on waiting.
    p.vista->montar({u"a"_s, u"b"_s, u"c"_s}, {u"b"_s});
    QCOMPARE(QApplication::focusWidget(), segurando);
    p.vista->montar({u"a"_s, u"b"_s, u"c"_s});
    QCOMPARE(QApplication::focusWidget(), p.vista->botao(u"b"_s));
    QCOMPARE(motivoDoFoco(p.vista->botao(u"b"_s)), Qt::TabFocusReason);
    p.assentar();
    QVERIFY(p.vista->findChildren<QWidget*>(u"_ancoraDoFoco"_s).isEmpty());
}

void TestManterFoco::esperaAcabaQuandoAPessoaSai() {
    // The person moves on while the control is disabled: a later rebuild leaves the focus
    // where the person put it.
    Palco p;
    p.vista->botao(u"b"_s)->setFocus(Qt::TabFocusReason);
    p.vista->montar({u"a"_s, u"b"_s}, {u"b"_s});
    p.fora->setFocus(Qt::MouseFocusReason);
    p.assentar();
    QVERIFY(p.vista->findChildren<QWidget*>(u"_ancoraDoFoco"_s).isEmpty());
    p.vista->montar({u"a"_s, u"b"_s});
    QCOMPARE(p.onde(), u"fora"_s);
}

void TestManterFoco::quemFicaNaoEhTocado() {
    // The field is not part of what is made again: typing in it goes on without a focus event.
    Palco p;
    p.vista->campo->setFocus(Qt::TabFocusReason);
    p.vista->campo->setText(u"oi"_s);
    Contador noCampo;
    p.vista->campo->installEventFilter(&noCampo);
    p.vista->montar({u"x"_s});
    QCOMPARE(QApplication::focusWidget(), p.vista->campo);
    QCOMPARE(noCampo.saidas, 0);
    QCOMPARE(noCampo.entradas, 0);
    QCOMPARE(p.vista->campo->text(), u"oi"_s);
}

void TestManterFoco::focoForaNaoEhTocado() {
    Palco p;
    p.fora->setFocus(Qt::TabFocusReason);
    Contador noFora;
    p.fora->installEventFilter(&noFora);
    p.vista->montar({u"a"_s});
    QCOMPARE(p.onde(), u"fora"_s);
    QCOMPARE(noFora.saidas, 0);
}

void TestManterFoco::aninhados() {
    // A rebuild inside another (a part that builds a part of its own) leaves the focus to the
    // outer one, which finds the control.
    Palco p;
    p.vista->botao(u"c"_s)->setFocus(Qt::TabFocusReason);
    {
        ManterFoco fora(p.vista);
        p.vista->montar({u"a"_s, u"b"_s});
        p.vista->montar({u"b"_s, u"c"_s});
    }
    QCOMPARE(QApplication::focusWidget(), p.vista->botao(u"c"_s));
}

void TestManterFoco::esperaPassaAQuemEnvolve_data() {
    QTest::addColumn<bool>("refeita");
    QTest::newRow("the part made again, its control enabled") << true;
    QTest::newRow("the part gone: the fallback") << false;
}

void TestManterFoco::esperaPassaAQuemEnvolve() {
    // The control was made again disabled, its part holding the focus for it; then the view
    // around that part is made again (the part goes, the stand-in with it): the outer rebuild
    // takes the waiting over, and the focus lands on the control's new one, or on the
    // fallback, never outside nor nowhere.
    QFETCH(bool, refeita);
    Palco p;
    p.vista->setObjectName(u"vista"_s);
    auto* caixa = new QLineEdit;
    caixa->setObjectName(u"caixa"_s);
    p.janela->layout()->addWidget(caixa);
    p.assentar();
    p.vista->botao(u"b"_s)->setFocus(Qt::TabFocusReason);
    p.vista->montar({u"a"_s, u"b"_s, u"c"_s}, {u"b"_s});
    QVERIFY2(p.vista->isAncestorOf(QApplication::focusWidget()), qPrintable(p.onde()));
    Contador noFora;
    p.fora->installEventFilter(&noFora);
    {
        ManterFoco foco(p.janela.get(), caixa);
        p.vista->hide();
        p.vista->deleteLater();
        if (refeita) {
            auto* nova = new VistaQueRefaz;
            nova->setObjectName(u"vista"_s);
            nova->montar({u"a"_s, u"b"_s, u"c"_s});
            static_cast<QVBoxLayout*>(p.janela->layout())->insertWidget(0, nova);
            p.vista = nova;
        }
    }
    const QString esperado = refeita ? u"b"_s : u"caixa"_s;
    QCOMPARE(p.onde(), esperado);
    if (refeita) {
        QCOMPARE(QApplication::focusWidget(), p.vista->botao(u"b"_s));
        QCOMPARE(motivoDoFoco(QApplication::focusWidget()), Qt::TabFocusReason);
    }
    p.assentar();
    QCOMPARE(p.onde(), esperado);
    QCOMPARE(noFora.entradas, 0);
    QVERIFY(p.janela->findChildren<QWidget*>(u"_ancoraDoFoco"_s).isEmpty());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(p.aperosFora, 0);
    if (refeita)
        QCOMPARE(p.vista->apertos, QStringList{u"b"_s});
}

QTEST_MAIN(TestManterFoco)
#include "test_manter_foco.moc"
