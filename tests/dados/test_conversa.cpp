// ctest-labels: dados
#include "base/erro.h"
#include "base/relogio.h"
#include "dados/mensagem.h"
#include "dados/passo.h"
#include "nucleo/leitura_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Checks how a conversation is stored as JSON and read back. Messages and their steps go out
// through paraJson or conversaParaJson and return through doJson or conversaDoJson, losing only
// the fields that matter while the app runs. Reading is lenient about absent, null and unknown
// data, but a wrong type in certain fields rejects the whole conversation with ErroFormato. The
// last tests pin the step type names to their enum values and the rule that creation times keep
// growing, which needs the clock fixed through Relogio.
class TestConversa : public QObject {
    Q_OBJECT
private slots:
    void idaEVoltaGuardaTudoMenosOQueEVivo();
    void mensagemSimplesTemSoTresChaves();
    void leituraTolerante_data();
    void leituraTolerante();
    void tipoErradoFalha_data();
    void tipoErradoFalha();
    void nomesDosTiposPasso();
    void criadoSempreCresce();
};

// Malformed text gives an empty object rather than an error, so a typo in a literal shows up only
// as a failed comparison.
static QJsonObject objeto(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

void TestConversa::idaEVoltaGuardaTudoMenosOQueEVivo() {
    // The last three values, 12, 3 and true, fill the live-only fields; they are non-zero here so
    // that their loss can be seen after the round trip.
    Passo p1{
        TipoPasso::escrevendo, u"src/App.tsx"_s, u"src/App.tsx"_s, true, u"call_1"_s, 12, 3, true};
    Passo p2{TipoPasso::pensando, u"pensando…"_s, std::nullopt, std::nullopt, std::nullopt};
    // ok is false here and unset in p2: the two must stay distinct, so a writer that skipped false
    // values would fail the final comparison.
    Passo p3{TipoPasso::comando, u"npm test"_s, std::nullopt, false, u"call_2"_s};
    Mensagem ia;
    ia.papel = u"ia"_s;
    ia.texto = u"Pronto: \"aspas\", acentuação e 😀"_s;
    ia.criado = 1765800001;
    ia.passos = {p1, p2, p3};
    ia.erro = u"interrompido"_s;
    Mensagem usuario;
    usuario.texto = u"faz um app"_s;
    usuario.criado = 1765800000;
    usuario.anexos = {u".anexos/a.png"_s, u"/tmp/b c.txt"_s};
    // Set only to show that the flag is not stored: the message must come back with it false.
    usuario.naFila = true;
    Mensagem projeto;
    projeto.papel = u"projeto"_s;
    projeto.criado = 1765800002;
    projeto.pedidoProjeto = u"um jogo da velha"_s;
    projeto.erro = u""_s; // set but empty is still set

    const QList<Mensagem> antes{usuario, ia, projeto};
    const QByteArray bytes = conversaParaJson(antes).compacto();
    // Going through real bytes, not just QJsonObject values, also exercises the escaping of the
    // quotes, accents and emoji in the text.
    const QList<Mensagem> depois = conversaDoJson(QJsonDocument::fromJson(bytes).array());

    QCOMPARE(depois.size(), 3);
    QCOMPARE(depois[0].naFila, false);
    QCOMPARE(depois[0].anexos, usuario.anexos);
    QCOMPARE(depois[1].passos.size(), 3);
    // Live-only step fields are lost on the way.
    QCOMPARE(depois[1].passos[0].mais, 0);
    QCOMPARE(depois[1].passos[0].menos, 0);
    QCOMPARE(depois[1].passos[0].aviso, false);
    QCOMPARE(depois[2].erro, std::optional<QString>(u""_s));

    // Everything else comes back exactly.
    QList<Mensagem> esperado = antes;
    // The expected list is the original with just the live-only fields reset. A new field that is
    // not saved must be reset here too, or the comparison below fails once the test gives it a
    // non-default value.
    esperado[0].naFila = false;
    for (Passo& p : esperado[1].passos) {
        p.mais = p.menos = 0;
        p.aviso = false;
    }
    // The checks above point at single fields; this one relies on the == of Mensagem for the rest,
    // such as papel, criado and pedidoProjeto.
    QVERIFY(depois == esperado);
}

void TestConversa::mensagemSimplesTemSoTresChaves() {
    Mensagem m;
    m.papel = u"sistema"_s;
    m.texto = u"plano_recusado"_s;
    m.criado = 42;
    const QJsonObject o = m.paraJson();
    // The whole object is compared, so an extra key for an unset erro, an empty anexos or a false
    // naFila would fail. Key order is not tested, since QJsonObject does not keep it.
    QCOMPARE(o, objeto(R"({"papel":"sistema","texto":"plano_recusado","criado":42})"));

    Passo p;
    p.texto = u"olá"_s;
    // tipo was never set, so this also fixes texto as the default type of a step. Unset optionals
    // leave no key.
    QCOMPARE(p.paraJson(), objeto(R"({"tipo":"texto","texto":"olá"})"));
}

void TestConversa::leituraTolerante_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("esperado"); // as written back

    QTest::newRow("sem papel é do usuario")
        << QByteArray(R"({"texto":"oi","criado":5})")
        << QByteArray(R"({"papel":"usuario","texto":"oi","criado":5})");
    // A null counts as an absent key: the role falls back to usuario, the time to 0, and the
    // optional fields are not written back.
    QTest::newRow("nulos tomam o padrão")
        << QByteArray(R"({"papel":null,"texto":null,"criado":null,"erro":null,"anexos":null,)"
                      R"("pedido_projeto":null,"passos":null})")
        << QByteArray(R"({"papel":"usuario","texto":"","criado":0})");
    // papel and texto accept other scalars in their text form, while a fractional criado loses its
    // decimals: 12.9 becomes 12.
    QTest::newRow("forma texto de outros tipos")
        << QByteArray(R"({"papel":7,"texto":true,"criado":12.9})")
        << QByteArray(R"({"papel":"7","texto":"true","criado":12})");
    // Truncation is toward zero, so -3.7 gives -3, not -4; negative times are not clamped to 0.
    QTest::newRow("criado negativo trunca para zero")
        << QByteArray(R"({"texto":"","criado":-3.7})")
        << QByteArray(R"({"papel":"usuario","texto":"","criado":-3})");
    // A wrong element inside the list is dropped, whereas anexos that is not a list at all makes
    // the reading fail.
    QTest::newRow("anexos só strings")
        << QByteArray(R"({"texto":"","criado":1,"anexos":[3,"a.png",null]})")
        << QByteArray(R"({"papel":"usuario","texto":"","criado":1,"anexos":["a.png"]})");
    QTest::newRow("passos não objetos caem")
        << QByteArray(
               R"({"papel":"ia","texto":"","criado":1,"passos":["x",{"tipo":"lendo","texto":"a"},3]})")
        << QByteArray(
               R"({"papel":"ia","texto":"","criado":1,"passos":[{"tipo":"lendo","texto":"a"}]})");
    QTest::newRow("tipo desconhecido vira texto, com o texto")
        << QByteArray(
               R"({"papel":"ia","texto":"","criado":1,"passos":[{"tipo":"voando","texto":"alto"},{"texto":"sem tipo"}]})")
        << QByteArray(
               R"({"papel":"ia","texto":"","criado":1,"passos":[{"tipo":"texto","texto":"alto"},{"tipo":"texto","texto":"sem tipo"}]})");
    // A null ok must stay unset; reading it as false would write an "ok" key back.
    QTest::newRow("passo com nulos")
        << QByteArray(
               R"({"papel":"ia","texto":"","criado":1,"passos":[{"tipo":"build","texto":null,"arquivo":null,"ok":null,"ferramenta":null}]})")
        << QByteArray(
               R"({"papel":"ia","texto":"","criado":1,"passos":[{"tipo":"build","texto":""}]})");
    // naFila is among the ignored keys: even a true in the file does not put the message back in
    // the queue.
    QTest::newRow("chaves desconhecidas ignoradas")
        << QByteArray(R"({"papel":"anuncio","texto":"x","criado":1,"naFila":true,"extra":[1]})")
        << QByteArray(R"({"papel":"anuncio","texto":"x","criado":1})");
}

