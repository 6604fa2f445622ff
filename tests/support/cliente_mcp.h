#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>

#include <optional>

// The browser tool server as the agent runs it: Node on the shipped "navegador-mcp.mjs",
// newline-delimited JSON-RPC on its stdio. Waits run the event loop, so fakes served by the
// test itself keep answering.
class ClienteMcp {
public:
    // Writes the shipped script into `pasta` and starts it with `node` and HOME = `casa`.
    ClienteMcp(const QString& node, const QString& pasta, const QString& casa);
    // Any tool server script, started with `node` and these variables over the test's own.
    ClienteMcp(const QString& node, const QString& script, const QMap<QString, QString>& ambiente);
    ~ClienteMcp();
    ClienteMcp(const ClienteMcp&) = delete;
    ClienteMcp& operator=(const ClienteMcp&) = delete;

    // One request: the whole answer ({"result"} or {"error"}), or none after `ms`.
    std::optional<QJsonObject> pedir(const QString& metodo, const QJsonObject& params = {},
                                     int ms = 30000);
    // "initialize" then the "initialized" notification: the answer to "initialize".
    std::optional<QJsonObject> iniciar();

    struct Resultado {
        bool respondeu = false; // false: no answer within the wait
        bool erro = false;      // "isError" of the tool result
        QString texto;          // its text items, joined by line feeds
        QList<QByteArray> pngs; // its image items, decoded
        QJsonObject bruto;      // the whole answer
    };
    // One tool call.
    Resultado ferramenta(const QString& nome, const QJsonObject& args = {}, int ms = 120000);

    // For failure messages: the server's standard error.
    QString erros() const { return QString::fromUtf8(m_erros.right(4000)); }

private:
    void iniciarProcesso(const QString& node, const QString& script,
                         const QMap<QString, QString>& ambiente);

    QProcess m_p;
    QByteArray m_buffer;
    QByteArray m_erros;
    QList<QJsonObject> m_recebidas;
    int m_proximoId = 1;
};

// Writes the shipped preview script into `pasta` as the engine does; its path.
QString gravarPreviaMcp(const QString& pasta);

// The text of a tool result, with whether it is an error, for failure messages.
QString descrever(const ClienteMcp::Resultado& r);
