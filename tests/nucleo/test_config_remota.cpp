// ctest-labels: nucleo
#include "fakes/servico_falso.h"
#include "nucleo/api.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "nucleo/implantacao.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <limits>

using namespace Qt::Literals::StringLiterals;

class TestConfigRemota : public QObject {
    Q_OBJECT
private slots:
    void init() { Guardar::fechar(); }
    void cleanup() { Guardar::fechar(); }

    void padroesEmbutidos();
    void lerCampo_data();
    void lerCampo();
    void milliPorCredito_data();
    void milliPorCredito();
    void idaEVoltaPeloJson();
    void cacheNasPreferencias_data();
    void cacheNasPreferencias();
    void cacheGravadoNaOrdemDosCampos();
    void enderecoEfetivo_data();
    void enderecoEfetivo();
    void enderecoRecusadoAnotaUmaVez();
    void buscaNoServico();
    void imagemDoServidor_data();
    void imagemDoServidor();
};

namespace {
const QString kPadrao = QStringView(Implantacao::urlBase).toString();

QJsonValue json(const QString& texto) {
    // Wrapped in an array so that scalars parse too.
    return QJsonDocument::fromJson(("[" + texto + "]").toUtf8()).array().at(0);
}

QString motorLog(const AmbienteTeste& amb) {
    return QString::fromUtf8(lerArquivo(amb.suporte() + u"/motor.log"_s));
}

// Puts the defaults back in force for the next case.
void restaurarPadrao() {
    aguardar(ConfigRemota::gravar(ConfigRemota()));
}
} // namespace

void TestConfigRemota::padroesEmbutidos() {
    const ConfigRemota& p = ConfigRemota::padrao();
    QCOMPARE(p.marca(), u"Tolvendo"_s);
    QCOMPARE(p.urlBaseConfigurada(), kPadrao);
    QVERIFY(kPadrao.startsWith(u"https://"_s) && !kPadrao.endsWith(u'/'));
    QCOMPARE(p.modeloPadrao(), u"equilibrado"_s);
    QCOMPARE(p.esforcoPadrao(), u"auto"_s);
    QCOMPARE(p.milliPorCredito(), 100);
    QCOMPARE(p.niveis(), (QStringList{u"auto"_s, u"rapido"_s, u"equilibrado"_s, u"maximo"_s}));
    QCOMPARE(p.esforcos(), (QStringList{u"auto"_s, u"curto"_s, u"medio"_s, u"fundo"_s}));
    QVERIFY(!p.qualidade() && !p.vigia() && !p.gerarImagem() && !p.appDesktop());
    QCOMPARE(ConfigRemota::doJson({}), p);

    const QStringList chaves = p.paraJson().keys();
    QCOMPARE(QSet<QString>(chaves.begin(), chaves.end()),
             (QSet<QString>{u"marca"_s, u"url_base"_s, u"dominio_apps"_s, u"modelo_padrao"_s,
                            u"esforco_padrao"_s, u"milli_por_credito"_s, u"contato_email"_s,
                            u"niveis"_s, u"esforcos"_s}));
}

