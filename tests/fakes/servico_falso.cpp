/*
 * Runs a scripted HTTP server on loopback and logs what clients ask of it. Each request becomes a
 * PedidoRecebido, is logged and signalled, and is then answered by a raw handler for its method
 * and path, or else by the most specific rule, or else with a 404. Answers that are delayed,
 * stalled or withheld keep their responder in m_pendentes, and a client that hangs up on one
 * raises m_abandonados. Long bodies go through a self-deleting writer that follows the pace of the
 * socket.
 */
#include "fakes/servico_falso.h"

#include "base/json_ordenado.h"
#include "support/metodo_http.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

RespostaFalsa RespostaFalsa::json(const QJsonObject& corpo, int status) {
    RespostaFalsa r;
    r.status = status;
    r.corpo = QJsonDocument(corpo).toJson(QJsonDocument::Compact);
    return r;
}

RespostaFalsa RespostaFalsa::texto(const QByteArray& corpo, int status, const QByteArray& tipo) {
    RespostaFalsa r;
    r.status = status;
    r.corpo = corpo;
    r.tipo = tipo;
    return r;
}

// The body stays empty while `anunciado` is set, which atender() treats as a stall: the headers go
// out and the connection stays open with `tamanho` bytes owed.
RespostaFalsa RespostaFalsa::anunciando(qint64 tamanho, int status) {
    RespostaFalsa r;
    r.status = status;
    r.anunciado = tamanho;
    return r;
}

RespostaFalsa RespostaFalsa::redirecionar(const QUrl& destino, int status) {
    RespostaFalsa r = json({{"ok", false}}, status);
    r.cabecalhos.append({"Location", destino.toEncoded()});
    return r;
}

// A body that is not a JSON object gives an empty object, so routes see its fields as missing
// instead of failing.
QJsonObject PedidoRecebido::json() const {
    return QJsonDocument::fromJson(corpo).object();
}

// "Bearer abc" gives "abc". "Bearer " with nothing after it gives an empty token, not none, so
// callers that need a token must test for both.
std::optional<QByteArray> PedidoRecebido::portador() const {
    const QByteArray valor = cabecalho("authorization");
    if (!valor.startsWith("Bearer "))
        return std::nullopt;
    return valor.mid(7);
}

ServicoFalso::ServicoFalso(QObject* pai) : QObject(pai) {
    // Requests are matched in atender() against the fake's own lists, so a test can add or replace
    // rules while the server is listening.
    m_servidor.setMissingHandler(
        [this](const QHttpServerRequest& pedido, QHttpServerResponder&& responder) {
            atender(pedido, std::move(responder));
        });
    // Port 0 lets the system pick a free port, so fakes running side by side do not collide;
    // listen() returns 0 on failure.
    m_porta = m_servidor.listen(QHostAddress::LocalHost, 0);
    if (m_porta == 0)
        qFatal("fake service: cannot listen on loopback");
}

ServicoFalso::~ServicoFalso() = default;

QUrl ServicoFalso::url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_porta));
}

void ServicoFalso::usarComoServico() const {
    qputenv("TOLVENDO_URL", url().toString().toUtf8());
}

