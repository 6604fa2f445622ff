#include "dados/passo.h"

#include "nucleo/leitura_json.h"

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {
// Declaration order of TipoPasso.
const std::array<QString, 11> nomesDosTipos = {
    u"pensando"_s, u"lendo"_s,    u"escrevendo"_s, u"comando"_s, u"build"_s, u"texto"_s,
    u"erro"_s,     u"permissao"_s, u"qualidade"_s, u"agente"_s,  u"nota"_s,
};

// A Boolean, or none when missing or null; another type fails the whole conversation.
std::optional<bool> booleanoOuNada(const QJsonObject& o, const QString& chave) {
    const QJsonValue v = o.value(chave);
    if (LerJson::ausente(v))
        return std::nullopt;
    if (!v.isBool())
        throw ErroFormato(u"\"%1\": esperava booleano, veio %2"_s.arg(chave, textoDeJson(v)));
    return v.toBool();
}
} // namespace

QString nomeDoTipoPasso(TipoPasso tipo) {
    const auto i = static_cast<size_t>(tipo);
    return i < nomesDosTipos.size() ? nomesDosTipos[i] : u"texto"_s;
}

TipoPasso tipoPassoDoNome(const QString& nome) {
    for (size_t i = 0; i < nomesDosTipos.size(); ++i)
        if (nomesDosTipos[i] == nome)
            return static_cast<TipoPasso>(i);
    return TipoPasso::texto;
}

QJsonObject Passo::paraJson() const {
    QJsonObject o;
    o.insert(u"tipo"_s, nomeDoTipoPasso(tipo));
    o.insert(u"texto"_s, texto);
    if (arquivo)
        o.insert(u"arquivo"_s, *arquivo);
    if (ok)
        o.insert(u"ok"_s, *ok);
    if (ferramenta)
        o.insert(u"ferramenta"_s, *ferramenta);
    return o;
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
