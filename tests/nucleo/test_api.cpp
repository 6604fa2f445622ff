// ctest-labels: nucleo
#include "fakes/servico_falso.h"
#include "nucleo/api.h"
#include "nucleo/api_rede.h"
#include "nucleo/cofre.h"
#include "nucleo/implantacao.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<QString>)
using ChamadaSemFim = std::function<QCoro::Task<>()>;
Q_DECLARE_METATYPE(ChamadaSemFim)
Q_DECLARE_METATYPE(CorpoLongo)
Q_DECLARE_METATYPE(std::shared_ptr<std::exception>)

// The service client against the fake web service: the envelope of every call, the error
// model, the lost-session and usage-limit hooks, and the bearer token.
class TestApi : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void resposta_data();
    void resposta();
    void sessaoPerdida_data();
    void sessaoPerdida();
    void limiteDeUso_data();
    void limiteDeUso();
    void ganchoQueFalhaNaoMudaOErro();
    void servicoQueNuncaRespondeDaRede_data();
    void servicoQueNuncaRespondeDaRede();
    void semConexaoDaRede();
    void respostaDentroDoLimiteChega();
    void cabecalhosEPortador();
    void portadorDeCadaChamada_data();
    void portadorDeCadaChamada();
    void enderecoDaVariavelAparado();
    void redirecionamentoSoNaMesmaOrigem();
    void tokensNoCofre();
    void formaDoErro();
    void palavrasDoErro_data();
    void palavrasDoErro();
    void corpoGrandeDemaisEAbortado_data();
    void corpoGrandeDemaisEAbortado();

private:
    std::unique_ptr<AmbienteTeste> m_amb;
    std::unique_ptr<ServicoFalso> m_servico;
};

namespace {

struct Resultado {
    std::optional<QJsonObject> mapa;
    std::optional<ErroApi> erro;
};

Resultado chamar(const QString& endpoint, OpcoesPedido opcoes = {}) {
    Resultado r;
    try {
        r.mapa = aguardar(Api::pedir(endpoint, std::move(opcoes)));
    } catch (const ErroApi& e) {
        r.erro = e;
    }
    return r;
}

QJsonObject objeto(const QString& json) {
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// "ok {...}" for a result, "<codigo> <status> {corpo}" for an error; keys sorted.
QString descrever(const Resultado& r) {
    auto json = [](const QJsonObject& o) {
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    };
    if (r.mapa)
        return u"ok "_s + json(*r.mapa);
    return u"%1 %2 %3"_s.arg(r.erro->codigo()).arg(r.erro->status()).arg(json(r.erro->corpo()));
}

// The same form for an expected text written by hand: its object with keys sorted.
QString normal(const QString& esperado) {
    const qsizetype i = esperado.indexOf(u'{');
    return esperado.left(i) +
           QString::fromUtf8(QJsonDocument(objeto(esperado.mid(i))).toJson(QJsonDocument::Compact));
}

} // namespace

void TestApi::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    m_servico = std::make_unique<ServicoFalso>();
    m_servico->usarComoServico();
    aguardar(Cofre::apagar(u"sessao"_s));
    aguardar(Cofre::apagar(u"chave_proxy"_s));
    aguardar(Api::esquecerSessao());
    Api::aoPerderSessao = nullptr;
    Api::aoAtingirLimite = nullptr;
}

void TestApi::cleanup() {
    Api::aoPerderSessao = nullptr;
    Api::aoAtingirLimite = nullptr;
    m_servico.reset();
    m_amb.reset();
}

