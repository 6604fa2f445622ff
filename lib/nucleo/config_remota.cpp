/*
 * Holds the settings in force as one object that is replaced whole, never field by field. A JSON
 * object becomes a ConfigRemota in doJson, either from the cache through carregarDoDisco or from a
 * caller that hands the result to gravar. The cached text comes from paraJsonOrdenado and goes
 * back through doJson, so the two must agree on every key. Addresses are stored as received and
 * judged only when used, in enderecoEfetivo and imagemDoServidor.
 */
#include "nucleo/config_remota.h"

#include "base/costuras.h"

#include "base/diagnostico.h"
#include "nucleo/guardar.h"
#include "nucleo/implantacao.h"
#include "nucleo/leitura_json.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {

// Shared by gravar and carregarDoDisco; a new name would leave copies already cached unread.
const QString kCache = u"config_remota"_s;

// The one mutable copy, behind atual(). Replacing it assigns into the same object, so a reference
// from atual() stays valid but its fields change; copy a value that must survive a co_await.
ConfigRemota& emVigor() {
    static ConfigRemota config;
    return config;
}

// The texts are shown as labels and menu entries (the brand in the title and on every
// sign-in screen) and read at every start from the cache: each is cut to a label's length.
QString textoOu(const QJsonObject& json, const QString& chave, const QString& padrao) {
    const QJsonValue v = json.value(chave);
    return v.isString() && !v.toString().isEmpty() ? LerJson::rotulo(v.toString()) : padrao;
}

// An address cut short would be another address: one longer than any real one is refused.
constexpr qsizetype maxEndereco = 2048;

// Checks type and length only: 2048 characters pass, 2049 give the default. The scheme and host
// are checked later by enderecoEfetivo.
QString enderecoOu(const QJsonObject& json, const QString& chave, const QString& padrao) {
    const QJsonValue v = json.value(chave);
    const QString texto = v.toString();
    return v.isString() && !texto.isEmpty() && texto.size() <= maxEndereco ? texto : padrao;
}

// A menu, not a list to scroll: entries beyond these are dropped.
constexpr qsizetype maxItens = 32;

// An empty array counts as missing, so the service cannot clear a menu. Of 33 entries the first 32
// stay, in order, repeated ones included.
QStringList listaOu(const QJsonObject& json, const QString& chave, const QStringList& padrao) {
    const QJsonValue v = json.value(chave);
    if (!v.isArray() || v.toArray().isEmpty())
        return padrao;
    QStringList lista;
    for (const QJsonValue& item : v.toArray()) {
        if (lista.size() == maxItens)
            break;
        lista << LerJson::rotulo(textoDeJson(item));
    }
    return lista;
}

// A value of another type counts as absent, but an empty object is a section that is present,
// which is enough for imagemDoServidor to report the images on.
std::optional<QJsonObject> secao(const QJsonObject& json, const QString& chave) {
    const QJsonValue v = json.value(chave);
    return v.isObject() ? std::optional(v.toObject()) : std::nullopt;
}

bool hostDeLoopback(const QString& host) {
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress endereco(host);
    return !endereco.isNull() && endereco.isLoopback();
}

} // namespace

// These values are in force until a copy is loaded or saved. The four sections start absent, so
// the service's images start off.
ConfigRemota::ConfigRemota()
    : m_marca(u"Tolvendo"_s), m_urlBase(QStringView(Implantacao::urlBase).toString()),
      m_dominioApps(QStringView(Implantacao::dominioApps).toString()),
      m_modeloPadrao(u"equilibrado"_s), m_esforcoPadrao(u"auto"_s), m_milliPorCredito(100),
      m_contatoEmail(QStringView(Implantacao::contatoEmail).toString()),
      m_niveis({u"auto"_s, u"rapido"_s, u"equilibrado"_s, u"maximo"_s}),
      m_esforcos({u"auto"_s, u"curto"_s, u"medio"_s, u"fundo"_s}) {}

const ConfigRemota& ConfigRemota::atual() {
    return emVigor();
}

// Kept apart from the copy in force, so replacing that one never alters the defaults.
const ConfigRemota& ConfigRemota::padrao() {
    static const ConfigRemota config;
    return config;
}

// Missing fields fall back to the built-in defaults, not to the copy in force: a field the service
// stops sending loses its earlier value.
ConfigRemota ConfigRemota::doJson(const QJsonObject& json) {
    const ConfigRemota& p = padrao();
    ConfigRemota c;
    c.m_marca = textoOu(json, u"marca"_s, p.m_marca);
    c.m_urlBase = enderecoOu(json, u"url_base"_s, p.m_urlBase);
    c.m_dominioApps = textoOu(json, u"dominio_apps"_s, p.m_dominioApps);
    c.m_modeloPadrao = textoOu(json, u"modelo_padrao"_s, p.m_modeloPadrao);
    c.m_esforcoPadrao = textoOu(json, u"esforco_padrao"_s, p.m_esforcoPadrao);
    const QJsonValue milli = json.value(u"milli_por_credito"_s);
    // The 100 repeats the constructor's default; change both together.
    c.m_milliPorCredito = milli.isDouble() ? LerJson::paraInteiro(milli) : 100;
    c.m_contatoEmail = textoOu(json, u"contato_email"_s, p.m_contatoEmail);
    c.m_niveis = listaOu(json, u"niveis"_s, p.m_niveis);
    c.m_esforcos = listaOu(json, u"esforcos"_s, p.m_esforcos);
    c.m_qualidade = secao(json, u"qualidade"_s);
    c.m_vigia = secao(json, u"vigia"_s);
    c.m_gerarImagem = secao(json, u"gerar_imagem"_s);
    c.m_appDesktop = secao(json, u"app_desktop"_s);
    return c;
}

