// ctest-labels: qualidade
// The rounds of the quality ladder with fake operations that record every step and call: whole
// runs, the rungs, the judge's decision and its request bytes, and the fix messages.
#include "agente/qualidade/controle_de_qualidade.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Text that does not parse, or whose root is not an object, gives an empty object instead of an
// error, so a typo in a row's literal shows up only as a wrong result further on.
QJsonObject json(const char* texto) {
    return QJsonDocument::fromJson(texto).object();
}

// Wraps a ready value as the asynchronous result an operation must return. It reaches co_return
// without suspending, so the fake operations add no waiting. The value is taken by copy and lives
// in the coroutine's own frame, so a temporary can be passed.
template <class T> QCoro::Task<T> pronto(T valor) {
    co_return valor;
}

QCoro::Task<> nada() {
    co_return;
}

// The default reply of the fake reviewer: valid JSON with an empty list, which a run reports as
// "revisado|0".
QString semProblemas() {
    return u"{\"problemas\": []}"_s;
}

// A ladder over scripted operations. Each list is consumed in order; its last element repeats.
// Every step is recorded as it is, every call as "<kind>" or "<kind>:<detail>".
struct Cena {
    // The defaults describe a clean run: each list has one element, which repeats, so every build
    // passes, every review finds nothing and every judgement delivers. A test overrides only what
    // it is about.
    QList<ResultadoBuild> builds{{true, u"ok"_s}};
    QStringList revisoes{semProblemas()};
    ResultadoTestes cliques{3, 3, {}};
    // An empty optional stands for a judge that gave no answer.
    QList<std::optional<QJsonObject>> juizes{json(R"({"decisao": "entregar"})")};
    // Called at each call by its kind: a place to cancel the turn.
    std::function<void(const QString&)> durante;
    // Must be set before montar(), which connects the scope to the ladder only when this holds a
    // value. An empty scope (nothing changed) is not the same as no scope at all.
    std::optional<EscopoLeve> escopo;

    bool cancelado = false;
    QStringList registro; // steps and calls, in order
    QStringList logs;
    QList<QPair<QString, QString>> correcoes; // model, message
    QList<QByteArray> pedidosAoJuiz;

    // After montar() its operations hold a pointer to this Cena, so the object must not be copied
    // or moved from then on.
    ControleDeQualidade controle;

    // The list must not be empty, since the last element is read and never removed. With builds
    // {fails, passes}, the first call takes "fails" and leaves one element; each later call
    // returns "passes".
    template <class T> static T proximo(QList<T>& lista) {
        return lista.size() > 1 ? lista.takeFirst() : lista.constFirst();
    }
    // The "@" keeps calls apart from steps in the one shared list, so a test can check how they
    // interleave. The hook runs after the call is recorded and before its result is picked: a test
    // that cancels here still sees the call in the list, and the operation still completes.
    void chamou(const QString& tipo) {
        registro << u"@"_s + tipo;
        if (durante)
            durante(tipo);
    }

    // Connects the fake operations and fills in the turn's data. Call it after the test has set
    // its lists, because it decides on the scope at once. It leaves controle.config alone, so
    // changes made there before the call survive, but it overwrites the folder, request, model and
    // reviewer prompt. The folder does not exist, so these runs have no source text to depend on.
    ControleDeQualidade& montar() {
        controle.pasta = QDir::tempPath() + u"/nao-existe-escada"_s;
        controle.pedido = u"Um contador"_s;
        controle.modelo = u"equilibrado"_s;
        controle.promptRevisor = u"S"_s;
        OperacoesQualidade& o = controle.ops;
        o.build = [this] {
            chamou(u"build"_s);
            return pronto(proximo(builds));
        };
        // Only the model goes into the record; the other two arguments are dropped, so these runs
        // do not check the text sent to the reviewer.
        o.chat = [this](QString modelo, QString, QString) {
            chamou(u"chat:"_s + modelo);
            return pronto(proximo(revisoes));
        };
        // The clicker and the test run share one result, which is not consumed: every round sees
        // the same counts.
        o.clicar = [this] {
            chamou(u"clicar"_s);
            return pronto(cliques);
        };
        o.testes = [this] {
            chamou(u"testes"_s);
            return pronto(cliques);
        };
        // Gives back no result of its own; in a run with the tester, the counts come from the
        // testes operation called after it.
        o.testador = [this](QString, QString) {
            chamou(u"testador"_s);
            return nada();
        };
        // The body is stored as compact bytes, one entry per request, so a test can count how
        // often the judge was asked.
        o.juiz = [this](JsonOrdenado corpo) {
            pedidosAoJuiz << corpo.compacto();
            chamou(u"juiz"_s);
            return pronto(proximo(juizes));
        };
        // The record shows only the model of a fix; the whole message is kept in correcoes for
        // tests that look at its text.
        o.corrigir = [this](QString modelo, QString texto) {
            correcoes << qMakePair(modelo, texto);
            chamou(u"corrigir:"_s + modelo);
            return nada();
        };
        o.passo = [this](QString t) { registro << t; };
        // Reads the flag at each call, so a cancel set by the hook in the middle of an operation
        // is seen at the ladder's next check.
        o.parado = [this] { return cancelado; };
        o.log = [this](QString t) { logs << t; };
        // Without a scope, controle.escopo stays unset and the run is a full one, with the
        // reviewer.
        if (escopo)
            controle.escopo = [this]() -> std::optional<EscopoLeve> { return escopo; };
        return controle;
    }