void TestApi::resposta_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("corpo");
    QTest::addColumn<QByteArray>("tipo");
    // "ok {...}" for a result, else "<codigo> <status> {corpo}".
    QTest::addColumn<QString>("esperado");
    const QByteArray json = "application/json";
    const QByteArray html = "text/html";
    QTest::newRow("2xx vazio") << 200 << QByteArray() << json << u"ok {}"_s;
    QTest::newRow("204") << 204 << QByteArray() << json << u"ok {}"_s;
    // A body that cannot be read is no reply at all, even with a good status: an empty map
    // would read as "no usage" or "no projects".
    QTest::newRow("2xx nao json") << 200 << QByteArray("<html>oi</html>") << html
                                  << u"geral 200 {}"_s;
    QTest::newRow("2xx cortado") << 200 << QByteArray(R"({"ok":true,"uso":{"plano":tr)") << json
                                 << u"geral 200 {}"_s;
    QTest::newRow("201 cortado") << 201 << QByteArray("{") << json << u"geral 201 {}"_s;
    QTest::newRow("2xx lista") << 200 << QByteArray("[1,2]") << json << u"ok {}"_s;
    QTest::newRow("2xx utf8 invalido")
        << 200 << QByteArray("{\"a\":\"\xff\"}") << json << u"geral 200 {}"_s;
    QTest::newRow("2xx objeto") << 200 << QByteArray(R"({"ok":true,"a":[1]})") << json
                                << uR"(ok {"ok":true,"a":[1]})"_s;
    QTest::newRow("2xx sem ok") << 201 << QByteArray(R"({"a":1})") << json << uR"(ok {"a":1})"_s;
    QTest::newRow("ok texto false nao e false")
        << 200 << QByteArray(R"({"ok":"false"})") << json << uR"(ok {"ok":"false"})"_s;
    QTest::newRow("ok false com erro") << 200 << QByteArray(R"({"ok":false,"erro":"saldo"})")
                                       << json << uR"(saldo 200 {"ok":false,"erro":"saldo"})"_s;
    QTest::newRow("ok false sem erro")
        << 200 << QByteArray(R"({"ok":false})") << json << uR"(geral 200 {"ok":false})"_s;
    QTest::newRow("erro nulo") << 200 << QByteArray(R"({"ok":false,"erro":null})") << json
                               << uR"(geral 200 {"ok":false,"erro":null})"_s;
    QTest::newRow("500 html") << 500 << QByteArray("<html><body>Fatal error</body></html>") << html
                              << u"geral 500 {}"_s;
    QTest::newRow("503 utf8 invalido")
        << 503 << QByteArray("\xff\xfe") << json << u"geral 503 {}"_s;
    QTest::newRow("500 json sem erro")
        << 500 << QByteArray(R"({"x":1})") << json << uR"(geral 500 {"x":1})"_s;
    QTest::newRow("400 lista") << 400 << QByteArray("[1]") << json << u"geral 400 {}"_s;
    QTest::newRow("erro numerico")
        << 422 << QByteArray(R"({"erro":3})") << json << uR"(3 422 {"erro":3})"_s;
    QTest::newRow("erro do servico")
        << 404 << QByteArray(R"({"ok":false,"erro":"nao_achei"})") << json
        << uR"(nao_achei 404 {"ok":false,"erro":"nao_achei"})"_s;
    QTest::newRow("3xx sem destino") << 304 << QByteArray() << json << u"geral 304 {}"_s;
}

void TestApi::resposta() {
    QFETCH(int, status);
    QFETCH(QByteArray, corpo);
    QFETCH(QByteArray, tipo);
    QFETCH(QString, esperado);
    m_servico->rota("GET", u"/api/uso.php"_s, RespostaFalsa::texto(corpo, status, tipo));
    const Resultado r = chamar(u"uso.php"_s);
    QCOMPARE(descrever(r), normal(esperado));
    if (r.erro)
        QCOMPARE(r.erro->tipo(), u"api"_s);
}

void TestApi::sessaoPerdida_data() {
    QTest::addColumn<bool>("silencioso");
    QTest::addColumn<QByteArray>("corpo");
    QTest::addColumn<bool>("perde");
    QTest::newRow("json") << false << QByteArray(R"({"ok":false,"erro":"sessao"})") << true;
    QTest::newRow("json silencioso")
        << true << QByteArray(R"({"ok":false,"erro":"sessao"})") << false;
    QTest::newRow("sem corpo") << false << QByteArray() << true;
    // An undecodable error page fails before any hook runs.
    QTest::newRow("html") << false << QByteArray("<html>401</html>") << false;
}

