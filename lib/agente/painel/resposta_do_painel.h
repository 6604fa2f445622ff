#pragma once

#include "base/json_ordenado.h"

#include <QByteArray>
#include <QHttpServerResponder>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

// One reply of the panel server, kept while its route awaits. Bytes go out only while the
// client's connection is up: when the client has gone away the rest is dropped silently, so a
// reader that leaves never fails the work behind its reply. Every write is flushed at once.
class RespostaDoPainel {
public:
    explicit RespostaDoPainel(QHttpServerResponder&& responder);
    RespostaDoPainel(const RespostaDoPainel&) = delete;
    RespostaDoPainel& operator=(const RespostaDoPainel&) = delete;

    // A header of whatever reply follows, written right after its status line.
    void definirCabecalho(const QByteArray& nome, const QByteArray& valor);
    // The status line has gone out (or was due to while the client was gone).
    bool comecou() const { return m_comecou; }
    bool conectada() const;

    // A whole JSON reply with its length, after which the connection closes. Throws when the
    // status line has already gone out.
    void json(int status, const JsonOrdenado& corpo);
    // {"ok": false, "erro": erro}
    void falha(int status, const QString& erro);
    // The event stream: status 200 and its headers, without a length.
    void abrirFluxo();
    // One event, "data: " and the compact JSON of the object and two line feeds; false when it
    // was dropped.
    bool evento(const JsonOrdenado& objeto);
    // Ends the stream by closing the connection, which is how a reader without a length
    // knows the end.
    void fechar();

private:
    void _inicio(int status);
    void _escrever(const QByteArray& bytes);

    QHttpServerResponder m_resp;
    QPointer<QTcpSocket> m_socket;
    QList<QPair<QByteArray, QByteArray>> m_cabecalhos;
    bool m_comecou = false;
};
