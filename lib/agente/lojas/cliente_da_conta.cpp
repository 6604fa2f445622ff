#include "agente/lojas/cliente_da_conta.h"

#include "agente/lojas/erro_loja.h"
#include "base/assincrono.h"
#include "base/json_ordenado.h"
#include "base/relogio.h"
#include "nucleo/api_rede.h"
#include "nucleo/config_remota.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using Pedido = ClienteDaContaDeServico::Pedido;
using Resposta = ClienteDaContaDeServico::Resposta;

namespace {

// The clock skew allowed for: the assertion is dated this far back, and a token counts as
// expired this long before the time its endpoint gave.
constexpr qint64 kFolgaDoRelogio = 20;
// The assertion's life from its "iat": Google accepts at most one hour.
constexpr qint64 kValidadeDaAssercao = 3600;
// Token and API answers are small JSON objects; this bounds a peer that never stops.
constexpr qint64 kMaximoDaResposta = 4 * 1024 * 1024;

QByteArray base64url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// One request and its whole answer, or why there is none: `parada` when it moved no byte for
// the limit, else `falha` holds the connection's error.
struct Troca {
    std::optional<Resposta> resposta;
    bool parada = false;
    QString falha;
};

QCoro::Task<Troca> trocar(QNetworkAccessManager& rede, Pedido pedido, QByteArray autorizacao,
                          std::chrono::milliseconds inatividade) {
    QNetworkRequest req(pedido.url);
    // A redirect could carry the token or the assertion to another host; Google's endpoints
    // answer in place, so one is a failure like any other status.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    // The body is read from its device as it goes out, never copied whole.
    req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    req.setRawHeader("Accept", "application/json");
    if (!autorizacao.isEmpty())
        req.setRawHeader("Authorization", autorizacao);
    if (!pedido.tipo.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, pedido.tipo);
    QNetworkReply* bruta = nullptr;
    if (pedido.arquivo) {
        req.setHeader(QNetworkRequest::ContentLengthHeader, pedido.arquivo->size());
        bruta = rede.sendCustomRequest(req, pedido.metodo, pedido.arquivo);
    } else {
        bruta = rede.sendCustomRequest(req, pedido.metodo, pedido.corpo);
    }
    const std::unique_ptr<QNetworkReply, ApagarDepois> resposta(bruta);

    Troca t;
    Completador<> fim;
    QTimer vigia;
    vigia.setSingleShot(true);
    // Owns every connection below, so none outlives the variables it points at.
    QObject contexto;
    auto mexeu = [&] { vigia.start(inatividade); };
    QObject::connect(bruta, &QNetworkReply::uploadProgress, &contexto, mexeu);
    QObject::connect(bruta, &QNetworkReply::metaDataChanged, &contexto, mexeu);
    QObject::connect(bruta, &QNetworkReply::downloadProgress, &contexto,
                     [&, bruta](qint64 recebidos, qint64) {
                         mexeu();
                         if (recebidos > kMaximoDaResposta) {
                             t.falha = u"resposta grande demais"_s;
                             bruta->abort();
                         }
                     });
    QObject::connect(&vigia, &QTimer::timeout, &contexto, [&, bruta] {
        t.parada = true;
        bruta->abort();
    });
    // The waiter resumes through the event queue, outside the reply's own signal.
    QObject::connect(bruta, &QNetworkReply::finished, &contexto, [&] { fim.concluir(); });
    if (bruta->isFinished())
        fim.concluir();
    mexeu();
    co_await fim;
    vigia.stop();

    const QVariant status = bruta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (t.parada || !t.falha.isEmpty())
        co_return t;
    if (!status.isValid() || falhaDeTransporte(bruta->error())) {
        t.falha = bruta->errorString();
        co_return t;
    }
    t.resposta = Resposta{status.toInt(), bruta->readAll()};
    co_return t;
}

[[noreturn]] void semCredencial(const QString& razao) {
    throw ErroLoja(u"sem_credencial"_s, razao);
}

QString segundos(std::chrono::milliseconds limite) {
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(limite).count());
}

} // namespace

ClienteDaContaDeServico::ClienteDaContaDeServico(ContaDeServico conta, QStringList escopos)
    : m_conta(std::move(conta)), m_escopos(std::move(escopos)),
      m_rede(std::make_unique<QNetworkAccessManager>()) {}

ClienteDaContaDeServico::~ClienteDaContaDeServico() {
    fechar();
}

