// ctest-labels: motor
#include "agente/marcas.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Checks the readers of the bracketed marks an agent's reply can carry, and the header that
// teaches the plan marks. For most checks Qt first runs the slot ending in _data to fill a table,
// then the slot of the same name once per row, taking columns by name. The two readers and the cut
// at a stream's end are pinned by literal rows, and textoSemMarcas by a few more. That last
// function then becomes the reference for RespostaLimpa, which must show the same text after every
// appended piece, however the stream is split.
class TestMarcas : public QObject {
    Q_OBJECT
private slots:
    void marcasDoPlano_data();
    void marcasDoPlano();
    void marcaDeProjeto_data();
    void marcaDeProjeto();
    void marcaPelaMetade_data();
    void marcaPelaMetade();
    void textoMostrado_data();
    void textoMostrado();
    void respostaLimpaAosPedacos_data();
    void respostaLimpaAosPedacos();
    void respostaLimpaSorteada();
    void blocoDoPlano_data();
    void blocoDoPlano();
    void blocoDoPlanoUsaOPlanoMaisNovo();
};

// The last column is the reply with its marks gone and its blanks tidied, so a row pins both
// effects of one call.
void TestMarcas::marcasDoPlano_data() {
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<bool>("construir");
    QTest::addColumn<bool>("planoPronto");
    QTest::addColumn<bool>("semPlano");
    QTest::addColumn<QString>("texto");

    QTest::newRow("sem marca") << u"Só conversa."_s << false << false << false << u"Só conversa."_s;
    QTest::newRow("construir no fim") << u"Combinado, vou construir.\n[[construir]]"_s << true
                                      << false << false << u"Combinado, vou construir."_s;
    // Case and the blanks inside the brackets do not matter: "[[  CONSTRUIR ]]" sets the same flag
    // as "[[construir]]".
    QTest::newRow("construir em caixa alta com brancos")
        << u"Ok.\n[[  CONSTRUIR ]]"_s << true << false << false << u"Ok."_s;
    QTest::newRow("sem-plano com hífen")
        << u"Outro assunto.\n[[sem-plano]]"_s << false << false << true << u"Outro assunto."_s;
    QTest::newRow("sem plano com branco")
        << u"Outro assunto.\n[[sem plano]]"_s << false << false << true << u"Outro assunto."_s;
    QTest::newRow("semplano junto")
        << u"Outro assunto.\n[[SemPlano]]"_s << false << false << true << u"Outro assunto."_s;
    // Between "sem" and "plano" the reader takes a hyphen, a blank, nothing, or a hyphen with
    // blanks around it; this and the three rows above cover one form each.
    QTest::newRow("sem - plano espaçado")
        << u"x [[ sem - plano ]]"_s << false << false << true << u"x"_s;
    QTest::newRow("plano-pronto") << u"1. Tela inicial\n2. Login\n\n[[plano-pronto]]"_s << false
                                  << true << false << u"1. Tela inicial\n2. Login"_s;
    QTest::newRow("plano simples")
        << u"O plano.\n[[plano]]"_s << false << true << false << u"O plano."_s;
    // An approved plan overrides a ready one: with both marks present, construir is true and
    // planoPronto comes back false, although both marks leave the text.
    QTest::newRow("plano-pronto e construir")
        << u"Texto\n[[plano-pronto]]\n[[construir]]"_s << true << false << false << u"Texto"_s;
    QTest::newRow("só a marca") << u"[[construir]]"_s << true << false << false << QString();
    // Only planoPronto yields to construir; semPlano stays true beside it. Each mark taken out
    // leaves a blank on both sides, and the tidying joins the pair, giving "a b c d".
    QTest::newRow("várias marcas no meio") << u"a [[sem-plano]] b [[plano]] c [[construir]] d"_s
                                           << true << false << true << u"a b c d"_s;
    // The reader does not look at code fences: the mark inside one sets its flag, and the blank
    // left at the end of "x = " goes too.
    QTest::newRow("marca dentro de código conta e some")
        << u"```\nx = [[construir]]\n```"_s << true << false << false << u"```\nx =\n```"_s;
    // The tidying shrinks runs of blanks in indented code as well: four leading blanks become one,
    // and "a  =" becomes "a =".
    QTest::newRow("código recuado perde o recuo")
        << u"Veja:\n\n    let a  = 1;\n[[plano]]"_s << false << true << false
        << u"Veja:\n\n let a = 1;"_s;
    // Four rules in one row: two blanks become one, blanks before a line feed go, four line feeds
    // become two, and the end is trimmed.
    QTest::newRow("arrumação") << u"a  b \t\nc\n\n\n\nd  "_s << false << false << false
                               << u"a b\nc\n\nd"_s;
    QTest::newRow("colchetes soltos no fim")
        << u"Quase lá [[  "_s << false << false << false << u"Quase lá"_s;
    // The start of a known mark at the very end is cut from the text but sets no flag, since the
    // mark is not complete.
    QTest::newRow("meia marca no fim")
        << u"Vou fazer.\n[[constr"_s << false << false << false << u"Vou fazer."_s;
    // Double brackets alone are not enough to be removed: this mark belongs to neither reader
    // here, so it must survive in the text.
    QTest::newRow("retomar fica") << u"Parei aqui.\n[[retomar]]"_s << false << false << false
                                  << u"Parei aqui.\n[[retomar]]"_s;
    QTest::newRow("modelos com tipo fica") << u"Escolha.\n[[modelos:jogo]]"_s << false << false
                                           << false << u"Escolha.\n[[modelos:jogo]]"_s;
    // Without a type and at the end the mark vanishes and sets no flag; with a type, as in the row
    // above, it stays.
    QTest::newRow("modelos sozinho no fim some")
        << u"Escolha.\n[[modelos]]"_s << false << false << false << u"Escolha."_s;
    QTest::newRow("link de wiki fica") << u"Veja [[Página Inicial]] e pronto"_s << false << false
                                       << false << u"Veja [[Página Inicial]] e pronto"_s;
    // Unlike "sem plano", this mark needs its hyphen. With a blank instead it sets nothing and
    // stays visible.
    QTest::newRow("plano-pronto escrito errado não conta")
        << u"x [[plano pronto]]"_s << false << false << false << u"x [[plano pronto]]"_s;
}

