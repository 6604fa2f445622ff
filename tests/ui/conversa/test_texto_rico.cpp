// ctest-labels: ui
// The rich-text view read back from its widgets: marks hidden, bold and inline-code formats,
// which texts can be selected, the code box's fill by pixels in both palettes, markup in the
// text shown as typed, and a new text given in place keeping the views of unchanged blocks.
#include "nucleo/cores.h"
#include "support/pixels_teste.h"
#include "ui/controles/fontes.h"
#include "ui/controles/tema.h"
#include "ui/controles/botao.h"
#include "ui/conversa/texto_rico.h"

#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// A palette holder on screen (offscreen) holding one view.
struct Cena {
    std::unique_ptr<Tema> tema;
    TextoRico* v;

    explicit Cena(const QString& texto, const Cores& cores = Cores::escuras()) {
        tema = std::make_unique<Tema>(cores);
        tema->setAutoFillBackground(true);
        v = new TextoRico(texto, TextoRico::tamanhoPadrao, tema.get());
        tema->resize(520, 10);
        v->setGeometry(10, 10, 500, v->heightForWidth(500));
        tema->resize(520, v->height() + 20);
        tema->show();
        QCoreApplication::processEvents();
        // A long page's last views are made in the passes after the first.
        QTRY_VERIFY_WITH_TIMEOUT(v->completo(), 10000);
    }
};

// Every fragment of every text view of the view, in order.
void cadaFragmento(TextoRico* v, const std::function<void(const QTextFragment&)>& f) {
    for (int i = 0; i < v->vistas().size(); ++i)
        for (TextoDeBloco* t : v->textosDoBloco(i))
            for (QTextBlock b = t->document()->begin(); b.isValid(); b = b.next())
                for (auto it = b.begin(); !it.atEnd(); ++it)
                    f(it.fragment());
}

// The text shown, one line per text view.
QString mostrado(TextoRico* v) {
    QStringList linhas;
    for (int i = 0; i < v->vistas().size(); ++i)
        for (TextoDeBloco* t : v->textosDoBloco(i))
            linhas << t->toPlainText();
    return linhas.join(u'\n');
}

// Long texts of each shape, about `tamanho` characters.
QString textoLongoDaVista(const QString& forma, qsizetype tamanho) {
    QString t;
    int n = 0;
    if (forma == u"codigo"_s)
        t += u"```js\n"_s;
    while (t.size() < tamanho) {
        ++n;
        const QString k = QString::number(n);
        if (forma == u"paragrafos"_s)
            t += u"Parágrafo "_s + k + u" com algumas palavras de texto comum.\n\n"_s;
        else if (forma == u"linha"_s)
            t += u"palavra"_s + k + u' ';
        else if (forma == u"codigo"_s)
            t += u"  const x"_s + k + u" = f("_s + k + u");\n"_s;
        else if (forma == u"lista"_s)
            t += u"- item "_s + k + u" da lista\n"_s;
        else
            t += u"## Parte "_s + k + u"\n\nTexto **da parte** "_s + k +
                 u".\n- um\n- dois\n```\ncodigo "_s + k + u"\n```\n"_s;
    }
    if (forma == u"codigo"_s)
        t += u"```\nDepois do código.\n"_s;
    return t;
}

// Every character a reading of `texto` shows, blanks left out.
QString semBrancos(const QString& t) {
    QString r;
    r.reserve(t.size());
    for (const QChar c : t)
        if (!c.isSpace())
            r += c;
    return r;
}

QString conteudoDaAnalise(const QString& texto) {
    QString r;
    for (const BlocoRico& b : analisarTextoRico(texto)) {
        if (b.tipo == TipoDeBloco::titulo || b.tipo == TipoDeBloco::codigo)
            r += b.texto;
        for (const QList<Trecho>& ts : b.trechos)
            for (const Trecho& t : ts)
                r += t.texto;
    }
    return semBrancos(r);
}

