// ctest-labels: nucleo
// Browser sign-in with the browser replaced by the test: the address handed to the opener,
// the local server's routes and headers as Qt's network client sees them, the code check,
// closing, and the two failures.
#include "base/erro.h"
#include "maquina/processos.h"
#include "nucleo/config_remota.h"
#include "nucleo/entrada_pelo_navegador.h"
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What pedirTarefa copies out of a reply, so that it can be read after the reply and its manager
// are gone.
struct Resposta {
    // Stays 0 when no HTTP answer arrived, since the missing attribute converts to 0.
    int status = 0;
    // Qt also reports 403 and 404 as network errors, so the tests judge by status and this one
    // only feeds the failure message.
    QNetworkReply::NetworkError erro = QNetworkReply::NoError;
    QByteArray corpo;
    QHash<QByteArray, QByteArray> cabecalhos; // names in lower case

    QString descrever() const {
        return u"status %1, error %2, body %3"_s.arg(status).arg(int(erro)).arg(
            QString::fromUtf8(corpo.left(200)));
    }
};

// The parameters are taken by value because the coroutine suspends: a reference could outlive what
// the caller passed. The manager is declared before the reply, so the reply is destroyed first.
QCoro::Task<Resposta> pedirTarefa(QByteArray metodo, QUrl url, QByteArray corpo) {
    QNetworkAccessManager rede;
    QNetworkRequest pedido(url);
    pedido.setTransferTimeout(30000);
    // Each request with a body is labelled JSON, even the row that sends form text, so a refusal
    // there cannot come from the header.
    if (!corpo.isEmpty())
        pedido.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // A custom verb lets GET carry a body and sends PUT and DELETE down the same path as POST.
    std::unique_ptr<QNetworkReply> r(rede.sendCustomRequest(pedido, metodo, corpo));
    // Suspends instead of blocking, because the network manager needs the event loop to make
    // progress.
    co_await qCoro(r.get()).waitForFinished();
    Resposta resposta;
    resposta.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    resposta.erro = r->error();
    resposta.corpo = r->readAll();
    // HTTP header names ignore case, so they are lowered here and looked up in lower case. If a
    // name came twice, the later value would replace the earlier one.
    for (const auto& [nome, valor] : r->rawHeaderPairs())
        resposta.cabecalhos.insert(nome.toLower(), valor);
    co_return resposta;
}

// Blocking form for the tests: aguardar waits until the coroutine has finished and hands back its
// result.
Resposta pedir(const QByteArray& metodo, const QUrl& url, const QByteArray& corpo = {}) {
    return aguardar(pedirTarefa(metodo, url, corpo));
}

QByteArray corpoDe(const QString& codigo, const QString& token) {
    return QJsonDocument(QJsonObject{{u"codigo"_s, codigo}, {u"token"_s, token}})
        .toJson(QJsonDocument::Compact);
}

// One attempt whose opener records the address instead of starting a browser.
class Tentativa {
public:
    // The opener has to be in place before entrar is called, and entrar has to reach it before it
    // first suspends, because the lines after it read the recorded address. Without that the code
    // would be empty and the port 0. The hook holds this object's address, so an attempt must stay
    // where it was built.
    explicit Tentativa(bool google = false, bool abre = true) {
        costuras().abrirEndereco = [this, abre](const QUrl& url) {
            m_endereco = url;
            return abre;
        };
        m_tarefa.emplace(EntradaPeloNavegador::entrar(google));
        // The parameters sit behind the '#', where QUrl::query() does not see them. From a
        // fragment such as /entrar?app=X&porta=41234 the section after the first question mark is
        // app=X&porta=41234.
        const QUrlQuery dados(m_endereco.fragment().section(u'?', 1));
        m_codigo = dados.queryItemValue(u"app"_s);
        // A missing or out-of-range port becomes 0.
        m_porta = dados.queryItemValue(u"porta"_s).toUShort();
    }

