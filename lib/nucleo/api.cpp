#include "nucleo/api.h"

#include "base/diagnostico.h"
#include "nucleo/api_rede.h"
#include "nucleo/cofre.h"
#include "nucleo/config_remota.h"
#include "nucleo/implantacao.h"
#include "nucleo/leitura_json.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace Qt::Literals::StringLiterals;

namespace {

std::optional<QString> g_sessao;
std::optional<QString> g_chave;

const QString kSessao = u"sessao"_s;
const QString kChaveProxy = u"chave_proxy"_s;

bool mesmaOrigem(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == u"https"_s ? 443 : 80) ==
               b.port(b.scheme() == u"https"_s ? 443 : 80);
}

// A hook belongs to the screens; whatever it throws must not turn into the call's error.
template <class F> void chamarGancho(const char* nome, F&& chamar) {
    try {
        chamar();
    } catch (const std::exception& e) {
        anotarDiagnostico(
            u"api: o gancho %1 falhou: %2"_s.arg(QLatin1String(nome), textoDoErro(e)));
    }
}

} // namespace

QNetworkAccessManager& Api::cliente() {
    // Lives until the program ends: replies of calls still running belong to it.
    static QNetworkAccessManager* cliente = new QNetworkAccessManager;
    return *cliente;
}

QString Api::urlBase() {
    return ConfigRemota::atual().enderecoEfetivo();
}

QUrl Api::uri(const QString& endpoint) {
    QString resto = endpoint;
    // Accept "/api/uso.php" as well as "uso.php".
    if (resto.startsWith(u"/api/"_s))
        resto.remove(0, 5);
    while (resto.startsWith(u'/'))
        resto.remove(0, 1);
    return QUrl(urlBase() + u"/api/"_s + resto);
}

QList<QPair<QByteArray, QByteArray>> Api::cabecalhos(bool json, std::optional<QString> token) {
    QList<QPair<QByteArray, QByteArray>> h;
    if (json)
        h.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    h.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    std::optional<QString> portador;
    // An empty token given counts as not given: the held session token or key still goes.
    if (token && !token->isEmpty())
        portador = token;
    else if (temSessao())
        portador = g_sessao;
    else if (temChave())
        portador = g_chave;
    if (portador)
        h.append(qMakePair(QByteArray("Authorization"), "Bearer " + portador->toUtf8()));
    return h;
}

QNetworkRequest Api::requisicao(const QString& endpoint, bool json, std::optional<QString> token) {
    QNetworkRequest req(uri(endpoint));
    for (const auto& [nome, valor] : cabecalhos(json, std::move(token)))
        req.setRawHeader(nome, valor);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::UserVerifiedRedirectPolicy);
    return req;
}

void Api::acompanhar(QNetworkReply* resposta) {
    const QUrl origem = resposta->url();
    QObject::connect(resposta, &QNetworkReply::redirected, resposta,
                     [resposta, origem](const QUrl& destino) {
                         if (mesmaOrigem(origem.resolved(destino), origem))
                             emit resposta->redirectAllowed();
                         else
                             resposta->abort();
                     });
}

// The default options are made here, outside any statement that awaits.
QCoro::Task<QJsonObject> Api::pedir(QString endpoint) {
    return pedir(std::move(endpoint), OpcoesPedido{});
}

QCoro::Task<QJsonObject> Api::pedir(QString endpoint, OpcoesPedido opcoes) {
    const QNetworkRequest req = requisicao(endpoint, opcoes.corpo.has_value(), opcoes.token);
    exigirEndereco(req, ComoFalhar::erroApi);

    // Every body the service takes is an object: an empty one given as `{}` would otherwise
    // convert to a JSON null.
    const QByteArray corpo = !opcoes.corpo             ? QByteArray()
                             : opcoes.corpo->eObjeto() ? opcoes.corpo->compacto()
                                                       : QByteArray("{}");
    QNetworkReply* enviada = opcoes.corpo ? cliente().post(req, corpo) : cliente().get(req);
    // The limit covers the whole reply.
    const LimitesDaResposta limites{.limite = opcoes.tempoMax};
    const RespostaRecebida recebida = co_await receber(enviada, limites, ComoFalhar::erroApi);
    const int status = recebida.status;

    QJsonObject mapa;
    const QByteArray bruto = recebida.resposta->readAll();
    if (!bruto.isEmpty()) {
        QJsonParseError erro;
        const QJsonDocument doc = QJsonDocument::fromJson(bruto, &erro);
        if (erro.error != QJsonParseError::NoError) {
            // An HTML page from a proxy, a crashed script or a reply cut short: nothing in it
            // can be read, and an empty map would pass for "nothing there" (no usage, no
            // projects). Whatever the status: no code, no hooks.
            throw ErroApi(u"geral"_s, status);
        } else if (doc.isObject()) {
            mapa = doc.object();
        }
    }

    if (status >= 200 && status <= 299 && !LerJson::exatamenteFalse(mapa, u"ok"_s))
        co_return mapa;

    ErroApi erro(LerJson::texto(mapa, u"erro"_s, u"geral"_s), status, mapa);
    if (!opcoes.silencioso) {
        if (status == 401) {
            co_await esquecerSessao();
            if (const auto gancho = aoPerderSessao)
                chamarGancho("aoPerderSessao", gancho);
        } else if (status == 429 && erro.codigo() == u"limite"_s) {
            const QString qual = LerJson::texto(mapa, u"janela"_s, u"mes"_s);
            if (const auto gancho = aoAtingirLimite)
                chamarGancho("aoAtingirLimite", [&] { gancho(qual, erro.liberaEm()); });
        }
    }
    throw erro;
}

QCoro::Task<bool> Api::atualizarConfig() {
    try {
        OpcoesPedido opcoes;
        opcoes.silencioso = true;
        const QJsonObject resposta = co_await pedir(u"app.php?acao=config"_s, opcoes);
        const QJsonValue config = resposta.value(u"config"_s);
        if (config.isObject())
            co_await ConfigRemota::gravar(ConfigRemota::doJson(config.toObject()));
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

bool Api::pareceChaveDeAcesso(const QString& texto) {
    return texto.startsWith(QStringView(Implantacao::prefixoChaveAcesso));
}

QCoro::Task<> Api::carregarSessao() {
    g_sessao = co_await Cofre::ler(kSessao);
    if (g_sessao)
        co_return;
    const std::optional<QString> chave = co_await Cofre::ler(kChaveProxy);
    // The same entry may hold the key pairing returned, which is not an access key.
    g_chave = chave && pareceChaveDeAcesso(*chave) ? chave : std::nullopt;
}

QCoro::Task<> Api::guardarSessao(QString token) {
    g_sessao = token;
    co_await Cofre::gravar(kSessao, std::move(token));
}

QCoro::Task<> Api::guardarChave(QString chave) {
    g_chave = chave;
    co_await Cofre::gravar(kChaveProxy, std::move(chave));
}

QCoro::Task<> Api::esquecerSessao() {
    g_sessao.reset();
    g_chave.reset();
    co_await Cofre::apagar(kSessao);
}

bool Api::temSessao() {
    return g_sessao && !g_sessao->isEmpty();
}

bool Api::temChave() {
    return g_chave && !g_chave->isEmpty();
}
