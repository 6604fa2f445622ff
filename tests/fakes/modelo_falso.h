#pragma once

#include <QHttpServer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ServicoFalso;
class QHttpServerResponder;

// One tool call in a scripted model reply. Its arguments are streamed in two pieces, as
// real endpoints split them.
struct ChamadaFalsa {
    QString id; // empty: "call_<n>"
    QString nome;
    QJsonObject argumentos;
};

// One scripted reply of the fake model. Streamed as "data:" events: reasoning deltas
// ("reasoning_content"), then text deltas ("content"), then tool calls, then the finish
// reason, the usage, and "data: [DONE]". A request with "stream": false gets the same reply
// as one chat completion object.
struct RespostaModelo {
    QStringList raciocinio;
    QStringList texto;
    QList<ChamadaFalsa> ferramentas;
    QString fim; // finish_reason; empty: "tool_calls" with tools, else "stop"
    int promptTokens = 12;
    int completionTokens = 7;
    int status = 200; // anything else: an error answer with `corpoDeErro`
    QByteArray corpoDeErro = R"({"error":{"message":"falha do modelo falso"}})";
    int atrasoMs = 0;    // before the headers
    int intervaloMs = 0; // between events
    bool semFim = false; // send the events, then stall: no finish, no [DONE]

    static RespostaModelo deTexto(const QString& texto, const QString& raciocinio = {});
    static RespostaModelo comFerramenta(const QString& nome, const QJsonObject& argumentos,
                                        const QString& texto = {});
    static RespostaModelo erro(int status);
};

// The service's OpenAI-compatible chat endpoint ("<base>/chat/completions", base ending in
// "/api/openai/v1") on loopback. Replies are taken from a queue per model id (the request's
// "model"), then from the queue for any model, then from aoPedir(), then the default reply.
// Every request body is recorded.
class ModeloFalso : public QObject {
    Q_OBJECT
public:
    // On a server of its own, 127.0.0.1 and an ephemeral port.
    explicit ModeloFalso(QObject* pai = nullptr);
    // Mounted on the fake web service, where the application looks for it. Declare it after
    // the service, so that it goes first.
    explicit ModeloFalso(ServicoFalso& servico);
    ~ModeloFalso() override;

    QString urlBase() const; // http://127.0.0.1:PORT/api/openai/v1

    void enfileirar(const RespostaModelo& resposta, const QString& modelo = {});
    void definirPadrao(const RespostaModelo& resposta) { m_padrao = resposta; }
    // Decides a reply from the request body when no queue has one (none: the default).
    void aoPedir(std::function<std::optional<RespostaModelo>(const QJsonObject&)> f) {
        m_aoPedir = std::move(f);
    }

    // While held, requests are recorded and answered only by soltar(), with the replies chosen
    // then: how a test looks at a turn that is waiting for the model.
    void segurar() { m_segurando = true; }
    void soltar();

    const QList<QJsonObject>& pedidos() const { return m_pedidos; }
    // Everything one request carries from the person's side: the text of its user messages.
    static QString textoDoUsuario(const QJsonObject& pedido);
    // The content of one request's messages of a role ("system", "tool"...), a line each.
    static QString mensagensDe(const QJsonObject& pedido, const QString& papel);
    // The names of the tools one request offers the model.
    static QStringList nomesDasFerramentas(const QJsonObject& pedido);
    QList<QJsonObject> pedidosDe(const QString& modelo) const;
    int respondidos() const { return m_respondidos; } // replies sent to their end

signals:
    void recebido(const QJsonObject& corpo);

private:
    void atender(const QByteArray& corpo, QHttpServerResponder&& responder);
    void responderA(const QJsonObject& pedido, QHttpServerResponder&& responder);
    RespostaModelo escolher(const QJsonObject& pedido);

    std::unique_ptr<QHttpServer> m_servidor; // only when not mounted on a fake service
    QString m_base;
    QHash<QString, QList<RespostaModelo>> m_filas; // "" = any model
    RespostaModelo m_padrao = RespostaModelo::deTexto(QStringLiteral("ok"));
    std::function<std::optional<RespostaModelo>(const QJsonObject&)> m_aoPedir;
    QList<QJsonObject> m_pedidos;
    int m_respondidos = 0;
    int m_proximaChamada = 1;
    bool m_segurando = false;
    QList<std::function<void()>> m_retidas;
};
