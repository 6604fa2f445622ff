// ctest-labels: ui
// The plan bar read back from its widgets: the header's count, the entry in progress or the
// done text, its icons and their colours by pixels, the rows with their status icons, folding
// by click and by keyboard, what a new list of entries does to the fold, and plain text.
#include "nucleo/cores.h"
#include "nucleo/textos.h"
#include "support/pixels_teste.h"
#include "ui/conversa/barra_do_plano.h"
#include "ui/controles/fontes.h"
#include "ui/controles/tema.h"

#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// "estado:texto" per entry.
QList<EntradaDoPlano> entradas(const QStringList& linhas) {
    QList<EntradaDoPlano> r;
    for (const QString& l : linhas) {
        // The first colon splits the line, so the text may hold others. The text goes in before
        // the state: "pending:Publicar" gives {"Publicar", "pending"}.
        const qsizetype dois = l.indexOf(u':');
        r.append({l.mid(dois + 1), l.left(dois)});
    }
    return r;
}

// The bar's background depends on the palette: the raised one in dark, the surface in light. The
// pixel checks need it to tell a drawn colour from what lies behind it.
QColor fundoDaBarra(const Cores& c) {
    return c.escuro ? c.fundoElevado : c.superficie;
}

// A shown page with the bar at its top. The layout makes `tema` the bar's parent, so `v` is not
// owned here and lives only as long as `tema`.
struct Cena {
    std::unique_ptr<Tema> tema;
    BarraDoPlano* v;

    explicit Cena(const QList<EntradaDoPlano>& e, const Cores& cores = Cores::escuras()) {
        tema = std::make_unique<Tema>(cores);
        // The page paints its own background, so that pixels outside the bar can be compared with
        // the palette's `fundo`.
        tema->setAutoFillBackground(true);
        auto* l = new QVBoxLayout(tema.get());
        l->setContentsMargins(10, 10, 10, 10);
        v = new BarraDoPlano(e);
        l->addWidget(v);
        // The stretch takes the spare height. Without it the bar could grow past its size hint,
        // which caixa() compares with its real height.
        l->addStretch();
        tema->resize(460, 300);
        tema->show();
        // Showing and laying out finish here, before a test reads sizes or pixels.
        QCoreApplication::processEvents();
    }
};

} // namespace

class TestBarraDoPlano : public QObject {
    Q_OBJECT
private slots:
    // The rows are checked for the Geist Mono family and the labels for their Portuguese words, so
    // fonts and language are set before any test builds a bar.
    void initTestCase() {
        registrarFontes();
        T::idioma = u"pt"_s;
    }
    void cabecalho_data();
    void cabecalho();
    void linhas_data();
    void linhas();
    void dobrar_data();
    void dobrar();
    void textoSimples();
    void caixa_data();
    void caixa();
};