    // Only the steps, without the calls.
    QStringList passos() const {
        QStringList r;
        for (const QString& l : registro)
            if (!l.startsWith(u'@'))
                r << l;
        return r;
    }
};

// Puts a whole result on one line: verdict, fix rounds, pending items, reason. An empty reason
// still leaves the space before it, which is why approved runs are expected as "aprovado 0 [] "
// with a trailing space. The last two values go in through a single arg() call, so a "%4" inside a
// pending item would not be replaced.
QString descrever(const ResultadoQualidade& r) {
    return u"%1 %2 [%3] %4"_s.arg(r.aprovado ? u"aprovado"_s : u"reprovado"_s)
        .arg(r.rodadas)
        .arg(r.pendentes.join(u" | "_s), r.motivo);
}

// The set and the ordered list name the same files, and the full list has one more, unchanged
// file. An empty argument gives a scope in which nothing changed, the case that can be delivered
// without any check.
EscopoLeve escopoCom(const QStringList& mudados) {
    EscopoLeve e;
    e.mudados = QSet<QString>(mudados.cbegin(), mudados.cend());
    e.alterados = mudados;
    e.todos = mudados + QStringList{u"src/outro.ts"_s};
    return e;
}

// The fixed texts are spelled out here and not read from the ladder, so any change of wording
// there fails the message tests. Every expected message starts with this paragraph and ends with
// the next one.
const QString abertura =
    u"Quality control checked your work before it reaches the person and found problems. Fix "
    u"them now, in the same app, without changing anything that already works (same look, same "
    u"texts, same features)."_s;
const QString fecho =
    u"Run `npm run build` and `npm test` until both pass. Then reply with one short sentence in "
    u"the same language as your first reply, saying what you fixed."_s;
// Comes right after the opening, before any finding, when the round's rung asks for research.
const QString pesquisa =
    u"Your last fix did not solve all of this. Do not guess again. Before you change the code, "
    u"find out how to do it properly:\n1. Check the installed version in "
    u"`node_modules/<package>/package.json` and read that package's README and type definitions "
    u"(`.d.ts`). Only the packages involved.\n2. Search the web for the exact error message, or "
    u"for how to do it, and read the official documentation page with webfetch: the library's "
    u"own site or repository before blogs and forums.\n3. Fix it the way the documentation says "
    u"for that version, and say in one sentence what you learned."_s;
// Sent when the judge wants a fix and its reason is "verificar". verificarDuasVezesEntrega() also
// counts it in the real messages.
const QString verificar =
    u"A final check that compared your code with the request believes something the person "
    u"asked for does not work yet, but it could not say what. Re-read the request. For each "
    u"thing the person asked for, follow it in the code from what the person sees and does to "
    u"what the app saves and shows back, after a reload too: a handler that is not wired or "
    u"returns early, data that is not saved or not read back, a value that never reaches the "
    u"screen. Fix what breaks along the way. If you confirm that everything works, change "
    u"nothing and say so."_s;

// A fix decision with nothing concrete in it: by default no reason, no p and no missing items. The
// source matters, because the message for "kuz" differs from the one for "servico" when there is
// nothing else to name.
Decisao corrigirDoJuiz(const QString& fonte = u"kuz"_s, const QString& motivo = {}) {
    return {u"corrigir"_s, fonte, motivo, std::nullopt, {}};
}

} // namespace

using Preparo = std::function<void(Cena&)>;
Q_DECLARE_METATYPE(Preparo)
Q_DECLARE_METATYPE(std::optional<QJsonObject>)
Q_DECLARE_METATYPE(ResultadoBuild)
Q_DECLARE_METATYPE(ResultadoTestes)
Q_DECLARE_METATYPE(Decisao)

class TestEscada : public QObject {
    Q_OBJECT
private slots:
    void rodar_data();
    void rodar();
    void verificarDuasVezesEntrega();
    void canceladoNaCorrecao();
    void degrauDa_data();
    void degrauDa();
    void decidir_data();
    void decidir();
    void regra_data();
    void regra();
    void pedidoDoJuiz();
    void mensagens_data();
    void mensagens();
    void umaLinha();
};

// --- Whole runs -----------------------------------------------------------------------------

