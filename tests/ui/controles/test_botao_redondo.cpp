// ctest-labels: ui
// The round button and the microphone button, offscreen, by events and by the pixels they
// paint: enabled rules and cursors, the disabled opacity, the hover look with and without
// reduced motion, the filled look and glow, the label, and the microphone's action following
// the session's sign-in mode against the fake web service.
#include "base/assincrono.h"
#include "fakes/servico_falso.h"
#include "nucleo/api.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "ui/controles/avisos.h"
#include "ui/voz/botao_microfone.h"
#include "ui/controles/botao_redondo.h"
#include "ui/controles/fontes.h"
#include "ui/controles/icones.h"
#include "ui/controles/tema.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Plataforma::PreferenciasDoDesktop;

namespace {

// The key the last test signs in with; it goes to SessaoApp::entrarComChave while the fake service
// is in use.
const QString kChave = u"tv_0123456789abcdefghij"_s;

// A palette holder on screen whose desktop asks, or not, for reduced motion, with a notice
// host.
struct Palco {
    // Members are destroyed in reverse order, so the environment set through `amb` outlives the
    // desktop preferences and the holder built after it.
    AmbienteTeste amb;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> tema;
    // Built on the holder and not deleted here: treat it as gone once `tema` is reset.
    HospedeDeAvisos* avisos = nullptr;

    explicit Palco(bool reduzido = false) {
        // Set before the preferences object is built, so that it finds the wanted motion setting
        // from its first moment.
        amb.definir(PreferenciasDoDesktop::variavelDoMovimento,
                    reduzido ? u"reduzido"_s : u"normal"_s);
        desktop = std::make_unique<PreferenciasDoDesktop>();
        tema = std::make_unique<Tema>();
        tema->seguir(Aparencia::escuro, *desktop);
        // `foto` pictures the holder, not the button alone, so the ground behind the round shape
        // must be painted. microfoneOcupado reads that ground from a corner pixel.
        tema->setAutoFillBackground(true);
        tema->resize(300, 200);
        avisos = new HospedeDeAvisos(tema.get());
    }
    // Resetting an empty pointer does nothing, so a test may drop the holder earlier, as
    // microfoneSegueOModoDeEntrada does.
    ~Palco() { tema.reset(); }

    // Hands `w` to the holder, which deletes it as its parent. Qt leaves a widget hidden after
    // setParent, hence the second show(). The size is left alone, so the tests can check the one
    // the button gives itself.
    template <class W> W* por(W* w) {
        w->setParent(tema.get());
        w->move(20, 20);
        tema->show();
        w->show();
        return w;
    }
    // What the window shows where `w` is.
    QImage foto(QWidget* w) const {
        // Grabs the holder within `w`'s rectangle, so opacity and background come out as the
        // window shows them. The image starts at `w`'s top left corner, so at a device pixel ratio
        // of 1 a point in `w` is the same point in the image.
        return tema->grab(w->geometry()).toImage().convertToFormat(QImage::Format_ARGB32);
    }
};

// Sends the event straight to the widget, with no real pointer. It is handled before this returns,
// so a caller can check the hover state on the next line.
void entrar(QWidget* w) {
    const QPointF ponto(w->width() / 2.0, w->height() / 2.0);
    QEnterEvent e(ponto, ponto, w->mapToGlobal(ponto));
    QCoreApplication::sendEvent(w, &e);
}

bool perto(QRgb a, QRgb b, int tolerancia = 4) {
    // Each channel is judged by itself and alpha is ignored. With the default of 4, reds of 100
    // and 104 match, 100 and 105 do not.
    return std::abs(qRed(a) - qRed(b)) <= tolerancia &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerancia &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerancia;
}

QString cor(QRgb c) {
    return QColor::fromRgb(c).name();
}

// Inside the circle, left of the icon.
QPoint fundoDe(const QWidget* w) {
    // For a 44 unit button this is (7, 22): int(6.6) + 1 across and half the height down.
    return QPoint(int(w->width() * 0.15) + 1, w->height() / 2);
}

} // namespace

class TestBotaoRedondo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registrarFontes(); }
    void tocarSoComAcao_data();
    void tocarSoComAcao();
    void sobreComESemMovimento_data();
    void sobreComESemMovimento();
    void cheioBrilhaEnquantoLigado();
    void rotuloEDica();
    void microfoneOcupado();
    void microfoneSegueOModoDeEntrada();
};

