/*
 * Drives an MCP server script under node, exchanging JSON-RPC messages over its standard streams,
 * one JSON object per line. Output handlers collect parsed messages as they arrive, and pedir
 * writes a request and waits until the message with its id turns up. iniciar performs the
 * protocol's handshake and comes before tool calls; ferramenta sends a call through pedir and
 * sorts the returned content into text and images.
 */
#include "support/cliente_mcp.h"

#include "agente/navegador/navegador.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;

ClienteMcp::ClienteMcp(const QString& node, const QString& pasta, const QString& casa) {
    const QString script = pasta + u"/navegador-mcp.mjs"_s;
    escreverArquivo(script, Navegador::asset(u"navegador-mcp.mjs"_s));
    iniciarProcesso(node, script, {{u"HOME"_s, casa}});
}

ClienteMcp::ClienteMcp(const QString& node, const QString& script,
                       const QMap<QString, QString>& ambiente) {
    iniciarProcesso(node, script, ambiente);
}

void ClienteMcp::iniciarProcesso(const QString& node, const QString& script,
                                 const QMap<QString, QString>& ambiente) {
    // Starts from the current environment, including what a fixture has already changed; the given
    // entries replace variables of the same name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = ambiente.cbegin(); it != ambiente.cend(); ++it)
        env.insert(it.key(), it.value());
    m_p.setProcessEnvironment(env);
    QObject::connect(&m_p, &QProcess::readyReadStandardOutput, &m_p, [this] {
        m_buffer += m_p.readAllStandardOutput();
        // A read may end in the middle of a line, so only text up to a newline is parsed. From
        // {"id":1}, a newline and {"id" the first object is taken and the rest waits for more
        // output.
        for (qsizetype fim; (fim = m_buffer.indexOf('\n')) >= 0;) {
            m_recebidas << QJsonDocument::fromJson(m_buffer.left(fim)).object();
            m_buffer.remove(0, fim + 1);
        }
    });
    QObject::connect(&m_p, &QProcess::readyReadStandardError, &m_p,
                     [this] { m_erros += m_p.readAllStandardError(); });
    m_p.start(node, {script});
    m_p.waitForStarted(10000);
}

ClienteMcp::~ClienteMcp() {
    // Waiting for the process can still deliver output signals, so the handlers are detached
    // before shutdown begins.
    QObject::disconnect(&m_p, nullptr, nullptr, nullptr);
    // End of input asks the server to leave by itself; it is killed only if it is still running
    // after three seconds.
    m_p.closeWriteChannel();
    if (!m_p.waitForFinished(3000)) {
        m_p.kill();
        m_p.waitForFinished(3000);
    }
}

std::optional<QJsonObject> ClienteMcp::pedir(const QString& metodo, const QJsonObject& params,
                                             int ms) {
    const int id = m_proximoId++;
    QJsonObject msg{{u"jsonrpc"_s, u"2.0"_s}, {u"id"_s, id}, {u"method"_s, metodo}};
    if (!params.isEmpty())
        msg.insert(u"params"_s, params);
    m_p.write(QJsonDocument(msg).toJson(QJsonDocument::Compact) + '\n');
    std::optional<QJsonObject> resposta;
    esperarAte(
        [&] {
            // Other messages stay queued. A late answer to a request that timed out keeps its old
            // id, so it cannot be taken for the answer to a newer one.
            for (qsizetype i = 0; i < m_recebidas.size(); ++i) {
                if (m_recebidas.at(i).value(u"id"_s) == QJsonValue(id)) {
                    resposta = m_recebidas.takeAt(i);
                    return true;
                }
            }
            // Stops waiting once the process has ended. The queue is searched first, so an answer
            // already received from it still counts.
            return m_p.state() == QProcess::NotRunning;
        },
        ms);
    return resposta;
}

std::optional<QJsonObject> ClienteMcp::iniciar() {
    const QJsonObject params{
        {u"protocolVersion"_s, u"2025-06-18"_s},
        {u"capabilities"_s, QJsonObject{}},
        {u"clientInfo"_s, QJsonObject{{u"name"_s, u"teste"_s}, {u"version"_s, u"1"_s}}}};
    std::optional<QJsonObject> r = pedir(u"initialize"_s, params);
    // Written directly because a notification has no id and gets no answer; pedir would wait out
    // its whole time limit.
    m_p.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
              "\n");
    return r;
}

ClienteMcp::Resultado ClienteMcp::ferramenta(const QString& nome, const QJsonObject& args, int ms) {
    Resultado r;
    const std::optional<QJsonObject> resposta =
        pedir(u"tools/call"_s, {{u"name"_s, nome}, {u"arguments"_s, args}}, ms);
    if (!resposta)
        return r;
    r.respondeu = true;
    r.bruto = *resposta;
    // A protocol error carries no "result", which leaves the text empty and the tool error flag
    // false; descrever therefore checks the raw message for "error".
    const QJsonObject resultado = resposta->value(u"result"_s).toObject();
    r.erro = resultado.value(u"isError"_s).toBool();
    QStringList textos;
    for (const QJsonValue& item : resultado.value(u"content"_s).toArray()) {
        if (item[u"type"_s] == u"text"_s)
            textos << item[u"text"_s].toString();
        else if (item[u"type"_s] == u"image"_s)
            r.pngs << QByteArray::fromBase64(item[u"data"_s].toString().toLatin1());
    }
    r.texto = textos.join(u'\n');
    return r;
}

QString descrever(const ClienteMcp::Resultado& r) {
    if (!r.respondeu)
        return u"(no answer)"_s;
    if (r.bruto.contains(u"error"_s))
        return QString::fromUtf8(QJsonDocument(r.bruto).toJson(QJsonDocument::Compact));
    return (r.erro ? u"[tool error] "_s : QString()) + r.texto;
}

QString gravarPreviaMcp(const QString& pasta) {
    const QString script = pasta + u"/previa-mcp.mjs"_s;
    // Copied out of the program's embedded resources because node needs a real file to run.
    escreverArquivo(script, lerArquivo(u":/assets/previa/previa-mcp.mjs"_s));
    return script;
}
