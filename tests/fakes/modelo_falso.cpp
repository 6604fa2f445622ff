/*
 * Answers chat completion requests over local HTTP with replies that a test prepares, either from
 * its own server or through a route on a shared one. Both ways lead to atender, which records the
 * request and then either holds it until soltar or passes it to responderA. There escolher picks
 * the reply, which goes out as an error, as one JSON body or as a stream of events played by
 * Fluxo. The answered count rises only when a reply has been written to its end, so a stalled or
 * broken stream is not counted.
 */
#include "fakes/modelo_falso.h"

#include "fakes/servico_falso.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString caminhoBase = u"/api/openai/v1"_s;

// Compact output has no line breaks, which matters in the stream: a newline inside the JSON would
// split the event's data line.
QByteArray compacto(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Splits a text into about three pieces, so that clients see several deltas.
QStringList pedacos(const QStringList& textos) {
    QStringList r;
    for (const QString& t : textos) {
        // Texts under 6 characters stay whole. One of 10 gives pieces of 3, 3 and 4, since the
        // last piece takes the remainder of the division.
        if (t.size() < 6) {
            r << t;
            continue;
        }
        const qsizetype terco = t.size() / 3;
        r << t.left(terco) << t.mid(terco, terco) << t.mid(2 * terco);
    }
    return r;
}

// One streamed answer in progress: writes its events one after another with HTTP/1.1
// chunked framing, so the connection stays usable afterwards.
class Fluxo : public QObject {
public:
    // Takes over the responder and sends the headers and the first event right away, inside the
    // constructor. It must be created with new, because it ends by calling deleteLater on itself;
    // the parent destroys it if it is still running by then.
    Fluxo(QObject* pai, QHttpServerResponder&& r, QList<QByteArray> eventos, int intervaloMs,
          bool semFim, std::function<void()> aoTerminar)
        : QObject(pai), m_resp(std::move(r)), m_eventos(std::move(eventos)),
          m_intervalo(intervaloMs), m_semFim(semFim), m_aoTerminar(std::move(aoTerminar)) {
        m_socket = m_resp.socket();
        m_resp.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        m_resp.writeHeader("Content-Type", "text/event-stream");
        m_resp.writeHeader("Cache-Control", "no-cache");
        m_resp.writeHeader("Transfer-Encoding", "chunked");
        proximo();
    }

private:
    void escrever(const QByteArray& dados) {
        // A chunk is its size in hexadecimal, a line break, the data and another line break, so 26
        // bytes start with "1a". Empty data must not come here: a chunk of size zero ends the
        // body.
        m_resp.writeBody(QByteArray::number(dados.size(), 16) + "\r\n" + dados + "\r\n");
    }
    void proximo() {
        // The client may hang up between two events, so the socket is checked before each write.
        // Leaving here skips m_aoTerminar, and the answer stays uncounted.
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
            deleteLater();
            return;
        }
        if (m_i < m_eventos.size()) {
            escrever(m_eventos[m_i++]);
            // With this as the context, the pending timer is dropped if the object is destroyed
            // first. An interval of 0 still goes through the event loop between events.
            QTimer::singleShot(m_intervalo, this, [this] { proximo(); });
            return;
        }
        if (m_semFim)
            return; // stall with the connection open, until the client gives up
        // The chunk of size zero tells the client that the body is complete without closing the
        // connection.
        m_resp.writeBody("0\r\n\r\n");
        if (m_aoTerminar)
            m_aoTerminar();
        deleteLater();
    }

    QHttpServerResponder m_resp;
    QPointer<QTcpSocket> m_socket;
    QList<QByteArray> m_eventos;
    qsizetype m_i = 0;
    int m_intervalo;
    bool m_semFim;
    std::function<void()> m_aoTerminar;
};

} // namespace

RespostaModelo RespostaModelo::deTexto(const QString& texto, const QString& raciocinio) {
    RespostaModelo r;
    if (!raciocinio.isEmpty())
        r.raciocinio << raciocinio;
    r.texto << texto;
    return r;
}

RespostaModelo RespostaModelo::comFerramenta(const QString& nome, const QJsonObject& argumentos,
                                             const QString& texto) {
    RespostaModelo r;
    if (!texto.isEmpty())
        r.texto << texto;
    // The id is left empty here; responderA numbers it when the answer is built.
    r.ferramentas << ChamadaFalsa{QString(), nome, argumentos};
    return r;
}

