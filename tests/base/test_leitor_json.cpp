// ctest-labels: base
#include "base/leitor_json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Walks a whole text with the reader: one value, then only blanks.
bool percorre(QByteArrayView texto) {
    LeitorJson l(texto);
    return l.pular() && l.noFim();
}

} // namespace

class TestLeitorJson : public QObject {
    Q_OBJECT
private slots:
    void aceitaOQueOParserGeralAceita_data();
    void aceitaOQueOParserGeralAceita();
    void recusaOIncomum_data();
    void recusaOIncomum();
    void membrosNaOrdemDoTexto();
};

void TestLeitorJson::aceitaOQueOParserGeralAceita_data() {
    // Each text is an object {"v": <string>}: the reader reads the string as the parser does.
    QTest::addColumn<QByteArray>("texto");

    QTest::newRow("ascii") << QByteArray(R"({"v":"o app mostra a lista"})");
    QTest::newRow("vazio") << QByteArray(R"({"v":""})");
    QTest::newRow("escapes") << QByteArray(R"({"v":"a\"b\\c\/d\be\ff\ng\rh\ti"})");
    QTest::newRow("unicode escapado") << QByteArray(R"({"v":"\u00e7\u00E3o \u0000 \u20ac"})");
    QTest::newRow("par substituto") << QByteArray(R"({"v":"\ud83d\ude00"})");
    QTest::newRow("UTF-8 de 2, 3 e 4 bytes")
        << QByteArray("{\"v\":\"a\xc3\xa7\xe2\x82\xac\xf0\x9f\x98\x80z\"}");
    QTest::newRow("brancos em volta") << QByteArray(" \t{ \"v\" :\r\n \"x\" } \n");
    QTest::newRow("com vizinhos de todo tipo")
        << QByteArray(R"({"a":[1,-2.5,0,true,false,null,{"b":[]},{}],"v":"x","c":{"d":"\u0041"}})");
}

void TestLeitorJson::aceitaOQueOParserGeralAceita() {
    QFETCH(QByteArray, texto);
    QJsonParseError erro{};
    const QJsonObject o = QJsonDocument::fromJson(texto, &erro).object();
    QCOMPARE(erro.error, QJsonParseError::NoError);
    QVERIFY(percorre(texto));

    LeitorJson l(texto);
    QVERIFY(l.abrirObjeto());
    QByteArrayView chave;
    QString lido = u"lixo de antes"_s;
    bool achou = false;
    while (l.proximaChave(chave)) {
        if (chave == "v") {
            QVERIFY(l.lerTexto(lido));
            achou = true;
        } else {
            QVERIFY(l.pular());
        }
    }
    QVERIFY(!l.falhou());
    QVERIFY(l.noFim());
    QVERIFY(achou);
    QCOMPARE(lido, o.value("v"_L1).toString());
}

void TestLeitorJson::recusaOIncomum_data() {
    // What the reader leaves to the general parser: invalid JSON, and JSON it does not take.
    QTest::addColumn<QByteArray>("texto");

    QTest::newRow("nada") << QByteArray("");
    QTest::newRow("só brancos") << QByteArray("  ");
    QTest::newRow("lixo depois") << QByteArray(R"({"a":1} x)");
    QTest::newRow("dois valores") << QByteArray(R"({"a":1}{})");
    QTest::newRow("vírgula sobrando") << QByteArray(R"({"a":1,})");
    QTest::newRow("vírgula faltando") << QByteArray(R"({"a":1 "b":2})");
    QTest::newRow("lista com vírgula sobrando") << QByteArray(R"([1,])");
    QTest::newRow("sem dois-pontos") << QByteArray(R"({"a" 1})");
    QTest::newRow("texto sem fim") << QByteArray(R"({"a":"abc)");
    QTest::newRow("objeto sem fim") << QByteArray(R"({"a":1)");
    QTest::newRow("zero à esquerda") << QByteArray(R"({"a":01})");
    QTest::newRow("ponto sem decimais") << QByteArray(R"({"a":1.})");
    QTest::newRow("expoente") << QByteArray(R"({"a":1e400})");
    QTest::newRow("só o sinal") << QByteArray(R"({"a":-})");
    QTest::newRow("número longo") << QByteArray(R"({"a":123456789012345678901})");
    QTest::newRow("palavra errada") << QByteArray(R"({"a":nul})");
    QTest::newRow("escape desconhecido") << QByteArray(R"({"a":"\a"})");
    QTest::newRow("metade de par sozinha") << QByteArray(R"({"a":"\ud800"})");
    QTest::newRow("segunda metade sozinha") << QByteArray(R"({"a":"\udc00x"})");
    QTest::newRow("hex curto") << QByteArray(R"({"a":"\u12"})");
    QTest::newRow("controle cru") << QByteArray("{\"a\":\"\x01\"}");
    QTest::newRow("UTF-8 inválido") << QByteArray("{\"a\":\"a\xff\"}");
    QTest::newRow("UTF-8 longo demais") << QByteArray("{\"a\":\"\xc0\xaf\"}");
    QTest::newRow("UTF-8 de substituto") << QByteArray("{\"a\":\"\xed\xa0\x80\"}");
    QTest::newRow("UTF-8 partido") << QByteArray("{\"a\":\"\xe2\x82\"}");
    QTest::newRow("não-caractere") << QByteArray("{\"a\":\"\xef\xbf\xbe\"}");
    QTest::newRow("fundo demais") << QByteArray(40, '[') + QByteArray(40, ']');
}

void TestLeitorJson::recusaOIncomum() {
    QFETCH(QByteArray, texto);
    QVERIFY(!percorre(texto));
}

void TestLeitorJson::membrosNaOrdemDoTexto() {
    // Keys come as written, escapes in a key are refused, and a failure sticks.
    const QByteArray texto = R"({"b":{"x":"1"},"a":"2"})";
    LeitorJson l(texto);
    QVERIFY(l.abrirObjeto());
    QByteArrayView chave;
    QVERIFY(l.proximaChave(chave));
    QCOMPARE(chave, "b");
    QCOMPARE(l.proximo(), LeitorJson::Tipo::objeto);
    QVERIFY(l.abrirObjeto());
    QVERIFY(l.proximaChave(chave));
    QCOMPARE(chave, "x");
    QString v;
    QVERIFY(l.lerTexto(v));
    QCOMPARE(v, u"1"_s);
    QVERIFY(!l.proximaChave(chave));
    QVERIFY(!l.falhou());
    QVERIFY(l.proximaChave(chave));
    QCOMPARE(chave, "a");
    QVERIFY(l.lerTexto(v));
    QCOMPARE(v, u"2"_s);
    QVERIFY(!l.proximaChave(chave));
    QVERIFY(l.noFim());

    LeitorJson escapada(QByteArrayView(R"({"\u0061":1})"));
    QVERIFY(escapada.abrirObjeto());
    QVERIFY(!escapada.proximaChave(chave));
    QVERIFY(escapada.falhou());
    QVERIFY(!escapada.pular());
    QVERIFY(!escapada.noFim());

    LeitorJson numero(QByteArrayView(R"({"a":1})"));
    QVERIFY(numero.abrirObjeto());
    QVERIFY(numero.proximaChave(chave));
    QVERIFY(!numero.lerTexto(v)); // not a string
    QVERIFY(numero.falhou());
}

QTEST_GUILESS_MAIN(TestLeitorJson)
#include "test_leitor_json.moc"