// What a text view shows, with the format of each run.
QString comFormatos(TextoDeBloco* t) {
    QString r;
    for (QTextBlock b = t->document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            r += u"["_s + it.fragment().text() + u'|' + f.fontFamilies().toStringList().join(',') +
                 u'|' + QString::number(f.fontWeight()) + u'|' +
                 QString::number(f.fontPointSize()) + u'|' + f.foreground().color().name() + u']';
        }
        r += u'\n';
    }
    return r;
}

// Each of `fresco`'s block views against `v`'s: the same text views, each with the same runs
// and formats. The caller returns when it failed.
void mesmosTextosQue(TextoRico* v, TextoRico& fresco) {
    for (int i = 0; i < fresco.vistas().size(); ++i) {
        const QList<TextoDeBloco*> a = v->textosDoBloco(i);
        const QList<TextoDeBloco*> b = fresco.textosDoBloco(i);
        QCOMPARE(a.size(), b.size());
        for (int j = 0; j < a.size(); ++j)
            QCOMPARE(comFormatos(a[j]), comFormatos(b[j]));
    }
}

} // namespace

class TestTextoRico : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registrarFontes(); }
    void semMarcas_data();
    void semMarcas();
    void formatos();
    void selecionavel_data();
    void selecionavel();
    void caixaDeCodigo_data();
    void caixaDeCodigo();
    void marcacaoComoTexto();
    void noLugar();
    void cresceNoLugar_data();
    void cresceNoLugar();
    void vistasEmPassos();
    void cresceEmPassos();
    void selecaoSobrevive();
    void segueOTema();
    void longoEmPaginas_data();
    void longoEmPaginas();
    void mostrarMaisMostraTudo_data();
    void mostrarMaisMostraTudo();
};

void TestTextoRico::semMarcas_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("negrito e código") << u"um **dois** e `tres`"_s << u"um dois e tres"_s;
    QTest::newRow("título literal") << u"## **x**"_s << u"**x**"_s;
    QTest::newRow("lista sem marcadores") << u"- a **b**\n2) c"_s << u"a b\nc"_s;
    QTest::newRow("cerca escondida") << u"```js\n  x = 1\n```"_s << u"  x = 1"_s;
    QTest::newRow("marcas sem par") << u"**a `b"_s << u"**a `b"_s;
}

void TestTextoRico::semMarcas() {
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    Cena c(texto);
    QCOMPARE(mostrado(c.v), esperado);
}

void TestTextoRico::formatos() {
    Cena c(u"a **negrito** e `codigo`"_s);
    const Cores& cores = Cores::escuras();
    int vistos = 0;
    cadaFragmento(c.v, [&](const QTextFragment& f) {
        const QTextCharFormat fmt = f.charFormat();
        const QString familia = fmt.fontFamilies().toStringList().value(0);
        if (f.text() == u"negrito"_s) {
            ++vistos;
            QCOMPARE(fmt.fontWeight(), 600);
            QCOMPARE(familia, u"Geist"_s);
            QCOMPARE(fmt.foreground().color(), cores.texto);
        } else if (f.text() == u"codigo"_s) {
            ++vistos;
            QCOMPARE(familia, u"Geist Mono"_s);
            QCOMPARE(fmt.foreground().color(), cores.azul);
            QCOMPARE(QFontInfo(fmt.font()).family(), u"Geist Mono"_s);
        } else {
            ++vistos;
            QCOMPARE(fmt.fontWeight(), 400);
            QCOMPARE(familia, u"Geist"_s);
            QCOMPARE(fmt.foreground().color(), cores.texto);
        }
    });
    QCOMPARE(vistos, 4);
}

void TestTextoRico::selecionavel_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("selecionavel");
    QTest::newRow("título") << u"# Título"_s << false;
    QTest::newRow("parágrafo") << u"Texto"_s << true;
    QTest::newRow("item") << u"- item"_s << true;
    QTest::newRow("código") << u"```\nx\n```"_s << true;
}

void TestTextoRico::selecionavel() {
    QFETCH(QString, texto);
    QFETCH(bool, selecionavel);
    Cena c(texto);
    QCOMPARE(c.v->vistas().size(), 1);
    const QList<TextoDeBloco*> textos = c.v->textosDoBloco(0);
    QCOMPARE(textos.size(), 1);
    QCOMPARE(bool(textos[0]->textInteractionFlags() & Qt::TextSelectableByMouse), selecionavel);
    QCOMPARE(bool(textos[0]->textInteractionFlags() & Qt::TextSelectableByKeyboard), selecionavel);
    QCOMPARE(textos[0]->isReadOnly(), true);
}

