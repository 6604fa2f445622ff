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
    prazo.start(limites.limite);
    co_await qCoro(resposta).waitForFinished();
    prazo.stop();

    if (expirou)
        semRede(como, limites.detalheDoPrazo);
    const QVariant status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || falhaDeTransporte(resposta->error()))
        semRede(como, resposta->errorString());
    r.status = status.toInt();
    co_return r;
}
