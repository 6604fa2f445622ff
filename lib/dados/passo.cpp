/*
 * Converts one step of a turn to ordered JSON and back. A single table maps step types to their
 * stored names in both directions, so a new type needs an entry there. Reading is lenient about an
 * unknown type name but strict about the type of the ok flag.
 */
#include "dados/passo.h"

#include "base/nomes.h"
#include "nucleo/leitura_json.h"

using namespace Qt::Literals::StringLiterals;

namespace {
const TabelaDeNomes<TipoPasso>& nomesDosTiposDePasso() {
    // "texto" first: it is the name of an unknown value.
    static const TabelaDeNomes<TipoPasso> tabela{
        {TipoPasso::texto, u"texto"_s},         {TipoPasso::pensando, u"pensando"_s},
        {TipoPasso::lendo, u"lendo"_s},         {TipoPasso::escrevendo, u"escrevendo"_s},
        {TipoPasso::comando, u"comando"_s},     {TipoPasso::build, u"build"_s},
        {TipoPasso::erro, u"erro"_s},           {TipoPasso::permissao, u"permissao"_s},
        {TipoPasso::qualidade, u"qualidade"_s}, {TipoPasso::agente, u"agente"_s},
        {TipoPasso::nota, u"nota"_s},
    };
    return tabela;
}

// A Boolean, or none when missing or null; another type fails the whole conversation.
std::optional<bool> booleanoOuNada(const QJsonObject& o, const QString& chave) {
    const QJsonValue v = o.value(chave);
    if (LerJson::ausente(v))
        return std::nullopt;
    // Nothing is converted: 1 or "true" throws too, so an unset flag stays distinct from false.
    if (!v.isBool())
        throw ErroFormato(u"\"%1\": esperava booleano, veio %2"_s.arg(chave, textoDeJson(v)));
    return v.toBool();
}
} // namespace

QString nomeDoTipoPasso(TipoPasso tipo) {
    return nomesDosTiposDePasso().nome(tipo);
}

TipoPasso tipoPassoDoNome(const QString& nome) {
    // A step with an unknown name loads as texto and is written back under that name, losing the
    // one it had.
    return nomesDosTiposDePasso().valor(nome).value_or(TipoPasso::texto);
}

JsonOrdenado Passo::paraJsonOrdenado() const {
    JsonOrdenado o = JsonOrdenado::objeto();
    o.com(u"tipo"_s, nomeDoTipoPasso(tipo)).com(u"texto"_s, texto);
    if (arquivo)
        o.com(u"arquivo"_s, *arquivo);
    // This tests presence, not truth: a false result is written as false, and only an unset one is
    // left out.
    if (ok)
        o.com(u"ok"_s, *ok);
    if (ferramenta)
        o.com(u"ferramenta"_s, *ferramenta);
    return o;
}

// QJsonObject sorts its keys, so the order chosen above survives only in the ordered form.
QJsonObject Passo::paraJson() const {
    return paraJsonOrdenado().paraValor().toObject();
}

Passo Passo::doJson(const QJsonObject& o) {
    Passo p;
    p.tipo = tipoPassoDoNome(textoDeJson(o.value(u"tipo"_s)));
    p.texto = LerJson::texto(o, u"texto"_s, QString());
    p.arquivo = LerJson::textoOuNada(o, u"arquivo"_s);
    p.ok = booleanoOuNada(o, u"ok"_s);
    p.ferramenta = LerJson::textoOuNada(o, u"ferramenta"_s);
    return p;
}
