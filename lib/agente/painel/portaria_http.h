#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <optional>

class QTcpSocket;
class QTimer;

// A QTcpServer to bind a QHttpServer to (QAbstractHttpServer::bind) that hands a connection on
// only once its request's header block has arrived whole and within limits. QHttpServer keeps a
// whole request body in memory before any handler runs, sets no time limit and holds every
// connection it is given; in front of a server that any local program or web page can reach,
// this layer bounds all three. It looks at the header block without taking it (QHttpServer
// reads it again) and reads nothing of the body.
//
// Every connection is a single request: the owner's replies say "Connection: close" and close
// it, so every request passes here. The owner tells `atendido` when a request reaches its
// handler; until then the connection is idle: it has a time limit and is the first to go when
// too many are open.
class PortariaHttp : public QTcpServer {
    Q_OBJECT
public:
    struct Limites {
        // The request line and the header fields, with the blank line that ends them.
        qsizetype cabecalho = 16 * 1024;
        // The body's declared length (Content-Length).
        qsizetype corpo = 1024 * 1024;
        // From the accept until the request reaches its handler: headers and body within it.
        std::chrono::milliseconds prazo{std::chrono::seconds(10)};
        // Open at once; past it the oldest idle connection is dropped, and a new one is refused
        // when every one is at its handler.
        int conexoes = 64;
        // A refused connection stays this long, its input read and dropped, so that its client
        // reads the refusal instead of a reset while it is still sending.
        std::chrono::milliseconds despedida{std::chrono::seconds(2)};
    };

    // What is wrong with a request, seen from its header block.
    enum class Problema {
        nenhum,
        // No blank line within `Limites::cabecalho` bytes.
        cabecalhoGrande,
        // A request line or field line that does not parse, or a Content-Length that is not one
        // number.
        malformado,
        // A body without a declared length (Transfer-Encoding).
        semTamanho,
        // A declared length over `Limites::corpo`.
        corpoGrande,
    };

    // The header block, as far as it parsed.
    struct Pedido {
        QByteArray metodo;
        QByteArray alvo;
        QList<QPair<QByteArray, QByteArray>> cabecalhos;
        // The declared body length; 0 without one, the largest number past 18 digits.
        qint64 tamanho = 0;
    };

    // A reply written here instead of handing the request on. Content-Length and
    // "Connection: close" are added.
    struct Resposta {
        int status = 0;
        QList<QPair<QByteArray, QByteArray>> cabecalhos;
        QByteArray corpo;
    };

    // The owner's say on a request once its header block has arrived (or grew past the limit:
    // then the request is empty): a reply refuses it; none hands it on when it has no problem.
    // A problem the owner does not answer gets a plain reply of its own status.
    using Triagem = std::function<std::optional<Resposta>(const Pedido&, Problema)>;

    explicit PortariaHttp(QObject* parent = nullptr);
    ~PortariaHttp() override;

    const Limites& limites() const { return m_limites; }
    // For connections accepted from now on; the number of connections counts at once.
    void definirLimites(const Limites& limites);
    void definirTriagem(Triagem triagem);

    // The request on `socket` has reached its handler: its time limit ends and it is no longer
    // idle.
    void atendido(QTcpSocket* socket);
    // Connections held now.
    int abertas() const { return static_cast<int>(m_conexoes.size()); }

    // The status of a problem's plain reply.
    static int statusDe(Problema problema);

protected:
    void incomingConnection(qintptr descritor) override;

private:
    enum class Estado { lendo, entregue, atendida, recusada };
    struct Conexao {
        QTcpSocket* socket = nullptr;
        QTimer* prazo = nullptr;
        Estado estado = Estado::lendo;
        bool ouviu = false;
    };

    Conexao* _achar(QTcpSocket* socket);
    bool _abrirVaga();
    void _ler(QTcpSocket* socket);
    void _decidir(QTcpSocket* socket, const Pedido& pedido, Problema problema);
    void _entregar(Conexao& c, const Pedido& pedido);
    void _recusar(Conexao& c, const Resposta& resposta);
    void _largar(QTcpSocket* socket);
    void _esquecer(QTcpSocket* socket);

    Limites m_limites;
    Triagem m_triagem;
    // In the order they were accepted, oldest first.
    QList<Conexao> m_conexoes;
};