// A new field needs its key both here and in doJson, or it is lost when the cache is read back.
JsonOrdenado ConfigRemota::paraJsonOrdenado() const {
    JsonOrdenado json = JsonOrdenado::objeto();
    json.com(u"marca"_s, m_marca)
        .com(u"url_base"_s, m_urlBase)
        .com(u"dominio_apps"_s, m_dominioApps)
        .com(u"modelo_padrao"_s, m_modeloPadrao)
        .com(u"esforco_padrao"_s, m_esforcoPadrao)
        .com(u"milli_por_credito"_s, m_milliPorCredito)
        .com(u"contato_email"_s, m_contatoEmail)
        .com(u"niveis"_s, QJsonArray::fromStringList(m_niveis))
        .com(u"esforcos"_s, QJsonArray::fromStringList(m_esforcos));
    // An absent section writes no key at all, which secao reads back as absent.
    if (m_qualidade)
        json.com(u"qualidade"_s, *m_qualidade);
    if (m_vigia)
        json.com(u"vigia"_s, *m_vigia);
    if (m_gerarImagem)
        json.com(u"gerar_imagem"_s, *m_gerarImagem);
    if (m_appDesktop)
        json.com(u"app_desktop"_s, *m_appDesktop);
    return json;
}

// QJsonObject sorts its keys, so the order built above does not survive here.
QJsonObject ConfigRemota::paraJson() const {
    return paraJsonOrdenado().paraValor().toObject();
}

QCoro::Task<> ConfigRemota::gravar(ConfigRemota config) {
    // Made before the move below, which empties `config`.
    const QString texto = QString::fromUtf8(config.paraJsonOrdenado().compacto());
    // Comes before the wait, so readers see the new copy even while the cache is being written or
    // when that fails.
    emVigor() = std::move(config);
    co_await Guardar::definirTexto(kCache, texto);
}

// Let it finish before calling gravar: it assigns after its wait, so the older cached copy would
// replace one put in force meanwhile.
QCoro::Task<> ConfigRemota::carregarDoDisco() {
    const std::optional<QString> texto = co_await Guardar::lerTexto(kCache);
    if (!texto || texto->isEmpty())
        co_return;
    // Broken JSON gives a null document, which is not an object, so it leaves the copy in force
    // alone, as an array does.
    const QJsonDocument doc = QJsonDocument::fromJson(texto->toUtf8());
    if (doc.isObject())
        emVigor() = doJson(doc.object());
}

// The host must be present: "localhost:8080" parses with "localhost" as its scheme and no host,
// and is refused.
bool ConfigRemota::enderecoSeguro(const QString& endereco) {
    const QUrl url(endereco, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString esquema = url.scheme().toLower();
    return esquema == u"https"_s || (esquema == u"http"_s && hostDeLoopback(url.host()));
}

// The environment wins over the configured address. When it is refused, the result is the built-in
// address, not the configured one.
QString ConfigRemota::enderecoEfetivo() const {
    QString endereco = m_urlBase;
    const QString ambiente = qEnvironmentVariable("TOLVENDO_URL").trimmed();
    if (!ambiente.isEmpty()) {
        endereco = ambiente;
        // Callers append paths that begin with "/". A value made only of slashes ends up empty and
        // is refused below for having no host.
        while (endereco.endsWith(u'/'))
            endereco.chop(1);
    }
    if (enderecoSeguro(endereco))
        return endereco;

    const QString padrao = QStringView(Implantacao::urlBase).toString();
    // Read on every call: note each refused address once, not on every request.
    static QSet<QString> anotados;
    if (!anotados.contains(endereco)) {
        anotados.insert(endereco);
        const QUrl url(endereco);
        // RemoveUserInfo leaves out a user name and password written before the host.
        const QString mostrado =
            url.isValid() ? url.toString(QUrl::RemoveUserInfo) : endereco.left(200);
        anotarDiagnostico(u"config: endereço do serviço recusado (só https, ou http para este "
                          u"computador): %1; usando %2"_s.arg(mostrado, padrao));
    }
    return padrao;
}

ImagemDoServidor ConfigRemota::imagemDoServidor() {
    const std::optional<QJsonObject>& secao = ConfigRemota::atual().gerarImagem();
    if (!secao)
        return {};
    if (LerJson::exatamenteFalse(*secao, u"ativo"_s))
        return {};
    // A replaced address carries the service key too: only https, or http on loopback.
    const QString trocado = costuras().urlDaImagem;
    // A refused replacement does not turn the images off; the built-in endpoint is used instead.
    if (!trocado.isEmpty() && enderecoSeguro(trocado))
        return {true, trocado};
    return {true, QString::fromUtf16(Implantacao::urlImagem)};
}
