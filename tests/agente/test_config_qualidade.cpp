// ctest-labels: qualidade
// The quality settings read from the remote configuration's section "qualidade": defaults,
// clamps and the reading of each key, and that the section in force is read at each use.
#include "agente/qualidade/config_qualidade.h"
#include "nucleo/config_remota.h"
#include "support/ambiente_teste.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Checks how ConfigQualidade::doJson turns a JSON value into settings and how
// ConfigQualidade::atual follows the remote configuration in force. A table feeds doJson with JSON
// parsed by deJson, and its expected objects are the defaults, altered through com where a key
// should count. The last test instead stores whole configurations with ConfigRemota::gravar and
// reads the settings back, which is why cleanup restores that shared state. Declaring the metatype
// lets QTest carry a ConfigQualidade in a table column.
Q_DECLARE_METATYPE(ConfigQualidade)

namespace {

// QString::arg fills the lowest-numbered marker left, so the chain must keep the order of the
// text. The ladder goes in last, so no later arg call can replace a marker inside it. A bool
// prints as 1 or 0.
QString descrever(const ConfigQualidade& c) {
    QStringList degraus;
    // An unset nivel or esforco prints as a dash and a false pesquisa as nothing, so a rung with
    // just the effort "fundo" reads -/fundo/.
    for (const Degrau& d : c.escada)
        degraus << u"%1/%2/%3"_s.arg(d.nivel.value_or(u"-"_s), d.esforco.value_or(u"-"_s),
                                     d.pesquisa ? u"pesquisa"_s : u""_s);
    return u"ativo=%1 revisor=%2 testador=%3 rodadas=%4 limite=%5 ia=%6 cliques=%7 s=%8 "
           u"leve=%9 leveMax=%10 pequeno=%11 escada=[%12]"_s.arg(c.ativo)
               .arg(c.revisor, c.testador)
               .arg(c.rodadasNormais)
               .arg(c.limiteChars)
               .arg(c.testadorIa)
               .arg(c.clicadorMax)
               .arg(c.clicadorS)
               .arg(c.continuacaoLeve)
               .arg(c.leveMaxArquivos)
               .arg(c.pequenoMaxArquivos)
               .arg(degraus.join(u", "_s));
}

ConfigQualidade com(const std::function<void(ConfigQualidade&)>& mudar) {
    ConfigQualidade c;
    mudar(c);
    return c;
}

// The brackets make any JSON value, even a bare number, a valid top-level array, and at(0) takes
// it out again. Malformed text gives an empty array and then an undefined value, with no error, so
// take care with the JSON of rows that expect the defaults.
QJsonValue deJson(const char* texto) {
    return QJsonDocument::fromJson(QByteArray("[") + texto + "]").array().at(0);
}

} // namespace

class TestConfigQualidade : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each table row, also when one fails, so a
    // configuration stored by one test does not reach the next.
    void cleanup() { restaurarConfigRemota(); }
    void padroes();
    void doJson_data();
    void doJson();
    void lidaDaConfiguracaoEmVigor();
};

void TestConfigQualidade::padroes() {
    const ConfigQualidade c;
    // The default values are spelled out just here. The other expectations start from a default
    // ConfigQualidade and would follow a changed default without failing.
    QCOMPARE(descrever(c),
             u"ativo=1 revisor=equilibrado-curto testador=equilibrado-curto rodadas=1 "
             u"limite=100000 ia=0 cliques=30 s=45 leve=1 leveMax=12 pequeno=3 "
             u"escada=[-/-/pesquisa, -/fundo/, maximo/fundo/, equilibrado/fundo/, "
             u"rapido/fundo/, pesado/fundo/]"_s);
}

