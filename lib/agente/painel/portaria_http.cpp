#include "agente/painel/portaria_http.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// Not "Problema": the quality check has a type of that name, and the two files may be
// compiled as one.
using ProblemaHttp = PortariaHttp::Problema;

// Just past the blank line that ends the header block, or -1 while it has not come. Lines end
// in CRLF or, as QHttpServer's parser also takes, a bare LF.
qsizetype fimDoCabecalho(const QByteArray& bytes) {
    for (qsizetype i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1)) {
        if (i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
            return i + 2;
        if (i + 2 < bytes.size() && bytes.at(i + 1) == '\r' && bytes.at(i + 2) == '\n')
            return i + 3;
    }
    return -1;
}

bool soDigitos(const QByteArray& texto) {
    return !texto.isEmpty() &&
           std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The request line and field lines of a whole header block, and what is wrong with them. Only
// what the limits need is judged: the server's own parser reads the request again.
ProblemaHttp lerCabecalho(const QByteArray& bloco, qsizetype limiteDoCorpo,
                          PortariaHttp::Pedido& pedido) {
    bool linhaDoPedido = false;
    bool malformado = false;
    bool semTamanho = false;
    bool grande = false;
    int tamanhos = 0;
    for (QByteArray linha : bloco.split('\n')) {
        if (linha.endsWith('\r'))
            linha.chop(1);
        if (linha.isEmpty()) {
            // Blank lines before the request line are allowed; the one after the fields ends
            // the block.
            if (linhaDoPedido)
                break;
            continue;
        }
        if (!linhaDoPedido) {
            linhaDoPedido = true;
            const QList<QByteArray> partes = linha.split(' ');
            if (partes.size() != 3 || !partes.at(2).startsWith("HTTP/")) {
                malformado = true;
                continue;
            }
            pedido.metodo = partes.at(0);
            pedido.alvo = partes.at(1);
            continue;
        }
        const qsizetype doisPontos = linha.indexOf(':');
        // A folded line continues the field before it; the name has no space before its colon.
        if (doisPontos <= 0 || linha.front() == ' ' || linha.front() == '\t' ||
            linha.at(doisPontos - 1) == ' ' || linha.at(doisPontos - 1) == '\t') {
            malformado = true;
            continue;
        }
        const QByteArray nome = linha.first(doisPontos);
        const QByteArray valor = linha.mid(doisPontos + 1).trimmed();
        pedido.cabecalhos.append({nome, valor});
        if (nome.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
            semTamanho = true;
        } else if (nome.compare("content-length", Qt::CaseInsensitive) == 0) {
            // Two lengths, even equal ones, are refused: which one a parser keeps is its own
            // choice.
            if (++tamanhos > 1 || !soDigitos(valor)) {
                malformado = true;
            } else if (valor.size() > 18) {
                // More digits than a 64-bit number holds: far over any limit.
                grande = true;
                pedido.tamanho = std::numeric_limits<qint64>::max();
            } else {
                pedido.tamanho = valor.toLongLong();
                grande = pedido.tamanho > limiteDoCorpo;
            }
        }
    }
    if (malformado || !linhaDoPedido)
        return ProblemaHttp::malformado;
    if (semTamanho)
        return ProblemaHttp::semTamanho;
    if (grande)
        return ProblemaHttp::corpoGrande;
    return ProblemaHttp::nenhum;
}

QByteArray frase(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return {};
    }
}

bool pedeContinuacao(const PortariaHttp::Pedido& pedido) {
    return std::any_of(pedido.cabecalhos.begin(), pedido.cabecalhos.end(), [](const auto& c) {
        return c.first.compare("expect", Qt::CaseInsensitive) == 0 &&
               c.second.compare("100-continue", Qt::CaseInsensitive) == 0;
    });
}

} // namespace

PortariaHttp::PortariaHttp(QObject* parent) : QTcpServer(parent) {}

PortariaHttp::~PortariaHttp() {
    // The sockets are children and outlive this object's members: none of them may call back.
    for (const Conexao& c : std::as_const(m_conexoes))
        QObject::disconnect(c.socket, nullptr, this, nullptr);
}

void PortariaHttp::definirLimites(const Limites& limites) {
    m_limites = limites;
    m_limites.conexoes = std::max(1, m_limites.conexoes);
}

void PortariaHttp::definirTriagem(Triagem triagem) {
    m_triagem = std::move(triagem);
}

int PortariaHttp::statusDe(Problema problema) {
    switch (problema) {
    case Problema::nenhum:
        return 200;
    case Problema::cabecalhoGrande:
        return 431;
    case Problema::malformado:
        return 400;
    case Problema::semTamanho:
        return 411;
    case Problema::corpoGrande:
        return 413;
    }
    return 400;
}

PortariaHttp::Conexao* PortariaHttp::_achar(QTcpSocket* socket) {
    for (Conexao& c : m_conexoes)
        if (c.socket == socket)
            return &c;
    return nullptr;
}

bool PortariaHttp::_abrirVaga() {
    while (abertas() >= m_limites.conexoes) {
        // A refused one first, then one that has sent nothing, then any other still short of
        // its handler; oldest first within each.
        const auto peso = [](const Conexao& c) {
            switch (c.estado) {
            case Estado::recusada:
                return 0;
            case Estado::lendo:
                return c.ouviu ? 2 : 1;
            case Estado::entregue:
                return 2;
            case Estado::atendida:
                break;
            }
            return 3;
        };
        QTcpSocket* vitima = nullptr;
        int menor = 3;
        for (const Conexao& c : std::as_const(m_conexoes)) {
            if (peso(c) < menor) {
                menor = peso(c);
                vitima = c.socket;
            }
        }
        if (!vitima)
            return false;
        _largar(vitima);
    }
    return true;
}