// One call gives the three flags and the text; QTEST compares each with the current row's column
// of that name.
void TestMarcas::marcasDoPlano() {
    QFETCH(QString, resposta);
    const MarcasDoPlano m = lerMarcasDoPlano(resposta);
    QTEST(m.construir, "construir");
    QTEST(m.planoPronto, "planoPronto");
    QTEST(m.semPlano, "semPlano");
    QTEST(m.texto, "texto");
}

void TestMarcas::marcaDeProjeto_data() {
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<bool>("temMarca");
    QTest::addColumn<QString>("titulo"); // null: none
    QTest::addColumn<QString>("texto");

    QTest::newRow("com título") << u"Isso é um app seu.\n[[projeto: Diário de Treinos]]"_s << true
                                << u"Diário de Treinos"_s << u"Isso é um app seu."_s;
    QTest::newRow("sem título") << u"Um app novo.\n[[projeto]]"_s << true << QString()
                                << u"Um app novo."_s;
    // A title made only of blanks counts as no title, yet the mark itself still counts and is
    // removed.
    QTest::newRow("título só de brancos")
        << u"Novo.\n[[projeto:    ]]"_s << true << QString() << u"Novo."_s;
    // The title is trimmed at its ends only: the two blanks inside "Loja  da Ana" stay, whereas
    // the reply's text has such runs joined.
    QTest::newRow("caixa e brancos")
        << u"x\n[[ PROJETO :  Loja  da Ana ]]"_s << true << u"Loja  da Ana"_s << u"x"_s;
    // A single closing bracket inside the title breaks the mark, so nothing is found and the text
    // is left whole.
    QTest::newRow("título com colchete não é marca")
        << u"x [[projeto: a]b]] y"_s << false << QString() << u"x [[projeto: a]b]] y"_s;
    // The first title wins, but later marks are removed too, and the blanks they leave at both
    // ends are trimmed down to "meio".
    QTest::newRow("várias: título da primeira, todas somem")
        << u"[[projeto: Um]] meio [[projeto: Dois]]"_s << true << u"Um"_s << u"meio"_s;
    // An unfinished mark at the end is hidden without being counted: temMarca stays false and
    // there is no title yet.
    QTest::newRow("inacabada no fim some")
        << u"Proposta:\n[[projeto: Meu Ap"_s << false << QString() << u"Proposta:"_s;
    // Only the very end of the text counts: a line feed after it means the mark ended there.
    QTest::newRow("inacabada antes da quebra final fica")
        << u"Proposta:\n[[projeto: Meu Ap\n"_s << false << QString()
        << u"Proposta:\n[[projeto: Meu Ap"_s;
    // This reader leaves the plan's marks in place, even a whole one at the end, for the other
    // reader to take.
    QTest::newRow("outras marcas ficam")
        << u"a\n[[plano]]"_s << false << QString() << u"a\n[[plano]]"_s;
    QTest::newRow("só a marca") << u"[[projeto: X]]"_s << true << u"X"_s << QString();
}