void TestApi::sessaoPerdida() {
    QFETCH(bool, silencioso);
    QFETCH(QByteArray, corpo);
    QFETCH(bool, perde);
    aguardar(Api::guardarChave(u"tv_chave-de-acesso-0001"_s));
    aguardar(Api::guardarSessao(u"sessao-1"_s));
    int perdas = 0;
    bool jaSemSessao = false;
    Api::aoPerderSessao = [&] {
        ++perdas;
        jaSemSessao = !Api::temSessao() && !Api::temChave();
    };
    int limites = 0;
    Api::aoAtingirLimite = [&](QString, std::optional<qint64>) { ++limites; };
    m_servico->rota(
        "POST", u"/api/conta.php"_s,
        RespostaFalsa::texto(corpo, 401, corpo.startsWith('<') ? "text/html" : "application/json"));

    OpcoesPedido opcoes;
    opcoes.corpo = QJsonObject{{u"acao"_s, u"eu"_s}};
    opcoes.silencioso = silencioso;
    const Resultado r = chamar(u"conta.php"_s, opcoes);

    QVERIFY2(r.erro, qPrintable(descrever(r)));
    QCOMPARE(r.erro->status(), 401);
    QCOMPARE(perdas, perde ? 1 : 0);
    QCOMPARE(limites, 0);
    QCOMPARE(Api::temSessao(), !perde);
    QCOMPARE(Api::temChave(), !perde);
    if (perde) {
        QVERIFY2(jaSemSessao, "the hook runs after the tokens are forgotten");
        QCOMPARE(aguardar(Cofre::ler(u"sessao"_s)), std::nullopt);
    } else {
        QCOMPARE(aguardar(Cofre::ler(u"sessao"_s)), std::optional(u"sessao-1"_s));
    }
    // The stored service key is not the session: the sign-out deletes it, not a 401.
    QCOMPARE(aguardar(Cofre::ler(u"chave_proxy"_s)), std::optional(u"tv_chave-de-acesso-0001"_s));
}

void TestApi::limiteDeUso_data() {
    QTest::addColumn<QByteArray>("corpo");
    QTest::addColumn<bool>("silencioso");
    QTest::addColumn<int>("chamadas");
    QTest::addColumn<QString>("janela");
    QTest::addColumn<qint64>("liberaEm"); // -1: none
    QTest::newRow("sem janela") << QByteArray(R"({"erro":"limite","libera_em":1700000123.9})")
                                << false << 1 << u"mes"_s << qint64(1700000123);
    QTest::newRow("5h sem hora") << QByteArray(R"({"erro":"limite","janela":"5h"})") << false << 1
                                 << u"5h"_s << qint64(-1);
    QTest::newRow("semana") << QByteArray(R"({"erro":"limite","janela":"semana","libera_em":5})")
                            << false << 1 << u"semana"_s << qint64(5);
    QTest::newRow("hora em texto") << QByteArray(R"({"erro":"limite","libera_em":"5"})") << false
                                   << 1 << u"mes"_s << qint64(-1);
    QTest::newRow("outro codigo") << QByteArray(R"({"erro":"devagar"})") << false << 0 << QString()
                                  << qint64(-1);
    QTest::newRow("silencioso") << QByteArray(R"({"erro":"limite"})") << true << 0 << QString()
                                << qint64(-1);
}

void TestApi::limiteDeUso() {
    QFETCH(QByteArray, corpo);
    QFETCH(bool, silencioso);
    QFETCH(int, chamadas);
    QFETCH(QString, janela);
    QFETCH(qint64, liberaEm);
    aguardar(Api::guardarSessao(u"s"_s));
    QList<QPair<QString, std::optional<qint64>>> vistos;
    Api::aoAtingirLimite = [&](QString j, std::optional<qint64> t) { vistos.append({j, t}); };
    int perdas = 0;
    Api::aoPerderSessao = [&] { ++perdas; };
    m_servico->rota("GET", u"/api/uso.php"_s, RespostaFalsa::texto(corpo, 429, "application/json"));

    OpcoesPedido opcoes;
    opcoes.silencioso = silencioso;
    const Resultado r = chamar(u"uso.php"_s, opcoes);
    QVERIFY(r.erro);
    QCOMPARE(r.erro->status(), 429);
    QCOMPARE(vistos.size(), chamadas);
    if (chamadas) {
        QCOMPARE(vistos.at(0).first, janela);
        QCOMPARE(vistos.at(0).second,
                 liberaEm < 0 ? std::nullopt : std::optional<qint64>(liberaEm));
    }
    QCOMPARE(perdas, 0);
    QVERIFY(Api::temSessao());
}