void TestEscada::rodar_data() {
    // Each row carries a function instead of a ready Cena, since the operations point back into
    // the Cena they belong to. rodar() creates the object in place and lets the row adjust it.
    QTest::addColumn<Preparo>("preparar");
    QTest::addColumn<QStringList>("registro"); // steps and calls
    QTest::addColumn<QString>("resultado");
    QTest::addColumn<QStringList>("logs");

    // The full order of a clean round. The number in "revisado|0" is how many problems were found,
    // and the one in "aprovado 0" says that no fix round was needed.
    QTest::newRow("tudo certo de primeira")
        << Preparo([](Cena&) {}) << QStringList{u"build"_s,      u"@build"_s,
                                                u"revisao"_s,    u"@chat:equilibrado-curto"_s,
                                                u"revisado|0"_s, u"cliques_rodando"_s,
                                                u"@clicar"_s,    u"clicado|3|3"_s,
                                                u"decisao"_s,    u"@juiz"_s,
                                                u"aprovado"_s}
        << u"aprovado 0 [] "_s << QStringList{u"revisor: 0 s, %1 chars"_s};

    // Five failed builds hold only four fixes between them: one build before the first fix and one
    // after each. A failed build goes straight to the next fix, so no review, click or judge
    // appears anywhere in this list.
    QStringList cincoFalhas{u"build"_s, u"@build"_s, u"build_falhou"_s};
    const QStringList modelos{u"equilibrado"_s, u"equilibrado"_s, u"equilibrado-fundo"_s,
                              u"maximo-fundo"_s};
    for (int i = 1; i <= 4; ++i)
        cincoFalhas << u"corrigindo|%1"_s.arg(i) << u"@corrigir:"_s + modelos[i - 1] << u"build"_s
                    << u"@build"_s << u"build_falhou"_s;
    // The build is the one pending item, which is also why the result lists just [build].
    cincoFalhas << u"pendente|1"_s;
    QTest::newRow("o build falha cinco vezes") << Preparo([](Cena& c) {
        // One element that repeats: no fix ever makes the build pass.
        c.builds = {{false, u"erro TS2304"_s}};
    }) << cincoFalhas << u"reprovado 4 [build] escada"_s
                                               << QStringList{};

    // With no normal rounds and no ladder there is no rung for round 1, so the judge's "corrigir"
    // cannot be acted on and the run closes with 0 rounds. Both problems count in "revisado|2",
    // but what stays pending is the failed click and the high one; the low one is left out.
    QTest::newRow("sem degraus: pendente de uma vez") << Preparo([](Cena& c) {
        c.controle.config.rodadasNormais = 0;
        c.controle.config.escada = {};
        c.revisoes = {uR"({"problemas": [{"gravidade": "alta", "descricao": "some o total"},
                   {"gravidade": "baixa", "descricao": "nome feio"}]})"_s};
        // Total first, then passed: 2 and 1. The step prints them the other way round, as
        // "clicado|1|2".
        c.cliques = {2, 1, {{u"botão +"_s, u"nada mudou"_s, {}}}};
        c.juizes = {json(R"({"decisao": "corrigir", "motivo": "testes"})")};
    }) << QStringList{u"build"_s,      u"@build"_s,
                      u"revisao"_s,    u"@chat:equilibrado-curto"_s,
                      u"revisado|2"_s, u"cliques_rodando"_s,
                      u"@clicar"_s,    u"clicado|1|2"_s,
                      u"decisao"_s,    u"@juiz"_s,
                      u"pendente|2"_s} << u"reprovado 0 [botão + | some o total] escada"_s
                                                      << QStringList{u"revisor: 0 s, %1 chars"_s};

    // The cancel comes during the call, yet the reply is still read and its step recorded. The
    // ladder stops before the clicks, with the reason "parado" and no closing step.
    QTest::newRow("cancelado durante a revisão")
        << Preparo([](Cena& c) {
               c.durante = [&c](const QString& tipo) {
                   if (tipo.startsWith(u"chat"))
                       c.cancelado = true;
               };
           })
        << QStringList{u"build"_s, u"@build"_s, u"revisao"_s, u"@chat:equilibrado-curto"_s,
                       u"revisado|0"_s}
        << u"reprovado 0 [] parado"_s << QStringList{u"revisor: 0 s, %1 chars"_s};

    // This hook ignores the kind of call, so the very first one, the build, cancels the turn.
    // Nothing may follow it.
    QTest::newRow("cancelado durante o primeiro build")
        << Preparo([](Cena& c) { c.durante = [&c](const QString&) { c.cancelado = true; }; })
        << QStringList{u"build"_s, u"@build"_s} << u"reprovado 0 [] parado"_s << QStringList{};

    // A small change skips the reviewer in both rounds, while the clicks and the judge still run
    // each time. The skip is logged once, although its step appears twice.
    QTest::newRow("continuação com 2 arquivos mudados")
        << Preparo([](Cena& c) {
               c.escopo = escopoCom({u"src/a.ts"_s, u"src/b.ts"_s});
               c.juizes = {json(R"({"decisao": "corrigir", "motivo": "x"})"),
                           json(R"({"decisao": "entregar"})")};
           })
        << QStringList{u"build"_s,          u"@build"_s,
                       u"revisao_pulada"_s, u"cliques_rodando"_s,
                       u"@clicar"_s,        u"clicado|3|3"_s,
                       u"decisao"_s,        u"@juiz"_s,
                       u"corrigindo|1"_s,   u"@corrigir:equilibrado"_s,
                       u"build"_s,          u"@build"_s,
                       u"revisao_pulada"_s, u"cliques_rodando"_s,
                       u"@clicar"_s,        u"clicado|3|3"_s,
                       u"decisao"_s,        u"@juiz"_s,
                       u"aprovado"_s}
        << u"aprovado 1 [] "_s
        << QStringList{u"ajuste pequeno (2 arquivo(s)), sem revisor: cliques e o Kuz"_s};

    // Nothing changed and the build passes: approved with no review, no clicks and no judge.
    QTest::newRow("continuação sem mudança de código")
        << Preparo([](Cena& c) { c.escopo = escopoCom({}); })
        << QStringList{u"build"_s, u"@build"_s, u"aprovado"_s} << u"aprovado 0 [] "_s
        << QStringList{u"continuação sem mudança de código: entrega direto"_s};

    // A failed build rules out the direct delivery above. After the fix the scope still says that
    // nothing changed, yet the new round goes through the clicks and the judge, because the fix
    // itself has touched the app. Neither of the two scope lines is logged.
    QTest::newRow("continuação sem mudança, mas o build falhou: corrige")
        << Preparo([](Cena& c) {
               c.escopo = escopoCom({});
               c.builds = {{false, u"x"_s}, {true, u"ok"_s}};
           })
        << QStringList{u"build"_s,
                       u"@build"_s,
                       u"build_falhou"_s,
                       u"corrigindo|1"_s,
                       u"@corrigir:equilibrado"_s,
                       u"build"_s,
                       u"@build"_s,
                       u"revisao_pulada"_s,
                       u"cliques_rodando"_s,
                       u"@clicar"_s,
                       u"clicado|3|3"_s,
                       u"decisao"_s,
                       u"@juiz"_s,
                       u"aprovado"_s}
        << u"aprovado 1 [] "_s << QStringList{};

    // The AI tester runs first and the tests after it, both under the one step "testes"; the
    // counts then come as "testado" in place of "clicado".
    QTest::newRow("testador em vez do clicador") << Preparo([](Cena& c) {
        c.controle.config.testadorIa = true;
        c.controle.temTestador = true;
    }) << QStringList{u"build"_s,       u"@build"_s,  u"revisao"_s,   u"@chat:equilibrado-curto"_s,
                      u"revisado|0"_s,  u"testes"_s,  u"@testador"_s, u"@testes"_s,
                      u"testado|3|3"_s, u"decisao"_s, u"@juiz"_s,     u"aprovado"_s}
                                                 << u"aprovado 0 [] "_s
                                                 << QStringList{u"revisor: 0 s, %1 chars"_s};
}