void TestMarcas::marcaDeProjeto() {
    QFETCH(QString, resposta);
    QFETCH(QString, titulo);
    const MarcaDeProjeto m = lerMarcaDeProjeto(resposta);
    QTEST(m.temMarca, "temMarca");
    // A null column means no title is expected. The check comes first because QCOMPARE leaves the
    // test on a mismatch, so the dereference below runs only when both sides have one.
    QCOMPARE(m.titulo.has_value(), !titulo.isNull());
    if (m.titulo)
        QCOMPARE(*m.titulo, titulo);
    QTEST(m.texto, "texto");
}

void TestMarcas::marcaPelaMetade_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("mostrado");

    // With no brackets there is nothing to cut and no tidying happens: trailing blanks and the
    // line feed stay. When a cut is made, as in the next row, the line feed before it goes as
    // well.
    QTest::newRow("sem colchetes") << u"Olá  \n"_s << u"Olá  \n"_s;
    QTest::newRow("colchetes sozinhos") << u"Feito.\n[["_s << u"Feito."_s;
    QTest::newRow("começo de construir") << u"Feito.\n[[cons"_s << u"Feito."_s;
    QTest::newRow("caixa alta e brancos") << u"Feito. [[  PROJ"_s << u"Feito."_s;
    QTest::newRow("sem plano com branco") << u"Feito. [[sem p"_s << u"Feito."_s;
    QTest::newRow("sem-plano com hífen") << u"Feito. [[sem-pl"_s << u"Feito."_s;
    // A complete mark at the end is cut just like a started one.
    QTest::newRow("marca inteira no fim") << u"Escolha.\n[[modelos]]"_s << u"Escolha."_s;
    QTest::newRow("marca inteira com brancos") << u"Feito. [[ plano ]]"_s << u"Feito."_s;
    QTest::newRow("retomar fica") << u"Pausa.\n[[retomar]]"_s << u"Pausa.\n[[retomar]]"_s;
    QTest::newRow("galeria com tipo fica") << u"x [[modelos:app]]"_s << u"x [[modelos:app]]"_s;
    // A project mark that already has its colon and title is not cut by this function; hiding it
    // while it is written is the project reader's part, as textoMostrado checks.
    QTest::newRow("projeto com título fica aqui") << u"x [[projeto: Meu"_s << u"x [[projeto: Meu"_s;
    QTest::newRow("link fica") << u"Veja [[wiki"_s << u"Veja [[wiki"_s;
    // Only the last "[[" is judged. "[[xyz" begins no known mark, so nothing is cut and the whole
    // "[[plano]]" before it also stays.
    QTest::newRow("só a última conta") << u"a [[plano]] b [[xyz"_s << u"a [[plano]] b [[xyz"_s;
}

void TestMarcas::marcaPelaMetade() {
    QFETCH(QString, texto);
    QTEST(semMarcaPelaMetade(texto), "mostrado");
}

