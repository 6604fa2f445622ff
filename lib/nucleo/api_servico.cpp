// The service's endpoints, each on top of Api::pedir, and the two calls that carry raw
// bytes (the project upload and download), built by hand with the same address and token.
#include "nucleo/api.h"

#include "base/costuras.h"
#include "nucleo/api_rede.h"
#include "nucleo/cofre.h"
#include "nucleo/implantacao.h"
#include "nucleo/leitura_json.h"
#include "nucleo/textos.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using namespace LerJson;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// The token stays unset, so the call goes out with the usual session token or access key. The
// result is built by assignment into a named local, and callers mostly hold it in another, in
// keeping with the rule on OpcoesPedido about statements that hold co_await.
OpcoesPedido post(JsonOrdenado corpo, bool silencioso = false,
                  milliseconds tempoMax = seconds(30)) {
    OpcoesPedido o;
    o.corpo = std::move(corpo);
    o.silencioso = silencioso;
    o.tempoMax = tempoMax;
    return o;
}

// A body whose members go in the order listed.
using Membros = std::initializer_list<std::pair<QString, JsonOrdenado>>;

// An initializer_list only refers to its elements, which live until the end of the caller's full
// expression. They are therefore copied into the body here, and a Membros must not be kept for
// later.
JsonOrdenado emOrdem(Membros membros) {
    JsonOrdenado corpo = JsonOrdenado::objeto();
    for (const auto& [chave, valor] : membros)
        corpo.com(chave, valor);
    return corpo;
}

OpcoesPedido post(Membros membros, bool silencioso = false, milliseconds tempoMax = seconds(30)) {
    return post(emOrdem(membros), silencioso, tempoMax);
}

// Leaving `corpo` unset is what makes the call a GET.
OpcoesPedido getSilencioso(milliseconds tempoMax) {
    OpcoesPedido o;
    o.silencioso = true;
    o.tempoMax = tempoMax;
    return o;
}

Uso usoDe(const QJsonObject& resposta) {
    return Uso::doJson(objetoObrigatorio(resposta, u"uso"_s));
}

// Both objects are required. Braced initializers run left to right, so a reply lacking both is
// reported for "conta" first.
ContaEUso contaEUsoDe(const QJsonObject& r) {
    return {Conta::doJson(objetoObrigatorio(r, u"conta"_s)), usoDe(r)};
}

// The reply body as text, with the charset that its Content-Type names; without one, UTF-8
// for JSON and Latin-1 otherwise (also for a charset that is not known).
QString textoDoCorpo(const QByteArray& corpo, const QByteArray& tipoConteudo) {
    QByteArray charset;
    QByteArray tipo = tipoConteudo;
    const auto partes = tipoConteudo.split(';');
    if (!partes.isEmpty())
        tipo = partes.first().trimmed().toLower();
    // Parameters start at index 1, after the media type. For `text/html; charset="ISO-8859-1"` the
    // trimmed part is `charset="ISO-8859-1"`; dropping the 8 characters of `charset=` and the
    // quotes leaves ISO-8859-1. If the parameter is repeated, the last one wins.
    for (qsizetype i = 1; i < partes.size(); ++i) {
        const QByteArray p = partes.at(i).trimmed();
        if (p.toLower().startsWith("charset="))
            charset = p.mid(8).trimmed().replace('"', "");
    }
    // Reached also with no Content-Type at all: the type is then empty, which is not JSON, so the
    // text is read as Latin-1.
    if (charset.isEmpty())
        charset = tipo == "application/json" ? "utf-8" : "latin1";
    QStringDecoder decodificador(charset.constData());
    if (!decodificador.isValid())
        return QString::fromLatin1(corpo);
    // decode() returns a light object that refers to the decoder and to the bytes. Its conversion
    // to QString happens in this return, while both still exist; do not hold it in an `auto` that
    // outlives them.
    return decodificador.decode(corpo);
}

} // namespace