RespostaModelo RespostaModelo::erro(int status) {
    RespostaModelo r;
    r.status = status;
    return r;
}

ModeloFalso::ModeloFalso(QObject* pai) : QObject(pai), m_servidor(std::make_unique<QHttpServer>()) {
    m_servidor->setMissingHandler(
        [this](const QHttpServerRequest& pedido, QHttpServerResponder&& responder) {
            // The missing handler sees every request, as no route is registered on this server.
            // Anything but a POST to the completions path gets a 404.
            if (pedido.method() == QHttpServerRequest::Method::Post &&
                pedido.url().path() == caminhoBase + u"/chat/completions"_s) {
                atender(pedido.body(), std::move(responder));
                return;
            }
            responder.write(QHttpServerResponder::StatusCode::NotFound);
        });
    // Port 0 lets the system pick a free port, so fakes running in parallel do not collide. The
    // real port is known only after listen, which is why m_base is built last.
    const quint16 porta = m_servidor->listen(QHostAddress::LocalHost, 0);
    if (porta == 0)
        qFatal("fake model: cannot listen on loopback");
    m_base = u"http://127.0.0.1:%1"_s.arg(porta) + caminhoBase;
}

ModeloFalso::ModeloFalso(ServicoFalso& servico) {
    // The route is held by the service and may be called after this object is gone. The guarded
    // pointer then turns null and the request gets a 503.
    QPointer<ModeloFalso> eu = this;
    servico.rotaBruta("POST", caminhoBase + u"/chat/completions"_s,
                      [eu](const PedidoRecebido& p, QHttpServerResponder&& r) {
                          if (eu)
                              eu->atender(p.corpo, std::move(r));
                          else
                              r.write(QHttpServerResponder::StatusCode::ServiceUnavailable);
                      });
    m_base = servico.url().toString() + caminhoBase;
}

ModeloFalso::~ModeloFalso() = default;

QString ModeloFalso::urlBase() const {
    return m_base;
}

void ModeloFalso::enfileirar(const RespostaModelo& resposta, const QString& modelo) {
    m_filas[modelo].append(resposta);
}

QList<QJsonObject> ModeloFalso::pedidosDe(const QString& modelo) const {
    QList<QJsonObject> r;
    for (const QJsonObject& p : m_pedidos)
        if (p.value(u"model"_s).toString() == modelo)
            r << p;
    return r;
}

RespostaModelo ModeloFalso::escolher(const QJsonObject& pedido) {
    const QString modelo = pedido.value(u"model"_s).toString();
    // The queue of the request's own model comes first, then the one stored under the empty name,
    // which serves any model. A reply is removed as it is taken, so each queued one is used once.
    // With both queues empty, m_aoPedir may supply a reply, and m_padrao is the last resort.
    for (const QString& chave : {modelo, QString()}) {
        auto it = m_filas.find(chave);
        if (it != m_filas.end() && !it->isEmpty())
            return it->takeFirst();
    }
    if (m_aoPedir)
        if (auto r = m_aoPedir(pedido))
            return *r;
    return m_padrao;
}

void ModeloFalso::atender(const QByteArray& corpo, QHttpServerResponder&& responder) {
    // A body that is not a JSON object becomes an empty one: it is still recorded, and is answered
    // as a request with no model and no streaming.
    const QJsonObject pedido = QJsonDocument::fromJson(corpo).object();
    // Recorded before the signal, so a directly connected slot already finds the request in the
    // list. Such a slot can also queue a reply for it or change m_segurando, which is read
    // afterwards.
    m_pedidos << pedido;
    emit recebido(pedido);
    if (m_segurando) {
        // The reply is chosen on release, from what the test has set by then.
        auto guardado = std::make_shared<QHttpServerResponder>(std::move(responder));
        // std::function needs a callable that can be copied and the responder can only be moved,
        // hence the shared pointer around it.
        m_retidas << [this, pedido, guardado] { responderA(pedido, std::move(*guardado)); };
        return;
    }
    responderA(pedido, std::move(responder));
}

