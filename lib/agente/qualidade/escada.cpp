// The rounds of the quality ladder: build, review, tests or clicker, the decision, and the fix
// prompt with the model of the next rung.
#include "agente/qualidade/controle_de_qualidade.h"

#include "base/erro.h"
#include "nucleo/leitura_json.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

// The two verdicts. lerDecisao compares the judge's text with them exactly, so any other spelling
// or case counts as no decision at all.
const QString entregar = u"entregar"_s;
const QString corrigir = u"corrigir"_s;

// Level and effort joined by a dash: "rapido" with "curto" gives "rapido-curto". An empty effort
// leaves the bare level, with no trailing dash.
QString idDoModelo(const QString& nivel, const QString& esforco) {
    return esforco.isEmpty() ? nivel : nivel + u'-' + esforco;
}

bool falhou(const ResultadoTestes& testes) {
    return !testes.falhas.isEmpty();
}

// Items left when the ladder gives up: the build, the failing tests, the serious problems.
QStringList pendentesDe(const ResultadoBuild& build, const ResultadoTestes& testes,
                        const QList<Problema>& problemas) {
    // The order of the three groups matters, because the cut at the end drops from the tail: the
    // build and the failing tests are kept ahead of the review's problems.
    QStringList itens;
    if (!build.ok)
        itens << u"build"_s;
    for (const FalhaTeste& f : testes.falhas)
        itens << f.nome;
    // Lesser problems are left out here, in line with decisaoPorRegra, which does not hold back a
    // delivery for them either.
    for (const Problema& p : problemas)
        if (p.gravidade == u"alta")
            itens << p.descricao;
    return itens.mid(0, ControleDeQualidade::pendentesNoMaximo);
}

} // namespace

// Keeps a multi-line error message inside one bullet of the fix prompt. Whitespace is collapsed
// before the cut, so the 300 characters are counted on the shortened text and not spent on
// indentation.
QString ControleDeQualidade::_umaLinha(const QString& texto) {
    static const QRegularExpression brancos(u"\\s+"_s);
    return QString(texto).replace(brancos, u" "_s).left(300);
}

// Builds the whole ladder on every call and picks the rung by its 1-based round, so nothing has to
// be remembered between rounds. With two normal rounds on "rapido-curto" and one rung that names
// only the level "equilibrado", rounds 1 and 2 give "rapido-curto", round 3 gives
// "equilibrado-curto" and round 4 gives none.
std::optional<DegrauDaRodada> ControleDeQualidade::degrauDa(int rodada,
                                                            const ConfigQualidade& config,
                                                            const QString& modelo,
                                                            const QString& esforco) {
    static const QStringList niveis{u"rapido"_s, u"equilibrado"_s, u"maximo"_s, u"pesado"_s};
    static const QStringList esforcos{u"curto"_s, u"medio"_s, u"fundo"_s};
    const QString base = idDoModelo(modelo, esforco);
    QList<DegrauDaRodada> lista;
    for (int i = 0; i < config.rodadasNormais; ++i)
        lista << DegrauDaRodada{base, false};
    // Seeded with the run's own model, so a rung that resolves to it is dropped unless it asks for
    // research.
    QSet<QString> usados{base};
    for (const Degrau& d : config.escada) {
        // A level or effort that is missing or not in the lists falls back to the run's own value,
        // so a bad entry in the configuration still gives a usable id.
        const QString nivel = d.nivel && niveis.contains(*d.nivel) ? *d.nivel : modelo;
        const QString seuEsforco =
            d.esforco && esforcos.contains(*d.esforco) ? *d.esforco : esforco;
        const QString id = idDoModelo(nivel, seuEsforco);
        // The same model again only makes sense with the research paragraph.
        if (!d.pesquisa && usados.contains(id))
            continue;
        // Research rungs are recorded too: a later plain rung with the same id is then skipped,
        // while a second research rung would still be kept.
        usados.insert(id);
        lista << DegrauDaRodada{id, d.pesquisa};
    }
    // Running out of rungs is a normal result, which rodar reads as the signal to give up. The
    // check must come before the indexing below, which does not accept a position outside the
    // list.
    if (rodada < 1 || rodada > lista.size())
        return std::nullopt;
    return lista[rodada - 1];
}

// The verdict without a judge. The first failing stage gives the reason, in the order build,
// tests, review: a broken build together with a failing test reports "build". Problems below
// "alta" do not block delivery.
Decisao ControleDeQualidade::decisaoPorRegra(const ResultadoBuild& build,
                                             const QList<Problema>& problemas,
                                             const ResultadoTestes& testes) {
    if (!build.ok)
        return {corrigir, u"regra"_s, u"build"_s, std::nullopt, {}};
    if (falhou(testes))
        return {corrigir, u"regra"_s, u"testes"_s, std::nullopt, {}};
    for (const Problema& p : problemas)
        if (p.gravidade == u"alta")
            return {corrigir, u"regra"_s, u"revisao"_s, std::nullopt, {}};
    return {entregar, u"regra"_s, u"ok"_s, std::nullopt, {}};
}

