// ctest-labels: ui
// The rich-text grammar on its own: which lines make headings, list items, paragraphs and code
// blocks, and which marks make bold and inline-code runs, compared block by block.
#include "ui/conversa/analise_texto_rico.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

using Blocos = QList<BlocoRico>;
// QTest keeps each table cell as a metatype value, so Blocos is declared one here for addColumn
// and QFETCH to carry it.
Q_DECLARE_METATYPE(Blocos)

namespace {

// Long texts of each shape, about `tamanho` characters.
QString textoLongoDaAnalise(const QString& forma, qsizetype tamanho) {
    QString t;
    int n = 0;
    // Both code shapes open the same fence. Only "codigo" closes it after the loop, so
    // "codigoAberto" stays one unclosed fence to the end of the text.
    if (forma == u"codigo"_s || forma == u"codigoAberto"_s)
        t += u"```js\n"_s;
    // Whole units are appended until the size is reached, so the text may pass `tamanho` by up to
    // one unit and never ends inside a line or a word. In "paragrafos" every seventh line is
    // followed by a blank one, which makes paragraphs of seven lines. A shape not named here, such
    // as "misto", takes the last branch, which mixes all four kinds of block.
    while (t.size() < tamanho) {
        ++n;
        const QString k = QString::number(n);
        if (forma == u"paragrafos"_s)
            t += u"Linha "_s + k + u" de um parágrafo comprido\n"_s + (n % 7 ? u""_s : u"\n"_s);
        else if (forma == u"linha"_s)
            t += u"palavra"_s + k + u' ';
        else if (forma == u"semBrancos"_s)
            t += u"xe\u0301"_s + k; // a letter and its accent, no blank to break at
        else if (forma == u"codigo"_s || forma == u"codigoAberto"_s)
            t += u"  const x"_s + k + u" = f("_s + k + u");\n"_s;
        else if (forma == u"lista"_s)
            t += u"- item "_s + k + u" da lista\n"_s;
        else
            t += u"## Parte "_s + k + u"\n\nTexto da parte "_s + k +
                 u".\n- um\n- dois\n```\ncodigo "_s + k + u"\n```\n"_s;
    }
    // The paragraph after the fence shows that reading goes on past a long code block. With it,
    // three line ends lie outside the code: the opening fence's, the closing fence's and this
    // paragraph's.
    if (forma == u"codigo"_s)
        t += u"```\nDepois do código.\n"_s;
    return t;
}

// One-letter builders keep the expected runs short in the tables: s is a plain run, b a bold one,
// c an inline-code one. Their text comes without the marks.
Trecho s(const QString& t) {
    return {TipoDeTrecho::simples, t};
}
Trecho b(const QString& t) {
    return {TipoDeTrecho::negrito, t};
}
Trecho c(const QString& t) {
    return {TipoDeTrecho::codigo, t};
}

// A paragraph holds exactly one list of runs, hence the extra braces. `texto` keeps the marks as
// written while `trechos` holds the text without them.
BlocoRico P(const QString& texto, QList<Trecho> trechos) {
    return {.tipo = TipoDeBloco::paragrafo, .texto = texto, .trechos = {std::move(trechos)}};
}
// A paragraph of one plain run.
BlocoRico P(const QString& texto) {
    return P(texto, {s(texto)});
}
// Headings and code blocks are expected without runs, since marks in them are literal text.
BlocoRico H(const QString& texto) {
    return {.tipo = TipoDeBloco::titulo, .texto = texto};
}
BlocoRico C(const QString& texto) {
    return {.tipo = TipoDeBloco::codigo, .texto = texto};
}
// A list of plain items.
BlocoRico L(const QStringList& itens) {
    // A list holds one list of runs per item, in the items' order, so `trechos` and `itens` must
    // keep the same length.
    BlocoRico bl{.tipo = TipoDeBloco::lista, .itens = itens};
    for (const QString& i : itens)
        bl.trechos.append({s(i)});
    return bl;
}

// A readable form of the blocks, so that a failure shows where they part.
QString descrever(const Blocos& blocos) {
    QStringList partes;
    const auto runs = [](const QList<Trecho>& ts) {
        QString r;
        for (const Trecho& t : ts)
            r += (t.tipo == TipoDeTrecho::simples   ? u"s("_s
                  : t.tipo == TipoDeTrecho::negrito ? u"b("_s
                                                    : u"c("_s) +
                 t.texto + u')';
        return r;
    };
    for (const BlocoRico& bl : blocos) {
        switch (bl.tipo) {
        case TipoDeBloco::paragrafo:
            partes << u"P["_s + bl.texto + u"]{"_s +
                          (bl.trechos.isEmpty() ? QString() : runs(bl.trechos.first())) + u'}';
            break;
        case TipoDeBloco::titulo:
            partes << u"H["_s + bl.texto + u']';
            break;
        case TipoDeBloco::codigo:
            partes << u"C["_s + bl.texto + u']';
            break;
        case TipoDeBloco::lista: {
            QStringList itens;
            // An item that lacks its list of runs prints empty braces instead of reading past the
            // end, so a faulty result still gives a readable failure.
            for (qsizetype i = 0; i < bl.itens.size(); ++i)
                itens << bl.itens[i] + u'{' +
                             (i < bl.trechos.size() ? runs(bl.trechos[i]) : QString()) + u'}';
            partes << u"L["_s + itens.join(u" | "_s) + u']';
            break;
        }
        }
    }
    return partes.join(u"\n"_s);
}

} // namespace

