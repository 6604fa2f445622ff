#include "nucleo/api_rede.h"

#include "nucleo/api.h"
#include "nucleo/erro_api.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

bool falhaDeTransporte(int erroDaResposta) {
    const auto e = static_cast<QNetworkReply::NetworkError>(erroDaResposta);
    return (erroDaResposta >= 1 && erroDaResposta <= 199) ||
           e == QNetworkReply::ProtocolUnknownError || e == QNetworkReply::ProtocolFailure;
}

void semRede(ComoFalhar como, const QString& detalhe) {
    if (como == ComoFalhar::erroApi)
        throw ErroApi(u"rede"_s, 0);
    throw Erro(u"rede"_s, detalhe);
}

namespace {
[[noreturn]] void falharGrandeDemais(ComoFalhar como, const QNetworkReply& resposta,
                                     qint64 maxCorpo) {
    // The status and headers may have come before the body was cut off.
    const int status = resposta.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (como == ComoFalhar::erroApi)
        throw ErroApi::grandeDemais(status);
    throw RespostaGrandeDemais(
        u"http %1, resposta com mais de %2 bytes"_s.arg(status).arg(maxCorpo));
}
} // namespace

void exigirEndereco(const QNetworkRequest& req, ComoFalhar como) {
    if (!req.url().isValid() || req.url().host().isEmpty())
        semRede(como, u"endereço inválido"_s);
}

void ApagarDepois::operator()(QNetworkReply* resposta) const {
    resposta->deleteLater();
}

QCoro::Task<RespostaRecebida> receber(QNetworkReply* bruta, LimitesDaResposta limites,
                                      ComoFalhar como) {
    RespostaRecebida r{std::unique_ptr<QNetworkReply, ApagarDepois>(bruta)};
    QNetworkReply* resposta = bruta;
    Api::acompanhar(resposta);

    bool expirou = false;
    QTimer prazo;
    prazo.setSingleShot(true);
    QObject::connect(&prazo, &QTimer::timeout, resposta, [resposta, &expirou] {
        expirou = true;
        resposta->abort();
    });
    if (const auto limiteCorpo = limites.limiteCorpo)
        QObject::connect(resposta, &QNetworkReply::metaDataChanged, &prazo,
                         [&prazo, limiteCorpo] { prazo.start(*limiteCorpo); });

    // The body stays in the reply until it is finished: stop it as soon as it announces or
    // holds more than its cap, rather than buffer a body without end until the time limit.
    // Checked at every piece that arrives (the progress signal is throttled). The timer is
    // the context, so these go with this frame.
    bool grandeDemais = false;
    const qint64 maxCorpo = limites.maxCorpo;
    const auto conferirTamanho = [resposta, &grandeDemais, maxCorpo](qint64 tamanho) {
        if (tamanho > maxCorpo && !grandeDemais) {
            grandeDemais = true;
            resposta->abort();
        }
    };
    QObject::connect(
        resposta, &QNetworkReply::metaDataChanged, &prazo, [resposta, conferirTamanho] {
            const QVariant anunciado = resposta->header(QNetworkRequest::ContentLengthHeader);
            if (anunciado.isValid())
                conferirTamanho(anunciado.toLongLong());
        });
    QObject::connect(resposta, &QNetworkReply::readyRead, &prazo,
                     [resposta, conferirTamanho] { conferirTamanho(resposta->bytesAvailable()); });

    prazo.start(limites.limite);
    co_await qCoro(resposta).waitForFinished();
    prazo.stop();

    if (expirou)
        semRede(como, limites.detalheDoPrazo);
    if (grandeDemais)
        falharGrandeDemais(como, *resposta, maxCorpo);
    const QVariant status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || falhaDeTransporte(resposta->error()))
        semRede(como, resposta->errorString());
    r.status = status.toInt();
    co_return r;
}