void ClienteDaContaDeServico::fechar() {
    if (!m_rede)
        return;
    // Replies are the manager's children: abort them before they go with it, so no
    // connection stays open behind a request that nobody awaits.
    for (QNetworkReply* r : m_rede->findChildren<QNetworkReply*>())
        r->abort();
    m_rede.reset();
    m_token.clear();
}

QByteArray ClienteDaContaDeServico::assercao() const {
    const qint64 agora = Relogio::epochS();
    const QByteArray cabecalho =
        JsonOrdenado::objeto().com(u"alg"_s, u"RS256"_s).com(u"typ"_s, u"JWT"_s).compacto();
    const QByteArray declaracoes = JsonOrdenado::objeto()
                                       .com(u"iss"_s, m_conta.email())
                                       .com(u"scope"_s, m_escopos.join(u' '))
                                       .com(u"aud"_s, enderecoDoToken)
                                       .com(u"iat"_s, agora - kFolgaDoRelogio)
                                       .com(u"exp"_s, agora - kFolgaDoRelogio + kValidadeDaAssercao)
                                       .compacto();
    const QByteArray assinado = base64url(cabecalho) + '.' + base64url(declaracoes);
    return assinado + '.' + base64url(m_conta.assinar(assinado));
}

QCoro::Task<QString> ClienteDaContaDeServico::token() {
    if (!m_token.isEmpty() && Relogio::epochS() < m_validoAte)
        co_return QString(m_token);
    if (!m_rede)
        semCredencial(u"cliente fechado"_s);
    if (!ConfigRemota::enderecoSeguro(enderecoDoToken))
        semCredencial(u"endereço do token"_s);

    const qint64 pedidoEm = Relogio::epochS();
    Pedido pedido;
    pedido.metodo = "POST";
    pedido.url = QUrl(enderecoDoToken);
    pedido.tipo = "application/x-www-form-urlencoded";
    pedido.corpo =
        "grant_type=" + QUrl::toPercentEncoding(u"urn:ietf:params:oauth:grant-type:jwt-bearer"_s) +
        "&assertion=" + QUrl::toPercentEncoding(QString::fromLatin1(assercao()));
    // No authorisation of its own yet; named, not braced in the awaiting statement.
    const QByteArray semAutorizacao;
    const Troca t = co_await trocar(*m_rede, std::move(pedido), semAutorizacao, inatividade);
    if (t.parada)
        semCredencial(u"token sem resposta"_s);
    if (!t.resposta)
        semCredencial(u"token sem conexão"_s);
    if (t.resposta->status != 200)
        semCredencial(u"token recusado (%1)"_s.arg(t.resposta->status));

    const QJsonObject json = QJsonDocument::fromJson(t.resposta->corpo).object();
    const QString token = json.value(u"access_token"_s).toString();
    if (token.isEmpty())
        semCredencial(u"token sem access_token"_s);
    const QJsonValue validade = json.value(u"expires_in"_s);
    const double segundosDoToken = validade.toDouble(std::nan(""));
    if (!validade.isDouble() || std::trunc(segundosDoToken) != segundosDoToken)
        semCredencial(u"token sem expires_in"_s);
    // The type is case-insensitive (RFC 6749, 5.1).
    if (json.value(u"token_type"_s).toString().compare(u"Bearer"_s, Qt::CaseInsensitive) != 0)
        semCredencial(u"token_type"_s);

    m_token = token;
    m_validoAte = pedidoEm + static_cast<qint64>(segundosDoToken) - kFolgaDoRelogio;
    co_return QString(m_token);
}

QCoro::Task<Resposta> ClienteDaContaDeServico::pedir(Pedido pedido) {
    // Checked before the token is even fetched: it must not travel in the clear.
    if (!ConfigRemota::enderecoSeguro(pedido.url.toString(QUrl::FullyEncoded)))
        throw ErroLoja(u"envio_falhou"_s, u"endereço recusado: "_s + pedido.url.host());
    const QString portador = co_await token();
    if (!m_rede)
        throw ErroLoja(u"envio_falhou"_s, u"cliente fechado"_s);
    const Troca t =
        co_await trocar(*m_rede, std::move(pedido), "Bearer " + portador.toUtf8(), inatividade);
    if (t.parada)
        throw ErroLoja(u"envio_falhou"_s,
                       u"nenhum byte em %1 s: conexão abandonada"_s.arg(segundos(inatividade)));
    if (!t.resposta)
        throw ErroLoja(u"envio_falhou"_s, t.falha);
    co_return *t.resposta;
}
