// ctest-labels: ui
// The words for the engine's codes (quality, notes, errors, style notes) and the split of an
// answer around its tool steps, as pure functions over the text table.
#include "nucleo/textos.h"
#include "ui/conversa/textos_da_conversa.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Makes a list of steps usable as a column of partes_data, where addColumn and QFETCH identify
// each cell by its meta type. The macro specialises a Qt template, so it has to stay at global
// scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(QList<Passo>)

namespace {

// The defaults leave ferramenta and ok without a value. That matters to partesDaFala: a thinking
// step with neither is passed over, while one with either of them counts as an action.
Passo passo(TipoPasso tipo, const QString& texto = {}, std::optional<QString> ferramenta = {},
            std::optional<bool> ok = {}) {
    Passo p;
    p.tipo = tipo;
    p.texto = texto;
    p.ferramenta = std::move(ferramenta);
    p.ok = ok;
    return p;
}

// Gives the step list that partes expects back for each row, split or not: the same steps in the
// same order, less those of type texto. So texto, escrevendo, texto becomes escrevendo alone.
QList<Passo> semTexto(const QList<Passo>& passos) {
    QList<Passo> r;
    for (const Passo& p : passos)
        if (p.tipo != TipoPasso::texto)
            r.append(p);
    return r;
}

} // namespace

// QtTest runs each slot once per row of the table filled by its _data twin. The state shared
// between rows is the global T::idioma, which the functions under test read instead of taking a
// language.
class TestTextosDaConversa : public QObject {
    Q_OBJECT
private slots:
    // Runs before each row, so a row that switched to English or Spanish does not leak into the
    // next. nota and partes set no language themselves and count on this.
    void init() { T::idioma = u"pt"_s; }
    // init covers what each row starts with; this puts Portuguese back after the last one.
    void cleanupTestCase() { T::idioma = u"pt"_s; }
    void qualidade_data();
    void qualidade();
    void nota_data();
    void nota();
    void erro_data();
    void erro();
    void modelo_data();
    void modelo();
    void partes_data();
    void partes();
    void partesSemCopia();
};

void TestTextosDaConversa::qualidade_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("esperado");
    // Fields after each bar fill the sentence in order: "testado|4|5" gives "testes: 4 de 5
    // passaram". The Portuguese is written out instead of read from the table, so changing a
    // sentence there means changing it here too.
    const QList<std::pair<QString, QString>> primeiros{
        {u"build"_s, u"conferindo o build"_s},
        {u"build_falhou"_s, u"o build falhou"_s},
        {u"revisao"_s, u"revisando o código"_s},
        {u"revisao_falhou"_s, u"a revisão não respondeu"_s},
        {u"revisado|1"_s, u"revisão: 1 problema(s)"_s},
        {u"revisao_pulada"_s, u"ajuste pequeno: sem revisão"_s},
        {u"testes"_s, u"escrevendo e rodando testes"_s},
        {u"testado|4|5"_s, u"testes: 4 de 5 passaram"_s},
        {u"sem_testes"_s, u"este projeto não tem testes"_s},
        {u"cliques_rodando"_s, u"abrindo o app e tocando em cada botão"_s},
        {u"clicado|7|9"_s, u"cliques: 7 de 9 sem erro"_s},
        {u"sem_cliques"_s, u"não deu para abrir o app no navegador"_s},
        {u"memoria"_s, u"atualizando a memória do app"_s},
        {u"icone_rodando"_s, u"gerando o ícone do app"_s},
        {u"icone|5|120"_s, u"ícone: 5 arquivos, 120 KB"_s},
        {u"icone_pulado"_s, u"ícone: mantido o do molde"_s},
        {u"capa_rodando"_s, u"gerando a capa do projeto"_s},
        {u"capa|80"_s, u"capa: 80 KB"_s},
        {u"capa_pulada"_s, u"capa: mantida a atual"_s},
        {u"decisao"_s, u"decidindo se entrega"_s},
        {u"aprovado"_s, u"aprovado"_s},
        {u"corrigindo|2"_s, u"corrigindo (rodada 2)"_s},
        {u"pendente|2"_s, u"entregue com 2 pendência(s)"_s},
    };
    for (const auto& [codigo, texto] : primeiros)
        QTest::addRow("%s", qPrintable(codigo)) << u"pt"_s << codigo << texto;
    // The edges of the counts. A total or size that is zero or absent reads as nothing done, so
    // "testado|3|0" and "testado|3" give the same words, and "revisado|0" has a sentence of its
    // own. An unknown code comes out as its table key without the count: "xyz|1" gives "qc_xyz".
    const QList<std::pair<QString, QString>> especiais{
        {u"revisado|0"_s, u"revisão: nenhum problema"_s},
        {u"revisado|2"_s, u"revisão: 2 problema(s)"_s},
        {u"testado|3|0"_s, u"nenhum teste rodou"_s},
        {u"testado|3"_s, u"nenhum teste rodou"_s},
        {u"icone|3|0"_s, u"ícone: mantido o do molde"_s},
        {u"icone|3"_s, u"ícone: mantido o do molde"_s},
        {u"capa|0"_s, u"capa: mantida a atual"_s},
        {u"capa"_s, u"capa: mantida a atual"_s},
        {u"xyz|1"_s, u"qc_xyz"_s},
    };
    for (const auto& [codigo, texto] : especiais)
        QTest::addRow("especial %s", qPrintable(codigo)) << u"pt"_s << codigo << texto;
    // The expected text is built from the English table with 4 and 5 put in, so this row checks
    // that the language is followed and not how the English is worded.
    QTest::newRow("inglês") << u"en"_s << u"testado|4|5"_s
                            << T::tabela(u"en"_s)
                                   .value(u"qc_testado"_s)
                                   .replace(u"{n}"_s, u"4"_s)
                                   .replace(u"{total}"_s, u"5"_s);
}