// What the screens show of a reply, while it streams and at the end.
void TestMarcas::textoMostrado_data() {
    // These rows need the readers to work together: one holds an unfinished title, one a mere
    // start of a mark, one both kinds of mark, and one a mark in mid-sentence.
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<QString>("mostrado");

    QTest::newRow("projeto sendo escrito")
        << u"Ideia boa.\n[[projeto: Diário d"_s << u"Ideia boa."_s;
    QTest::newRow("começo de projeto") << u"Ideia boa.\n[[pro"_s << u"Ideia boa."_s;
    QTest::newRow("projeto e plano") << u"Os dois.\n[[projeto: A B]]\n[[plano]]"_s << u"Os dois."_s;
    QTest::newRow("texto comum") << u"# Título\n\nCorpo."_s << u"# Título\n\nCorpo."_s;
    QTest::newRow("marca no meio de uma frase")
        << u"Depois de [[construir]] eu volto."_s << u"Depois de eu volto."_s;
}

void TestMarcas::textoMostrado() {
    QFETCH(QString, resposta);
    QTEST(textoSemMarcas(resposta), "mostrado");
}

namespace {

// The growing reply's shown text after `pedacos` were appended, against the whole text
// cleaned at once; a description of the first difference, or "" when they agree throughout.
QString diferenca(const QStringList& pedacos) {
    // The growing side gets just the new piece while `ate` keeps everything so far. Comparing
    // after each piece matters because the screen shows the states in between, not only the last.
    RespostaLimpa limpa;
    QString ate;
    for (const QString& p : pedacos) {
        limpa.acrescentar(p);
        ate += p;
        const QString inteira = textoSemMarcas(ate);
        if (limpa.texto() != inteira)
            return u"after \"%1\" (pieces %2): growing \"%3\", whole \"%4\""_s.arg(
                ate, u"\""_s + pedacos.join(u"\" + \""_s) + u"\""_s, limpa.texto(), inteira);
    }
    // The empty string means agreement, which is what callers test with isEmpty.
    return {};
}

} // namespace

// The reply cleaned as it grows is exactly the whole reply cleaned, wherever the stream splits
// it: character by character, and in two pieces split at every position (so at every position
// inside each mark).
void TestMarcas::respostaLimpaAosPedacos_data() {
    // No expected text is given here: the rows are shapes in which a split could matter, and
    // textoSemMarcas supplies the answer.
    QTest::addColumn<QString>("resposta");

    QTest::newRow("construir no fim") << u"Combinado, vou construir.\n[[construir]]"_s;
    QTest::newRow("plano-pronto com brancos") << u"1. Tela\n2. Login  \n\n\n[[ plano-pronto ]]  "_s;
    // The blanks allowed inside a mark include line feeds, so a mark can span several lines and
    // several pieces.
    QTest::newRow("sem plano em várias linhas") << u"x [[\nsem\n-\nplano\n]] y"_s;
    QTest::newRow("caixa alta") << u"FIM [[  CONSTRUIR ]]\n"_s;
    QTest::newRow("projeto com título") << u"Isso é um app seu.\n[[projeto: Diário de Treinos]]"_s;
    QTest::newRow("projeto com dois-pontos na linha de baixo") << u"a [[projeto\n:\n Loja]] b"_s;
    QTest::newRow("projeto inacabado no fim") << u"Proposta:\n[[projeto: Meu Ap"_s;
    QTest::newRow("quebra dentro do título") << u"[[projeto: a\n]] fim"_s;
    QTest::newRow("título que engole outra marca") << u"[[projeto: a [[plano]] b]]"_s;
    // Taking out "[[projeto: X]]" joins "[[con" and "struir]]" into a new mark, so the result
    // depends on the order in which the kinds of mark are removed.
    QTest::newRow("marca formada ao tirar o projeto") << u"a [[con[[projeto: X]]struir]] b"_s;
    // Removal can also join single brackets: without "[[projeto]]", the first group becomes
    // "[[plano]]".
    QTest::newRow("colchetes que se juntam") << u"x [[[projeto]][plano]] y [[[plano]]sem-plano]]"_s;
    QTest::newRow("várias no meio") << u"a [[sem-plano]] b   [[plano]]\t c [[construir]] d"_s;
    QTest::newRow("meia marca no fim") << u"Vou fazer.\n[[constr"_s;
    QTest::newRow("colchetes soltos no fim") << u"Quase lá [[  "_s;
    // While it stands at the end the first mark is hidden, but once " e" follows it is in mid-text
    // again, so the growing text has to bring it back.
    QTest::newRow("modelos some só no fim") << u"Escolha.\n[[modelos]] e\n[[modelos]]"_s;
    QTest::newRow("modelos com tipo fica") << u"Escolha.\n[[modelos:jogo]]"_s;
    QTest::newRow("retomar fica") << u"Parei aqui.\n[[retomar]]"_s;
    QTest::newRow("links e código")
        << u"Veja [a doc](http://x) e `l[i]`.\n\n    x[[1]] = y[[ 2 ]]\n"_s;
    QTest::newRow("só brancos e marca") << u"   \n\n[[plano]]  \n"_s;
    // No-break spaces stand next to ordinary blanks, so both ways must agree on where they count
    // as blanks.
    QTest::newRow("espaço duro") << u"\u00a0a\u00a0 [[ plano ]]\u00a0\t\n\n\n\nb"_s;
    QTest::newRow("colchete fechando sozinho") << u"a]] [[b] c]]d [[plano]"_s;
}

