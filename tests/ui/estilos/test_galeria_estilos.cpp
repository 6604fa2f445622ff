// ctest-labels: ui
// The style gallery against the fake service: the family shown and its tabs, sizes, lazy
// cells and their thumbnails, the choice and its footer, the grid and preview dialogs, failed
// and stalled pictures, the language, wheel and drag, the keyboard, accessibility, and no
// credentials on picture requests.
#include "fakes/servico_falso.h"
#include "nucleo/config_remota.h"
#include "nucleo/escolha_de_estilo.h"
#include "nucleo/estilos.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "support/pixels_teste.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/fontes.h"
#include "ui/estilos/galeria_estilos.h"
#include "ui/controles/tema.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtTest/qtestspontaneevent.h>

#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using Plataforma::PreferenciasDoDesktop;
using Opcional = std::optional<QString>;

namespace {

// The folder of a family's pictures in the service's paths, such as "apps" for "app"; miniaturas
// uses it to tell one family's requests from another's.
QString pastaDe(const QString& tipo) {
    return tipo == u"jogo"_s ? u"jogos"_s : tipo + u's';
}

// Pictures are kept by address for the whole run: each case's fake service stays up until
// the end, so that no later case gets the same port and finds an earlier case's pictures.
std::vector<std::unique_ptr<ServicoFalso>>& servicos() {
    // Held through pointers because each Palco keeps a reference to its service: the vector may
    // move its elements as it grows, but the services stay where they are.
    static std::vector<std::unique_ptr<ServicoFalso>> s;
    return s;
}

// A window of 1000 × 700 in the dark palette, a fresh fake service serving every style's
// files, and a fresh choice.
struct Palco {
    // Members are destroyed in reverse order, so the test environment, declared first, outlasts
    // the preferences, the window and the choice.
    AmbienteTeste amb;
    ServicoFalso& servico;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> janela;
    EscolhaDeEstilo escolha;

    // Reduced motion is the default so that a scroll lands at once and tests can compare the
    // offset right after a click. The order of the steps matters: variable, routes and address
    // come before the preferences, the window and the galleries that depend on them.
    explicit Palco(bool reduzido = true)
        : servico(*servicos().emplace_back(std::make_unique<ServicoFalso>())) {
        amb.definir(PreferenciasDoDesktop::variavelDoMovimento,
                    reduzido ? u"reduzido"_s : u"normal"_s);
        servico.imitarServico();
        // Each Palco has a service of its own, so the base address is written anew and waited for
        // before a gallery can ask for pictures. The cleanup slot undoes it after the test.
        aguardar(ConfigRemota::gravar(
            ConfigRemota::doJson({{u"url_base"_s, servico.url().toString() + u'/'}})));
        // Registers the files of all three families up front. A test that wants a failed or
        // stalled picture replaces the route afterwards, before it builds its gallery.
        for (const QString& tipo : {u"jogo"_s, u"app"_s, u"site"_s})
            for (const EstiloDeModelo& m : Estilos::lista(tipo))
                servico.servirEstilo(tipo, m.id);
        desktop = std::make_unique<PreferenciasDoDesktop>();
        janela = std::make_unique<Tema>(Cores::escuras());
        janela->seguir(Aparencia::escuro, *desktop);
        // The dialog sizes expected further down derive from this: 1000 × 700 less 24 at each edge
        // leaves 952 × 652.
        janela->resize(1000, 700);
        janela->show();
    }
    ~Palco() {
        // The galleries are the window's children and hold a pointer to escolha, which is declared
        // after janela and would otherwise be destroyed first. Deleting the window here takes them
        // away while the choice is still alive.
        janela.reset();
        // The language is global, so a test that changed it must not pass it on to the next.
        T::idioma = u"pt"_s;
    }

    // The window owns the gallery returned, so callers do not delete it unless they want to test
    // that. Galleries are placed at the same spot; a test that shows two moves one away.
    GaleriaDeEstilos* galeria(Opcional familia, bool valeProximo = true, int largura = 600,
                              QString plano = {}, QStringList pedidos = {}) {
        auto* g =
            new GaleriaDeEstilos(&escolha, plano, pedidos, familia, valeProximo, janela.get());
        g->move(10, 10);
        g->resize(largura, g->sizeHint().height());
        g->show();
        // Lets the pending show and layout events through, so that the strip has its size and its
        // first cells by the time the caller looks at them.
        QCoreApplication::processEvents();
        return g;
    }

    // Reference pictures end in .jpg and are left out by the ending. Repeated requests are kept,
    // not merged, so a picture fetched twice shows up in the count.
    QList<PedidoRecebido> miniaturas(const QString& tipo) const {
        QList<PedidoRecebido> l;
        for (const PedidoRecebido& p : servico.pedidos())
            if (p.caminho.startsWith(u"/assets/img/"_s + pastaDe(tipo) + u'/') &&
                p.caminho.endsWith(u".webp"_s))
                l << p;
        return l;
    }
};

// Searches the whole tree below raiz and gives null for an unknown name. Callers use the result at
// once, so the names here must follow those the interface sets.
template <class W> W* filho(QWidget* raiz, const QString& nome) {
    return raiz->findChild<W*>(nome);
}

QString rodape(QWidget* g) {
    return filho<QLabel>(g, u"rodape"_s)->text();
}

// A closed dialog is hidden first and deleted later, so for a while an old one may still be a
// child under the same name. Taking only visible ones gives the dialog that is open now, or null
// when none is.
Dialogo* dialogo(QWidget* janela, const QString& nome) {
    for (Dialogo* d : janela->findChildren<Dialogo*>(nome, Qt::FindDirectChildrenOnly))
        if (d->isVisible())
            return d;
    return nullptr;
}

QAbstractButton* botaoComTexto(QWidget* raiz, const QString& texto) {
    for (auto* b : raiz->findChildren<QAbstractButton*>())
        if (b->text() == texto)
            return b;
    return nullptr;
}

// Column 1 at half height lies on the left border: an app cell is 150 wide and its picture 146,
// which leaves 4 for the two sides. The picture's own height is used because a grab counts device
// pixels.
QColor corNaBorda(CelulaDeEstilo* c) {
    const QImage foto = c->grab().toImage();
    return foto.pixelColor(1, foto.height() / 2);
}

// The gallery's state in one line, for the messages of waits that run out.
QString descrever(GaleriaDeEstilos* g) {
    return u"footer \"%1\", %2 cells, offset %3"_s.arg(rodape(g))
        .arg(g->celulasFeitas().size())
        .arg(g->faixa()->horizontalScrollBar()->value());
}

} // namespace

