// ctest-labels: motor
#include "agente/marcas.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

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
    void blocoDoPlano_data();
    void blocoDoPlano();
    void blocoDoPlanoUsaOPlanoMaisNovo();
};

void TestMarcas::marcasDoPlano_data() {
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<bool>("construir");
    QTest::addColumn<bool>("planoPronto");
    QTest::addColumn<bool>("semPlano");
    QTest::addColumn<QString>("texto");

    QTest::newRow("sem marca") << u"Só conversa."_s << false << false << false << u"Só conversa."_s;
    QTest::newRow("construir no fim") << u"Combinado, vou construir.\n[[construir]]"_s << true
                                      << false << false << u"Combinado, vou construir."_s;
    QTest::newRow("construir em caixa alta com brancos")
        << u"Ok.\n[[  CONSTRUIR ]]"_s << true << false << false << u"Ok."_s;
    QTest::newRow("sem-plano com hífen")
        << u"Outro assunto.\n[[sem-plano]]"_s << false << false << true << u"Outro assunto."_s;
    QTest::newRow("sem plano com branco")
        << u"Outro assunto.\n[[sem plano]]"_s << false << false << true << u"Outro assunto."_s;
    QTest::newRow("semplano junto")
        << u"Outro assunto.\n[[SemPlano]]"_s << false << false << true << u"Outro assunto."_s;
    QTest::newRow("sem - plano espaçado")
        << u"x [[ sem - plano ]]"_s << false << false << true << u"x"_s;
    QTest::newRow("plano-pronto") << u"1. Tela inicial\n2. Login\n\n[[plano-pronto]]"_s << false
                                  << true << false << u"1. Tela inicial\n2. Login"_s;
    QTest::newRow("plano simples")
        << u"O plano.\n[[plano]]"_s << false << true << false << u"O plano."_s;
    QTest::newRow("plano-pronto e construir")
        << u"Texto\n[[plano-pronto]]\n[[construir]]"_s << true << false << false << u"Texto"_s;
    QTest::newRow("só a marca") << u"[[construir]]"_s << true << false << false << QString();
    QTest::newRow("várias marcas no meio") << u"a [[sem-plano]] b [[plano]] c [[construir]] d"_s
                                           << true << false << true << u"a b c d"_s;
    QTest::newRow("marca dentro de código conta e some")
        << u"```\nx = [[construir]]\n```"_s << true << false << false << u"```\nx =\n```"_s;
    QTest::newRow("código recuado perde o recuo")
        << u"Veja:\n\n    let a  = 1;\n[[plano]]"_s << false << true << false
        << u"Veja:\n\n let a = 1;"_s;
    QTest::newRow("arrumação") << u"a  b \t\nc\n\n\n\nd  "_s << false << false << false
                               << u"a b\nc\n\nd"_s;
    QTest::newRow("colchetes soltos no fim")
        << u"Quase lá [[  "_s << false << false << false << u"Quase lá"_s;
    QTest::newRow("meia marca no fim")
        << u"Vou fazer.\n[[constr"_s << false << false << false << u"Vou fazer."_s;
    QTest::newRow("retomar fica") << u"Parei aqui.\n[[retomar]]"_s << false << false << false
                                  << u"Parei aqui.\n[[retomar]]"_s;
    QTest::newRow("modelos com tipo fica") << u"Escolha.\n[[modelos:jogo]]"_s << false << false
                                           << false << u"Escolha.\n[[modelos:jogo]]"_s;
    QTest::newRow("modelos sozinho no fim some")
        << u"Escolha.\n[[modelos]]"_s << false << false << false << u"Escolha."_s;
    QTest::newRow("link de wiki fica") << u"Veja [[Página Inicial]] e pronto"_s << false << false
                                       << false << u"Veja [[Página Inicial]] e pronto"_s;
    QTest::newRow("plano-pronto escrito errado não conta")
        << u"x [[plano pronto]]"_s << false << false << false << u"x [[plano pronto]]"_s;
}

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
    QTest::newRow("título só de brancos")
        << u"Novo.\n[[projeto:    ]]"_s << true << QString() << u"Novo."_s;
    QTest::newRow("caixa e brancos")
        << u"x\n[[ PROJETO :  Loja  da Ana ]]"_s << true << u"Loja  da Ana"_s << u"x"_s;
    QTest::newRow("título com colchete não é marca")
        << u"x [[projeto: a]b]] y"_s << false << QString() << u"x [[projeto: a]b]] y"_s;
    QTest::newRow("várias: título da primeira, todas somem")
        << u"[[projeto: Um]] meio [[projeto: Dois]]"_s << true << u"Um"_s << u"meio"_s;
    QTest::newRow("inacabada no fim some")
        << u"Proposta:\n[[projeto: Meu Ap"_s << false << QString() << u"Proposta:"_s;
    // Only the very end of the text counts: a line feed after it means the mark ended there.
    QTest::newRow("inacabada antes da quebra final fica")
        << u"Proposta:\n[[projeto: Meu Ap\n"_s << false << QString()
        << u"Proposta:\n[[projeto: Meu Ap"_s;
    QTest::newRow("outras marcas ficam")
        << u"a\n[[plano]]"_s << false << QString() << u"a\n[[plano]]"_s;
    QTest::newRow("só a marca") << u"[[projeto: X]]"_s << true << u"X"_s << QString();
}

