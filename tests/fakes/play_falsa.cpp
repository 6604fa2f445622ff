/*
 * Plays both halves of an app upload on one loopback server: a signed assertion is traded for a
 * token at "/token", and that token then opens the Publisher routes. One catch-all handler takes
 * the requests, records them and only then picks the answer, so refused ones show up in the
 * records too. atenderToken() and ver() fill m_tokens and the Publisher half reads it, so a client
 * has to get its token first. The key helpers supply the pair behind this: the private half signs,
 * the public half goes to the constructor.
 */
#include "fakes/play_falsa.h"

#include "support/metodo_http.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include <openssl/evp.h>
#include <openssl/pem.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Chave = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The null cipher and passphrase leave the private key unencrypted. `dados` points into memory the
// BIO owns, so the bytes are copied into the QByteArray before the BIO is freed on return.
QByteArray paraPem(EVP_PKEY* chave, bool privada) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    const int ok =
        privada ? PEM_write_bio_PrivateKey(bio.get(), chave, nullptr, nullptr, 0, nullptr, nullptr)
                : PEM_write_bio_PUBKEY(bio.get(), chave);
    if (ok != 1)
        qFatal("play_falsa: cannot write a PEM key");
    char* dados = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &dados);
    return QByteArray(dados, n);
}

// Takes ownership of `gerada` and frees it once both halves are written out as PEM. A null key
// ends the test run at once.
ChavesDeTeste chavesDe(EVP_PKEY* gerada) {
    if (!gerada)
        qFatal("play_falsa: OpenSSL made no key");
    Chave chave(gerada, EVP_PKEY_free);
    return {paraPem(chave.get(), true), paraPem(chave.get(), false)};
}

QByteArray deBase64url(const QByteArray& texto) {
    return QByteArray::fromBase64(texto,
                                  QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// RSA keys are checked with SHA-256 and OpenSSL's default PKCS#1 v1.5 padding, which together make
// RS256. EVP_DigestVerify gives 1 for a match, 0 for a mismatch and may go negative on an error,
// hence the comparison with 1. A PEM that can't be read yields a null key and so false.
bool verificar(const QByteArray& publicaPem, const QByteArray& dados,
               const QByteArray& assinatura) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(publicaPem.constData(), static_cast<int>(publicaPem.size())), BIO_free);
    Chave chave(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return chave && ctx &&
           EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, chave.get()) == 1 &&
           EVP_DigestVerify(
               ctx.get(), reinterpret_cast<const unsigned char*>(assinatura.constData()),
               assinatura.size(), reinterpret_cast<const unsigned char*>(dados.constData()),
               dados.size()) == 1;
}

QByteArray erroDoGoogle(int status, const QString& mensagem) {
    return QJsonDocument(QJsonObject{{u"error"_s, QJsonObject{{u"code"_s, status},
                                                              {u"message"_s, mensagem},
                                                              {u"status"_s, u"FALHA"_s}}}})
        .toJson(QJsonDocument::Compact);
}

void responder(QHttpServerResponder& r, int status, const QJsonObject& json) {
    r.write(QJsonDocument(json).toJson(QJsonDocument::Compact), "application/json",
            static_cast<QHttpServerResponder::StatusCode>(status));
}

// The route of a Publisher request, from its method and encoded path.
QString etapaDe(QHttpServerRequest::Method metodo, const QString& caminho) {
    // The path is matched still encoded, so an escaped slash (%2F) inside a name stays within its
    // [^/]+ segment. The anchors keep the routes apart: ".../edits" opens an edit, while
    // ".../edits/edicao-1:commit" fails that pattern and reaches the last one. The method counts
    // as well: PUT on ".../tracks/x" is "faixa", GET on it is "?".
    static const QRegularExpression edicao(uR"(^/androidpublisher/v3/applications/[^/]+/edits$)"_s);
    static const QRegularExpression pacote(
        uR"(^/upload/androidpublisher/v3/applications/[^/]+/edits/[^/]+/bundles$)"_s);
    static const QRegularExpression faixa(
        uR"(^/androidpublisher/v3/applications/[^/]+/edits/[^/]+/tracks/[^/]+$)"_s);
    static const QRegularExpression confirmacao(
        uR"(^/androidpublisher/v3/applications/[^/]+/edits/[^/]+:commit$)"_s);
    using M = QHttpServerRequest::Method;
    if (metodo == M::Post && edicao.match(caminho).hasMatch())
        return u"edicao"_s;
    if (metodo == M::Post && pacote.match(caminho).hasMatch())
        return u"pacote"_s;
    if (metodo == M::Put && faixa.match(caminho).hasMatch())
        return u"faixa"_s;
    if (metodo == M::Post && confirmacao.match(caminho).hasMatch())
        return u"confirmacao"_s;
    return u"?"_s;
}

} // namespace

