#pragma once

#include "base/assincrono.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <memory>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;

// Sign-in on the service's own page in the default browser. One attempt: a one-shot HTTP
// server on 127.0.0.1, the service's page opened with a random code and the server's port,
// and a wait for the page to send the browser back to "/pronto" with the code and a new
// session token, which a small local page posts to "/token".
class EntradaPeloNavegador {
public:
    // The session token. Throws ErroProcesso ("navegador", "não foi possível abrir o
    // navegador") when the browser could not be asked to open the page, and ErroPrazo
    // ("navegador", "ninguém voltou do navegador") when nobody came back within the limit
    // (costuras().limiteDaEntrada, 300 s). A server that cannot be
    // bound fails with a plain Erro ("navegador") before any browser is opened.
    static QCoro::Task<QString> entrar(bool google);

    ~EntradaPeloNavegador();
    EntradaPeloNavegador(const EntradaPeloNavegador&) = delete;
    EntradaPeloNavegador& operator=(const EntradaPeloNavegador&) = delete;

private:
    EntradaPeloNavegador(std::unique_ptr<QHttpServer> servidor, quint16 porta, QString codigo);

    QCoro::Task<QString> _rodar(bool google);
    void _atender(const QHttpServerRequest& pedido, QHttpServerResponder&& resposta);
    void _fechar();
    static QString _sorteio();
    static bool _comparar(const QString& a, const QString& b);
    static QString _pagina();
    static QString _esc(const QString& texto);

    std::unique_ptr<QHttpServer> m_servidor;
    quint16 m_porta;
    QString m_codigo;
    Completador<QString> m_resultado;
    QTimer m_relogio;
};