class TestAnaliseTextoRico : public QObject {
    Q_OBJECT
private slots:
    void blocos_data();
    void blocos();
    void crlfDaOMesmo_data() { blocos_data(); }
    void crlfDaOMesmo();
    void desdeUmBloco_data() { blocos_data(); }
    void desdeUmBloco();
    void trechos_data();
    void trechos();
    void aosPoucos_data();
    void aosPoucos();
};

// These rows also feed crlfDaOMesmo and desdeUmBloco, which turn each LF into CRLF. Write line
// ends here as a bare \n, or a row would end up with \r\r\n.
void TestAnaliseTextoRico::blocos_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<Blocos>("esperado");

    QTest::newRow("vazio") << QString() << Blocos{};
    // One to four hashes and then a blank, space or tab, make a heading; five hashes, or none of
    // the blank, leave a paragraph. The expected block says nothing of the level, so "# Dois" and
    // "## Dois" would read the same.
    QTest::newRow("um hash") << u"# Título"_s << Blocos{H(u"Título"_s)};
    QTest::newRow("dois hashes") << u"## Dois"_s << Blocos{H(u"Dois"_s)};
    QTest::newRow("três hashes") << u"### Três"_s << Blocos{H(u"Três"_s)};
    QTest::newRow("quatro hashes, tab") << u"####\tQuatro"_s << Blocos{H(u"Quatro"_s)};
    QTest::newRow("brancos antes") << u"   ## Recuado"_s << Blocos{H(u"Recuado"_s)};
    QTest::newRow("cinco hashes") << u"##### Cinco"_s << Blocos{P(u"##### Cinco"_s)};
    QTest::newRow("hash colado") << u"#title"_s << Blocos{P(u"#title"_s)};
    QTest::newRow("hash sozinho") << u"#"_s << Blocos{P(u"#"_s)};
    QTest::newRow("marcas no título literais") << u"# **x** e `y`"_s << Blocos{H(u"**x** e `y`"_s)};
    QTest::newRow("título fecha parágrafo e lista")
        << u"texto\n# T\n- a\n# U"_s << Blocos{P(u"texto"_s), H(u"T"_s), L({u"a"_s}), H(u"U"_s)};

    // A change of marker does not start a new list: the five markers here give one block of five
    // items, each without its marker or number.
    QTest::newRow("itens de todos os tipos")
        << u"- a\n* b\n• c\n1. d\n2) e"_s << Blocos{L({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s})};
    QTest::newRow("item recuado") << u"  - a\n\t12. b"_s << Blocos{L({u"a"_s, u"b"_s})};
    // A marker needs text after it. "-" and "-   " are both the paragraph "-", as blanks at the
    // end of a line are dropped first.
    QTest::newRow("hífen sozinho") << u"-"_s << Blocos{P(u"-"_s)};
    QTest::newRow("hífen com brancos no fim") << u"-   "_s << Blocos{P(u"-"_s)};
    QTest::newRow("hífen colado") << u"-a"_s << Blocos{P(u"-a"_s)};
    QTest::newRow("número sem ponto") << u"1 a"_s << Blocos{P(u"1 a"_s)};
    QTest::newRow("item guarda brancos de dentro") << u"- a  b  "_s << Blocos{L({u"a  b"_s})};

    // Lines of a paragraph lose the blanks at both ends and are joined by one space. Blanks inside
    // a line stay, as the item "a  b" above shows.
    QTest::newRow("duas linhas, um parágrafo")
        << u"uma linha\n  outra linha  "_s << Blocos{P(u"uma linha outra linha"_s)};
    QTest::newRow("linha em branco separa") << u"um\n\ndois"_s << Blocos{P(u"um"_s), P(u"dois"_s)};
    QTest::newRow("linha só de brancos separa")
        << u"um\n \t \ndois"_s << Blocos{P(u"um"_s), P(u"dois"_s)};
    QTest::newRow("item e depois texto") << u"- a\ntexto"_s << Blocos{L({u"a"_s}), P(u"texto"_s)};
    QTest::newRow("texto e depois item") << u"texto\n- a"_s << Blocos{P(u"texto"_s), L({u"a"_s})};
    QTest::newRow("linha em branco fecha a lista")
        << u"- a\n\n- b"_s << Blocos{L({u"a"_s}), L({u"b"_s})};

    // The language after the fence is dropped. The code keeps its indentation and inner blank
    // line, but not the line end before the closing fence.
    QTest::newRow("cerca com linguagem")
        << u"antes\n```js\n  let a = 1;\n\n    b();\n```\ndepois"_s
        << Blocos{P(u"antes"_s), C(u"  let a = 1;\n\n    b();"_s), P(u"depois"_s)};
    // Inside a fence nothing is parsed or trimmed: the hash and hyphen lines stay code, and "- nem
    // item  " keeps its two final blanks. The fence itself may be indented and closes the open
    // list.
    QTest::newRow("cerca recuada, linhas cruas")
        << u"- a\n   ```\n# não é título\n- nem item  \n```"_s
        << Blocos{L({u"a"_s}), C(u"# não é título\n- nem item  "_s)};
    QTest::newRow("cerca aberta até o fim")
        << u"texto\n```\nx\n\ny"_s << Blocos{P(u"texto"_s), C(u"x\n\ny"_s)};
    // A fence with no line inside gives no block at all, so a reader of the result cannot expect
    // one block per fence.
    QTest::newRow("cerca vazia") << u"```\n```"_s << Blocos{};
    QTest::newRow("fim: código, parágrafo, lista") << u"```\ncodigo"_s << Blocos{C(u"codigo"_s)};

    QTest::newRow("código com asteriscos")
        << u"`a **b** c`"_s << Blocos{P(u"`a **b** c`"_s, {c(u"a **b** c"_s)})};
    QTest::newRow("asteriscos sem par") << u"**a"_s << Blocos{P(u"**a"_s)};
    QTest::newRow("dois negritos")
        << u"**a** and **b**"_s
        << Blocos{P(u"**a** and **b**"_s, {b(u"a"_s), s(u" and "_s), b(u"b"_s)})};
    // Lines are joined before marks are looked for, so a bold opened on one line may close on the
    // next, with the joining space inside the run.
    QTest::newRow("marcas juntam linhas")
        << u"um **dois\ntrês** `q`"_s
        << Blocos{P(u"um **dois três** `q`"_s,
                    {s(u"um "_s), b(u"dois três"_s), s(u" "_s), c(u"q"_s)})};
    // L() gives each item a single plain run, so the runs are replaced by hand. The item's text
    // keeps its marks and loses only the "1. ".
    BlocoRico item = L({u"use `npm i` **já**"_s});
    item.trechos = {{s(u"use "_s), c(u"npm i"_s), s(u" "_s), b(u"já"_s)}};
    QTest::newRow("marcas num item") << u"1. use `npm i` **já**"_s << Blocos{item};
}