void TestConfigRemota::lerCampo_data() {
    // The field as sent, and the value its JSON form then holds ("<ausente>": no key).
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("enviado");
    QTest::addColumn<QString>("esperado");
    const QString marca = u"\"Tolvendo\""_s;
    QTest::newRow("marca vazia") << u"marca"_s << u"\"\""_s << marca;
    QTest::newRow("marca numero") << u"marca"_s << u"5"_s << marca;
    QTest::newRow("marca nula") << u"marca"_s << u"null"_s << marca;
    QTest::newRow("marca de brancos fica") << u"marca"_s << u"\"  \""_s << u"\"  \""_s;
    QTest::newRow("marca") << u"marca"_s << u"\"Outra\""_s << u"\"Outra\""_s;
    QTest::newRow("url_base objeto") << u"url_base"_s << u"{}"_s << u"\"%1\""_s.arg(kPadrao);
    QTest::newRow("url_base fica como veio")
        << u"url_base"_s << u"\"https://x.example/\""_s << u"\"https://x.example/\""_s;
    QTest::newRow("modelo lista") << u"modelo_padrao"_s << u"[\"a\"]"_s << u"\"equilibrado\""_s;
    QTest::newRow("esforco booleano") << u"esforco_padrao"_s << u"true"_s << u"\"auto\""_s;
    QTest::newRow("niveis vazio") << u"niveis"_s << u"[]"_s
                                  << u"[\"auto\",\"rapido\",\"equilibrado\",\"maximo\"]"_s;
    QTest::newRow("niveis texto") << u"niveis"_s << u"\"rapido\""_s
                                  << u"[\"auto\",\"rapido\",\"equilibrado\",\"maximo\"]"_s;
    QTest::newRow("niveis misturados")
        << u"niveis"_s << u"[\"rapido\", 3]"_s << u"[\"rapido\",\"3\"]"_s;
    QTest::newRow("esforcos de outros tipos") << u"esforcos"_s << u"[true, null, 2.5, {\"a\":1}]"_s
                                              << uR"(["true","null","2.5","{\"a\":1}"])"_s;
    QTest::newRow("vigia lista") << u"vigia"_s << u"[]"_s << u"<ausente>"_s;
    QTest::newRow("vigia texto") << u"vigia"_s << u"\"x\""_s << u"<ausente>"_s;
    QTest::newRow("vigia vazia") << u"vigia"_s << u"{}"_s << u"{}"_s;
    QTest::newRow("qualidade inteira") << u"qualidade"_s << uR"({"a":{"b":[1,2]},"c":null})"_s
                                       << uR"({"a":{"b":[1,2]},"c":null})"_s;
    QTest::newRow("gerar_imagem") << u"gerar_imagem"_s << u"{\"k\":1}"_s << u"{\"k\":1}"_s;
    QTest::newRow("app_desktop nulo") << u"app_desktop"_s << u"null"_s << u"<ausente>"_s;
    // Shown as labels and menu entries: cut to a label's length, a menu's number of entries.
    const auto aspas = [](const QString& t) { return u'"' + t + u'"'; };
    QTest::newRow("marca longa cortada")
        << u"marca"_s << aspas(QString(300, u'm')) << aspas(QString(256, u'm'));
    QTest::newRow("marca cortada sem partir um par")
        << u"marca"_s << aspas(QString(255, u'a') + u"\U0001F600"_s + u"bbb"_s)
        << aspas(QString(255, u'a'));
    QTest::newRow("dominio longo cortado")
        << u"dominio_apps"_s << aspas(QString(5000, u'd')) << aspas(QString(256, u'd'));
    QTest::newRow("url_base longa demais recusada")
        << u"url_base"_s << aspas(u"https://a.example/"_s + QString(3000, u'x')) << aspas(kPadrao);
    QStringList muitos;
    for (int i = 0; i < 100; ++i)
        muitos << aspas(QString::number(i));
    QTest::newRow("niveis demais") << u"niveis"_s << u'[' + muitos.join(u',') + u']'
                                   << u'[' + muitos.mid(0, 32).join(u',') + u']';
    QTest::newRow("nivel longo cortado") << u"niveis"_s << u'[' + aspas(QString(300, u'n')) + u']'
                                         << u'[' + aspas(QString(256, u'n')) + u']';
}

void TestConfigRemota::lerCampo() {
    QFETCH(QString, chave);
    QFETCH(QString, enviado);
    QFETCH(QString, esperado);
    const QJsonObject forma = ConfigRemota::doJson({{chave, json(enviado)}}).paraJson();
    if (esperado == u"<ausente>"_s)
        QVERIFY2(!forma.contains(chave), qPrintable(QJsonDocument(forma).toJson()));
    else
        QCOMPARE(forma.value(chave), json(esperado));
}

void TestConfigRemota::milliPorCredito_data() {
    QTest::addColumn<QString>("enviado");
    QTest::addColumn<qint64>("esperado");
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    QTest::newRow("real truncado") << u"2.9"_s << qint64(2);
    QTest::newRow("negativo para o zero") << u"-3.7"_s << qint64(-3);
    QTest::newRow("zero fica") << u"0"_s << qint64(0);
    QTest::newRow("inteiro") << u"250"_s << qint64(250);
    QTest::newRow("texto") << u"\"250\""_s << qint64(100);
    QTest::newRow("booleano") << u"true"_s << qint64(100);
    QTest::newRow("nulo") << u"null"_s << qint64(100);
    QTest::newRow("acima do alcance") << u"1e300"_s << max;
    QTest::newRow("abaixo do alcance") << u"-1e300"_s << min;
}