// Each test builds a Palco on its stack, acts on cells or dialogs, and then checks the choice, the
// footer and the requests received. Galleries may redraw some time after the choice changes, so
// what they show is mostly waited for, while the choice itself is compared at once.
class TestGaleriaEstilos : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registrarFontes(); }
    // Runs after each row, a failed one included. By then the test's Palco has gone out of scope
    // and no gallery is left to see the change.
    void cleanup() { restaurarConfigRemota(); }
    // The vector is static and would otherwise free the services after main, when the application
    // object no longer exists.
    void cleanupTestCase() { servicos().clear(); }
    void familia_data();
    void familia();
    void semFamiliaNaoOcupaEspaco();
    void tamanhos_data();
    void tamanhos();
    void celulasSoQuandoChegamPerto();
    void escolherUmaCelula();
    void celulaAutoEIdDesconhecido();
    void trocarDeAba();
    void rodaEArrasto();
    void teclado();
    void grade_data();
    void grade();
    void gradeEscapeNaoMuda();
    void previa();
    void previaSobreAGrade();
    void falhas();
    void paradaEDestruida();
    void emIngles();
    void acessivel();
    void nomeDeForaNaCelula_data();
    void nomeDeForaNaCelula();
};

// The family comes from the argument or, without one, from the plan or the earlier requests. A tab
// already chosen replaces app with site, but a game keeps its own family and shows no tabs.
void TestGaleriaEstilos::familia_data() {
    QTest::addColumn<Opcional>("familia");
    QTest::addColumn<Opcional>("aba");
    QTest::addColumn<QString>("plano");
    QTest::addColumn<QStringList>("pedidos");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<bool>("abas");
    QTest::addColumn<QString>("todos");
    // Counted from the list, so adding a site style does not break the rows. The totals for games
    // and apps are written out as 50 and 40 and have to be updated by hand.
    const QString sites = u"Ver todas (%1)"_s.arg(Estilos::lista(u"site"_s).size());
    QTest::newRow("app com aba site") << Opcional(u"app"_s) << Opcional(u"site"_s) << QString()
                                      << QStringList() << u"modelo_titulo_site"_s << true << sites;
    QTest::newRow("jogo ignora a aba")
        << Opcional(u"jogo"_s) << Opcional(u"site"_s) << QString() << QStringList()
        << u"modelo_titulo"_s << false << u"Ver todas (50)"_s;
    QTest::newRow("plano de jogo")
        << Opcional() << Opcional() << u"um jogo de quiz"_s << QStringList() << u"modelo_titulo"_s
        << false << u"Ver todas (50)"_s;
    QTest::newRow("pedido de site")
        << Opcional() << Opcional() << QString() << QStringList{u"uma página de vendas"_s}
        << u"modelo_titulo_site"_s << true << sites;
    QTest::newRow("app sem aba") << Opcional(u"app"_s) << Opcional() << QString() << QStringList()
                                 << u"modelo_titulo_app"_s << true << u"Ver todas (40)"_s;
}

void TestGaleriaEstilos::familia() {
    QFETCH(Opcional, familia);
    QFETCH(Opcional, aba);
    QFETCH(QString, plano);
    QFETCH(QStringList, pedidos);
    QFETCH(QString, titulo);
    QFETCH(bool, abas);
    QFETCH(QString, todos);
    Palco palco;
    // Rows without a tab leave the choice untouched, since setting an empty one would not be the
    // same starting point.
    if (aba)
        palco.escolha.trocarAba(aba);
    GaleriaDeEstilos* g = palco.galeria(familia, true, 600, plano, pedidos);
    QVERIFY(g->isVisible());
    // titulo holds a key of the text table, so the title is compared with that key's words.
    QCOMPARE(filho<QLabel>(g, u"titulo"_s)->text(), T::x(titulo));
    QCOMPARE(filho<QWidget>(g, u"abas"_s)->isVisible(), abas);
    QCOMPARE(filho<QAbstractButton>(g, u"ver_todas"_s)->text(), todos);
}

// A family without styles, and none guessed: nothing drawn, no space taken in the
// conversation's column, no picture asked for. A later tab with styles shows it in place.
void TestGaleriaEstilos::semFamiliaNaoOcupaEspaco() {
    Palco palco;
    palco.escolha.trocarAba(u"outro"_s);
    auto* coluna = new QWidget(palco.janela.get());
    auto* l = new QVBoxLayout(coluna);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    auto* antes = new QLabel(u"antes"_s);
    auto* depois = new QLabel(u"depois"_s);
    // Built without a parent, unlike in Palco::galeria; the column's layout adopts it when it is
    // added.
    auto* g = new GaleriaDeEstilos(&palco.escolha, {}, {}, u"outro"_s, true);
    QCOMPARE(g->tipoMostrado(), Opcional());
    l->addWidget(antes);
    l->addWidget(g);
    l->addWidget(depois);
    l->addStretch();
    coluna->resize(600, 600);
    coluna->show();
    QCoreApplication::processEvents();
    QVERIFY(!g->isVisible());
    // With no margins and no spacing, the second label starts on the line right below the first.
    // bottom() is the last row inside a rectangle, hence the 1.
    QCOMPARE(depois->y(), antes->geometry().bottom() + 1);
    QVERIFY(g->celulasFeitas().isEmpty());

    palco.escolha.trocarAba(u"site"_s);
    TV_ESPERAR(g->isVisible(), 5000, u"still hidden"_s);
    // Created without a parent, it must come up inside the column and not as a window of its own.
    QVERIFY(!g->isWindow());
    QCOMPARE(g->tipoMostrado(), Opcional(u"site"_s));
    // A site picture alone is 160 high, so the label has to end up further down than that once the
    // strip is laid out.
    TV_ESPERAR(depois->y() > g->y() + 160, 5000, QString::number(depois->y()));
    // As high as its content: the footer, then 14 below it; and its least height no more than
    // that, so a column never keeps a gap below it.
    QCOMPARE(g->height(), filho<QLabel>(g, u"rodape"_s)->geometry().bottom() + 1 + 14);
    QVERIFY2(g->minimumSizeHint().height() <= g->height(),
             qPrintable(u"%1 > %2"_s.arg(g->minimumSizeHint().height()).arg(g->height())));
    // Gives requests still under way a turn before checking that none was for another family.
    QCoreApplication::processEvents();
    QVERIFY(palco.miniaturas(u"jogo"_s).isEmpty() && palco.miniaturas(u"app"_s).isEmpty());
}