void TestTextoRico::caixaDeCodigo_data() {
    QTest::addColumn<bool>("escuro");
    QTest::newRow("escuro") << true;
    QTest::newRow("claro") << false;
}

void TestTextoRico::caixaDeCodigo() {
    QFETCH(bool, escuro);
    const Cores& cores = escuro ? Cores::escuras() : Cores::claras();
    const QColor esperado = escuro ? cores.fundoElevado : cores.superficieAlta;
    QVERIFY(esperado != cores.fundo);
    Cena c(u"Antes\n```\nx\n```"_s, cores);
    QCOMPARE(c.v->vistas().size(), 2);
    QWidget* codigo = c.v->vistas()[1];
    const QImage foto = codigo->grab().toImage();
    QVERIFY(foto.height() > 30);
    // Inside the border, at the right end of the line, beyond the text; the page outside.
    const QPoint dentro(foto.width() - 20, 6 + 12);
    QVERIFY2(coresPerto(foto.pixelColor(dentro), esperado, 3),
             qPrintable(foto.pixelColor(dentro).name() + u" != "_s + esperado.name()));
    const QImage pagina = c.tema->grab().toImage();
    QVERIFY(coresPerto(pagina.pixelColor(3, 3), cores.fundo, 3));
    // The box ends 10 px above the bottom of its block.
    const int base = foto.height() - 5;
    QVERIFY2(coresPerto(foto.pixelColor(foto.width() / 2, base), cores.fundo, 3),
             qPrintable(foto.pixelColor(foto.width() / 2, base).name()));
}

void TestTextoRico::marcacaoComoTexto() {
    const QString texto = u"<b>x</b><img src=file:///etc/hostname> &amp; [a](http://x)"_s;
    Cena c(texto);
    QCOMPARE(mostrado(c.v), texto);
    int fragmentos = 0;
    cadaFragmento(c.v, [&](const QTextFragment& f) {
        ++fragmentos;
        QVERIFY(!f.charFormat().isImageFormat());
        QVERIFY(!f.charFormat().isAnchor());
        QVERIFY(f.charFormat().anchorHref().isEmpty());
        QCOMPARE(f.charFormat().fontWeight(), 400);
    });
    QCOMPARE(fragmentos, 1);
    for (TextoDeBloco* t : c.v->textosDoBloco(0)) {
        QVERIFY(!t->document()->toHtml().contains(u"<img"_s));
        QVERIFY(!t->document()->toHtml().contains(u"<a "_s));
    }
}

void TestTextoRico::noLugar() {
    QStringList paragrafos;
    for (int i = 0; i < 200; ++i)
        paragrafos << u"Parágrafo **%1** com `codigo` e texto."_s.arg(i);
    const QString primeiro = paragrafos.join(u"\n\n"_s);
    Cena c(primeiro);
    QCOMPARE(c.v->vistas().size(), 200);
    const QList<QWidget*> antes = c.v->vistas();

    const QStringList textos{primeiro + u" Mais **palavras** no fim"_s,
                             primeiro + u" Mais **palavras** no fim\n\n- um item novo"_s};
    for (const QString& texto : textos) {
        c.v->definirTexto(texto);
        QCOMPARE(c.v->texto(), texto);
        const QList<QWidget*> depois = c.v->vistas();
        for (int i = 0; i < 199; ++i)
            QVERIFY2(depois[i] == antes[i], qPrintable(QString::number(i)));

        TextoRico fresco(texto);
        QTRY_VERIFY_WITH_TIMEOUT(fresco.completo(), 10000);
        QCOMPARE(c.v->blocos(), fresco.blocos());
        QCOMPARE(c.v->vistas().size(), fresco.vistas().size());
        mesmosTextosQue(c.v, fresco);
        if (QTest::currentTestFailed())
            return;
        QCoreApplication::processEvents();
    }
    QCOMPARE(c.v->vistas().size(), 201);
    QCOMPARE(c.v->blocos().last().tipo, TipoDeBloco::lista);
}

