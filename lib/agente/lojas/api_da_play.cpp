/*
 * Puts an app bundle on a Google Play track through the publisher API's edits. The public calls
 * form one sequence: abrirEdicao gives the edit's id, enviarPacote uploads into that edit and
 * gives the versionCode, colocarNaFaixa names that code in a draft release, and confirmar commits
 * the edit, without which its changes do not take effect. Each builds its address with endereco
 * and goes through chamar, which turns an error status into an ErroLoja, so a failed step ends the
 * sequence by exception.
 */
#include "agente/lojas/api_da_play.h"

#include "agente/lojas/erro_loja.h"
#include "base/json_ordenado.h"

#include <QFile>
#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;
using Pedido = ClienteDaContaDeServico::Pedido;

namespace {

// A path parameter: everything but the unreserved characters escaped, "/" included, so an id
// can never step into another path.
QString escapar(const QString& parametro) {
    // An id such as "a/b" becomes "a%2Fb". The result is pure ASCII, so reading it as Latin-1 is
    // exact.
    return QString::fromLatin1(QUrl::toPercentEncoding(parametro));
}

QString caminhoDoApp(const QString& pacote) {
    return u"androidpublisher/v3/applications/"_s + escapar(pacote);
}

QString caminhoDaEdicao(const QString& pacote, const QString& edicao) {
    return caminhoDoApp(pacote) + u"/edits/"_s + escapar(edicao);
}

QString codigoDoStatus(int status) {
    switch (status) {
    case 403:
        return u"sem_permissao_no_app"_s;
    case 404:
        return u"app_nao_existe"_s;
    default:
        return u"envio_falhou"_s;
    }
}

// The message of the API's error body ({"error": {"message": ...}}), else the bare status.
QString mensagemDoErro(int status, const QByteArray& corpo) {
    // A body that is not JSON, or lacks one of these levels, yields empty values down the chain
    // and ends as an empty message, not a failure.
    const QString mensagem = QJsonDocument::fromJson(corpo)
                                 .object()
                                 .value(u"error"_s)
                                 .toObject()
                                 .value(u"message"_s)
                                 .toString();
    return mensagem.isEmpty() ? u"HTTP %1"_s.arg(status) : mensagem;
}

} // namespace

QUrl ApiDaPlay::endereco(const QString& caminho, const QString& mais) const {
    QString base = raiz;
    // Trailing slashes go because one is added below, so the root works with or without them.
    while (base.endsWith(u'/'))
        base.chop(1);
    QString consulta = u"alt=json"_s;
    // Joined as given, so the caller passes it already encoded, as in "uploadType=media".
    if (!mais.isEmpty())
        consulta += u'&' + mais;
    // From the encoded form, so that the escapes reach the wire as they are.
    return QUrl::fromEncoded((base + u'/' + caminho + u'?' + consulta).toUtf8(), QUrl::StrictMode);
}

QCoro::Task<QJsonObject> ApiDaPlay::chamar(Pedido pedido) {
    const ClienteDaContaDeServico::Resposta r = co_await m_cliente.pedir(std::move(pedido));
    if (r.status < 200 || r.status > 299)
        throw ErroLoja(codigoDoStatus(r.status), mensagemDoErro(r.status, r.corpo));
    // A success whose body is not a JSON object gives an empty one, so callers that need a field
    // check for it themselves.
    co_return QJsonDocument::fromJson(r.corpo).object();
}

QCoro::Task<QString> ApiDaPlay::abrirEdicao(QString pacote) {
    Pedido p;
    p.metodo = "POST";
    p.url = endereco(caminhoDoApp(pacote) + u"/edits"_s);
    p.tipo = "application/json";
    p.corpo = "{}";
    const QString id = (co_await chamar(std::move(p))).value(u"id"_s).toString();
    if (id.isEmpty())
        throw ErroLoja(u"envio_falhou"_s, u"a Play não devolveu a edição"_s);
    co_return id;
}

// The strings are taken by value so that the coroutine holds its own copies while it is suspended.
QCoro::Task<qint64> ApiDaPlay::enviarPacote(QString pacote, QString edicao, QString aab) {
    QFile arquivo(aab);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw ErroLoja(u"envio_falhou"_s, u"o pacote não pôde ser lido"_s);
    Pedido p;
    p.metodo = "POST";
    p.url = endereco(u"upload/"_s + caminhoDaEdicao(pacote, edicao) + u"/bundles"_s,
                     u"uploadType=media"_s);
    p.tipo = "application/octet-stream";
    // The request only points at the file, which lives in this coroutine's frame and so stays open
    // until the awaited answer arrives.
    p.arquivo = &arquivo;
    const QJsonValue codigo = (co_await chamar(std::move(p))).value(u"versionCode"_s);
    // A missing or non-integer value falls back to -1, which the check below rejects.
    const qint64 versionCode = codigo.toInteger(-1);
    if (versionCode < 0)
        throw ErroLoja(u"envio_falhou"_s, u"a Play não devolveu o versionCode"_s);
    co_return versionCode;
}

QCoro::Task<> ApiDaPlay::colocarNaFaixa(QString pacote, QString edicao, FaixaPlay faixa,
                                        qint64 versionCode) {
    const QString trilha = trilhaNaPlay(faixa);
    // The release stays a draft: nothing reaches the store's users until the person
    // completes it in the Play Console.
    const JsonOrdenado lancamento =
        JsonOrdenado::objeto()
            .com(u"status"_s, u"draft"_s)
            .com(u"versionCodes"_s, JsonOrdenado::lista().mais(QString::number(versionCode)));
    // The code goes out as a string, the JSON form Google's APIs use for 64-bit integers: 42 is
    // sent as ["42"].
    Pedido p;
    p.metodo = "PUT";
    p.url = endereco(caminhoDaEdicao(pacote, edicao) + u"/tracks/"_s + escapar(trilha));
    p.tipo = "application/json";
    p.corpo = JsonOrdenado::objeto()
                  .com(u"track"_s, trilha)
                  .com(u"releases"_s, JsonOrdenado::lista().mais(lancamento))
                  .compacto();
    co_await chamar(std::move(p));
}

QCoro::Task<> ApiDaPlay::confirmar(QString pacote, QString edicao) {
    Pedido p;
    p.metodo = "POST";
    // The ":commit" suffix is added after the id is escaped, since escaping would turn its colon
    // into "%3A".
    p.url = endereco(caminhoDaEdicao(pacote, edicao) + u":commit"_s);
    co_await chamar(std::move(p));
}