void TestApi::ganchoQueFalhaNaoMudaOErro() {
    Api::aoPerderSessao = [] { throw Erro(u"tela"_s, u"sumiu"_s); };
    m_servico->rota("GET", u"/api/uso.php"_s,
                    RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"sessao"_s}}, 401));
    const Resultado r = chamar(u"uso.php"_s);
    QVERIFY(r.erro);
    QCOMPARE(r.erro->codigo(), u"sessao"_s);
    const QByteArray log = lerArquivo(m_amb->suporte() + u"/motor.log"_s);
    QVERIFY2(log.contains("aoPerderSessao") && log.contains("sumiu"), log.constData());

    // With no hooks set nothing is called and the error still arrives.
    Api::aoPerderSessao = nullptr;
    QCOMPARE(chamar(u"uso.php"_s).erro->status(), 401);
}

void TestApi::servicoQueNuncaRespondeDaRede_data() {
    QTest::addColumn<bool>("meioCorpo");
    QTest::newRow("nenhuma palavra") << false;
    QTest::newRow("para no meio do corpo") << true;
}

void TestApi::servicoQueNuncaRespondeDaRede() {
    QFETCH(bool, meioCorpo);
    aguardar(Api::guardarSessao(u"s"_s));
    int ganchos = 0;
    Api::aoPerderSessao = [&] { ++ganchos; };
    RespostaFalsa parada = RespostaFalsa::json({{u"ok"_s, true}, {u"a"_s, u"xxxxxxxx"_s}});
    if (meioCorpo)
        parada.pararCorpoEm = 5;
    else
        parada.nuncaResponde = true;
    m_servico->rota("GET", u"/api/uso.php"_s, parada);

    OpcoesPedido opcoes;
    opcoes.tempoMax = 1s;
    QElapsedTimer relogio;
    relogio.start();
    const Resultado r = chamar(u"uso.php"_s, opcoes);
    const qint64 passou = relogio.elapsed();

    QVERIFY2(r.erro, qPrintable(descrever(r)));
    QCOMPARE(r.erro->codigo(), u"rede"_s);
    QCOMPARE(r.erro->status(), 0);
    QCOMPARE(r.erro->corpo(), QJsonObject());
    QVERIFY(r.erro->semRede());
    // Only a limit can end a reply that never comes: this one, long before the 30 s default.
    QVERIFY2(passou < 20000, qPrintable(u"ended after %1 ms"_s.arg(passou)));
    // The client hung up instead of leaving the reply open.
    TV_ESPERAR(m_servico->abandonados() == 1, 5000,
               u"abandoned answers: %1"_s.arg(m_servico->abandonados()));
    QCOMPARE(ganchos, 0);
    QVERIFY(Api::temSessao());
}

void TestApi::semConexaoDaRede() {
    RespostaFalsa derrubar;
    derrubar.derrubar = true;
    m_servico->rota("GET", u"/api/uso.php"_s, derrubar);
    QCOMPARE(descrever(chamar(u"uso.php"_s)), u"rede 0 {}"_s);

    // Nobody listening on the port any more.
    m_servico.reset();
    const Resultado r = chamar(u"uso.php"_s);
    QVERIFY(r.erro && r.erro->semRede());
}

void TestApi::respostaDentroDoLimiteChega() {
    RespostaFalsa lenta = RespostaFalsa::json({{u"ok"_s, true}, {u"n"_s, 1}});
    lenta.atrasoMs = 200;
    m_servico->rota("GET", u"/api/uso.php"_s, lenta);
    OpcoesPedido opcoes;
    opcoes.tempoMax = 10s;
    QCOMPARE(descrever(chamar(u"uso.php"_s, opcoes)), normal(uR"(ok {"ok":true,"n":1})"_s));
}

