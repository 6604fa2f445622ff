// ctest-labels: ui
// The rich-text view read back from its widgets: marks hidden, bold and inline-code formats,
// which texts can be selected, the code box's fill by pixels in both palettes, markup in the
// text shown as typed, a new text given in place keeping the views of unchanged blocks, long
// texts shown whole with views only near what shows, and long blocks selected and copied whole.
#include "nucleo/cores.h"
#include "support/ler_para_cima.h"
#include "support/pixels_teste.h"
#include "ui/controles/fontes.h"
#include "ui/controles/tema.h"
#include "ui/controles/botao.h"
#include "nucleo/fmt.h"
#include "nucleo/textos.h"
#include "ui/conversa/disposicao_sob_demanda.h"
#include "ui/conversa/texto_rico.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// A palette holder on screen (offscreen) holding one view at its whole height, so that every
// block is in sight and has its view.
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
        crescer();
    }

    // The view at the height its blocks take, once their views have measured them.
    void crescer() {
        for (int i = 0; i < 50; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(v->completo(), 10000);
            const int altura = v->heightForWidth(500);
            if (altura == v->height())
                return;
            v->setGeometry(10, 10, 500, altura);
            tema->resize(520, altura + 20);
            QCoreApplication::processEvents();
        }
    }
};

// A view in a scroll area of `altura` pixels, as a message's text is held.
struct Rolagem {
    Tema tema{Cores::escuras()};
    QScrollArea* area;
    TextoRico* v;

    explicit Rolagem(const QString& texto, int altura = 400) {
        tema.resize(540, altura);
        area = new QScrollArea(&tema);
        area->setGeometry(0, 0, 540, altura);
        area->setWidgetResizable(true);
        v = new TextoRico(texto);
        area->setWidget(v);
        tema.show();
        QCoreApplication::processEvents();
    }

    // Down to the end, until the heights settled there hold it.
    void aoFim() {
        QScrollBar* barra = area->verticalScrollBar();
        for (int i = 0; i < 200; ++i) {
            barra->setValue(barra->maximum());
            QCoreApplication::processEvents();
            if (v->completo() && barra->value() == barra->maximum() &&
                v->height() == v->heightForWidth(v->width()))
                break;
        }
    }

    // Whether block `i` has its view, shown within the scroll area's viewport.
    bool aparece(qsizetype i) const {
        QWidget* vista = v->vista(i);
        if (!vista || !vista->isVisible())
            return false;
        const QRect onde(vista->mapTo(area->viewport(), QPoint()), vista->size());
        return onde.intersects(area->viewport()->rect());
    }
};

// Every fragment of every text view of the view, in order.
void cadaFragmento(TextoRico* v, const std::function<void(const QTextFragment&)>& f) {
    for (qsizetype i = 0; i < v->quantosBlocos(); ++i)
        for (TextoDeBloco* t : v->textosDoBloco(i))
            for (QTextBlock b = t->document()->begin(); b.isValid(); b = b.next())
                for (auto it = b.begin(); !it.atEnd(); ++it)
                    f(it.fragment());
}

