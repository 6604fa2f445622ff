#pragma once

#include "agente/acp/acp_erro.h"
#include "agente/acp/transporte.h"
#include "base/json_ordenado.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QStringDecoder>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// One notification of the agent ("session/update", ...). Its params are an empty object when
// the message had none or they were not an object. A notification read in one pass from its
// line keeps its params as their JSON text, parsed only when first asked for: a streamed turn
// is thousands of notifications, and their main reader reads that text itself.
class AcpAviso {
public:
    AcpAviso() = default;
    AcpAviso(QString metodo, QJsonObject params)
        : metodo(std::move(metodo)), m_params(std::move(params)) {}
    // `paramsJson` is the JSON text of an object, already checked (LeitorJson); empty for none.
    static AcpAviso deTexto(QString metodo, QByteArray paramsJson);

    QString metodo;

    const QJsonObject& params() const;
    // The params' JSON text when the notification was read in one pass; empty otherwise.
    const QByteArray& paramsJson() const { return m_json; }

private:
    QByteArray m_json;
    mutable std::optional<QJsonObject> m_params;
};
Q_DECLARE_METATYPE(AcpAviso)

// The client side of the Agent Client Protocol with one agent: JSON-RPC 2.0, one object per
// line over the transport it is given (the agent's standard input and output). It numbers and
// tracks our requests, answers the agent's requests through the handlers given to quando(), and
// publishes the agent's notifications and its death. It knows nothing of sessions or turns.
//
// The agent's request ids and ours are separate spaces: the same number may be in flight
// both ways at once (the agent numbers its own requests from 0).
class AcpCliente : public QObject {
    Q_OBJECT
public:
    using Manipulador = std::function<QCoro::Task<QJsonObject>(QJsonObject params)>;

    // What is kept of the agent's standard error for a report of its end: the newest lines,
    // each cut to this many characters (whoever reports masks them first, then cuts them short).
    static constexpr int linhasDeErroGuardadas = 20;
    static constexpr qsizetype tamanhoDaLinhaDeErro = 64 * 1024;

    // Default upper bound of one line of the agent's output. Whole files travel inside one
    // line ("fs/write_text_file", diffs in updates), so it is generous; what passes it is
    // logged and dropped, so a peer that never ends a line cannot exhaust memory.
    static constexpr qsizetype limiteDeLinhaPadrao = 64 * 1024 * 1024;

    // Runs over `transporte`, which it owns. `log` receives every diagnostic line of the
    // client (the agent's standard error, rejected output lines, its exit).
    AcpCliente(std::unique_ptr<AcpTransporte> transporte, std::function<void(const QString&)> log,
               QObject* pai = nullptr);
    ~AcpCliente() override;

    // Replaces the receiver of the diagnostic lines: an engine that adopts a running client
    // takes them into its trail.
    void definirLog(std::function<void(const QString&)> log) { m_log = std::move(log); }

    // Opens the transport (starts the agent). Throws AcpErro when it cannot be started.
    QCoro::Task<> iniciar();
    // The protocol handshake ("initialize"); its result is not inspected.
    QCoro::Task<> apresentar();
    // Sends a request and gives the result object of its response. Every failure is an
    // AcpErro delivered through the task, never thrown from the call itself.
    QCoro::Task<QJsonObject> chamar(QString metodo, QJsonObject params,
                                    std::chrono::milliseconds limite = std::chrono::seconds(1800));
    // The same with the params' members written in their order, giving the result as the agent
    // sent it: any JSON value (null when the response had none), for callers that must tell
    // a result that is not an object from an empty one.
    QCoro::Task<QJsonValue> pedir(QString metodo, JsonOrdenado params,
                                  std::chrono::milliseconds limite = std::chrono::seconds(1800));
    // Writes the notification "session/cancel" (the only one the application sends).
    void avisar(const QJsonObject& params);
    // Registers or replaces the handler of a request method the agent may send.
    void quando(const QString& metodo, Manipulador m);
    // Stops the agent through the transport (its input closed, its process tree killed). From
    // here on nothing more is written to it.
    QCoro::Task<> encerrar();
    // encerrar(), then no further aviso() or aoMorrer(). The client is not used again.
    QCoro::Task<> fechar();
    bool rodando() const { return m_rodando; }
    qint64 pid() const;
    // True from the moment encerrar() or fechar() begins: an end seen after it was asked for.
    bool encerramentoPedido() const { return m_encerramentoPedido; }
    // How the agent ended: its exit code, or minus the signal that ended it; none while it runs.
    std::optional<int> saida() const { return m_saida; }
    // The newest lines of its standard error, oldest first (see linhasDeErroGuardadas).
    const QStringList& ultimasLinhasDeErro() const { return m_ultimasLinhasDeErro; }

    void definirLimiteDeLinha(qsizetype bytes) { m_limiteDeLinha = bytes; }
    // Bytes of output held while waiting for a line feed (bounded by the line limit).
    qsizetype bytesPendentes() const { return m_buffer.size(); }

signals:
    // Both are delivered after the code that received the message has finished, in the
    // order the messages came, to listeners in the order they connected.
    void aviso(const AcpAviso& aviso);
    void aoMorrer(); // once, when the agent process ends
    // Once, at once when the agent's end is seen (its last standard error already read), before
    // its pending requests fail: for a report of how it ended, not for acting on it.
    void terminou(int codigo);

private:
    struct Pendente;

    // Writes one request with its params already in JSON; the request is written before the
    // task first suspends.
    QCoro::Task<QJsonValue> enviarPedido(QString metodo, QByteArray params,
                                         std::chrono::milliseconds limite);
    void receber(const QByteArray& bytes);
    void morreu(int codigo);
    void processarLinha(const QByteArray& bytes);
    // A notification without an id, in one pass over its line, published; false when the line
    // is anything else or unusual in any way, for the general path to read.
    bool lerAvisoDireto(QByteArrayView linha);
    void despachar(const QJsonObject& msg);
    void recusar(const QJsonValue& id, const AcpErro& recusa);
    QCoro::Task<> atender(QJsonValue id, QString metodo, QJsonObject params);
    void escrever(const QByteArray& linha);
    void falharPendentes(const QString& mensagem);
    void lerErro(const QByteArray& bytes);
    void linhaDeErro(QStringView linha);
    // Queues a notification for its listeners (see aviso()).
    void publicar(AcpAviso aviso);

    std::unique_ptr<AcpTransporte> m_transporte;
    std::function<void(const QString&)> m_log;
    qint64 m_proximoId = 1;
    QHash<qint64, std::shared_ptr<Pendente>> m_pendentes;
    QHash<QString, Manipulador> m_manipuladores;
    // Notifications received since the last message that is not one, delivered together by one
    // queued call: a streamed turn is thousands of them.
    std::shared_ptr<QList<AcpAviso>> m_lote;
    QByteArray m_buffer;
    bool m_descartando = false; // inside an over-long line: dropping until its line feed
    qsizetype m_limiteDeLinha = limiteDeLinhaPadrao;
    QStringDecoder m_decodErro{QStringDecoder::Utf8};
    QString m_erroIncompleto; // standard error after its last line feed
    QStringList m_ultimasLinhasDeErro;
    std::optional<int> m_saida;
    // The last notification method read in one pass, shared by the notifications that repeat
    // it, and the buffer it is read into.
    QString m_ultimoMetodo;
    QString m_metodoLido;
    bool m_abrindo = false;
    bool m_rodando = false;
    bool m_morto = false;
    bool m_fechado = false;
    bool m_encerramentoPedido = false;
};
