// ctest-labels: nucleo
#include "nucleo/leitura_json.h"
#include "nucleo/modelos.h"

#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace Qt::Literals::StringLiterals;

using LerRotulo = std::function<QString(const QJsonObject&)>;
// QTest::addColumn accepts only types known to the meta-object system, so the function type is
// declared here for the "ler" column. The macro specialises a Qt template and must stay at global
// scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(LerRotulo)

namespace {
// Parses the JSON object a test is built on. Malformed text ends the whole run through qFatal; an
// empty object returned instead would look like a service answer with its keys missing and blame
// the model.
QJsonObject obj(const char* json) {
    QJsonParseError erro{};
    const auto doc = QJsonDocument::fromJson(QByteArray(json), &erro);
    if (erro.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json);
    return doc.object();
}
// Wraps the text in an array because a JSON document's root here has to be an array or an object:
// "429" becomes "[429]" and element 0 is the number. Parse errors are not reported; malformed text
// gives an empty array, and at(0) then returns Undefined.
QJsonValue val(const char* json) {
    return QJsonDocument::fromJson("[" + QByteArray(json) + "]").array().at(0);
}
} // namespace

// Qt Test runs each private slot as a test, except that a slot named X_data fills the table for X,
// which then runs once per row. The two names must change together, or X runs without its columns.
class TestModelos : public QObject {
    Q_OBJECT
private slots:
    void formaDeTexto_data();
    void formaDeTexto();
    void usoDePlanoOuDeTeste();
    void gratis();
    void janelaFracao_data();
    void janelaFracao();
    void contaEInicial_data();
    void contaEInicial();
    void projetoSiteELinhaUso();
    void rotulosDeForaCortados_data();
    void rotulosDeForaCortados();
    void erroDeFormato_data();
    void erroDeFormato();
};

void TestModelos::formaDeTexto_data() {
    QTest::addColumn<QJsonValue>("valor");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("texto") << val("\"saldo\"") << u"saldo"_s;
    QTest::newRow("inteiro") << val("429") << u"429"_s;
    QTest::newRow("real") << val("0.5") << u"0.5"_s;
    QTest::newRow("negativo") << val("-3") << u"-3"_s;
    QTest::newRow("true") << val("true") << u"true"_s;
    QTest::newRow("false") << val("false") << u"false"_s;
    QTest::newRow("null") << val("null") << u"null"_s;
    // Parsed JSON never holds Undefined, so this value is made by hand. It is what looking up a
    // missing key returns, and it must read the same as an explicit null.
    QTest::newRow("ausente") << QJsonValue(QJsonValue::Undefined) << u"null"_s;
    // Lists and objects are expected as compact JSON: the spaces of the input are gone from the
    // expected text.
    QTest::newRow("lista") << val("[1, \"a\", null]") << u"[1,\"a\",null]"_s;
    QTest::newRow("objeto") << val("{\"a\": {\"b\": true}}") << u"{\"a\":{\"b\":true}}"_s;
}

void TestModelos::formaDeTexto() {
    QFETCH(QJsonValue, valor);
    QFETCH(QString, esperado);
    QCOMPARE(textoDeJson(valor), esperado);
}

