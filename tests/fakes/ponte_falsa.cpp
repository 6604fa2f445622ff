/*
 * Speaks a line-based JSON protocol over TCP: each line received is either a handshake, known by
 * its "token" field, or a command, and gets one line back. Answers come from m_respostas, filled
 * by responder(), and commands pile up in `comandos`. The constructor already listens, but the
 * address file is written only when anunciar() is called.
 */
#include "fakes/ponte_falsa.h"

#include "agente/navegador/navegador.h"
#include "support/ambiente_teste.h"

#include <QJsonDocument>
#include <QTcpSocket>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kToken = u"tok-ponte"_s;

// Compact JSON holds no raw line break, so the '\n' marks the end of a message.
QByteArray linha(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}
} // namespace

PonteFalsa::PonteFalsa(QObject* pai) : QObject(pai) {
    m_servidor.listen(QHostAddress::LocalHost);
    connect(&m_servidor, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_servidor.nextPendingConnection()) {
            s->setParent(this);
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                // One readyRead may bring several lines or part of one; an unfinished line stays
                // buffered until more data arrives.
                while (s->canReadLine()) {
                    const QJsonObject o = QJsonDocument::fromJson(s->readLine()).object();
                    if (o.contains(u"token"_s)) {
                        // The request's id is echoed so the client can pair answer and request.
                        // Handshakes are not added to `comandos`.
                        s->write(linha({{u"id"_s, o.value(u"id"_s)},
                                        {u"ok"_s, o.value(u"token"_s) == kToken}}));
                        continue;
                    }
                    const QString cmd = o.value(u"cmd"_s).toString();
                    comandos << QJsonObject{{u"cmd"_s, cmd}, {u"args"_s, o.value(u"args"_s)}};
                    if (m_respostas.contains(cmd))
                        s->write(linha({{u"id"_s, o.value(u"id"_s)},
                                        {u"ok"_s, true},
                                        {u"resultado"_s, m_respostas.value(cmd)}}));
                    else
                        s->write(linha({{u"id"_s, o.value(u"id"_s)}, {u"ok"_s, false}}));
                }
            });
        }
    });
}

// The result is kept and reused for each later `cmd`; setting it again replaces it.
void PonteFalsa::responder(const QString& cmd, const QJsonObject& resultado) {
    m_respostas.insert(cmd, resultado);
}

void PonteFalsa::anunciar() const {
    escreverArquivo(
        Navegador::arquivoDoEndereco(),
        QJsonDocument(QJsonObject{{u"porta"_s, m_servidor.serverPort()}, {u"token"_s, kToken}})
            .toJson(QJsonDocument::Compact));
}
