/*
 * Turns the service's JSON replies into plain value records through the shared LerJson readers.
 * Readers that take a QJsonValue give none for anything but an object, while those that take a
 * QJsonObject either fill a record or throw. Outer records call inner ones: Conta reads its Plano,
 * and Uso reads its windows or its Gratis. Some keys are read and their result dropped, so that a
 * wrong type is refused even though no field keeps the value.
 */
#include "nucleo/modelos.h"

#include "nucleo/leitura_json.h"

#include <algorithm>

using namespace LerJson;
using namespace Qt::Literals::StringLiterals;

std::optional<Plano> Plano::doJson(const QJsonValue& valor) {
    if (!valor.isObject())
        return std::nullopt;
    const QJsonObject o = valor.toObject();
    Plano p;
    p.nivel = rotulo(texto(o, u"nivel"_s));
    p.ciclo = rotulo(texto(o, u"ciclo"_s));
    p.periodoFim = inteiro(o, u"periodo_fim"_s);
    p.admin = exatamenteTrue(o, u"admin"_s);
    numeroOuAusente(o, u"periodo_inicio"_s);
    textoOuNada(o, u"status"_s);
    return p;
}

Conta Conta::doJson(const QJsonObject& o) {
    inteiroObrigatorio(o, u"id"_s);
    listaOuAusente(o, u"recursos"_s);
    Conta c;
    // A missing e-mail becomes the text "null", while a missing name becomes empty, which is what
    // lets inicial() fall back on the e-mail.
    c.email = rotulo(texto(o, u"email"_s));
    c.nome = rotulo(texto(o, u"nome"_s, QString()));
    c.idioma = texto(o, u"idioma"_s, u"pt"_s);
    c.plano = Plano::doJson(o.value(u"plano"_s));
    return c;
}

// Trims before testing, so a name made only of spaces counts as empty: " ana " gives "A", and a
// blank name with an e-mail starting in "r" gives "R".
QString Conta::inicial() const {
    const QString nomeLimpo = nome.trimmed();
    const QString base = nomeLimpo.isEmpty() ? email : nomeLimpo;
    if (base.isEmpty())
        return u"?"_s;
    return QString(base.at(0)).toUpper();
}

std::optional<Gratis> Gratis::doJson(const QJsonValue& valor) {
    if (!valor.isObject())
        return std::nullopt;
    const QJsonObject o = valor.toObject();
    // Folds zero and negative numbers into "none": 0 gives none, 3 gives 3. A value of the wrong
    // type still throws inside inteiroOuNada.
    const auto positivoOuNada = [&o](const QString& chave) -> std::optional<qint64> {
        const auto n = inteiroOuNada(o, chave);
        return n && *n >= 1 ? n : std::nullopt;
    };
    Gratis g;
    // A negative balance is raised to 0: -250 is kept as 0.
    g.saldoMilli = std::max<qint64>(0, inteiro(o, u"saldo_milli"_s));
    g.inicialMilli = inteiro(o, u"inicial_milli"_s);
    g.diarioMilli = inteiro(o, u"diario_milli"_s);
    g.liberaEm = positivoOuNada(u"libera_em"_s);
    g.umaObra = exatamenteTrue(o, u"uma_obra"_s);
    g.entregue = exatamenteTrue(o, u"entregue"_s);
    g.banco = exatamenteTrue(o, u"banco"_s);
    g.inativoDias = positivoOuNada(u"inativo_dias"_s);
    g.inativoPrazoDias = positivoOuNada(u"inativo_prazo_dias"_s);
    return g;
}

// After a delivered single build this is false although restanteMilli() gives 0, so neither method
// can be derived from the other.
bool Gratis::acabou() const {
    if (umaObra && entregue)
        return false;
    return saldoMilli <= 0;
}

qint64 Gratis::restanteMilli() const {
    return umaObra && entregue ? 0 : saldoMilli;
}

