// ctest-labels: ui
// The shared controls, by events and by the pixels they paint: buttons' enabled rules,
// sizes and opacity, the bar's levels and minimum fill, the choice menu's current item and
// its choices, the text field's borders and Enter, the loading block's motion, hover
// transitions with and without reduced motion, plain text, and following the palette.
#include "base/costuras.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "ui/controles/aurora.h"
#include "ui/controles/barra.h"
#include "ui/controles/botao.h"
#include "ui/controles/campo_texto.h"
#include "ui/controles/cartao.h"
#include "ui/controles/esqueleto.h"
#include "ui/controles/fontes.h"
#include "ui/controles/icones.h"
#include "ui/controles/seletor_menu.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/controles/titulo_secao.h"
#include "ui/controles/vazio.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Plataforma::PreferenciasDoDesktop;

namespace {

// A palette holder on screen whose desktop asks, or not, for reduced motion.
struct Palco {
    // Declared first and so destroyed last: the environment stays as set until the holder and the
    // desktop preferences are gone.
    AmbienteTeste amb;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> tema;

    explicit Palco(bool reduzido = false, const Cores& cores = Cores::escuras()) {
        // Comes before the preferences object is built, so that it starts with the motion setting
        // the test asked for.
        amb.definir(PreferenciasDoDesktop::variavelDoMovimento,
                    reduzido ? u"reduzido"_s : u"normal"_s);
        desktop = std::make_unique<PreferenciasDoDesktop>();
        tema = std::make_unique<Tema>(cores);
        // The palette is recognised by address, not by its colours. Only the very object
        // `Cores::claras()` returns counts as light; a copy of it would make the stage follow the
        // dark look.
        tema->seguir(&cores == &Cores::claras() ? Aparencia::claro : Aparencia::escuro, *desktop);
        tema->resize(700, 300);
        tema->move(40, 40);
        // The stage keeps the focus as the window opens: a control shows its focus ring only
        // where a test puts the focus.
        tema->setFocusPolicy(Qt::StrongFocus);
        tema->setFocus();
    }
    // Deletes the holder and the controls placed on it while the preferences it follows still
    // exist.
    ~Palco() { tema.reset(); }

    // Places `w` at (10, 10) in its preferred size (or `tamanho`) and shows the stage.
    template <class W> W* por(W* w, QSize tamanho = {}) {
        // The holder becomes the owner of `w`. This comes before the size is asked for, so that
        // the preferred size is worked out under the holder.
        w->setParent(tema.get());
        w->move(10, 10);
        // A default QSize is (-1, -1), which is not valid and selects the preferred size. QSize(0,
        // 0) is valid and would be used as given.
        w->resize(tamanho.isValid() ? tamanho : w->sizeHint());
        tema->show();
        w->show();
        return w;
    }
};

QImage foto(QWidget* w) {
    // One fixed pixel format lets whole pictures be compared with ==, as
    // botaoCarregandoMostraOAnel does.
    return w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

QString corDe(const QColor& c) {
    // The alpha is part of the text, so comparing two of these strings also compares opacity, and
    // a failure prints readable values.
    return c.name(QColor::HexArgb);
}

bool perto(const QColor& a, const QColor& b, int tolerancia = 3) {
    // Alpha counts too, so a see-through pixel does not match an opaque one of the same colour. A
    // difference of exactly `tolerancia` still passes: 3 by default.
    return std::abs(a.red() - b.red()) <= tolerancia &&
           std::abs(a.green() - b.green()) <= tolerancia &&
           std::abs(a.blue() - b.blue()) <= tolerancia &&
           std::abs(a.alpha() - b.alpha()) <= tolerancia;
}

// The pointer comes over the widget at `ponto`: Qt tells it and each of its ancestors.
void entrar(QWidget* raiz, QPoint ponto) {
    // childAt gives null where no child lies under the point; the walk then starts, and ends, at
    // `raiz`.
    QWidget* alvo = raiz->childAt(ponto);
    // Goes from the deepest widget upwards, so a card hears of the pointer even when its content
    // covers the point.
    for (QWidget* w = alvo ? alvo : raiz; w; w = w->parentWidget()) {
        QEnterEvent e(ponto, ponto, raiz->mapToGlobal(ponto));
        QCoreApplication::sendEvent(w, &e);
        // Stops at `raiz`, so the stage around the control gets no event.
        if (w == raiz)
            break;
    }
}

// Whether a label below `raiz` (or `raiz` itself) shows `texto` as plain text, or a button
// has it as its label.
bool mostraComoTexto(QWidget* raiz, const QString& texto) {
    QList<QWidget*> todos = raiz->findChildren<QWidget*>();
    // findChildren leaves out the widget it is called on, and a control such as a badge may itself
    // be the label.
    todos.prepend(raiz);
    for (QWidget* w : todos) {
        // The first label with this text decides. A label left to guess its format gives false,
        // even if it happens to hold the right string.
        if (auto* l = qobject_cast<QLabel*>(w); l && l->text() == texto)
            return l->textFormat() == Qt::PlainText;
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == texto)
            return true;
    }
    // Text found nowhere is a failure as well, so a control that drops or alters the string does
    // not pass.
    return false;
}

} // namespace