void TestBarraDoPlano::cabecalho_data() {
    QTest::addColumn<QStringList>("plano");
    QTest::addColumn<bool>("escuro");
    QTest::addColumn<bool>("mostrada");
    // `contadas` is the number of entries given, cancelled ones included, while the label leaves
    // the cancelled out of both its numbers. A bar that is not shown counts 0.
    QTest::addColumn<int>("contadas");
    QTest::addColumn<QString>("rotulo");
    QTest::addColumn<QString>("resumo");
    QTest::addColumn<QString>("corDoResumo");
    QTest::addColumn<QString>("icone");
    QTest::addColumn<QString>("corDoIcone");

    const QStringList emCurso{u"completed:Criar a página"_s, u"in_progress:Pôr o cardápio"_s,
                              u"pending:Publicar"_s};
    // Three entries are counted but the label says 2/2: the cancelled one is left out, the other
    // two are completed, and so the plan is done.
    const QStringList concluido{u"completed:Criar a página"_s, u"cancelled:Trocar a fonte"_s,
                                u"completed:Publicar"_s};
    for (bool escuro : {true, false}) {
        const char* paleta = escuro ? "escuro" : "claro";
        // With nothing but cancelled entries there is no plan to show, just as with an empty list.
        // The remaining columns are blank because the test returns before it uses them.
        QTest::addRow("todas canceladas, %s", paleta)
            << QStringList{u"cancelled:a"_s, u"cancelled:b"_s} << escuro << false << 0 << QString()
            << QString() << QString() << QString() << QString();
        QTest::addRow("vazio, %s", paleta) << QStringList{} << escuro << false << 0 << QString()
                                           << QString() << QString() << QString() << QString();
        QTest::addRow("em curso, %s", paleta)
            << emCurso << escuro << true << 3 << u"Plano 1/3"_s << u"· Pôr o cardápio"_s
            << u"texto2"_s << u"checklist"_s << u"azul"_s;
        QTest::addRow("concluído, %s", paleta)
            << concluido << escuro << true << 3 << u"Plano 2/2"_s << u"· concluído"_s << u"texto3"_s
            << u"check"_s << u"verde"_s;
    }
    QTest::newRow("dois em curso: o primeiro")
        << QStringList{u"in_progress:Primeiro"_s, u"in_progress:Segundo"_s} << true << true << 2
        << u"Plano 0/2"_s << u"· Primeiro"_s << u"texto2"_s << u"checklist"_s << u"azul"_s;
    // With no entry in progress and the plan not done, the summary is empty. The empty colour name
    // makes the test skip the summary's pixels.
    QTest::newRow("só pendentes") << QStringList{u"pending:a"_s, u"pending:b"_s} << true << true
                                  << 2 << u"Plano 0/2"_s << QString() << QString() << u"checklist"_s
                                  << u"azul"_s;
    QTest::newRow("cancelada em curso não conta")
        << QStringList{u"cancelled:x"_s, u"pending:b"_s} << true << true << 2 << u"Plano 0/1"_s
        << QString() << QString() << u"checklist"_s << u"azul"_s;
}

void TestBarraDoPlano::cabecalho() {
    QFETCH(QStringList, plano);
    QFETCH(bool, escuro);
    QFETCH(bool, mostrada);
    QFETCH(int, contadas);
    QFETCH(QString, rotulo);
    QFETCH(QString, resumo);
    QFETCH(QString, corDoResumo);
    QFETCH(QString, icone);
    QFETCH(QString, corDoIcone);
    const Cores& cores = escuro ? Cores::escuras() : Cores::claras();
    // Seen first with other entries, so that the given list also runs over an older state.
    Cena c(entradas({u"completed:antes"_s}), cores);
    c.v->definirEntradas(entradas(plano));
    QCoreApplication::processEvents();
    QCOMPARE(c.v->mostrada(), mostrada);
    QCOMPARE(c.v->contadas(), contadas);
    // A hidden bar must also take no height. The pixel at (230, 15) is halfway across the page and
    // 5 px below its top margin, where a bar would be drawn, and it must have the page's colour.
    if (!mostrada) {
        QVERIFY(c.v->cabecalho()->isHidden() || !c.v->cabecalho()->isVisible());
        QCOMPARE(c.v->sizeHint().height(), 0);
        const QImage pagina = c.tema->grab().toImage();
        QVERIFY(coresPerto(pagina.pixelColor(230, 15), cores.fundo, 2));
        return;
    }
    QVERIFY(c.v->cabecalho()->isVisible());
    QCOMPARE(c.v->rotulo()->text(), rotulo);
    QCOMPARE(c.v->resumo()->text(), resumo);
    QCOMPARE(c.v->iconeDoCabecalho()->nome(), icone);
    // The colour is checked twice, as the icon reports it and as it is really painted.
    QCOMPARE(c.v->iconeDoCabecalho()->cor(), corDaPaleta(corDoIcone, cores));
    QVERIFY2(pintaCom(c.v->iconeDoCabecalho(), corDaPaleta(corDoIcone, cores), fundoDaBarra(cores)),
             qPrintable(corDoIcone));
    QVERIFY(pintaCom(c.v->rotulo(), cores.texto, fundoDaBarra(cores), 0.85));
    if (!corDoResumo.isEmpty()) {
        QVERIFY2(
            pintaCom(c.v->resumo(), corDaPaleta(corDoResumo, cores), fundoDaBarra(cores), 0.85),
            qPrintable(corDoResumo));
        // The done text is tertiary: it never reaches the secondary colour.
        if (corDoResumo == u"texto3"_s)
            QVERIFY(!pintaCom(c.v->resumo(), cores.texto2, fundoDaBarra(cores), 0.85));
    }
    // A bar starts unfolded, and each shown plan here differs in length from the first list, so
    // the arrow must offer to fold.
    QCOMPARE(c.v->seta()->nome(), u"menos"_s);
    QVERIFY(pintaCom(c.v->seta(), cores.texto3, fundoDaBarra(cores)));
}