std::optional<Uso::Janela> Uso::Janela::doJson(const QJsonValue& valor) {
    if (!valor.isObject())
        return std::nullopt;
    const QJsonObject o = valor.toObject();
    Janela j;
    j.usadoMilli = inteiro(o, u"usado_milli"_s);
    j.limiteMilli = inteiro(o, u"limite_milli"_s);
    j.fim = inteiroOuNada(o, u"fim"_s);
    numeroOuAusente(o, u"inicio"_s);
    return j;
}

// The early return also keeps the division from meeting a zero limit. 250 of 1000 gives 0.25; 1500
// of 1000 is held at 1.0.
double Uso::Janela::fracao() const {
    if (limiteMilli < 1)
        return 0.0;
    return std::clamp(static_cast<double>(usadoMilli) / static_cast<double>(limiteMilli), 0.0, 1.0);
}

Uso Uso::doJson(const QJsonObject& o) {
    Uso u;
    // The plan branch returns early, so a plan snapshot leaves saldoMilli, totalMilli and gratis
    // unset, and a trial snapshot leaves the windows unset.
    if (exatamenteTrue(o, u"plano"_s)) {
        u.plano = true;
        u.creditoVisivel = true;
        const QJsonValue janelas = o.value(u"janelas"_s);
        if (janelas.isObject()) {
            const QJsonObject js = janelas.toObject();
            u.janela5h = Janela::doJson(js.value(u"5h"_s));
            u.janelaSemana = Janela::doJson(js.value(u"semana"_s));
            u.janelaMes = Janela::doJson(js.value(u"mes"_s));
        }
        textoOuNada(o, u"nivel"_s);
        numeroOuAusente(o, u"creditos_mes"_s);
        return u;
    }
    u.plano = false;
    const QJsonValue teste = o.value(u"teste"_s);
    if (teste.isObject()) {
        const QJsonObject t = teste.toObject();
        u.saldoMilli = inteiro(t, u"saldo_milli"_s);
        u.totalMilli = inteiro(t, u"total_milli"_s);
    } else {
        // Zero rather than none: a trial snapshot has both values even when "teste" is missing.
        u.saldoMilli = 0;
        u.totalMilli = 0;
    }
    u.creditoVisivel = !exatamenteFalse(o, u"credito_visivel"_s);
    u.gratis = Gratis::doJson(o.value(u"gratis"_s));
    return u;
}

ProjetoSite ProjetoSite::doJson(const QJsonObject& o) {
    ProjetoSite p;
    // The only required key here; without it no record is made.
    p.id = inteiroObrigatorio(o, u"id"_s);
    p.nome = rotulo(texto(o, u"nome"_s, QString()));
    p.atualizado = inteiro(o, u"atualizado"_s);
    p.versaoAtual = inteiro(o, u"versao_atual"_s);
    p.subdominio = rotulo(textoOuNada(o, u"subdominio"_s));
    numeroOuAusente(o, u"criado"_s);
    numeroOuAusente(o, u"publicado_em"_s);
    return p;
}

// No key is required: an empty object gives a line of type "ia" with zero counts.
LinhaUso LinhaUso::doJson(const QJsonObject& o) {
    LinhaUso l;
    l.criado = inteiro(o, u"criado"_s);
    l.creditosMilli = inteiro(o, u"creditos_milli"_s);
    l.origem = rotulo(texto(o, u"origem"_s, QString()));
    l.tipo = rotulo(texto(o, u"tipo"_s, u"ia"_s));
    l.nivel = rotulo(textoOuNada(o, u"nivel"_s));
    const QJsonValue projeto = o.value(u"projeto"_s);
    // Without a project object the name stays none and projetoApagado stays false.
    if (projeto.isObject()) {
        const QJsonObject p = projeto.toObject();
        l.projeto = rotulo(textoOuNada(p, u"nome"_s));
        l.projetoApagado = exatamenteTrue(p, u"apagado"_s);
    }
    const QJsonValue chave = o.value(u"chave"_s);
    if (chave.isObject())
        l.chave = rotulo(textoOuNada(chave.toObject(), u"nome"_s));
    l.segundos = inteiroOuNada(o, u"segundos"_s);
    l.tokEntrada = inteiro(o, u"tok_entrada"_s);
    l.tokSaida = inteiro(o, u"tok_saida"_s);
    return l;
}
