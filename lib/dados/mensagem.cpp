/*
 * Converts messages and whole conversations to ordered JSON and back, leaving the steps inside a
 * message to Passo. Optional parts are written only when present, and the array keys may be absent
 * on reading. It also chooses the creation time that keeps a new message after the existing ones.
 */
#include "dados/mensagem.h"

#include "base/relogio.h"
#include "nucleo/leitura_json.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

JsonOrdenado Mensagem::paraJsonOrdenado() const {
    JsonOrdenado o = JsonOrdenado::objeto();
    o.com(u"papel"_s, papel).com(u"texto"_s, texto).com(u"criado"_s, criado);
    // The test is on the optional, not on its text: an error set to an empty string is still
    // written.
    if (erro)
        o.com(u"erro"_s, *erro);
    if (!anexos.isEmpty())
        o.com(u"anexos"_s, QJsonArray::fromStringList(anexos));
    if (pedidoProjeto)
        o.com(u"pedido_projeto"_s, *pedidoProjeto);
    if (!passos.isEmpty()) {
        JsonOrdenado lista = JsonOrdenado::lista();
        for (const Passo& p : passos)
            lista.mais(p.paraJsonOrdenado());
        o.com(u"passos"_s, std::move(lista));
    }
    return o;
}

QJsonObject Mensagem::paraJson() const {
    return paraJsonOrdenado().paraValor().toObject();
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
    // Only the array itself is checked strictly; elements of another type are dropped, so ["a", 3,
    // "b"] gives two attachments.
    for (const QJsonValue& v : lista(o, u"anexos"_s))
        if (v.isString())
            m.anexos.append(v.toString());
    m.pedidoProjeto = LerJson::textoOuNada(o, u"pedido_projeto"_s);
    for (const QJsonValue& v : lista(o, u"passos"_s))
        if (v.isObject())
            m.passos.append(Passo::doJson(v.toObject()));
    // The queue state is not stored, so a loaded message never counts as waiting.
    m.naFila = false;
    return m;
}

JsonOrdenado conversaParaJson(const QList<Mensagem>& mensagens) {
    JsonOrdenado lista = JsonOrdenado::lista();
    for (const Mensagem& m : mensagens)
        lista.mais(m.paraJsonOrdenado());
    return lista;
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
    // With the clock at 100 and stored times 98 and 105, the result is 106. An empty conversation
    // gives the clock's time.
    for (const Mensagem& m : conversa)
        criado = std::max(criado, m.criado + 1);
    return criado;
}