// The text shown, one line per text view.
QString mostrado(TextoRico* v) {
    QStringList linhas;
    for (qsizetype i = 0; i < v->quantosBlocos(); ++i)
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
            t += u"Parágrafo "_s + k + u" com algumas palavras comuns.\n\n"_s;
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
void mesmosTextosQue(TextoRico* v, TextoRico* fresco) {
    QCOMPARE(v->quantosBlocos(), fresco->quantosBlocos());
    for (qsizetype i = 0; i < fresco->quantosBlocos(); ++i) {
        // Where both have a view: `v` may hold only those near what it shows.
        if (!v->vista(i) || !fresco->vista(i))
            continue;
        const QList<TextoDeBloco*> a = v->textosDoBloco(i);
        const QList<TextoDeBloco*> b = fresco->textosDoBloco(i);
        QCOMPARE(a.size(), b.size());
        for (int j = 0; j < a.size(); ++j)
            QCOMPARE(comFormatos(a[j]), comFormatos(b[j]));
    }
}

// The text a block's views show, one line per text view.
QString textoDe(const BlocoRico& b) {
    if (b.tipo == TipoDeBloco::titulo || b.tipo == TipoDeBloco::codigo)
        return b.texto;
    QStringList linhas;
    for (const QList<Trecho>& ts : b.trechos) {
        QString linha;
        for (const Trecho& t : ts)
            linha += t.texto;
        linhas << linha;
    }
    return linhas.join(u'\n');
}

QString textoDaVista(TextoRico* v, qsizetype i) {
    QStringList linhas;
    for (TextoDeBloco* t : v->textosDoBloco(i))
        linhas << t->toPlainText();
    return linhas.join(u'\n');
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
    void soPertoDaVista();
    void cresceEmPassos();
    void emFluxoMostraONovo();
    void selecaoSobrevive();
    void segueOTema();
    void naoEspremido();
    void lendoParaCima();
    void inteiro_data();
    void inteiro();
    void alemDaPagina();
    void copiaOBlocoInteiro_data();
    void copiaOBlocoInteiro();
    void marcasEmParagrafoLongo();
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
        c.crescer();
        const QList<QWidget*> depois = c.v->vistas();
        for (int i = 0; i < 199; ++i)
            QVERIFY2(depois[i] == antes[i], qPrintable(QString::number(i)));

        Cena fresca(texto);
        QCOMPARE(c.v->blocos(), fresca.v->blocos());
        QCOMPARE(c.v->vistas().size(), fresca.v->vistas().size());
        mesmosTextosQue(c.v, fresca.v);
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
        const qsizetype blocos = c.v->quantosBlocos();
        const TipoDeBloco tipo = c.v->blocos().last().tipo;
        const QPointer<QWidget> ultima = c.v->vistas().last();
        c.v->definirTexto(texto);
        QTRY_VERIFY(c.v->completo());
        QCOMPARE(c.v->quantosBlocos(), blocos);
        QCOMPARE(c.v->blocos().last().tipo, tipo);
        QVERIFY2(ultima && c.v->vistas().last() == ultima.data(), qPrintable(texto));

        // Measured again: the height follows the text it took.
        Cena fresca(texto);
        QCOMPARE(c.v->blocos(), fresca.v->blocos());
        mesmosTextosQue(c.v, fresca.v);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(c.v->heightForWidth(500), fresca.v->heightForWidth(500));
    }
}

// A reply of many blocks in a scroll area: only the blocks in or near the view have views, the
// rest stand at estimated heights; scrolled to its end, its last block shows, the ones far
// behind are let go, and it shows what a view made whole shows.
void TestTextoRico::soPertoDaVista() {
    QStringList paragrafos;
    for (int i = 0; i < 300; ++i)
        paragrafos << u"Parágrafo **%1** com `codigo`."_s.arg(i);
    const QString texto = paragrafos.join(u"\n\n"_s);
    Rolagem r(texto);
    QTRY_VERIFY_WITH_TIMEOUT(r.v->completo(), 10000);
    QCOMPARE(r.v->quantosBlocos(), 300);
    // The view's height and one above and below it, at about 32 px a paragraph.
    QVERIFY2(r.v->vistas().size() > 5 && r.v->vistas().size() < 3 * 400 / 20,
             qPrintable(QString::number(r.v->vistas().size())));
    QVERIFY(r.aparece(0));
    QVERIFY(!r.v->vista(299));
    QVERIFY(!r.v->dobrado());
    QVERIFY(!r.v->botaoMais());

    r.aoFim();
    QVERIFY(r.aparece(299));
    QCOMPARE(r.v->textosDoBloco(299).value(0)->toPlainText(), u"Parágrafo 299 com codigo."_s);
    QVERIFY(!r.v->vista(0));
    QVERIFY2(r.v->vistas().size() < 6 * 400 / 20, qPrintable(QString::number(r.v->vistas().size())));
    // Every block drawn on the way down shows its own text, in order.
    r.area->verticalScrollBar()->setValue(0);
    QStringList vistos;
    for (qsizetype i = 0; i < r.v->quantosBlocos(); ++i) {
        r.area->verticalScrollBar()->setValue(r.v->topoDoBloco(i));
        QCoreApplication::processEvents();
        QVERIFY2(r.aparece(i), qPrintable(QString::number(i)));
        vistos << r.v->textosDoBloco(i).value(0)->toPlainText();
    }
    QCOMPARE(vistos.size(), 300);
    QCOMPARE(vistos.join(u"\n\n"_s), QString(texto).remove(u"**"_s).remove(u'`'));
}

