/*
 * Converts project records to and from the JSON objects of the stored list and builds new records.
 * Writing goes through paraJsonOrdenado, which fixes the key order, and doJson reads the same keys
 * back. The kind travels as a name, looked up in both directions in one table. A conversation is
 * not part of either conversion, so a record read here has no messages until they are loaded
 * separately.
 */
#include "dados/projeto_local.h"

#include "base/nomes.h"
#include "nucleo/leitura_json.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {
// "web" first: it is the name of an unknown value. Names are stored: never rename one.
const TabelaDeNomes<TipoProjeto>& nomesDosTiposDeProjeto() {
    static const TabelaDeNomes<TipoProjeto> tabela{
        {TipoProjeto::web, u"web"_s},
        {TipoProjeto::flutter, u"flutter"_s},
        {TipoProjeto::outro, u"outro"_s},
        {TipoProjeto::pessoal, u"pessoal"_s},
    };
    return tabela;
}
} // namespace

QString nomeDoTipoProjeto(TipoProjeto tipo) {
    return nomesDosTiposDeProjeto().nome(tipo);
}

TipoProjeto tipoProjetoDoNome(const QString& nome) {
    // A name missing from the table reads as web, and the next write of that record then stores
    // "web" in its place.
    return nomesDosTiposDeProjeto().valor(nome).value_or(TipoProjeto::web);
}

ProjetoLocal ProjetoLocal::novo(QString id, NovoProjeto dados, qint64 agora) {
    ProjetoLocal p;
    p.id = std::move(id);
    p.nome = std::move(dados.nome);
    p.pasta = std::move(dados.pasta);
    // Both times come from the same value, so a new record sorts by its moment of creation.
    p.criado = p.atualizado = agora;
    p.tipo = dados.tipo;
    p.idSite = dados.idSite;
    p.subdominio = std::move(dados.subdominio);
    p.soLocal = dados.soLocal;
    return p;
}

bool ProjetoLocal::existeNoDisco() const {
    return !pasta.isEmpty() && QFileInfo(pasta).isDir();
}

JsonOrdenado ProjetoLocal::paraJsonOrdenado() const {
    JsonOrdenado o = JsonOrdenado::objeto();
    o.com(u"id"_s, id)
        .com(u"nome"_s, nome)
        .com(u"pasta"_s, pasta)
        .com(u"criado"_s, criado)
        .com(u"atualizado"_s, atualizado)
        .com(u"tipo"_s, nomeDoTipoProjeto(tipo));
    // Tests whether a value is present, not whether it is nonzero: a site id of 0 is still
    // written.
    if (idSite)
        o.com(u"id_site"_s, *idSite);
    if (subdominio)
        o.com(u"subdominio"_s, *subdominio);
    if (urlPublicada)
        o.com(u"url_publicada"_s, *urlPublicada);
    if (soLocal)
        o.com(u"so_local"_s, true);
    return o;
}

QJsonObject ProjetoLocal::paraJson() const {
    // QJsonObject sorts its keys, so the file's order survives in paraJsonOrdenado but not in this
    // result.
    return paraJsonOrdenado().paraValor().toObject();
}

ProjetoLocal ProjetoLocal::doJson(const QJsonObject& o) {
    ProjetoLocal p;
    p.id = textoDeJson(o.value(u"id"_s));
    p.nome = LerJson::texto(o, u"nome"_s, QString());
    p.pasta = LerJson::texto(o, u"pasta"_s, QString());
    p.criado = LerJson::inteiro(o, u"criado"_s);
    p.atualizado = LerJson::inteiro(o, u"atualizado"_s);
    p.tipo = tipoProjetoDoNome(textoDeJson(o.value(u"tipo"_s)));
    p.idSite = LerJson::inteiroOuNada(o, u"id_site"_s);
    p.subdominio = LerJson::textoOuNada(o, u"subdominio"_s);
    p.urlPublicada = LerJson::textoOuNada(o, u"url_publicada"_s);
    p.soLocal = LerJson::exatamenteTrue(o, u"so_local"_s);
    return p;
}