void ModeloFalso::responderA(const QJsonObject& pedido, QHttpServerResponder&& responder) {
    // Chosen before any delay, so queued replies are handed out in the order in which requests
    // reach this point, even if a slow one is sent after a later fast one.
    const RespostaModelo r = escolher(pedido);
    const QString modelo = pedido.value(u"model"_s).toString();
    const bool fluxo = pedido.value(u"stream"_s).toBool(false);

    auto guardado = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<ModeloFalso> eu = this;
    auto responderAgora = [this, eu, guardado, r, modelo, fluxo]() mutable {
        if (!eu)
            return;
        // An error is sent as a plain JSON body even when the request asked for a stream.
        if (r.status != 200) {
            guardado->write(r.corpoDeErro, "application/json",
                            static_cast<QHttpServerResponder::StatusCode>(r.status));
            ++m_respondidos;
            return;
        }
        const QString id = u"chatcmpl-%1"_s.arg(m_pedidos.size());
        const qint64 criado = QDateTime::currentSecsSinceEpoch();
        QJsonArray chamadas;
        for (const ChamadaFalsa& c : r.ferramentas) {
            // The counter runs across requests, so generated ids do not repeat within one fake; an
            // id set by the test is kept and uses up no number. The arguments travel as a string
            // that contains JSON, not as a nested object.
            chamadas << QJsonObject{
                {u"id"_s, c.id.isEmpty() ? u"call_%1"_s.arg(m_proximaChamada++) : c.id},
                {u"type"_s, u"function"_s},
                {u"function"_s,
                 QJsonObject{{u"name"_s, c.nome},
                             {u"arguments"_s, QString::fromUtf8(compacto(c.argumentos))}}}};
        }
        // An explicit reason wins. Otherwise it follows from the reply: "tool_calls" if there is
        // any call, "stop" if there is none.
        const QString fim =
            !r.fim.isEmpty() ? r.fim : (r.ferramentas.isEmpty() ? u"stop"_s : u"tool_calls"_s);
        const QJsonObject uso{{u"prompt_tokens"_s, r.promptTokens},
                              {u"completion_tokens"_s, r.completionTokens},
                              {u"total_tokens"_s, r.promptTokens + r.completionTokens}};

        if (!fluxo) {
            QJsonObject mensagem{{u"role"_s, u"assistant"_s},
                                 {u"content"_s, r.texto.join(QString())}};
            if (!r.raciocinio.isEmpty())
                mensagem.insert(u"reasoning_content"_s, r.raciocinio.join(QString()));
            if (!chamadas.isEmpty())
                mensagem.insert(u"tool_calls"_s, chamadas);
            const QJsonObject completo{
                {u"id"_s, id},
                {u"object"_s, u"chat.completion"_s},
                {u"created"_s, criado},
                {u"model"_s, modelo},
                {u"choices"_s,
                 QJsonArray{QJsonObject{
                     {u"index"_s, 0}, {u"message"_s, mensagem}, {u"finish_reason"_s, fim}}}},
                {u"usage"_s, uso}};
            guardado->write(QJsonDocument(completo));
            ++m_respondidos;
            return;
        }

        // Builds one server-sent event, which the blank line at its end closes. The reason stays
        // null until the closing event.
        auto evento = [&](const QJsonObject& delta, const QJsonValue& motivo) {
            const QJsonObject pedaco{
                {u"id"_s, id},
                {u"object"_s, u"chat.completion.chunk"_s},
                {u"created"_s, criado},
                {u"model"_s, modelo},
                {u"choices"_s,
                 QJsonArray{QJsonObject{
                     {u"index"_s, 0}, {u"delta"_s, delta}, {u"finish_reason"_s, motivo}}}}};
            return "data: " + compacto(pedaco) + "\n\n";
        };
        QList<QByteArray> eventos;
        // The first event carries only the role and empty content. Reasoning, text and tool calls
        // follow in that order.
        eventos << evento({{u"role"_s, u"assistant"_s}, {u"content"_s, u""_s}}, QJsonValue());
        for (const QString& p : pedacos(r.raciocinio))
            eventos << evento({{u"reasoning_content"_s, p}}, QJsonValue());
        for (const QString& p : pedacos(r.texto))
            eventos << evento({{u"content"_s, p}}, QJsonValue());
        for (int i = 0; i < chamadas.size(); ++i) {
            const QJsonObject c = chamadas[i].toObject();
            const QJsonObject funcao = c[u"function"_s].toObject();
            const QString args = funcao[u"arguments"_s].toString();
            // The arguments are cut in half so that a client has to join them by index before
            // parsing. For {"a":1}, 7 characters, the halves are {"a and ":1}, neither of them
            // valid JSON. Only the first event carries the id and the name.
            const qsizetype meio = args.size() / 2;
            eventos << evento(
                {{u"tool_calls"_s,
                  QJsonArray{QJsonObject{
                      {u"index"_s, i},
                      {u"id"_s, c[u"id"_s]},
                      {u"type"_s, u"function"_s},
                      {u"function"_s, QJsonObject{{u"name"_s, funcao[u"name"_s]},
                                                  {u"arguments"_s, args.left(meio)}}}}}}},
                QJsonValue());
            eventos << evento(
                {{u"tool_calls"_s,
                  QJsonArray{QJsonObject{
                      {u"index"_s, i},
                      {u"function"_s, QJsonObject{{u"arguments"_s, args.mid(meio)}}}}}}},
                QJsonValue());
        }
        // Without an end, the stream lacks the finish reason, the usage and the [DONE] mark, and
        // Fluxo then leaves the connection open.
        if (!r.semFim) {
            eventos << evento({}, fim);
            // The usage comes in an event of its own with an empty choices array, so a client
            // cannot count on a first choice in every event.
            const QJsonObject final{{u"id"_s, id},
                                    {u"object"_s, u"chat.completion.chunk"_s},
                                    {u"created"_s, criado},
                                    {u"model"_s, modelo},
                                    {u"choices"_s, QJsonArray()},
                                    {u"usage"_s, uso}};
            eventos << "data: " + compacto(final) + "\n\n";
            eventos << "data: [DONE]\n\n";
        }
        new Fluxo(this, std::move(*guardado), eventos, r.intervaloMs, r.semFim, [eu] {
            if (eu)
                ++eu->m_respondidos;
        });
    };
    // Without a delay the answer starts before this call returns. With one, destroying the fake
    // cancels the timer.
    if (r.atrasoMs > 0)
        QTimer::singleShot(r.atrasoMs, this, responderAgora);
    else
        responderAgora();
}