void TestMarcas::marcaDeProjeto() {
    QFETCH(QString, resposta);
    QFETCH(QString, titulo);
    const MarcaDeProjeto m = lerMarcaDeProjeto(resposta);
    QTEST(m.temMarca, "temMarca");
    QCOMPARE(m.titulo.has_value(), !titulo.isNull());
    if (m.titulo)
        QCOMPARE(*m.titulo, titulo);
    QTEST(m.texto, "texto");
}

void TestMarcas::marcaPelaMetade_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("mostrado");

    QTest::newRow("sem colchetes") << u"Olá  \n"_s << u"Olá  \n"_s;
    QTest::newRow("colchetes sozinhos") << u"Feito.\n[["_s << u"Feito."_s;
    QTest::newRow("começo de construir") << u"Feito.\n[[cons"_s << u"Feito."_s;
    QTest::newRow("caixa alta e brancos") << u"Feito. [[  PROJ"_s << u"Feito."_s;
    QTest::newRow("sem plano com branco") << u"Feito. [[sem p"_s << u"Feito."_s;
    QTest::newRow("sem-plano com hífen") << u"Feito. [[sem-pl"_s << u"Feito."_s;
    QTest::newRow("marca inteira no fim") << u"Escolha.\n[[modelos]]"_s << u"Escolha."_s;
    QTest::newRow("marca inteira com brancos") << u"Feito. [[ plano ]]"_s << u"Feito."_s;
    QTest::newRow("retomar fica") << u"Pausa.\n[[retomar]]"_s << u"Pausa.\n[[retomar]]"_s;
    QTest::newRow("galeria com tipo fica") << u"x [[modelos:app]]"_s << u"x [[modelos:app]]"_s;
    QTest::newRow("projeto com título fica aqui") << u"x [[projeto: Meu"_s << u"x [[projeto: Meu"_s;
    QTest::newRow("link fica") << u"Veja [[wiki"_s << u"Veja [[wiki"_s;
    QTest::newRow("só a última conta") << u"a [[plano]] b [[xyz"_s << u"a [[plano]] b [[xyz"_s;
}

void TestMarcas::marcaPelaMetade() {
    QFETCH(QString, texto);
    QTEST(semMarcaPelaMetade(texto), "mostrado");
}

// What the screens show of a reply, while it streams and at the end.
void TestMarcas::textoMostrado_data() {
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
    QVERIFY(m.planoPronto && m.semPlano);
}

void TestMarcas::blocoDoPlanoUsaOPlanoMaisNovo() {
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

QTEST_GUILESS_MAIN(TestMarcas)
#include "test_marcas.moc"