// ---- uso.php

QCoro::Task<LeituraDeUso> Api::uso() {
    const QJsonObject r = co_await pedir(u"uso.php"_s);
    LeituraDeUso leitura;
    leitura.uso = usoDe(r);
    // The service's own clock reading travels beside the usage object, at the top level of the
    // reply, not inside "uso".
    leitura.agora = inteiro(r, u"agora"_s);
    co_return leitura;
}

QCoro::Task<Extrato> Api::extrato() {
    // Asks for the first page alone; `paginas` tells the caller how many the service reports.
    const QJsonObject r = co_await pedir(u"uso.php?historico=1&pagina=1"_s);
    Extrato e;
    for (const QJsonValue& item : listaOuVazia(r, u"itens"_s))
        e.itens << LinhaUso::doJson(objeto(item, u"itens"_s));
    // A reply without a page count is taken as a single page.
    e.paginas = inteiro(r, u"paginas"_s, 1);
    e.somaMilli = inteiro(r, u"soma_milli"_s);
    co_return e;
}

QCoro::Task<Uso> Api::zerar5h() {
    const OpcoesPedido opcoes = post({{u"acao"_s, u"zerar5h"_s}});
    // The reply to a reset carries the usage after it, so the caller needs no further uso() call.
    co_return usoDe(co_await pedir(u"uso.php"_s, opcoes));
}

QCoro::Task<Uso> Api::zerarSemana() {
    const OpcoesPedido opcoes = post({{u"acao"_s, u"zerar_semana"_s}});
    co_return usoDe(co_await pedir(u"uso.php"_s, opcoes));
}

// ---- projetos.php

QCoro::Task<QList<ProjetoSite>> Api::projetosDoSite() {
    const QJsonObject r = co_await pedir(u"projetos.php"_s);
    QList<ProjetoSite> lista;
    for (const QJsonValue& p : listaOuVazia(r, u"projetos"_s))
        lista << ProjetoSite::doJson(objeto(p, u"projetos"_s));
    co_return lista;
}

QCoro::Task<DetalheProjetoSite> Api::detalheDoProjetoSite(qint64 id) {
    const QJsonObject r = co_await pedir(u"projetos.php?id=%1"_s.arg(id));
    // The project object is required, while the messages sit beside it at the top level of the
    // reply and may be absent.
    const QJsonObject projeto = objetoObrigatorio(r, u"projeto"_s);
    DetalheProjetoSite d;
    d.projeto = ProjetoSite::doJson(projeto);
    d.urlPublicada = textoOuNada(projeto, u"url_publicada"_s);
    for (const QJsonValue& v : listaOuVazia(r, u"mensagens"_s)) {
        // An entry that is not an object is skipped, so one bad message does not cost the whole
        // conversation.
        if (!v.isObject())
            continue;
        const QJsonObject m = v.toObject();
        MensagemSite msg;
        msg.criado = inteiro(m, u"criado"_s);
        // A message that names no role is taken as written by the person.
        msg.papel = texto(m, u"papel"_s, u"usuario"_s);
        msg.texto = texto(m, u"texto"_s, QString());
        d.mensagens << msg;
    }
    co_return d;
}

QCoro::Task<QByteArray> Api::baixarProjeto(qint64 id) {
    // Read once, so that the limit applied and the one named in the error text are the same: 60 s
    // would read "sem resposta em 60000 ms".
    const milliseconds limite = costuras().limitesDoServico.baixarProjeto;
    const QNetworkRequest req = requisicao(u"projetos.php?acao=baixar&id=%1"_s.arg(id), false);
    // Checked before the client is touched, so a bad base address becomes the "rede" failure
    // without a request being made.
    exigirEndereco(req, ComoFalhar::erroSimples);
    // Without `limiteCorpo` the one limit covers headers and body together. The cap is raised from
    // the default 32 MiB to the 128 MiB meant for project zips.
    const LimitesDaResposta limites{.limite = limite,
                                    .detalheDoPrazo =
                                        u"sem resposta em %1 ms"_s.arg(limite.count()),
                                    .maxCorpo = maxCorpoDoProjeto};
    const RespostaRecebida r =
        co_await receber(cliente().get(req), limites, ComoFalhar::erroSimples);
    if (r.status != 200)
        throw ErroApi(u"geral"_s, r.status);
    // The body is still buffered in the reply, which `r` owns and deletes later, so the bytes are
    // taken out before `r` goes.
    co_return r.resposta->readAll();
}