// Feeds three kinds of usage through the same variable: a plan, a trial with its numbers, and a
// trial without them. Each assignment replaces the whole value, so nothing from the previous case
// can satisfy a later check.
void TestModelos::usoDePlanoOuDeTeste() {
    // A plan with only the 5-hour window.
    Uso u = Uso::doJson(obj(R"({"plano": true, "nivel": "5x", "creditos_mes": 100,
        "janelas": {"5h": {"usado_milli": 300, "limite_milli": 1000, "fim": 1700000000.9,
                           "inicio": 1699990000}, "semana": "x"}})"));
    QVERIFY(u.plano);
    QVERIFY(u.creditoVisivel);
    QVERIFY(u.janela5h);
    QCOMPARE(u.janela5h->usadoMilli, 300);
    // The service may send times with a fraction. It is cut, not rounded: 1700000000.9 gives
    // 1700000000, where rounding would give 1700000001.
    QCOMPARE(u.janela5h->fim, std::optional<qint64>(1700000000));
    // "semana" holds the text "x" and "mes" is missing. Both give an absent window rather than a
    // format error; errors are for a wrong type inside a window, as the rows of erroDeFormato_data
    // show.
    QVERIFY(!u.janelaSemana);
    QVERIFY(!u.janelaMes);
    QVERIFY(!u.saldoMilli && !u.totalMilli && !u.gratis);

    // "plano" as the text "true" is not a plan.
    u = Uso::doJson(
        obj(R"({"plano": "true", "teste": {"saldo_milli": 2500, "total_milli": 5000}})"));
    QVERIFY(!u.plano);
    QCOMPARE(u.saldoMilli, std::optional<qint64>(2500));
    QCOMPARE(u.totalMilli, std::optional<qint64>(5000));
    QVERIFY(!u.janela5h);

    // A trial without "teste": 0 and 0, credit visible; null counts as not false.
    u = Uso::doJson(obj(R"({"credito_visivel": null})"));
    QCOMPARE(u.saldoMilli, std::optional<qint64>(0));
    QCOMPARE(u.totalMilli, std::optional<qint64>(0));
    QVERIFY(u.creditoVisivel);
    QVERIFY(!u.gratis);
    QVERIFY(!Uso::doJson(obj(R"({"credito_visivel": false})")).creditoVisivel);
    // Only the JSON boolean false hides the credit. The number 0 is another type, so the credit
    // stays visible; a reading that converted 0 to false would break this.
    QVERIFY(Uso::doJson(obj(R"({"credito_visivel": 0})")).creditoVisivel);
    QVERIFY(Uso::doJson(obj(R"({"gratis": {"saldo_milli": 10}})")).gratis);
}

// Covers the free tier in three states: balance used up, a one-off work already delivered, and the
// same with a "delivered" mark that is not a boolean.
void TestModelos::gratis() {
    auto g = Gratis::doJson(val(R"({"saldo_milli": -300, "libera_em": 0, "inativo_dias": 0,
                                    "inativo_prazo_dias": 30, "diario_milli": 2000})"));
    QVERIFY(g);
    // A negative balance is raised to zero: -300 reads as 0, which also makes acabou() true below.
    QCOMPARE(g->saldoMilli, 0);
    // Zero means "no value" for these two fields, so they come back empty, while the 30 in
    // "inativo_prazo_dias" is kept as a number.
    QVERIFY(!g->liberaEm);
    QVERIFY(!g->inativoDias);
    QCOMPARE(g->inativoPrazoDias, std::optional<qint64>(30));
    QVERIFY(g->acabou());

    g = Gratis::doJson(val(R"({"uma_obra": true, "entregue": true, "saldo_milli": 5000,
                               "libera_em": 1700000000})"));
    QVERIFY(!g->acabou());
    // Once the one-off work is delivered nothing remains to spend, although the balance itself is
    // 5000. acabou() still answers false, so the two methods are not interchangeable.
    QCOMPARE(g->restanteMilli(), 0);
    QCOMPARE(g->liberaEm, std::optional<qint64>(1700000000));

    g = Gratis::doJson(val(R"({"uma_obra": true, "entregue": 1, "saldo_milli": 5000})"));
    // The number 1 does not count as true, so the work is still undelivered and the whole 5000
    // remains.
    QVERIFY(!g->entregue);
    QCOMPARE(g->restanteMilli(), 5000);
    QVERIFY(!g->acabou());

    // Anything but an object means there is no free tier at all: the result is empty and no error
    // is thrown.
    QVERIFY(!Gratis::doJson(val("\"x\"")));
    QVERIFY(!Gratis::doJson(val("null")));
}

// The fraction is used over limit, held between 0 and 1: 500 of 1000 gives 0.5, 1500 of 1000 stops
// at 1.0 and -10 of 1000 at 0.0. A limit of zero or less gives 0.0, so there is no division by it.
void TestModelos::janelaFracao_data() {
    QTest::addColumn<QJsonValue>("janela");
    QTest::addColumn<double>("fracao");
    QTest::newRow("sem limite") << val(R"({"usado_milli": 50, "limite_milli": 0})") << 0.0;
    QTest::newRow("limite negativo") << val(R"({"usado_milli": 50, "limite_milli": -5})") << 0.0;
    QTest::newRow("acima do limite")
        << val(R"({"usado_milli": 1500, "limite_milli": 1000})") << 1.0;
    QTest::newRow("metade") << val(R"({"usado_milli": 500, "limite_milli": 1000})") << 0.5;
    QTest::newRow("uso negativo") << val(R"({"usado_milli": -10, "limite_milli": 1000})") << 0.0;
    QTest::newRow("vazia") << val("{}") << 0.0;
}

