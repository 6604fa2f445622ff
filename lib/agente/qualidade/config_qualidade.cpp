/*
 * Builds the quality settings from the remote configuration's JSON section. atual takes the
 * section in force and hands it to doJson, which starts from a default ConfigQualidade and
 * replaces values key by key through small typed readers. Since the current field is passed as the
 * fallback, the defaults are written only in the struct. Nothing is cached here, so each call
 * builds a new value.
 */
#include "agente/qualidade/config_qualidade.h"

#include "nucleo/config_remota.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// A JSON number truncated toward zero, else `padrao`; then clamped. The clamp happens on the
// real value, so a huge number cannot overflow the conversion.
int numero(const QJsonObject& secao, const QString& chave, int padrao, int menor, int maior) {
    const QJsonValue v = secao.value(chave);
    const double valor = v.isDouble() ? std::trunc(v.toDouble()) : double(padrao);
    // For "rodadas_normais", 7.9 is cut to 7 and clamped to 5, -3 becomes 0, and the text "2"
    // keeps the default of 1.
    return int(std::clamp(valor, double(menor), double(maior)));
}

QString nome(const QJsonObject& secao, const QString& chave, const QString& padrao) {
    const QJsonValue v = secao.value(chave);
    // Trimming serves only the blank test; an accepted name is returned with its blanks.
    return v.isString() && !v.toString().trimmed().isEmpty() ? v.toString() : padrao;
}

bool chave(const QJsonObject& secao, const QString& nome, bool padrao) {
    const QJsonValue v = secao.value(nome);
    return v.isBool() ? v.toBool() : padrao;
}

std::optional<QString> textoOuNada(const QJsonValue& v) {
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

} // namespace

QList<Degrau> ConfigQualidade::escadaPadrao() {
    return {{std::nullopt, std::nullopt, true}, {std::nullopt, u"fundo"_s, false},
            {u"maximo"_s, u"fundo"_s, false},   {u"equilibrado"_s, u"fundo"_s, false},
            {u"rapido"_s, u"fundo"_s, false},   {u"pesado"_s, u"fundo"_s, false}};
}

ConfigQualidade ConfigQualidade::doJson(const QJsonValue& valor) {
    ConfigQualidade c;
    if (!valor.isObject())
        return c;
    const QJsonObject secao = valor.toObject();

    const QJsonValue escada = secao.value(u"escada"_s);
    if (escada.isArray()) {
        // A list from the service replaces the default rungs instead of adding to them. An empty
        // list, or one without objects, therefore leaves no rungs, while a missing or non-list
        // "escada" keeps the six defaults.
        c.escada.clear();
        for (const QJsonValue& item : escada.toArray()) {
            if (!item.isObject())
                continue;
            const QJsonObject degrau = item.toObject();
            // An empty object still makes a rung, with neither level nor effort. Research needs a
            // real true: 1 or "true" leaves it off.
            c.escada << Degrau{textoOuNada(degrau.value(u"nivel"_s)),
                               textoOuNada(degrau.value(u"esforco"_s)),
                               degrau.value(u"pesquisa"_s) == QJsonValue(true)};
        }
    }
    // Only a literal false switches the ladder off; a missing key or another type leaves it on.
    c.ativo = secao.value(u"ativo"_s) != QJsonValue(false);
    c.revisor = nome(secao, u"revisor"_s, c.revisor);
    c.testador = nome(secao, u"testador"_s, c.testador);
    c.rodadasNormais = numero(secao, u"rodadas_normais"_s, c.rodadasNormais, 0, 5);
    c.limiteChars = numero(secao, u"limite_chars"_s, c.limiteChars, 10000, 400000);
    c.clicadorMax = numero(secao, u"clicador_max"_s, c.clicadorMax, 1, 200);
    c.clicadorS = numero(secao, u"clicador_s"_s, c.clicadorS, 5, 600);
    c.leveMaxArquivos = numero(secao, u"leve_max_arquivos"_s, c.leveMaxArquivos, 1, 200);
    c.pequenoMaxArquivos = numero(secao, u"pequeno_max_arquivos"_s, c.pequenoMaxArquivos, 0, 200);
    c.testadorIa = chave(secao, u"testador_ia"_s, c.testadorIa);
    c.continuacaoLeve = chave(secao, u"continuacao_leve"_s, c.continuacaoLeve);
    return c;
}

ConfigQualidade ConfigQualidade::atual() {
    // Without a section the result equals that of doJson on a value that is not an object.
    const std::optional<QJsonObject>& secao = ConfigRemota::atual().qualidade();
    return secao ? doJson(*secao) : ConfigQualidade();
}