void TestBotaoRedondo::tocarSoComAcao_data() {
    QTest::addColumn<bool>("comAcao");
    QTest::newRow("com ação") << true;
    QTest::newRow("sem ação") << false;
}

void TestBotaoRedondo::tocarSoComAcao() {
    QFETCH(bool, comAcao);
    Palco palco;
    int toques = 0;
    // `aoTocar` stays an empty function unless the row asks for an action; that emptiness is what
    // should disable the button.
    BotaoRedondo::Dados d{.icone = Icones::microfone(), .rotulo = u"Fechar"_s, .tamanho = 36};
    if (comAcao)
        d.aoTocar = [&] { ++toques; };
    auto* b = palco.por(new BotaoRedondo(d));
    QCOMPARE(b->size(), QSize(36, 36));
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(18, 18));
    // Without an action the click lands on a disabled widget, which Qt gives no mouse handling, so
    // the count stays 0.
    QCOMPARE(toques, comAcao ? 1 : 0);
    QCOMPARE(b->isEnabled(), comAcao);
    QCOMPARE(b->cursor().shape(), comAcao ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The action can come later without another button.
    b->definirAoTocar([&] { toques += 10; });
    // The new action adds 10 to tell it from the first: 1 + 10 = 11 with an earlier action, 0 + 10
    // = 10 without. A 12 would mean that the replaced action still ran.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(18, 18));
    QCOMPARE(toques, comAcao ? 11 : 10);
    QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
}

void TestBotaoRedondo::sobreComESemMovimento_data() {
    QTest::addColumn<bool>("reduzido");
    QTest::newRow("movimento normal") << false;
    QTest::newRow("movimento reduzido") << true;
}

void TestBotaoRedondo::sobreComESemMovimento() {
    QFETCH(bool, reduzido);
    Palco palco(reduzido);
    const Cores& c = Tema::de(palco.tema.get());
    auto* b = palco.por(new BotaoRedondo(
        {.icone = Icones::microfone(), .rotulo = u"Microfone"_s, .aoTocar = [] {}, .tamanho = 44}));
    // Read before the next call replaces it, so this is the duration a button starts with.
    QCOMPARE(b->duracao(), BotaoRedondo::duracaoPadrao);
    // Long enough that no frame of it can have passed before the next grab.
    b->definirDuracao(60s);
    const QRgb repouso = palco.foto(b).pixel(fundoDe(b));
    QVERIFY2(perto(repouso, c.superficie.rgb()), qPrintable(cor(repouso)));
    entrar(b);
    QVERIFY(b->sobre());
    const QRgb sobre = palco.foto(b).pixel(fundoDe(b));
    // Reduced motion must show the raised colour in the first picture. Otherwise the 60 s
    // transition has barely begun and the colour is still the resting one, within the tolerance.
    const QRgb esperado = reduzido ? c.fundoElevado.rgb() : c.superficie.rgb();
    QVERIFY2(perto(sobre, esperado), qPrintable(cor(sobre) + u" vs "_s + cor(esperado)));
    if (!reduzido) {
        // With a short time the raised colour arrives.
        QEvent saida(QEvent::Leave);
        // The button must stop being hovered first, or the second enter would bring no change and
        // start no transition with the new 50 ms.
        QCoreApplication::sendEvent(b, &saida);
        b->definirDuracao(50ms);
        entrar(b);
        // The picture is taken again for each check, since the colour moves only while events are
        // processed.
        TV_ESPERAR(perto(palco.foto(b).pixel(fundoDe(b)), c.fundoElevado.rgb()), 10000,
                   cor(palco.foto(b).pixel(fundoDe(b))));
    }
}