void TestMarcas::respostaLimpaAosPedacos() {
    QFETCH(QString, resposta);
    QStringList letras;
    for (QChar c : resposta)
        letras << QString(c);
    QString falha = diferenca(letras);
    QVERIFY2(falha.isEmpty(), qPrintable(falha));
    // Both ends are included, so for "Oi" the splits are ""+"Oi", "O"+"i" and "Oi"+"". This also
    // covers appending an empty piece.
    for (qsizetype i = 0; i <= resposta.size(); ++i) {
        falha = diferenca({resposta.left(i), resposta.mid(i)});
        QVERIFY2(falha.isEmpty(), qPrintable(falha));
    }

    // Emptied, it starts over.
    RespostaLimpa limpa;
    limpa.acrescentar(resposta);
    // Some rows end in a half-written mark. If zerar kept any of it, the next piece would be
    // joined to it and "Oi" would not come out alone.
    limpa.zerar();
    QCOMPARE(limpa.texto(), QString());
    limpa.acrescentar(u"Oi [[plano]]"_s);
    QCOMPARE(limpa.texto(), u"Oi"_s);
}

// Many streams made of the pieces marks are made of, split at random: the same.
void TestMarcas::respostaLimpaSorteada() {
    // Brackets, words and separators come loose as well as in whole marks, so a mark can form
    // across pieces, such as "[[", "plano", "]]".
    const QStringList pecas{u"["_s,
                            u"]"_s,
                            u"[["_s,
                            u"]]"_s,
                            u" "_s,
                            u"  "_s,
                            u"\t"_s,
                            u"\n"_s,
                            u"\n\n\n"_s,
                            u"a"_s,
                            u"Olá"_s,
                            u":"_s,
                            u"-"_s,
                            u"projeto"_s,
                            u"PROJ"_s,
                            u"plano"_s,
                            u"pronto"_s,
                            u"sem"_s,
                            u"construir"_s,
                            u"modelos"_s,
                            u"retomar"_s,
                            u"[[projeto: Meu App]]"_s,
                            u"[[construir]]"_s,
                            u"[[plano]]"_s,
                            u"[[ sem - plano ]]"_s,
                            u"[[proj"_s,
                            u"\u00a0"_s};
    // The fixed seed gives the same 3000 streams on every run, so a failure can be repeated.
    QRandomGenerator sorte(54);
    for (int caso = 0; caso < 3000; ++caso) {
        QString texto;
        // bounded excludes its limit, so a text has 1 to 20 pieces and is never empty.
        for (int i = 0, n = 1 + sorte.bounded(20); i < n; ++i)
            texto += pecas.at(sorte.bounded(int(pecas.size())));
        QStringList pedacos;
        for (qsizetype i = 0; i < texto.size();) {
            // Takes 1 to 6 characters but no more than are left: with 3 left, bounded(3) gives 0
            // to 2 and k is 1 to 3. It is at least 1, so the loop always ends.
            const qsizetype k = 1 + sorte.bounded(int(std::min<qsizetype>(6, texto.size() - i)));
            pedacos << texto.mid(i, k);
            i += k;
        }
        const QString falha = diferenca(pedacos);
        QVERIFY2(falha.isEmpty(), qPrintable(falha));
    }
}