void TestApi::cabecalhosEPortador() {
    m_servico->rota("*", u"/api/app.php"_s, RespostaFalsa::json({{u"ok"_s, true}}));
    // Which token goes: portadorDeCadaChamada.
    auto ultimo = [this] { return m_servico->pedidos().constLast(); };

    // No token held: no Authorization at all; a GET carries no Content-Type.
    QVERIFY(chamar(u"app.php?acao=skills&x=1%202"_s).mapa);
    QCOMPARE(ultimo().metodo, QByteArray("GET"));
    QCOMPARE(ultimo().caminho, u"/api/app.php"_s);
    QCOMPARE(ultimo().query.queryItemValue(u"acao"_s), u"skills"_s);
    QCOMPARE(ultimo().query.queryItemValue(u"x"_s, QUrl::FullyDecoded), u"1 2"_s);
    QVERIFY(!ultimo().tem("authorization"));
    QVERIFY(!ultimo().tem("content-type"));
    QCOMPARE(ultimo().cabecalho("accept"), QByteArray("application/json"));

    // A POST sends its body as JSON.
    const QJsonObject corpo{
        {u"acao"_s, u"parear"_s}, {u"maquina"_s, u"Mác"_s}, {u"n"_s, QJsonArray{1, 2}}};
    OpcoesPedido post;
    post.corpo = corpo;
    QVERIFY(chamar(u"app.php"_s, post).mapa);
    QCOMPARE(ultimo().metodo, QByteArray("POST"));
    QCOMPARE(ultimo().cabecalho("content-type"), QByteArray("application/json; charset=utf-8"));
    QCOMPARE(ultimo().json(), corpo);
}

void TestApi::portadorDeCadaChamada_data() {
    QTest::addColumn<QString>("chave");                // access key held; empty: none
    QTest::addColumn<QString>("sessao");               // session token held; empty: none
    QTest::addColumn<bool>("esquecer");                // Api::esquecerSessao before the call
    QTest::addColumn<std::optional<QString>>("token"); // given to this call
    QTest::addColumn<QByteArray>("autorizacao");       // the header sent; "-": none
    const std::optional<QString> nenhum;
    QTest::newRow("nada guardado") << QString() << QString() << false << nenhum << QByteArray("-");
    QTest::newRow("so a chave") << u"tv_chave"_s << QString() << false << nenhum
                                << QByteArray("Bearer tv_chave");
    QTest::newRow("sessao sobre a chave")
        << u"tv_chave"_s << u"sessao-x"_s << false << nenhum << QByteArray("Bearer sessao-x");
    QTest::newRow("token dado para a chamada")
        << u"tv_chave"_s << u"sessao-x"_s << false << std::optional(u"tz_voz"_s)
        << QByteArray("Bearer tz_voz");
    // An empty token given is no token: the usual choice applies, never "Bearer " alone.
    QTest::newRow("token vazio dado") << u"tv_chave"_s << u"sessao-x"_s << false
                                      << std::optional(QString()) << QByteArray("Bearer sessao-x");
    QTest::newRow("token vazio sem nada guardado")
        << QString() << QString() << false << std::optional(QString()) << QByteArray("-");
    QTest::newRow("sessao esquecida")
        << u"tv_chave"_s << u"sessao-x"_s << true << nenhum << QByteArray("-");
}

void TestApi::portadorDeCadaChamada() {
    QFETCH(QString, chave);
    QFETCH(QString, sessao);
    QFETCH(bool, esquecer);
    QFETCH(std::optional<QString>, token);
    QFETCH(QByteArray, autorizacao);
    m_servico->rota("*", u"/api/app.php"_s, RespostaFalsa::json({{u"ok"_s, true}}));
    if (!chave.isEmpty())
        aguardar(Api::guardarChave(chave));
    if (!sessao.isEmpty())
        aguardar(Api::guardarSessao(sessao));
    if (esquecer)
        aguardar(Api::esquecerSessao());

    OpcoesPedido opcoes;
    opcoes.token = token;
    const Resultado r = chamar(u"app.php"_s, opcoes);
    QVERIFY2(r.mapa, qPrintable(descrever(r)));
    const PedidoRecebido& p = m_servico->pedidos().constLast();
    QCOMPARE(p.tem("authorization") ? p.cabecalho("authorization") : QByteArray("-"), autorizacao);
}

void TestApi::enderecoDaVariavelAparado() {
    m_amb->definir("TOLVENDO_URL", u"  %1/// "_s.arg(m_servico->url().toString()));
    m_servico->rota("GET", u"/api/uso.php"_s, RespostaFalsa::json({{u"ok"_s, true}}));
    QCOMPARE(Api::urlBase(), m_servico->url().toString());
    QVERIFY(chamar(u"uso.php"_s).mapa);
    QCOMPARE(m_servico->pedidosPara(u"/api/uso.php"_s).size(), 1);

    // Blanks only: ignored, the configured address (the built-in one here) is used.
    m_amb->definir("TOLVENDO_URL", u"   "_s);
    QCOMPARE(Api::urlBase(), QStringView(Implantacao::urlBase).toString());
}

