// ctest-labels: ui
// The shared controls by keyboard: each kind of button, the choice menu's button, the switch
// and a tappable card show the focus ring when Tab brings the focus, in both palettes, and
// none when a click does; Enter
// presses the round button and opens the choice menu, whose entries the arrows and Enter
// choose; a disabled primary or gradient button keeps its label readable.
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "ui/controles/botao.h"
#include "ui/controles/botao_redondo.h"
#include "ui/controles/cartao.h"
#include "ui/controles/controle.h"
#include "ui/controles/fontes.h"
#include "ui/controles/icones.h"
#include "ui/controles/interruptor.h"
#include "ui/controles/seletor_menu.h"
#include "ui/controles/tema.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using Plataforma::PreferenciasDoDesktop;

namespace {

// A palette holder on screen, reduced motion, with one control placed in it.
struct PalcoDoFoco {
    AmbienteTeste amb;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> tema;

    explicit PalcoDoFoco(const Cores& cores) {
        amb.definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
        desktop = std::make_unique<PreferenciasDoDesktop>();
        tema = std::make_unique<Tema>(cores);
        tema->seguir(&cores == &Cores::claras() ? Aparencia::claro : Aparencia::escuro, *desktop);
        tema->resize(400, 120);
    }
    QWidget* por(QWidget* w) {
        w->setParent(tema.get());
        w->move(20, 20);
        w->resize(w->sizeHint());
        tema->show();
        w->show();
        QApplication::setActiveWindow(tema.get());
        if (!QTest::qWaitForWindowActive(tema.get()))
            qWarning("the stage never became the active window");
        return w;
    }
};

QImage fotoDe(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

bool perto(const QColor& a, const QColor& b, int tolerancia = 40) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <
           tolerancia;
}

// Whether `controle` shows the ring as its window draws it: at the middle of its left edge,
// two pixels of the palette's blue and then one of what lies behind the control, the gap that
// sets the ring apart from any fill (the gradient starts in that same blue).
bool temAnel(QWidget* controle, const Cores& c) {
    const QImage janela = controle->window()->grab().toImage();
    const QPoint meio = controle->mapTo(controle->window(), QPoint(0, controle->height() / 2));
    // Just outside the control: what lies behind it, with the gradient's glow where it has one.
    const QColor atras = janela.pixelColor(meio.x() - 1, meio.y());
    return perto(janela.pixelColor(meio.x(), meio.y()), c.azul) &&
           perto(janela.pixelColor(meio.x() + 1, meio.y()), c.azul) &&
           perto(janela.pixelColor(meio.x() + 2, meio.y()), atras, 60);
}

qreal luminancia(const QColor& c) {
    const auto canal = [](qreal v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * canal(c.redF()) + 0.7152 * canal(c.greenF()) + 0.0722 * canal(c.blueF());
}

qreal contraste(const QColor& a, const QColor& b) {
    const qreal la = luminancia(a), lb = luminancia(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

using Fabrica = std::function<QWidget*()>;

const Cores& paleta(const QString& nome) {
    return nome == u"claro"_s ? Cores::claras() : Cores::escuras();
}

} // namespace

class TestFocoDosControles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registrarFontes(); }
    void anelComOTeclado_data();
    void anelComOTeclado();
    void enterAperta();
    void menuPeloTeclado();
    void desligadoLegivel_data();
    void desligadoLegivel();
};

void TestFocoDosControles::anelComOTeclado_data() {
    QTest::addColumn<QString>("paleta");
    QTest::addColumn<Fabrica>("fabrica");
    const auto botao = [](TipoBotao tipo) -> Fabrica {
        return
            [tipo] { return new Botao({.texto = u"Publicar"_s, .aoTocar = [] {}, .tipo = tipo}); };
    };
    const QList<std::pair<const char*, Fabrica>> controles{
        {"primario", botao(TipoBotao::primario)},
        {"aurora", botao(TipoBotao::aurora)},
        {"contorno", botao(TipoBotao::contorno)},
        {"fantasma", botao(TipoBotao::fantasma)},
        {"perigo", botao(TipoBotao::perigo)},
        {"redondo",
         [] {
             return new BotaoRedondo(
                 {.icone = Icones::clipe(), .rotulo = u"Anexar"_s, .aoTocar = [] {}});
         }},
        {"redondo cheio",
         [] {
             return new BotaoRedondo({.icone = Icones::clipe(),
                                      .rotulo = u"Anexar"_s,
                                      .aoTocar = [] {},
                                      .cheio = true});
         }},
        {"seletor",
         [] {
             return new SeletorMenu({.valor = u"b"_s,
                                     .itens = {{u"a"_s, u"Rápido"_s, u"Mais ligeiro"_s, {}},
                                               {u"b"_s, u"Forte"_s, u"Mais cuidadoso"_s, {}}},
                                     .aoMudar = [](const QString&) {},
                                     .compacto = true});
         }},
        // Its track is the palette's blue when on: the ring stands apart from it.
        {"interruptor", [] { return new Interruptor(u"Enviar estatísticas"_s); }},
        {"interruptor ligado",
         [] {
             auto* chave = new Interruptor(u"Enviar estatísticas"_s);
             chave->setChecked(true);
             return chave;
         }},
        // The ring, not the hover's strong line, which stands too close to the plain border.
        {"cartão tocável",
         [] { return new Cartao({.filho = new QLabel(u"Loja da Ana"_s), .aoTocar = [] {}}); }},
    };
    for (const QString p : {u"escuro"_s, u"claro"_s})
        for (const auto& [nome, fabrica] : controles)
            QTest::addRow("%s, %s", nome, qPrintable(p)) << p << fabrica;
}

// Tab brings the ring, in the palette's blue at the control's edge; the focus a click gives
// draws the control as it is without the focus.
void TestFocoDosControles::anelComOTeclado() {
    QFETCH(QString, paleta);
    QFETCH(Fabrica, fabrica);
    const Cores& c = ::paleta(paleta);
    PalcoDoFoco palco(c);
    QWidget* controle = palco.por(fabrica());
    // What takes the focus: the control, or the view inside it (the menu's button, the card's
    // tappable box).
    QWidget* alvo = paradasPeloLayout(controle).value(0);
    QVERIFY(alvo);
    // The window gave its first stop the focus as it became active.
    alvo->clearFocus();
    QVERIFY(!alvo->hasFocus());
    const QImage sem = fotoDe(controle);
    QVERIFY2(!temAnel(controle, c), "a ring without the focus");

    alvo->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(alvo->hasFocus(), 2000);
    const QImage com = fotoDe(controle);
    QVERIFY2(com != sem, "Tab changed nothing");
    QVERIFY2(temAnel(controle, c), "no ring in the palette's blue");

    alvo->clearFocus();
    alvo->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(alvo->hasFocus(), 2000);
    QCOMPARE(fotoDe(controle), sem);
}

// Enter on the round button presses it, as Space does.
void TestFocoDosControles::enterAperta() {
    PalcoDoFoco palco(Cores::escuras());
    int toques = 0;
    auto* b = static_cast<BotaoRedondo*>(palco.por(new BotaoRedondo(
        {.icone = Icones::clipe(), .rotulo = u"Anexar"_s, .aoTocar = [&] { ++toques; }})));
    b->setFocus(Qt::TabFocusReason);
    QTest::keyClick(b, Qt::Key_Return);
    QTest::keyClick(b, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(b, Qt::Key_Space);
    QCOMPARE(toques, 3);
}

// The choice menu without a mouse: Enter opens it, Down moves to the next entry, Enter
// chooses it.
void TestFocoDosControles::menuPeloTeclado() {
    PalcoDoFoco palco(Cores::escuras());
    QStringList escolhas;
    auto* seletor = static_cast<SeletorMenu*>(
        palco.por(new SeletorMenu({.valor = u"a"_s,
                                   .itens = {{u"a"_s, u"Rápido"_s, u"Mais ligeiro"_s, {}},
                                             {u"b"_s, u"Forte"_s, u"Mais cuidadoso"_s, {}}},
                                   .aoMudar = [&](const QString& v) { escolhas << v; }})));
    auto* botao = seletor->findChild<QAbstractButton*>();
    botao->setFocus(Qt::TabFocusReason);
    QTest::keyClick(botao, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget(), 2000);
    QWidget* menu = QApplication::activePopupWidget();
    const QList<QAbstractButton*> entradas = menu->findChildren<QAbstractButton*>();
    QCOMPARE(entradas.size(), 2);
    entradas[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(entradas[0], Qt::Key_Down);
    QVERIFY2(entradas[1]->hasFocus(), "Down did not reach the second entry");
    QTest::keyClick(entradas[1], Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(escolhas, QStringList{u"b"_s}, 2000);
}

void TestFocoDosControles::desligadoLegivel_data() {
    QTest::addColumn<QString>("paleta");
    QTest::addColumn<TipoBotao>("tipo");
    for (const QString p : {u"escuro"_s, u"claro"_s}) {
        QTest::addRow("primario, %s", qPrintable(p)) << p << TipoBotao::primario;
        QTest::addRow("aurora, %s", qPrintable(p)) << p << TipoBotao::aurora;
    }
}

// A disabled primary or gradient button (no action) still reads: its label stands at 4.5:1 or
// more against its fill (the whole button at 55 % gave 2.5:1 to 3.2:1), and it still looks
// off: its fill is not the enabled one.
void TestFocoDosControles::desligadoLegivel() {
    QFETCH(QString, paleta);
    QFETCH(TipoBotao, tipo);
    const Cores& c = ::paleta(paleta);
    PalcoDoFoco palco(c);
    const QString rotulo = u"MMMM"_s;
    auto* desligado = palco.por(new Botao({.texto = rotulo, .tipo = tipo}));
    auto* ligado = palco.por(new Botao({.texto = rotulo, .aoTocar = [] {}, .tipo = tipo}));
    ligado->move(20, 70);
    QVERIFY(!desligado->isEnabled());
    const QImage img = fotoDe(desligado);
    const QColor fundo = img.pixelColor(8, img.height() / 2);
    QVERIFY2(fundo != fotoDe(ligado).pixelColor(8, img.height() / 2), "looks enabled");
    qreal melhor = 0;
    for (int y = img.height() / 4; y < img.height() * 3 / 4; ++y)
        for (int x = img.width() / 4; x < img.width() * 3 / 4; ++x)
            melhor = std::max(melhor, contraste(img.pixelColor(x, y), fundo));
    QVERIFY2(melhor >= 4.5,
             qPrintable(u"the label at %1:1 on %2"_s.arg(melhor, 0, 'f', 2).arg(fundo.name())));
}

QTEST_MAIN(TestFocoDosControles)
#include "test_foco_dos_controles.moc"
