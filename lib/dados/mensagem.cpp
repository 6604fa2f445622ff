#include "dados/mensagem.h"

#include "base/relogio.h"
#include "nucleo/leitura_json.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

QJsonObject Mensagem::paraJson() const {
    QJsonObject o;
    o.insert(u"papel"_s, papel);
    o.insert(u"texto"_s, texto);
    o.insert(u"criado"_s, criado);
    if (erro)
        o.insert(u"erro"_s, *erro);
    if (!anexos.isEmpty())
        o.insert(u"anexos"_s, QJsonArray::fromStringList(anexos));
    if (pedidoProjeto)
        o.insert(u"pedido_projeto"_s, *pedidoProjeto);
    if (!passos.isEmpty()) {
        QJsonArray arr;
        for (const Passo& p : passos)
            arr.append(p.paraJson());
        o.insert(u"passos"_s, arr);
    }
    return o;
}

// An array-valued key: missing or null gives an empty array, another type fails.
static QJsonArray lista(const QJsonObject& o, const QString& chave) {
    const QJsonValue v = o.value(chave);
    if (LerJson::ausente(v))
        return {};
    if (!v.isArray())
        throw ErroFormato(u"\"%1\": esperava lista, veio %2"_s.arg(chave, textoDeJson(v)));
    return v.toArray();
}

Mensagem Mensagem::doJson(const QJsonObject& o) {
    Mensagem m;
    m.papel = LerJson::texto(o, u"papel"_s, u"usuario"_s);
    m.texto = LerJson::texto(o, u"texto"_s, QString());
    m.criado = LerJson::inteiro(o, u"criado"_s);
    m.erro = LerJson::textoOuNada(o, u"erro"_s);
    for (const QJsonValue& v : lista(o, u"anexos"_s))
        if (v.isString())
            m.anexos.append(v.toString());
    m.pedidoProjeto = LerJson::textoOuNada(o, u"pedido_projeto"_s);
    for (const QJsonValue& v : lista(o, u"passos"_s))
        if (v.isObject())
            m.passos.append(Passo::doJson(v.toObject()));
    m.naFila = false;
    return m;
}

QJsonArray conversaParaJson(const QList<Mensagem>& mensagens) {
    QJsonArray arr;
    for (const Mensagem& m : mensagens)
        arr.append(m.paraJson());
    return arr;
}

QList<Mensagem> conversaDoJson(const QJsonArray& arr) {
    QList<Mensagem> lista;
    for (const QJsonValue& v : arr)
        if (v.isObject())
            lista.append(Mensagem::doJson(v.toObject()));
    return lista;
}

qint64 proximoCriado(const QList<Mensagem>& conversa) {
    qint64 criado = Relogio::epochMs() / 1000;
    for (const Mensagem& m : conversa)
        criado = std::max(criado, m.criado + 1);
    return criado;
}
