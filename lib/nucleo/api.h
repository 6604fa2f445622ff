#pragma once

#include "nucleo/erro_api.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The named arguments of one call to the service.
struct OpcoesPedido {
    // With a body the call is a POST of it as JSON; without, a GET.
    std::optional<QJsonObject> corpo;
    // No lost-session or usage-limit handling: the error only reaches the caller.
    bool silencioso = false;
    // Longest wait for the whole reply.
    std::chrono::milliseconds tempoMax = std::chrono::seconds(30);
    // Bearer token of this call instead of the session token or access key.
    std::optional<QString> token;
};

// The client of the product's web service. Static state: the session token or access key
// of the person signed in, the two hooks through which start-up hears of a lost session and
// a reached usage limit, and the one HTTP client of the run.
class Api {
public:
    // After a 401 reply to a call that is not silent, once the tokens are forgotten.
    static inline std::function<void()> aoPerderSessao;
    // After a 429 reply whose code is "limite" to a call that is not silent: the usage window
    // ("mes" when the reply names none) and the release time in epoch seconds.
    static inline std::function<void(QString janela, std::optional<qint64> liberaEm)>
        aoAtingirLimite;

    // One JSON call. `endpoint` is what follows "/api/": "uso.php", "app.php?acao=config".
    // The result is the reply object (empty when the reply had none). Raises ErroApi.
    static QCoro::Task<QJsonObject> pedir(QString endpoint, OpcoesPedido opcoes = {});

    // The effective base address, read anew on every call.
    static QString urlBase();
    // urlBase + "/api/" + endpoint (its query string included).
    static QUrl uri(const QString& endpoint);
    // Content-Type (when `json`), Accept, and the bearer token when one is held: `token`,
    // else the session token, else the access key.
    static QList<QPair<QByteArray, QByteArray>> cabecalhos(bool json = true,
                                                           std::optional<QString> token = {});
    // A request for `endpoint` with those headers, that follows redirects only within the
    // service's own address. Calls built by hand must pass their reply to acompanhar().
    static QNetworkRequest requisicao(const QString& endpoint, bool json = true,
                                      std::optional<QString> token = {});
    // Lets the reply follow a redirect only to the origin it was sent to, so the bearer
    // token never travels to another host; any other redirect aborts it.
    static void acompanhar(QNetworkReply* resposta);
    // The one HTTP client of the run, made on first use.
    static QNetworkAccessManager& cliente();

    // Fetches the remote configuration ("app.php?acao=config", silent) and puts a returned
    // "config" object in force. True when the call succeeded; never raises.
    static QCoro::Task<bool> atualizarConfig();

    // Tokens: in memory for the run, in the vault ("sessao", "chave_proxy") across runs.
    static QCoro::Task<> carregarSessao();
    static QCoro::Task<> guardarSessao(QString token);
    static QCoro::Task<> guardarChave(QString chave);
    // Forgets both tokens and deletes the stored session token; "chave_proxy" stays.
    static QCoro::Task<> esquecerSessao();
    static bool temSessao();
    static bool temChave();
    // Whether a text has the form of an access key the service issued.
    static bool pareceChaveDeAcesso(const QString& texto);
};