void PortariaHttp::incomingConnection(qintptr descritor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descritor) || !_abrirVaga()) {
        // Also when every connection is at its handler: the newcomer is not kept waiting.
        delete socket;
        return;
    }
    // Bounds what is kept of this connection's input here and, later, in QHttpServer, which
    // holds a request's bytes until the request is whole.
    socket->setReadBufferSize(m_limites.cabecalho + m_limites.corpo);
    auto* prazo = new QTimer(socket);
    prazo->setSingleShot(true);
    m_conexoes.append({socket, prazo});
    connect(prazo, &QTimer::timeout, this, [this, socket] { _largar(socket); });
    connect(socket, &QIODevice::readyRead, this, [this, socket] { _ler(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        const Conexao* c = _achar(socket);
        if (!c)
            return;
        // Handed on, the socket is QHttpServer's to delete.
        const bool nosso = c->estado == Estado::lendo || c->estado == Estado::recusada;
        _esquecer(socket);
        if (nosso)
            socket->deleteLater();
    });
    connect(socket, &QObject::destroyed, this, [this, socket] { _esquecer(socket); });
    prazo->start(m_limites.prazo);
    // Bytes may have come with the connection.
    if (socket->bytesAvailable() > 0)
        _ler(socket);
}

void PortariaHttp::_ler(QTcpSocket* socket) {
    Conexao* c = _achar(socket);
    if (!c || c->estado != Estado::lendo)
        return;
    c->ouviu = true;
    const QByteArray visto = socket->peek(m_limites.cabecalho);
    const qsizetype fim = fimDoCabecalho(visto);
    if (fim < 0) {
        if (visto.size() >= m_limites.cabecalho)
            _decidir(socket, {}, Problema::cabecalhoGrande);
        return;
    }
    Pedido pedido;
    const Problema problema = lerCabecalho(visto.first(fim), m_limites.corpo, pedido);
    _decidir(socket, pedido, problema);
}

void PortariaHttp::_decidir(QTcpSocket* socket, const Pedido& pedido, Problema problema) {
    std::optional<Resposta> resposta;
    try {
        if (m_triagem)
            resposta = m_triagem(pedido, problema);
    } catch (...) {
        resposta = Resposta{500, {{"Content-Type", "text/plain"}}, "triagem falhou"};
    }
    if (!resposta && problema != Problema::nenhum) {
        const int status = statusDe(problema);
        resposta = Resposta{status, {{"Content-Type", "text/plain"}}, frase(status)};
    }
    Conexao* c = _achar(socket);
    if (!c)
        return;
    if (resposta)
        _recusar(*c, *resposta);
    else
        _entregar(*c, pedido);
}

void PortariaHttp::_entregar(Conexao& c, const Pedido& pedido) {
    QTcpSocket* socket = c.socket;
    c.estado = Estado::entregue;
    disconnect(socket, &QIODevice::readyRead, this, nullptr);
    // The body is welcome now; QHttpServer does not say so itself, and a client that asked
    // would otherwise wait before sending it.
    if (pedido.tamanho > 0 && pedeContinuacao(pedido))
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    addPendingConnection(socket);
    // QHttpServer reads on readyRead, and what is here already has had its signal: it gets
    // another once this call has returned.
    QTimer::singleShot(0, socket, [socket] { Q_EMIT socket->readyRead(); });
}

void PortariaHttp::_recusar(Conexao& c, const Resposta& resposta) {
    QTcpSocket* socket = c.socket;
    c.estado = Estado::recusada;
    c.prazo->start(m_limites.despedida);
    disconnect(socket, &QIODevice::readyRead, this, nullptr);
    // The rest of the request is read and dropped, never kept.
    connect(socket, &QIODevice::readyRead, this,
            [socket] { socket->skip(socket->bytesAvailable()); });
    QByteArray bytes =
        "HTTP/1.1 " + QByteArray::number(resposta.status) + ' ' + frase(resposta.status) + "\r\n";
    for (const auto& [nome, valor] : resposta.cabecalhos)
        bytes += nome + ": " + valor + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(resposta.corpo.size()) +
             "\r\nConnection: close\r\n\r\n" + resposta.corpo;
    socket->skip(socket->bytesAvailable());
    socket->write(bytes);
    socket->flush();
}

void PortariaHttp::_largar(QTcpSocket* socket) {
    if (!_achar(socket))
        return;
    _esquecer(socket);
    socket->abort();
    // Also one handed on: QHttpServer deletes it on its disconnect too, unless its parser
    // failed and it dropped every connection of the socket, and no handler holds it yet.
    socket->deleteLater();
}

void PortariaHttp::_esquecer(QTcpSocket* socket) {
    for (qsizetype i = 0; i < m_conexoes.size(); ++i) {
        if (m_conexoes.at(i).socket == socket) {
            m_conexoes.at(i).prazo->stop();
            m_conexoes.removeAt(i);
            return;
        }
    }
}

void PortariaHttp::atendido(QTcpSocket* socket) {
    Conexao* c = _achar(socket);
    if (!c)
        return;
    c->estado = Estado::atendida;
    c->prazo->stop();
}