void TestModelos::janelaFracao() {
    QFETCH(QJsonValue, janela);
    QFETCH(double, fracao);
    const auto j = JanelaDeUso::doJson(janela);
    QVERIFY(j);
    // QCOMPARE allows doubles a small relative difference, which vanishes at zero, so the rows
    // expecting 0.0 need exactly zero.
    QCOMPARE(j->fracao(), fracao);
}

// The initial comes from the trimmed name, then from the e-mail, then is "?". Only the name is
// trimmed: " c@x" gives a space. The letter is put in upper case.
void TestModelos::contaEInicial_data() {
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<QString>("inicial");
    QTest::newRow("nome entre brancos")
        << obj(R"({"id": 1, "nome": "  ana ", "email": "z@x"})") << u"A"_s;
    QTest::newRow("nome so de brancos")
        << obj(R"({"id": 1, "nome": "   ", "email": "bia@x"})") << u"B"_s;
    QTest::newRow("e-mail sem aparar") << obj(R"({"id": 1, "email": " c@x"})") << u" "_s;
    QTest::newRow("nada") << obj(R"({"id": 1, "nome": "", "email": ""})") << u"?"_s;
}

void TestModelos::contaEInicial() {
    QFETCH(QJsonObject, json);
    QFETCH(QString, inicial);
    QCOMPARE(Conta::doJson(json).inicial(), inicial);

    // These checks do not depend on the row and repeat for each one. Here "plano" is a text, so
    // there is no plan, and the odd "recursos" element and "admin" value raise no error.
    const Conta c = Conta::doJson(obj(R"({"id": 7, "email": "a@b", "plano": "pro",
                                          "recursos": ["x", 1], "admin": "sim"})"));
    QCOMPARE(c.nome, QString());
    QCOMPARE(c.idioma, u"pt"_s);
    QVERIFY(!c.plano);

    // An id with a fraction is accepted, and so are a number for "grupo" and a text for
    // "cancela_no_fim": these are not held to a type the way "status" and "periodo_fim" are in
    // erroDeFormato_data.
    const Conta d = Conta::doJson(obj(R"({"id": 7.5, "idioma": "en", "plano": {"nivel": "20x",
        "ciclo": "ano", "periodo_fim": 1800000000, "admin": true, "grupo": 3,
        "status": "ativo", "cancela_no_fim": "?"}})"));
    QCOMPARE(d.email, u"null"_s); // no default: the text form of nothing
    QCOMPARE(d.idioma, u"en"_s);
    QVERIFY(d.plano);
    QCOMPARE(d.plano->nivel, u"20x"_s);
    QCOMPARE(d.plano->ciclo, u"ano"_s);
    QCOMPARE(d.plano->periodoFim, 1800000000);
    QVERIFY(d.plano->admin);
}