// A streamed update that brings many paragraphs at once (a frame's worth of chunks) makes views
// for those near what shows only; updates that come while views are still to be made, one of
// them growing the last paragraph in place, end as a fresh build does.
void TestTextoRico::cresceEmPassos() {
    QStringList paragrafos;
    const auto juntos = [&] { return paragrafos.join(u"\n\n"_s); };
    for (int i = 0; i < 3; ++i)
        paragrafos << u"Parágrafo **%1** com `codigo` e algumas palavras."_s.arg(i);
    Rolagem r(juntos());
    QTRY_VERIFY(r.v->completo());
    QCOMPARE(r.v->vistas().size(), 3);

    for (int i = 3; i < 200; ++i)
        paragrafos << u"Parágrafo **%1** com `codigo` e algumas palavras."_s.arg(i);
    r.v->definirTexto(juntos());
    QCOMPARE(r.v->quantosBlocos(), 200);
    QTRY_VERIFY(r.v->completo());
    QVERIFY2(r.v->vistas().size() < 3 * 400 / 20, qPrintable(QString::number(r.v->vistas().size())));

    // More paragraphs while views are pending, then the last one grows in place.
    for (int i = 200; i < 230; ++i)
        paragrafos << u"- item %1\n- outro %1"_s.arg(i);
    paragrafos << u"Fim que"_s;
    r.v->definirTexto(juntos());
    paragrafos.last() += u" cresce **mais**"_s;
    r.v->definirTexto(juntos());
    QTRY_VERIFY_WITH_TIMEOUT(r.v->completo(), 10000);

    Cena fresca(juntos());
    QCOMPARE(r.v->blocos(), fresca.v->blocos());
    r.aoFim();
    QVERIFY(r.aparece(r.v->quantosBlocos() - 1));
    QCOMPARE(textoDaVista(r.v, r.v->quantosBlocos() - 1), u"Fim que cresce mais"_s);
    mesmosTextosQue(r.v, fresca.v);
}

