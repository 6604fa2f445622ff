// ctest-labels: agente painel navegador
// ctest-timeout: 600
// The panel server as the browser's side panel meets it: Debian's Chromium, headless, driven
// over its debugging protocol. With web security off (as the extension's host permission lets
// the side panel skip CORS) a page reads the event stream while the turn runs; with web
// security on, a page of another origin cannot get past the preflight.
#include "agente/painel/painel_local.h"
#include "fakes/agente_falso.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/painel_teste.h"
#include "support/processos_teste.h"

#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QWebSocket>

#include <memory>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

using B = BancadaDoPainel;
using F = AgenteFalso;

namespace {

const QString kChromium = u"/usr/bin/chromium"_s;

// One headless browser with a profile of its own, showing `endereco`, and a debugging
// connection to that page: calls answered by id, events kept in arrival order.
class Navegador {
public:
    Navegador(const QString& perfil, const QString& endereco, bool semSeguranca) {
        QStringList args{u"--headless"_s,
                         u"--disable-gpu"_s,
                         u"--no-first-run"_s,
                         u"--no-default-browser-check"_s,
                         u"--disable-extensions"_s,
                         u"--disable-sync"_s,
                         u"--disable-background-networking"_s,
                         u"--disable-component-update"_s,
                         u"--password-store=basic"_s,
                         u"--remote-debugging-port=0"_s,
                         u"--user-data-dir="_s + perfil};
        if (semSeguranca)
            args << u"--disable-web-security"_s;
        // The sandbox refuses to run as root.
        if (::geteuid() == 0)
            args << u"--no-sandbox"_s;
        args << endereco;
        m_perfil = perfil;
        m_filho = std::make_unique<FilhoSozinho>(kChromium, args);
    }

    // Connects to the page showing an address that begins with `prefixo`; "" or the reason.
    QString conectar(const QString& prefixo) {
        const QString arquivo = m_perfil + u"/DevToolsActivePort"_s;
        if (!esperarAte(
                [&] { return QFileInfo::exists(arquivo) && !lerArquivo(arquivo).isEmpty(); },
                90000))
            return u"the browser wrote no DevToolsActivePort"_s;
        const int porta = lerArquivo(arquivo).split('\n').first().toInt();
        QString alvo;
        QByteArray lista;
        esperarAte(
            [&] {
                QNetworkAccessManager rede;
                QNetworkRequest pedido(QUrl(u"http://127.0.0.1:%1/json/list"_s.arg(porta)));
                pedido.setTransferTimeout(10000);
                std::unique_ptr<QNetworkReply> r(rede.get(pedido));
                esperarAte([&] { return r->isFinished(); }, 15000);
                lista = r->readAll();
                for (const QJsonValue& t : QJsonDocument::fromJson(lista).array())
                    if (t[u"type"_s] == u"page"_s && t[u"url"_s].toString().startsWith(prefixo))
                        alvo = t[u"webSocketDebuggerUrl"_s].toString();
                return !alvo.isEmpty();
            },
            60000);
        if (alvo.isEmpty())
            return u"no page at "_s + prefixo + u" among: "_s + QString::fromUtf8(lista.left(2000));
        QObject::connect(&m_ws, &QWebSocket::textMessageReceived, &m_ws, [this](const QString& t) {
            const QJsonObject msg = QJsonDocument::fromJson(t.toUtf8()).object();
            if (msg.contains(u"id"_s))
                m_respostas.insert(msg[u"id"_s].toInt(), msg);
            else
                m_eventos << msg;
        });
        m_ws.open(QUrl(alvo));
        if (!esperarAte([&] { return m_ws.state() == QAbstractSocket::ConnectedState; }, 15000))
            return u"debugger connection: "_s + m_ws.errorString();
        return {};
    }

