/*
 * Talks to the service's chat endpoint in two ways that share postar and conteudoDaResposta.
 * chatNoProxy sends one system and one user message and returns the content as it came, while
 * responder adds recent history, trims the answer and turns the failures it knows into
 * ErroConversa codes. When the system text asks for it, responder also inserts the listing from
 * arquivosDoProjeto, which walks the project folder and then searches the files found for external
 * hosts.
 */
#include "nucleo/conversa.h"

#include "base/costuras.h"
#include "base/json_ordenado.h"
#include "nucleo/api.h"
#include "nucleo/api_rede.h"
#include "nucleo/config_remota.h"
#include "nucleo/leitura_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using std::chrono::milliseconds;

namespace {

// Appended straight to the base address, which should therefore not end in "/".
const QString caminhoDoChat = u"/api/openai/v1/chat/completions"_s;

// The conversational answer's settings, read by key with a default each. Nothing fills the
// table yet, so every default applies.
const QJsonObject& ajustesDaConversa() {
    static const QJsonObject ajustes;
    return ajustes;
}

QString ajusteTexto(const QString& chave, const QString& padrao) {
    const QJsonValue v = ajustesDaConversa().value(chave);
    return LerJson::ausente(v) ? padrao : textoDeJson(v);
}

// Only a JSON number counts: the text "90" gives the default, and 2.9 becomes 2.
qint64 ajusteNumero(const QString& chave, qint64 padrao) {
    const QJsonValue v = ajustesDaConversa().value(chave);
    return v.isDouble() ? static_cast<qint64>(v.toDouble()) : padrao;
}

JsonOrdenado mensagem(const QString& papel, const QString& conteudo) {
    return JsonOrdenado::objeto().com(u"role"_s, papel).com(u"content"_s, conteudo);
}

// POSTs a chat body to the service. The access key travels only to `base`: the reply
// follows a redirect within that origin alone.
QCoro::Task<RespostaRecebida> postar(const QString& chave, const QString& base,
                                     const JsonOrdenado& corpo, milliseconds limite) {
    QNetworkRequest req(QUrl(base + caminhoDoChat));
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    req.setRawHeader("Authorization", "Bearer " + chave.toUtf8());
    // Under this policy Qt holds each redirect until redirectAllowed() is emitted, so the code
    // that receives the reply decides whether it is followed.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::UserVerifiedRedirectPolicy);
    exigirEndereco(req, ComoFalhar::erroSimples);
    // Named: GCC 12 destroys an aggregate temporary of a co_await expression twice.
    const LimitesDaResposta limites{.limite = limite, .detalheDoPrazo = u"tempo esgotado"_s};
    // A status other than 200 comes back as a normal result; each caller gives it its own meaning.
    co_return co_await receber(Api::cliente().post(req, corpo.compacto()), limites,
                               ComoFalhar::erroSimples);
}

// The text at "choices"[0]."message"."content" ("" when a level is missing); none when
// the body is not a JSON object.
std::optional<QString> conteudoDaResposta(const QByteArray& corpo) {
    QJsonParseError erro{};
    const QJsonDocument doc = QJsonDocument::fromJson(corpo, &erro);
    if (erro.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    // No level needs a check: in Qt a value of the wrong type converts to an empty array or
    // object, and at(0) of an empty array is undefined. An empty "choices" thus ends as "".
    const QJsonValue conteudo = doc.object()
                                    .value(u"choices"_s)
                                    .toArray()
                                    .at(0)
                                    .toObject()
                                    .value(u"message"_s)
                                    .toObject()
                                    .value(u"content"_s);
    return LerJson::ausente(conteudo) ? QString() : textoDeJson(conteudo);
}

// Names that are never listed or walked: hidden entries, dependencies and build output.
bool pulado(const QString& nome) {
    // Compares whole names, case included, for files and folders alike: "build" is skipped,
    // "build.gradle" is listed.
    static const QSet<QString> nomes{u"node_modules"_s, u"dist"_s, u"build"_s, u"Pods"_s,
                                     u"DerivedData"_s};
    return nome.startsWith(u'.') || nomes.contains(nome);
}

// Counts files only; folders walked on the way do not use it up.
constexpr qsizetype maxArquivos = 60;

// Goes depth first, adding paths relative to `raiz` with "/" between parts. All levels share
// `arquivos`, so once it is full every pending level returns. The first call passes an empty
// `relativo`.
void percorrer(const QString& raiz, const QString& relativo, QStringList& arquivos) {
    const QDir dir(relativo.isEmpty() ? raiz : raiz + u'/' + relativo);
    QStringList nomes = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // Since the limit keeps only the first files met, the order decides which ones. This order
    // does not depend on the locale; capitals come first, so "README.md" precedes "lib".
    std::sort(nomes.begin(), nomes.end()); // code-unit order
    for (const QString& nome : nomes) {
        if (arquivos.size() >= maxArquivos)
            return;
        if (pulado(nome))
            continue;
        const QString rel = relativo.isEmpty() ? nome : relativo + u'/' + nome;
        const QFileInfo info(dir.filePath(nome));
        // Tested before isDir and isFile, which answer for a link's target: a link to a parent
        // folder would otherwise be walked again and again, and another could lead out of the
        // project.
        if (info.isSymLink())
            continue; // links are not followed
        if (info.isDir())
            percorrer(raiz, rel, arquivos);
        else if (info.isFile())
            arquivos << rel;
    }
}

// Hosts that appear in XML namespaces and structured-data types, not in calls.
bool hostIgnorado(const QString& host) {
    // The comparison is exact, so the host must arrive in lower case. Subdomains of the named
    // hosts are still reported.
    return host == u"localhost"_s || host == u"www.w3.org"_s || host == u"schema.org"_s ||
           host.endsWith(u".local"_s);
}

// A search of the text, not of real calls: an address in a comment counts, and one whose host is
// put together at run time is missed. Hosts come once each, in the order first met.
QStringList hostsExternos(const QString& raiz, const QStringList& arquivos) {
    // The capture ends at the first character outside letters, digits, "." and "-", so a port or
    // path is left out.
    static const QRegularExpression url(u"https?://([a-z0-9.-]+)"_s,
                                        QRegularExpression::CaseInsensitiveOption);
    QStringList hosts;
    for (const QString& rel : arquivos) {
        // "src/" and "lib/" count only at the top of the project; HTML files count anywhere.
        if (!rel.startsWith(u"src/"_s) && !rel.startsWith(u"lib/"_s) && !rel.endsWith(u".html"_s))
            continue;
        QFile f(raiz + u'/' + rel);
        // A file of exactly 400000 bytes is still read. Larger or unreadable ones are passed over
        // without an error.
        if (f.size() > 400000 || !f.open(QIODevice::ReadOnly))
            continue;
        const QString texto = QString::fromUtf8(f.readAll());
        for (auto it = url.globalMatch(texto); it.hasNext();) {
            const QString host = it.next().captured(1).toLower();
            if (!hostIgnorado(host) && !hosts.contains(host))
                hosts << host;
        }
    }
    return hosts;
}

} // namespace

// The parameters are taken by value because the coroutine's frame must own them while it waits.
// Blank content is returned as it is, unlike in responder.
QCoro::Task<QString> chatNoProxy(QString chave, QString base, QString modelo, QString sistema,
                                 QString usuario) {
    JsonOrdenado corpo = JsonOrdenado::objeto();
    corpo.com(u"model"_s, modelo)
        .com(u"stream"_s, false)
        .com(u"messages"_s, JsonOrdenado::lista()
                                .mais(mensagem(u"system"_s, sistema))
                                .mais(mensagem(u"user"_s, usuario)));
    const RespostaRecebida r = co_await postar(chave, base, corpo, costuras().limiteDoChat);
    // Tested before the body is read, so an error page is reported by its status and not as bad
    // JSON.
    if (r.status != 200)
        throw Erro(u"http"_s, u"http %1"_s.arg(r.status));
    const auto conteudo = conteudoDaResposta(r.resposta->readAll());
    if (!conteudo)
        throw ErroFormato(u"a resposta do chat não é JSON"_s);
    co_return *conteudo;
}

// Ten entries give those from index 4 on; three entries give all three.
QList<EntradaDoHistorico> Conversa::_ultimas(const QList<EntradaDoHistorico>& historico) {
    return historico.mid(std::max<qsizetype>(0, historico.size() - 6));
}

// The messages go in the order system text, up to six earlier entries, new text. `historico`
// should not already hold `texto`, or the model receives it twice.
QCoro::Task<QString> Conversa::responder(QList<EntradaDoHistorico> historico, QString chave,
                                         QString pasta, QString texto) {
    QString sistema = ajusteTexto(u"sistema"_s, QString());
    // The listing is only worth a walk when the system text asks for it.
    if (sistema.contains(u"{arquivos}"_s)) {
        // The walk never suspends, so it runs to its end on the calling thread before the request
        // is made.
        const QString listagem = co_await arquivosDoProjeto(pasta);
        sistema.replace(u"{arquivos}"_s, listagem);
    }
    const qint64 historicoMax = ajusteNumero(u"historico_max"_s, 700);

    JsonOrdenado mensagens = JsonOrdenado::lista();
    mensagens.mais(mensagem(u"system"_s, sistema));
    // Any `papel` other than "usuario" is sent as the assistant's.
    for (const EntradaDoHistorico& e : _ultimas(historico))
        mensagens.mais(mensagem(e.papel == u"usuario"_s ? u"user"_s : u"assistant"_s,
                                e.texto.left(historicoMax)));
    // With the default cut of 700, history and new text come to at most 6 × 700 + 4000 = 8200
    // characters, besides the system text.
    mensagens.mais(mensagem(u"user"_s, texto.left(4000)));

    // The effort becomes a suffix of the model's name: "rapido" with "curto" gives "rapido-curto",
    // and an empty effort adds nothing.
    QString modelo = ajusteTexto(u"modelo"_s, u"rapido"_s);
    if (const QString esforco = ajusteTexto(u"esforco"_s, QString()); !esforco.isEmpty())
        modelo += u'-' + esforco;
    // A numeric setting is taken in whole seconds; without one, the limit from costuras() holds.
    const milliseconds limite = ajustesDaConversa().value(u"tempo_max_s"_s).isDouble()
                                    ? std::chrono::seconds(ajusteNumero(u"tempo_max_s"_s, 90))
                                    : costuras().limiteDaConversa;

    JsonOrdenado corpo = JsonOrdenado::objeto();
    corpo.com(u"model"_s, modelo)
        .com(u"messages"_s, std::move(mensagens))
        .com(u"max_tokens"_s, ajusteNumero(u"max_tokens"_s, 700));

    // Declared outside the try so that the reply outlives it and the errors thrown below do not
    // pass through its catch.
    std::optional<RespostaRecebida> r;
    try {
        r = co_await postar(chave, ConfigRemota::atual().enderecoEfetivo(), corpo, limite);
    } catch (const Erro& e) {
        // "rede" covers both a transport failure and the time limit, so the caller cannot tell
        // them apart.
        if (e.codigo() == u"rede"_s)
            throw ErroConversa(u"rede"_s);
        // A reply larger than the app reads is no answer of the model's.
        if (foiGrandeDemais(e))
            throw ErroConversa(u"ia"_s);
        // Rethrows the original object, so its own type reaches the caller.
        throw;
    }
    // 402 and 429 have codes of their own and must be tested before the general case, which would
    // report them as "ia".
    if (r->status == 402)
        throw ErroConversa(u"creditos"_s);
    if (r->status == 429)
        throw ErroConversa(u"limite"_s);
    if (r->status != 200)
        throw ErroConversa(u"ia"_s);
    const auto conteudo = conteudoDaResposta(r->resposta->readAll());
    // Keeps the promise that an answer is never blank: a missing level, only spaces and a body
    // that is not JSON all end as "ia".
    if (!conteudo || conteudo->trimmed().isEmpty())
        throw ErroConversa(u"ia"_s);
    co_return conteudo->trimmed();
}

// Does not fail on a missing folder: the text then says that there are no files and no hosts.
QCoro::Task<QString> Conversa::arquivosDoProjeto(QString pasta) {
    QStringList arquivos;
    // Also stops an empty path, which QDir would take as the program's working directory.
    if (QFileInfo(pasta).isDir())
        percorrer(pasta, QString(), arquivos);
    const QStringList hosts = hostsExternos(pasta, arquivos);
    // Only the first 12 hosts are shown, with no sign that others were left out.
    co_return (arquivos.isEmpty() ? u"(sem arquivos)"_s : arquivos.join(u'\n')) +
        u"\n\nEndereços externos que este app chama: "_s +
        (hosts.isEmpty() ? u"nenhum"_s : hosts.mid(0, 12).join(u", "_s));
}
