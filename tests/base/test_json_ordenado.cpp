// ctest-labels: base
#include "base/json_ordenado.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Holds JsonOrdenado to the exact bytes QJsonDocument writes, compact and indented, then checks
// what QJsonObject does not offer: members kept in the order they were added. The data rows supply
// strings that are awkward to escape, and each one is used as a key, a value, a list item and a
// nested value.
class TestJsonOrdenado : public QObject {
    Q_OBJECT
private slots:
    void textosComoOQtEscreve_data();
    void textosComoOQtEscreve();
    void ordemDosMembros();
};

// Files written before read the same, and peers get the same bytes: every string is written
// as Qt's own JSON writer writes it.
void TestJsonOrdenado::textosComoOQtEscreve_data() {
    QTest::addColumn<QString>("texto");
    QString controles;
    // Building these from code units keeps U+0000 in the string as an ordinary character.
    for (char16_t u = 0; u < 0x20; ++u)
        controles += QChar(u);
    QTest::newRow("vazio") << QString();
    QTest::newRow("simples") << u"Olá, mundo"_s;
    QTest::newRow("aspas e barra") << u"a \"b\" c\\d /e/"_s;
    QTest::newRow("controles") << controles + QChar(0x7f);
    QTest::newRow("acentos, euro, separador de linha")
        << u"ação € \u2028 \u2029 \uFEFF \uFFFF"_s;
    QTest::newRow("par de substitutos") << u"foguete 🚀 fim"_s;
    QTest::newRow("alto sozinho no meio") << u"a"_s + QChar(0xd83d) + u"b"_s;
    QTest::newRow("baixo sozinho") << u"a"_s + QChar(0xde80) + u"b"_s;
    QTest::newRow("alto no fim") << u"fim"_s + QChar(0xd83d);
    // The first high surrogate is alone, but the second pairs with 0xde80, so a writer must not
    // swallow both high ones as a pair.
    QTest::newRow("dois altos") << QString(QChar(0xd83d)) + QChar(0xd83d) + QChar(0xde80);
}

void TestJsonOrdenado::textosComoOQtEscreve() {
    QFETCH(QString, texto);
    const QJsonObject o{{texto, texto},
                        {u"lista"_s, QJsonArray{texto, 1, 2.5, true, QJsonValue()}},
                        {u"dentro"_s, QJsonObject{{u"x"_s, texto}}}};
    const JsonOrdenado j(o);
    QCOMPARE(j.compacto(), QJsonDocument(o).toJson(QJsonDocument::Compact));
    QCOMPARE(j.indentado(), QJsonDocument(o).toJson(QJsonDocument::Indented));
    // The string is wrapped in a list and the brackets are cut off: ["a"] is 5 bytes, and the
    // middle 3 are "a" with its quotes.
    const QByteArray lista = QJsonDocument(QJsonArray{texto}).toJson(QJsonDocument::Compact);
    QCOMPARE(textoEmJson(texto), QString::fromUtf8(lista.mid(1, lista.size() - 2)));
}

void TestJsonOrdenado::ordemDosMembros() {
    JsonOrdenado o = JsonOrdenado::objeto();
    o.com(u"z"_s, 1).com(u"a"_s, u"x"_s).com(u"m"_s, JsonOrdenado::lista().mais(u"\n"_s));
    // Setting "a" again replaces "x" where it stands; the member stays second instead of moving to
    // the end.
    o.com(u"a"_s, u"y"_s);
    QCOMPARE(o.compacto(), R"({"z":1,"a":"y","m":["\n"]})"_ba);
}

QTEST_GUILESS_MAIN(TestJsonOrdenado)
#include "test_json_ordenado.moc"