void TestBotaoRedondo::cheioBrilhaEnquantoLigado() {
    Palco palco(true);
    auto* b = palco.por(new BotaoRedondo({.icone = Icones::microfone(),
                                          .rotulo = u"Microfone"_s,
                                          .aoTocar = [] {},
                                          .tamanho = 44,
                                          .cheio = true}));
    // The cast gives null both when there is no effect and when it is of another kind, so the next
    // check covers both.
    auto* brilho = qobject_cast<QGraphicsDropShadowEffect*>(b->graphicsEffect());
    QVERIFY(brilho);
    // The glow is 35 % opaque: 0.35 * 255 + 0.5 = 89.75, cut to an alpha of 89.
    QCOMPARE(brilho->color().rgba(), qRgba(0x2F, 0x7B, 0xFF, int(0.35 * 255 + 0.5)));
    QCOMPARE(brilho->offset(), QPointF(0, 6));
    QCOMPARE(brilho->blurRadius(), 20.0);
    // The icon is white at the centre of the circle, the fill is no surface colour.
    const Cores& c = Tema::de(palco.tema.get());
    const QImage foto = palco.foto(b);
    // The wider tolerance of 20 asks for a fill clearly apart from the surface, not just a shade
    // of it.
    QVERIFY(!perto(foto.pixel(fundoDe(b)), c.superficie.rgb(), 20));
    bool branco = false;
    // Searches the middle 22 by 22 units (11 to 32 of 44) and stops at the first white pixel, so
    // the test does not depend on where exactly the icon's strokes fall.
    for (int x = 11; x < 33 && !branco; ++x)
        for (int y = 11; y < 33 && !branco; ++y)
            branco = perto(foto.pixel(x, y), qRgb(255, 255, 255), 10);
    QVERIFY(branco);

    // Unfilled or without action: no glow.
    b->definirCheio(false);
    // The effect must be gone, not merely invisible. The widget owned it, so `brilho` may not be
    // used from here on.
    QVERIFY(!b->graphicsEffect());
    QVERIFY2(perto(palco.foto(b).pixel(fundoDe(b)), c.superficie.rgb()),
             qPrintable(cor(palco.foto(b).pixel(fundoDe(b)))));
    b->definirCheio(true);
    QVERIFY(b->graphicsEffect());
    // An empty function counts as no action. The button is still marked as filled here, so the
    // glow needs both the fill and an action.
    b->definirAoTocar({});
    QVERIFY(!b->graphicsEffect());
}

void TestBotaoRedondo::rotuloEDica() {
    Palco palco;
    auto* b = palco.por(new BotaoRedondo(
        {.icone = Icones::microfone(), .rotulo = u"Anexar"_s, .aoTocar = [] {}, .tamanho = 32}));
    // Asks the way assistive technology does: the button draws only an icon, so its label has to
    // reach users through this name and the tooltip.
    QAccessibleInterface* ai = QAccessible::queryAccessibleInterface(b);
    QVERIFY(ai);
    QCOMPARE(ai->role(), QAccessible::Button);
    QCOMPARE(ai->text(QAccessible::Name), u"Anexar"_s);
    entrar(b);
    // The tip must wait for a while after the pointer enters, not come with the enter event
    // itself.
    QVERIFY(!QToolTip::isVisible());
    // Qt has one tooltip for the whole application, so its text is compared as well as its
    // visibility.
    TV_ESPERAR(QToolTip::isVisible() && QToolTip::text() == u"Anexar"_s, 10000,
               u"tooltip visible=%1 text=%2"_s.arg(QToolTip::isVisible()).arg(QToolTip::text()));
    QEvent saida(QEvent::Leave);
    QCoreApplication::sendEvent(b, &saida);
    // A tip with some other text also passes: only this button's own tip has to go.
    TV_ESPERAR(!QToolTip::isVisible() || QToolTip::text() != u"Anexar"_s, 10000,
               u"tooltip still shown after leaving"_s);
}