void TestTextoRico::cresceNoLugar_data() {
    QTest::addColumn<QStringList>("passos"); // the text as a stream gives it, growing
    QTest::newRow("parágrafo") << QStringList{u"Um texto"_s, u"Um texto que cresce"_s,
                                              u"Um texto que cresce mais."_s};
    QTest::newRow("parágrafo de várias linhas")
        << QStringList{u"Um texto"_s, u"Um texto"_s + QString(u" que cresce"_s).repeated(40),
                       u"Um texto"_s + QString(u" que cresce"_s).repeated(90) + u" **fim**"_s};
    QTest::newRow("negrito que fecha")
        << QStringList{u"Veja **negr"_s, u"Veja **negrito** e"_s, u"Veja **negrito** e mais"_s};
    QTest::newRow("código na linha")
        << QStringList{u"Use `cod"_s, u"Use `codigo`"_s, u"Use `codigo` aqui"_s};
    QTest::newRow("bloco de código") << QStringList{
        u"Antes.\n\n```js\nconst a = 1;"_s, u"Antes.\n\n```js\nconst a = 1;\nconst b"_s,
        u"Antes.\n\n```js\nconst a = 1;\nconst b = 2;\n```"_s};
}

// A streamed paragraph or code block that grows keeps its view, and shows what a view made for
// the whole text shows, formats and height included (a mark that closes changes runs already
// shown).
void TestTextoRico::cresceNoLugar() {
    QFETCH(QStringList, passos);
    Cena c(passos.first());
    for (const QString& texto : passos.mid(1)) {
        const qsizetype blocos = c.v->blocos().size();
        const TipoDeBloco tipo = c.v->blocos().last().tipo;
        const QPointer<QWidget> ultima = c.v->vistas().last();
        c.v->definirTexto(texto);
        QTRY_VERIFY(c.v->completo());
        QCOMPARE(c.v->blocos().size(), blocos);
        QCOMPARE(c.v->blocos().last().tipo, tipo);
        QVERIFY2(ultima && c.v->vistas().last() == ultima.data(), qPrintable(texto));

        TextoRico fresco(texto);
        QTRY_VERIFY(fresco.completo());
        QCOMPARE(c.v->blocos(), fresco.blocos());
        mesmosTextosQue(c.v, fresco);
        if (QTest::currentTestFailed())
            return;
        // Measured again: the height follows the text it took.
        Cena fresca(texto);
        QCOMPARE(c.v->heightForWidth(500), fresca.v->heightForWidth(500));
    }
}

// A page of many blocks gets its views a pass's worth at a time, so opening it never holds the
// window for the whole page; a text that grows meanwhile ends with the views of one build.
void TestTextoRico::vistasEmPassos() {
    QStringList paragrafos;
    for (int i = 0; i < 150; ++i)
        paragrafos << u"Parágrafo **%1** com `codigo`."_s.arg(i);
    const QString texto = paragrafos.join(u"\n\n"_s);
    Tema tema(Cores::escuras());
    auto* v = new TextoRico(texto, TextoRico::tamanhoPadrao, &tema);
    QCOMPARE(v->vistas().size(), TextoRico::vistasPorPasso);
    QVERIFY(!v->completo());
    QCOMPARE(v->blocos().size(), 150);
    tema.resize(520, 400);
    v->setGeometry(0, 0, 500, 400);
    tema.show();
    QCoreApplication::processEvents();
    QVERIFY2(v->vistas().size() <= 2 * TextoRico::vistasPorPasso,
             qPrintable(QString::number(v->vistas().size())));

    const QString maior = texto + u" mais\n\n- um item\n- outro"_s;
    v->definirTexto(maior);
    QTRY_VERIFY2_WITH_TIMEOUT(v->completo(), qPrintable(QString::number(v->vistas().size())),
                              10000);
    TextoRico fresco(maior);
    QTRY_VERIFY_WITH_TIMEOUT(fresco.completo(), 10000);
    QCOMPARE(v->vistas().size(), 151);
    QCOMPARE(v->blocos(), fresco.blocos());
    QCOMPARE(mostrado(v), mostrado(&fresco));
    mesmosTextosQue(v, fresco);
    if (QTest::currentTestFailed())
        return;

    // Another palette makes every view again, a pass's worth at a time as well.
    tema.definirCores(Cores::claras());
    QVERIFY2(v->vistas().size() <= 2 * TextoRico::vistasPorPasso,
             qPrintable(QString::number(v->vistas().size())));
    QTRY_VERIFY_WITH_TIMEOUT(v->completo(), 10000);
    QCOMPARE(v->vistas().size(), 151);
    QCOMPARE(mostrado(v), mostrado(&fresco));
}