void TestEscada::rodar() {
    QFETCH(Preparo, preparar);
    QFETCH(QStringList, registro);
    QFETCH(QString, resultado);
    QFETCH(QStringList, logs);

    Cena cena;
    // Before montar(), which looks at the scope only once.
    preparar(cena);
    ControleDeQualidade& controle = cena.montar();
    const ResultadoQualidade r = aguardar(controle.rodar());
    QCOMPARE(cena.registro, registro);
    QCOMPARE(descrever(r), resultado);
    // The reviewer's own line carries the prompt's size: compared by its start.
    QStringList vistos = cena.logs;
    // The "%1" is plain text on both sides, since no arg() fills it in. Any other log line is
    // compared whole.
    for (QString& l : vistos)
        if (l.startsWith(u"revisor: "))
            l = u"revisor: 0 s, %1 chars"_s;
    QCOMPARE(vistos, logs);
}

void TestEscada::verificarDuasVezesEntrega() {
    Cena cena;
    // One answer that repeats: the judge says "verificar" in round 0 and again after the fix.
    // Without the rule that the second one delivers, the run would go on climbing the ladder.
    cena.juizes = {json(R"({"decisao": "corrigir", "motivo": "verificar", "p": 0.4})")};
    ControleDeQualidade& controle = cena.montar();
    const ResultadoQualidade r = aguardar(controle.rodar());

    // The final-check paragraph goes once; the second "verificar" delivers.
    QCOMPARE(descrever(r), u"aprovado 1 [] "_s);
    QCOMPARE(cena.correcoes.size(), 1);
    QCOMPARE(cena.correcoes[0].second.count(verificar), 1);
    // Two requests show that the judge was asked again after the fix, and that the delivery was
    // not simply assumed.
    QCOMPARE(cena.pedidosAoJuiz.size(), 2);
    QCOMPARE(cena.passos().mid(cena.passos().size() - 2),
             (QStringList{u"decisao"_s, u"aprovado"_s}));
}

void TestEscada::canceladoNaCorrecao() {
    Cena cena;
    cena.builds = {{false, u"quebrou"_s}};
    // The flag turns on only inside the fix call, so the failed first build is handled as usual
    // and the ladder gets as far as starting round 1.
    cena.durante = [&cena](const QString& tipo) {
        if (tipo.startsWith(u"corrigir"))
            cena.cancelado = true;
    };
    ControleDeQualidade& controle = cena.montar();
    const ResultadoQualidade r = aguardar(controle.rodar());
    // The fix round was started: it counts; no build after it and no closing step.
    QCOMPARE(descrever(r), u"reprovado 1 [] parado"_s);
    QCOMPARE(cena.passos(), (QStringList{u"build"_s, u"build_falhou"_s, u"corrigindo|1"_s}));
}

// --- The rungs --------------------------------------------------------------------------------