ChavesDeTeste ChavesDeTeste::rsa(int bits) {
    return chavesDe(EVP_RSA_gen(static_cast<unsigned>(bits)));
}

// Ed25519 takes no separate digest, so verificar(), which asks for SHA-256, returns false for such
// a key. A fake given this public half refuses each assertion with invalid_grant.
ChavesDeTeste ChavesDeTeste::ed25519() {
    return chavesDe(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
}

// token_uri holds the public service's address, not the fake's; the fake's own comes from
// enderecoDoToken(). The line breaks of the PEM become \n escapes in the JSON string.
QByteArray contaDeServicoDeTeste(const QString& email, const QByteArray& chavePrivada) {
    return QJsonDocument(QJsonObject{
                             {u"type"_s, u"service_account"_s},
                             {u"project_id"_s, u"projeto-teste"_s},
                             {u"private_key_id"_s, u"0123abcd"_s},
                             {u"private_key"_s, QString::fromLatin1(chavePrivada)},
                             {u"client_email"_s, email},
                             {u"client_id"_s, u"1234567890"_s},
                             {u"token_uri"_s, u"https://oauth2.googleapis.com/token"_s},
                         })
        .toJson();
}

PlayFalsa::PlayFalsa(QByteArray chavePublica, QObject* pai)
    : QObject(pai), m_servidor(std::make_unique<QHttpServer>()),
      m_chavePublica(std::move(chavePublica)) {
    // No routes are registered, so the missing-route handler receives everything, unknown paths
    // included, and can record them.
    m_servidor->setMissingHandler([this](const QHttpServerRequest& pedido,
                                         QHttpServerResponder&& r) {
        const QString caminho = pedido.url().path(QUrl::FullyEncoded);
        // Token requests enter m_ordem and m_assercoes but not m_pedidos. A "/token" request with
        // another method goes on as a Publisher request of etapa "?".
        if (caminho == u"/token"_s && pedido.method() == QHttpServerRequest::Method::Post) {
            m_ordem << u"token"_s;
            atenderToken(pedido.body(), std::move(r));
            return;
        }
        PedidoNaPlay p;
        p.etapa = etapaDe(pedido.method(), caminho);
        p.metodo = nomeDoMetodo(pedido.method());
        p.caminho = caminho;
        p.consulta = pedido.url().query(QUrl::FullyEncoded);
        p.autorizacao = pedido.value("Authorization");
        p.tipo = pedido.value("Content-Type");
        bool comprimento = false;
        // A missing or non-numeric Content-Length is stored as -1, which keeps it distinct from a
        // declared 0. `tamanho` below is the size that really arrived.
        p.tamanhoDeclarado = pedido.value("Content-Length").toLongLong(&comprimento);
        if (!comprimento)
            p.tamanhoDeclarado = -1;
        const QByteArray corpo = pedido.body();
        p.tamanho = corpo.size();
        // Size and hash cover the whole body, so a large bundle can still be compared when its
        // bytes are not kept. At 65536 bytes the body is stored; at 65537 `corpo` stays empty.
        p.sha256 = QCryptographicHash::hash(corpo, QCryptographicHash::Sha256);
        if (corpo.size() <= 64 * 1024)
            p.corpo = corpo;
        m_pedidos << p;
        m_ordem << p.etapa;

        // 7 is the length of "Bearer ", so "Bearer token-1" is looked up as "token-1".
        const bool autorizado = p.autorizacao.startsWith("Bearer ") &&
                                m_tokens.contains(QString::fromLatin1(p.autorizacao.mid(7)));
        if (!autorizado) {
            r.write(erroDoGoogle(401, u"token inválido"_s), "application/json",
                    QHttpServerResponder::StatusCode::Unauthorized);
            return;
        }
        // Looked up after the token check: a failure set with falharEm() is seen only by a request
        // with a valid token, others get 401.
        if (const auto falha = m_falhas.constFind(p.etapa); falha != m_falhas.cend()) {
            r.write(erroDoGoogle(falha->first, falha->second), "application/json",
                    static_cast<QHttpServerResponder::StatusCode>(falha->first));
            return;
        }
        // The edit id in the path is not compared with idDaEdicao; etapaDe() only asks that the
        // segment isn't empty.
        if (p.etapa == u"edicao"_s) {
            responder(r, 200, {{u"id"_s, idDaEdicao}, {u"expiryTimeSeconds"_s, u"1700000000"_s}});
        } else if (p.etapa == u"pacote"_s) {
            // The hash is computed from the received bytes, so a client can check it against its
            // own file. An empty versionCode leaves the field out of the answer instead of sending
            // null.
            QJsonObject bundle{{u"sha256"_s, QString::fromLatin1(p.sha256.toHex())}};
            if (versionCode)
                bundle.insert(u"versionCode"_s, *versionCode);
            responder(r, 200, bundle);
        } else if (p.etapa == u"faixa"_s) {
            // The track update is echoed back as the stored result.
            responder(r, 200, QJsonDocument::fromJson(p.corpo).object());
        } else if (p.etapa == u"confirmacao"_s) {
            responder(r, 200, {{u"id"_s, idDaEdicao}});
        } else {
            r.write(erroDoGoogle(404, u"rota desconhecida"_s), "application/json",
                    QHttpServerResponder::StatusCode::NotFound);
        }
    });
    // Port 0 lets the system choose a free one, so m_raiz can be built only after listen()
    // returns.
    const quint16 porta = m_servidor->listen(QHostAddress::LocalHost, 0);
    if (porta == 0)
        qFatal("play_falsa: cannot listen on loopback");
    m_raiz = u"http://127.0.0.1:%1/"_s.arg(porta);
}

PlayFalsa::~PlayFalsa() = default;

QString PlayFalsa::raiz() const {
    return m_raiz;
}

QString PlayFalsa::enderecoDoToken() const {
    return m_raiz + u"token"_s;
}

// The failure stays for later requests of that etapa; a second call replaces it. "token" has no
// effect here, since that endpoint never consults m_falhas: use respostaDoToken.
void PlayFalsa::falharEm(const QString& etapa, int status, const QString& mensagem) {
    m_falhas.insert(etapa, {status, mensagem});
}

// An assertion has the form header.claims.signature. Without exactly three parts the result stays
// empty and its signature invalid.
AssercaoVista PlayFalsa::ver(const QByteArray& assercao) const {
    AssercaoVista v;
    const QList<QByteArray> partes = assercao.split('.');
    if (partes.size() != 3)
        return v;
    v.cabecalho = QJsonDocument::fromJson(deBase64url(partes[0])).object();
    v.declaracoes = QJsonDocument::fromJson(deBase64url(partes[1])).object();
    // The signature covers the encoded text "header.claims" as it was sent, not the decoded JSON,
    // so the first two parts are joined again undecoded.
    v.assinaturaValida =
        verificar(m_chavePublica, partes[0] + '.' + partes[1], deBase64url(partes[2]));
    return v;
}

void PlayFalsa::atenderToken(const QByteArray& corpo, QHttpServerResponder&& r) {
    const QUrlQuery form(QString::fromUtf8(corpo));
    // Full decoding turns the %3A of a form-encoded grant type back into ":", which the comparison
    // below needs.
    AssercaoVista v = ver(form.queryItemValue(u"assertion"_s, QUrl::FullyDecoded).toLatin1());
    v.grantType = form.queryItemValue(u"grant_type"_s, QUrl::FullyDecoded);
    // Recorded before any answer is chosen, so assertions that are refused or get a canned answer
    // are listed too.
    m_assercoes << v;
    if (respostaDoToken) {
        // The exchange empties respostaDoToken, so the next request gets the normal answer. A
        // token named in this canned body is not added to m_tokens.
        const auto [status, texto] = *std::exchange(respostaDoToken, std::nullopt);
        r.write(texto, "application/json", static_cast<QHttpServerResponder::StatusCode>(status));
        return;
    }
    if (!v.assinaturaValida || v.grantType != u"urn:ietf:params:oauth:grant-type:jwt-bearer"_s) {
        responder(r, 400, {{u"error"_s, u"invalid_grant"_s}});
        return;
    }
    // Numbered from the tokens already issued: "token-1", then "token-2". Earlier ones stay valid,
    // and expiraEm is only reported, not enforced.
    const QString token = u"token-%1"_s.arg(m_tokens.size() + 1);
    m_tokens << token;
    responder(
        r, 200,
        {{u"access_token"_s, token}, {u"expires_in"_s, expiraEm}, {u"token_type"_s, u"Bearer"_s}});
}
