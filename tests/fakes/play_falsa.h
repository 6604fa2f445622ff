#pragma once

#include <QByteArray>
#include <QHttpServer>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

// Keys made for a test with OpenSSL, in PEM form.
struct ChavesDeTeste {
    QByteArray privada; // PKCS#8 ("BEGIN PRIVATE KEY"), as Google's key files hold it
    QByteArray publica; // SubjectPublicKeyInfo ("BEGIN PUBLIC KEY")

    static ChavesDeTeste rsa(int bits = 2048);
    static ChavesDeTeste ed25519();
};

// A service-account key file as Google gives it, holding `chavePrivada`.
QByteArray contaDeServicoDeTeste(const QString& email, const QByteArray& chavePrivada);

// What the token endpoint saw of one grant.
struct AssercaoVista {
    QString grantType;
    QJsonObject cabecalho;
    QJsonObject declaracoes;
    bool assinaturaValida = false; // checked with the public key the fake was given
};

// One request to the Android Publisher routes.
struct PedidoNaPlay {
    QString etapa; // "edicao", "pacote", "faixa", "confirmacao"; "?" for anything else
    QByteArray metodo;
    QString caminho; // as it came, escapes kept
    QString consulta;
    QByteArray autorizacao;
    QByteArray tipo;
    qint64 tamanhoDeclarado = -1;
    qint64 tamanho = 0;
    QByteArray sha256;
    QByteArray corpo; // kept up to 64 KiB
};

// Google's OAuth 2.0 token endpoint ("/token") and the four Android Publisher (v3) routes that
// an upload takes, on loopback with an ephemeral port. The token endpoint checks each
// assertion's RS256 signature with the public key it is given and hands out "token-<n>"; the
// Publisher routes answer 401 to any other bearer token. Everything is recorded.
class PlayFalsa : public QObject {
public:
    explicit PlayFalsa(QByteArray chavePublica, QObject* pai = nullptr);
    ~PlayFalsa() override;

    QString raiz() const;            // http://127.0.0.1:PORT/
    QString enderecoDoToken() const; // raiz + "token"

    // What the next answers say.
    QString idDaEdicao = QStringLiteral("edicao-1");
    std::optional<qint64> versionCode = 42;
    qint64 expiraEm = 3600;
    // A token answer given once, in place of the normal one: status and body.
    std::optional<std::pair<int, QByteArray>> respostaDoToken;
    // An error answer with Google's error body, for the route of `etapa`.
    void falharEm(const QString& etapa, int status, const QString& mensagem);

    const QList<AssercaoVista>& assercoes() const { return m_assercoes; }
    const QList<PedidoNaPlay>& pedidos() const { return m_pedidos; }
    // Every request in order: "token" and the Publisher routes' etapa.
    const QStringList& ordem() const { return m_ordem; }

private:
    void atenderToken(const QByteArray& corpo, QHttpServerResponder&& r);
    AssercaoVista ver(const QByteArray& assercao) const;

    std::unique_ptr<QHttpServer> m_servidor;
    QByteArray m_chavePublica;
    QString m_raiz;
    QMap<QString, std::pair<int, QString>> m_falhas;
    QList<AssercaoVista> m_assercoes;
    QList<PedidoNaPlay> m_pedidos;
    QStringList m_ordem;
    QStringList m_tokens;
};