// ---- app.php

QCoro::Task<Pareamento> Api::parear(QString maquina, QString sistema) {
    const OpcoesPedido opcoes =
        post({{u"acao"_s, u"parear"_s}, {u"maquina"_s, maquina}, {u"sistema"_s, sistema}});
    const QJsonObject r = co_await pedir(u"app.php"_s, opcoes);
    Pareamento p;
    // The key is only handed back here; keeping it for later calls is left to guardarChave().
    p.chave = texto(r, u"chave"_s);
    p.dispositivo = inteiro(r, u"dispositivo"_s);
    co_return p;
}

QCoro::Task<> Api::desparear() {
    try {
        // Silent, so that a 401 for a token already gone does not set off the lost-session hook in
        // the middle of signing out.
        const OpcoesPedido opcoes = post({{u"acao"_s, u"desparear"_s}}, true);
        co_await pedir(u"app.php"_s, opcoes);
    } catch (const std::exception&) {
        // Unpairing is a courtesy to the service; signing out goes on without it.
    }
}

QCoro::Task<ContaEUso> Api::estadoPorChave() {
    // The bearer token is chosen as in any other call, so a session token, when one is held, goes
    // ahead of the access key.
    co_return contaEUsoDe(co_await pedir(u"app.php?acao=estado"_s));
}

QCoro::Task<qint64> Api::registrarProjetoLocal(QString nome) {
    const OpcoesPedido opcoes =
        post({{u"acao"_s, u"registrar_projeto"_s}, {u"nome"_s, nome}}, true);
    const QJsonObject r = co_await pedir(u"app.php"_s, opcoes);
    // The id is required: without it the local project could not be tied to the one on the
    // service.
    co_return inteiroObrigatorio(r, u"projeto"_s);
}

QCoro::Task<QJsonObject> Api::enviarMensagens(qint64 projeto, QList<MensagemSite> mensagens) {
    // An empty list of messages is still sent, as an empty array.
    JsonOrdenado lista = JsonOrdenado::lista();
    for (const MensagemSite& m : mensagens)
        lista.mais(JsonOrdenado::objeto()
                       .com(u"papel"_s, m.papel)
                       .com(u"texto"_s, m.texto)
                       .com(u"criado"_s, m.criado));
    const OpcoesPedido opcoes =
        post({{u"acao"_s, u"mensagens"_s}, {u"projeto"_s, projeto}, {u"mensagens"_s, lista}}, true);
    co_return co_await pedir(u"app.php"_s, opcoes);
}