void TestAnaliseTextoRico::blocos() {
    QFETCH(QString, texto);
    QFETCH(Blocos, esperado);
    const Blocos blocos = analisarTextoRico(texto);
    QCOMPARE(descrever(blocos), descrever(esperado));
    QVERIFY(blocos == esperado);
}

// The carriage returns must leave no trace, not even inside code blocks, whose lines come back
// joined by a bare \n.
void TestAnaliseTextoRico::crlfDaOMesmo() {
    QFETCH(QString, texto);
    QFETCH(Blocos, esperado);
    QString crlf = texto;
    crlf.replace(u"\n"_s, u"\r\n"_s);
    QCOMPARE(descrever(analisarTextoRico(crlf)), descrever(esperado));
    QVERIFY(analisarTextoRico(crlf) == analisarTextoRico(texto));
}

// Reading again from where any block starts gives the same blocks from there on (a streamed
// text is read again from its last block only), with LF and CRLF line ends and with text added
// after the table's; each block's contents read from where it lies are the whole reading's.
void TestAnaliseTextoRico::desdeUmBloco() {
    QFETCH(QString, texto);
    QString crlf = texto;
    crlf.replace(u"\n"_s, u"\r\n"_s);
    // The added texts change what the row means: after an open fence the "```" closes it and "x"
    // becomes a paragraph. The readings are therefore compared with each other and not with the
    // table. The prefix moves each position by six characters, which shows up any offset counted
    // from the wrong place.
    for (const QString& t : {texto, crlf, texto + u"\n\n```\nx\n"_s, u"a\n- b\n"_s + texto}) {
        const BlocosLidos todos = lerBlocos(t);
        QCOMPARE(todos.lido, t.size());
        const Blocos analisados = analisarTextoRico(t);
        QCOMPARE(todos.blocos.size(), analisados.size());
        for (qsizetype k = 0; k < todos.blocos.size(); ++k) {
            const BlocoLido& b = todos.blocos[k];
            // A block starts at the start of a line, which is what lets a new reading begin there
            // without knowing what came before.
            QVERIFY2(b.inicio == 0 || t.at(b.inicio - 1) == u'\n', qPrintable(QString::number(k)));
            QVERIFY(b.fim > b.inicio && b.fim <= t.size());
            QCOMPARE(descrever({blocoEm(t, b)}), descrever({analisados[k]}));
            // The positions in `resto` must equal those of the whole reading, so they count from
            // the start of the text and not from `b.inicio`.
            const BlocosLidos resto = lerBlocos(t, b.inicio);
            QCOMPARE(resto.blocos, todos.blocos.mid(k));
        }
    }
}