class TestControles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registrarFontes(); }
    void botao_data();
    void botao();
    void botaoCarregandoMostraOAnel();
    void transicaoDoMouse_data();
    void transicaoDoMouse();
    void cartaoTocavel_data();
    void cartaoTocavel();
    void cartoesNaMesmaLista();
    void barra_data();
    void barra();
    void seletorAtual_data();
    void seletorAtual();
    void seletorEscolha_data();
    void seletorEscolha();
    void menuFicaNaTela();
    void campoTextoBorda_data();
    void campoTextoBorda();
    void campoTextoEnviaESenha();
    void esqueleto_data();
    void esqueleto();
    void textoDeForaESimples();
    void segueOTema();
    void iconeTingidoEmVezes();
};

// `ligado` is true only for the rows with an action that are not loading. The height follows
// `compacto` alone: 32 with it, 40 without.
void TestControles::botao_data() {
    QTest::addColumn<bool>("comAcao");
    QTest::addColumn<bool>("carregando");
    QTest::addColumn<bool>("compacto");
    QTest::addColumn<bool>("ligado");
    QTest::addColumn<int>("altura");
    QTest::newRow("com ação") << true << false << false << true << 40;
    QTest::newRow("com ação, compacto") << true << false << true << true << 32;
    QTest::newRow("sem ação") << false << false << false << false << 40;
    // An action is not enough: while loading the button is disabled, which keeps a second tap from
    // running it again.
    QTest::newRow("carregando com ação") << true << true << false << false << 40;
    QTest::newRow("carregando sem ação, compacto") << false << true << true << false << 32;
}

