#include "dados/projeto_local.h"

#include "nucleo/leitura_json.h"

#include <QFileInfo>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {
const std::array<QString, 4> nomesDosTipos = {u"web"_s, u"flutter"_s, u"outro"_s, u"pessoal"_s};
} // namespace

QString nomeDoTipoProjeto(TipoProjeto tipo) {
    const auto i = static_cast<size_t>(tipo);
    return i < nomesDosTipos.size() ? nomesDosTipos[i] : u"web"_s;
}

TipoProjeto tipoProjetoDoNome(const QString& nome) {
    for (size_t i = 0; i < nomesDosTipos.size(); ++i)
        if (nomesDosTipos[i] == nome)
            return static_cast<TipoProjeto>(i);
    return TipoProjeto::web;
}

bool ProjetoLocal::existeNoDisco() const { return !pasta.isEmpty() && QFileInfo(pasta).isDir(); }

QJsonObject ProjetoLocal::paraJson() const {
    QJsonObject o;
    o.insert(u"id"_s, id);
    o.insert(u"nome"_s, nome);
    o.insert(u"pasta"_s, pasta);
    o.insert(u"criado"_s, criado);
    o.insert(u"atualizado"_s, atualizado);
    o.insert(u"tipo"_s, nomeDoTipoProjeto(tipo));
    if (idSite)
        o.insert(u"id_site"_s, *idSite);
    if (subdominio)
        o.insert(u"subdominio"_s, *subdominio);
    if (urlPublicada)
        o.insert(u"url_publicada"_s, *urlPublicada);
    if (soLocal)
        o.insert(u"so_local"_s, true);
    return o;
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