void TestBarraDoPlano::linhas_data() {
    QTest::addColumn<QString>("estado");
    QTest::addColumn<QString>("icone");
    QTest::addColumn<QString>("corDoIcone");
    QTest::addColumn<QString>("corDoTexto");
    QTest::addColumn<bool>("riscado");
    QTest::newRow("concluída") << u"completed"_s << u"check_contorno"_s << u"verde"_s << u"texto3"_s
                               << false;
    QTest::newRow("em curso") << u"in_progress"_s << u"radio_cheio"_s << u"azul"_s << u"texto2"_s
                              << false;
    QTest::newRow("cancelada") << u"cancelled"_s << u"cruz"_s << u"texto3"_s << u"texto3"_s << true;
    QTest::newRow("pendente") << u"pending"_s << u"radio_vazio"_s << u"texto3"_s << u"texto2"_s
                              << false;
    // A state the bar does not know is drawn as pending, so an unexpected value still gives a
    // normal row.
    QTest::newRow("outro estado") << u"blocked"_s << u"radio_vazio"_s << u"texto3"_s << u"texto2"_s
                                  << false;
}

void TestBarraDoPlano::linhas() {
    QFETCH(QString, estado);
    QFETCH(QString, icone);
    QFETCH(QString, corDoIcone);
    QFETCH(QString, corDoTexto);
    QFETCH(bool, riscado);
    const Cores& cores = Cores::escuras();
    // The entry under test comes second, after a pending one, so a row that took its look from the
    // first entry would fail.
    Cena c(entradas({u"pending:Antes"_s, estado + u":Esta entrada"_s}), cores);
    QCOMPARE(c.v->linhas().size(), 2);
    const auto [ic, texto] = c.v->linhas()[1];
    QCOMPARE(texto->text(), u"Esta entrada"_s);
    QCOMPARE(ic->nome(), icone);
    QVERIFY(pintaCom(ic, corDaPaleta(corDoIcone, cores), fundoDaBarra(cores)));
    QCOMPARE(texto->palette().color(QPalette::WindowText), corDaPaleta(corDoTexto, cores));
    QVERIFY(pintaCom(texto, corDaPaleta(corDoTexto, cores), fundoDaBarra(cores), 0.85));
    // Tertiary text never reaches the secondary colour.
    if (corDoTexto == u"texto3"_s)
        QVERIFY(!pintaCom(texto, cores.texto2, fundoDaBarra(cores), 0.85));
    // Only a cancelled entry is struck through; a completed one is told by its icon and its dimmer
    // text.
    QCOMPARE(texto->font().strikeOut(), riscado);
    QCOMPARE(texto->font().family(), u"Geist Mono"_s);
}

void TestBarraDoPlano::dobrar_data() {
    QTest::addColumn<QString>("como");
    QTest::newRow("clique") << u"clique"_s;
    QTest::newRow("espaço") << u"espaco"_s;
    QTest::newRow("enter") << u"enter"_s;
}