void ServicoFalso::servirPaginaDeEntrada(const QString& token, const QString& outroCodigo) {
    // Texts go in as JSON strings, "<" escaped, so none can end the script.
    auto literal = [](const QString& texto) {
        return textoEmJson(texto).replace(u'<', u"\\u003c"_s);
    };
    // An empty `outroCodigo` becomes an empty JavaScript string, which is falsy, so `||` falls
    // through to the fragment's "app". Both texts go into one arg() call, so a "%2" inside the
    // first is not replaced by the second.
    const QString pagina = uR"(<!doctype html><meta charset="utf-8"><title>entrar</title>
<script>
var dados = new URLSearchParams(location.hash.replace(/^#\/entrar\?/, ''));
var codigo = %1 || dados.get('app');
location.replace('http://127.0.0.1:' + dados.get('porta') + '/pronto#codigo=' +
  encodeURIComponent(codigo) + '&token=' + encodeURIComponent(%2));
</script>
)"_s.arg(literal(outroCodigo), literal(token));
    rota("GET", QStringLiteral("/app/"),
         RespostaFalsa::texto(pagina.toUtf8(), 200, "text/html; charset=utf-8"));
}

void ServicoFalso::rota(const QByteArray& metodo, const QString& caminho, RespostaFalsa resposta) {
    rota(metodo, caminho, [resposta](const PedidoRecebido&) { return resposta; });
}

// "/api/app.php?acao=config" is stored as the path "/api/app.php" with the item acao=config. Items
// are compared as an ordered list, so the same ones in another order make a separate rule.
void ServicoFalso::rota(const QByteArray& metodo, const QString& caminho, Rotina rotina) {
    Regra regra;
    regra.metodo = metodo.toUpper();
    const qsizetype q = caminho.indexOf(QLatin1Char('?'));
    regra.caminho = q < 0 ? caminho : caminho.left(q);
    if (q >= 0)
        regra.query = QUrlQuery(caminho.mid(q + 1)).queryItems(QUrl::FullyDecoded);
    regra.rotina = std::move(rotina);
    for (Regra& r : m_regras) {
        if (r.metodo == regra.metodo && r.caminho == regra.caminho && r.query == regra.query) {
            r = std::move(regra);
            return;
        }
    }
    m_regras << std::move(regra);
}

// Extra query items in the request are ignored; those the rule names must all match. Between
// exact-method rules with equally many items the earlier one stays. The result points into
// m_regras and holds only until that list changes.
const ServicoFalso::Regra* ServicoFalso::regraPara(const PedidoRecebido& pedido) const {
    const Regra* melhor = nullptr;
    for (const Regra& r : m_regras) {
        if (r.caminho != pedido.caminho || (r.metodo != pedido.metodo && r.metodo != "*"))
            continue;
        bool casa = true;
        // A missing item also reads as an empty value, so hasQueryItem() keeps a rule for "?x="
        // from matching a request without x.
        for (const auto& [nome, valor] : r.query)
            casa = casa && pedido.query.queryItemValue(nome, QUrl::FullyDecoded) == valor &&
                   pedido.query.hasQueryItem(nome);
        if (!casa)
            continue;
        // More query items is more specific; for equal ones an exact method beats "*".
        if (!melhor || r.query.size() > melhor->query.size() ||
            (r.query.size() == melhor->query.size() && melhor->metodo == "*"))
            melhor = &r;
    }
    return melhor;
}

QList<PedidoRecebido> ServicoFalso::pedidosPara(const QString& caminho) const {
    QList<PedidoRecebido> r;
    for (const auto& p : m_pedidos)
        if (p.caminho == caminho)
            r << p;
    return r;
}

namespace {
// Content-Length gives the full body size even when the body is cut: 100 bytes with pararCorpoEm
// 10 announce 100 and send 10, leaving the client waiting for 90. A pararCorpoEm of 0 sends
// headers alone.
void responder(QHttpServerResponder& r, const RespostaFalsa& resposta) {
    r.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(resposta.status));
    r.writeHeader("Content-Type", resposta.tipo);
    for (const auto& c : resposta.cabecalhos)
        r.writeHeader(c.first, c.second);
    r.writeHeader("Content-Length",
                  QByteArray::number(resposta.anunciado.value_or(resposta.corpo.size())));
    // A stalled answer sends only the start of its body and then nothing more.
    r.writeBody(resposta.pararCorpoEm >= 0 ? resposta.corpo.left(resposta.pararCorpoEm)
                                           : resposta.corpo);
}
} // namespace

namespace {
// A piece whenever little is left to write, so the fake never buffers more than the socket
// holds and counts only what it handed on.
class CorpoEmPedacos : public QObject {
public:
    // Sends the headers, then lets bytesWritten drive encher(). The object outlives the last piece
    // and goes away when the client disconnects, or with its parent.
    CorpoEmPedacos(QObject* pai, QHttpServerResponder&& r, const CorpoLongo& corpo,
                   qint64& enviados)
        : QObject(pai), m_resp(std::move(r)), m_socket(m_resp.socket()),
          m_chunked(!corpo.anunciado), m_tamanho(corpo.tamanho), m_enviados(enviados) {
        m_resp.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(corpo.status));
        m_resp.writeHeader("Content-Type", "application/json");
        if (corpo.anunciado)
            m_resp.writeHeader("Content-Length", QByteArray::number(*corpo.anunciado));
        else
            m_resp.writeHeader("Transfer-Encoding", "chunked");
        if (!m_socket) {
            deleteLater();
            return;
        }
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { encher(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
        encher();
    }

private:
    void encher() {
        constexpr qint64 pedaco = 64 * 1024;
        // Stops refilling once 256 KiB are waiting in the socket; the next bytesWritten resumes
        // it. The socket is tested again on each round because a write may find the client gone.
        while (m_socket && m_socket->state() == QAbstractSocket::ConnectedState &&
               m_socket->bytesToWrite() < 4 * pedaco && !m_fim) {
            // A body of 100000 bytes goes out as 65536 and then 34464.
            const qint64 n = m_tamanho ? std::min(pedaco, *m_tamanho - m_posicao) : pedaco;
            const QByteArray bytes = proximos(n);
            // A chunk of size zero would end a chunked body, so an empty piece is skipped and the
            // terminator below is written once. Chunk sizes are hexadecimal: 65536 is "10000".
            if (!bytes.isEmpty())
                m_resp.writeBody(m_chunked ? QByteArray::number(bytes.size(), 16) + "\r\n" + bytes +
                                                 "\r\n"
                                           : bytes);
            // Chunk framing is left out of the count.
            m_enviados += bytes.size();
            // The end follows `tamanho`, not the announced length, so the two may differ on
            // purpose. m_fim keeps later bytesWritten signals from writing more.
            if (m_tamanho && m_posicao >= *m_tamanho) {
                m_fim = true;
                if (m_chunked)
                    m_resp.writeBody("0\r\n\r\n");
            }
        }
    }

    // The next `n` bytes of {"a":"aa…a"}; a's alone for a body without end or too short
    // for the object.
    QByteArray proximos(qint64 n) {
        // Positions are absolute in the body, so the opening and closing may fall across pieces.
        // With 10 bytes in all, the opening fills 0 to 5, two a's follow and the closing starts at
        // 8.
        QByteArray bytes(n, 'a');
        static const QByteArray abre = R"({"a":")";
        static const QByteArray fecha = R"("})";
        if (m_tamanho && *m_tamanho >= abre.size() + fecha.size()) {
            for (qint64 p = m_posicao; p < m_posicao + n && p < abre.size(); ++p)
                bytes[p - m_posicao] = abre[p];
            const qint64 inicioDoFecho = *m_tamanho - fecha.size();
            for (qint64 p = std::max(m_posicao, inicioDoFecho); p < m_posicao + n; ++p)
                bytes[p - m_posicao] = fecha[p - inicioDoFecho];
        }
        m_posicao += n;
        return bytes;
    }

    // Must stay declared before m_socket, whose initialiser calls m_resp.socket().
    QHttpServerResponder m_resp;
    QPointer<QTcpSocket> m_socket;
    bool m_chunked;
    std::optional<qint64> m_tamanho;
    qint64 m_posicao = 0;
    bool m_fim = false;
    qint64& m_enviados;
};
} // namespace