void TestConversa::leituraTolerante() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, esperado);
    const Mensagem m = Mensagem::doJson(objeto(json.constData()));
    QCOMPARE(m.naFila, false);
    QCOMPARE(m.paraJson(), objeto(esperado.constData()));
}

void TestConversa::tipoErradoFalha_data() {
    QTest::addColumn<QByteArray>("json");
    // The first message is valid, so this row shows that one bad message further on rejects the
    // list instead of being skipped.
    QTest::newRow("criado texto") << QByteArray(
        R"([{"texto":"a","criado":1},{"texto":"b","criado":"2"}])");
    // Unlike papel and texto, criado is not converted from other types: it takes a number or null.
    QTest::newRow("criado booleano") << QByteArray(R"([{"criado":true}])");
    QTest::newRow("erro número") << QByteArray(R"([{"criado":1,"erro":5}])");
    QTest::newRow("pedido_projeto objeto") << QByteArray(R"([{"criado":1,"pedido_projeto":{}}])");
    QTest::newRow("anexos texto") << QByteArray(R"([{"criado":1,"anexos":"a.png"}])");
    QTest::newRow("passos objeto") << QByteArray(R"([{"criado":1,"passos":{"tipo":"texto"}}])");
    QTest::newRow("passo ok texto")
        << QByteArray(R"([{"criado":1,"passos":[{"tipo":"build","ok":"sim"}]}])");
    // With no tipo the step would simply read as texto, so the numeric arquivo is the only cause
    // of failure.
    QTest::newRow("passo arquivo número")
        << QByteArray(R"([{"criado":1,"passos":[{"arquivo":1}]}])");
    QTest::newRow("passo ferramenta lista")
        << QByteArray(R"([{"criado":1,"passos":[{"ferramenta":[]}]}])");
}