void TestBarraDoPlano::dobrar() {
    QFETCH(QString, como);
    Cena c(entradas({u"in_progress:a"_s, u"pending:b"_s, u"pending:c"_s}));
    // Folds or unfolds by the way the row names. The "enter" row sends Key_Return, and the keys go
    // to the header, which has to take focus itself.
    const auto tocar = [&] {
        if (como == u"clique"_s) {
            QTest::mouseClick(c.v->cabecalho(), Qt::LeftButton, {},
                              c.v->cabecalho()->rect().center());
        } else {
            c.v->activateWindow();
            c.v->cabecalho()->setFocus();
            QTest::keyClick(c.v->cabecalho(), como == u"espaco"_s ? Qt::Key_Space : Qt::Key_Return);
        }
    };
    QVERIFY(c.v->aberto());
    QCOMPARE(c.v->linhas().size(), 3);
    // Taken before folding, as the bar has no other record of its open height to compare with.
    const int alturaAberta = c.v->sizeHint().height();
    tocar();
    QVERIFY(!c.v->aberto());
    // Folding empties the list of rows, so linhas() must not be indexed while the bar is folded.
    QVERIFY(c.v->linhas().isEmpty());
    QCOMPARE(c.v->seta()->nome(), u"mais"_s);
    QVERIFY2(c.v->sizeHint().height() < alturaAberta,
             qPrintable(QString::number(c.v->sizeHint().height()) + u" "_s +
                        QString::number(alturaAberta) + u" "_s +
                        QString::number(c.v->cabecalho()->sizeHint().height())));

    // New statuses, the same number of entries: still folded.
    c.v->definirEntradas(entradas({u"completed:a"_s, u"in_progress:b"_s, u"pending:c"_s}));
    // The count is still 3, so the user's fold is kept while the header follows the new statuses:
    // one of three completed, and "b" now in progress.
    QVERIFY(!c.v->aberto());
    QCOMPARE(c.v->rotulo()->text(), u"Plano 1/3"_s);
    QCOMPARE(c.v->resumo()->text(), u"· b"_s);
    // A fourth entry: unfolded again.
    c.v->definirEntradas(
        entradas({u"completed:a"_s, u"in_progress:b"_s, u"pending:c"_s, u"pending:d"_s}));
    // Going from 3 entries to 4 is what unfolds the bar, bringing back one row per entry.
    QVERIFY(c.v->aberto());
    QCOMPARE(c.v->contadas(), 4);
    QCOMPARE(c.v->linhas().size(), 4);
    QCOMPARE(c.v->seta()->nome(), u"menos"_s);
    tocar();
    QVERIFY(!c.v->aberto());
    tocar();
    QVERIFY(c.v->aberto());
}

void TestBarraDoPlano::textoSimples() {
    Cena c(entradas({u"in_progress:<b>x</b>"_s, u"pending:<img src=a.png> &amp;"_s}));
    QCOMPARE(c.v->resumo()->text(), u"· <b>x</b>"_s);
    // text() returns the same string whatever the format, and QLabel's automatic format would draw
    // "<b>x</b>" as bold. The format has to be checked as well as the text.
    QCOMPARE(c.v->resumo()->textFormat(), Qt::PlainText);
    QCOMPARE(c.v->linhas()[0].second->text(), u"<b>x</b>"_s);
    QCOMPARE(c.v->linhas()[1].second->text(), u"<img src=a.png> &amp;"_s);
    for (const auto& [ic, texto] : c.v->linhas())
        QCOMPARE(texto->textFormat(), Qt::PlainText);
    QCOMPARE(c.v->rotulo()->textFormat(), Qt::PlainText);
}

void TestBarraDoPlano::caixa_data() {
    QTest::addColumn<bool>("escuro");
    QTest::newRow("escuro") << true;
    QTest::newRow("claro") << false;
}

void TestBarraDoPlano::caixa() {
    QFETCH(bool, escuro);
    const Cores& cores = escuro ? Cores::escuras() : Cores::claras();
    Cena c(entradas({u"in_progress:a"_s}), cores);
    QCoreApplication::processEvents();
    // The whole page is grabbed, not the bar alone, because geometry() is relative to the page and
    // the strip under the block has to be seen against it.
    const QImage pagina = c.tema->grab().toImage();
    const QColor fundo = escuro ? cores.fundoElevado : cores.superficie;
    const QRect barra = c.v->geometry();
    // The bar's height includes the 10 px kept under its block, so the last rows of its own
    // rectangle show the page. That is why one point is taken 16 px above the bottom and the other
    // only 4.
    QCOMPARE(barra.height(), c.v->sizeHint().height());
    // Inside the block, right of the rows; 5 px under it, the page (the block keeps 10 px).
    const QPoint dentro(barra.right() - 20, barra.bottom() - 16);
    QVERIFY2(coresPerto(pagina.pixelColor(dentro), fundo, 2),
             qPrintable(pagina.pixelColor(dentro).name()));
    QVERIFY(coresPerto(pagina.pixelColor(barra.center().x(), barra.bottom() - 4), cores.fundo, 2));
    // The two colours must differ clearly, or the checks above would pass with no block drawn.
    QVERIFY(!coresPerto(fundo, cores.fundo, 2));
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestBarraDoPlano)
#include "test_barra_do_plano.moc"