void TestAnaliseTextoRico::trechos_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QList<Trecho>>("esperado");
    QTest::newRow("só texto") << u"nada a ver"_s << QList<Trecho>{s(u"nada a ver"_s)};
    // A bold ends at the first closing mark, so the last "**" has no partner and stays text. Empty
    // pairs, "****" and "``", make no run either.
    QTest::newRow("o mais curto") << u"**a** b**"_s << QList<Trecho>{b(u"a"_s), s(u" b**"_s)};
    QTest::newRow("quatro asteriscos") << u"****"_s << QList<Trecho>{s(u"****"_s)};
    QTest::newRow("negrito com crase dentro") << u"**a `b` c**"_s << QList<Trecho>{b(u"a `b` c"_s)};
    // The code opens first and takes "a**" whole; the asterisks inside it cannot then pair with
    // those after it.
    QTest::newRow("o mais à esquerda vence")
        << u"`a**` b**"_s << QList<Trecho>{c(u"a**"_s), s(u" b**"_s)};
    QTest::newRow("crase vazia") << u"`` x"_s << QList<Trecho>{s(u"`` x"_s)};
    QTest::newRow("crase sem par") << u"a `b"_s << QList<Trecho>{s(u"a `b"_s)};
    QTest::newRow("colados") << u"**a**`b`c"_s << QList<Trecho>{b(u"a"_s), c(u"b"_s), s(u"c"_s)};
}