void ModeloFalso::soltar() {
    // The flag is cleared and the list emptied before any reply runs, so a request that arrives
    // meanwhile is answered directly and the list being walked does not change. Held requests are
    // answered in order of arrival.
    m_segurando = false;
    const QList<std::function<void()>> retidas = std::exchange(m_retidas, {});
    for (const auto& responder : retidas)
        responder();
}

QString ModeloFalso::textoDoUsuario(const QJsonObject& pedido) {
    QString r;
    for (const QJsonValue& m : pedido[u"messages"_s].toArray()) {
        if (m[u"role"_s].toString() != u"user"_s)
            continue;
        // Content is either a string or an array of parts. toArray gives an empty array for a
        // string, so only one of the two forms adds text, and parts without text add nothing.
        // Pieces are joined with no separator.
        const QJsonValue c = m[u"content"_s];
        if (c.isString())
            r += c.toString();
        for (const QJsonValue& parte : c.toArray())
            r += parte[u"text"_s].toString();
    }
    return r;
}

QString ModeloFalso::mensagensDe(const QJsonObject& pedido, const QString& papel) {
    QString r;
    for (const QJsonValue& m : pedido.value(u"messages"_s).toArray()) {
        if (m[u"role"_s].toString() != papel)
            continue;
        const QJsonValue c = m[u"content"_s];
        // Each message ends in a newline. Content that is not a string is shown as compact JSON,
        // and null or absent content comes out as {}.
        r += (c.isString() ? c.toString()
              : c.isArray()
                  ? QString::fromUtf8(QJsonDocument(c.toArray()).toJson(QJsonDocument::Compact))
                  : QString::fromUtf8(QJsonDocument(c.toObject()).toJson(QJsonDocument::Compact))) +
             u'\n';
    }
    return r;
}

QStringList ModeloFalso::nomesDasFerramentas(const QJsonObject& pedido) {
    QStringList nomes;
    // A tool without a function name adds an empty string, so positions match those in the
    // request.
    for (const QJsonValue& f : pedido.value(u"tools"_s).toArray())
        nomes << f[u"function"_s][u"name"_s].toString();
    return nomes;
}
