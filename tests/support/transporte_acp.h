#pragma once

#include "agente/acp/acp_cliente.h"
#include "agente/acp/transporte.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The messages among `mensagens` that call `metodo` (requests and notifications).
QList<QJsonObject> comMetodo(const QList<QJsonObject>& mensagens, const QString& metodo);

// In-process transport for exact protocol cases: records every line the client writes and
// injects the peer's output and death, byte for byte, through the transport's own signals.
class TransporteNaMemoria : public AcpTransporte {
    Q_OBJECT
public:
    QCoro::Task<> abrir() override;
    void escrever(const QByteArray& linha) override;
    QCoro::Task<> encerrar() override;
    qint64 pid() const override { return 0; }

    // Lines written to the peer, without their "\n", and the same parsed.
    const QList<QByteArray>& escritas() const { return m_escritas; }
    QList<QJsonObject> mensagens() const;
    // Written messages that answer the agent (an "id" and no "method").
    QList<QJsonObject> respostas() const;

    // The peer's output, exactly these bytes.
    void injetar(const QByteArray& bytes) { emit saida(bytes); }
    // One message as one line.
    void injetar(const QJsonObject& mensagem);
    // The peer ends with this exit code (as often as it is told: the client must cope).
    void morrer(int codigo = 0) { emit acabou(codigo); }
    // Makes every further write fail with this text.
    void quebrarEscrita(const QString& erro) { m_erroDeEscrita = erro; }
    // Makes abrir() fail with a plain Erro of this code.
    void falharAoAbrir(const QString& erro) { m_erroAoAbrir = erro; }

private:
    QList<QByteArray> m_escritas;
    QString m_erroDeEscrita;
    std::optional<QString> m_erroAoAbrir;
    bool m_encerrado = false;
};

// A started client over a new in-memory transport, for code that adopts the client (the
// engine). The transport is the client's and lives as long as it does.
struct ClienteNaMemoria {
    AcpCliente* cliente;
    TransporteNaMemoria* transporte;
};
ClienteNaMemoria clienteNaMemoria(std::function<void(const QString&)> log = {});

// A started client of its own over an in-memory transport, with what the client reports
// collected: its log lines, notifications and deaths.
class TransporteAcp {
public:
    TransporteAcp();
    TransporteAcp(const TransporteAcp&) = delete;
    TransporteAcp& operator=(const TransporteAcp&) = delete;

    AcpCliente& cliente() { return *m_cliente; }
    TransporteNaMemoria& transporte() { return *m_transporte; }

    const QList<QByteArray>& escritas() const { return m_transporte->escritas(); }
    QList<QJsonObject> mensagens() const { return m_transporte->mensagens(); }
    QList<QJsonObject> respostas() const { return m_transporte->respostas(); }
    void injetar(const QByteArray& bytes) { m_transporte->injetar(bytes); }
    void injetar(const QJsonObject& mensagem) { m_transporte->injetar(mensagem); }
    void morrer(int codigo = 0) { m_transporte->morrer(codigo); }
    void quebrarEscrita(const QString& erro) { m_transporte->quebrarEscrita(erro); }

    const QStringList& logs() const { return m_logs; }
    const QList<AcpAviso>& avisos() const { return m_avisos; }
    int mortes() const { return m_mortes; }

private:
    QStringList m_logs;
    QList<AcpAviso> m_avisos;
    int m_mortes = 0;
    // Last: its callbacks reach the members above. It owns the transport.
    std::unique_ptr<AcpCliente> m_cliente;
    TransporteNaMemoria* m_transporte = nullptr;
};
