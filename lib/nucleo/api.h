#pragma once

#include "base/json_ordenado.h"
#include "nucleo/erro_api.h"
#include "nucleo/resultados_api.h"

#include <QCoroTask>
#include <QJsonArray>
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

// The named arguments of one call to the service, meant for designated initializers, in a
// local of their own before the statement that awaits the call:
//     const OpcoesPedido opcoes{.silencioso = true, .tempoMax = 8s};
//     co_await Api::pedir(u"app.php?acao=skills"_s, opcoes);
// GCC 12 destroys twice a braced temporary made in a statement that holds co_await.
struct OpcoesPedido {
    // With a body the call is a POST of it as JSON, its members in the order given (a
    // QJsonObject converts, with sorted keys); without, a GET.
    std::optional<JsonOrdenado> corpo;
    // No lost-session or usage-limit handling: the error only reaches the caller.
    bool silencioso = false;
    // Longest wait for the whole reply.
    std::chrono::milliseconds tempoMax = std::chrono::seconds(30);
    // Bearer token of this call instead of the session token or access key; an empty one
    // counts as not given.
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
    // The result is the reply object (empty when the reply had none, or held another JSON
    // value). Raises ErroApi: "geral" for a body that is not JSON, whatever its status, and
    // "geral" marked grandeDemais() for one past maxCorpoDaResposta, without hooks.
    static QCoro::Task<QJsonObject> pedir(QString endpoint, OpcoesPedido opcoes);
    // The same with the default options.
    static QCoro::Task<QJsonObject> pedir(QString endpoint);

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
    // ---- Service endpoints (api_servico.cpp). Each is one call through pedir() unless it
    // says otherwise; ErroApi for a refused call, ErroFormato for a reply without the keys
    // the result needs. The ones that "never raise" swallow every failure. The endpoints
    // with a time limit of their own read it from costuras().limitesDoServico.

    // Usage: "uso.php".
    static QCoro::Task<LeituraDeUso> uso();
    static QCoro::Task<Extrato> extrato();
    static QCoro::Task<Uso> zerar5h();
    static QCoro::Task<Uso> zerarSemana();

    // Projects on the site: "projetos.php".
    static QCoro::Task<QList<ProjetoSite>> projetosDoSite();
    static QCoro::Task<DetalheProjetoSite> detalheDoProjetoSite(qint64 id);
    // The project's zip, by hand: 200 gives the body (even empty); another status raises
    // ErroApi "geral" with that status. A transport failure or the time limit raises an
    // Erro with code "rede" that is not an ErroApi; a body over 128 MiB, RespostaGrandeDemais
    // (code "geral"). Never touches the session or the hooks.
    static QCoro::Task<QByteArray> baixarProjeto(qint64 id);

    // Application calls: "app.php".
    static QCoro::Task<Pareamento> parear(QString maquina, QString sistema);
    static QCoro::Task<> desparear(); // never raises
    static QCoro::Task<ContaEUso> estadoPorChave();
    static QCoro::Task<qint64> registrarProjetoLocal(QString nome);
    // Each message goes as {"papel", "texto", "criado"}, in that order.
    static QCoro::Task<QJsonObject> enviarMensagens(qint64 projeto, QList<MensagemSite> mensagens);
    // Multipart upload of a new version ("projeto", and "arquivo" named "projeto.zip"), by
    // hand. One limit bounds the upload until the status and headers, another the reading
    // of the reply after them. Failures as for baixarProjeto.
    static QCoro::Task<qint64> enviarVersao(qint64 projeto, QByteArray zip);
    // The whole reply, or none after any failure.
    static QCoro::Task<std::optional<QJsonObject>> vigia(JsonOrdenado corpo);
    // The quality judge: the body is sent as written, its members in the order given.
    static QCoro::Task<std::optional<QJsonObject>> qualidade(JsonOrdenado corpo);
    static QCoro::Task<std::optional<QJsonObject>> salvarSkill(QJsonObject corpo);
    // (false, none) after any failure.
    static QCoro::Task<SkillsDaConta> skills();
    // How likely the new request changes the subject, 0 to 1; none after any failure.
    static QCoro::Task<std::optional<double>> assunto(QString anterior, QString novo,
                                                      QString resposta);

    // Account calls: "conta.php".
    // Keeps a non-empty token as the session; an empty one raises ErroApi "geral", status 0.
    static QCoro::Task<Conta> entrar(QString email, QString senha);
    static QCoro::Task<ContaEUso> eu();
    static QCoro::Task<QJsonObject> trocarIdioma(QString idioma);
    // Ends the session on the service when it can, and always forgets it here.
    static QCoro::Task<> sair();

    // Voice: "voz.php". `modo` "criar", "projeto" or "entrega"; `projeto` a site id.
    static QCoro::Task<QJsonObject> abrirVoz(QString modo = QStringLiteral("criar"),
                                             std::optional<qint64> projeto = {},
                                             std::optional<QString> resultado = {});
    static QJsonObject corpoAbrirVoz(const QString& idioma, const QString& modo,
                                     std::optional<qint64> projeto,
                                     const std::optional<QString>& resultado);

    // Publishing on the service's host: "publicar.php".
    static QCoro::Task<VerificacaoSubdominio> verificarSubdominio(qint64 projeto,
                                                                  QString subdominio);
    static QCoro::Task<Publicacao> publicarNoSite(qint64 projeto, QString subdominio);
};