// A cell is its picture plus 4 in width, 146 + 4 = 150 and 236 + 4 = 240. The thumbnail is decoded
// at twice the width shown, so 146 gives 292 and 236 gives 472.
void TestGaleriaEstilos::tamanhos_data() {
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<int>("largura");
    QTest::addColumn<QSize>("imagem");
    QTest::addColumn<int>("decodificada");
    QTest::newRow("app") << u"app"_s << 150 << QSize(146, 225) << 292;
    QTest::newRow("site") << u"site"_s << 240 << QSize(236, 160) << 472;
}

void TestGaleriaEstilos::tamanhos() {
    QFETCH(QString, tipo);
    QFETCH(int, largura);
    QFETCH(QSize, imagem);
    QFETCH(int, decodificada);
    Palco palco;
    // 900 is wide enough for three of the wider site cells, which stand 250 apart, so the gaps on
    // both sides of the second can be measured.
    GaleriaDeEstilos* g = palco.galeria(tipo, true, 900);
    QCOMPARE(g->tipoMostrado(), Opcional(tipo));
    const QList<CelulaDeEstilo*> cs = g->celulasFeitas();
    QVERIFY(cs.size() >= 3);
    // The cell at 0 is the one that leaves the choice to the AI and has no model; the first style
    // is at 1.
    QCOMPARE(cs[1]->width(), largura);
    QCOMPARE(cs[1]->areaDaImagem().size(), imagem);
    // The strip is its picture plus 58: 225 + 58 = 283 for an app and 160 + 58 = 218 for a site.
    QCOMPARE(g->faixa()->height(), imagem.height() + 58);
    // A gap of 10 after a cell of 150 makes a step of 160 for apps, the number the scrolling tests
    // below count in.
    QCOMPARE(cs[2]->x() - cs[1]->x() - cs[1]->width(), 10);
    QCOMPARE(cs[1]->x() - cs[0]->x() - cs[0]->width(), 10);
    // The cells fit the strip with its scroll bar: nothing scrolls up and down.
    QVERIFY2(cs[1]->height() <= g->faixa()->viewport()->height(),
             qPrintable(u"%1 > %2"_s.arg(cs[1]->height()).arg(g->faixa()->viewport()->height())));
    TV_ESPERAR(cs[1]->estadoDaImagem() == EstadoDaImagem::pronta, 10000, u"thumbnail"_s);
    QCOMPARE(cs[1]->miniatura().width(), decodificada);
}

void TestGaleriaEstilos::celulasSoQuandoChegamPerto() {
    Palco palco;
    GaleriaDeEstilos* g = palco.galeria(u"app"_s, true, 600);
    const int feitas = int(g->celulasFeitas().size());
    // One strip width of 600 shown and one more beyond it: 1200 / 160, far fewer than 41.
    QVERIFY2(feitas >= 4 && feitas <= 10, qPrintable(QString::number(feitas)));
    // One less than the cells, because the first has no picture. Together with the loop below,
    // which finds each cell's own address among the requests, this shows that each was asked for
    // once.
    TV_ESPERAR(palco.miniaturas(u"app"_s).size() == feitas - 1, 10000,
               QString::number(palco.miniaturas(u"app"_s).size()));
    QSet<QString> pedidas;
    for (const PedidoRecebido& p : palco.miniaturas(u"app"_s))
        pedidas << p.caminho;
    for (CelulaDeEstilo* c : g->celulasFeitas())
        if (c->dados().modelo)
            QVERIFY(pedidas.contains(u"/assets/img/apps/"_s + c->dados().modelo->id + u".webp"_s));

    QScrollBar* barra = g->faixa()->horizontalScrollBar();
    // Jumping to the end makes the cells there without making all those in between, so the total
    // stays below 41, the 40 styles and the AI's cell.
    barra->setValue(barra->maximum());
    QCoreApplication::processEvents();
    CelulaDeEstilo* ultima = g->celulasFeitas().last();
    QCOMPARE(ultima->dados().modelo->id, Estilos::lista(u"app"_s).last().id);
    QVERIFY(g->celulasFeitas().size() < 41);
    TV_ESPERAR(ultima->estadoDaImagem() == EstadoDaImagem::pronta, 10000, u"last"_s);
    const qsizetype antes = palco.miniaturas(u"app"_s).size();
    QCOMPARE(antes, g->celulasFeitas().size() - 1);

    // Another gallery on the same choice, and a change of the choice: nothing more fetched.
    GaleriaDeEstilos* outra = palco.galeria(u"app"_s, false, 600);
    palco.escolha.escolher(u"app"_s, Estilos::lista(u"app"_s)[1].id);
    TV_ESPERAR(rodape(outra).startsWith(u"Escolhido"_s), 5000, descrever(outra));
    // That nothing happens cannot be waited for by a condition, so a fixed pause gives an unwanted
    // request time to arrive.
    QTest::qWait(100);
    QCOMPARE(palco.miniaturas(u"app"_s).size(), antes);
    // The second gallery's pictures are ready although the count did not grow: they come from what
    // the first one had already fetched.
    for (CelulaDeEstilo* c : outra->celulasFeitas())
        QCOMPARE(c->estadoDaImagem(), EstadoDaImagem::pronta);
    // No picture request carries credentials.
    for (const PedidoRecebido& p : palco.servico.pedidos())
        QVERIFY2(!p.tem("Authorization"), qPrintable(p.caminho));
}