QCoro::Task<qint64> Api::enviarVersao(qint64 projeto, QByteArray zip) {
    QNetworkRequest req(uri(u"app.php?acao=versao"_s));
    exigirEndereco(req, ComoFalhar::erroSimples);
    // The service expects the header even without a token: "Bearer " and nothing.
    QByteArray portador = "Bearer ";
    // Only Authorization is taken from the usual headers. Qt writes the multipart Content-Type
    // itself, with the boundary that separates the parts, and a fixed one set here would get in
    // its way.
    for (const auto& [nome, valor] : cabecalhos(false))
        if (nome == "Authorization")
            portador = valor;
    req.setRawHeader("Authorization", portador);
    // Under this policy Qt waits for a redirect to be allowed; receber() hands the reply to
    // Api::acompanhar(), which allows only the same origin.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::UserVerifiedRedirectPolicy);

    auto* partes = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart campo;
    campo.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"projeto\"");
    campo.setBody(QByteArray::number(projeto));
    QHttpPart arquivo;
    arquivo.setHeader(QNetworkRequest::ContentDispositionHeader,
                      "form-data; name=\"arquivo\"; filename=\"projeto.zip\"");
    arquivo.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    arquivo.setBody(zip);
    partes->append(campo);
    partes->append(arquivo);

    QNetworkReply* enviada = cliente().post(req, partes);
    // The client reads the parts while the upload runs, so they must live as long as the reply. As
    // its child they are deleted with it.
    partes->setParent(enviada);
    // The first limit runs until status and headers arrive; receber() then restarts the same timer
    // with `corpoDoEnvio`. The size cap keeps its default, since the reply is only a short JSON.
    const LimitesDaResposta limites{.limite = costuras().limitesDoServico.enviarVersao,
                                    .limiteCorpo = costuras().limitesDoServico.corpoDoEnvio,
                                    .detalheDoPrazo = u"sem resposta completa no prazo"_s};
    const RespostaRecebida r = co_await receber(enviada, limites, ComoFalhar::erroSimples);
    const int status = r.status;

    const QString texto =
        textoDoCorpo(r.resposta->readAll(),
                     r.resposta->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    // An empty body counts as an empty object: with status 200 it fails below for want of
    // "versao", with another status it becomes "geral".
    QJsonValue valor = QJsonObject();
    if (!texto.isEmpty()) {
        QJsonParseError erro{};
        // The parser accepts UTF-8 only, so text decoded from another charset is encoded again
        // first.
        const QJsonDocument doc = QJsonDocument::fromJson(texto.toUtf8(), &erro);
        if (erro.error != QJsonParseError::NoError) {
            // An error page from a proxy is still the service's refusal, with its status.
            if (status != 200)
                throw ErroApi(u"geral"_s, status);
            throw ErroFormato(u"resposta do envio não é JSON: %1"_s.arg(erro.errorString()));
        }
        // An array is kept as such so that the check below can tell it from an object; toObject()
        // turns it into an empty one.
        valor = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    }
    const QJsonObject mapa = valor.toObject();
    // A missing "ok" counts as acceptance; only an explicit false refuses. So status 200 with
    // {"ok": false, "erro": "limite"} skips this block and raises ErroApi "limite" with status
    // 200.
    if (status == 200 && !exatamenteFalse(mapa, u"ok"_s)) {
        if (!valor.isObject())
            throw ErroFormato(u"resposta do envio não é um objeto"_s);
        co_return inteiroObrigatorio(mapa, u"versao"_s);
    }
    // The qualifier is needed because the local `texto` hides the function of the same name.
    throw ErroApi(LerJson::texto(mapa, u"erro"_s, u"geral"_s), status);
}