void TestControles::botao() {
    QFETCH(bool, comAcao);
    QFETCH(bool, carregando);
    QFETCH(bool, compacto);
    QFETCH(bool, ligado);
    QFETCH(int, altura);
    Palco palco;
    int toques = 0;
    Botao::Dados dados{.texto = u"Publicar"_s, .carregando = carregando, .compacto = compacto};
    if (comAcao)
        dados.aoTocar = [&] { ++toques; };
    Botao* b = palco.por(new Botao(dados));
    QVERIFY(QTest::qWaitForWindowExposed(palco.tema.get()));

    QCOMPARE(b->sizeHint().height(), altura);
    QCOMPARE(b->isEnabled(), ligado);
    QCOMPARE(b->cursor().shape(), ligado ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Clicks in every row, so the disabled ones prove that the action is really not called and not
    // only that the button looks disabled.
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    QCOMPARE(toques, ligado ? 1 : 0);

    // The primary fill at the left edge's middle over the page: whole when enabled, faint
    // (30 %, under a label in the text colour) when not.
    const QColor pixel = foto(b).pixelColor(6, b->height() / 2);
    const Cores& c = Cores::escuras();
    const qreal opacidade = ligado ? 1.0 : 0.3;
    // Mixes each channel in a straight line from the page to the primary colour. A page value of
    // 0.1 and a primary value of 0.9 at 30 % give 0.1 + 0.8 * 0.3 = 0.34.
    const QColor esperada =
        QColor::fromRgbF(c.fundo.redF() + (c.tinta.redF() - c.fundo.redF()) * opacidade,
                         c.fundo.greenF() + (c.tinta.greenF() - c.fundo.greenF()) * opacidade,
                         c.fundo.blueF() + (c.tinta.blueF() - c.fundo.blueF()) * opacidade);
    QVERIFY2(perto(pixel, esperada), qPrintable(corDe(pixel) + u" != "_s + corDe(esperada)));
}

void TestControles::botaoCarregandoMostraOAnel() {
    Palco palco(/*reduzido=*/true); // the ring stands still
    // Builds a button, pictures it and deletes it, so that each one stands alone at the same place
    // on the stage. Only the icon and the loading state differ between calls.
    const auto com = [&](QIcon icone, bool carregando) {
        Botao* b = palco.por(new Botao(
            {.texto = u"Enviar"_s, .aoTocar = [] {}, .icone = icone, .carregando = carregando}));
        const QImage img = foto(b);
        delete b;
        return img;
    };
    // Loading, the icon is not drawn: two icons give the same picture.
    QCOMPARE(com(Icones::atualizar(), true), com(Icones::marcado(), true));
    // Pictures of different sizes are never equal, so this also shows that a loading button is as
    // wide without an icon as with one.
    QCOMPARE(com(Icones::atualizar(), true), com(QIcon(), true));
    // Not loading, it is.
    QVERIFY(com(Icones::atualizar(), false) != com(Icones::marcado(), false));
}

void TestControles::transicaoDoMouse_data() {
    // The name picks the control built in the test body; anything but "botao" builds a card.
    QTest::addColumn<QString>("controle");
    QTest::addColumn<bool>("reduzido");
    QTest::newRow("botão") << u"botao"_s << false;
    QTest::newRow("botão, movimento reduzido") << u"botao"_s << true;
    QTest::newRow("cartão") << u"cartao"_s << false;
    QTest::newRow("cartão, movimento reduzido") << u"cartao"_s << true;
}

// The hover look changes over the transition's time; with reduced motion at once.
void TestControles::transicaoDoMouse() {
    QFETCH(QString, controle);
    QFETCH(bool, reduzido);
    Palco palco(reduzido);
    // Shortened before the control is built, so that the wait for the final colour is brief.
    costuras().transicaoDoBotao = 50ms;
    costuras().transicaoDoCartao = 50ms;
    const Cores& c = Cores::escuras();
    QWidget* w = nullptr;
    QPoint onde;
    QColor repouso, sobre;
    if (controle == u"botao"_s) {
        w = palco.por(
            new Botao({.texto = u"Abrir"_s, .aoTocar = [] {}, .tipo = TipoBotao::contorno}));
        // Six units in from the left edge: past the border and clear of the label in the middle.
        onde = QPoint(6, w->height() / 2); // the fill
        repouso = c.superficie;
        sobre = c.fundoElevado;
    } else {
        auto* l = new QLabel(u"Conteúdo"_s);
        w = palco.por(new Cartao({.filho = l, .aoTocar = [] {}}), QSize(240, 90));
        onde = QPoint(1, w->height() / 2); // the ring, over the box's edge
        repouso = c.superficie;            // the fill inside the border, until the ring comes
        sobre = c.linhaForte;
    }
    QVERIFY(QTest::qWaitForWindowExposed(palco.tema.get()));
    // Compared exactly, unlike the hover colour: at rest nothing is being mixed.
    QCOMPARE(corDe(foto(w).pixelColor(onde)), corDe(repouso));
    entrar(w, w->rect().center());
    // No event loop runs between the enter event and this picture, so a transition driven by
    // timers has had no chance to advance.
    const QColor logo = foto(w).pixelColor(onde);
    if (reduzido) {
        // With reduced motion the hover colour has to be there in that first picture. The
        // tolerance of 8 leaves room for blending at the card's ring.
        QVERIFY2(perto(logo, sobre, 8), qPrintable(corDe(logo)));
    } else {
        // With normal motion the first picture must still be the resting one; a jump straight to
        // the hover colour would fail here.
        QCOMPARE(corDe(logo), corDe(repouso));
        TV_ESPERAR(perto(foto(w).pixelColor(onde), sobre, 8), 10000,
                   corDe(foto(w).pixelColor(onde)));
    }
}

void TestControles::cartaoTocavel_data() {
    QTest::addColumn<bool>("tocavel");
    QTest::newRow("tocável") << true;
    QTest::newRow("sem ação") << false;
}

void TestControles::cartaoTocavel() {
    QFETCH(bool, tocavel);
    Palco palco;
    int toques = 0;
    auto* filho = new QLabel(u"Projeto"_s);
    Cartao::Dados dados{.filho = filho};
    if (tocavel)
        dados.aoTocar = [&] { ++toques; };
    palco.por(new Cartao(dados), QSize(240, 90));
    QVERIFY(QTest::qWaitForWindowExposed(palco.tema.get()));
    // The label sets no cursor itself. Qt lets a child without one show its parent's, so this
    // reads the card's cursor through its content.
    QCOMPARE(filho->cursor().shape(), tocavel ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Clicks the content, not the card: a label ignores the press and Qt passes it on to the
    // parent, so content must not swallow the card's tap.
    QTest::mouseClick(filho, Qt::LeftButton, {}, filho->rect().center());
    QCOMPARE(toques, tocavel ? 1 : 0);
}

// A plain card, a tappable one and a tappable one under the mouse, one below the other in a
// list without margins: their boxes and contents line up, and the hover ring lies on the
// box's own edge, where the list cannot cut it.
void TestControles::cartoesNaMesmaLista() {
    // With reduced motion the ring is complete as soon as the pointer enters, so a single picture
    // is enough.
    Palco palco(/*reduzido=*/true);
    const Cores& c = Cores::escuras();
    auto* lista = new QWidget;
    auto* coluna = new QVBoxLayout(lista);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(12);
    QList<Cartao*> cartoes;
    // The order gives the cards their roles below: index 0 is plain, 1 is tappable, and 2 is
    // tappable and gets the pointer.
    for (const bool tocavel : {false, true, true}) {
        Cartao::Dados dados{.filho = new QLabel(u"Projeto"_s)};
        if (tocavel)
            dados.aoTocar = [] {};
        cartoes << new Cartao(dados);
        coluna->addWidget(cartoes.last());
    }
    palco.por(lista, QSize(300, 220));
    QVERIFY(QTest::qWaitForWindowExposed(palco.tema.get()));
    Cartao* sobre = cartoes[2];
    entrar(sobre, sobre->rect().center());

    // Pictures the whole stage, because one of the pixels checked lies outside the list.
    const QImage img = foto(palco.tema.get());
    const QPoint origem = lista->pos();
    for (Cartao* cartao : cartoes) {
        const QString qual = cartao == cartoes[0]   ? u"simples"_s
                             : cartao == cartoes[1] ? u"tocável"_s
                                                    : u"tocável, sobre"_s;
        // The plain card sets the measure: becoming tappable or hovered may neither shift the
        // content nor, by the next check, change its width.
        QCOMPARE(cartao->filho()->mapTo(lista, QPoint(0, 0)).x(),
                 cartoes[0]->filho()->mapTo(lista, QPoint(0, 0)).x());
        QCOMPARE(cartao->filho()->width(), cartoes[0]->filho()->width());
        // Across the left edge at mid-height: the page, the border on the list's own edge,
        // then the ring (under the mouse) or the fill.
        const QRect g = cartao->geometry().translated(origem);
        // The card's box starts where the list does, at x = 10 on the stage, with no margin kept
        // free for the ring.
        QCOMPARE(g.left(), origem.x());
        // Reads a pixel `dx` units from the card's left edge. With that edge at 10, -2 is the page
        // at 8, 0 the border, 1 the ring's place and 4 the inside.
        const auto em = [&](int dx) { return img.pixelColor(g.left() + dx, g.center().y()); };
        const QColor fora = em(-2), borda = em(0), anel = em(1), dentro = em(4);
        const QString cores =
            u"%1: %2 %3 %4 %5"_s.arg(qual, corDe(fora), corDe(borda), corDe(anel), corDe(dentro));
        QVERIFY2(perto(fora, c.fundo), qPrintable(cores));
        // The border is checked by what it is not: it has to stand apart from the page on one side
        // and from the fill on the other.
        QVERIFY2(!perto(borda, c.fundo, 8) && !perto(borda, c.superficie, 2), qPrintable(cores));
        // Only the hovered card has the ring at this pixel; on the other two the fill already
        // starts here.
        QVERIFY2(perto(anel, cartao == sobre ? c.linhaForte : c.superficie, 8), qPrintable(cores));
        QVERIFY2(perto(dentro, c.superficie), qPrintable(cores));
    }
}

void TestControles::barra_data() {
    QTest::addColumn<qreal>("fracao");
    QTest::addColumn<bool>("aurora");
    QTest::addColumn<bool>("semAlerta");
    QTest::addColumn<bool>("claro");
    QTest::addColumn<qreal>("cheio"); // filled share of the track
    QTest::addColumn<QString>("cor"); // "azul", "ambar", "vermelho", "aurora"
    QTest::newRow("zero") << 0.0 << false << false << false << 0.0 << u"nenhuma"_s;
    // Below zero counts as zero, and asking for the aurora does not bring out the minimum fill.
    QTest::newRow("negativo") << -0.3 << true << false << false << 0.0 << u"nenhuma"_s;
    // Anything above zero shows at least 2 % of the track: on the 500 units used here that is 10,
    // where 0.001 alone would give half a unit.
    QTest::newRow("um milésimo") << 0.001 << false << false << false << 0.02 << u"azul"_s;
    QTest::newRow("um milésimo, claro") << 0.001 << false << false << true << 0.02 << u"azul"_s;
    QTest::newRow("metade") << 0.5 << false << false << false << 0.5 << u"azul"_s;
    QTest::newRow("metade, aurora") << 0.5 << true << false << false << 0.5 << u"aurora"_s;
    QTest::newRow("abaixo do âmbar") << 0.849 << false << false << false << 0.849 << u"azul"_s;
    // Amber begins at 0.85 itself, the row before it being still blue at 0.849.
    QTest::newRow("âmbar") << 0.85 << false << false << false << 0.85 << u"ambar"_s;
    // A warning colour replaces the aurora, so a bar that is nearly full is noticed in either
    // style.
    QTest::newRow("âmbar vence a aurora") << 0.9 << true << false << false << 0.9 << u"ambar"_s;
    // Red has to be there by 0.995, while the row above is still amber at 0.9.
    QTest::newRow("vermelho") << 0.995 << false << false << false << 0.995 << u"vermelho"_s;
    // The fill stops at the full track, and the colour is the one for a full bar.
    QTest::newRow("acima de tudo") << 1.7 << false << false << false << 1.0 << u"vermelho"_s;
    // `semAlerta` turns the warning colours off: a full bar keeps its blue, or its aurora in the
    // next row.
    QTest::newRow("sem alerta, cheia") << 1.0 << false << true << false << 1.0 << u"azul"_s;
    QTest::newRow("sem alerta, cheia, aurora")
        << 1.0 << true << true << false << 1.0 << u"aurora"_s;
}

void TestControles::barra() {
    QFETCH(qreal, fracao);
    QFETCH(bool, aurora);
    QFETCH(bool, semAlerta);
    QFETCH(bool, claro);
    QFETCH(qreal, cheio);
    QFETCH(QString, cor);
    const Cores& c = claro ? Cores::claras() : Cores::escuras();
    // `c` is a reference to the shared palette, which matters here: the stage tells light from
    // dark by that object's address.
    Palco palco(false, c);
    // At this width one unit is 0.2 % of the track, so the 3 units allowed below still tell the 2
    // % minimum from an empty bar.
    const int largura = 500;
    Barra* b = palco.por(
        new Barra({.fracao = fracao, .altura = 10, .aurora = aurora, .semAlerta = semAlerta}),
        QSize(largura, 10));
    const QImage img = foto(b);
    const int y = 5;
    // The track has a different colour in each palette; the count below needs the right one to
    // tell filled pixels from bare ones.
    const QColor trilho = claro ? c.fundoElevado : c.superficieAlta;
    // Filled pixels: opaque and not the bare track (the rounded ends are only partly covered).
    int x = 0;
    for (int i = 0; i < largura; ++i) {
        const QColor p = img.pixelColor(i, y);
        // Counts filled pixels instead of looking for an edge, so partly covered pixels at the
        // rounded ends cost a unit or two at most.
        if (p.alpha() >= 200 && !perto(p, trilho, 6))
            ++x;
    }
    QVERIFY2(std::abs(x - cheio * largura) <= 3,
             qPrintable(u"filled %1 px, expected %2"_s.arg(x).arg(cheio * largura)));
    // An empty bar has no fill whose colour could be checked.
    if (cor == u"nenhuma"_s)
        return;
    // The middle of the filled part, not of the track: a half full bar is read at about 125 of
    // 500. At least 1 keeps the point off the very first column.
    const QColor meio = img.pixelColor(std::max(1, x / 2), y);
    if (cor == u"aurora"_s) {
        // Green-blue at the left of the track, blue in the middle.
        const QColor esquerda = img.pixelColor(8, y);
        QVERIFY2(esquerda.green() > esquerda.red() && esquerda.green() > 150,
                 qPrintable(corDe(esquerda)));
        // A plain blue fill fails here, so the gradient cannot quietly turn into the ordinary bar.
        QVERIFY2(!perto(meio, c.azul, 20), qPrintable(corDe(meio)));
        // Only a full bar shows the far end of the gradient. `cheio` comes straight from the row's
        // literal 1.0, so the exact comparison holds.
        if (cheio == 1.0) {
            const QColor direita = img.pixelColor(largura - 8, y);
            // Read 8 units before the end, where the colour is near the last one but not equal to
            // it, hence the tolerance of 40.
            QVERIFY2(perto(direita, Aurora::cores()[2], 40), qPrintable(corDe(direita)));
        }
        return;
    }
    const QColor esperada = cor == u"azul"_s ? c.azul : cor == u"ambar"_s ? c.ambar : c.vermelho;
    QVERIFY2(perto(meio, esperada, 6), qPrintable(corDe(meio) + u" != "_s + corDe(esperada)));
}

namespace {
// The order matters: the tests name these items by index (1 is "equilibrado", 2 is "maximo"), and
// the menu has to list them in the same order.
const QList<ItemMenu> kNiveis{
    {u"rapido"_s, u"Rápido"_s, u"Curto"_s, {}},
    {u"equilibrado"_s, u"Equilibrado"_s, u"Dia a dia"_s, {}},
    {u"maximo"_s, u"Máximo"_s, u"Pensa mais"_s, {}},
};

// Opens the menu with a click on its button; the popup that opened.
QWidget* abrirComClique(SeletorMenu* s) {
    // Clicks the child at the middle of the control, as a user would, since it is the inner button
    // that takes the press.
    QTest::mouseClick(s->childAt(s->rect().center()), Qt::LeftButton);
    // Null when the click opened nothing, so callers check the result before using it.
    return QApplication::activePopupWidget();
}

QList<QAbstractButton*> entradas(QWidget* menu) {
    // Gives an empty list for a null menu. The entries come in the order they were added to the
    // menu, which lets callers match them with `kNiveis` by index.
    return menu ? menu->findChildren<QAbstractButton*>() : QList<QAbstractButton*>();
}
} // namespace

void TestControles::seletorAtual_data() {
    QTest::addColumn<QString>("valor");
    QTest::addColumn<int>("atual");
    QTest::addColumn<int>("marcada"); // -1: none
    QTest::newRow("o segundo") << u"equilibrado"_s << 1 << 1;
    // A value that matches no item still needs something on the button: the first item's label is
    // shown, but no entry in the menu is marked.
    QTest::newRow("nenhum combina") << u"outro"_s << 0 << -1;
    QTest::newRow("vazio") << QString() << 0 << -1;
}

void TestControles::seletorAtual() {
    QFETCH(QString, valor);
    QFETCH(int, atual);
    QFETCH(int, marcada);
    Palco palco;
    auto* s =
        palco.por(new SeletorMenu({.valor = valor, .itens = kNiveis, .aoMudar = [](auto) {}}));
    QVERIFY(QTest::qWaitForWindowExposed(palco.tema.get()));
    QCOMPARE(s->atual().rotulo, kNiveis[atual].rotulo);
    // The visible button has to agree with what `atual` reports, also when no item matches.
    QCOMPARE(s->findChild<QAbstractButton*>()->text(), kNiveis[atual].rotulo);
    QCOMPARE(s->height(), 36);

    QWidget* menu = abrirComClique(s);
    QVERIFY(menu);
    // The popup Qt reports as open has to be the one the control itself knows of.
    QCOMPARE(menu, s->menuAberto());
    const QList<QAbstractButton*> lista = entradas(menu);
    QCOMPARE(lista.size(), kNiveis.size());
    for (int i = 0; i < lista.size(); ++i) {
        QCOMPARE(lista[i]->text(), kNiveis[i].rotulo);
        // With `marcada` at -1 this expects every entry to be unmarked, as no index equals it.
        QCOMPARE(lista[i]->isChecked(), i == marcada);
        QCOMPARE(lista[i]->height(), 54);
    }
    // Over the button: left edges together, its top 8 units above the button's.
    QWidget* botao = s->findChild<QAbstractButton*>();
    const QPoint canto = botao->mapToGlobal(QPoint(0, 0));
    // In screen coordinates: a button at (50, 50) puts the menu's corner at (50, 42).
    QCOMPARE(menu->geometry().topLeft(), canto - QPoint(0, 8));
    QVERIFY2(menu->width() >= 280 && menu->width() <= 340,
             qPrintable(QString::number(menu->width())));
    // Closed by hand, so that no open popup is left to take the input of later tests.
    menu->close();
}

void TestControles::seletorEscolha_data() {
    QTest::addColumn<QString>("como");
    QTest::addColumn<QString>("esperado"); // empty: no call
    QTest::newRow("outro item") << u"maximo"_s << u"maximo"_s;
    // Choosing the item that is already current is still reported; a receiver must be ready for a
    // value that does not change.
    QTest::newRow("o item atual") << u"equilibrado"_s << u"equilibrado"_s;
    // Here `como` names a way to close the menu, not an item, and the empty expected value means
    // that `aoMudar` must not be called.
    QTest::newRow("fechado sem escolha") << u"fechar"_s << QString();
    QTest::newRow("Escape") << u"escape"_s << QString();
}

void TestControles::seletorEscolha() {
    QFETCH(QString, como);
    QFETCH(QString, esperado);
    Palco palco;
    QStringList recebidos;
    auto* s = palco.por(new SeletorMenu({.valor = u"equilibrado"_s,
                                         .itens = kNiveis,
                                         .aoMudar = [&](const QString& v) { recebidos << v; },
                                         .nota = u"Custos do plano"_s}));
    QVERIFY(QTest::qWaitForWindowExposed(palco.tema.get()));
    // A guarded pointer, which turns null when the menu is deleted. The wait below relies on that,
    // and a plain pointer would be left dangling.
    QPointer<QWidget> menu = abrirComClique(s);
    QVERIFY(menu);
    if (como == u"fechar"_s) {
        menu->close();
    } else if (como == u"escape"_s) {
        QTest::keyClick(menu, Qt::Key_Escape);
    } else {
        // Finds the entry by its label: index 2 for "maximo", otherwise 1, the current item.
        for (QAbstractButton* e : entradas(menu))
            if (e->text() == kNiveis[como == u"maximo"_s ? 2 : 1].rotulo)
                QTest::mouseClick(e, Qt::LeftButton, {}, e->rect().center());
    }
    // Waits for the menu to be deleted, not just hidden, so closed menus do not pile up under the
    // control.
    TV_ESPERAR(!menu, 5000, u"the menu stays open"_s);
    if (esperado.isEmpty()) {
        // A call that must not happen cannot be waited for, so a late one gets 50 ms to show
        // itself before the list is checked.
        QTest::qWait(50);
        QCOMPARE(recebidos, QStringList());
    } else {
        // The choice may be reported only after the menu has closed, so it is waited for
        // separately.
        TV_ESPERAR(!recebidos.isEmpty(), 5000, u"no choice arrived"_s);
        // The whole list is compared, so a choice already reported twice fails as well.
        QCOMPARE(recebidos, QStringList{esperado});
    }
}

// Opened near the screen's bottom right corner, the menu is moved back onto the screen.
void TestControles::menuFicaNaTela() {
    Palco palco;
    const QRect tela = palco.tema->screen()->availableGeometry();
    auto* s = palco.por(
        new SeletorMenu({.valor = u"rapido"_s, .itens = kNiveis, .aoMudar = [](auto) {}}));
    // Leaves 60 units to the right of the stage's corner and 40 below it. The menu is at least 280
    // wide and its three entries are 54 high each, so without a correction it would run off both
    // edges.
    palco.tema->move(tela.right() - 60, tela.bottom() - 40);
    QVERIFY(QTest::qWaitForWindowExposed(palco.tema.get()));
    // Opens the menu by a direct call instead of a click, because the button itself may lie beyond
    // the edge of the screen here.
    QWidget* menu = s->abrir();
    // The whole rectangle has to fit in the available area, which leaves out space the desktop
    // keeps for its panels.
    QVERIFY2(
        tela.contains(menu->geometry()),
        qPrintable(
            u"%1,%2 %3x%4"_s.arg(menu->x()).arg(menu->y()).arg(menu->width()).arg(menu->height())));
    menu->close();
}

void TestControles::campoTextoBorda_data() {
    QTest::addColumn<bool>("erro");
    QTest::addColumn<bool>("foco");
    QTest::addColumn<QString>("borda");
    QTest::newRow("em repouso") << false << false << u"linha"_s;
    QTest::newRow("com foco") << false << true << u"destaque"_s;
    QTest::newRow("erro em repouso") << true << false << u"vermelho"_s;
    // An error outranks the focus: the border stays red while the user is correcting the text.
    QTest::newRow("erro com foco") << true << true << u"vermelho"_s;
}

void TestControles::campoTextoBorda() {
    QFETCH(bool, erro);
    QFETCH(bool, foco);
    QFETCH(QString, borda);
    Palco palco;
    const Cores& c = Cores::escuras();
    auto* campo = palco.por(
        new CampoTexto({.texto = u"ana@"_s, .erro = erro ? u"Endereço incompleto"_s : QString()}),
        QSize(300, 80));
    QVERIFY(QTest::qWaitForWindowExposed(palco.tema.get()));
    if (foco) {
        // A widget has the keyboard focus only in an active window, so the window is made active
        // before the line edit asks for it.
        palco.tema->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(palco.tema.get()));
        campo->controle()->setFocus();
        TV_ESPERAR(campo->controle()->hasFocus(), 5000, u"no focus"_s);
    } else {
        // A shown window hands its first field the focus by itself.
        campo->controle()->clearFocus();
    }
    // The frame's left border, level with the middle of the line edit.
    const QColor esperada = borda == u"linha"_s      ? c.linha
                            : borda == u"destaque"_s ? c.destaque
                                                     : c.vermelho;
    QLineEdit* linha = campo->controle();
    // The leftmost column at the height of the line edit's middle. The position is mapped because
    // the line edit's own coordinates do not start at the field's corner, and it keeps clear of
    // the rounded corners.
    const QColor pixel = foto(campo).pixelColor(0, linha->mapTo(campo, linha->rect().center()).y());
    QVERIFY2(perto(pixel, esperada, 12), qPrintable(corDe(pixel) + u" != "_s + corDe(esperada)));
}

void TestControles::campoTextoEnviaESenha() {
    Palco palco;
    QStringList enviados;
    auto* campo = palco.por(
        new CampoTexto({.senha = true, .aoEnviar = [&](const QString& t) { enviados << t; }}),
        QSize(300, 60));
    QTest::keyClicks(campo->controle(), u"abc"_s);
    // Return is what sends the text; typing alone must not, as the single entry expected next
    // shows.
    QTest::keyClick(campo->controle(), Qt::Key_Return);
    // The callback gets the characters typed, although the field shows only dots.
    QCOMPARE(enviados, QStringList{u"abc"_s});
    QCOMPARE(campo->controle()->displayText(), u"•••"_s);
}

void TestControles::esqueleto_data() {
    QTest::addColumn<bool>("reduzido");
    QTest::newRow("com movimento") << false;
    QTest::newRow("movimento reduzido") << true;
}

void TestControles::esqueleto() {
    QFETCH(bool, reduzido);
    Palco palco(reduzido);
    // Half a cycle is cut to 300 ms so that the colour moves soon; the wait in the reduced motion
    // case is measured against it.
    costuras().meioCicloDoEsqueleto = 300ms;
    auto* e = palco.por(new Esqueleto({.altura = 20, .raio = 6}), QSize(200, 20));
    QVERIFY(QTest::qWaitForWindowExposed(palco.tema.get()));
    const QColor primeira = foto(e).pixelColor(100, 10);
    if (reduzido) {
        // Without motion the block rests on a palette colour, not on some shade halfway through
        // the cycle.
        QCOMPARE(corDe(primeira), corDe(Cores::escuras().fundoElevado));
        // Longer than the 300 ms half cycle, so a block that still moved would have had time to
        // change colour.
        QTest::qWait(400);
        QCOMPARE(foto(e), foto(e));
        QCOMPARE(corDe(foto(e).pixelColor(100, 10)), corDe(primeira));
    } else {
        // Any change from the first colour will do: at which point of the cycle the first picture
        // was taken is not known.
        TV_ESPERAR(foto(e).pixelColor(100, 10) != primeira, 10000,
                   corDe(foto(e).pixelColor(100, 10)));
    }
}

// Text from outside is shown as the very characters given, never as rich text.
void TestControles::textoDeForaESimples() {
    // Markup that Qt would take for rich text if left to guess: read that way, the tags would
    // vanish and an image would be looked for.
    const QString s = u"<b>x</b><img src=y>"_s;
    Palco palco;
    auto* b = palco.por(new Botao({.texto = s, .aoTocar = [] {}}));
    QCOMPARE(b->text(), s);
    QAccessibleInterface* ai = QAccessible::queryAccessibleInterface(b);
    QVERIFY(ai);
    QCOMPARE(ai->role(), QAccessible::Button);
    // The accessible name has to carry the same raw characters, as it is what a screen reader
    // speaks.
    QCOMPARE(ai->text(QAccessible::Name), s);
    // Its preferred width holds the whole string, as drawn.
    QVERIFY(b->sizeHint().width() > QFontMetrics(b->font()).horizontalAdvance(s));

    // Where a control takes several texts they all get the same string, and the check accepts the
    // first label that shows it.
    QWidget* controles[] = {
        palco.por(new Selo({.texto = s})),
        palco.por(new Vazio({.titulo = s, .texto = s})),
        palco.por(new CaixaErro({.mensagem = s, .aoTentar = [] {}})),
        palco.por(new TituloSecao({.titulo = s, .subtitulo = s})),
        palco.por(new CampoTexto({.rotulo = s, .erro = s})),
    };
    for (QWidget* w : controles)
        QVERIFY2(mostraComoTexto(w, s), w->metaObject()->className());
}

// Views built apart and placed later take the holder's palette, and follow its changes.
void TestControles::segueOTema() {
    Palco palco;
    // Built without a parent, so no holder can be found yet; the colours must be taken up when the
    // view is placed.
    auto* selo = new Selo({.texto = u"Novo"_s, .cor = CorSelo::azul});
    auto* titulo = new TituloSecao({.titulo = u"Projetos"_s});
    auto* erro = new CaixaErro({.mensagem = u"Falhou"_s, .aoTentar = [] {}});
    palco.por(selo);
    palco.por(titulo);
    palco.por(erro);
    QLabel* rotuloDoTitulo = titulo->findChild<QLabel*>();
    // The badge is read from its own palette, the title from the label inside it: the colour has
    // to reach the widget that draws the text.
    QCOMPARE(corDe(selo->palette().color(QPalette::WindowText)), corDe(Cores::escuras().azul));
    QCOMPARE(corDe(rotuloDoTitulo->palette().color(QPalette::WindowText)),
             corDe(Cores::escuras().texto));
    // Only the holder is told of the change. The views get no call of their own and must be right
    // as soon as this returns, since no events are processed before the checks.
    palco.tema->definirCores(Cores::claras());
    QCOMPARE(corDe(selo->palette().color(QPalette::WindowText)), corDe(Cores::claras().azul));
    QCOMPARE(corDe(rotuloDoTitulo->palette().color(QPalette::WindowText)),
             corDe(Cores::claras().texto));
    // The retry button paints its outline kind in the new palette.
    auto* botao = erro->findChild<Botao*>();
    QCOMPARE(botao->text(), T::x(u"tentar"_s));
    QCOMPARE(botao->tipo(), TipoBotao::contorno);
    // Read from the painted button, since a colour chosen while painting would not show in its
    // palette.
    const QColor fundo = foto(botao).pixelColor(6, botao->height() / 2);
    QVERIFY2(perto(fundo, Cores::claras().superficie, 4), qPrintable(corDe(fundo)));
}

// An icon keeps its drawn pixmap per size: tinting it for one view must not tint it for the
// next, at the same size or another.
void TestControles::iconeTingidoEmVezes() {
    // One icon object serves every call below, so a pixmap spoiled by one tint would be seen by
    // the next.
    const QIcon icone = Icones::checkCheio();
    const auto centro = [&](const QColor& cor, int lado) {
        QImage img(lado, lado, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined memory, so it is cleared first; the colour read back then
        // comes from the icon alone.
        img.fill(Qt::transparent);
        QPainter p(&img);
        pintarIcone(p, icone, QRectF(0, 0, lado, lado), cor);
        // Ends the painting before the image is read, so that nothing is still pending in the
        // painter.
        p.end();
        // Above and to the left of the centre: (8, 4) for a side of 24 and (16, 8) for 48, the
        // same spot of the drawing at either size.
        return img.pixelColor(lado / 2 - lado / 6, lado / 2 - lado / 3); // on the disc
    };
    // The second round starts with whatever pixmaps the first one left behind, so a tint that
    // sticks shows up at the latest then.
    for (int vez = 0; vez < 2; ++vez) {
        QCOMPARE(centro(Qt::red, 24).red(), 255);
        QCOMPARE(centro(Qt::blue, 24).blue(), 255);
        // No red may be left from the call two lines up, which used the same size: the tint
        // replaces the colour and does not mix with it.
        QCOMPARE(centro(Qt::blue, 24).red(), 0);
        QCOMPARE(centro(Qt::green, 48).green(), 255);
        // Back at 24 after green was drawn at 48: one size must not take over the other's colour.
        QCOMPARE(centro(Qt::red, 24).green(), 0);
    }
}

QTEST_MAIN(TestControles)
#include "test_controles.moc"
