/*
 * Runs a loopback WebSocket server and keeps one heap-allocated record per connection, addressed
 * by its arrival index. Signal handlers set up in the constructor fill these records as frames,
 * pongs and closes come in, then call the test's hooks. The sending and closing methods look the
 * record up by the same index. Records are never removed, so an index stays valid for the server's
 * lifetime.
 */
#include "fakes/servidor_de_voz_falso.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;

QJsonObject ServidorDeVozFalso::Conexao::setup() const {
    return mensagens.isEmpty() ? QJsonObject() : mensagens.first().value(u"setup"_s).toObject();
}

QList<QJsonObject> ServidorDeVozFalso::Conexao::audios() const {
    QList<QJsonObject> lista;
    // A realtimeInput without an audio object still adds an empty entry, so positions match the
    // frames received.
    for (const QJsonObject& m : mensagens)
        if (m.contains(u"realtimeInput"_s))
            lista << m.value(u"realtimeInput"_s).toObject().value(u"audio"_s).toObject();
    return lista;
}

ServidorDeVozFalso::ServidorDeVozFalso(QObject* pai)
    : QObject(pai), m_servidor(u"voz-falsa"_s, QWebSocketServer::NonSecureMode) {
    // Port 0 lets the system pick a free port, which url() then reports.
    if (!m_servidor.listen(QHostAddress::LocalHost, 0))
        qFatal("fake voice server: %s", qPrintable(m_servidor.errorString()));
    connect(&m_servidor, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* ws = m_servidor.nextPendingConnection()) {
            ws->setParent(this);
            auto conexao = std::make_unique<Conexao>();
            conexao->socket = ws;
            // The handlers keep this raw pointer: the record sits behind a unique_ptr, so it stays
            // put when the vector grows.
            Conexao* c = conexao.get();
            // Read before the push: the first connection sees size 0 and gets index 0.
            const int indice = int(m_conexoes.size());
            m_conexoes.push_back(std::move(conexao));
            connect(ws, &QWebSocket::textMessageReceived, this,
                    [this, c, indice](const QString& t) {
                        // Stored before parsing, so text that is not a JSON object is still
                        // recorded here.
                        c->recebidos << t.toUtf8();
                        const QJsonDocument doc = QJsonDocument::fromJson(t.toUtf8());
                        if (!doc.isObject())
                            return;
                        c->mensagens << doc.object();
                        // The automatic reply goes out before aoReceber runs, so whatever that
                        // hook sends follows setupComplete.
                        if (completarSetupSozinho && doc.object().contains(u"setup"_s))
                            completarSetup(indice);
                        if (aoReceber)
                            aoReceber(indice, doc.object());
                    });
            connect(ws, &QWebSocket::pong, this, [c] { ++c->pongs; });
            // A close handshake passes through close(), which announces itself; a dropped
            // connection does not, and then no close code is recorded.
            auto comQuadro = std::make_shared<bool>(false);
            connect(ws, &QWebSocket::aboutToClose, this, [comQuadro] { *comQuadro = true; });
            connect(ws, &QWebSocket::disconnected, this, [c, ws, comQuadro] {
                c->fechada = true;
                if (*comQuadro)
                    c->codigoDeFechamento = int(ws->closeCode());
            });
            // Called last, with the record stored and the handlers connected, so the hook can
            // already send through this index.
            if (aoConectar)
                aoConectar(indice);
        }
    });
}

ServidorDeVozFalso::~ServidorDeVozFalso() {
    // The records are destroyed before the base class deletes the child sockets; disconnecting
    // first keeps a late signal from reaching a freed record.
    for (auto& c : m_conexoes)
        if (c->socket)
            c->socket->disconnect(this);
}

QUrl ServidorDeVozFalso::url() const {
    return QUrl(u"ws://127.0.0.1:%1/voz"_s.arg(m_servidor.serverPort()));
}

void ServidorDeVozFalso::enviar(int i, const QJsonObject& mensagem) {
    enviarTexto(i, QJsonDocument(mensagem).toJson(QJsonDocument::Compact));
}

void ServidorDeVozFalso::enviarTexto(int i, const QByteArray& texto) {
    // An index out of range throws from at(); a socket already deleted reads as null and the send
    // is skipped.
    if (QWebSocket* ws = conexao(i).socket)
        ws->sendTextMessage(QString::fromUtf8(texto));
}

void ServidorDeVozFalso::enviarBinario(int i, const QByteArray& dados) {
    if (QWebSocket* ws = conexao(i).socket)
        ws->sendBinaryMessage(dados);
}

void ServidorDeVozFalso::completarSetup(int i) {
    enviar(i, {{u"setupComplete"_s, QJsonObject()}});
}

void ServidorDeVozFalso::goAway(int i) {
    enviar(i, {{u"goAway"_s, QJsonObject{{u"timeLeft"_s, u"10s"_s}}}});
}

void ServidorDeVozFalso::sondar(int i) {
    if (QWebSocket* ws = conexao(i).socket)
        ws->ping();
}

void ServidorDeVozFalso::fechar(int i, int codigo) {
    if (QWebSocket* ws = conexao(i).socket)
        ws->close(QWebSocketProtocol::CloseCode(codigo));
}

void ServidorDeVozFalso::derrubar(int i) {
    if (QWebSocket* ws = conexao(i).socket)
        ws->abort();
}
