#include "fakes/servico_falso.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTimer>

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

QJsonObject PedidoRecebido::json() const { return QJsonDocument::fromJson(corpo).object(); }

ServicoFalso::ServicoFalso(QObject* pai) : QObject(pai) {
    m_servidor.setMissingHandler(
        [this](const QHttpServerRequest& pedido, QHttpServerResponder&& responder) {
            atender(pedido, std::move(responder));
        });
    m_porta = m_servidor.listen(QHostAddress::LocalHost, 0);
    if (m_porta == 0)
        qFatal("fake service: cannot listen on loopback");
}

ServicoFalso::~ServicoFalso() = default;

QUrl ServicoFalso::url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_porta));
}

void ServicoFalso::usarComoServico() const { qputenv("TOLVENDO_URL", url().toString().toUtf8()); }

void ServicoFalso::rota(const QByteArray& metodo, const QString& caminho, RespostaFalsa resposta) {
    rota(metodo, caminho, [resposta](const PedidoRecebido&) { return resposta; });
}

void ServicoFalso::rota(const QByteArray& metodo, const QString& caminho, Rotina rotina) {
    m_rotas.insert(QString::fromLatin1(metodo.toUpper()) + QLatin1Char(' ') + caminho,
                   std::move(rotina));
}

QList<PedidoRecebido> ServicoFalso::pedidosPara(const QString& caminho) const {
    QList<PedidoRecebido> r;
    for (const auto& p : m_pedidos)
        if (p.caminho == caminho)
            r << p;
    return r;
}

namespace {
QByteArray nomeDoMetodo(QHttpServerRequest::Method m) {
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}

void responder(QHttpServerResponder& r, const RespostaFalsa& resposta) {
    r.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(resposta.status));
    r.writeHeader("Content-Type", resposta.tipo);
    for (const auto& c : resposta.cabecalhos)
        r.writeHeader(c.first, c.second);
    r.writeHeader("Content-Length", QByteArray::number(resposta.corpo.size()));
    // A stalled answer sends only the start of its body and then nothing more.
    r.writeBody(resposta.pararCorpoEm >= 0 ? resposta.corpo.left(resposta.pararCorpoEm)
                                           : resposta.corpo);
}
} // namespace

void ServicoFalso::atender(const QHttpServerRequest& pedido, QHttpServerResponder&& resp) {
    PedidoRecebido p;
    p.metodo = nomeDoMetodo(pedido.method());
    p.caminho = pedido.url().path();
    p.query = pedido.query();
    for (const auto& h : pedido.headers())
        p.cabecalhos.insert(h.first.toLower(), h.second);
    p.corpo = pedido.body();
    m_pedidos << p;
    emit recebido(p);

    Rotina rotina = m_rotas.value(QString::fromLatin1(p.metodo) + QLatin1Char(' ') + p.caminho);
    if (!rotina)
        rotina = m_rotas.value(QStringLiteral("* ") + p.caminho);
    const RespostaFalsa resposta =
        rotina ? rotina(p)
               : RespostaFalsa::json({{"ok", false}, {"erro", "nao_encontrado"}}, 404);

    if (resposta.nuncaResponde || resposta.atrasoMs > 0 || resposta.pararCorpoEm >= 0) {
        auto guardado = std::make_shared<QHttpServerResponder>(std::move(resp));
        m_pendentes << guardado;
        if (resposta.nuncaResponde)
            return;
        if (resposta.atrasoMs <= 0) {
            responder(*guardado, resposta);
            return;
        }
        QTimer::singleShot(resposta.atrasoMs, this,
                           [guardado, resposta] { responder(*guardado, resposta); });
        return;
    }
    responder(resp, resposta);
}