// Two galleries share one choice here. A click in the first must update both footers and both sets
// of cells, and only the gallery with valeProximo adds the words about the next request.
void TestGaleriaEstilos::escolherUmaCelula() {
    Palco palco;
    GaleriaDeEstilos* g = palco.galeria(u"app"_s, true, 600);
    GaleriaDeEstilos* sem = palco.galeria(u"app"_s, false, 600);
    sem->move(10, 380);
    QSignalSpy mudou(&palco.escolha, &EscolhaDeEstilo::mudou);
    // An offset that matches no cell's edge: a choice made in the strip itself must leave the
    // scrolling exactly there.
    g->faixa()->horizontalScrollBar()->setValue(7);
    const QList<CelulaDeEstilo*> antes = g->celulasFeitas();
    CelulaDeEstilo* terceira = antes[2];
    QTest::mouseClick(terceira, Qt::LeftButton, {}, QPoint(20, 20));
    // Taken as a copy, so the expected values below do not depend on the cell.
    const EstiloDeModelo m = *terceira->dados().modelo;
    QCOMPARE(palco.escolha.codigo(), Opcional(u"app:"_s + m.id));
    QCOMPARE(mudou.size(), 1);
    TV_ESPERAR(rodape(g) == u"Escolhido: "_s + m.nomePt + u" — vale no seu próximo pedido"_s, 5000,
               descrever(g));
    TV_ESPERAR(rodape(sem) == u"Escolhido: "_s + m.nomePt, 5000, descrever(sem));
    QCOMPARE(g->faixa()->horizontalScrollBar()->value(), 7);
    // The same cells, changed in place.
    QCOMPARE(g->celulasFeitas().mid(0, antes.size()), antes);
    const Cores& c = Cores::escuras();
    for (GaleriaDeEstilos* x : {g, sem})
        for (CelulaDeEstilo* cel : x->celulasFeitas()) {
            const bool eh = cel->dados().modelo && cel->dados().modelo->id == m.id;
            QCOMPARE(cel->selecionado(), eh);
            QVERIFY2(coresPerto(corNaBorda(cel), eh ? c.azul : c.linha, 40),
                     qPrintable(corNaBorda(cel).name()));
        }
}

void TestGaleriaEstilos::celulaAutoEIdDesconhecido() {
    Palco palco;
    palco.escolha.escolher(u"app"_s, Estilos::lista(u"app"_s)[0].id);
    GaleriaDeEstilos* g = palco.galeria(u"app"_s, false, 600);
    QVERIFY(!g->celulasFeitas()[0]->selecionado());
    QTest::mouseClick(g->celulasFeitas()[0], Qt::LeftButton, {}, QPoint(20, 20));
    // Clicking the AI's cell is not a choice of its own; it clears the one that was there.
    QCOMPARE(palco.escolha.codigo(), Opcional());
    TV_ESPERAR(rodape(g) == u"A IA escolhe"_s, 5000, descrever(g));
    QVERIFY(g->celulasFeitas()[0]->selecionado());

    // An id outside the list still counts as a choice, so the AI's cell loses its mark. With no
    // style to name, the footer says the same as without a choice and no cell is marked.
    palco.escolha.escolher(u"app"_s, u"nao-existe"_s);
    TV_ESPERAR(!g->celulasFeitas()[0]->selecionado(), 5000, descrever(g));
    QCOMPARE(rodape(g), u"A IA escolhe"_s);
    for (CelulaDeEstilo* c : g->celulasFeitas())
        QVERIFY(!c->selecionado());
}

void TestGaleriaEstilos::trocarDeAba() {
    Palco palco;
    palco.escolha.escolher(u"site"_s, Estilos::lista(u"site"_s)[2].id);
    GaleriaDeEstilos* g = palco.galeria(u"site"_s, true, 600);
    QVERIFY(rodape(g).startsWith(u"Escolhido: "_s));
    QSignalSpy mudou(&palco.escolha, &EscolhaDeEstilo::mudou);
    QTest::mouseClick(filho<QAbstractButton>(g, u"aba_site"_s), Qt::LeftButton);
    // The tab already shown does nothing when clicked; in particular it does not clear the style
    // chosen.
    QCOMPARE(mudou.size(), 0);
    QTest::mouseClick(filho<QAbstractButton>(g, u"aba_app"_s), Qt::LeftButton);
    // Switching tabs drops the site style and announces both changes with a single signal.
    QCOMPARE(mudou.size(), 1);
    QCOMPARE(palco.escolha.codigo(), Opcional());
    TV_ESPERAR(rodape(g) == u"A IA escolhe — vale no seu próximo pedido"_s, 5000, descrever(g));
    QCOMPARE(filho<QLabel>(g, u"titulo"_s)->text(), T::x(u"modelo_titulo_app"_s));
    // 150 is the width of an app cell; the site cells shown before were 240 wide.
    QCOMPARE(g->celulasFeitas()[1]->width(), 150);
    QVERIFY(filho<QAbstractButton>(g, u"aba_app"_s)->isChecked());
}