void TestConversa::tipoErradoFalha() {
    QFETCH(QByteArray, json);
    const QJsonArray arr = QJsonDocument::fromJson(json).array();
    // A typo in a row would parse to an empty array; this stops it from being mistaken for a wrong
    // type that was let through.
    QVERIFY(!arr.isEmpty());
    try {
        conversaDoJson(arr);
        QFAIL("a wrong JSON type must fail the whole conversation");
    } catch (const ErroFormato& e) {
        QCOMPARE(e.codigo(), u"formato"_s);
    }
}

void TestConversa::nomesDosTiposPasso() {
    const QStringList nomes{u"pensando"_s,  u"lendo"_s,  u"escrevendo"_s, u"comando"_s,
                            u"build"_s,     u"texto"_s,  u"erro"_s,       u"permissao"_s,
                            u"qualidade"_s, u"agente"_s, u"nota"_s};
    // The list must follow the enum's numeric order from 0, as the index is cast straight to
    // TipoPasso: 4 has to be build and 5 texto. A type appended to the enum is not covered until
    // its name is added here.
    for (int i = 0; i < nomes.size(); ++i) {
        QCOMPARE(nomeDoTipoPasso(static_cast<TipoPasso>(i)), nomes[i]);
        QCOMPARE(tipoPassoDoNome(nomes[i]), static_cast<TipoPasso>(i));
    }
    // Names match by exact case, so "Build" is unknown and falls back to texto.
    QCOMPARE(tipoPassoDoNome(u"Build"_s), TipoPasso::texto);
}

void TestConversa::criadoSempreCresce() {
    Relogio::fixar(QDateTime::fromSecsSinceEpoch(1000));
    QList<Mensagem> conversa;
    // With no earlier message the clock's own seconds are used unchanged.
    QCOMPARE(proximoCriado(conversa), 1000);
    Mensagem m;
    m.criado = 1000;
    conversa.append(m);
    QCOMPARE(proximoCriado(conversa), 1001); // same second: one more
    m.criado = 5000;                         // a clock that went back, or a time from the site
    conversa.append(m);
    // The clock still says 1000, behind the last message, so the result is 5000 + 1.
    QCOMPARE(proximoCriado(conversa), 5001);
    Relogio::fixar(QDateTime::fromSecsSinceEpoch(9000));
    // Once the clock is past the last message it is used again: 9000, not 5001.
    QCOMPARE(proximoCriado(conversa), 9000);
    // The fixed time is set through a static call and would outlive this test, so it is released
    // here.
    Relogio::soltar();
}

QTEST_GUILESS_MAIN(TestConversa)
#include "test_conversa.moc"
