#pragma once

#include "agente/lojas/cliente_da_conta.h"
#include "agente/lojas/faixa_play.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

// The four calls of the Google Play Android Publisher API (v3) that put a bundle on a track:
// open an edit, upload the bundle into it, set the track's release, commit the edit. Every
// request carries "alt=json" and every path parameter percent-escaped, with the client's
// token. An error answer becomes an ErroLoja by its status: 403 "sem_permissao_no_app", 404
// "app_nao_existe", any other "envio_falhou", with the API's message as detail. The client
// outlives the calls.
class ApiDaPlay {
public:
    explicit ApiDaPlay(ClienteDaContaDeServico& cliente) : m_cliente(cliente) {}

    // The API's root address.
    QString raiz = QStringLiteral("https://androidpublisher.googleapis.com/");

    // A new edit of the app; its id.
    QCoro::Task<QString> abrirEdicao(QString pacote);
    // Uploads the .aab file, streamed from disk; the versionCode Play gave it. Without one in
    // the answer: "envio_falhou" "a Play não devolveu o versionCode".
    QCoro::Task<qint64> enviarPacote(QString pacote, QString edicao, QString aab);
    // Sets the track's release: a draft holding that one versionCode.
    QCoro::Task<> colocarNaFaixa(QString pacote, QString edicao, FaixaPlay faixa,
                                 qint64 versionCode);
    QCoro::Task<> confirmar(QString pacote, QString edicao);

private:
    // The address of `caminho` (already escaped) under the root, with "alt=json" and `mais`.
    QUrl endereco(const QString& caminho, const QString& mais = {}) const;
    // Sends the request and gives the answer's JSON object; raises the error of a failure.
    QCoro::Task<QJsonObject> chamar(ClienteDaContaDeServico::Pedido pedido);

    ClienteDaContaDeServico& m_cliente;
};