// A streamed update that brings many paragraphs at once (a frame's worth of chunks) gets their
// views over several passes, not all in the update; updates that come while views are still to
// be made, one of them growing the last paragraph in place, end as a fresh build does.
void TestTextoRico::cresceEmPassos() {
    QStringList paragrafos;
    const auto juntos = [&] { return paragrafos.join(u"\n\n"_s); };
    for (int i = 0; i < 3; ++i)
        paragrafos << u"Parágrafo **%1** com `codigo` e algumas palavras."_s.arg(i);
    Cena c(juntos());
    QCOMPARE(c.v->vistas().size(), 3);

    for (int i = 3; i < 60; ++i)
        paragrafos << u"Parágrafo **%1** com `codigo` e algumas palavras."_s.arg(i);
    c.v->definirTexto(juntos());
    QCOMPARE(c.v->blocos().size(), 60);
    QVERIFY2(c.v->vistas().size() <= 3 + TextoRico::vistasPorPasso,
             qPrintable(QString::number(c.v->vistas().size())));
    QVERIFY(!c.v->completo());
    QCoreApplication::processEvents();
    QVERIFY2(!c.v->completo(), qPrintable(QString::number(c.v->vistas().size())));

    // More paragraphs while views are pending, then the last one grows in place.
    for (int i = 60; i < 90; ++i)
        paragrafos << u"- item %1\n- outro %1"_s.arg(i);
    paragrafos << u"Fim que"_s;
    c.v->definirTexto(juntos());
    paragrafos.last() += u" cresce **mais**"_s;
    c.v->definirTexto(juntos());
    QTRY_VERIFY2_WITH_TIMEOUT(c.v->completo(), qPrintable(QString::number(c.v->vistas().size())),
                              10000);

    TextoRico fresco(juntos());
    QTRY_VERIFY_WITH_TIMEOUT(fresco.completo(), 10000);
    QCOMPARE(c.v->vistas().size(), 91);
    QCOMPARE(c.v->blocos(), fresco.blocos());
    QCOMPARE(mostrado(c.v), mostrado(&fresco));
    mesmosTextosQue(c.v, fresco);
    if (QTest::currentTestFailed())
        return;
    // And measured as the fresh build is.
    Cena fresca(juntos());
    QCOMPARE(c.v->heightForWidth(500), fresca.v->heightForWidth(500));
}

void TestTextoRico::selecaoSobrevive() {
    Cena c(u"Primeiro parágrafo.\n\nSegundo"_s);
    TextoDeBloco* t = c.v->textosDoBloco(0).value(0);
    QVERIFY(t);
    QTextCursor cursor(t->document());
    cursor.setPosition(0);
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    t->setTextCursor(cursor);
    c.v->definirTexto(u"Primeiro parágrafo.\n\nSegundo, maior"_s);
    QCOMPARE(c.v->textosDoBloco(0).value(0), t);
    QCOMPARE(t->textCursor().selectedText(), u"Primeiro"_s);
    QCOMPARE(mostrado(c.v), u"Primeiro parágrafo.\nSegundo, maior"_s);
}