void TestTextosDaConversa::qualidade() {
    QFETCH(QString, idioma);
    QFETCH(QString, codigo);
    QFETCH(QString, esperado);
    T::idioma = idioma;
    // Checks the expectation before using it: an English entry that is empty, or that has a
    // placeholder beyond {n} and {total}, fails here.
    QVERIFY(!esperado.isEmpty() && !esperado.contains(u'{'));
    QCOMPARE(textoDaQualidade(codigo), esperado);
}

void TestTextosDaConversa::nota_data() {
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("skill com nome")
        << u"skill:Receitas"_s << u"skill salva na sua conta: Receitas"_s;
    // Without a name the sentence is still given, with its trailing space and nothing after it.
    QTest::newRow("skill sem nome") << u"skill"_s << u"skill salva na sua conta: "_s;
    // Only the first colon separates the tag from the name; later ones belong to the name.
    QTest::newRow("nome com dois-pontos")
        << u"skill:Receitas: doces"_s << u"skill salva na sua conta: Receitas: doces"_s;
    QTest::newRow("outra nota") << u"outra:coisa"_s << u"outra:coisa"_s;
    // The tag has to match as a whole. A mere test for text starting with "skill" would wrongly
    // take this note, which must come back unchanged.
    QTest::newRow("começa com skill") << u"skills:x"_s << u"skills:x"_s;
}

void TestTextosDaConversa::nota() {
    QFETCH(QString, codigo);
    QFETCH(QString, esperado);
    QCOMPARE(textoDaNota(codigo), esperado);
}

void TestTextosDaConversa::erro_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<QString>("codigo");
    // Holds a key of the text table, not the words, so that erro can look it up in the row's own
    // language. Several codes share a key: a missing agent, credential or configuration all lead
    // to ia_erro_motor, and an unknown code such as "x" to erro_geral.
    QTest::addColumn<QString>("chave");
    for (const auto& [codigo, chave] : QList<std::pair<QString, QString>>{
             {u"creditos"_s, u"ia_erro_creditos"_s},
             {u"limite"_s, u"ia_erro_limite"_s},
             {u"motor_caiu"_s, u"ia_erro_motor_caiu"_s},
             {u"motor_ausente"_s, u"ia_erro_motor"_s},
             {u"sem_credencial"_s, u"ia_erro_motor"_s},
             {u"sem_config"_s, u"ia_erro_motor"_s},
             {u"rede"_s, u"ia_erro_rede"_s},
             {u"interrompido"_s, u"ia_erro_interrompido"_s},
             {u"ia"_s, u"erro_geral"_s},
             {u"x"_s, u"erro_geral"_s},
         })
        QTest::addRow("%s", qPrintable(codigo)) << u"pt"_s << codigo << chave;
    // The crash and the missing agent in every language: each its own words.
    for (const QString& idioma : {u"en"_s, u"es"_s}) {
        // The language is part of the row name because the loop above has already used the bare
        // code.
        QTest::addRow("motor_caiu %s", qPrintable(idioma))
            << idioma << u"motor_caiu"_s << u"ia_erro_motor_caiu"_s;
        QTest::addRow("motor_ausente %s", qPrintable(idioma))
            << idioma << u"motor_ausente"_s << u"ia_erro_motor"_s;
    }
}

void TestTextosDaConversa::erro() {
    QFETCH(QString, idioma);
    QFETCH(QString, codigo);
    QFETCH(QString, chave);
    T::idioma = idioma;
    const QString esperado = T::tabela(idioma).value(chave);
    QVERIFY(!esperado.isEmpty());
    QCOMPARE(textoDoErro(codigo), esperado);
    // Comparing with the table is not enough here: if both keys held the same sentence, the crash
    // would pass while reading like a missing agent.
    if (codigo == u"motor_caiu"_s)
        QVERIFY(esperado != T::tabela(idioma).value(u"ia_erro_motor"_s));
}

