#include "nucleo/api_rede.h"

#include "nucleo/erro_api.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Errors of the connection itself (refused, reset, time-out, TLS, proxy, a reply cut off or
// malformed), as opposed to an HTTP reply whose status is an error (Qt maps those to the
// content, protocol-operation and server groups, e.g. 400 to ProtocolInvalidOperationError).
bool falhaDeTransporte(QNetworkReply::NetworkError e) {
    const int n = static_cast<int>(e);
    return (n >= 1 && n <= 199) || e == QNetworkReply::ProtocolUnknownError ||
           e == QNetworkReply::ProtocolFailure;
}

} // namespace

void semRede(ComoFalhar como, const QString& detalhe) {
    if (como == ComoFalhar::erroApi)
        throw ErroApi(u"rede"_s, 0);
    throw Erro(u"rede"_s, detalhe);
}

void exigirEndereco(const QNetworkRequest& req, ComoFalhar como) {
    if (!req.url().isValid() || req.url().host().isEmpty())
        semRede(como, u"endereço inválido"_s);
}

Prazo::Prazo(QNetworkReply* resposta) : m_resposta(resposta) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, resposta, [this] {
        m_expirou = true;
        m_resposta->abort();
    });
}

void Prazo::iniciar(std::chrono::milliseconds limite) {
    m_timer.start(limite);
}

void Prazo::renovarNosCabecalhos(std::chrono::milliseconds limiteCorpo) {
    QObject::connect(m_resposta, &QNetworkReply::metaDataChanged, &m_timer,
                     [this, limiteCorpo] { iniciar(limiteCorpo); });
}

QCoro::Task<> Prazo::esperar(std::chrono::milliseconds limite) {
    iniciar(limite);
    co_await qCoro(m_resposta).waitForFinished();
    m_timer.stop();
}

int statusOuSemRede(QNetworkReply* resposta, const Prazo& prazo, ComoFalhar como,
                    const QString& detalheDoPrazo) {
    if (prazo.expirou())
        semRede(como, detalheDoPrazo);
    const QVariant status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || falhaDeTransporte(resposta->error()))
        semRede(como, resposta->errorString());
    return status.toInt();
}