void TestEscada::degrauDa_data() {
    QTest::addColumn<QString>("modelo");
    QTest::addColumn<QString>("esforco");
    QTest::addColumn<QStringList>("degraus"); // rounds 0 to 7; "+" marks research, "-" none

    // Round 0 is the first check, before any fix, and has no rung. Rounds 1 and 2 use the turn's
    // own model, the second with research; the stronger settings follow until the ladder runs out
    // at round 7.
    QTest::newRow("equilibrado, esforço auto") << u"equilibrado"_s << QString()
                                               << QStringList{u"-"_s,
                                                              u"equilibrado"_s,
                                                              u"equilibrado+"_s,
                                                              u"equilibrado-fundo"_s,
                                                              u"maximo-fundo"_s,
                                                              u"rapido-fundo"_s,
                                                              u"pesado-fundo"_s,
                                                              u"-"_s};
    // The "maximo-fundo" rung, round 4 in the row above, equals what round 1 already ran here, so
    // it is dropped even though "equilibrado-fundo" comes in between. The later rungs move up by
    // one and the ladder ends at round 6.
    QTest::newRow("maximo, fundo") << u"maximo"_s << u"fundo"_s
                                   << QStringList{u"-"_s,
                                                  u"maximo-fundo"_s,
                                                  u"maximo-fundo+"_s,
                                                  u"equilibrado-fundo"_s,
                                                  u"rapido-fundo"_s,
                                                  u"pesado-fundo"_s,
                                                  u"-"_s,
                                                  u"-"_s};
}

void TestEscada::degrauDa() {
    QFETCH(QString, modelo);
    QFETCH(QString, esforco);
    QFETCH(QStringList, degraus);
    const ConfigQualidade config;
    QStringList vistos;
    for (int rodada = 0; rodada < degraus.size(); ++rodada) {
        const std::optional<DegrauDaRodada> d =
            ControleDeQualidade::degrauDa(rodada, config, modelo, esforco);
        vistos << (d ? d->modelo + (d->pesquisa ? u"+"_s : QString()) : u"-"_s);
    }
    QCOMPARE(vistos, degraus);

    // Unknown levels and efforts are the turn's own; a repeat without research is skipped.
    ConfigQualidade outra;
    outra.rodadasNormais = 2;
    // Traced for "equilibrado" with no effort: rounds 1 and 2 are normal and may repeat. The first
    // rung has unknown names, falls back to "equilibrado" and is dropped as a repeat. "rapido"
    // becomes round 3, its copy is dropped, and the last rung, with empty names, is "equilibrado"
    // again but stays as round 4 because it asks for research. Round 5 finds nothing.
    outra.escada = {Degrau{u"gigante"_s, u"enorme"_s, false}, Degrau{u"rapido"_s, {}, false},
                    Degrau{u"rapido"_s, {}, false}, Degrau{{}, {}, true}};
    QStringList lista;
    for (int rodada = 1; rodada <= 5; ++rodada) {
        const auto d = ControleDeQualidade::degrauDa(rodada, outra, modelo, esforco);
        lista << (d ? d->modelo + (d->pesquisa ? u"+"_s : QString()) : u"-"_s);
    }
    // An empty effort adds no suffix; otherwise the rungs that name none take the turn's effort,
    // as in "rapido-fundo".
    const QString base = esforco.isEmpty() ? modelo : modelo + u'-' + esforco;
    const QString rapido = esforco.isEmpty() ? u"rapido"_s : u"rapido-"_s + esforco;
    QCOMPARE(lista, (QStringList{base, base, rapido, base + u'+', u"-"_s}));
}

// --- The decision -----------------------------------------------------------------------------

void TestEscada::decidir_data() {
    QTest::addColumn<std::optional<QJsonObject>>("resposta");
    QTest::addColumn<bool>("verificarPedido");
    QTest::addColumn<QString>("decisao"); // decisao|fonte|motivo|p|faltou
    QTest::addColumn<QStringList>("logs");

    // The round has a failing test: the rule says (corrigir, regra, testes).
    const QString regra = u"corrigir|regra|testes|-|"_s;
    // No answer at all falls back to the rule, and nothing is logged by the decision.
    QTest::newRow("juiz fora do ar")
        << std::optional<QJsonObject>() << false << regra << QStringList{};
    // An unknown word in "decisao" is treated like a missing answer: the rule decides.
    QTest::newRow("decisão talvez")
        << std::optional(json(R"({"decisao": "talvez"})")) << false << regra << QStringList{};
    // "aprovar" is not accepted as another word for "entregar"; with a failing test at hand, the
    // rule turns it into a fix.
    QTest::newRow("antiga: aprovar")
        << std::optional(json(R"({"decisao": "aprovar"})")) << false << regra << QStringList{};
    // A p of the wrong type discards the whole answer, even though its "entregar" is valid, and
    // leaves a line in the log.
    QTest::newRow("p em texto") << std::optional(json(R"({"decisao": "entregar", "p": "0.9"})"))
                                << false << regra
                                << QStringList{u"decidir: formato: \"p\" não é um número"_s};
    // Items of "faltou_texto" that are not text are converted and kept: the number 3 comes out as
    // "3".
    QTest::newRow("juiz completo")
        << std::optional(json(R"({"decisao": "corrigir", "fonte": "servico", "motivo": "faltou",
            "p": 0.25, "faltou_texto": ["o total", 3]})"))
        << false << u"corrigir|servico|faltou|0.25|o total,3"_s << QStringList{};
    // A null p counts as absent and is no format error, unlike the text above. A "faltou_texto"
    // that is not a list is ignored without costing the answer its decision.
    QTest::newRow("sem fonte é o kuz, faltou_texto não lista")
        << std::optional(json(R"({"decisao": "entregar", "faltou_texto": "x", "p": null})"))
        << false << u"entregar|kuz||-|"_s << QStringList{};
    QTest::newRow("primeiro verificar")
        << std::optional(json(R"({"decisao": "corrigir", "motivo": "verificar", "p": 0.5,
            "faltou_texto": ["y"]})"))
        << false << u"corrigir|kuz|verificar|0.5|y"_s << QStringList{};
    // The same answer as in the row before; only the flag that one check was already asked for
    // differs. The decision turns into "entregar" with the reason "verificado", p is kept, and the
    // missing items are cleared.
    QTest::newRow("segundo verificar entrega")
        << std::optional(json(R"({"decisao": "corrigir", "motivo": "verificar", "p": 0.5,
            "faltou_texto": ["y"]})"))
        << true << u"entregar|kuz|verificado|0.5|"_s << QStringList{};
}

