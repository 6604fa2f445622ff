#pragma once

#include "agente/acp/acp_erro.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringDecoder>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QProcess;

// One notification of the agent ("session/update", ...). `params` is an empty object when
// the message had none or they were not an object.
struct AcpAviso {
    QString metodo;
    QJsonObject params;
};
Q_DECLARE_METATYPE(AcpAviso)

// The client side of the Agent Client Protocol with one agent process: JSON-RPC 2.0, one
// object per line on the agent's standard input and output. It numbers and tracks our
// requests, answers the agent's requests through the handlers given to quando(), and
// publishes the agent's notifications and its death. It knows nothing of sessions or turns.
//
// The agent's request ids and ours are separate spaces: the same number may be in flight
// both ways at once (the agent numbers its own requests from 0).
class AcpCliente : public QObject {
    Q_OBJECT
public:
    using Manipulador = std::function<QCoro::Task<QJsonObject>(QJsonObject params)>;

    // Default upper bound of one line of the agent's output. Whole files travel inside one
    // line ("fs/write_text_file", diffs in updates), so it is generous; what passes it is
    // logged and dropped, so a peer that never ends a line cannot exhaust memory.
    static constexpr qsizetype limiteDeLinhaPadrao = 64 * 1024 * 1024;

    // `log` receives every diagnostic line of the client (the agent's standard error,
    // rejected output lines, its exit).
    explicit AcpCliente(std::function<void(const QString&)> log, QObject* pai = nullptr);
    ~AcpCliente() override;

    // Starts the agent without a shell: the application's environment, PATH replaced by the
    // effective PATH when it is known, then `ambienteExtra` laid over it. Throws AcpErro when
    // the process cannot be started.
    QCoro::Task<> iniciar(QString programa, QStringList argumentos, QString pasta,
                          QMap<QString, QString> ambienteExtra);
    // The protocol handshake ("initialize"); its result is not inspected.
    QCoro::Task<> apresentar();
    // Sends a request and gives the result object of its response. Every failure is an
    // AcpErro delivered through the task, never thrown from the call itself.
    QCoro::Task<QJsonObject> chamar(QString metodo, QJsonObject params,
                                    std::chrono::milliseconds limite = std::chrono::seconds(1800));
    // Writes the notification "session/cancel" (the only one the application sends).
    void avisar(const QJsonObject& params);
    // Registers or replaces the handler of a request method the agent may send.
    void quando(const QString& metodo, Manipulador m);
    // Stops the agent: closes its input, kills its process tree and forgets the process.
    QCoro::Task<> encerrar();
    // encerrar(), then no further aviso() or aoMorrer(). The client is not used again.
    QCoro::Task<> fechar();
    bool rodando() const { return m_rodando; }
    qint64 pid() const;

    // Carrier seam (the in-process test transport): runs the client over a caller's writer
    // instead of a child process. `escrever` gets every outgoing line with its "\n" and may
    // throw to report a failed write; the peer's output goes to receber() and its end to
    // acabou(). The child-process path uses the same two entry points.
    void conectar(std::function<void(const QByteArray&)> escrever);
    void receber(const QByteArray& bytes);
    void acabou(int codigo);

    void definirLimiteDeLinha(qsizetype bytes) { m_limiteDeLinha = bytes; }
    // Bytes of output held while waiting for a line feed (bounded by the line limit).
    qsizetype bytesPendentes() const { return m_buffer.size(); }

signals:
    // Both are delivered after the code that received the message has finished, in the
    // order the messages came, to listeners in the order they connected.
    void aviso(const AcpAviso& aviso);
    void aoMorrer(); // once, when the agent process ends

private:
    struct Pendente;
    struct EsperaPendente;

    void processarLinha(const QByteArray& bytes);
    void despachar(const QJsonObject& msg);
    void responderErro(const QJsonValue& id, qint64 codigo, const QString& mensagem);
    QCoro::Task<> atender(QJsonValue id, QString metodo, QJsonObject params);
    void escrever(const QByteArray& linha);
    void concluir(const std::shared_ptr<Pendente>& p);
    void falharPendentes(const QString& mensagem);
    void lerErro(const QByteArray& bytes);

    std::function<void(const QString&)> m_log;
    QPointer<QProcess> m_processo;
    std::function<void(const QByteArray&)> m_escrever;
    qint64 m_proximoId = 1;
    QHash<qint64, std::shared_ptr<Pendente>> m_pendentes;
    QHash<QString, Manipulador> m_manipuladores;
    QByteArray m_buffer;
    bool m_descartando = false; // inside an over-long line: dropping until its line feed
    qsizetype m_limiteDeLinha = limiteDeLinhaPadrao;
    QStringDecoder m_decodErro{QStringDecoder::Utf8};
    bool m_rodando = false;
    bool m_morto = false;
    bool m_fechado = false;
};