// A note is "modelo_", a kind, a colon and an id. A known id gives the style's name in the current
// language; an unknown one is shown with its hyphens as spaces, so "meu-estilo-x" reads "meu
// estilo x".
void TestTextosDaConversa::modelo_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<QString>("nota");
    QTest::addColumn<QString>("esperado"); // "-": none
    QTest::newRow("app conhecido")
        << u"pt"_s << u"modelo_app:ios-limpo"_s << u"Estilo do app: iOS Limpo"_s;
    QTest::newRow("app conhecido, inglês")
        << u"en"_s << u"modelo_app:ios-limpo"_s
        << T::tabela(u"en"_s).value(u"sis_modelo_app"_s).replace(u"{nome}"_s, u"Clean iOS"_s);
    QTest::newRow("site desconhecido")
        << u"pt"_s << u"modelo_site:meu-estilo-x"_s << u"Estilo do site: meu estilo x"_s;
    QTest::newRow("jogo desconhecido") << u"pt"_s << u"modelo_jogo:a1"_s << u"Estilo do menu: a1"_s;
    QTest::newRow("maiúscula") << u"pt"_s << u"modelo_app:X"_s << u"-"_s;
    QTest::newRow("espaço") << u"pt"_s << u"modelo_app:a b"_s << u"-"_s;
    QTest::newRow("outro tipo") << u"pt"_s << u"modelo_foo:x"_s << u"-"_s;
    // A regular expression ending in a plain $ also matches before a final line break, so this row
    // holds the id check to the very end of the text.
    QTest::newRow("quebra no fim") << u"pt"_s << u"modelo_app:x\n"_s << u"-"_s;
    QTest::newRow("iniciar") << u"pt"_s << u"iniciar"_s << u"-"_s;
}

void TestTextosDaConversa::modelo() {
    QFETCH(QString, idioma);
    QFETCH(QString, nota);
    QFETCH(QString, esperado);
    T::idioma = idioma;
    const std::optional<QString> r = textoDoModelo(nota);
    // The column is a plain QString, so "-" stands for the absent value. Comparing whole optionals
    // keeps "no style note" apart from a note with empty words.
    if (esperado == u"-"_s)
        QCOMPARE(r, std::nullopt);
    else
        QCOMPARE(r, std::optional<QString>(esperado));
}

