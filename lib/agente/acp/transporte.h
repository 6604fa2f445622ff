#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>

// The carrier under the protocol client: bytes to the agent and from it, and the agent's end.
// It knows nothing of lines or JSON; the client does the framing.
class AcpTransporte : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts the peer. Throws AcpErro when it cannot be started.
    virtual QCoro::Task<> abrir() = 0;
    // Hands one whole outgoing line (with its "\n") to the peer. Throws to report a failed
    // write; once encerrar() has begun, writes are dropped without a word.
    virtual void escrever(const QByteArray& linha) = 0;
    // Stops the peer: closes its input, kills what it started and returns once it is gone or
    // given up. acabou() is emitted on the way when it was still running.
    virtual QCoro::Task<> encerrar() = 0;
    // The peer's process id while it runs; 0 when there is none.
    virtual qint64 pid() const = 0;

signals:
    void saida(const QByteArray& bytes);      // the peer's standard output, as it comes
    void erroDoPeer(const QByteArray& bytes); // the peer's standard error, as it comes
    // Once, when the peer ends: its exit code, or minus the signal that ended it.
    void acabou(int codigo);
    // One line for the client's log about the carrier itself (not the peer's words).
    void anotar(const QString& linha);
};