// A reply streamed well past what once was a page, in a scroll area kept at its end: its newest
// text always has its view, in sight.
void TestTextoRico::emFluxoMostraONovo() {
    Rolagem r(QString(), 500);
    QString texto;
    QScrollBar* barra = r.area->verticalScrollBar();
    for (int i = 0; texto.size() < 160 * 1024; ++i) {
        texto += u"Parágrafo %1 do fluxo, com **palavras** e `codigo` para encher a linha."_s.arg(i);
        texto += i % 9 == 4 ? u"\n- um item %1\n- outro\n\n"_s.arg(i) : u"\n\n"_s;
        r.v->definirTexto(texto);
        if (i % 37 != 0)
            continue;
        r.aoFim();
        QVERIFY(r.v->completo());
        QVERIFY(!r.v->botaoMais());
        QCOMPARE(r.v->mostradoAte(), texto.size());
        const qsizetype ultimo = r.v->quantosBlocos() - 1;
        QVERIFY2(r.aparece(ultimo),
                 qPrintable(u"%1 de %2 caracteres"_s.arg(ultimo).arg(texto.size())));
        QCOMPARE(barra->value(), barra->maximum());
        const BlocoRico esperado = analisarTextoRico(texto).last();
        QCOMPARE(r.v->bloco(ultimo), esperado);
        QCOMPARE(textoDaVista(r.v, ultimo), textoDe(esperado));
    }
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

// In a column with room to give (a stretch below it, as in the plan card) and too little height,
// the text keeps the height of its blocks at its width: a layout that shares a height out by
// the items' least heights does not cut it.
void TestTextoRico::naoEspremido() {
    Tema tema(Cores::escuras());
    auto* coluna = new QVBoxLayout(&tema);
    auto* v = new TextoRico(u"## Receitas\n\nUm app para guardar receitas.\n\n- Lista com fotos\n"
                            u"- Lista de compras\n- Modo escuro"_s);
    coluna->addWidget(v);
    coluna->addStretch();
    coluna->addWidget(new QLabel(u"embaixo"_s));
    tema.resize(520, 60);
    tema.show();
    QTRY_VERIFY(v->completo());
    QTRY_COMPARE(v->height(), v->heightForWidth(v->width()));
    QVERIFY2(v->height() > 120, qPrintable(QString::number(v->height())));
}

// Read upward from the end of a reply in a plain scroll area, its blocks taking their real
// heights as they come near: what the reader sees at the top stays where it is while they
// settle, at every step of the way.
void TestTextoRico::lendoParaCima() {
    QString texto;
    for (int i = 0; i < 300; ++i) {
        texto += QString(u"palavra%1 "_s.arg(i)).repeated(3 + (i * 37) % 41) + u"\n\n"_s;
        if (i % 11 == 3)
            texto += u"- um item\n- outro item de lista, um pouco mais longo\n\n"_s;
    }
    Rolagem r(texto, 450);
    r.aoFim();
    QTRY_VERIFY_WITH_TIMEOUT(r.v->completo(), 30000);
    const int passos = lerParaCima(r.area->verticalScrollBar(), r.area->viewport(),
                                   [&] { return r.v->completo(); });
    QVERIFY2(passos > 40, qPrintable(QString::number(passos)));
}

void TestTextoRico::inteiro_data() {
    QTest::addColumn<QString>("forma");
    QTest::addColumn<int>("tamanho");
    QTest::newRow("300 parágrafos curtos") << u"paragrafos"_s << 13390;
    QTest::newRow("1.000 itens") << u"lista"_s << 25000;
    QTest::newRow("resposta de 1 MB") << u"misto"_s << 1024 * 1024;
    QTest::newRow("parágrafo de 1 MB") << u"linha"_s << 1024 * 1024;
    QTest::newRow("código de 1 MB") << u"codigo"_s << 1024 * 1024;
}

// Replies of ordinary size, up to megabytes and of any number of paragraphs and items, show
// whole without a button: scrolled to the end, the last block shows, with its own text; only
// the blocks near what shows have views.
void TestTextoRico::inteiro() {
    QFETCH(QString, forma);
    QFETCH(int, tamanho);
    const QString texto = textoLongoDaVista(forma, tamanho);
    const QList<BlocoRico> esperados = analisarTextoRico(texto);
    if (forma == u"lista"_s)
        QVERIFY(esperados.first().itens.size() >= 1000);
    if (forma == u"paragrafos"_s)
        QVERIFY(esperados.size() >= 300);
    Rolagem r(texto);
    QTRY_VERIFY_WITH_TIMEOUT(r.v->completo(), 60000);
    QCOMPARE(r.v->quantosBlocos(), esperados.size());
    QCOMPARE(r.v->mostradoAte(), texto.size());
    QVERIFY(!r.v->dobrado());
    QVERIFY(!r.v->botaoMais());
    QVERIFY2(r.v->vistas().size() < 60, qPrintable(QString::number(r.v->vistas().size())));
    r.aoFim();
    const qsizetype ultimo = r.v->quantosBlocos() - 1;
    QVERIFY(r.aparece(ultimo));
    QCOMPARE(r.v->bloco(ultimo), esperados.last());
    QCOMPARE(textoDaVista(r.v, ultimo), textoDe(esperados.last()));
    // A long block's last line shows at the bottom of what shows.
    TextoDeBloco* fim = r.v->textosDoBloco(ultimo).last();
    const QPoint baixo = fim->mapFrom(r.area->viewport(), QPoint(0, r.area->viewport()->height() - 1));
    const int posicao =
        fim->document()->documentLayout()->hitTest(QPointF(fim->width() - 1, baixo.y()), Qt::FuzzyHit);
    QVERIFY2(fim->document()->characterCount() - 1 - posicao < 400,
             qPrintable(u"%1 de %2"_s.arg(posicao).arg(fim->document()->characterCount())));
}

// Beyond a page (megabytes), the rest waits behind a button that says how many bytes are left;
// pressing it from the keyboard shows the rest, and the button goes.
void TestTextoRico::alemDaPagina() {
    QString texto;
    for (int i = 0; texto.size() < TextoRico::porPagina + 200 * 1024; ++i)
        texto += u"Parágrafo %1 com ações e acentuação.\n\n"_s.arg(i);
    Rolagem r(texto);
    QTRY_VERIFY_WITH_TIMEOUT(r.v->completo(), 120000);
    QVERIFY(r.v->dobrado());
    // Up to the block that crosses the page's end.
    QVERIFY2(std::abs(r.v->mostradoAte() - TextoRico::porPagina) < 100,
             qPrintable(QString::number(r.v->mostradoAte())));
    Botao* mais = r.v->botaoMais();
    QVERIFY(mais);
    QVERIFY(mais->focusPolicy() != Qt::NoFocus);
    const QString resto = texto.mid(r.v->mostradoAte());
    QCOMPARE(mais->text(), T::x(u"texto_mostrar_mais"_s,
                                {{u"tamanho"_s, Fmt::bytes(resto.toUtf8().size())}}));
    QVERIFY(mais->text().contains(u"KB"_s));
    mais->setFocus();
    QTest::keyClick(mais, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(r.v->completo(), 120000);
    QCOMPARE(r.v->mostradoAte(), texto.size());
    QVERIFY(!r.v->dobrado());
    QVERIFY(!r.v->botaoMais());
    r.aoFim();
    QVERIFY(r.aparece(r.v->quantosBlocos() - 1));
}

void TestTextoRico::copiaOBlocoInteiro_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("copiado");
    QString codigo;
    for (int i = 0; codigo.size() < 20000; ++i)
        codigo += u"  const x%1 = f(%1); // ação\n"_s.arg(i);
    codigo.chop(1);
    QTest::newRow("código de 20.000 caracteres") << u"```js\n"_s + codigo + u"\n```"_s << codigo;
    QString paragrafo;
    for (int i = 0; paragrafo.size() < 2 * 1024 * 1024; ++i)
        paragrafo += u"palavra%1 com **negrito** e `codigo` "_s.arg(i);
    paragrafo = paragrafo.trimmed();
    QTest::newRow("parágrafo de 2 MB")
        << paragrafo << QString(paragrafo).remove(u"**"_s).remove(u'`');
}

// Select all and copy in a block take the whole block, however long.
void TestTextoRico::copiaOBlocoInteiro() {
    QFETCH(QString, texto);
    QFETCH(QString, copiado);
    Rolagem r(texto);
    QTRY_VERIFY_WITH_TIMEOUT(r.v->completo(), 60000);
    QCOMPARE(r.v->quantosBlocos(), 1);
    TextoDeBloco* t = r.v->textosDoBloco(0).value(0);
    QVERIFY(t);
    t->setFocus(Qt::TabFocusReason);
    QApplication::clipboard()->clear();
    QTest::keySequence(t, QKeySequence::SelectAll);
    QTest::keySequence(t, QKeySequence::Copy);
    const QString copia = QApplication::clipboard()->text();
    QCOMPARE(copia.size(), copiado.size());
    QVERIFY(copia == copiado);
}

// Bold and inline code in a paragraph too long to lay out at once render as in a short one,
// their marks hidden, wherever the layout cuts it.
void TestTextoRico::marcasEmParagrafoLongo() {
    QString texto;
    for (int i = 0; texto.size() < 6 * DisposicaoSobDemanda::porPedaco; ++i)
        texto += i % 30 == 29 ? u"**"_s + QString(u"negrito longo "_s).repeated(40) + u"** "_s
                              : u"palavra%1 `cod%1` "_s.arg(i);
    Rolagem r(texto, 300);
    QTRY_VERIFY_WITH_TIMEOUT(r.v->completo(), 60000);
    QCOMPARE(r.v->quantosBlocos(), 1);
    TextoDeBloco* t = r.v->textosDoBloco(0).value(0);
    QVERIFY(t);
    QVERIFY(!t->toPlainText().contains(u'*'));
    QVERIFY(!t->toPlainText().contains(u'`'));
    QCOMPARE(t->document()->blockCount(), 1);
    // Every run of the text view is the parser's, with its format.
    const QList<Trecho> trechos = analisarTextoRico(texto).first().trechos.first();
    int k = 0;
    for (auto it = t->document()->begin().begin(); !it.atEnd(); ++it, ++k) {
        QVERIFY(k < trechos.size());
        QCOMPARE(it.fragment().text(), trechos[k].texto);
        const int peso = it.fragment().charFormat().fontWeight();
        QCOMPARE(peso, trechos[k].tipo == TipoDeTrecho::negrito ? 600 : 400);
    }
    QCOMPARE(k, trechos.size());
}

QTEST_MAIN(TestTextoRico)
#include "test_texto_rico.moc"
