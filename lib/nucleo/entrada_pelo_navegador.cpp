/*
 * Runs one browser sign-in as a coroutine that waits on a small local HTTP server. entrar binds
 * the server and owns the attempt, and _rodar opens the service's page and then waits on
 * m_resultado. The browser comes back to "/pronto", whose script posts the code and token to
 * "/token", where _atender checks the code and completes the result. The timer fails that same
 * result when nobody comes back. Each ending goes through _fechar, which can be repeated without
 * harm. The request handler must be in place before the browser is opened.
 */
#include "nucleo/entrada_pelo_navegador.h"

#include "base/costuras.h"
#include "base/erro.h"
#include "base/json_ordenado.h"
#include "base/sorteio.h"
#include "maquina/processos.h"
#include "nucleo/config_remota.h"
#include "nucleo/leitura_json.h"
#include "nucleo/textos.h"
#include "plataforma/abrir_endereco.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kTamanhoDoCodigo = 32;

// A text as a JavaScript string literal that cannot end the script element around it.
QString literalDeScript(const QString& texto) {
    return textoEmJson(texto).replace(u'<', u"\\u003c"_s);
}

void responder(QHttpServerResponder& resposta, QHttpServerResponder::StatusCode status,
               const QByteArray& tipo, const QByteArray& corpo) {
    resposta.writeStatusLine(status);
    // The page carries the session token in its address: never cached, framed or referred.
    resposta.writeHeader("Cache-Control", "no-store");
    resposta.writeHeader("X-Frame-Options", "DENY");
    resposta.writeHeader("Referrer-Policy", "no-referrer");
    if (!tipo.isEmpty())
        resposta.writeHeader("Content-Type", tipo);
    resposta.writeHeader("Content-Length", QByteArray::number(corpo.size()));
    resposta.writeBody(corpo);
    // Pushed out now: the attempt may close the server, and its connections, right after.
    if (QTcpSocket* socket = resposta.socket())
        socket->flush();
}

} // namespace

EntradaPeloNavegador::EntradaPeloNavegador(std::unique_ptr<QHttpServer> servidor, quint16 porta,
                                           QString codigo)
    : m_servidor(std::move(servidor)), m_porta(porta), m_codigo(std::move(codigo)) {
    m_relogio.setSingleShot(true);
}

EntradaPeloNavegador::~EntradaPeloNavegador() {
    _fechar();
}

QCoro::Task<QString> EntradaPeloNavegador::entrar(bool google) {
    auto servidor = std::make_unique<QHttpServer>();
    // Port 0 lets the system pick a free port; the call returns the port chosen, or 0 when it
    // could not listen. Binding to the loopback address keeps other machines from connecting.
    const quint16 porta = servidor->listen(QHostAddress(QHostAddress::LocalHost), 0);
    if (porta == 0)
        throw Erro(u"navegador"_s, u"o servidor local não abriu"_s);
    // Owned by this frame: however the wait ends, the attempt is closed with it.
    std::unique_ptr<EntradaPeloNavegador> tentativa(
        new EntradaPeloNavegador(std::move(servidor), porta, _sorteio()));
    // Awaited here rather than handed back as a task, because this frame owns the attempt and must
    // stay alive until _rodar has finished with it.
    co_return co_await tentativa->_rodar(google);
}

QCoro::Task<QString> EntradaPeloNavegador::_rodar(bool google) {
    // No routes are registered on this server, so its missing handler receives each request and
    // _atender does the routing.
    m_servidor->setMissingHandler(
        [this](const QHttpServerRequest& pedido, QHttpServerResponder&& resposta) {
            _atender(pedido, std::move(resposta));
        });

    // The code and the port come after the "#", a part of the address that browsers keep to
    // themselves and do not send in the HTTP request; only script on the opened page can read
    // them.
    QString endereco = ConfigRemota::atual().enderecoEfetivo() + u"/app/#/entrar?app="_s +
                       m_codigo + u"&porta="_s + QString::number(m_porta);
    if (google)
        endereco += u"&google=1"_s;
    bool abriu = false;
    // An exception and a plain false are treated alike: both close the server and become the same
    // ErroProcesso.
    try {
        abriu = Plataforma::abrirEndereco(QUrl(endereco));
    } catch (...) {
        abriu = false;
    }
    if (!abriu) {
        _fechar();
        throw ErroProcesso(u"navegador"_s, u"não foi possível abrir o navegador"_s);
    }

    // The timer is a member, so this connection ends with the object whose address the lambda
    // captures.
    QObject::connect(&m_relogio, &QTimer::timeout, [this] {
        m_resultado.falhar(
            std::make_exception_ptr(ErroPrazo(u"navegador"_s, u"ninguém voltou do navegador"_s)));
        _fechar();
    });
    m_relogio.start(costuras().limiteDaEntrada);

    // The wait is on a copy while _atender and the timer complete m_resultado, so this relies on
    // copies of a Completador sharing one state.
    Completador<QString> resultado = m_resultado;
    try {
        QString token = co_await resultado;
        _fechar();
        co_return token;
    } catch (...) {
        _fechar();
        throw;
    }
}