void TestEscada::decidir() {
    QFETCH(std::optional<QJsonObject>, resposta);
    QFETCH(bool, verificarPedido);
    QFETCH(QString, decisao);
    QFETCH(QStringList, logs);

    Cena cena;
    cena.juizes = {resposta};
    ControleDeQualidade& controle = cena.montar();
    // The build passes and there are no review problems, so this one failure is all the rule can
    // act on. That makes a fallback easy to tell from the judge's own decision.
    const ResultadoTestes testes{2, 1, {{u"soma"_s, u"esperava 2"_s, u"testes/a.test.ts"_s}}};
    const Decisao d =
        aguardar(controle.decidir(1, ResultadoBuild{true, u"ok"_s}, {}, testes, verificarPedido));
    // Flattens the decision into one text so that a mismatch shows all the fields together; an
    // absent p is written as "-".
    QCOMPARE(QStringList({d.decisao, d.fonte, d.motivo, d.p ? QString::number(*d.p) : u"-"_s,
                          d.faltouTexto.join(u',')})
                 .join(u'|'),
             decisao);
    QCOMPARE(cena.logs, logs);
    // The step is announced in every row, also when the judge's answer is missing or discarded.
    QCOMPARE(cena.passos(), QStringList{u"decisao"_s});
}

void TestEscada::regra_data() {
    QTest::addColumn<bool>("buildOk");
    QTest::addColumn<int>("falhas");
    QTest::addColumn<QString>("gravidade");
    QTest::addColumn<QString>("esperado");

    // Each row keeps the faults of the lower levels: here a failing test and a high problem are
    // present too, so the reason proves that the build is looked at first.
    QTest::newRow("build primeiro") << false << 1 << u"alta"_s << u"corrigir build"_s;
    QTest::newRow("testes depois") << true << 1 << u"alta"_s << u"corrigir testes"_s;
    QTest::newRow("alta") << true << 0 << u"alta"_s << u"corrigir revisao"_s;
    // Only a high problem calls for a fix under the rule; a medium one is delivered.
    QTest::newRow("media passa") << true << 0 << u"media"_s << u"entregar ok"_s;
}

void TestEscada::regra() {
    QFETCH(bool, buildOk);
    QFETCH(int, falhas);
    QFETCH(QString, gravidade);
    QFETCH(QString, esperado);
    // The passed count is derived so that it agrees with the list: one failure gives 2 in total
    // and 1 passed.
    ResultadoTestes testes{2, 2 - falhas, {}};
    for (int i = 0; i < falhas; ++i)
        testes.falhas << FalhaTeste{u"t"_s, u"m"_s, {}};
    const Decisao d = ControleDeQualidade::decisaoPorRegra(
        {buildOk, {}}, {Problema{gravidade, {}, u"d"_s, {}}}, testes);
    QCOMPARE(d.decisao + u' ' + d.motivo, esperado);
    QCOMPARE(d.fonte, u"regra"_s);
    QCOMPARE(d.p, std::nullopt);
    QVERIFY(d.faltouTexto.isEmpty());
}