void TestBotaoRedondo::microfoneOcupado() {
    // With reduced motion no transition can colour the two pictures compared below differently.
    Palco palco(true);
    SessaoApp sessao(*palco.desktop); // signed in with an account, as a new session starts
    int toques = 0;
    auto* ligado = palco.por(new BotaoMicrofone(
        {.aoTocar = [&] { ++toques; }, .chaveDica = u"voz_botao"_s}, nullptr, &sessao));
    // The enabled look, kept as the reference from which the busy look is calculated.
    const QImage antes = palco.foto(ligado);
    ligado->definirOcupado(true);
    QVERIFY(!ligado->isEnabled());
    QTest::mouseClick(ligado, Qt::LeftButton, {}, QPoint(16, 16));
    QCOMPARE(toques, 0);
    QCOMPARE(ligado->cursor().shape(), Qt::ArrowCursor);

    // Every pixel is the enabled one at 55 % over the window's background.
    const QImage depois = palco.foto(ligado);
    // The corner lies outside the circle, so it gives the bare window background. It must be the
    // same in both pictures for the mixing below to hold.
    const QRgb fundo = antes.pixel(0, 0);
    QCOMPARE(depois.pixel(0, 0), fundo);
    int comparados = 0;
    for (int y = 0; y < antes.height(); ++y) {
        for (int x = 0; x < antes.width(); ++x) {
            const QRgb a = antes.pixel(x, y);
            // Pixels close to the background are left out: mixed or not, they look much the same
            // and would prove little.
            if (perto(a, fundo, 24))
                continue;
            // Mixes one channel, from background `f` to enabled value `v`: 10 and 110 give 10 +
            // 0.55 * 100 = 65.
            auto canal = [](int f, int v) { return int(std::lround(f + 0.55 * (v - f))); };
            const QRgb esperado = qRgb(canal(qRed(fundo), qRed(a)), canal(qGreen(fundo), qGreen(a)),
                                       canal(qBlue(fundo), qBlue(a)));
            QVERIFY2(perto(depois.pixel(x, y), esperado, 6),
                     qPrintable(u"(%1,%2) %3, expected %4"_s.arg(x).arg(y).arg(
                         cor(depois.pixel(x, y)), cor(esperado))));
            ++comparados;
        }
    }
    // Without this a button that painted nothing would pass, as the loop would have skipped every
    // pixel.
    QVERIFY(comparados > 20);

    ligado->definirOcupado(false);
    QTest::mouseClick(ligado, Qt::LeftButton, {}, QPoint(16, 16));
    // Exactly 1: the click made while busy was dropped, not kept for later.
    QCOMPARE(toques, 1);
    QCOMPARE(ligado->cursor().shape(), Qt::PointingHandCursor);
}

void TestBotaoRedondo::microfoneSegueOModoDeEntrada() {
    Palco palco;
    ServicoFalso servico;
    servico.imitarServico();
    servico.usarComoServico();
    // A session or key left in storage could decide the sign-in mode, so all three are cleared
    // before `iniciar` runs.
    aguardar(Api::esquecerSessao());
    aguardar(Cofre::apagar(u"sessao"_s));
    aguardar(Cofre::apagar(u"chave_proxy"_s));
    // Held by pointer so that the guard below can destroy it at a chosen moment, before the end of
    // the scope.
    auto sessao = std::make_unique<SessaoApp>(*palco.desktop);
    aguardar(sessao->iniciar());
    // Runs on every way out, also when a failed check returns early. The order matters: the button
    // holds a pointer to the session, so the holder goes first, then the session. Work still
    // running is waited for before the stored session is forgotten and the store is closed.
    const auto fim = qScopeGuard([&] {
        palco.tema.reset();
        sessao.reset();
        aguardar(aguardarSoltos(30s));
        aguardar(Api::esquecerSessao());
        Guardar::fechar();
    });
    // The rest relies on this starting point: with nothing stored, the session begins in account
    // mode.
    QCOMPARE(sessao->modoEntrada(), ModoEntrada::sessao);

    int toques = 0;
    auto* b = palco.por(
        new BotaoMicrofone({.aoTocar = [&] { ++toques; }, .chaveDica = u"voz_botao_projeto"_s},
                           nullptr, sessao.get()));
    QCOMPARE(b->size(), QSize(32, 32));
    QVERIFY(!b->dados().cheio);
    // The accessible name is the translated text of `chaveDica`, not the key itself.
    QCOMPARE(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name),
             T::x(u"voz_botao_projeto"_s));
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(16, 16));
    QCOMPARE(toques, 1);
    // In account mode the tap runs the action and raises no notice; the second half expects the
    // reverse.
    QVERIFY(!palco.avisos->avisoAtual());

    // Signed in again with an access key: the same button now only explains.
    aguardar(sessao->entrarComChave(kChave));
    QCOMPARE(sessao->modoEntrada(), ModoEntrada::chave);
    // The button must stay enabled with an access key, because a disabled one could not receive
    // the tap that brings up the explanation.
    QVERIFY(b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(16, 16));
    // Still 1 from the first click: the notice takes the place of the action.
    QCOMPARE(toques, 1);
    QVERIFY(palco.avisos->avisoAtual());
    QCOMPARE(palco.avisos->avisoAtual()->text(), T::x(u"voz_so_conta"_s));
}

QTEST_MAIN(TestBotaoRedondo)
#include "test_botao_redondo.moc"