    const QUrl& endereco() const { return m_endereco; }
    const QString& codigo() const { return m_codigo; }
    quint16 porta() const { return m_porta; }
    // The path may bring a query along, as in /pronto?x=1. It is filled in last, so a percent sign
    // in it is not taken for a placeholder.
    QUrl local(const QString& caminho) const {
        return QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_porta).arg(caminho));
    }
    // Sends the bytes as they are, so a test can post a wrong code or something that is not JSON.
    Resposta postar(const QByteArray& corpo) const {
        return pedir("POST", local(u"/token"_s), corpo);
    }
    // The call's outcome (its exception rethrown).
    QString resultado() { return aguardar(std::move(*m_tarefa), 120000); }

    // Whether the port still takes connections.
    bool aberta() const {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, m_porta);
        // A refused connection ends the wait early; the ten seconds are only the upper limit. The
        // socket closes on return, so the probe leaves no connection behind.
        return s.waitForConnected(10000);
    }

private:
    QUrl m_endereco;
    QString m_codigo;
    quint16 m_porta = 0;
    // Optional because the task can only start once the constructor has installed the opener.
    // resultado() moves it out, so an attempt can be awaited once.
    std::optional<QCoro::Task<QString>> m_tarefa;
};

} // namespace

// Most tests build a Tentativa, which starts a sign-in and records the address in place of a
// browser. They then talk to the local server at the port found in that address, and finally await
// the sign-in to see its token or its exception. The server's port is probed afterwards where
// closing matters. init and cleanup run around each data row, so rows share no environment.
class TestEntradaPeloNavegador : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void endereco_data();
    void endereco();
    void rotas_data();
    void rotas();
    void tokenCertoDevolveEFecha();
    void navegadorNaoAbre_data();
    void navegadorNaoAbre();
    void ninguemVolta();
    void pagina_data();
    void pagina();

private:
    std::unique_ptr<AmbienteTeste> m_amb;
};

void TestEntradaPeloNavegador::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    // The address handed to the opener must start with this base, which endereco checks. Nothing
    // is loaded from it, as the openers here only record.
    m_amb->definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
}

// QtTest runs this after a failed test too. The language and the remote configuration are global
// and pagina changes both, so they are put back here and not at the end of that test, which a
// failed check would skip.
void TestEntradaPeloNavegador::cleanup() {
    T::idioma = u"pt"_s;
    m_amb.reset();
    restaurarConfigRemota();
}

void TestEntradaPeloNavegador::endereco_data() {
    QTest::addColumn<bool>("google");
    QTest::newRow("conta") << false;
    QTest::newRow("google") << true;
}

// Two attempts run side by side, which shows that each has its own port and code and that a token
// reaches the attempt it was posted to.
void TestEntradaPeloNavegador::endereco() {
    QFETCH(bool, google);
    Tentativa t(google);
    // Replaces the global opener, which is harmless to the first attempt: it has already recorded
    // its address.
    Tentativa outra(google);
    const QString texto = t.endereco().toString();
    // Anchored at both ends, so an extra parameter fails. Group 1 is the code of exactly 32
    // letters or digits, group 2 the port; the google part is optional here and is tied to the
    // flag below.
    static const QRegularExpression forma(
        uR"(^http://127\.0\.0\.1:9/app/#/entrar\?app=([A-Za-z0-9]{32})&porta=(\d+)(&google=1)?$)"_s);
    const auto m = forma.match(texto);
    QVERIFY2(m.hasMatch(), qPrintable(texto));
    QCOMPARE(m.captured(2).toUShort(), t.porta());
    QCOMPARE(texto.endsWith(u"&google=1"_s), google);
    // Both servers are listening at this point, so equal ports would mean that an address names
    // the wrong one.
    QVERIFY(t.porta() != outra.porta());
    QVERIFY(t.codigo() != outra.codigo());

    QCOMPARE(t.postar(corpoDe(t.codigo(), u"tok-a"_s)).status, 200);
    QCOMPARE(outra.postar(corpoDe(outra.codigo(), u"tok-b"_s)).status, 200);
    // The tokens differ, so a mix-up between the attempts would show.
    QCOMPARE(t.resultado(), u"tok-a"_s);
    QCOMPARE(outra.resultado(), u"tok-b"_s);
}