// Checks lenient reading: the number 5 becomes the name "5", 170.9 is cut to 170 and a null
// subdomain is absent. A numeric subdomain, by contrast, is a format error.
void TestModelos::projetoSiteELinhaUso() {
    const ProjetoSite p = ProjetoSite::doJson(obj(R"({"id": 42, "nome": 5, "atualizado": 170.9,
        "versao_atual": 3, "subdominio": null, "criado": 1, "gerando": "?"})"));
    QCOMPARE(p.id, 42);
    QCOMPARE(p.nome, u"5"_s);
    QCOMPARE(p.atualizado, 170);
    QCOMPARE(p.versaoAtual, 3);
    QVERIFY(!p.subdominio);
    QCOMPARE(ProjetoSite::doJson(obj(R"({"id": 1, "subdominio": "loja"})")).subdominio,
             std::optional<QString>(u"loja"_s));

    LinhaUso l = LinhaUso::doJson(obj(R"({"projeto": "Loja", "chave": {"nome": "ci"},
                                          "segundos": 12, "tipo": "computacao"})"));
    // "projeto" must be an object for its name to be read; the plain text "Loja" leaves the line
    // without a project.
    QVERIFY(!l.projeto);
    QVERIFY(!l.projetoApagado);
    QCOMPARE(l.chave, std::optional<QString>(u"ci"_s));
    QCOMPARE(l.segundos, std::optional<qint64>(12));
    QVERIFY(l.eComputacao());

    l = LinhaUso::doJson(obj(R"({"projeto": {"nome": "Loja", "apagado": true}})"));
    QCOMPARE(l.projeto, std::optional<QString>(u"Loja"_s));
    QVERIFY(l.projetoApagado);
    // A line without "tipo" counts as "ia", so eComputacao() is false unless the service says
    // "computacao".
    QCOMPARE(l.tipo, u"ia"_s);
    QCOMPARE(l.origem, QString());
    QVERIFY(!l.eComputacao());
    QVERIFY(!l.segundos);
}

void TestModelos::rotulosDeForaCortados_data() {
    // The object read, with the long text at "$", and the field that shows it.
    QTest::addColumn<QString>("json");
    QTest::addColumn<LerRotulo>("ler");
    // The lambda is wrapped in LerRotulo explicitly because the row stores the type it is given,
    // and a bare lambda would not match the column's type.
    QTest::newRow("nome da conta")
        << uR"({"id": 1, "email": "a@b", "nome": "$"})"_s
        << LerRotulo([](const QJsonObject& o) { return Conta::doJson(o).nome; });
    QTest::newRow("e-mail da conta")
        << uR"({"id": 1, "email": "$"})"_s
        << LerRotulo([](const QJsonObject& o) { return Conta::doJson(o).email; });
    // The reader dereferences the plan without checking it, so the row's JSON has to contain one.
    // The subdomain, project and key rows depend on their JSON in the same way.
    QTest::newRow("nivel do plano")
        << uR"({"id": 1, "plano": {"nivel": "$", "ciclo": "mes"}})"_s
        << LerRotulo([](const QJsonObject& o) { return Conta::doJson(o).plano->nivel; });
    QTest::newRow("nome do projeto do site")
        << uR"({"id": 1, "nome": "$"})"_s
        << LerRotulo([](const QJsonObject& o) { return ProjetoSite::doJson(o).nome; });
    QTest::newRow("subdominio") << uR"({"id": 1, "subdominio": "$"})"_s
                                << LerRotulo([](const QJsonObject& o) {
                                       return *ProjetoSite::doJson(o).subdominio;
                                   });
    QTest::newRow("projeto de uma linha de uso")
        << uR"({"projeto": {"nome": "$"}})"_s
        << LerRotulo([](const QJsonObject& o) { return *LinhaUso::doJson(o).projeto; });
    QTest::newRow("chave de uma linha de uso")
        << uR"({"chave": {"nome": "$"}})"_s
        << LerRotulo([](const QJsonObject& o) { return *LinhaUso::doJson(o).chave; });
    QTest::newRow("origem de uma linha de uso")
        << uR"({"origem": "$"})"_s
        << LerRotulo([](const QJsonObject& o) { return LinhaUso::doJson(o).origem; });
}

// Texts from the service shown as labels are cut to a label's length when read, never in
// the middle of a surrogate pair; a short one stays whole.
void TestModelos::rotulosDeForaCortados() {
    QFETCH(QString, json);
    QFETCH(LerRotulo, ler);
    // Puts the text in place of "$" before parsing, so it must not need JSON escapes. The
    // replacement works on a copy, which leaves the marker in place for the next call.
    const auto ler_ = [&](const QString& texto) {
        QString j = json;
        return ler(QJsonDocument::fromJson(j.replace(u"$"_s, texto).toUtf8()).object());
    };
    QCOMPARE(ler_(QString(1'000'000, u'x')), QString(LerJson::maxRotulo, u'x'));
    // The emoji takes two UTF-16 units and starts at the last allowed position. A plain cut at
    // maxRotulo would keep its first half, so the expected label drops it whole and is one unit
    // shorter than the limit.
    const QString par = QString(LerJson::maxRotulo - 1, u'a') + u"\U0001F600"_s;
    QCOMPARE(ler_(par + u"b"_s), QString(LerJson::maxRotulo - 1, u'a'));
    QCOMPARE(ler_(u"Loja da Ana"_s), u"Loja da Ana"_s);
}

