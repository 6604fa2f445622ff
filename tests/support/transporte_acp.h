#pragma once

#include "agente/acp/acp_cliente.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

// In-process carrier for exact protocol cases: connects an AcpCliente to this object instead
// of a child process, records every line the client writes and injects the peer's output
// byte for byte. Also collects the client's log lines, notifications and deaths.
class TransporteAcp {
public:
    // Makes its own client (the log goes to logs()).
    TransporteAcp();
    TransporteAcp(const TransporteAcp&) = delete;
    TransporteAcp& operator=(const TransporteAcp&) = delete;

    AcpCliente& cliente() { return *m_cliente; }

    // Lines written by the client, without their "\n", and the same parsed.
    const QList<QByteArray>& escritas() const { return m_escritas; }
    QList<QJsonObject> mensagens() const;
    // Written messages that answer the agent (an "id" and no "method").
    QList<QJsonObject> respostas() const;

    // The peer's output, exactly these bytes.
    void injetar(const QByteArray& bytes) { m_cliente->receber(bytes); }
    // One message as one line.
    void injetar(const QJsonObject& mensagem);
    // The peer ends with this exit code.
    void morrer(int codigo = 0) { m_cliente->acabou(codigo); }
    // Makes every further write fail with this text.
    void quebrarEscrita(const QString& erro) { m_erroDeEscrita = erro; }

    const QStringList& logs() const { return m_logs; }
    const QList<AcpAviso>& avisos() const { return m_avisos; }
    int mortes() const { return m_mortes; }

private:
    QList<QByteArray> m_escritas;
    QStringList m_logs;
    QList<AcpAviso> m_avisos;
    int m_mortes = 0;
    QString m_erroDeEscrita;
    std::unique_ptr<AcpCliente> m_cliente; // last: its callbacks reach the members above
};