namespace {
// The parameters are taken by value because they must live in the coroutine's frame across the
// wait. Callers can then return this task directly without being coroutines themselves.
QCoro::Task<std::optional<QJsonObject>> semFalhar(QString endpoint, JsonOrdenado corpo,
                                                  milliseconds limite) {
    try {
        // An empty object is still a success: pedir() gives one when the reply held no object, so
        // callers must check for the keys they need.
        co_return co_await Api::pedir(endpoint, post(std::move(corpo), true, limite));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// The topic-change body: the two requests cut at their end, the reply at its start, so
// that the judge sees what matters most of each within 3000 UTF-16 units. The service reads
// the members in this order: the earlier request, the reply to it, the new request.
JsonOrdenado corpoAssunto(const QString& anterior, const QString& novo, const QString& resposta) {
    constexpr qsizetype limite = 3000;
    const QString corte = u"[…]"_s;
    const auto inicio = [&](const QString& t) {
        return t.size() > limite ? t.left(limite) + corte : t;
    };
    // The three-unit mark comes on top of the limit: a text of 3000 units passes whole, one of
    // 3500 becomes 3003. Here it stands in front, where the text was cut.
    const QString fim = resposta.size() > limite ? corte + resposta.right(limite) : resposta;
    return emOrdem(
        {{u"anterior"_s, inicio(anterior)}, {u"resposta"_s, fim}, {u"novo"_s, inicio(novo)}});
}

} // namespace

QCoro::Task<std::optional<QJsonObject>> Api::vigia(JsonOrdenado corpo) {
    return semFalhar(u"app.php?acao=vigia"_s, std::move(corpo), costuras().limitesDoServico.vigia);
}

QCoro::Task<std::optional<QJsonObject>> Api::qualidade(JsonOrdenado corpo) {
    return semFalhar(u"app.php?acao=qualidade"_s, std::move(corpo),
                     costuras().limitesDoServico.qualidade);
}

QCoro::Task<std::optional<QJsonObject>> Api::salvarSkill(QJsonObject corpo) {
    // The conversion from QJsonObject sends the members with sorted keys, unlike the two calls
    // above, which keep the caller's order.
    return semFalhar(u"app.php?acao=skill_salvar"_s, std::move(corpo),
                     costuras().limitesDoServico.salvarSkill);
}

QCoro::Task<SkillsDaConta> Api::skills() {
    SkillsDaConta s;
    try {
        const QJsonObject r = co_await pedir(u"app.php?acao=skills"_s,
                                             getSilencioso(costuras().limitesDoServico.skills));
        for (const QJsonValue& v : listaOuVazia(r, u"skills"_s))
            if (v.isObject())
                s.skills << v.toObject();
        s.colher = exatamenteTrue(r, u"colher"_s);
    } catch (const std::exception&) {
        // Drops whatever was read before the failure, so the caller never gets half a list.
        s = {};
    }
    co_return s;
}

QCoro::Task<std::optional<double>> Api::assunto(QString anterior, QString novo, QString resposta) {
    const auto r =
        co_await semFalhar(u"app.php?acao=assunto"_s, corpoAssunto(anterior, novo, resposta),
                           costuras().limitesDoServico.assunto);
    if (!r)
        co_return std::nullopt;
    // A missing key gives an undefined value, which is not a number, so it ends as none, as does a
    // number sent as a string.
    const QJsonValue prob = r->value(u"prob"_s);
    if (!prob.isDouble() || !std::isfinite(prob.toDouble()))
        co_return std::nullopt;
    // Holds the promised range when the service strays from it: 1.2 becomes 1, -0.1 becomes 0.
    co_return std::clamp(prob.toDouble(), 0.0, 1.0);
}

// ---- conta.php

QCoro::Task<Conta> Api::entrar(QString email, QString senha) {
    const OpcoesPedido opcoes =
        post({{u"acao"_s, u"entrar"_s}, {u"email"_s, email}, {u"senha"_s, senha}});
    const QJsonObject r = co_await pedir(u"conta.php"_s, opcoes);
    const QString token = texto(r, u"token"_s, QString());
    // Without a token there is no session to keep, even if the reply was otherwise a success.
    if (token.isEmpty())
        throw ErroApi(u"geral"_s, 0);
    // Read the account before keeping the token, so a malformed reply leaves no session.
    const Conta conta = Conta::doJson(objetoObrigatorio(r, u"conta"_s));
    co_await guardarSessao(token);
    co_return conta;
}

QCoro::Task<ContaEUso> Api::eu() {
    co_return contaEUsoDe(co_await pedir(u"conta.php?acao=eu"_s));
}

QCoro::Task<QJsonObject> Api::trocarIdioma(QString idioma) {
    // Silent means no hooks, but a failure still reaches the caller. The language in use by the
    // app is not changed here.
    const OpcoesPedido opcoes = post({{u"acao"_s, u"atualizar"_s}, {u"idioma"_s, idioma}}, true);
    co_return co_await pedir(u"conta.php"_s, opcoes);
}

QCoro::Task<> Api::sair() {
    try {
        const OpcoesPedido opcoes = post({{u"acao"_s, u"sair"_s}}, true);
        co_await pedir(u"conta.php"_s, opcoes);
    } catch (const std::exception&) {
        // Signing out must work without the service.
    }
    // Runs after the service call, which needs the token to name the session being ended, and
    // outside the handler, where co_await is not allowed.
    co_await esquecerSessao();
}

// ---- voz.php

QJsonObject Api::corpoAbrirVoz(const QString& idioma, const QString& modo,
                               std::optional<qint64> projeto,
                               const std::optional<QString>& resultado) {
    QJsonObject corpo{{u"acao"_s, u"abrir"_s}, {u"idioma"_s, idioma}};
    // The mode "criar" is sent by leaving it out, and any project or result given with it is
    // ignored.
    if (modo != u"criar"_s) {
        corpo.insert(u"modo"_s, modo);
        // Other modes always carry the member: "projeto" without an id sends null rather than
        // dropping the key.
        corpo.insert(u"projeto"_s, projeto ? QJsonValue(*projeto) : QJsonValue(QJsonValue::Null));
    }
    if (modo == u"entrega"_s && resultado)
        corpo.insert(u"resultado"_s, *resultado);
    return corpo;
}

QCoro::Task<QJsonObject> Api::abrirVoz(QString modo, std::optional<qint64> projeto,
                                       std::optional<QString> resultado) {
    // Not const, unlike the options of the other calls, because the token may be filled in below.
    OpcoesPedido opcoes = post(corpoAbrirVoz(T::idioma, modo, projeto, resultado), true,
                               costuras().limitesDoServico.abrirVoz);
    // The voice service takes its own key when pairing stored one; else the usual token.
    const std::optional<QString> chave = co_await Cofre::ler(u"chave_proxy"_s);
    // A stored key with another prefix leaves the token unset, so pedir() falls back to the
    // session token or access key.
    if (chave && chave->startsWith(QStringView(Implantacao::prefixoChaveVoz)))
        opcoes.token = *chave;
    co_return co_await pedir(u"voz.php"_s, opcoes);
}

// ---- publicar.php

QCoro::Task<VerificacaoSubdominio> Api::verificarSubdominio(qint64 projeto, QString subdominio) {
    const OpcoesPedido opcoes =
        post({{u"acao"_s, u"verificar"_s}, {u"projeto"_s, projeto}, {u"subdominio"_s, subdominio}});
    const QJsonObject r = co_await pedir(u"publicar.php"_s, opcoes);
    VerificacaoSubdominio v;
    // Only an explicit true counts as free, so a reply without the key never offers the name as
    // available.
    v.livre = exatamenteTrue(r, u"livre"_s);
    v.motivo = textoOuNada(r, u"motivo"_s);
    // Put into the subdomain field as the person's next try.
    v.sugestao = rotulo(textoOuNada(r, u"sugestao"_s));
    co_return v;
}

QCoro::Task<Publicacao> Api::publicarNoSite(qint64 projeto, QString subdominio) {
    JsonOrdenado corpo = emOrdem({{u"acao"_s, u"publicar"_s}, {u"projeto"_s, projeto}});
    // Left out rather than sent empty, so the body then names no subdomain.
    if (!subdominio.isEmpty())
        corpo.com(u"subdominio"_s, subdominio);
    const QJsonObject r = co_await pedir(u"publicar.php"_s, post(std::move(corpo)));
    // The name shown comes from the reply, not from the argument, which may have been empty.
    co_return Publicacao{rotulo(texto(r, u"subdominio"_s)), texto(r, u"url"_s)};
}