void TestConfigQualidade::doJson_data() {
    QTest::addColumn<QJsonValue>("secao");
    QTest::addColumn<ConfigQualidade>("esperado");

    const ConfigQualidade padrao;
    QTest::newRow("sem seção") << QJsonValue() << padrao;
    // A list is not unwrapped: the false inside it must not switch ativo off.
    QTest::newRow("uma lista") << deJson(R"([{"ativo": false}])") << padrao;
    QTest::newRow("objeto vazio") << deJson("{}") << padrao;

    // Only a JSON boolean counts for ativo, so 0 does not read as false.
    QTest::newRow("ativo 0") << deJson(R"({"ativo": 0})") << padrao;
    QTest::newRow("ativo texto") << deJson(R"({"ativo": "x"})") << padrao;
    QTest::newRow("ativo null") << deJson(R"({"ativo": null})") << padrao;
    QTest::newRow("ativo false") << deJson(R"({"ativo": false})")
                                 << com([](auto& c) { c.ativo = false; });

    // A number out of range is clamped, not rejected: 9 becomes 5 and -1 becomes 0, while the
    // default would be 1.
    QTest::newRow("rodadas 9") << deJson(R"({"rodadas_normais": 9})")
                               << com([](auto& c) { c.rodadasNormais = 5; });
    QTest::newRow("rodadas -1") << deJson(R"({"rodadas_normais": -1})")
                                << com([](auto& c) { c.rodadasNormais = 0; });
    QTest::newRow("rodadas 2.7") << deJson(R"({"rodadas_normais": 2.7})")
                                 << com([](auto& c) { c.rodadasNormais = 2; });
    QTest::newRow("rodadas -0.9 trunca para 0, não -1")
        << deJson(R"({"rodadas_normais": -0.9, "pequeno_max_arquivos": -0.5})") << com([](auto& c) {
               c.rodadasNormais = 0;
               c.pequenoMaxArquivos = 0;
           });
    QTest::newRow("rodadas em texto") << deJson(R"({"rodadas_normais": "3"})") << padrao;
    QTest::newRow("limite 500") << deJson(R"({"limite_chars": 500})")
                                << com([](auto& c) { c.limiteChars = 10000; });
    // 1e300 fits no integer type, and converting such a double is undefined in C++, so the clamp
    // has to come before the conversion.
    QTest::newRow("números enormes e abaixo do piso")
        << deJson(R"({"limite_chars": 1e300, "clicador_max": 0, "clicador_s": 1000.9,
                      "leve_max_arquivos": -1e300, "pequeno_max_arquivos": 200.5})")
        << com([](auto& c) {
               c.limiteChars = 400000;
               c.clicadorMax = 1;
               c.clicadorS = 600;
               c.leveMaxArquivos = 1;
               c.pequenoMaxArquivos = 200;
           });
    // The fraction is dropped, not rounded: 25000.99 gives 25000. The values all differ from the
    // defaults, so an ignored key would show.
    QTest::newRow("dentro das faixas")
        << deJson(R"({"rodadas_normais": 4, "limite_chars": 25000.99, "clicador_max": 7,
                      "clicador_s": 5, "leve_max_arquivos": 200, "pequeno_max_arquivos": 0})")
        << com([](auto& c) {
               c.rodadasNormais = 4;
               c.limiteChars = 25000;
               c.clicadorMax = 7;
               c.clicadorS = 5;
               c.leveMaxArquivos = 200;
               c.pequenoMaxArquivos = 0;
           });

    // An empty list is a valid choice and leaves no rungs, whereas a value of the wrong type keeps
    // the default ladder.
    QTest::newRow("escada vazia") << deJson(R"({"escada": []})")
                                  << com([](auto& c) { c.escada.clear(); });
    QTest::newRow("escada texto") << deJson(R"({"escada": "maximo"})") << padrao;
    QTest::newRow("escada objeto") << deJson(R"({"escada": {"nivel": "maximo"}})") << padrao;
    // An object still makes a rung when its fields have the wrong types; those fields stay unset.
    QTest::newRow("degrau com nível número e pesquisa texto")
        << deJson(R"({"escada": [{"nivel": 3, "pesquisa": "sim"}]})")
        << com([](auto& c) { c.escada = {Degrau{}}; });
    // Of six elements the two objects survive, in order. The name "qualquer" passes unchecked, and
    // the number in esforco leaves it unset.
    QTest::newRow("degraus lidos, o que não é objeto pulado")
        << deJson(R"({"escada": [1, {"nivel": "maximo", "esforco": "fundo", "pesquisa": true},
                                 "x", null, {"nivel": "qualquer", "esforco": 2}, []]})")
        << com([](auto& c) {
               c.escada = {Degrau{u"maximo"_s, u"fundo"_s, true}, Degrau{u"qualquer"_s, {}, false}};
           });

    QTest::newRow("revisor e testador")
        << deJson(R"({"revisor": "maximo-fundo", "testador": "rapido"})") << com([](auto& c) {
               c.revisor = u"maximo-fundo"_s;
               c.testador = u"rapido"_s;
           });
    // Blank text counts as missing, so the defaults stay.
    QTest::newRow("revisor vazio, testador em branco")
        << deJson(R"({"revisor": "", "testador": "  "})") << padrao;
    QTest::newRow("testador número") << deJson(R"({"testador": 5})") << padrao;

    QTest::newRow("chaves trocadas")
        << deJson(R"({"testador_ia": true, "continuacao_leve": false})") << com([](auto& c) {
               c.testadorIa = true;
               c.continuacaoLeve = false;
           });
    QTest::newRow("chaves em texto ou número ficam no padrão")
        << deJson(R"({"testador_ia": "true", "continuacao_leve": 0})") << padrao;
}

void TestConfigQualidade::doJson() {
    QFETCH(QJsonValue, secao);
    QFETCH(ConfigQualidade, esperado);
    const ConfigQualidade lida = ConfigQualidade::doJson(secao);
    // The text comparison goes first because its failure prints both sides. The equality check
    // then catches what the text hides, such as a nivel of "-" against an unset one.
    QCOMPARE(descrever(lida), descrever(esperado));
    QVERIFY(lida == esperado);
}

void TestConfigQualidade::lidaDaConfiguracaoEmVigor() {
    AmbienteTeste amb;
    aguardar(ConfigRemota::gravar(ConfigRemota()));
    QCOMPARE(descrever(ConfigQualidade::atual()), descrever(ConfigQualidade()));

    // A configuration put in force later applies from the next read on.
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson(QJsonObject{
        {u"qualidade"_s, QJsonObject{{u"ativo"_s, false}, {u"limite_chars"_s, 20000}}}})));
    // 20000 lies between the limits 10000 and 400000 seen in the table, so it arrives unclamped.
    const ConfigQualidade lida = ConfigQualidade::atual();
    QVERIFY(!lida.ativo);
    QCOMPARE(lida.limiteChars, 20000);

    // The new section replaces the former one and is not merged with it: ativo and limiteChars are
    // expected back at their defaults.
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson(
        QJsonObject{{u"qualidade"_s, QJsonObject{{u"testador_ia"_s, true}}}})));
    QCOMPARE(descrever(ConfigQualidade::atual()),
             descrever(com([](auto& c) { c.testadorIa = true; })));
}

QTEST_GUILESS_MAIN(TestConfigQualidade)
#include "test_config_qualidade.moc"
