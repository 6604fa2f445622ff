#include "agente/painel/resposta_do_painel.h"

#include "base/erro.h"

using namespace Qt::Literals::StringLiterals;

RespostaDoPainel::RespostaDoPainel(QHttpServerResponder&& responder)
    : m_resp(std::move(responder)), m_socket(m_resp.socket()) {}

void RespostaDoPainel::definirCabecalho(const QByteArray& nome, const QByteArray& valor) {
    m_cabecalhos.append({nome, valor});
}

bool RespostaDoPainel::conectada() const {
    // The server deletes a socket whose peer closed; the responder still points at it.
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void RespostaDoPainel::_inicio(int status) {
    if (m_comecou)
        throw Erro(u"painel"_s, u"a resposta já tinha começado"_s);
    m_comecou = true;
    if (!conectada())
        return;
    m_resp.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(status));
    for (const auto& [nome, valor] : std::as_const(m_cabecalhos))
        m_resp.writeHeader(nome, valor);
}

void RespostaDoPainel::_escrever(const QByteArray& bytes) {
    if (!conectada())
        return;
    m_resp.writeBody(bytes);
    m_socket->flush();
}

void RespostaDoPainel::json(int status, const JsonOrdenado& corpo) {
    const QByteArray bytes = corpo.compacto();
    definirCabecalho("Content-Type", "application/json; charset=utf-8");
    definirCabecalho("Content-Length", QByteArray::number(bytes.size()));
    definirCabecalho("Connection", "close");
    _inicio(status);
    _escrever(bytes);
    // One request per connection: a next one on it would reach the server without passing the
    // limits in front of it.
    fechar();
}

void RespostaDoPainel::falha(int status, const QString& erro) {
    json(status, JsonOrdenado::objeto().com(u"ok"_s, false).com(u"erro"_s, erro));
}

void RespostaDoPainel::abrirFluxo() {
    definirCabecalho("Content-Type", "text/event-stream");
    definirCabecalho("X-Accel-Buffering", "no");
    definirCabecalho("Connection", "close");
    _inicio(200);
    // Ends the header block: the first event may be a while coming.
    _escrever({});
}

bool RespostaDoPainel::evento(const JsonOrdenado& objeto) {
    if (!conectada())
        return false;
    _escrever("data: " + objeto.compacto() + "\n\n");
    return true;
}

void RespostaDoPainel::fechar() {
    if (conectada())
        m_socket->disconnectFromHost();
}