// Bodies are given by name because they hold the attempt's code, which does not exist until the
// row runs. An empty type means that the content type is not checked.
void TestEntradaPeloNavegador::rotas_data() {
    QTest::addColumn<QByteArray>("metodo");
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<QString>("corpo"); // "certo", "vazio", "ultimo", "curto", "lista", "texto", ""
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("tipo");
    QTest::newRow("token vazio") << QByteArray("POST") << u"/token"_s << u"vazio"_s << 403
                                 << QByteArray("application/json");
    // Catches a comparison that stops before the final character.
    QTest::newRow("codigo com o ultimo diferente")
        << QByteArray("POST") << u"/token"_s << u"ultimo"_s << 403
        << QByteArray("application/json");
    // The 31 characters are a true prefix of the code, so a comparison over the shorter length
    // would let them in.
    QTest::newRow("codigo de 31") << QByteArray("POST") << u"/token"_s << u"curto"_s << 403
                                  << QByteArray("application/json");
    QTest::newRow("corpo lista") << QByteArray("POST") << u"/token"_s << u"lista"_s << 403
                                 << QByteArray("application/json");
    QTest::newRow("corpo nao json")
        << QByteArray("POST") << u"/token"_s << u"texto"_s << 403 << QByteArray("application/json");
    // The body is a valid one, so only the method can be the cause of the 404.
    QTest::newRow("GET token") << QByteArray("GET") << u"/token"_s << u"certo"_s << 404
                               << QByteArray();
    QTest::newRow("PUT token") << QByteArray("PUT") << u"/token"_s << u"certo"_s << 404
                               << QByteArray();
    // Catches a route matched by its beginning: /tokens starts with /token.
    QTest::newRow("outro caminho")
        << QByteArray("POST") << u"/tokens"_s << u"certo"_s << 404 << QByteArray();
    QTest::newRow("pagina com query")
        << QByteArray("GET") << u"/pronto?x=1"_s << QString() << 200 << QByteArray("text/html");
    // Even with the right code in the body, a post to the page answers with the page and must not
    // finish the sign-in.
    QTest::newRow("pagina por POST")
        << QByteArray("POST") << u"/pronto"_s << u"certo"_s << 200 << QByteArray("text/html");
    QTest::newRow("pagina por DELETE")
        << QByteArray("DELETE") << u"/pronto"_s << QString() << 200 << QByteArray("text/html");
}