// Horizontal wheel and trackpad scroll the strip; vertical ones scroll the conversation
// around it. A drag over a cell scrolls and never chooses it.
void TestGaleriaEstilos::rodaEArrasto() {
    Palco palco;
    auto* conversa = new QScrollArea(palco.janela.get());
    conversa->setGeometry(0, 0, 700, 300);
    auto* coluna = new QWidget;
    auto* l = new QVBoxLayout(coluna);
    auto* g = new GaleriaDeEstilos(&palco.escolha, {}, {}, u"app"_s, true);
    l->addWidget(g);
    // Makes the column higher than the 300 of the scroll area, so the outer bar has somewhere to
    // go when the strip passes a wheel event on.
    l->addSpacing(800);
    conversa->setWidget(coluna);
    conversa->setWidgetResizable(true);
    conversa->show();
    QCoreApplication::processEvents();
    QScrollBar* faixa = g->faixa()->horizontalScrollBar();
    QScrollBar* fora = conversa->verticalScrollBar();
    QWidget* vista = g->faixa()->viewport();
    // As the window system delivers them: Qt carries a wheel event nobody took on to the
    // parents only when it is spontaneous.
    auto rodar = [&](QPoint pixels, QPoint angulo) {
        const QPoint meio(100, 100);
        QWheelEvent e(meio, vista->mapToGlobal(meio), pixels, angulo, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(vista, &e);
    };
    rodar({}, QPoint(0, -120));
    QCOMPARE(faixa->value(), 0);
    QVERIFY2(fora->value() > 0, qPrintable(QString::number(fora->value())));
    const int depoisDaRoda = fora->value();
    rodar(QPoint(3, -40), QPoint(4, -48)); // a trackpad gives both
    QCOMPARE(faixa->value(), 0);
    QVERIFY(fora->value() > depoisDaRoda);
    fora->setValue(0);
    // One notch of 120 moves the strip by one app cell and its gap, 150 + 10 = 160.
    rodar({}, QPoint(-120, 0));
    QCOMPARE(faixa->value(), 160);
    // When the event carries pixels they are used as they are and the angle is ignored: 160 + 30 =
    // 190, not 196. The smaller vertical part is dropped, so the outer bar stays at 0.
    rodar(QPoint(-30, -4), QPoint(-36, -5));
    QCOMPARE(faixa->value(), 190);
    QCOMPARE(fora->value(), 0);

    QSignalSpy mudou(&palco.escolha, &EscolhaDeEstilo::mudou);
    CelulaDeEstilo* cel = g->celulasFeitas()[2];
    // The cell moves under the pointer as the strip scrolls: points are kept in the window's
    // coordinates and given in the cell's as it is then.
    QWidget* janela = palco.janela.get();
    const QPoint de = cel->mapTo(janela, QPoint(60, 60));
    QTest::mousePress(cel, Qt::LeftButton, {}, cel->mapFrom(janela, de));
    // Moves in steps of 10, as a hand would, to a total of 120 to the left. The strip follows one
    // to one from where the wheel left it: 190 + 120 = 310.
    for (int dx = 10; dx <= 120; dx += 10)
        QTest::mouseMove(cel, cel->mapFrom(janela, de - QPoint(dx, 0)));
    QTest::mouseRelease(cel, Qt::LeftButton, {}, cel->mapFrom(janela, de - QPoint(120, 0)));
    QCOMPARE(faixa->value(), 310);
    QCOMPARE(mudou.size(), 0);
    // A drag ends the press, so the cell must not stay drawn as held down or take the release as a
    // click.
    QVERIFY(!cel->isDown());
    // The cells that came into view are made.
    QVERIFY(g->celulasFeitas().size() > 6);
}

// Tab walks the cells and their zoom buttons in the strip's order, bringing each into view
// and making the cells beyond; Space chooses the focused cell.
void TestGaleriaEstilos::teclado() {
    Palco palco;
    GaleriaDeEstilos* g = palco.galeria(u"app"_s, true, 600);
    CelulaDeEstilo* primeira = g->celulasFeitas()[0];
    primeira->setFocus(Qt::TabFocusReason);
    QWidget* foco = primeira;
    // Forward past eleven styles with their zoom buttons, to the twelfth style.
    for (int i = 0; i < 23; ++i) {
        QTest::keyClick(foco, Qt::Key_Tab);
        // Asks the window and not the application, which reports a focused widget only while a
        // window is active.
        foco = palco.janela->focusWidget();
    }
    auto* cel = qobject_cast<CelulaDeEstilo*>(foco);
    QVERIFY2(cel, qPrintable(foco ? foco->metaObject()->className() : "none"));
    QCOMPARE(cel->dados().modelo->id, Estilos::lista(u"app"_s)[11].id);
    const QRect visto(QPoint(), g->faixa()->viewport()->size());
    // The whole cell has to be inside the viewport, not just an edge of it.
    QVERIFY(visto.contains(QRect(cel->mapTo(g->faixa()->viewport(), QPoint()), cel->size())));
    QTest::keyClick(cel, Qt::Key_Space);
    QCOMPARE(palco.escolha.codigo(), Opcional(u"app:"_s + Estilos::lista(u"app"_s)[11].id));
    QTest::keyClick(cel, Qt::Key_Tab);
    QCOMPARE(palco.janela->focusWidget(), cel->botaoAmpliar());
    // Enter presses the focused zoom button, and the link, as Space does.
    QTest::keyClick(cel->botaoAmpliar(), Qt::Key_Return);
    Dialogo* previa = dialogo(palco.janela.get(), u"previa"_s);
    QVERIFY(previa);
    QTest::keyClick(palco.janela->focusWidget(), Qt::Key_Escape);
    QVERIFY(!previa->isVisible());
    auto* todas = filho<QAbstractButton>(g, u"ver_todas"_s);
    todas->setFocus(Qt::TabFocusReason);
    // The keypad's Enter is a different key code from the Return used above, so between them the
    // two presses cover both.
    QTest::keyClick(todas, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(dialogo(palco.janela.get(), u"grade"_s));
}

void TestGaleriaEstilos::grade_data() {
    QTest::addColumn<bool>("reduzido");
    QTest::newRow("sem movimento") << true;
    QTest::newRow("animada") << false;
}

void TestGaleriaEstilos::grade() {
    QFETCH(bool, reduzido);
    Palco palco(reduzido);
    GaleriaDeEstilos* g = palco.galeria(u"app"_s, true, 600);
    QTest::mouseClick(filho<QAbstractButton>(g, u"ver_todas"_s), Qt::LeftButton);
    Dialogo* grade = dialogo(palco.janela.get(), u"grade"_s);
    QVERIFY(grade);
    // The window less 24 on each side: 1000 - 48 = 952 and 700 - 48 = 652.
    QCOMPARE(grade->painel()->geometry(), QRect(24, 24, 952, 652));
    const QList<CelulaDeEstilo*> cs = grade->painel()->findChildren<CelulaDeEstilo*>();
    // Unlike the strip, the grid makes a cell for each style at once, plus the AI's.
    QCOMPARE(cs.size(), Estilos::lista(u"app"_s).size() + 1);
    // Index 30 is the style at 29, because the AI's cell comes first.
    CelulaDeEstilo* trigesima = cs[30];
    QCOMPARE(trigesima->dados().modelo->id, Estilos::lista(u"app"_s)[29].id);
    QCOMPARE(cs[0]->y(), cs[1]->y());
    QCOMPARE(cs[1]->x() - cs[0]->x() - cs[0]->width(), 12);
    // Between the cells, the panel's raised colour: the grid paints no background of its own.
    const QImage painel = grade->painel()->grab().toImage();
    // The gap is 12 wide, so 6 past the cell's right side is its middle.
    const QPoint entre = cs[0]->mapTo(grade->painel(), QPoint(cs[0]->width() + 6, 100));
    QVERIFY2(coresPerto(painel.pixelColor(entre), Cores::escuras().fundoElevado, 4),
             qPrintable(painel.pixelColor(entre).name()));
    // The dialog is hidden on the choice but deleted later; this pointer turns null when that
    // happens and is what the wait below looks at.
    QPointer<QWidget> vivo(grade);
    trigesima->click();
    QVERIFY(!grade->isVisible());
    QCOMPARE(palco.escolha.codigo(), Opcional(u"app:"_s + Estilos::lista(u"app"_s)[29].id));
    QScrollBar* barra = g->faixa()->horizontalScrollBar();
    // The strip scrolls to the chosen cell, 30 steps of 160 = 4800, or as far as the bar goes if
    // that is less.
    const int alvo = std::min(30 * 160, barra->maximum());
    QVERIFY(alvo > 0);
    // With reduced motion the offset must be right on return from the click; the animated one gets
    // time to arrive.
    if (reduzido)
        QCOMPARE(barra->value(), alvo);
    else
        TV_ESPERAR(barra->value() == alvo, 5000, QString::number(barra->value()));
    TV_ESPERAR(!vivo, 5000, u"grid deleted"_s);
    TV_ESPERAR(rodape(g).startsWith(u"Escolhido: "_s), 5000, descrever(g));
}

void TestGaleriaEstilos::gradeEscapeNaoMuda() {
    Palco palco;
    GaleriaDeEstilos* g = palco.galeria(u"jogo"_s, true, 600);
    QSignalSpy mudou(&palco.escolha, &EscolhaDeEstilo::mudou);
    filho<QAbstractButton>(g, u"ver_todas"_s)->click();
    Dialogo* grade = dialogo(palco.janela.get(), u"grade"_s);
    QVERIFY(grade);
    QCOMPARE(grade->painel()->findChildren<CelulaDeEstilo*>().size(), 51);
    // A choice made elsewhere shows in the open grid.
    const QString id = Estilos::lista(u"jogo"_s)[4].id;
    palco.escolha.escolher(u"jogo"_s, id);
    // Forgets the signal of the choice just made, so that the count below shows only what Escape
    // does.
    mudou.clear();
    TV_ESPERAR(grade->painel()->findChildren<CelulaDeEstilo*>()[5]->selecionado(), 5000,
               u"grid not redrawn"_s);
    QTest::keyClick(palco.janela->focusWidget(), Qt::Key_Escape);
    QVERIFY(!grade->isVisible());
    QCOMPARE(mudou.size(), 0);
    QCOMPARE(palco.escolha.codigo(), Opcional(u"jogo:"_s + id));
}

void TestGaleriaEstilos::previa() {
    Palco palco;
    GaleriaDeEstilos* g = palco.galeria(u"app"_s, true, 600);
    QSignalSpy mudou(&palco.escolha, &EscolhaDeEstilo::mudou);
    CelulaDeEstilo* cel = g->celulasFeitas()[3];
    // Copied because the name and id are compared after dialogs have opened and closed.
    const EstiloDeModelo m = *cel->dados().modelo;
    QCOMPARE(cel->botaoAmpliar()->toolTip(), u"Ver maior: "_s + m.nomePt);

    // "Fechar" changes nothing.
    cel->botaoAmpliar()->click();
    Dialogo* previa = dialogo(palco.janela.get(), u"previa"_s);
    QVERIFY(previa);
    QCOMPARE(filho<QLabel>(previa, u"nome"_s)->text(), m.nomePt);
    auto* ref = previa->findChild<ReferenciaDeEstilo*>();
    TV_ESPERAR(ref->estado() == EstadoDaImagem::pronta, 10000, u"reference"_s);
    // The reference keeps its full size, so it is compared with the bytes the service sent,
    // decoded afresh.
    QCOMPARE(ref->imagem().size(), QImage::fromData(ServicoFalso::referenciaDeEstilo(m.id)).size());
    QVERIFY(palco.servico.pedidosPara(u"/assets/img/apps/ref/"_s + m.id + u".jpg"_s).size() == 1);
    // Within the window less 24 at each edge, at most 560 wide for an app.
    const QRect painel = previa->painel()->geometry();
    QCOMPARE(painel.width(), 560);
    QVERIFY2(painel.top() >= 24 && painel.bottom() < 700 - 24 && painel.height() <= 820,
             qPrintable(u"%1,%2 %3×%4"_s.arg(painel.x())
                            .arg(painel.y())
                            .arg(painel.width())
                            .arg(painel.height())));
    botaoComTexto(previa, u"Fechar"_s)->click();
    QVERIFY(!previa->isVisible());
    QCOMPARE(mudou.size(), 0);

    // With the strip not shown, a choice there leaves the strip where it is.
    cel->botaoAmpliar()->click();
    previa = dialogo(palco.janela.get(), u"previa"_s);
    g->hide();
    filho<QAbstractButton>(previa, u"escolher"_s)->click();
    QCOMPARE(palco.escolha.codigo(), Opcional(u"app:"_s + m.id));
    g->show();
    QCOMPARE(g->faixa()->horizontalScrollBar()->value(), 0);
    // Two empty values mean no choice, so the next part starts as the test did.
    palco.escolha.escolher(std::nullopt, std::nullopt);
    mudou.clear();

    // "Escolher este" chooses, closes and scrolls.
    cel->botaoAmpliar()->click();
    previa = dialogo(palco.janela.get(), u"previa"_s);
    filho<QAbstractButton>(previa, u"escolher"_s)->click();
    QVERIFY(!previa->isVisible());
    QCOMPARE(palco.escolha.codigo(), Opcional(u"app:"_s + m.id));
    // The cell at 3 is three steps in, 3 × 160 = 480, unless the bar ends sooner. Motion is
    // reduced in this test, so no wait is needed.
    QCOMPARE(g->faixa()->horizontalScrollBar()->value(),
             std::min(3 * 160, g->faixa()->horizontalScrollBar()->maximum()));
}

// A zoom button in the grid opens the preview over it; Escape closes the preview only, and
// choosing there closes both.
void TestGaleriaEstilos::previaSobreAGrade() {
    Palco palco;
    GaleriaDeEstilos* g = palco.galeria(u"site"_s, true, 600);
    filho<QAbstractButton>(g, u"ver_todas"_s)->click();
    Dialogo* grade = dialogo(palco.janela.get(), u"grade"_s);
    CelulaDeEstilo* cel = grade->painel()->findChildren<CelulaDeEstilo*>()[2];
    // A click from code does not move the focus, so it is set first; otherwise there would be no
    // place for Escape to return it to.
    cel->botaoAmpliar()->setFocus(Qt::TabFocusReason);
    cel->botaoAmpliar()->click();
    Dialogo* previa = dialogo(palco.janela.get(), u"previa"_s);
    QVERIFY(previa);
    QCOMPARE(previa->painel()->width(), 952); // 1100 at most, 24 from each edge
    // Later siblings are drawn over earlier ones, so the preview's higher index means it covers
    // the grid.
    QVERIFY(palco.janela->children().indexOf(previa) > palco.janela->children().indexOf(grade));
    QTest::keyClick(palco.janela->focusWidget(), Qt::Key_Escape);
    QVERIFY(!previa->isVisible());
    QVERIFY(grade->isVisible());
    TV_ESPERAR(palco.janela->focusWidget() == cel->botaoAmpliar(), 5000, u"focus not back"_s);

    cel->botaoAmpliar()->click();
    // Fetched again because closing took the first preview out of use; the old pointer must not be
    // reused.
    previa = dialogo(palco.janela.get(), u"previa"_s);
    filho<QAbstractButton>(previa, u"escolher"_s)->click();
    QCOMPARE(palco.escolha.codigo(), Opcional(u"site:"_s + cel->dados().modelo->id));
    // The grid stays open under a preview: only the preview closes with its choice.
    QVERIFY(!previa->isVisible());
    TV_ESPERAR(cel->selecionado(), 5000, u"grid not redrawn"_s);
}

void TestGaleriaEstilos::falhas() {
    Palco palco;
    const QList<EstiloDeModelo>& lista = Estilos::lista(u"app"_s);
    // The routes are replaced before the gallery exists, since its cells ask for their pictures as
    // soon as they are made. The style at 1 is the cell at 2.
    palco.servico.rota("GET", u"/assets/img/apps/"_s + lista[1].id + u".webp"_s,
                       RespostaFalsa::texto("nada", 404));
    palco.servico.rota("GET", u"/assets/img/apps/ref/"_s + lista[0].id + u".jpg"_s,
                       RespostaFalsa::texto("nada", 404));
    GaleriaDeEstilos* g = palco.galeria(u"app"_s, true, 600);
    CelulaDeEstilo* falha = g->celulasFeitas()[2];
    TV_ESPERAR(falha->estadoDaImagem() == EstadoDaImagem::falhou, 10000, u"404"_s);
    TV_ESPERAR(g->celulasFeitas()[1]->estadoDaImagem() == EstadoDaImagem::pronta, 10000, u"ok"_s);
    // The crossed-out icon in the faint colour at the picture's centre, on the raised colour.
    const QImage foto = falha->grab().toImage();
    const QRect area = falha->areaDaImagem();
    QVERIFY(coresPerto(foto.pixelColor(area.left() + 4, area.top() + 4),
                       Cores::escuras().fundoElevado, 6));
    bool icone = false;
    // Looks along the diagonal through the centre, 14 pixels each way, and is content with one
    // pixel near the icon's colour, so small changes in the drawing do not matter.
    for (int dx = -14; dx <= 14 && !icone; ++dx)
        icone = coresPerto(foto.pixelColor(area.center().x() + dx, area.center().y() + dx),
                           Cores::escuras().texto3, 30);
    QVERIFY(icone);
    QCOMPARE(rodape(g), u"A IA escolhe — vale no seu próximo pedido"_s);
    QCOMPARE(g->celulasFeitas()[1]->miniatura().width(), 292);

    g->celulasFeitas()[1]->botaoAmpliar()->click();
    // This style's thumbnail loaded and only its large picture is missing, so the two fail
    // independently.
    auto* ref = dialogo(palco.janela.get(), u"previa"_s)->findChild<ReferenciaDeEstilo*>();
    TV_ESPERAR(ref->estado() == EstadoDaImagem::falhou, 10000, u"reference 404"_s);
    QCOMPARE(ref->height(), 160);
}

void TestGaleriaEstilos::paradaEDestruida() {
    Palco palco;
    const QList<EstiloDeModelo>& lista = Estilos::lista(u"site"_s);
    RespostaFalsa parada;
    // The service accepts the request and leaves it open, which is neither a failure nor a
    // picture.
    parada.nuncaResponde = true;
    palco.servico.rota("GET", u"/assets/img/sites/"_s + lista[0].id + u".webp"_s, parada);
    palco.servico.rota("GET", u"/assets/img/sites/ref/"_s + lista[1].id + u".jpg"_s, parada);
    GaleriaDeEstilos* g = palco.galeria(u"site"_s, true, 600);
    CelulaDeEstilo* cel = g->celulasFeitas()[1];
    // Waits for the request to reach the service first. Otherwise the loading state checked below
    // could just mean that nothing had been asked yet.
    TV_ESPERAR(
        palco.servico.pedidosPara(u"/assets/img/sites/"_s + lista[0].id + u".webp"_s).size() == 1,
        10000, u"stalled request"_s);
    // One picture that hangs must not hold back the others in the strip.
    TV_ESPERAR(g->celulasFeitas()[2]->estadoDaImagem() == EstadoDaImagem::pronta, 10000,
               u"others"_s);
    QCOMPARE(cel->estadoDaImagem(), EstadoDaImagem::carregando);
    const QImage foto = cel->grab().toImage();
    QVERIFY(coresPerto(foto.pixelColor(cel->areaDaImagem().center()), Cores::escuras().fundoElevado,
                       6));

    // A preview whose reference stalls shows its 160-high spinner area, and goes with the
    // gallery.
    g->celulasFeitas()[2]->botaoAmpliar()->click();
    QPointer<Dialogo> previa = dialogo(palco.janela.get(), u"previa"_s);
    auto* ref = previa->findChild<ReferenciaDeEstilo*>();
    TV_ESPERAR(
        palco.servico.pedidosPara(u"/assets/img/sites/ref/"_s + lista[1].id + u".jpg"_s).size() ==
            1,
        10000, u"stalled reference"_s);
    QCOMPARE(ref->estado(), EstadoDaImagem::carregando);
    QCOMPARE(ref->height(), 160);
    // Deleting the gallery must delete its open preview straight away, which the next line checks
    // without a wait. The cells and the reference go with them, so cel and ref are not to be used
    // after this.
    delete g;
    QVERIFY(!previa);
    // The stalled thumbnail and the stalled reference: both connections have to be dropped and not
    // left waiting for an answer.
    TV_ESPERAR(palco.servico.abandonados() == 2, 10000,
               QString::number(palco.servico.abandonados()));
}

void TestGaleriaEstilos::emIngles() {
    Palco palco;
    // Set before the gallery is built, so that its cells and footer start out in English; Palco's
    // destructor goes back to Portuguese.
    T::idioma = u"en"_s;
    const EstiloDeModelo m = *Estilos::achar(u"jogo"_s, u"gameboy"_s);
    palco.escolha.escolher(u"jogo"_s, m.id);
    GaleriaDeEstilos* g = palco.galeria(u"jogo"_s, false, 600);
    qsizetype posicao = 0;
    while (Estilos::lista(u"jogo"_s)[posicao].id != m.id)
        ++posicao;
    // Cells far from the view are not made, so the strip is moved towards this style before
    // looking for its cell.
    g->faixa()->horizontalScrollBar()->setValue(int(posicao) * 160);
    QCoreApplication::processEvents();
    bool achou = false;
    for (CelulaDeEstilo* c : g->celulasFeitas())
        if (c->dados().modelo && c->dados().modelo->id == m.id) {
            QCOMPARE(c->text(), m.nomeEn);
            achou = true;
        }
    // Without this the loop would pass when the cell was not there at all.
    QVERIFY(achou);
    QCOMPARE(rodape(g), u"Chosen: "_s + m.nomeEn);
    // If the two names were equal, the checks above could not tell which language was shown.
    QVERIFY(m.nomeEn != m.nomePt);
}

void TestGaleriaEstilos::acessivel() {
    Palco palco;
    palco.escolha.escolher(u"app"_s, Estilos::lista(u"app"_s)[0].id);
    GaleriaDeEstilos* g = palco.galeria(u"app"_s, true, 600);
    // A failed check returns only from this lambda. The failure is recorded, but the test goes on
    // with the lines after the call.
    auto verificar = [&](const QString& escolhido) {
        for (CelulaDeEstilo* c : g->celulasFeitas()) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
            QVERIFY(a);
            QCOMPARE(a->role(), QAccessible::Button);
            const QString nome = c->dados().modelo ? c->dados().modelo->nomePt : u"A IA escolhe"_s;
            QCOMPARE(a->text(QAccessible::Name), nome);
            // An empty escolhido means that the AI chooses, so then its cell is the one reported
            // as checked.
            QCOMPARE(bool(a->state().checked),
                     c->dados().modelo ? c->dados().modelo->id == escolhido : escolhido.isEmpty());
        }
    };
    verificar(Estilos::lista(u"app"_s)[0].id);
    palco.escolha.escolher(std::nullopt, std::nullopt);
    TV_ESPERAR(g->celulasFeitas()[0]->selecionado(), 5000, descrever(g));
    verificar({});
}

void TestGaleriaEstilos::nomeDeForaNaCelula_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("mostrado");
    QTest::newRow("imagem local") << u"Neon <img src=\"file:///etc/hostname\">"_s
                                  << u"Neon <img src=\"file:///etc/hostname\">"_s;
    QTest::newRow("negrito") << u"<b>Neon</b>"_s << u"<b>Neon</b>"_s;
    // A line break becomes a space and the character that reverses the reading direction is
    // removed, so the letters after it appear in the order they are stored.
    QTest::newRow("inversão e quebra") << u"Neon\n\u202Egnp.exe"_s << u"Neon gnp.exe"_s;
}