void TestModelos::erroDeFormato_data() {
    QTest::addColumn<QString>("modelo");
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<QString>("chave");
    QTest::newRow("projeto sem id") << u"ProjetoSite"_s << obj(R"({"nome": "a"})") << u"id"_s;
    QTest::newRow("projeto id texto") << u"ProjetoSite"_s << obj(R"({"id": "3"})") << u"id"_s;
    QTest::newRow("subdominio numero")
        << u"ProjetoSite"_s << obj(R"({"id": 3, "subdominio": 4})") << u"subdominio"_s;
    QTest::newRow("criado texto") << u"ProjetoSite"_s << obj(R"({"id": 3, "criado": "ontem"})")
                                  << u"criado"_s;
    QTest::newRow("conta sem id") << u"Conta"_s << obj(R"({"email": "a@b"})") << u"id"_s;
    QTest::newRow("recursos nao lista")
        << u"Conta"_s << obj(R"({"id": 1, "recursos": "x"})") << u"recursos"_s;
    // For nested objects the message is expected to quote the inner key alone, "periodo_fim", with
    // no path in front of it.
    QTest::newRow("plano periodo_fim texto")
        << u"Conta"_s << obj(R"({"id": 1, "plano": {"periodo_fim": "x"}})") << u"periodo_fim"_s;
    QTest::newRow("plano status numero")
        << u"Conta"_s << obj(R"({"id": 1, "plano": {"status": 1}})") << u"status"_s;
    QTest::newRow("janela usado texto")
        << u"Uso"_s << obj(R"({"plano": true, "janelas": {"mes": {"usado_milli": "1"}}})")
        << u"usado_milli"_s;
    QTest::newRow("janela inicio texto")
        << u"Uso"_s << obj(R"({"plano": true, "janelas": {"5h": {"inicio": "x"}}})") << u"inicio"_s;
    QTest::newRow("nivel de plano numero")
        << u"Uso"_s << obj(R"({"plano": true, "nivel": 5})") << u"nivel"_s;
    QTest::newRow("saldo de teste texto")
        << u"Uso"_s << obj(R"({"teste": {"saldo_milli": "9"}})") << u"saldo_milli"_s;
    // A boolean is refused here, whereas the number 0 in the same field is accepted and means no
    // date.
    QTest::newRow("gratis libera_em booleano")
        << u"Uso"_s << obj(R"({"gratis": {"libera_em": true}})") << u"libera_em"_s;
    QTest::newRow("linha segundos texto")
        << u"LinhaUso"_s << obj(R"({"segundos": "12"})") << u"segundos"_s;
    QTest::newRow("linha nome do projeto numero")
        << u"LinhaUso"_s << obj(R"({"projeto": {"nome": 3}})") << u"nome"_s;
}

void TestModelos::erroDeFormato() {
    QFETCH(QString, modelo);
    QFETCH(QJsonObject, json);
    QFETCH(QString, chave);
    try {
        // Any name other than the first three falls through to LinhaUso, so a new model needs its
        // own branch before the last one.
        if (modelo == u"ProjetoSite")
            ProjetoSite::doJson(json);
        else if (modelo == u"Conta")
            Conta::doJson(json);
        else if (modelo == u"Uso")
            Uso::doJson(json);
        else
            LinhaUso::doJson(json);
        // Reached only when the reader accepted the JSON. Only ErroFormato is caught, so another
        // exception is not mistaken for the expected one.
        QFAIL("no format error");
    } catch (const ErroFormato& e) {
        QCOMPARE(e.codigo(), u"formato"_s);
        QCOMPARE(e.tipo(), u"formato"_s);
        // The key is searched with its quotes, so that "id" cannot match by chance inside a longer
        // word of the message.
        QVERIFY2(e.detalhe().contains(u'"' + chave + u'"'), qPrintable(e.detalhe()));
    }
}

// Needs only a core application, without a display. The generated moc file is included after it
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestModelos)
#include "test_modelos.moc"
