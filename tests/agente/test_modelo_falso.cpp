// ctest-labels: acp
// The fake model endpoint that the agent program and the engine's direct chat talk to.
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The result of one POST. A reply without an HTTP status leaves status at 0, which matches no
// expected code.
struct Recebido {
    int status = 0;
    QByteArray tipo;
    QByteArray corpo;
};

// Sends the body as JSON and waits up to 10 seconds for the reply to finish, so a streamed answer
// comes back as one whole body. An HTTP error such as 500 also finishes the reply and is returned
// like any other status.
Recebido postar(QNetworkAccessManager& rede, const QString& url, const QJsonObject& corpo) {
    QNetworkRequest pedido{QUrl(url)};
    pedido.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* r = rede.post(pedido, QJsonDocument(corpo).toJson());
    bool fim = false;
    // The lambda keeps a reference to a local. It holds because the function leaves either after
    // finished has fired or through qFatal, which ends the process.
    QObject::connect(r, &QNetworkReply::finished, [&fim] { fim = true; });
    if (!esperarAte([&] { return fim; }, 10000))
        qFatal("fake model: no answer");
    Recebido saida{r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                   r->header(QNetworkRequest::ContentTypeHeader).toByteArray(), r->readAll()};
    r->deleteLater();
    return saida;
}

// What a client makes of the streamed events: the joined deltas and the tool calls.
struct Montado {
    QString raciocinio, texto, fim;
    QJsonArray chamadas; // {"id","name","arguments"} with the arguments joined
    QJsonObject uso;
    bool concluido = false; // "data: [DONE]" seen last
};

// Plays the part of a streaming client: it joins the deltas in arrival order. Text and reasoning
// are appended, while usage and finish_reason keep the last value seen.
Montado montar(const QByteArray& corpo) {
    Montado m;
    // Splitting by line works because an event's JSON sits on one line. Blank separator lines lack
    // the prefix and are skipped.
    for (const QByteArray& evento : corpo.split('\n')) {
        if (!evento.startsWith("data: "))
            continue;
        const QByteArray dado = evento.mid(6);
        if (dado == "[DONE]") {
            m.concluido = true;
            continue;
        }
        // Another data event after [DONE] clears the flag again, so it ends true only when [DONE]
        // was the last one.
        m.concluido = false;
        const QJsonObject o = QJsonDocument::fromJson(dado).object();
        // Read outside the choices loop, so an event with an empty choices list still delivers its
        // usage.
        if (o.contains(u"usage"_s))
            m.uso = o[u"usage"_s].toObject();
        for (const QJsonValue& c : o[u"choices"_s].toArray()) {
            const QJsonObject d = c[u"delta"_s].toObject();
            m.raciocinio += d[u"reasoning_content"_s].toString();
            m.texto += d[u"content"_s].toString();
            // A null finish_reason is not a string, so it does not wipe a reason already stored.
            if (c[u"finish_reason"_s].isString())
                m.fim = c[u"finish_reason"_s].toString();
            for (const QJsonValue& t : d[u"tool_calls"_s].toArray()) {
                // The index ties the pieces of one call together across events; without one, the
                // piece goes to call 0.
                const int i = t[u"index"_s].toInt();
                // Index 2 arriving first grows the array to three objects, two of them still
                // empty.
                while (m.chamadas.size() <= i)
                    m.chamadas << QJsonObject();
                // This is a copy of the element, so the changes count only once it is written back
                // at the end of the loop.
                QJsonObject atual = m.chamadas[i].toObject();
                if (t[u"id"_s].isString())
                    atual[u"id"_s] = t[u"id"_s];
                const QJsonObject f = t[u"function"_s].toObject();
                if (f[u"name"_s].isString())
                    atual[u"name"_s] = f[u"name"_s];
                // Arguments come in fragments of JSON text and are appended, while id and name are
                // replaced whole. The pieces {"comm and and":"ls"} become one parsable string.
                atual[u"arguments"_s] =
                    atual[u"arguments"_s].toString() + f[u"arguments"_s].toString();
                m.chamadas[i] = atual;
            }
        }
    }
    return m;
}

} // namespace

class TestModeloFalso : public QObject {
    Q_OBJECT
private slots:
    void fluxoDeEventosMontaARespostaInteira();
    void filasPorModeloEPedidoSemFluxo();
    void montadoNoServicoFalsoEErroDoModelo();
};