JsonOrdenado ControleDeQualidade::pedidoDoJuiz(int rodada, const ResultadoBuild& build,
                                               const QList<Problema>& problemas,
                                               const ResultadoTestes& testes) const {
    JsonOrdenado revisao = JsonOrdenado::lista();
    for (const Problema& p : problemas)
        revisao.mais(JsonOrdenado::objeto()
                         .com(u"gravidade"_s, p.gravidade)
                         .com(u"arquivo"_s, p.arquivo)
                         .com(u"descricao"_s, p.descricao)
                         .com(u"como_corrigir"_s, p.comoCorrigir));
    // The build output and the project source exclude each other: a failing build sends its output
    // and an empty source, a passing one sends the source and an empty output.
    return JsonOrdenado::objeto()
        .com(u"rodada"_s, rodada)
        .com(u"pedido"_s, _cauda(pedido, pedidoNoJuiz))
        .com(u"build"_s,
             JsonOrdenado::objeto()
                 .com(u"ok"_s, build.ok)
                 .com(u"cauda"_s, build.ok ? QString() : _cauda(build.saida, saidaNoJuiz)))
        .com(u"revisao"_s, std::move(revisao))
        .com(u"testes"_s, testes.paraJson())
        .com(u"fonte"_s, build.ok ? fonteDoProjeto(pasta, config.limiteChars) : QString());
}

// Two ways to refuse an answer: an unknown or missing verdict returns none, while a "p" that is
// present but not a number throws. decidir needs a complete decision from here, otherwise it
// applies the rule.
std::optional<Decisao> ControleDeQualidade::lerDecisao(const QJsonObject& r) {
    const QString decisao =
        LerJson::ausente(r.value(u"decisao"_s)) ? QString() : textoDeJson(r.value(u"decisao"_s));
    if (decisao != entregar && decisao != corrigir)
        return std::nullopt;
    Decisao d;
    d.decisao = decisao;
    const QJsonValue fonte = r.value(u"fonte"_s);
    // The default matters later: mensagemDeCorrecao looks for "kuz" when it chooses between the
    // review list and the plain notes.
    d.fonte = LerJson::ausente(fonte) ? u"kuz"_s : textoDeJson(fonte);
    const QJsonValue motivo = r.value(u"motivo"_s);
    d.motivo = LerJson::ausente(motivo) ? QString() : textoDeJson(motivo);
    const QJsonValue p = r.value(u"p"_s);
    if (!LerJson::ausente(p)) {
        if (!p.isDouble())
            throw Erro(u"formato"_s, u"\"p\" não é um número"_s);
        d.p = p.toDouble();
    }
    // Anything but an array is ignored, so the list stays empty and the fix prompt leaves out its
    // paragraph on missing features.
    if (r.value(u"faltou_texto"_s).isArray())
        for (const QJsonValue& item : r.value(u"faltou_texto"_s).toArray())
            d.faltouTexto << textoDeJson(item);
    return d;
}

// The arguments come by value because a coroutine keeps its parameters across waits; references
// could outlive what the caller passed.
QCoro::Task<Decisao> ControleDeQualidade::decidir(int rodada, ResultadoBuild build,
                                                  QList<Problema> problemas, ResultadoTestes testes,
                                                  bool verificarPedido) {
    // Copied before the first wait, as in the review.
    const OperacoesQualidade operacoes = ops;
    operacoes.passo(u"decisao"_s);
    // Stays empty when the judge gives no answer, gives an unreadable one or throws, and the rule
    // then decides.
    std::optional<Decisao> doJuiz;
    try {
        JsonOrdenado corpo = pedidoDoJuiz(rodada, build, problemas, testes);
        const std::optional<QJsonObject> resposta = co_await operacoes.juiz(std::move(corpo));
        if (resposta)
            doJuiz = lerDecisao(*resposta);
    } catch (const std::exception& e) {
        if (operacoes.log)
            operacoes.log(u"decidir: "_s + textoDoErro(e));
    }
    // The judge's verdict replaces the rule's entirely: it may deliver with a test failing, or ask
    // for a fix when the rule would deliver.
    Decisao decisao = doJuiz.value_or(decisaoPorRegra(build, problemas, testes));
    // Asking the agent to check its work a second time in one run only loops: deliver.
    if (decisao.decisao != entregar && decisao.motivo == u"verificar" && verificarPedido)
        decisao = {entregar, decisao.fonte, u"verificado"_s, decisao.p, {}};
    co_return decisao;
}