void TestEscada::pedidoDoJuiz() {
    AmbienteTeste amb;
    const QString pasta = amb.raiz() + u"/projeto"_s;
    QDir().mkpath(pasta + u"/src"_s);
    QFile arquivo(pasta + u"/src/App.tsx"_s);
    QVERIFY(arquivo.open(QIODevice::WriteOnly));
    // This line break plus the one added after each file's text make the two at the end of "fonte"
    // in the expected request.
    arquivo.write("export const App = 1;\n");
    // Closed before the request is built, because QFile buffers what is written and the ladder
    // reads the file from disk.
    arquivo.close();

    ControleDeQualidade c;
    c.pasta = pasta;
    c.pedido = u"pedido curto"_s;
    // The failure is built as name, message, file, while the request writes name, file, message.
    // Comparing the bytes below fixes the order of the keys as well as their values.
    const ResultadoTestes testes{1, 0, {{u"soma"_s, u"falhou"_s, u"testes/s.test.ts"_s}}};
    const QList<Problema> problemas{{u"alta"_s, u"src/App.tsx"_s, u"quebra"_s, u"conserte"_s}};

    // The build passed: no tail, the source.
    QCOMPARE(c.pedidoDoJuiz(2, {true, u"saída"_s}, problemas, testes).compacto(),
             QByteArray(R"({"rodada":2,"pedido":"pedido curto","build":{"ok":true,"cauda":""},)"
                        R"("revisao":[{"gravidade":"alta","arquivo":"src/App.tsx",)"
                        R"("descricao":"quebra","como_corrigir":"conserte"}],)"
                        R"("testes":{"total":1,"passaram":0,"falhas":[{"nome":"soma",)"
                        R"("arquivo":"testes/s.test.ts","msg":"falhou"}]},)"
                        R"("fonte":"===== src/App.tsx\nexport const App = 1;\n\n"})"));

    // The build failed: its last 1500 characters, no source; the request's last 8000.
    c.pedido = QString(500, u'a') + QString(8000, u'b');
    // 1600 characters, of which the last 1500 are all "y": a single "x" in the tail would mean a
    // wrong length or a cut at the wrong end. The request above works the same way, losing its 500
    // "a" at the front.
    const QString saida = QString(100, u'x') + QString(1500, u'y');
    const QJsonObject lido =
        QJsonDocument::fromJson(c.pedidoDoJuiz(0, {false, saida}, {}, {}).compacto()).object();
    // toString() also gives an empty text for a key that is absent, so this count is what shows
    // that "fonte" is still sent, only empty.
    QCOMPARE(lido.keys().size(), 6);
    QCOMPARE(lido[u"pedido"_s].toString(), QString(8000, u'b'));
    QCOMPARE(lido[u"build"_s][u"cauda"_s].toString(), QString(1500, u'y'));
    QCOMPARE(lido[u"build"_s][u"ok"_s], QJsonValue(false));
    QCOMPARE(lido[u"fonte"_s].toString(), QString());
    QCOMPARE(lido[u"revisao"_s].toArray().size(), 0);
    QCOMPARE(lido[u"testes"_s].toObject(), json(R"({"total": 0, "passaram": 0, "falhas": []})"));
}

// --- The fix message --------------------------------------------------------------------------