void TestTextoRico::segueOTema() {
    Cena c(u"Texto e `codigo`\n\n# Título"_s);
    c.tema->definirCores(Cores::claras());
    const Cores& claras = Cores::claras();
    int vistos = 0;
    cadaFragmento(c.v, [&](const QTextFragment& f) {
        ++vistos;
        QCOMPARE(f.charFormat().foreground().color(),
                 f.text() == u"codigo"_s ? claras.azul : claras.texto);
    });
    QCOMPARE(vistos, 3);
}

void TestTextoRico::longoEmPaginas_data() {
    QTest::addColumn<QString>("forma");
    for (const char* forma : {"paragrafos", "linha", "codigo", "lista", "misto"})
        QTest::newRow(forma) << QString::fromLatin1(forma);
}

// A text of megabytes builds views for its first page only, so laying it out (and again at
// another width) measures only what is shown; the rest waits behind a button.
void TestTextoRico::longoEmPaginas() {
    QFETCH(QString, forma);
    const QString texto = textoLongoDaVista(forma, 3 * 1024 * 1024);
    Cena c(texto);
    const QList<TextoDeBloco*> textos = c.v->findChildren<TextoDeBloco*>();
    qsizetype caracteres = 0;
    for (TextoDeBloco* t : textos)
        caracteres += t->document()->characterCount();
    QVERIFY2(caracteres <= TextoRico::porPagina + 2 * pedacoDoBloco,
             qPrintable(QString::number(caracteres)));
    QVERIFY2(textos.size() <= TextoRico::vistasPorPagina + itensPorPedaco,
             qPrintable(QString::number(textos.size())));
    QVERIFY(c.v->mostradoAte() < TextoRico::porPagina + 2 * pedacoDoBloco);
    QVERIFY(c.v->dobrado());
    QVERIFY(c.v->botaoMais());
    QVERIFY(c.v->botaoMais()->isVisible());
    QVERIFY(c.v->botaoMais()->focusPolicy() != Qt::NoFocus);
    // The shown part is the text's beginning.
    const QString inicio = conteudoDaAnalise(texto.left(c.v->mostradoAte()));
    QCOMPARE(semBrancos(mostrado(c.v)), inicio);

    // Another width lays out the views shown, each a few times at most.
    c.tema->resize(420, c.tema->height());
    c.v->setGeometry(10, 10, 400, c.v->heightForWidth(400));
    QCoreApplication::processEvents();
    int medicoes = 0;
    for (TextoDeBloco* t : textos)
        medicoes += t->medicoes();
    QVERIFY2(medicoes <= 12 * textos.size(),
             qPrintable(u"%1 medições em %2 vistas"_s.arg(medicoes).arg(textos.size())));
}

void TestTextoRico::mostrarMaisMostraTudo_data() {
    longoEmPaginas_data();
}

// Pressing "show more" from the keyboard builds the next page each time, until the whole
// text shows, in order, and the button goes.
void TestTextoRico::mostrarMaisMostraTudo() {
    QFETCH(QString, forma);
    // Short blocks fill a page by their number of views, long ones by their characters.
    const bool curtos = forma == u"lista"_s || forma == u"misto"_s;
    const QString texto =
        textoLongoDaVista(forma, curtos ? 8 * 1024 : 2 * TextoRico::porPagina + 1000);
    Cena c(texto);
    QVERIFY(c.v->botaoMais());
    const QString rotulo = c.v->botaoMais()->text();
    QVERIFY2(rotulo.contains(u"KB"_s), qPrintable(rotulo));
    int vezes = 0;
    while (Botao* mais = c.v->botaoMais()) {
        const qsizetype antes = c.v->mostradoAte();
        mais->setFocus();
        QTest::keyClick(mais, Qt::Key_Space);
        QCoreApplication::processEvents();
        QVERIFY2(c.v->mostradoAte() > antes, qPrintable(QString::number(antes)));
        QVERIFY(++vezes <= 20);
    }
    QCOMPARE(c.v->mostradoAte(), texto.size());
    QVERIFY(!c.v->dobrado());
    QTRY_VERIFY_WITH_TIMEOUT(c.v->completo(), 10000);
    QCOMPARE(semBrancos(mostrado(c.v)), conteudoDaAnalise(texto));
}

QTEST_MAIN(TestTextoRico)
#include "test_texto_rico.moc"