// Sends one request that must not complete the attempt, checks its answer, then completes the
// attempt with a correct post. The final token proves that the first request neither ended nor
// spoiled the wait.
void TestEntradaPeloNavegador::rotas() {
    QFETCH(QByteArray, metodo);
    QFETCH(QString, caminho);
    QFETCH(QString, corpo);
    QFETCH(int, status);
    QFETCH(QByteArray, tipo);
    Tentativa t;
    QString ultimoTrocado = t.codigo();
    // Picks a letter sure to differ: a final A becomes B, anything else becomes A. Length and
    // alphabet stay valid, so only the value is wrong.
    ultimoTrocado.back() = ultimoTrocado.back() == u'A' ? u'B' : u'A';
    // The valid body carries tok-errado. If a route that should ignore it took it, the sign-in
    // would return that token instead of tok-certo.
    const QHash<QString, QByteArray> corpos{
        {u"certo"_s, corpoDe(t.codigo(), u"tok-errado"_s)},
        {u"vazio"_s, corpoDe(t.codigo(), QString())},
        {u"ultimo"_s, corpoDe(ultimoTrocado, u"tok"_s)},
        {u"curto"_s, corpoDe(t.codigo().left(31), u"tok"_s)},
        {u"lista"_s, QJsonDocument(QJsonArray{t.codigo(), u"tok"_s}).toJson()},
        {u"texto"_s, "codigo=" + t.codigo().toUtf8() + "&token=tok"},
    };

    // A row without a body name finds no entry, and value() then gives an empty array: no body is
    // sent.
    const Resposta r = pedir(metodo, t.local(caminho), corpos.value(corpo));
    QVERIFY2(r.status == status, qPrintable(r.descrever()));
    // These three headers are required on each answer, refusals and 404 included.
    QCOMPARE(r.cabecalhos.value("cache-control"), QByteArray("no-store"));
    QCOMPARE(r.cabecalhos.value("x-frame-options"), QByteArray("DENY"));
    QCOMPARE(r.cabecalhos.value("referrer-policy"), QByteArray("no-referrer"));
    // A prefix check leaves room for a charset after the type; an empty expected type matches
    // anything.
    QVERIFY2(r.cabecalhos.value("content-type").startsWith(tipo),
             qPrintable(r.cabecalhos.value("content-type")));
    if (status == 403)
        QCOMPARE(QJsonDocument::fromJson(r.corpo).object(), (QJsonObject{{u"ok"_s, false}}));
    if (status == 404)
        QVERIFY(r.corpo.isEmpty());
    if (status == 200)
        QVERIFY(r.corpo.contains("<h1"));

    // The attempt goes on: the right post still completes it.
    QCOMPARE(t.postar(corpoDe(t.codigo(), u"tok-certo"_s)).status, 200);
    QCOMPARE(t.resultado(), u"tok-certo"_s);
}

void TestEntradaPeloNavegador::tokenCertoDevolveEFecha() {
    Tentativa t;
    // Shows that the probe can succeed, so the refusal at the end means something. It also shows
    // that a connection that sends nothing does not use up the attempt.
    QVERIFY(t.aberta());
    const Resposta r = t.postar(corpoDe(t.codigo(), u"tok-123"_s));
    QVERIFY2(r.status == 200, qPrintable(r.descrever()));
    QCOMPARE(QJsonDocument::fromJson(r.corpo).object(), (QJsonObject{{u"ok"_s, true}}));
    QCOMPARE(t.resultado(), u"tok-123"_s);
    // Probed after the result, since the sign-in must have closed its server by the time it
    // returns.
    QVERIFY(!t.aberta());
}

void TestEntradaPeloNavegador::navegadorNaoAbre_data() {
    QTest::addColumn<bool>("lanca");
    QTest::newRow("abridor diz que nao") << false;
    QTest::newRow("abridor falha") << true;
}

// An opener that returns false and one that throws must look the same to the caller: an
// ErroProcesso with the same code and detail. The Erro thrown inside must not come through. The
// test awaits the sign-in itself, as there is no attempt to keep going.
void TestEntradaPeloNavegador::navegadorNaoAbre() {
    QFETCH(bool, lanca);
    QUrl visto;
    costuras().abrirEndereco = [&](const QUrl& url) -> bool {
        visto = url;
        if (lanca)
            throw Erro(u"xdg-open"_s);
        return false;
    };
    try {
        aguardar(EntradaPeloNavegador::entrar(false));
        QFAIL("the sign-in returned without a browser");
    } catch (const ErroProcesso& e) {
        QCOMPARE(e.codigo(), u"navegador"_s);
        QCOMPARE(e.detalhe(), u"não foi possível abrir o navegador"_s);
    }
    const quint16 porta =
        QUrlQuery(visto.fragment().section(u'?', 1)).queryItemValue(u"porta"_s).toUShort();
    // The address already names a port when the opener is called. Without this check a missing
    // port would be 0, the connection would fail and the last check would pass for nothing.
    QVERIFY(porta != 0);
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, porta);
    QVERIFY2(!s.waitForConnected(10000), "the server still listens");
}