void ServicoFalso::rotaCorpoLongo(const QByteArray& metodo, const QString& caminho,
                                  CorpoLongo corpo) {
    rotaBruta(metodo, caminho, [this, corpo](const PedidoRecebido&, QHttpServerResponder&& r) {
        new CorpoEmPedacos(this, std::move(r), corpo, m_enviadosLongos);
    });
}

void ServicoFalso::rotaBruta(const QByteArray& metodo, const QString& caminho, RotinaBruta rotina) {
    // The key is the bare path, such as "GET /x": atender() looks it up without the query and
    // knows no "*" here.
    m_brutas.insert(QString::fromLatin1(metodo.toUpper()) + u' ' + caminho, std::move(rotina));
}

void ServicoFalso::atender(const QHttpServerRequest& pedido, QHttpServerResponder&& resp) {
    PedidoRecebido p;
    p.metodo = nomeDoMetodo(pedido.method());
    p.caminho = pedido.url().path();
    p.query = pedido.query();
    // Of headers repeated under one name, the last value stays.
    for (const auto& h : pedido.headers())
        p.cabecalhos.insert(h.first.toLower(), h.second);
    p.corpo = pedido.body();
    // Logged before any answer, so a test also sees requests that are dropped or never answered.
    m_pedidos << p;
    emit recebido(p);

    const RotinaBruta bruta = m_brutas.value(QString::fromLatin1(p.metodo) + u' ' + p.caminho);
    if (bruta) {
        bruta(p, std::move(resp));
        return;
    }

    const Regra* regra = regraPara(p);
    const RespostaFalsa resposta =
        regra ? regra->rotina(p)
              : RespostaFalsa::json({{"ok", false}, {"erro", "nao_encontrado"}}, 404);

    if (resposta.derrubar) {
        if (QTcpSocket* s = resp.socket())
            s->abort();
        return;
    }
    // An announced length counts as a stall whatever its value, so such an answer is never marked
    // complete.
    const bool parar = resposta.pararCorpoEm >= 0 || resposta.anunciado;
    if (resposta.nuncaResponde || resposta.atrasoMs > 0 || parar) {
        auto guardado = std::make_shared<QHttpServerResponder>(std::move(resp));
        m_pendentes << guardado;
        // The server deletes a socket once its peer hangs up: never write through it then.
        QPointer<QTcpSocket> socket = guardado->socket();
        // Shared by the disconnect handler and the sender. With a 500 ms delay, a client leaving
        // at 200 ms counts as abandoned; one leaving after the full answer does not.
        auto completo = std::make_shared<bool>(false);
        if (socket) {
            connect(socket, &QTcpSocket::disconnected, this, [this, completo] {
                if (!*completo)
                    ++m_abandonados;
            });
        }
        if (resposta.nuncaResponde)
            return;
        auto enviar = [guardado, resposta, socket, completo, parar] {
            if (!socket || socket->state() != QAbstractSocket::ConnectedState)
                return;
            responder(*guardado, resposta);
            *completo = !parar;
        };
        // With `this` as context, the timer is dropped if the fake is destroyed first.
        if (resposta.atrasoMs <= 0)
            enviar();
        else
            QTimer::singleShot(resposta.atrasoMs, this, enviar);
        return;
    }
    responder(resp, resposta);
}