    // The result of a call, or {"error": ...} when none came in time.
    QJsonObject chamar(const QString& metodo, const QJsonObject& params = {}, int ms = 60000) {
        const int id = ++m_id;
        m_ws.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{u"id"_s, id}, {u"method"_s, metodo}, {u"params"_s, params}})
                .toJson(QJsonDocument::Compact)));
        if (!esperarAte([&] { return m_respostas.contains(id); }, ms))
            return {{u"error"_s, u"no answer to "_s + metodo}};
        return m_respostas.take(id);
    }

    // The value of a script's promise; a failure is recorded in `erro`.
    QJsonValue avaliar(const QString& script, QString& erro) {
        const QJsonObject r = chamar(
            u"Runtime.evaluate"_s,
            {{u"expression"_s, script}, {u"awaitPromise"_s, true}, {u"returnByValue"_s, true}},
            120000);
        const QJsonObject resultado = r[u"result"_s].toObject();
        if (r.contains(u"error"_s) || resultado.contains(u"exceptionDetails"_s))
            erro = QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact));
        return resultado[u"result"_s][u"value"_s];
    }

    const QList<QJsonObject>& eventos() const { return m_eventos; }
    QString saida() {
        return QString::fromLocal8Bit(m_filho->processo().readAllStandardError().right(2000));
    }

private:
    QString m_perfil;
    std::unique_ptr<FilhoSozinho> m_filho;
    QWebSocket m_ws;
    int m_id = 0;
    QHash<int, QJsonObject> m_respostas;
    QList<QJsonObject> m_eventos;
};

} // namespace

class TestPainelChromium : public QObject {
    Q_OBJECT
private slots:
    void init() { TV_EXIGIR(Componentes::falta(kChromium, u"chromium"_s)); }
    void painelSemCorsLeOFluxo();
    void outraOrigemParaNoPreflight();
};

void TestPainelChromium::painelSemCorsLeOFluxo() {
    B b;
    b.agente(B::mais(B::ateAbrir(), B::turno({B::pedaco(u"Primeira parte"_s), F::dorme(2500),
                                              B::pedaco(u" e o resto."_s)})));
    Navegador nav(b.amb.raiz() + u"/perfil"_s, u"about:blank"_s, true);
    const QString falhou = nav.conectar(u"about:blank"_s);
    QVERIFY2(falhou.isEmpty(), qPrintable(falhou + nav.saida()));

    // Reads the stream as the side panel does; at the first "fala" it asks for a second turn
    // and for the state, while the first turn still runs.
    const QString script = uR"((async () => {
  const base = 'http://127.0.0.1:%1';
  const h = {'x-tolvendo': '%2'};
  const estado = await (await fetch(base + '/estado', {method: 'POST', headers: h})).json();
  const semToken = (await fetch(base + '/estado', {method: 'POST'})).status;
  const r = await fetch(base + '/mensagem', {method: 'POST', headers: h,
                                            body: JSON.stringify({texto: 'oi'})});
  const leitor = r.body.getReader();
  const dec = new TextDecoder();
  let resto = '', eventos = [], concorrente = null, trabalhando = null;
  for (;;) {
    const {value, done} = await leitor.read();
    if (done) break;
    resto += dec.decode(value, {stream: true});
    let i;
    while ((i = resto.indexOf('\n\n')) >= 0) {
      const ev = JSON.parse(resto.slice(6, i));
      resto = resto.slice(i + 2);
      eventos.push(ev);
      if (ev.tipo === 'fala' && concorrente === null) {
        concorrente = (await fetch(base + '/mensagem', {method: 'POST', headers: h,
                                   body: JSON.stringify({texto: 'outra'})})).status;
        trabalhando = (await (await fetch(base + '/estado', {headers: h})).json()).trabalhando;
      }
    }
  }
  return {estado, semToken, status: r.status, tipo: r.headers.get('content-type'),
          eventos, concorrente, trabalhando};
})())"_s.arg(b.painel->porta())
                               .arg(b.painel->token());
    QString erro;
    const QJsonObject r = nav.avaliar(script, erro).toObject();
    QVERIFY2(erro.isEmpty(), qPrintable(erro + b.estado()));
    QCOMPARE(r[u"estado"_s][u"ok"_s], true);
    QCOMPARE(r[u"estado"_s][u"trabalhando"_s], false);
    QCOMPARE(r[u"semToken"_s].toInt(), 403);
    QCOMPARE(r[u"status"_s].toInt(), 200);
    QCOMPARE(r[u"tipo"_s], u"text/event-stream"_s);
    QCOMPARE(r[u"concorrente"_s].toInt(), 409);
    // The first "fala" arrived while the turn was still running.
    QCOMPARE(r[u"trabalhando"_s], true);
    QStringList tipos;
    for (const QJsonValue& e : r[u"eventos"_s].toArray())
        tipos << e[u"tipo"_s].toString();
    QCOMPARE(tipos, (QStringList{u"fala"_s, u"fala"_s, u"fim"_s}));
    QCOMPARE(r[u"eventos"_s][0][u"texto"_s], u"Primeira parte"_s);
    QCOMPARE(r[u"eventos"_s][2][u"texto"_s], u"Primeira parte e o resto."_s);
}

