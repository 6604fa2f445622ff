#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

// The browser bridge on an ephemeral loopback port, announced in the bridge's address file:
// takes the handshake with its token and answers each command with the result set for it
// ({"ok":false} for a command without one). Records the commands with their arguments.
class PonteFalsa : public QObject {
public:
    explicit PonteFalsa(QObject* pai = nullptr);

    // The result object of `cmd` from now on.
    void responder(const QString& cmd, const QJsonObject& resultado);
    // Writes the address file naming this bridge.
    void anunciar() const;

    // Every command received after a handshake, as {"cmd":..., "args":...}.
    QList<QJsonObject> comandos;

private:
    QTcpServer m_servidor;
    QMap<QString, QJsonObject> m_respostas;
};