void TestEscada::mensagens_data() {
    QTest::addColumn<ResultadoBuild>("build");
    QTest::addColumn<QList<Problema>>("problemas");
    QTest::addColumn<ResultadoTestes>("testes");
    QTest::addColumn<Decisao>("decisao");
    QTest::addColumn<bool>("pesquisa");
    QTest::addColumn<QString>("mensagem");

    // A build that passed adds no paragraph to the message.
    const ResultadoBuild passou{true, u"ok"_s};
    // These two cover both forms of a review line: with file and remedy it reads "- [baixa]
    // src/App.tsx: nome feio Fix: renomeie", and without them just "- [alta] o total some".
    const Problema baixa{u"baixa"_s, u"src/App.tsx"_s, u"nome feio"_s, u"renomeie"_s};
    const Problema alta{u"alta"_s, QString(), u"o total some"_s, QString()};
    const ResultadoTestes falhou{2, 1, {{u"soma"_s, u"esperava 2"_s, {}}}};
    // Paragraphs are parted by one blank line, and those with nothing to say leave no gap.
    const auto juntar = [](const QStringList& partes) { return partes.join(u"\n\n"_s); };

    QTest::newRow("degrau de pesquisa")
        << passou << QList<Problema>{} << ResultadoTestes{} << corrigirDoJuiz() << true
        << juntar({abertura, pesquisa, fecho});

    // 3000 characters, of which the message keeps the last 2500, so every "a" is gone. This limit
    // is separate from the 1500 characters given to the judge.
    const QString saida = QString(500, u'a') + QString(2500, u'b');
    QTest::newRow("build que falhou")
        << ResultadoBuild{false, saida} << QList<Problema>{} << ResultadoTestes{}
        << Decisao{u"corrigir"_s, u"regra"_s, u"build"_s, {}, {}} << false
        << juntar({abertura,
                   u"The production build (`npm run build`) is failing:\n```\n"_s +
                       QString(2500, u'b') + u"\n```"_s,
                   fecho});

    // Each piece is 12 characters and ends in a line break, a tab and a space, which collapse to
    // one space and leave 10. The expected 300 characters are therefore 30 pieces, the last with
    // its trailing space. Cutting before collapsing would leave only 25 pieces, or 250 characters,
    // so this row also fixes the order of the two steps.
    QString longa;
    for (int i = 0; i < 100; ++i)
        longa += u"linha %1\n\t "_s.arg(i, 3, 10, QChar(u'0'));
    longa = longa.left(1000);
    QString umaLinha;
    for (int i = 0; i < 100; ++i)
        umaLinha += u"linha %1 "_s.arg(i, 3, 10, QChar(u'0'));
    QTest::newRow("falha de 1000 caracteres numa linha de 300")
        << passou << QList<Problema>{} << ResultadoTestes{1, 0, {{u"t1"_s, longa, {}}}}
        << corrigirDoJuiz(u"regra"_s, u"testes"_s) << false
        << juntar({abertura,
                   u"Failing tests (in testes/). A test describes what the person expects: fix "
                   u"the APP, not the test — change a test only if it clearly contradicts the "
                   u"request, and say so.\n- t1: "_s +
                       umaLinha.left(300),
                   fecho});

    // While a test fails, the low problem is held back and the high one stays. The failing tests
    // come before the review.
    QTest::newRow("baixa fica de fora ao lado de um teste que falhou")
        << passou << QList<Problema>{baixa, alta} << falhou
        << corrigirDoJuiz(u"servico"_s, u"testes"_s) << false
        << juntar({abertura,
                   u"Failing tests (in testes/). A test describes what the person expects: fix "
                   u"the APP, not the test — change a test only if it clearly contradicts the "
                   u"request, and say so.\n- soma: esperava 2"_s,
                   u"Code review:\n- [alta] o total some"_s, fecho});

    // With no failing test the low problem is listed as well. The missing items get their own
    // paragraph after the review, and the decision needs no reason for it.
    QTest::newRow("baixa fica sem teste que falhou, e faltou algo")
        << passou << QList<Problema>{baixa} << ResultadoTestes{}
        << Decisao{u"corrigir"_s, u"servico"_s, {}, 0.3, {u"o histórico"_s, u"o tema"_s}} << false
        << juntar({abertura, u"Code review:\n- [baixa] src/App.tsx: nome feio Fix: renomeie"_s,
                   u"Asked for by the person but not delivered in the code:\n- o histórico\n- o "
                   u"tema"_s,
                   fecho});

    // The reason alone selects this paragraph, as there is no problem or failure to name.
    QTest::newRow("verificar") << passou << QList<Problema>{} << ResultadoTestes{}
                               << corrigirDoJuiz(u"kuz"_s, u"verificar"_s) << false
                               << juntar({abertura, verificar, fecho});

    // The notes stand in for the review list: each problem is named once.
    QTest::newRow("kuz sem nada concreto: notas da revisão")
        << passou << QList<Problema>{baixa, Problema{u"baixa"_s, {}, u"cor fraca"_s, {}}}
        << ResultadoTestes{} << corrigirDoJuiz() << false
        << juntar({abertura, u"Review notes:\n- nome feio\n- cor fraca"_s, fecho});
    // The notes hold descriptions only, so even a high problem loses its severity mark here.
    QTest::newRow("kuz sem nada concreto, com um problema alto: só as notas")
        << passou << QList<Problema>{alta, baixa} << ResultadoTestes{} << corrigirDoJuiz() << false
        << juntar({abertura, u"Review notes:\n- o total some\n- nome feio"_s, fecho});
    // The same input as a "kuz" decision without anything concrete, but the other source keeps the
    // normal list with severity, file and remedy.
    QTest::newRow("serviço sem nada concreto: a lista da revisão")
        << passou << QList<Problema>{baixa} << ResultadoTestes{} << corrigirDoJuiz(u"servico"_s)
        << false
        << juntar({abertura, u"Code review:\n- [baixa] src/App.tsx: nome feio Fix: renomeie"_s,
                   fecho});

    // On a research rung the research paragraph already gives the agent something to do, so the
    // usual list returns in place of the notes.
    QTest::newRow("kuz num degrau de pesquisa: sem notas")
        << passou << QList<Problema>{baixa} << ResultadoTestes{} << corrigirDoJuiz() << true
        << juntar({abertura, pesquisa,
                   u"Code review:\n- [baixa] src/App.tsx: nome feio Fix: renomeie"_s, fecho});
}

void TestEscada::mensagens() {
    QFETCH(ResultadoBuild, build);
    QFETCH(QList<Problema>, problemas);
    QFETCH(ResultadoTestes, testes);
    QFETCH(Decisao, decisao);
    QFETCH(bool, pesquisa);
    QFETCH(QString, mensagem);
    QCOMPARE(ControleDeQualidade::mensagemDeCorrecao(build, problemas, testes, decisao, pesquisa),
             mensagem);
}

void TestEscada::umaLinha() {
    // Each run of spaces, tabs and line breaks becomes one space. The ends are not trimmed, so one
    // space remains on each side.
    QCOMPARE(ControleDeQualidade::_umaLinha(u"  a\n\n b\t\r\nc  "_s), u" a b c "_s);
    QCOMPARE(ControleDeQualidade::_umaLinha(QString(400, u'x')).size(), 300);
    QCOMPARE(ControleDeQualidade::_cauda(u"abcdef"_s, 2), u"ef"_s);
    // A text shorter than the limit comes back whole.
    QCOMPARE(ControleDeQualidade::_cauda(u"ab"_s, 5), u"ab"_s);
    QCOMPARE(ControleDeQualidade::_corte(u"abcdef"_s, 2), u"ab"_s);
    // UTF-16 units: a character outside the BMP counts two.
    QCOMPARE(ControleDeQualidade::_cauda(u"a😀"_s, 2), u"😀"_s);
}

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include that follows has
// to stay because the class with Q_OBJECT is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestEscada)
#include "test_escada.moc"
