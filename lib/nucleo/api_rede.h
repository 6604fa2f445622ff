#pragma once

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>

class QNetworkReply;
class QNetworkRequest;

// The network side that Api::pedir and the two calls carrying raw bytes (the project upload
// and download) share: the reply's time limit, and the one mapping of a failure to reach the
// service to the error code "rede". Internal to the service client (api.cpp, api_servico.cpp).

// How a call reports that the service could not be reached. The JSON calls raise
// ErroApi("rede", 0), which the lost-session and usage-limit handling pass over; the upload
// and download raise a plain Erro("rede", detail), since they report only what the service
// answered as ErroApi.
enum class ComoFalhar { erroApi, erroSimples };

// Raises the "rede" failure in the caller's form; `detalhe` goes into a plain Erro only.
[[noreturn]] void semRede(ComoFalhar como, const QString& detalhe);

// Raises the "rede" failure unless the request has a valid address with a host.
void exigirEndereco(const QNetworkRequest& req, ComoFalhar como);

// The time limit of one reply: when it passes, the reply is aborted and a reply still
// coming after it is ignored. Lives no longer than the reply.
class Prazo {
public:
    explicit Prazo(QNetworkReply* resposta);

    // Starts the limit anew.
    void iniciar(std::chrono::milliseconds limite);
    // Once the status and headers arrive, the body gets `limiteCorpo` of its own, so a
    // service that stalls mid-body cannot hold the call until the first limit.
    void renovarNosCabecalhos(std::chrono::milliseconds limiteCorpo);
    // Waits for the reply to finish, the limit started at `limite`.
    QCoro::Task<> esperar(std::chrono::milliseconds limite);
    bool expirou() const { return m_expirou; }

private:
    QNetworkReply* m_resposta;
    QTimer m_timer;
    bool m_expirou = false;
};

// The HTTP status of a finished reply. Raises the "rede" failure when `prazo` ran out
// (detail `detalheDoPrazo`), or when the reply carries no status or failed in the
// connection itself (detail: the reply's error text).
int statusOuSemRede(QNetworkReply* resposta, const Prazo& prazo, ComoFalhar como,
                    const QString& detalheDoPrazo);