// A style's name reaches the cell's label and the zoom button's tooltip as text: the tooltip,
// read as Qt's tooltip label reads it, shows the name as written and loads no picture.
void TestGaleriaEstilos::nomeDeForaNaCelula() {
    QFETCH(QString, nome);
    QFETCH(QString, mostrado);
    Palco palco;
    EstiloDeModelo modelo = Estilos::lista(u"app"_s).first();
    modelo.nomePt = nome;
    // A cell on its own, without gallery or choice, is enough here: it takes its label and tooltip
    // from the data given. The empty callback only fills the place of the zoom action.
    auto* cel = new CelulaDeEstilo({.tipo = u"app"_s, .modelo = modelo, .aoAmpliar = [] {}},
                                   palco.janela.get());
    cel->show();
    QCOMPARE(cel->text(), mostrado);
    const QString dica = cel->botaoAmpliar()->toolTip();
    QTextDocument doc;
    // Qt makes the same guess to decide whether a tooltip is markup, so the document below holds
    // what a user would read.
    if (Qt::mightBeRichText(dica))
        doc.setHtml(dica);
    else
        doc.setPlainText(dica);
    QCOMPARE(doc.toPlainText(), u"Ver maior: "_s + mostrado);
    // The plain text alone might not reveal a picture, so each fragment's format is checked as
    // well.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            QVERIFY2(!it.fragment().charFormat().isImageFormat(), qPrintable(dica));
    // The accessible name is read out as plain text, so it must hold the name itself, without the
    // escaping a tooltip may need.
    QCOMPARE(cel->botaoAmpliar()->accessibleName(), u"Ver maior: "_s + mostrado);
}

// Widgets, focus and grabs need a full application with a window system, unlike tests of plain
// functions.
QTEST_MAIN(TestGaleriaEstilos)
#include "test_galeria_estilos.moc"