void TestPainelChromium::outraOrigemParaNoPreflight() {
    B b;
    // A page of another origin on this machine.
    QHttpServer pagina;
    pagina.setMissingHandler([](const QHttpServerRequest&, QHttpServerResponder&& r) {
        r.write("<!doctype html><title>outra</title>", "text/html");
    });
    const quint16 porta = pagina.listen(QHostAddress::LocalHost, 0);
    QVERIFY(porta != 0);
    const QString origem = u"http://127.0.0.1:%1/"_s.arg(porta);
    Navegador nav(b.amb.raiz() + u"/perfil"_s, origem, false);
    const QString falhou = nav.conectar(origem);
    QVERIFY2(falhou.isEmpty(), qPrintable(falhou + nav.saida()));
    QVERIFY(!nav.chamar(u"Network.enable"_s).contains(u"error"_s));

    const QString script = uR"((async () => {
  try {
    const r = await fetch('http://127.0.0.1:%1/estado', {method: 'POST',
                                                      headers: {'x-tolvendo': '%2'}});
    return 'servido ' + r.status + ' ' + await r.text();
  } catch (e) {
    return 'recusado: ' + e;
  }
})())"_s.arg(b.painel->porta())
                               .arg(b.painel->token());
    QString erro;
    const QString r = nav.avaliar(script, erro).toString();
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
    QVERIFY2(r.startsWith(u"recusado: "_s), qPrintable(r));

    // The browser's own account: the preflight (which carries no token) got 403. Chromium
    // reports that answer either as a response of type "Preflight" or only in its extra-info
    // event, which can come after the failure; nothing else in this page can get a 403.
    QString corsErro;
    bool viu403 = false;
    esperarAte(
        [&] {
            for (const QJsonObject& e : nav.eventos()) {
                const QString metodo = e[u"method"_s].toString();
                const QJsonValue params = e[u"params"_s];
                if (metodo == u"Network.loadingFailed"_s)
                    corsErro = params[u"corsErrorStatus"_s][u"corsError"_s].toString();
                if (metodo == u"Network.responseReceived"_s &&
                    params[u"type"_s] == u"Preflight"_s &&
                    params[u"response"_s][u"status"_s].toInt() == 403)
                    viu403 = true;
                if (metodo == u"Network.responseReceivedExtraInfo"_s &&
                    params[u"statusCode"_s].toInt() == 403)
                    viu403 = true;
            }
            return !corsErro.isEmpty() && viu403;
        },
        10000);
    QStringList vistos;
    for (const QJsonObject& e : nav.eventos())
        vistos << e[u"method"_s].toString();
    // Chromium names the first thing it found missing (the allow-origin header, or the status).
    QVERIFY2(corsErro.startsWith(u"Preflight"_s),
             qPrintable(corsErro + u" after "_s + vistos.join(u' ')));
    QVERIFY2(viu403, qPrintable(vistos.join(u' ')));
}

QTEST_GUILESS_MAIN(TestPainelChromium)
#include "test_painel_chromium.moc"