void TestApi::redirecionamentoSoNaMesmaOrigem() {
    ServicoFalso outro;
    outro.rota("*", u"/api/uso.php"_s, RespostaFalsa::json({{u"ok"_s, true}}));
    aguardar(Api::guardarSessao(u"segredo-da-sessao"_s));

    // Within the service: followed, and the token goes along.
    QUrl mesmo = m_servico->url();
    mesmo.setPath(u"/api/novo.php"_s);
    m_servico->rota("GET", u"/api/velho.php"_s, RespostaFalsa::redirecionar(mesmo));
    m_servico->rota("GET", u"/api/novo.php"_s, RespostaFalsa::json({{u"ok"_s, true}, {u"n"_s, 2}}));
    QCOMPARE(descrever(chamar(u"velho.php"_s)), normal(uR"(ok {"ok":true,"n":2})"_s));
    QCOMPARE(m_servico->pedidosPara(u"/api/novo.php"_s).constFirst().portador(),
             std::optional(QByteArray("segredo-da-sessao")));

    // To another address: refused, and that address never sees a request.
    QUrl fora = outro.url();
    fora.setPath(u"/api/uso.php"_s);
    m_servico->rota("GET", u"/api/uso.php"_s, RespostaFalsa::redirecionar(fora, 307));
    const Resultado r = chamar(u"uso.php"_s);
    QVERIFY2(r.erro && r.erro->semRede(), qPrintable(descrever(r)));
    QTest::qWait(100);
    QCOMPARE(outro.pedidos().size(), 0);
    QVERIFY(Api::temSessao());
}

void TestApi::tokensNoCofre() {
    aguardar(Api::carregarSessao());
    QVERIFY(!Api::temSessao() && !Api::temChave());

    // A paired machine's service key is not an access key.
    aguardar(Cofre::gravar(u"chave_proxy"_s, u"xx_chave-de-pareamento"_s));
    aguardar(Api::carregarSessao());
    QVERIFY(!Api::temChave());

    const QString chave = QStringView(Implantacao::prefixoChaveAcesso).toString() + u"abc"_s;
    aguardar(Cofre::gravar(u"chave_proxy"_s, chave));
    aguardar(Api::carregarSessao());
    QVERIFY(Api::temChave() && !Api::temSessao());

    // A stored session wins; the key is then not read at all.
    aguardar(Api::esquecerSessao());
    aguardar(Cofre::gravar(u"sessao"_s, u"s-1"_s));
    aguardar(Api::carregarSessao());
    QVERIFY(Api::temSessao() && !Api::temChave());

    aguardar(Api::esquecerSessao());
    QVERIFY(!Api::temSessao());
    QCOMPARE(aguardar(Cofre::ler(u"sessao"_s)), std::nullopt);
    QCOMPARE(aguardar(Cofre::ler(u"chave_proxy"_s)), std::optional(chave));

    aguardar(Api::guardarSessao(QString()));
    QVERIFY2(!Api::temSessao(), "an empty token is not a session");
}

void TestApi::formaDoErro() {
    const ErroApi e(u"limite"_s, 429,
                    objeto(uR"({"janela":"semana","libera_em":12.7,"campo":"email"})"_s));
    QCOMPARE(e.texto(), u"ErroApi(limite, http 429)"_s);
    QCOMPARE(e.janela(), std::optional(u"semana"_s));
    QCOMPARE(e.liberaEm(), std::optional<qint64>(12));
    QCOMPARE(e.campo(), std::optional(u"email"_s));
    QVERIFY(!e.semRede());
    QCOMPARE(textoDoErro(e), u"limite: http 429"_s);

    const ErroApi vazio(u"rede"_s, 0);
    QVERIFY(vazio.semRede());
    QVERIFY(!vazio.janela() && !vazio.liberaEm() && !vazio.campo());
    const ErroApi tipos(u"x"_s, 400, objeto(uR"({"janela":5,"campo":null})"_s));
    QVERIFY(!tipos.janela() && !tipos.campo());
    QVERIFY(!e.grandeDemais() && !vazio.grandeDemais());

    // The code stays "geral"; the log line names the cause.
    const ErroApi grande = ErroApi::grandeDemais(401);
    QCOMPARE(grande.texto(), u"ErroApi(geral, http 401)"_s);
    QVERIFY(grande.grandeDemais() && !grande.semRede() && grande.corpo().isEmpty());
    QCOMPARE(textoDoErro(grande), u"geral: http 401, resposta grande demais"_s);
}