void TestConfigRemota::milliPorCredito() {
    QFETCH(QString, enviado);
    QFETCH(qint64, esperado);
    const ConfigRemota c = ConfigRemota::doJson({{u"milli_por_credito"_s, json(enviado)}});
    QCOMPARE(c.milliPorCredito(), esperado);
    QCOMPARE(ConfigRemota::doJson(c.paraJson()).milliPorCredito(), esperado);
}

void TestConfigRemota::idaEVoltaPeloJson() {
    const QJsonObject cheio{
        {u"marca"_s, u"Marca"_s},
        {u"url_base"_s, u"https://a.example"_s},
        {u"dominio_apps"_s, u"apps.a.example"_s},
        {u"modelo_padrao"_s, u"rapido"_s},
        {u"esforco_padrao"_s, u"curto"_s},
        {u"milli_por_credito"_s, 250},
        {u"contato_email"_s, u"oi@a.example"_s},
        {u"niveis"_s, QJsonArray{u"x"_s}},
        {u"esforcos"_s, QJsonArray{u"y"_s, u"z"_s}},
        {u"qualidade"_s, QJsonObject{{u"rodadas"_s, 3}}},
        {u"vigia"_s, QJsonObject{{u"segundos"_s, 90}}},
        {u"gerar_imagem"_s, QJsonObject{{u"ligado"_s, true}}},
        {u"app_desktop"_s, QJsonObject{{u"versao"_s, u"1.2.3"_s}}},
    };
    const ConfigRemota c = ConfigRemota::doJson(cheio);
    QCOMPARE(c.paraJson(), cheio);
    QCOMPARE(ConfigRemota::doJson(c.paraJson()), c);
    QCOMPARE(ConfigRemota::doJson(ConfigRemota::padrao().paraJson()), ConfigRemota::padrao());
    QVERIFY(!(c == ConfigRemota::padrao()));
}

void TestConfigRemota::cacheNasPreferencias_data() {
    QTest::addColumn<QString>("cache"); // "-" = never stored
    QTest::addColumn<QString>("marca"); // brand in force after loading
    QTest::newRow("objeto") << u"{\"marca\":\"Do cache\",\"niveis\":[\"n\"]}"_s << u"Do cache"_s;
    QTest::newRow("lista vazia") << u"[]"_s << u"Anterior"_s;
    QTest::newRow("nao e json") << u"{marca:"_s << u"Anterior"_s;
    QTest::newRow("vazio") << QString() << u"Anterior"_s;
    QTest::newRow("ausente") << u"-"_s << u"Anterior"_s;
    // A brand of 10 MB cached took every start 30 s and 480 MB.
    QTest::newRow("marca de 10 MB")
        << u"{\"marca\":\"%1\"}"_s.arg(QString(10'000'000, u'M')) << QString(256, u'M');
}

void TestConfigRemota::cacheNasPreferencias() {
    QFETCH(QString, cache);
    QFETCH(QString, marca);
    AmbienteTeste amb;
    // A copy in force that is not the defaults, so "left as it was" is visible.
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson({{u"marca"_s, u"Anterior"_s}})));
    QCOMPARE(ConfigRemota::atual().marca(), u"Anterior"_s);
    if (cache == u"-"_s)
        aguardar(Guardar::remover(u"config_remota"_s));
    else
        aguardar(Guardar::definirTexto(u"config_remota"_s, cache));
    Guardar::fechar(); // the load opens the store by itself

    aguardar(ConfigRemota::carregarDoDisco());
    QCOMPARE(ConfigRemota::atual().marca(), marca);
    restaurarPadrao();
}

void TestConfigRemota::cacheGravadoNaOrdemDosCampos() {
    AmbienteTeste amb;
    // Keys given out of order, and "gerar_imagem" absent.
    const ConfigRemota c = ConfigRemota::doJson(QJsonDocument::fromJson(R"({
        "app_desktop": {"versao": "1.2.3"}, "esforcos": ["y", "z"], "vigia": {"segundos": 90},
        "contato_email": "oi@a.example", "niveis": ["x"], "qualidade": {"rodadas": 3},
        "milli_por_credito": 250, "esforco_padrao": "curto", "modelo_padrao": "rapido",
        "dominio_apps": "apps.a.example", "url_base": "https://a.example", "marca": "Marca"})")
                                                    .object());
    aguardar(ConfigRemota::gravar(c));
    QCOMPARE(Guardar::lerTextoJa(u"config_remota"_s),
             std::optional<QString>(
                 uR"({"marca":"Marca","url_base":"https://a.example",)"
                 uR"("dominio_apps":"apps.a.example","modelo_padrao":"rapido",)"
                 uR"("esforco_padrao":"curto","milli_por_credito":250,)"
                 uR"("contato_email":"oi@a.example","niveis":["x"],"esforcos":["y","z"],)"
                 uR"("qualidade":{"rodadas":3},"vigia":{"segundos":90},)"
                 uR"("app_desktop":{"versao":"1.2.3"}})"_s));
    restaurarPadrao();
}