void TestAnaliseTextoRico::trechos() {
    QFETCH(QString, texto);
    QFETCH(QList<Trecho>, esperado);
    const QList<Trecho> trechos = trechosDaLinha(texto);
    // Both sides are wrapped as a paragraph only so that descrever() can print the runs.
    QCOMPARE(descrever({P(texto, trechos)}), descrever({P(texto, esperado)}));
}

void TestAnaliseTextoRico::aosPoucos_data() {
    QTest::addColumn<QString>("forma");
    QTest::addColumn<qsizetype>("passo");
    // The smallest step puts a limit inside nearly any line. The largest, 48 KiB, is still well
    // under the 200 KiB text, so a shape with many blocks takes several readings at each step.
    for (const QString& forma : {u"paragrafos"_s, u"linha"_s, u"semBrancos"_s, u"codigo"_s,
                                 u"codigoAberto"_s, u"lista"_s, u"misto"_s})
        for (const qsizetype passo : {qsizetype(1), qsizetype(5000), qsizetype(48 * 1024)})
            QTest::addRow("%s-%lld", qPrintable(forma), qlonglong(passo)) << forma << passo;
}

// A long text read a stretch at a time, from where each stretch stopped, gives the very blocks
// of one whole reading; however long, a paragraph, a list or a code block stays one block.
void TestAnaliseTextoRico::aosPoucos() {
    QFETCH(QString, forma);
    QFETCH(qsizetype, passo);
    const QString texto = textoLongoDaAnalise(forma, 200 * 1024);
    const BlocosLidos inteiro = lerBlocos(texto);
    QCOMPARE(inteiro.lido, texto.size());
    QVERIFY(!inteiro.blocos.isEmpty());
    // None of these four shapes has anything that ends a block, so 200 KiB must come back as one.
    if (forma == u"linha"_s || forma == u"semBrancos"_s || forma == u"lista"_s ||
        forma == u"codigoAberto"_s) {
        QCOMPARE(inteiro.blocos.size(), 1);
        const BlocoRico b = blocoEm(texto, inteiro.blocos.first());
        // Every character of the text but its marks and line ends.
        if (forma == u"linha"_s || forma == u"semBrancos"_s)
            QCOMPARE(b.texto, texto.trimmed());
        if (forma == u"lista"_s)
            QCOMPARE(b.itens.size(), inteiro.blocos.first().linhas);
        // An unclosed fence runs to the end of the text, so the code keeps the last line end too;
        // only the six characters of the opening line are missing.
        if (forma == u"codigoAberto"_s)
            QCOMPARE(b.texto.size(), texto.size() - u"```js\n"_s.size());
    }
    if (forma == u"codigo"_s) {
        QCOMPARE(inteiro.blocos.size(), 2);
        QCOMPARE(inteiro.blocos.first().tipo, TipoDeBloco::codigo);
        QCOMPARE(inteiro.blocos.first().linhas, texto.count(u'\n') - 3);
    }

    QList<BlocoLido> aos;
    qsizetype pos = 0;
    int leituras = 0;
    // Only `pos` passes from one reading to the next. A block that starts before the limit must
    // therefore be read to its end in that same call, even with a step of 1, or the joined list
    // would differ from the whole reading.
    while (pos < texto.size()) {
        const BlocosLidos r = lerBlocos(texto, pos, pos + passo);
        QVERIFY2(r.lido > pos, qPrintable(u"parado em "_s + QString::number(pos)));
        aos.append(r.blocos);
        pos = r.lido;
        // A bound on slow progress: moving on one character per call would take over 200000
        // readings.
        QVERIFY(++leituras < 100000);
    }
    QCOMPARE(aos, inteiro.blocos);
}

// The grammar works on strings alone, so no application object is created.
QTEST_APPLESS_MAIN(TestAnaliseTextoRico)
#include "test_analise_texto_rico.moc"
