#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkReply;
class QNetworkRequest;

// The network side that Api::pedir and the two calls carrying raw bytes (the project upload
// and download) share: waiting for a reply within its time limit and size cap, and the one
// mapping of a failure to reach the service to the error code "rede". Internal to the service
// client (api.cpp, api_servico.cpp); the store account client shares the reply helpers.

// How a call reports that the service could not be reached. The JSON calls raise
// ErroApi("rede", 0), which the lost-session and usage-limit handling pass over; the upload
// and download raise a plain Erro("rede", detail), since they report only what the service
// answered as ErroApi. An answer too large for the app follows the same split.
enum class ComoFalhar { erroApi, erroSimples };

// Raises the "rede" failure in the caller's form; `detalhe` goes into a plain Erro only.
[[noreturn]] void semRede(ComoFalhar como, const QString& detalhe);

// Raises the "rede" failure unless the request has a valid address with a host.
void exigirEndereco(const QNetworkRequest& req, ComoFalhar como);

// Errors of the connection itself (refused, reset, time-out, TLS, proxy, a reply cut off or
// malformed), as opposed to an HTTP reply whose status is an error (Qt maps those to the
// content, protocol-operation and server groups, e.g. 400 to ProtocolInvalidOperationError).
bool falhaDeTransporte(int erroDaResposta);

// Deletes a reply through the event queue, since it may still be inside one of its signals.
struct ApagarDepois {
    void operator()(QNetworkReply* resposta) const;
};

// A finished reply and its HTTP status. The reply is deleted later when this goes.
struct RespostaRecebida {
    std::unique_ptr<QNetworkReply, ApagarDepois> resposta;
    int status = 0;
};

// The most body bytes read into memory for one reply: generous for any JSON the service
// sends (a site project's whole conversation included), and still far from what a body
// that never ends would take before the time limit.
inline constexpr qint64 maxCorpoDaResposta = qint64(32) * 1024 * 1024;
// The most of a project zip that its download holds in memory: room for the 60 MiB of
// content a project may upload, plus the archive's own overhead, and no more.
inline constexpr qint64 maxCorpoDoProjeto = qint64(128) * 1024 * 1024;

// The limits of one reply: `limite` for all of it, or, with `limiteCorpo`, for the upload
// until the status and headers, the body then getting `limiteCorpo` of its own so that a
// service that stalls mid-body cannot hold the call until the first limit. A reply still
// coming after its limit is aborted and ignored. So is one that announces or sends more
// than `maxCorpo` bytes of body, as soon as it does.
struct LimitesDaResposta {
    std::chrono::milliseconds limite;
    std::optional<std::chrono::milliseconds> limiteCorpo = std::nullopt;
    // The detail of a plain Erro("rede") when a limit ran out.
    QString detalheDoPrazo = QString();
    qint64 maxCorpo = maxCorpoDaResposta;
};

// Takes the reply over (it is deleted later whatever happens), lets it follow redirects only
// within its own origin, and waits for it within its limits. Raises the "rede" failure when
// a time limit ran out, or when the reply carries no status or failed in the connection
// itself (detail: the reply's error text). A body past its size limit is no fault of the
// connection: it raises "geral" marked as too large, ErroApi::grandeDemais (with the status
// when it had come) or RespostaGrandeDemais by the caller's form.
QCoro::Task<RespostaRecebida> receber(QNetworkReply* resposta, LimitesDaResposta limites,
                                      ComoFalhar como);