// Builds the prompt from paragraphs that appear only when they have something to say, separated by
// blank lines between a fixed opening and closing. For example, if the judge asks for a fix with a
// passing build, passing tests, no missing items and one "media" problem, the review list is left
// out and that problem's description appears under the notes instead.
QString ControleDeQualidade::mensagemDeCorrecao(const ResultadoBuild& build,
                                                const QList<Problema>& problemas,
                                                const ResultadoTestes& testes,
                                                const Decisao& decisao, bool pesquisa) {
    // Paragraphs that tell the agent something concrete beside the review.
    const bool concreto = pesquisa || !build.ok || falhou(testes) ||
                          !decisao.faltouTexto.isEmpty() || decisao.motivo == u"verificar";
    // The judge wants a fix and named nothing: the review's notes, all of them, are what the
    // agent can act on. They take the place of the review list, which would name the same
    // problems again.
    const bool soNotas =
        decisao.fonte == u"kuz" && decisao.decisao != entregar && !concreto && !problemas.isEmpty();

    QStringList partes{
        u"Quality control checked your work before it reaches the person and found problems. "
        u"Fix them now, in the same app, without changing anything that already works (same "
        u"look, same texts, same features)."_s};
    if (pesquisa)
        partes << u"Your last fix did not solve all of this. Do not guess again. Before you "
                  u"change the code, find out how to do it properly:\n"
                  u"1. Check the installed version in `node_modules/<package>/package.json` and "
                  u"read that package's README and type definitions (`.d.ts`). Only the packages "
                  u"involved.\n"
                  u"2. Search the web for the exact error message, or for how to do it, and read "
                  u"the official documentation page with webfetch: the library's own site or "
                  u"repository before blogs and forums.\n"
                  u"3. Fix it the way the documentation says for that version, and say in one "
                  u"sentence what you learned."_s;
    if (!build.ok)
        partes << u"The production build (`npm run build`) is failing:\n```\n"_s +
                      _cauda(build.saida, saidaNaCorrecao) + u"\n```"_s;
    if (falhou(testes)) {
        QStringList linhas;
        for (const FalhaTeste& f : testes.falhas)
            linhas << u"- "_s + f.nome + u": "_s + _umaLinha(f.msg);
        partes << u"Failing tests (in testes/). A test describes what the person expects: fix "
                  u"the APP, not the test — change a test only if it clearly contradicts the "
                  u"request, and say so.\n"_s +
                      linhas.join(u'\n');
    }
    QStringList revisao;
    for (const Problema& p : problemas) {
        // Low-severity problems are also held back while a test fails. If this leaves no lines,
        // the heading is left out as well.
        if (soNotas || (p.gravidade == u"baixa" && falhou(testes)))
            continue;
        // A full line reads "- [alta] src/App.tsx: description Fix: how"; the file and the fix are
        // each dropped when empty.
        QString linha = u"- ["_s + p.gravidade + u"] "_s;
        if (!p.arquivo.isEmpty())
            linha += p.arquivo + u": "_s;
        linha += p.descricao;
        if (!p.comoCorrigir.isEmpty())
            linha += u" Fix: "_s + p.comoCorrigir;
        revisao << linha;
    }
    if (!revisao.isEmpty())
        partes << u"Code review:\n"_s + revisao.join(u'\n');
    if (!decisao.faltouTexto.isEmpty()) {
        QStringList itens;
        for (const QString& item : decisao.faltouTexto)
            itens << u"- "_s + item;
        partes << u"Asked for by the person but not delivered in the code:\n"_s + itens.join(u'\n');
    }
    if (decisao.motivo == u"verificar")
        partes << u"A final check that compared your code with the request believes something "
                  u"the person asked for does not work yet, but it could not say what. Re-read "
                  u"the request. For each thing the person asked for, follow it in the code from "
                  u"what the person sees and does to what the app saves and shows back, after a "
                  u"reload too: a handler that is not wired or returns early, data that is not "
                  u"saved or not read back, a value that never reaches the screen. Fix what "
                  u"breaks along the way. If you confirm that everything works, change nothing "
                  u"and say so."_s;
    if (soNotas) {
        QStringList notas;
        for (const Problema& p : problemas)
            notas << u"- "_s + p.descricao;
        partes << u"Review notes:\n"_s + notas.join(u'\n');
    }
    partes << u"Run `npm run build` and `npm test` until both pass. Then reply with one short "
              u"sentence in the same language as your first reply, saying what you fixed."_s;
    return partes.join(u"\n\n"_s);
}