void TestConfigRemota::enderecoEfetivo_data() {
    QTest::addColumn<QString>("ambiente"); // TOLVENDO_URL; "-" = unset
    QTest::addColumn<QString>("configurado");
    QTest::addColumn<QString>("esperado");
    const QString a = u"https://a.example"_s;
    QTest::newRow("sem variavel") << u"-"_s << a << a;
    QTest::newRow("configurado com barra fica")
        << u"-"_s << u"https://a.example/"_s << u"https://a.example/"_s;
    QTest::newRow("variavel aparada")
        << u"  http://127.0.0.1:4567/// "_s << a << u"http://127.0.0.1:4567"_s;
    QTest::newRow("variavel so brancos") << u"   "_s << a << a;
    QTest::newRow("variavel vazia") << QString() << a << a;
    QTest::newRow("https de fora")
        << u"https://outro.example/base/"_s << a << u"https://outro.example/base"_s;
    QTest::newRow("localhost") << u"http://localhost:8080"_s << a << u"http://localhost:8080"_s;
    QTest::newRow("ipv6 loopback") << u"http://[::1]:9/"_s << a << u"http://[::1]:9"_s;
    QTest::newRow("127/8") << u"http://127.5.6.7"_s << a << u"http://127.5.6.7"_s;
    QTest::newRow("http de fora") << u"http://example.net:81"_s << a << kPadrao;
    QTest::newRow("http rede local") << u"http://10.0.0.1:80"_s << a << kPadrao;
    QTest::newRow("loopback falso") << u"http://127.0.0.1.evil.example"_s << a << kPadrao;
    QTest::newRow("localhost falso") << u"http://localhost.evil.example"_s << a << kPadrao;
    QTest::newRow("outro esquema") << u"ftp://127.0.0.1"_s << a << kPadrao;
    QTest::newRow("sem host") << u"https://"_s << a << kPadrao;
    QTest::newRow("lixo") << u"nao e endereco"_s << a << kPadrao;
    QTest::newRow("configurado http de fora") << u"-"_s << u"http://a.example"_s << kPadrao;
    QTest::newRow("configurado com brancos") << u"-"_s << u" https://a.example"_s << kPadrao;
}

void TestConfigRemota::enderecoEfetivo() {
    QFETCH(QString, ambiente);
    QFETCH(QString, configurado);
    QFETCH(QString, esperado);
    AmbienteTeste amb;
    if (ambiente != u"-"_s)
        amb.definir("TOLVENDO_URL", ambiente);
    const ConfigRemota c = ConfigRemota::doJson({{u"url_base"_s, configurado}});
    QCOMPARE(c.enderecoEfetivo(), esperado);
    QCOMPARE(c.urlBase(), esperado);

    aguardar(ConfigRemota::gravar(c));
    QCOMPARE(Api::urlBase(), esperado);
    QCOMPARE(Api::uri(u"uso.php"_s), QUrl(esperado + u"/api/uso.php"_s));
    restaurarPadrao();
}

void TestConfigRemota::enderecoRecusadoAnotaUmaVez() {
    AmbienteTeste amb;
    amb.definir("TOLVENDO_URL", u"http://example.org"_s);
    QCOMPARE(ConfigRemota::atual().enderecoEfetivo(), kPadrao);
    QCOMPARE(Api::urlBase(), kPadrao); // read again: no second line
    QString log = motorLog(amb);
    QCOMPARE(log.count(u"config: "_s), 1);
    QVERIFY2(log.contains(u"http://example.org"_s), qPrintable(log));

    // An address with credentials in it is noted without them.
    amb.definir("TOLVENDO_URL", u"http://quem:segredo@example.org/"_s);
    QCOMPARE(Api::urlBase(), kPadrao);
    log = motorLog(amb);
    QCOMPARE(log.count(u"config: "_s), 2);
    QVERIFY2(!log.contains(u"segredo"_s), qPrintable(log));
}