void TestModeloFalso::fluxoDeEventosMontaARespostaInteira() {
    AmbienteTeste amb;
    ModeloFalso modelo;
    // One reply carries reasoning, text and a tool call, so a single request exercises every
    // branch of montar.
    RespostaModelo r = RespostaModelo::comFerramenta(u"bash"_s, {{u"command"_s, u"ls -la"_s}},
                                                     u"Vou listar os arquivos."_s);
    r.raciocinio << u"Preciso ver a pasta primeiro."_s;
    r.intervaloMs = 5;
    modelo.enfileirar(r);

    QNetworkAccessManager rede;
    const QString url = modelo.urlBase() + u"/chat/completions"_s;
    QVERIFY(url.startsWith(u"http://127.0.0.1:"_s));
    const Recebido recebido =
        postar(rede, url,
               {{u"model"_s, u"equilibrado"_s},
                {u"stream"_s, true},
                {u"messages"_s,
                 QJsonArray{QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"oi"_s}}}}});
    QCOMPARE(recebido.status, 200);
    QCOMPARE(recebido.tipo, QByteArray("text/event-stream"));
    const Montado m = montar(recebido.corpo);
    QCOMPARE(m.raciocinio, u"Preciso ver a pasta primeiro."_s);
    QCOMPARE(m.texto, u"Vou listar os arquivos."_s);
    QCOMPARE(m.fim, u"tool_calls"_s);
    QCOMPARE(m.chamadas.size(), 1);
    QCOMPARE(m.chamadas[0][u"name"_s].toString(), u"bash"_s);
    QVERIFY(m.chamadas[0][u"id"_s].toString().startsWith(u"call_"_s));
    // Parsing before comparing makes key order and spacing irrelevant, and also proves that the
    // fragments join into valid JSON.
    QCOMPARE(QJsonDocument::fromJson(m.chamadas[0][u"arguments"_s].toString().toUtf8()).object(),
             (QJsonObject{{u"command"_s, u"ls -la"_s}}));
    QCOMPARE(m.uso[u"total_tokens"_s].toInt(), 19);
    QVERIFY(m.concluido);
    // Twelve events counted in the raw body. A change in how the fake cuts its deltas fails here
    // even if the joined text stays the same.
    QCOMPARE(recebido.corpo.count("data: "), 1 + 3 + 3 + 2 + 1 + 1 + 1);

    // The connection stays usable: the queue is empty now, so the default reply comes.
    const Montado padrao =
        montar(postar(rede, url, {{u"model"_s, u"x"_s}, {u"stream"_s, true}}).corpo);
    QCOMPARE(padrao.texto, u"ok"_s);
    QCOMPARE(padrao.fim, u"stop"_s);
    // Requests answered by the default reply are recorded and counted like queued ones.
    QCOMPARE(modelo.pedidos().size(), 2);
    QCOMPARE(modelo.respondidos(), 2);
}

void TestModeloFalso::filasPorModeloEPedidoSemFluxo() {
    AmbienteTeste amb;
    ModeloFalso modelo;
    modelo.enfileirar(RespostaModelo::deTexto(u"Título curto"_s), u"rapido"_s);
    modelo.enfileirar(RespostaModelo::deTexto(u"resposta principal"_s, u"pensei"_s));
    // The callback sees the request first-hand and may decide the reply. Returning nullopt leaves
    // the other two models to their queues.
    modelo.aoPedir([](const QJsonObject& p) -> std::optional<RespostaModelo> {
        if (p[u"model"_s].toString() == u"dinamico"_s)
            return RespostaModelo::deTexto(u"decidido na hora"_s);
        return std::nullopt;
    });
    QNetworkAccessManager rede;
    const QString url = modelo.urlBase() + u"/chat/completions"_s;

    // The title model's queue does not eat the main reply, whatever the order.
    const QJsonObject principal =
        QJsonDocument::fromJson(postar(rede, url, {{u"model"_s, u"equilibrado"_s}}).corpo).object();
    // Without "stream" the answer is a single JSON object with a "message", so montar is not used
    // here.
    const QJsonObject mensagem = principal[u"choices"_s][0][u"message"_s].toObject();
    QCOMPARE(mensagem[u"content"_s].toString(), u"resposta principal"_s);
    QCOMPARE(mensagem[u"reasoning_content"_s].toString(), u"pensei"_s);
    QCOMPARE(principal[u"object"_s].toString(), u"chat.completion"_s);
    QCOMPARE(
        montar(postar(rede, url, {{u"model"_s, u"rapido"_s}, {u"stream"_s, true}}).corpo).texto,
        u"Título curto"_s);
    QCOMPARE(
        montar(postar(rede, url, {{u"model"_s, u"dinamico"_s}, {u"stream"_s, true}}).corpo).texto,
        u"decidido na hora"_s);
    QCOMPARE(modelo.pedidosDe(u"rapido"_s).size(), 1);
}

void TestModeloFalso::montadoNoServicoFalsoEErroDoModelo() {
    AmbienteTeste amb;
    ServicoFalso servico;
    // Built on the other fake, the model shares its address under a path prefix. It is declared
    // after the service, so it is destroyed before it.
    ModeloFalso modelo(servico);
    QCOMPARE(modelo.urlBase(), servico.url().toString() + u"/api/openai/v1"_s);
    modelo.enfileirar(RespostaModelo::erro(500));
    QNetworkAccessManager rede;
    const Recebido r = postar(rede, modelo.urlBase() + u"/chat/completions"_s,
                              {{u"model"_s, u"equilibrado"_s}, {u"stream"_s, true}});
    // Although a stream was requested, the failure arrives as the HTTP status with an error body.
    QCOMPARE(r.status, 500);
    QVERIFY(r.corpo.contains("error"));
    QCOMPARE(servico.pedidosPara(u"/api/openai/v1/chat/completions"_s).size(), 1);
}

// Supplies a QCoreApplication, whose event loop the network code needs, without any GUI.
QTEST_GUILESS_MAIN(TestModeloFalso)
#include "test_modelo_falso.moc"