// Each pass of the loop checks the current build, decides, and then either ends or runs one fix
// and builds again. The coroutine works on members through this object, which must therefore stay
// alive until it finishes.
QCoro::Task<ResultadoQualidade> ControleDeQualidade::rodar() {
    const OperacoesQualidade& o = ops;
    // Without a stop callback the run counts as not stopped. It is asked again after waits, since
    // a stop can arrive during any of them.
    const auto parado = [&o] { return o.parado && o.parado(); };
    // No scope means the extent of the change is unknown, and the loop then calls the reviewer
    // rather than treating the change as small.
    const auto escopoAgora = [this]() -> std::optional<EscopoLeve> {
        return escopo ? escopo() : std::nullopt;
    };

    o.passo(u"build"_s);
    ResultadoBuild build = co_await o.build();
    if (parado())
        co_return ResultadoQualidade{false, 0, {}, u"parado"_s};

    if (build.ok) {
        const std::optional<EscopoLeve> leve = escopoAgora();
        // Needs a known scope with nothing changed or deleted. An unknown scope does not qualify
        // and goes through the full check.
        if (leve && leve->mudados.isEmpty() && leve->apagados.isEmpty()) {
            _log(u"continuação sem mudança de código: entrega direto"_s);
            o.passo(u"aprovado"_s);
            co_return ResultadoQualidade{true, 0, {}, QString()};
        }
    }

    // Counts the fixes already run, so 0 is the check of the agent's first work.
    int rodada = 0;
    QList<Problema> problemas; // the last review's, for the next review
    bool verificarPedido = false;
    while (true) {
        // Fresh in every pass, unlike the list kept above. After a skipped review or a failed
        // build it stays empty, so findings from an earlier round do not reach the decision, the
        // prompt or the pending items.
        QList<Problema> revisaoDaRodada;
        ResultadoTestes testes;
        Decisao decisao;
        if (build.ok) {
            const std::optional<EscopoLeve> leve = escopoAgora();
            const qsizetype mexidos = leve ? leve->mudados.size() + leve->apagados.size() : 0;
            // Deleted files count too: with a limit of 3, two changed and one deleted skip the
            // reviewer, and one more file brings it back.
            if (!leve || mexidos > config.pequenoMaxArquivos) {
                const std::optional<QList<Problema>> achados =
                    co_await revisar(rodada, problemas, leve);
                if (parado())
                    break;
                // A review without a result counts as one without findings, and also clears what
                // the next review would have received.
                problemas = achados.value_or(QList<Problema>{});
                revisaoDaRodada = problemas;
            } else {
                if (rodada == 0)
                    _log(u"ajuste pequeno (%1 arquivo(s)), sem revisor: cliques e o Kuz"_s.arg(
                        mexidos));
                o.passo(u"revisao_pulada"_s);
            }
            if (config.testadorIa)
                testes = co_await testar(rodada);
            else
                testes = co_await clicar();
            if (parado())
                break;
            decisao = co_await decidir(rodada, build, revisaoDaRodada, testes, verificarPedido);
            // Set only after decidir has run, so the first request to verify leads to a fix round
            // and a later one becomes a delivery.
            if (decisao.motivo == u"verificar")
                verificarPedido = true;
        } else {
            o.passo(u"build_falhou"_s);
            // With a failed build the rule can only answer with a fix, so neither the judge nor
            // the tests are called.
            decisao = decisaoPorRegra(build, {}, {});
        }

        if (decisao.decisao == entregar) {
            o.passo(u"aprovado"_s);
            co_return ResultadoQualidade{true, rodada, {}, QString()};
        }
        const int proxima = rodada + 1;
        const std::optional<DegrauDaRodada> degrau = degrauDa(proxima, config, modelo, esforco);
        // Two separate limits: the end of the configured ladder, and a fixed ceiling that holds
        // however long that ladder is. The last fix has already been checked by this point, so the
        // pending items describe the final state.
        if (!degrau || rodada >= rodadasNoMaximo) {
            QStringList pendentes = pendentesDe(build, testes, revisaoDaRodada);
            o.passo(u"pendente|"_s + QString::number(pendentes.size()));
            co_return ResultadoQualidade{false, rodada, std::move(pendentes), u"escada"_s};
        }
        if (parado())
            break;
        o.passo(u"corrigindo|"_s + QString::number(proxima));
        const QString mensagem =
            mensagemDeCorrecao(build, revisaoDaRodada, testes, decisao, degrau->pesquisa);
        co_await o.corrigir(degrau->modelo, mensagem);
        // The fix did run, so its round is counted before leaving.
        if (parado()) {
            rodada = proxima;
            break;
        }
        o.passo(u"build"_s);
        build = co_await o.build();
        rodada = proxima;
    }
    // Every break in the loop means a stop and lands here, with no pending items listed.
    co_return ResultadoQualidade{false, rodada, {}, u"parado"_s};
}