void TestApi::palavrasDoErro_data() {
    QTest::addColumn<std::shared_ptr<std::exception>>("erro");
    QTest::addColumn<QString>("doServico");
    QTest::addColumn<QString>("geral");
    const auto linha = [](const char* nome, std::shared_ptr<std::exception> erro,
                          const QString& doServico, const QString& geral) {
        QTest::newRow(nome) << erro << doServico << geral;
    };
    linha("sem rede", std::make_shared<ErroApi>(u"rede"_s, 0), u"erro_rede"_s, u"erro_geral"_s);
    linha("rede do envio", std::make_shared<Erro>(u"rede"_s, u"reset"_s), u"erro_rede"_s,
          u"erro_geral"_s);
    linha("geral", std::make_shared<ErroApi>(u"geral"_s, 500), u"erro_geral"_s, u"erro_geral"_s);
    linha("codigo do servico", std::make_shared<ErroApi>(u"saldo"_s, 200), u"erro_geral"_s,
          u"erro_geral"_s);
    linha("grande", std::make_shared<ErroApi>(ErroApi::grandeDemais(200)), u"erro_grande_demais"_s,
          u"erro_grande_demais"_s);
    linha("grande do download", std::make_shared<RespostaGrandeDemais>(u"x"_s),
          u"erro_grande_demais"_s, u"erro_grande_demais"_s);
    linha("outra falha", std::make_shared<std::runtime_error>("x"), u"erro_geral"_s,
          u"erro_geral"_s);
}

// The words the screens show for a failed call: the connection, an answer too large, or the
// general ones; "geral" alone says nothing of the size.
void TestApi::palavrasDoErro() {
    QFETCH(std::shared_ptr<std::exception>, erro);
    QFETCH(QString, doServico);
    QFETCH(QString, geral);
    QCOMPARE(chaveDoErroDoServico(*erro), doServico);
    QCOMPARE(chaveDoErroGeral(*erro), geral);
}

