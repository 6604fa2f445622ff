// The review of a build by the reviewer model, and the reading of model replies.
#include "agente/qualidade/controle_de_qualidade.h"

#include "base/costuras.h"
#include "base/erro.h"
#include "base/relogio.h"
#include "nucleo/leitura_json.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

// Counts the problems kept by lerProblemas; items skipped for lack of a description do not use up
// a place.
constexpr qsizetype problemasNoMaximo = 25;
constexpr qsizetype outrosNoCabecalho = 80;

// Valid JSON that is not an object, such as an array, is refused like a syntax error, so callers
// can read members straight away.
std::optional<QJsonObject> objetoDe(const QString& texto) {
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(texto.toUtf8(), &erro);
    if (erro.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace

// Builds the opening of a light review: changed files, deleted ones if there are any, then names
// of untouched files so the model knows they exist. It ends in a blank line because revisar puts
// the source right after it.
QString EscopoLeve::cabecalho() const {
    QString texto =
        u"The version before this request was already reviewed, tested and approved. Check ONLY "
        u"what this request changed: do not re-review or re-test the rest of the app.\n"
        u"Changed or new files (full content below): "_s;
    texto += alterados.isEmpty() ? u"none"_s : alterados.join(u", "_s);
    texto += u'\n';
    if (!apagados.isEmpty())
        texto += u"Deleted files: "_s + apagados.join(u", "_s) + u'\n';
    QStringList outros;
    for (const QString& arquivo : todos) {
        if (outros.size() >= outrosNoCabecalho)
            break;
        // The filter uses `mudados`, the same set revisar hands to fonteDoProjeto, and not the
        // `alterados` list printed above.
        if (!mudados.contains(arquivo))
            outros << arquivo;
    }
    texto += u"Other files in the app (unchanged, already approved, not shown): "_s +
             outros.join(u", "_s) + u"\n\n"_s;
    return texto;
}

// An asset that cannot be opened gives an empty prompt, not an error.
QString ControleDeQualidade::promptDoRevisor() {
    QFile arquivo(costuras().raizDosAssets + u"qualidade/revisor.md"_s);
    if (!arquivo.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(arquivo.readAll());
}

// Tries the whole text without its fence first, then the widest stretch between braces. The order
// matters, since clean JSON needs no guess about where it begins.
std::optional<QJsonObject> ControleDeQualidade::lerJson(const QString& texto) {
    // Models wrap the object in a code fence, or talk around it.
    static const QRegularExpression cercaNoInicio(u"^```(?:json)?\\s*"_s,
                                                  QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cercaNoFim(u"\\s*```$"_s);
    QString limpo = texto.trimmed();
    limpo.remove(cercaNoInicio);
    limpo.remove(cercaNoFim);
    if (std::optional<QJsonObject> inteiro = objetoDe(limpo))
        return inteiro;
    // From the first { to the last }: 'Sure: {"problemas": []} Done.' gives '{"problemas": []}'.
    // Two separate objects, or a stray brace in the talk, make a stretch that does not parse, and
    // the result is none.
    const qsizetype abre = limpo.indexOf(u'{');
    const qsizetype fecha = limpo.lastIndexOf(u'}');
    if (abre >= 0 && abre < fecha)
        return objetoDe(limpo.mid(abre, fecha - abre + 1));
    return std::nullopt;
}

// An empty list and nullopt differ: the first is a review that found nothing, the second a reply
// without a readable "problemas" array. revisar reports them as different steps.
std::optional<QList<Problema>> ControleDeQualidade::lerProblemas(const QString& resposta) {
    const std::optional<QJsonObject> json = lerJson(resposta);
    if (!json || !json->value(u"problemas"_s).isArray())
        return std::nullopt;
    QList<Problema> problemas;
    for (const QJsonValue& item : json->value(u"problemas"_s).toArray()) {
        if (problemas.size() >= problemasNoMaximo)
            break;
        const QJsonObject o = item.toObject();
        const QJsonValue descricao = o.value(u"descricao"_s);
        // The description is the one member an item cannot lack. An item that is not an object
        // becomes an empty one and is dropped here too.
        if (!descricao.isString() || descricao.toString().trimmed().isEmpty())
            continue;
        static const QStringList gravidades{u"alta"_s, u"media"_s, u"baixa"_s};
        const QString gravidade = o.value(u"gravidade"_s).toString();
        // An unknown or missing severity becomes "media", so the problem is kept and the value
        // stays one of the three. The texts are cut to bound what a long reply can carry into
        // later prompts.
        problemas << Problema{gravidades.contains(gravidade) ? gravidade : u"media"_s,
                              _corte(LerJson::textoOuVazio(o, u"arquivo"_s), 120),
                              _corte(descricao.toString(), 600),
                              _corte(LerJson::textoOuVazio(o, u"como_corrigir"_s), 400)};
    }
    return problemas;
}

QCoro::Task<std::optional<QList<Problema>>>
ControleDeQualidade::revisar(int rodada, QList<Problema> anteriores,
                             std::optional<EscopoLeve> escopo) {
    // Everything the review needs after its call is copied now: the run owns this object,
    // and nothing of it is touched once the call is under way.
    const OperacoesQualidade operacoes = ops;
    operacoes.passo(u"revisao"_s);

    QString prompt = u"The request the builder worked on (earlier conversation included as "
                     u"context):\n<<<\n"_s +
                     pedido + u"\n>>>\n\n"_s;
    // Earlier problems go in only after round 0, so the reviewer can check whether the fixes
    // worked.
    if (rodada > 0 && !anteriores.isEmpty()) {
        prompt += u"The builder has just tried to fix these problems from the earlier review:\n"_s;
        for (const Problema& p : std::as_const(anteriores)) {
            prompt += u"- ["_s + p.gravidade + u"] "_s;
            if (!p.arquivo.isEmpty())
                prompt += p.arquivo + u": "_s;
            prompt += p.descricao + u'\n';
        }
        prompt += u'\n';
    }
    prompt += u"Project rules (AGENTS.md):\n<<<\n"_s + regras + u"\n>>>\n\n"_s;
    // With a scope, the header and the source filter go together: the header promises full content
    // for the changed files alone.
    prompt += escopo ? escopo->cabecalho() : u"The whole source of the app, as it is now:\n"_s;
    prompt += fonteDoProjeto(pasta, config.limiteChars,
                             escopo ? std::optional(escopo->mudados) : std::nullopt);
    prompt += u"\nReview it now."_s;

    // Uses the copied operations; _log would read `ops` from this object, which must not be
    // touched after the wait.
    const auto log = [&operacoes](const QString& texto) {
        if (operacoes.log)
            operacoes.log(texto);
    };
    const qint64 inicio = Relogio::epochMs();
    QString resposta;
    try {
        // A failed call is logged and leaves the reply empty. lerProblemas then gives nullopt, so
        // a failure and an unreadable answer both end as revisao_falhou.
        resposta = co_await operacoes.chat(config.revisor, promptRevisor, prompt);
    } catch (const std::exception& e) {
        log(u"revisor: "_s + textoDoErro(e));
    }
    // Logged after a failure too. Whole seconds, cut down: 12999 ms shows as 12; the characters
    // are those of the prompt, not of the reply.
    log(u"revisor: %1 s, %2 chars"_s.arg((Relogio::epochMs() - inicio) / 1000).arg(prompt.size()));

    std::optional<QList<Problema>> problemas = lerProblemas(resposta);
    if (!problemas)
        operacoes.passo(u"revisao_falhou"_s);
    else
        operacoes.passo(u"revisado|"_s + QString::number(problemas->size()));
    co_return problemas;
}

void ControleDeQualidade::_log(const QString& texto) const {
    if (ops.log)
        ops.log(texto);
}