void TestMarcas::blocoDoPlano_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<QString>("primeiraLinha");
    QTest::addColumn<QString>("linhaDoConstruir");
    QTest::addColumn<QString>("ultimaLinhaDoCabecalho");

    QTest::newRow("en") << u"en"_s << u"--- THE PLAN IS ON THEIR SCREEN"_s
                        << u"[[construir]]  they approved — build it now, following the plan"_s
                        << u"Never repeat the plan back. The plan:"_s;
    QTest::newRow("es") << u"es"_s << u"--- EL PLAN ESTÁ EN PANTALLA"_s
                        << u"[[construir]]  lo aprobó — construye ahora, siguiendo el plan"_s
                        << u"Nunca repitas el plan. El plan:"_s;
    QTest::newRow("pt") << u"pt"_s << u"--- O PLANO ESTÁ NA TELA"_s
                        << u"[[construir]]  ela aprovou — constrói agora, seguindo o plano"_s
                        << u"Nunca repita o plano de volta. O plano:"_s;
    QTest::newRow("outro idioma é português")
        << u"fr"_s << u"--- O PLANO ESTÁ NA TELA"_s
        << u"[[construir]]  ela aprovou — constrói agora, seguindo o plano"_s
        << u"Nunca repita o plano de volta. O plano:"_s;
}

void TestMarcas::blocoDoPlano() {
    QFETCH(QString, idioma);
    // The blanks around the plan are there on purpose: between the brackets it must appear
    // trimmed, as "1. Tela".
    const Historico historico{{u"usuario"_s, u"Quero um app"_s}, {u"plano"_s, u"  1. Tela\n"_s}};
    const QStringList linhas = blocoDoPlanoNaTela(idioma, historico).split(u'\n');
    // Six header lines, the opening bracket, the plan, the closing bracket.
    QCOMPARE(linhas.size(), 9);
    QTEST(linhas[0], "primeiraLinha");
    QTEST(linhas[2], "linhaDoConstruir");
    QVERIFY(linhas[3].startsWith(u"[[plano-pronto]]  "_s));
    QVERIFY(linhas[4].startsWith(u"[[sem-plano]]  "_s));
    QTEST(linhas[5], "ultimaLinhaDoCabecalho");
    QCOMPARE(linhas.mid(6), (QStringList{u"<<<"_s, u"1. Tela"_s, u">>>"_s}));
    // What the header teaches is what the readers understand.
    const MarcasDoPlano m = lerMarcasDoPlano(linhas[3] + u'\n' + linhas[4]);
    // The line for [[construir]] is left out of the text read, because with it planoPronto would
    // come back false.
    QVERIFY(m.planoPronto && m.semPlano);
}

void TestMarcas::blocoDoPlanoUsaOPlanoMaisNovo() {
    // The search takes the newest plan that has text: the last entry is only blanks and is passed
    // over, so "novo" wins over "velho".
    const Historico historico{{u"plano"_s, u"velho"_s},
                              {u"ia"_s, u"resposta"_s},
                              {u"plano"_s, u"novo"_s},
                              {u"plano"_s, u"  \n "_s}};
    QVERIFY(blocoDoPlanoNaTela(u"en"_s, historico).endsWith(u"\n<<<\nnovo\n>>>"_s));

    // Without any plan the header still comes, with nothing between the brackets.
    const QString vazio = blocoDoPlanoNaTela(u"en"_s, {{u"ia"_s, u"oi"_s}});
    QVERIFY(vazio.startsWith(u"--- THE PLAN IS ON THEIR SCREEN\n"_s));
    QVERIFY(vazio.endsWith(u"The plan:\n<<<\n\n>>>"_s));
}

// Gives the test a main with a QCoreApplication and no GUI. The .moc include after it is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestMarcas)
#include "test_marcas.moc"