namespace {
// A line of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
qint64 memoriaDoProcesso(const QByteArray& campo) {
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& linha : f.readAll().split('\n'))
        if (linha.startsWith(campo + ':'))
            return linha.mid(campo.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Runs one call to its end; "ok", or the error's kind, code and status, and "grande" for an
// answer marked as too large.
QString desfechoDe(const ChamadaSemFim& chamada) {
    try {
        aguardar(chamada());
    } catch (const ErroApi& e) {
        return u"ErroApi %1 %2%3"_s.arg(e.codigo())
            .arg(e.status())
            .arg(e.grandeDemais() ? u" grande"_s : QString());
    } catch (const Erro& e) {
        return u"%1 %2%3"_s.arg(e.nomeDoTipo(), e.codigo(),
                                foiGrandeDemais(e) ? u" grande"_s : QString());
    }
    return u"ok"_s;
}
} // namespace

void TestApi::corpoGrandeDemaisEAbortado_data() {
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<CorpoLongo>("corpo");
    QTest::addColumn<ChamadaSemFim>("chamada");
    QTest::addColumn<QString>("desfecho");
    QTest::addColumn<qint64>("maxEnviado"); // what the fake may have sent before the hang-up

    // Kernel buffers on loopback hold a few MiB that the client never read.
    const qint64 folga = qint64(16) * 1024 * 1024;
    const qint64 dezGiB = qint64(10) * 1024 * 1024 * 1024;
    const qint64 json = maxCorpoDaResposta;
    const qint64 zip = maxCorpoDoProjeto;
    const ChamadaSemFim uso = []() -> QCoro::Task<> { co_await Api::uso(); };
    const ChamadaSemFim pedir = []() -> QCoro::Task<> { co_await Api::pedir(u"uso.php"_s); };
    const ChamadaSemFim baixar = []() -> QCoro::Task<> { co_await Api::baixarProjeto(7); };
    const auto linha = [](const char* nome, const QString& caminho, CorpoLongo corpo,
                          const ChamadaSemFim& chamada, const QString& desfecho, qint64 max) {
        QTest::newRow(nome) << caminho << corpo << chamada << desfecho << max;
    };
    const QString usoPhp = u"/api/uso.php"_s;
    const QString projetos = u"/api/projetos.php"_s;
    // The answer was there: too large for the app, which is no failure of the connection.
    linha("json sem fim", usoPhp, {}, uso, u"ErroApi geral 200 grande"_s, json + folga);
    // The announced length alone is enough to refuse it.
    linha("json anuncia 10 GiB", usoPhp, {.anunciado = dezGiB}, uso, u"ErroApi geral 200 grande"_s,
          folga);
    linha("json um byte além", usoPhp, {.tamanho = json + 1}, uso, u"ErroApi geral 200 grande"_s,
          json + 1);
    linha("json anuncia um byte além", usoPhp, {.tamanho = json + 1, .anunciado = json + 1}, uso,
          u"ErroApi geral 200 grande"_s, json + 1);
    linha("json no limite", usoPhp, {.tamanho = json}, pedir, u"ok"_s, json);
    // Neither the lost-session nor the usage-limit hook runs for a reply that was not read.
    // Qt hands a 401's headers on only with its body, so the body's size stops that one.
    linha("401 grande", usoPhp, {.status = 401, .anunciado = json + 1}, uso,
          u"ErroApi geral 401 grande"_s, json + folga);
    linha("429 grande", usoPhp, {.status = 429, .tamanho = json + 1}, uso,
          u"ErroApi geral 429 grande"_s, json + 1);
    // The download's own cap, and its own form: a plain Erro, as its transport failures.
    linha("zip anuncia 10 GiB", projetos, {.anunciado = dezGiB}, baixar,
          u"RespostaGrandeDemais geral grande"_s, folga);
    linha("zip um byte além", projetos, {.tamanho = zip + 1}, baixar,
          u"RespostaGrandeDemais geral grande"_s, zip + 1);
    linha("zip anuncia um byte além", projetos, {.tamanho = zip + 1, .anunciado = zip + 1}, baixar,
          u"RespostaGrandeDemais geral grande"_s, zip + 1);
}

// A body without end was read until the time limit, gigabytes of it; the call now gives up
// at its size cap, and memory rises by little more than the cap. The failure is the general
// one marked as too large, not "rede": the service was reached and answered.
void TestApi::corpoGrandeDemaisEAbortado() {
    QFETCH(QString, caminho);
    QFETCH(CorpoLongo, corpo);
    QFETCH(ChamadaSemFim, chamada);
    QFETCH(QString, desfecho);
    QFETCH(qint64, maxEnviado);
    m_servico->rotaCorpoLongo("GET", caminho, corpo);
    aguardar(Api::guardarSessao(u"s"_s));
    int perdas = 0;
    int limites = 0;
    Api::aoPerderSessao = [&perdas] { ++perdas; };
    Api::aoAtingirLimite = [&limites](const QString&, std::optional<qint64>) { ++limites; };

    // The peak is measured from here: writing 5 to clear_refs resets it to what is resident.
    QFile zerar(u"/proc/self/clear_refs"_s);
    QVERIFY(zerar.open(QIODevice::WriteOnly) && zerar.write("5") == 1);
    zerar.close();
    const qint64 antes = memoriaDoProcesso("VmRSS");
    const QString visto = desfechoDe(chamada);
    const qint64 pico = memoriaDoProcesso("VmHWM");
    const qint64 enviado = m_servico->enviadosLongos();
    const QString relato =
        u"%1; the fake sent %2 MiB; resident before %3 MiB, peak %4 MiB"_s.arg(visto)
            .arg(enviado >> 20)
            .arg(antes >> 20)
            .arg(pico >> 20);
    qInfo("%s", qPrintable(relato));
    QVERIFY2(visto == desfecho, qPrintable(relato));
    QVERIFY2(enviado <= maxEnviado, qPrintable(relato));
    // Loose: the sanitizers' allocator keeps freed blocks resident for a while.
    QVERIFY2(antes > 0 && pico - antes < 12 * maxCorpoDaResposta, qPrintable(relato));
    QCOMPARE(perdas, 0);
    QCOMPARE(limites, 0);
    QVERIFY(Api::temSessao());
}

QTEST_GUILESS_MAIN(TestApi)
#include "test_api.moc"