// The limit is set before the attempt is built, because building it starts the sign-in. The wrong
// post has to be answered within those 300 ms.
void TestEntradaPeloNavegador::ninguemVolta() {
    costuras().limiteDaEntrada = 300ms;
    Tentativa t;
    // A wrong post does not end the wait early.
    QCOMPARE(t.postar(corpoDe(u"x"_s.repeated(32), u"tok"_s)).status, 403);
    try {
        t.resultado();
        QFAIL("the sign-in returned a token");
    } catch (const ErroPrazo& e) {
        // The same code as when the browser does not open; the exception type and the detail tell
        // the two failures apart.
        QCOMPARE(e.codigo(), u"navegador"_s);
        QCOMPARE(e.detalhe(), u"ninguém voltou do navegador"_s);
    }
    QVERIFY(!t.aberta());
}

void TestEntradaPeloNavegador::pagina_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<QString>("marca");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("pronto");
    QTest::addColumn<QString>("fechar");
    QTest::newRow("pt") << u"pt"_s << u"Tolvendo"_s << u"Tolvendo"_s
                        << u"Pronto, pode voltar ao aplicativo"_s
                        << u"Esta aba já pode ser fechada."_s;
    QTest::newRow("en") << u"en"_s << u"Tolvendo"_s << u"Tolvendo"_s << u"Done — back to the app"_s
                        << u"You can close this tab."_s;
    // The brand comes from configuration and lands in HTML: angle brackets and the ampersand must
    // turn into entities, while the single quotes stay as they are.
    QTest::newRow("marca com script")
        << u"pt"_s << u"<script>fetch('//x/'+location)</script> & cia"_s
        << u"&lt;script&gt;fetch('//x/'+location)&lt;/script&gt; &amp; cia"_s
        << u"Pronto, pode voltar ao aplicativo"_s << u"Esta aba já pode ser fechada."_s;
}

void TestEntradaPeloNavegador::pagina() {
    QFETCH(QString, idioma);
    QFETCH(QString, marca);
    QFETCH(QString, titulo);
    QFETCH(QString, pronto);
    QFETCH(QString, fechar);
    // Brand and language are both set before the attempt starts, so the page is built from them.
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson({{u"marca"_s, marca}})));
    T::idioma = idioma;
    Tentativa t;
    const Resposta r = pedir("GET", t.local(u"/pronto"_s));
    QVERIFY2(r.status == 200, qPrintable(r.descrever()));
    const QString html = QString::fromUtf8(r.corpo);
    QVERIFY2(html.contains(u"<html lang=\"%1\">"_s.arg(idioma)), qPrintable(html.left(200)));
    QVERIFY2(html.contains(u"<title>"_s + titulo + u"</title>"_s), qPrintable(html.left(400)));
    // Matching from the closing bracket of the opening tag allows the heading to have attributes.
    QVERIFY(html.contains(u">"_s + pronto + u"</h1>"_s));
    QVERIFY(html.contains(u"<p>"_s + fechar + u"</p>"_s));
    // The failure text sits in the script as a JSON string.
    const QByteArray falhou =
        QJsonDocument(QJsonArray{T::x(u"navegador_falhou"_s)}).toJson(QJsonDocument::Compact);
    // A JSON document cannot be a bare string here, so the text was wrapped in an array; dropping
    // the first and last byte removes the brackets and keeps the quotes and escapes.
    QVERIFY(r.corpo.contains(falhou.mid(1, falhou.size() - 2)));
    // Exactly one script element: ours.
    QCOMPARE(html.count(u"<script"_s), 1);

    // Loading the page does not use up the attempt.
    QCOMPARE(t.postar(corpoDe(t.codigo(), u"tok"_s)).status, 200);
    QCOMPARE(t.resultado(), u"tok"_s);
}

QTEST_GUILESS_MAIN(TestEntradaPeloNavegador)
#include "test_entrada_pelo_navegador.moc"