// An answer is split only when an action comes before the last run of text steps and that run
// closes the answer. Otherwise the whole answer stays in inicio and fim is empty.
void TestTextosDaConversa::partes_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QList<Passo>>("passos");
    QTest::addColumn<QString>("inicio");
    QTest::addColumn<QString>("fim");

    const Passo escrevendo = passo(TipoPasso::escrevendo, u"App.tsx"_s, u"t1"_s);
    const QString duas = u"run one\n\nrun two"_s;
    QTest::newRow("sem passos de texto")
        << duas << QList<Passo>{passo(TipoPasso::pensando, u"hm"_s), escrevendo} << duas
        << QString();
    QTest::newRow("só pensando e texto")
        << duas
        << QList<Passo>{passo(TipoPasso::pensando, u"hm"_s), passo(TipoPasso::texto, u"run one"_s),
                        passo(TipoPasso::pensando, u"hm"_s), passo(TipoPasso::texto, u"run two"_s)}
        << duas << QString();
    // The action comes after the last text here, so there is nothing to separate and the answer
    // stays whole.
    QTest::newRow("nenhuma ação antes da última fala")
        << duas
        << QList<Passo>{passo(TipoPasso::pensando, u"hm"_s), passo(TipoPasso::texto, u"run one"_s),
                        passo(TipoPasso::pensando, u"hm"_s), passo(TipoPasso::texto, u"run two"_s),
                        escrevendo}
        << duas << QString();
    // Neighbouring text steps are joined before matching: "run " and "two" make "run two", which
    // ends the answer. What precedes it, without the blank lines between, becomes inicio.
    QTest::newRow("texto, escrevendo, texto")
        << duas
        << QList<Passo>{passo(TipoPasso::texto, u"run one"_s), escrevendo,
                        passo(TipoPasso::texto, u"run "_s), passo(TipoPasso::texto, u"two"_s)}
        << u"run one"_s << u"run two"_s;
    // The step's raw text does not end the answer, because the answer lacks the plan mark. With
    // the mark and the outer blanks taken off, "Pronto!" does, and the split goes ahead.
    QTest::newRow("marca de plano: o segundo candidato")
        << u"Vou fazer.\n\nPronto!"_s
        << QList<Passo>{passo(TipoPasso::texto, u"Vou fazer."_s), escrevendo,
                        passo(TipoPasso::texto, u"\n\nPronto! [[plano-pronto]]"_s)}
        << u"Vou fazer."_s << u"Pronto!"_s;
    QTest::newRow("a última fala não fecha a resposta")
        << duas
        << QList<Passo>{passo(TipoPasso::texto, u"run one"_s), escrevendo,
                        passo(TipoPasso::texto, u"outra coisa"_s)}
        << duas << QString();
    QTest::newRow("pensando com ok conta como ação")
        << duas
        << QList<Passo>{passo(TipoPasso::texto, u"run one"_s),
                        passo(TipoPasso::pensando, u"hm"_s, std::nullopt, true),
                        passo(TipoPasso::texto, u"run two"_s)}
        << u"run one"_s << u"run two"_s;
    QTest::newRow("pensando com ferramenta conta como ação")
        << duas
        << QList<Passo>{passo(TipoPasso::texto, u"run one"_s),
                        passo(TipoPasso::pensando, u"hm"_s, u"t9"_s),
                        passo(TipoPasso::texto, u"run two"_s)}
        << u"run one"_s << u"run two"_s;
    // An answer of blanks alone is returned as it is, not trimmed, even though its steps have the
    // shape that splits.
    QTest::newRow("texto em branco") << u"  \n "_s
                                     << QList<Passo>{passo(TipoPasso::texto, u"a"_s), escrevendo,
                                                     passo(TipoPasso::texto, u"b"_s)}
                                     << u"  \n "_s << QString();
    // Blanks after the closing text do not prevent the match and are dropped from fim.
    QTest::newRow("brancos no fim da resposta")
        << duas + u"\n \n"_s
        << QList<Passo>{passo(TipoPasso::texto, u"run one"_s), escrevendo,
                        passo(TipoPasso::texto, u"run two"_s)}
        << u"run one"_s << u"run two"_s;
    // The counterpart of the row above: without a split the trailing blanks stay, since the answer
    // is handed back untouched.
    QTest::newRow("brancos no fim, sem passos de texto")
        << duas + u"\n \n"_s << QList<Passo>{escrevendo, passo(TipoPasso::lendo, u"a.ts"_s)}
        << duas + u"\n \n"_s << QString();
    // 35 characters repeated 20,000 times make 700,000, so finding the closing text and trimming
    // the beginning are tried on a really long answer.
    const QString longa = u"## Parte\n\nUm parágrafo **longo**.\n\n"_s.repeated(20'000);
    QTest::newRow("resposta longa com a última fala")
        << longa + u"run two\n\n"_s
        << QList<Passo>{passo(TipoPasso::texto, longa), escrevendo,
                        passo(TipoPasso::texto, u"run two"_s)}
        << longa.trimmed() << u"run two"_s;
    // The last run covers the whole answer, so inicio is empty and everything goes to fim.
    QTest::newRow("toda a resposta é a última fala")
        << u"run two"_s << QList<Passo>{escrevendo, passo(TipoPasso::texto, u"run two"_s)}
        << QString() << u"run two"_s;
}

void TestTextosDaConversa::partes() {
    QFETCH(QString, texto);
    QFETCH(QList<Passo>, passos);
    QFETCH(QString, inicio);
    QFETCH(QString, fim);
    const PartesDaFala r = partesDaFala(texto, passos);
    QCOMPARE(r.inicio, inicio);
    QCOMPARE(r.fim, fim);
    QCOMPARE(r.passos, semTexto(passos));
}

// An answer of megabytes with thousands of steps is looked at, not copied, while nothing splits
// it: its views get the message's own text and step list.
void TestTextosDaConversa::partesSemCopia() {
    // 27 characters times 100,000 is 2.7 million. The blanks at the end are there on purpose:
    // trimming them would need a new string and change the pointer compared below.
    const QString texto = u"Um parágrafo da resposta.\n\n"_s.repeated(100'000) + u"\n \n"_s;
    QList<Passo> passos;
    // No step is of type texto, so leaving out the text steps removes nothing and the list can be
    // shared as it is.
    for (int i = 0; i < 20'000; ++i)
        passos.append(passo(TipoPasso::lendo, u"src/f%1.ts"_s.arg(i), u"t%1"_s.arg(i), true));
    const PartesDaFala r = partesDaFala(texto, passos);
    // QString and QList share their data until written to, and constData does not detach them.
    // Equal addresses therefore prove one buffer, whereas comparing contents would pass for a copy
    // too.
    QCOMPARE(r.inicio.constData(), texto.constData());
    QCOMPARE(r.passos.constData(), passos.constData());
    QVERIFY(r.fim.isEmpty());
}

// Pure functions need no windows, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestTextosDaConversa)
#include "test_textos_da_conversa.moc"