void EntradaPeloNavegador::_atender(const QHttpServerRequest& pedido,
                                    QHttpServerResponder&& resposta) {
    const QString caminho = pedido.url().path();
    // The path holds neither query nor fragment, so the code and token are not seen here; the
    // page's script has to send them in a second request.
    if (caminho == u"/pronto"_s) {
        responder(resposta, QHttpServerResponder::StatusCode::Ok, "text/html; charset=utf-8",
                  _pagina().toUtf8());
        return;
    }
    if (caminho != u"/token"_s || pedido.method() != QHttpServerRequest::Method::Post) {
        responder(resposta, QHttpServerResponder::StatusCode::NotFound, {}, {});
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(pedido.body());
    // A body that is not a JSON object counts as an empty one: both texts are then empty, the
    // comparison fails on length (0 against 32) and the reply is 403.
    const QJsonObject corpo = doc.isObject() ? doc.object() : QJsonObject();
    const QString codigo = LerJson::texto(corpo, u"codigo"_s, QString());
    const QString token = LerJson::texto(corpo, u"token"_s, QString());
    const bool ok = _comparar(codigo, m_codigo) && !token.isEmpty();
    // The reply is written before concluir, because completing the result wakes _rodar, which
    // destroys the server together with this connection.
    responder(resposta,
              ok ? QHttpServerResponder::StatusCode::Ok
                 : QHttpServerResponder::StatusCode::Forbidden,
              "application/json; charset=utf-8",
              QJsonDocument(QJsonObject{{u"ok"_s, ok}}).toJson(QJsonDocument::Compact));
    // Later posts are answered but cannot change the result.
    if (ok)
        m_resultado.concluir(token);
}

void EntradaPeloNavegador::_fechar() {
    m_relogio.stop();
    // Deleting the server closes its port and drops its open connections at once.
    m_servidor.reset();
}

QString EntradaPeloNavegador::_sorteio() {
    return sorteioAlfanumerico(kTamanhoDoCodigo);
}

bool EntradaPeloNavegador::_comparar(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    // Every position is visited whatever came before, so the time taken says nothing about
    // how much of the code was right.
    char16_t diferenca = 0;
    // Equal characters XOR to 0, and OR keeps each bit once set: 'a' (0x61) against 'b' (0x62)
    // leaves 0x03, which no later match can clear.
    for (qsizetype i = 0; i < a.size(); ++i)
        diferenca |= a.at(i).unicode() ^ b.at(i).unicode();
    return diferenca == 0;
}

QString EntradaPeloNavegador::_esc(const QString& texto) {
    QString s = texto;
    // The ampersand goes first; done last, it would turn the "&lt;" made from a "<" into
    // "&amp;lt;".
    s.replace(u'&', u"&amp;"_s);
    s.replace(u'<', u"&lt;"_s);
    s.replace(u'>', u"&gt;"_s);
    return s;
}

// One arg call fills the five places in a single pass, so a "%3" inside the brand stays as text.
// The script takes the code and token from the fragment and wipes it from the address bar before
// posting them.
QString EntradaPeloNavegador::_pagina() {
    // The title comes from the service's configuration: escaped like the rest, since this
    // page holds the session token in its address.
    return uR"(<!doctype html>
<html lang="%1">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>%2</title>
<style>
html, body { margin: 0; height: 100%; background: #06070B; color: #F2F4F8;
  font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif; }
body { display: flex; align-items: center; justify-content: center; }
.caixa { max-width: 420px; padding: 32px; text-align: center; }
.aurora { height: 4px; width: 96px; margin: 0 auto 24px; border-radius: 2px;
  background: linear-gradient(90deg, #19D3A2, #2F7BFF, #7C5CFF); }
h1 { font-size: 20px; font-weight: 600; margin: 0 0 8px; }
p { color: #9CA4B6; font-size: 14px; margin: 0; }
</style>
</head>
<body>
<div class="caixa">
<div class="aurora"></div>
<h1 id="titulo">%3</h1>
<p>%4</p>
</div>
<script>
(function () {
  var falhou = %5;
  var titulo = document.getElementById('titulo');
  var dados = new URLSearchParams(location.hash.replace(/^#/, ''));
  var codigo = dados.get('codigo');
  var token = dados.get('token');
  history.replaceState(null, '', location.pathname);
  if (!codigo || !token) { titulo.textContent = falhou; return; }
  fetch('/token', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ codigo: codigo, token: token })
  }).catch(function () { titulo.textContent = falhou; });
})();
</script>
</body>
</html>
)"_s.arg(_esc(T::idioma), _esc(ConfigRemota::atual().marca()), _esc(T::x(u"navegador_pronto"_s)),
         _esc(T::x(u"navegador_pode_fechar"_s)), literalDeScript(T::x(u"navegador_falhou"_s)));
}