void TestConfigRemota::buscaNoServico() {
    AmbienteTeste amb;
    ServicoFalso servico;
    servico.usarComoServico();
    const QJsonObject nova{{u"marca"_s, u"Buscada"_s}, {u"vigia"_s, QJsonObject{{u"s"_s, 1}}}};
    servico.rota("GET", u"/api/app.php?acao=config"_s,
                 RespostaFalsa::json({{u"ok"_s, true}, {u"config"_s, nova}}));

    QVERIFY(aguardar(Api::atualizarConfig()));
    QCOMPARE(ConfigRemota::atual(), ConfigRemota::doJson(nova));
    QCOMPARE(servico.pedidos().size(), 1);
    QCOMPARE(servico.pedidos().at(0).query.queryItemValue(u"acao"_s), u"config"_s);
    const auto cache = Guardar::lerTextoJa(u"config_remota"_s);
    QVERIFY(cache);
    QCOMPARE(ConfigRemota::doJson(QJsonDocument::fromJson(cache->toUtf8()).object()),
             ConfigRemota::doJson(nova));

    // A failed fetch changes nothing, and, being silent, calls no hook.
    int perdas = 0;
    Api::aoPerderSessao = [&perdas] { ++perdas; };
    aguardar(Api::guardarSessao(u"tok"_s));
    for (int status : {500, 401}) {
        servico.rota(
            "GET", u"/api/app.php?acao=config"_s,
            RespostaFalsa::json(
                {{u"ok"_s, false}, {u"config"_s, QJsonObject{{u"marca"_s, u"Nao"_s}}}}, status));
        QVERIFY(!aguardar(Api::atualizarConfig()));
    }
    QCOMPARE(perdas, 0);
    QVERIFY(Api::temSessao());
    QCOMPARE(ConfigRemota::atual().marca(), u"Buscada"_s);
    QCOMPARE(Guardar::lerTextoJa(u"config_remota"_s), cache);

    // A reply without a configuration object is a success that changes nothing.
    servico.rota("GET", u"/api/app.php?acao=config"_s,
                 RespostaFalsa::json({{u"ok"_s, true}, {u"config"_s, u"x"_s}}));
    QVERIFY(aguardar(Api::atualizarConfig()));
    QCOMPARE(ConfigRemota::atual().marca(), u"Buscada"_s);

    Api::aoPerderSessao = nullptr;
    aguardar(Api::esquecerSessao());
    restaurarPadrao();
}

void TestConfigRemota::imagemDoServidor_data() {
    QTest::addColumn<QByteArray>("config"); // the remote configuration, as JSON
    QTest::addColumn<bool>("ligada");
    QTest::newRow("no section") << QByteArray("{}") << false;
    QTest::newRow("section not an object") << QByteArray(R"({"gerar_imagem": true})") << false;
    QTest::newRow("ativo missing") << QByteArray(R"({"gerar_imagem": {}})") << true;
    QTest::newRow("ativo true") << QByteArray(R"({"gerar_imagem": {"ativo": true}})") << true;
    QTest::newRow("ativo false") << QByteArray(R"({"gerar_imagem": {"ativo": false}})") << false;
    QTest::newRow("ativo not a Boolean")
        << QByteArray(R"({"gerar_imagem": {"ativo": "false"}})") << true;
}

void TestConfigRemota::imagemDoServidor() {
    QFETCH(QByteArray, config);
    QFETCH(bool, ligada);
    AmbienteTeste amb;
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson(QJsonDocument::fromJson(config).object())));
    const ImagemDoServidor imagem = ConfigRemota::imagemDoServidor();
    aguardar(ConfigRemota::gravar(ConfigRemota()));
    QCOMPARE(imagem.ligada, ligada);
    if (ligada) {
        QVERIFY2(imagem.url.startsWith(u"https://"_s) && imagem.url.endsWith(u"/imagem"_s),
                 qPrintable(imagem.url));
    } else {
        QCOMPARE(imagem.url, QString());
    }
}

QTEST_GUILESS_MAIN(TestConfigRemota)
#include "test_config_remota.moc"
