// ctest-labels: qualidade motor
// The skill harvest after a build turn: the text of its side prompt, the reader of the agent's
// reply, the short model, and the engine's side with the scripted fake agent and the fake
// service that keeps the skills.
#include "agente/acp/acp_cliente.h"
#include "agente/motor/base_do_motor.h"
#include "agente/motor/depois/colheita_e_notas.h"
#include "agente/motor/partida.h"
#include "agente/motor/turno/intervencoes.h"
#include "fakes/agente_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/partida_teste.h"
#include "support/roteiro_do_agente.h"
#include "support/transporte_acp.h"
#include "support/trilha_teste.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

using Skill = QMap<QString, QString>;
// Follows a harvest from its prompt to the saved skill. colherSkill switches the session to a
// model, sends one side prompt, reads the reply as a skill, posts it to the service and, if that
// worked and the turn was not cancelled, adds a note to the transcript; the trail gets a line for
// the outcome. The prompt text, the reader and the model choice are checked alone first, then the
// run goes through a scripted agent and a fake service. The script has to list its steps in the
// order the harvest sends its requests. The metatype lets an optional skill be a column of the
// reader's table.
Q_DECLARE_METATYPE(std::optional<Skill>)

namespace {

using F = AgenteFalso;

// The expected prompt is put together from these pieces and compared whole: this opening, a
// paragraph that depends on the job, the list of existing skills, formato, one of the two privacy
// texts and fim. A changed blank or newline is enough to fail.
const QString abertura = u"[Platform note] Skill harvest. This is NOT a change request: do not "
                         u"call any tool and do not touch files.\n"_s;
// Used when there was neither friction nor praise; it asks for a skill only if something was
// learned.
const QString semAtritoTexto =
    u"This job is done: no friction worth saving, no thanks received. Only write a skill if you "
    u"LEARNED a reusable method you did not have before — typically because there was no skill "
    u"for this job and you read the official docs or site to figure out the steps.\nTeach the "
    u"METHOD (the order of the steps, where the page or the app hides the control, what to check "
    u"before saying it is done), never this job's data. Routine work with knowledge you already "
    u"had → reply exactly NONE.\n"_s;
// Begins with a full stop because it closes the sentence that lists the existing skills, and ends
// at "Generic: " because produto or pessoal finishes that sentence.
const QString formato =
    u".\nIf there is nothing new and reusable, reply exactly NONE. Otherwise reply with ONE skill "
    u"in exactly this format and nothing else:\n---\nname: lowercase-hyphen-name\ndescription: "
    u"what it solves, then \"Use when ...\" with concrete trigger words (max 300 characters)\n"
    u"---\n# Title\nSymptom → cause → fix, with the minimal code that works. Generic: "_s;
// The final blank matters: fim follows on the same line.
const QString produto =
    u"nothing from this customer's app (no names, texts, data, URLs), no secrets. "_s;
const QString pessoal = u"the METHOD, never this person's life — no names of people, no message "
                        u"or e-mail content, no accounts, sites, addresses, phone numbers, tokens "
                        u"or secrets. "_s;
// Reusing an exact name is possible only because the prompt lists the skills that already exist.
const QString fim = u"At most 60 lines. To improve an existing skill, reuse its exact name and "
                    u"write the full new version."_s;

// The capitals in the name and the quotes around the description are there for the reader to
// remove: this text has to come out as vite-base-path with a bare description. It ends with a
// newline so that a closing fence can follow directly.
const QString skillBoa = u"---\nname: Vite-Base-Path\ndescription: \"Blank page after deploy. Use "
                         u"when ...\"\n---\n# Vite base\nSet base: './'.\n"_s;

// One compact line per message, cut at 300 characters, to keep the text of a failed wait readable.
QString nomesDe(const QList<QJsonObject>& msgs) {
    QStringList l;
    for (const QJsonObject& m : msgs)
        l << QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)).left(300);
    return l.join(u'\n');
}

// Notes are what the transcript shows of a harvest; the trail is checked separately.
QStringList notasDe(const BaseDoMotor& motor) {
    QStringList r;
    for (const Passo& p : motor.transcricao().passos())
        if (p.tipo == TipoPasso::nota)
            r << p.texto;
    return r;
}

// The side prompt in "ses_1" with `modelo`, saved as "prompt", its reply and its end.
QJsonArray lado(const QString& modelo, const QString& resposta,
                const QString& motivo = u"end_turn"_s) {
    // The model has to be set, and answered, before the prompt goes out. The prompt is matched by
    // its session only, since its text is compared elsewhere, and is stored under a name so that
    // the last step can answer that very request.
    return {F::espera({{"method"_L1, u"session/set_config_option"_s},
                       {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_1"_s},
                                                 {"configId"_L1, u"model"_s},
                                                 {"value"_L1, modelo}}}}),
            F::responde(),
            F::espera({{"method"_L1, u"session/prompt"_s},
                       {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_1"_s}}}},
                      u"prompt"_s),
            roteiro::pedaco(resposta, u"m1"_s), roteiro::fimDoPrompt(motivo, u"prompt"_s)};
}

// The harvest over an engine base of `pasta`. The skills and model map it reads are those of a
// start part of its own, whose configuration the test writes: the base's is read-only.
struct MotorDaColheita final : ApoioDaColheita {
    // Declared before partida, whose log callback writes to it, and before colheita, which reaches
    // it through the overrides below.
    BaseDoMotor base;
    PartidaDoAgente partida;
    // Receives this object while it is still being built, so it is declared last: the base and the
    // start part already exist by then.
    ColheitaENotas colheita{*this};

    // Both parts get the same folder, project and personal flag, so they describe one project. The
    // callback holds this object's address, so the object must not move; the bench builds it in
    // place.
    MotorDaColheita(const QString& pasta, bool pessoal)
        : base(pasta, u"p1"_s, u"pt"_s, pessoal),
          partida(PastaDoProjeto(pasta), u"p1"_s, u"pt"_s, pessoal,
                  [this](const QString& linha) { base.anotar(linha); }) {}

    const PastaDoProjeto& pastaDoProjeto() const override { return base.pastaDoProjeto(); }
    bool pessoal() const override { return base.pessoal(); }
    AcpCliente* cliente() const override { return base.cliente(); }
    const std::optional<QString>& sessao() const override { return base.sessao(); }
    // This and modelos are the two answers that come from partida; the rest go to the base.
    // Reading them from the base instead would miss the configuration a test writes.
    const QSet<QString>& skills() const override { return partida.skills(); }
    const QJsonObject& modelos() const override { return partida.modelos(); }
    void anotar(const QString& linha) override { base.anotar(linha); }
    void avisarMudanca() override { base.avisarMudanca(); }
    Transcricao& transcricao() override { return base.transcricao(); }
    bool cancelado() const override { return base.cancelado(); }
    const LimitesDoMotor& limites() const override { return base.limites(); }
};

// A product project, the fake service keeping skills, and the engine over the fake agent.
struct Bancada {
    AmbienteTeste amb;
    ServicoFalso servico;
    // Derived from amb, so it has to be declared after it.
    QString pasta = amb.raiz() + u"/app"_s;
    std::optional<AgenteFalso> falso;
    std::optional<MotorDaColheita> motor;

    // The service and the project file are ready before the engine is created, and the fake agent
    // exists before adotarFalso ties it to the engine.
    explicit Bancada(const QJsonArray& roteiro, bool comPessoal = false) {
        servico.usarComoServico();
        servico.imitarServico();
        escreverArquivo(pasta + u"/src/App.tsx"_s, "export default 1\n");
        falso.emplace(amb.raiz(), roteiro);
        motor.emplace(pasta, comPessoal);
        adotarFalso(motor->base, *falso, pasta);
    }
    // Runs before the members are destroyed, so the engine closes with its agent and service still
    // there.
    ~Bancada() {
        if (motor)
            aguardar(motor->base.fechar());
    }
    // Calls to the service share one path, so the action in the query is what picks out the saves.
    QList<QJsonObject> salvas() const {
        QList<QJsonObject> r;
        for (const PedidoRecebido& p : servico.pedidosPara(u"/api/app.php"_s))
            if (p.query.queryItemValue(u"acao"_s) == u"skill_salvar")
                r << p.json();
        return r;
    }
    // Shows both sides of the exchange, so a wait that fails tells which step of the script was
    // not reached.
    QString estado() const {
        return u"trail:\n"_s + motor->base.trilha().join(u'\n') + u"\nthe fake read:\n"_s +
               nomesDe(falso->recebidas());
    }
};

} // namespace

class TestColheita : public QObject {
    Q_OBJECT
private slots:
    // Guardar is called without an object, so its state would pass from one row to the next; both
    // ends of a row close it.
    void init() { Guardar::fechar(); }
    void cleanup() { Guardar::fechar(); }

    void mensagemDaColheita_data();
    void mensagemDaColheita();
    void lerSkill_data();
    void lerSkill();
    void modeloCurto();

    void skillGravadaViraNota();
    void respostasSemSkill_data();
    void respostasSemSkill();
    void servicoRecusaOuSome_data();
    void servicoRecusaOuSome();
    void turnoCanceladoNaoGanhaNota();
    void promptQueFalhaCancelaEGuarda();
    void semAgenteNadaAcontece();
};

// --- The text and the reader -------------------------------------------------------------------

void TestColheita::mensagemDaColheita_data() {
    QTest::addColumn<bool>("semAtrito");
    QTest::addColumn<bool>("ehPessoal");
    QTest::addColumn<QStringList>("etiquetas");
    QTest::addColumn<std::optional<QString>>("elogio");
    QTest::addColumn<QStringList>("existentes");
    QTest::addColumn<QString>("texto");

    // No friction and no praise: the labels play no part, and an empty list of skills is written
    // as "none".
    QTest::newRow("sem atrito, produto, sem skills")
        << true << false << QStringList{} << std::optional<QString>() << QStringList{}
        << abertura + semAtritoTexto + u"Skills that already exist: none"_s + formato + produto +
               fim;
    // The labels go into the sentence joined with a comma, "build, cliques", as do the names of
    // the skills. The personal flag changes nothing but the privacy text.
    QTest::newRow("com atrito, pessoal")
        << false << true << QStringList{u"build"_s, u"cliques"_s} << std::optional<QString>()
        << QStringList{u"a-skill"_s, u"b-skill"_s}
        << abertura +
               u"This job had friction (build, cliques). Did you hit a problem whose fix was NOT "
               u"obvious — a build or type error, a library quirk, a browser behaviour, a layout "
               u"or test trap — that would save time in FUTURE, DIFFERENT apps?\n"_s +
               u"Skills that already exist: a-skill, b-skill"_s + formato + pessoal + fim;
    // Praise wins over the other two openings; 250 characters are quoted as 200.
    const QString elogio = QString(200, u'a') + QString(50, u'b');
    // The cut falls exactly where the letter changes, so a single b in the prompt, or one a
    // missing, would show a limit other than 200.
    QTest::newRow("elogio longo")
        << true << false << QStringList{u"build"_s} << std::optional<QString>(elogio)
        << QStringList{u"x"_s}
        << abertura +
               u"The person just THANKED you for the job you finished right before this, in "
               u"their own words: \""_s +
               QString(200, u'a') +
               u"\".\nThat job went well and it is the knowledge worth keeping: the order of the "
               u"steps you followed, the trap you avoided, where the page or the app hides the "
               u"control, what you checked before saying it was done, and what the person wanted "
               u"that you would have to be told again next time.\nWrite the skill about THAT job "
               u"— not about the last exchange, which was only the thank-you. If the job was "
               u"trivial (one obvious command, nothing that would be repeated), reply exactly "
               u"NONE.\n"_s +
               u"Skills that already exist: x"_s + formato + produto + fim;
}

void TestColheita::mensagemDaColheita() {
    QFETCH(bool, semAtrito);
    QFETCH(bool, ehPessoal);
    QFETCH(QStringList, etiquetas);
    QFETCH(std::optional<QString>, elogio);
    QFETCH(QStringList, existentes);
    QFETCH(QString, texto);
    QCOMPARE(
        ColheitaENotas::mensagemDaColheita(semAtrito, ehPessoal, etiquetas, elogio, existentes),
        texto);
}

void TestColheita::lerSkill_data() {
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<std::optional<Skill>>("skill");
    // The keys are the ones later sent to the service. The body loses the newline at its end.
    const Skill vite{{u"nome"_s, u"vite-base-path"_s},
                     {u"descricao"_s, u"Blank page after deploy. Use when ..."_s},
                     {u"corpo"_s, u"# Vite base\nSet base: './'."_s}};
    // Blanks before the fence and a language after it are accepted, and the closing fence does not
    // end up in the body.
    QTest::newRow("cercada, nome em maiúsculas, descrição entre aspas")
        << u"  ```markdown\n"_s + skillBoa + u"```\n"_s << std::optional<Skill>(vite);
    QTest::newRow("sem cerca") << skillBoa << std::optional<Skill>(vite);
    // Blanks and tabs after the dashes, and around the values, are ignored.
    QTest::newRow("brancos depois dos ---")
        << u"---  \nname:   minha-skill  \ndescription: faz x\n---\t\ncorpo"_s
        << std::optional<Skill>(Skill{{u"nome"_s, u"minha-skill"_s},
                                      {u"descricao"_s, u"faz x"_s},
                                      {u"corpo"_s, u"corpo"_s}});
    // Without the closing line there is no telling where the header ends, so the whole reply is
    // refused; no part of it is used.
    QTest::newRow("sem o --- de fechar")
        << u"---\nname: x\ndescription: y\n# Title\nbody"_s << std::optional<Skill>();
    // A blank body or a blank name makes the skill unusable, and the reader returns nothing, not a
    // half-filled map.
    QTest::newRow("corpo vazio") << u"---\nname: x\ndescription: y\n---\n   \n"_s
                                 << std::optional<Skill>();
    QTest::newRow("nome vazio") << u"---\nname:   \ndescription: y\n---\nbody"_s
                                << std::optional<Skill>();
    // The block has to open the reply: an introduction before it is enough to refuse it.
    QTest::newRow("texto antes") << u"Here it is:\n"_s + skillBoa << std::optional<Skill>();
    // To the reader this is just a reply without a skill; colherSkill is what tells it apart from
    // a malformed one in the trail.
    QTest::newRow("NONE") << u"NONE"_s << std::optional<Skill>();
}

void TestColheita::lerSkill() {
    QFETCH(QString, resposta);
    QFETCH(std::optional<Skill>, skill);
    QCOMPARE(ColheitaENotas::lerSkill(resposta), skill);
}

void TestColheita::modeloCurto() {
    AmbienteTeste amb;
    ServicoFalso servico;
    servico.usarComoServico();
    servico.imitarServico();
    MotorDaColheita motor(amb.raiz(), false);
    // Before the agent's configuration is written there is no model map.
    QCOMPARE(motor.colheita.modeloCurto(u"maximo"_s), u"maximo"_s);
    aguardar(motor.partida.escreverConfig(u"tv_chave-de-teste"_s));
    QCOMPARE(motor.colheita.modeloCurto(u"maximo"_s), u"maximo-curto"_s);
    QCOMPARE(motor.colheita.modeloCurto(u"pesado"_s), u"pesado-curto"_s);
    // A level the map does not know is returned as it came, the same fallback as with no map at
    // all.
    QCOMPARE(motor.colheita.modeloCurto(u"outro"_s), u"outro"_s);
}

// --- The engine's side -------------------------------------------------------------------------

void TestColheita::skillGravadaViraNota() {
    // The script expects the short model, so the configuration must be written before the harvest
    // starts.
    Bancada b(lado(u"tolvendo/equilibrado-curto"_s, u"```\n"_s + skillBoa + u"```"_s));
    // Added out of order on purpose: the prompt has to list the names sorted. They go in before
    // escreverConfig, because the list is read from the start part.
    b.servico.dados().skills << QJsonObject{{u"nome"_s, u"z-antiga"_s}}
                             << QJsonObject{{u"nome"_s, u"a-antiga"_s}};
    aguardar(b.motor->partida.escreverConfig(u"tv_chave-de-teste"_s));

    // The arguments are the model level, whether the job ran without friction, the friction labels
    // and the praise.
    aguardar(b.motor->colheita.colherSkill(u"equilibrado"_s, false, {u"build"_s}, std::nullopt));

    // The note has no blank after the colon, while the trail line does; the two formats are
    // separate and both are exact.
    QVERIFY2(notasDe(b.motor->base) == QStringList{u"skill:vite-base-path"_s},
             qPrintable(b.estado()));
    QCOMPARE(linhasCom(b.motor->base, u"skill:"_s),
             QStringList{u"skill: vite-base-path → gravada na conta"_s});
    const QJsonObject salva{{u"nome"_s, u"vite-base-path"_s},
                            {u"descricao"_s, u"Blank page after deploy. Use when ..."_s},
                            {u"corpo"_s, u"# Vite base\nSet base: './'."_s}};
    // Exactly one save, holding the cleaned fields: the name in lower case, the description
    // without quotes, the body trimmed.
    QCOMPARE(b.salvas(), QList<QJsonObject>{salva});
    // One prompt was sent, and it is the text the static function builds from the same arguments,
    // with the sorted names as its list.
    QCOMPARE(roteiro::textosDosPrompts(*b.falso),
             QStringList{ColheitaENotas::mensagemDaColheita(
                 false, false, {u"build"_s}, std::nullopt,
                 {u"a-antiga"_s, u"pipeline-de-app"_s, u"z-antiga"_s})});
    // The side reply stayed out of the turn's.
    QCOMPARE(b.motor->base.transcricao().resposta(), QString());
    // The side session has to be over by the time the harvest returns, not merely have kept its
    // reply apart.
    QVERIFY(!b.motor->base.transcricao().sessaoLateral());
}

void TestColheita::respostasSemSkill_data() {
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<QString>("linha");
    // Blanks before the word and an explanation after it still count as NONE.
    QTest::newRow("NONE") << u"  NONE — nothing new here"_s << u"skill: nada novo"_s;
    QTest::newRow("fora do formato")
        << u"---\nname: x\ndescription: y\nbody"_s << u"skill: resposta fora do formato"_s;
}

void TestColheita::respostasSemSkill() {
    QFETCH(QString, resposta);
    QFETCH(QString, linha);
    // No configuration is written here, so there is no model map and the level goes out as
    // tolvendo/rapido, without the short suffix.
    Bancada b(lado(u"tolvendo/rapido"_s, resposta));
    aguardar(b.motor->colheita.colherSkill(u"rapido"_s, true, {}, std::nullopt));
    // One line for the reason, and then neither a save nor a note: the harvest stops at the
    // reader.
    QCOMPARE(linhasCom(b.motor->base, u"skill:"_s), QStringList{linha});
    QVERIFY(notasDe(b.motor->base).isEmpty());
    QVERIFY(b.salvas().isEmpty());
}

void TestColheita::servicoRecusaOuSome_data() {
    QTest::addColumn<int>("status"); // 0: the service is gone
    QTest::addColumn<QString>("linha");
    // The refusal comes with status 200, so it has to be found in the body, whose "erro" text ends
    // up in the trail line.
    QTest::newRow("erro do serviço") << 200 << u"skill: vite-base-path → limite_de_skills"_s;
    QTest::newRow("sem rede") << 0 << u"skill: vite-base-path → sem rede"_s;
}

void TestColheita::servicoRecusaOuSome() {
    QFETCH(int, status);
    QFETCH(QString, linha);
    Bancada b(lado(u"tolvendo/rapido"_s, skillBoa));
    // Both changes come after the bench is built, because its constructor installs the imitated
    // service. The agent still answers with a good skill in either row, so it is the save that
    // fails.
    if (status)
        b.servico.rota("POST", u"/api/app.php?acao=skill_salvar"_s,
                       RespostaFalsa::json({{u"erro"_s, u"limite_de_skills"_s}}, status));
    else
        b.amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
    aguardar(b.motor->colheita.colherSkill(u"rapido"_s, true, {}, std::nullopt));
    // The line names the skill as well as the reason, so the trail still tells which one was not
    // kept.
    QCOMPARE(linhasCom(b.motor->base, u"skill:"_s), QStringList{linha});
    QVERIFY(notasDe(b.motor->base).isEmpty());
}

void TestColheita::turnoCanceladoNaoGanhaNota() {
    // The person stops the turn while the harvest's prompt runs: the agent still gave a whole
    // skill, which is kept in the account, and the stopped turn shows no note.
    Bancada b({F::espera({{"method"_L1, u"session/set_config_option"_s}}), F::responde(),
               F::espera({{"method"_L1, u"session/prompt"_s}}, u"prompt"_s),
               roteiro::pedaco(skillBoa, u"m1"_s), F::espera({{"method"_L1, u"session/cancel"_s}}),
               roteiro::fimDoPrompt(u"cancelled"_s, u"prompt"_s)});
    BaseDoMotor& base = b.motor->base;
    // Built over the same base as the harvest, which is how a cancel asked of one reaches the
    // other.
    Intervencoes intervencoes(base);
    // Arms the cancel and sets the working state by hand, as no turn is running to do it.
    base.armarCancelamento();
    base.definirEstado(EstadoMotor::trabalhando);

    // Kept in a variable, since the cancel has to come while the harvest is still waiting for its
    // prompt to end.
    QCoro::Task<> colheita = b.motor->colheita.colherSkill(u"rapido"_s, true, {}, std::nullopt);
    // The script sends the skill in a single piece and then waits for the cancel, so a side reply
    // that is no longer empty is already complete.
    TV_ESPERAR(!base.transcricao().respostaLateral().isEmpty(), 10000, b.estado());
    aguardar(intervencoes.cancelar());
    // The prompt ends as cancelled, and the harvest goes on from there to read and save what had
    // arrived.
    aguardar(std::move(colheita));
    base.desarmarCancelamento();

    QCOMPARE(linhasCom(base, u"skill:"_s),
             QStringList{u"skill: vite-base-path → gravada na conta"_s});
    // The save and the missing note together are the rule: a cancel takes away what the turn
    // shows, not what was learned.
    QCOMPARE(b.salvas().size(), 1);
    QVERIFY(notasDe(base).isEmpty());
}

void TestColheita::promptQueFalhaCancelaEGuarda() {
    // The side prompt fails after a whole skill arrived: it is cancelled on the agent's side,
    // and the skill is still saved.
    Bancada b(
        {F::espera({{"method"_L1, u"session/set_config_option"_s}}), F::responde(),
         F::espera({{"method"_L1, u"session/prompt"_s}}, u"prompt"_s),
         roteiro::pedaco(skillBoa, u"m1"_s),
         F::envia({{"jsonrpc"_L1, u"2.0"_s},
                   {"id"_L1, u"$id:prompt"_s},
                   {"error"_L1, QJsonObject{{"code"_L1, -32603}, {"message"_L1, u"caiu"_s}}}}),
         F::espera({{"method"_L1, u"session/cancel"_s},
                    {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_1"_s}}}})});
    // The error reaches the engine after the piece of text, so the skill is complete when the
    // prompt fails.
    aguardar(b.motor->colheita.colherSkill(u"rapido"_s, true, {}, std::nullopt));

    // The order counts: the failure is recorded first, with the agent's own message, and the save
    // follows.
    QCOMPARE(
        linhasCom(b.motor->base, u"skill:"_s),
        (QStringList{u"skill: colheita: caiu"_s, u"skill: vite-base-path → gravada na conta"_s}));
    // Unlike in the stopped turn, the note is there: the prompt failed but nobody cancelled the
    // turn.
    QCOMPARE(notasDe(b.motor->base), QStringList{u"skill:vite-base-path"_s});
    // Nothing answers a session/cancel, so the agent's process may read it after the harvest has
    // returned; hence a wait and not a direct check.
    TV_ESPERAR(!comMetodo(b.falso->recebidas(), u"session/cancel"_s).isEmpty(), 5000, b.estado());
}

void TestColheita::semAgenteNadaAcontece() {
    AmbienteTeste amb;
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    // The engine base can support a harvest directly; the struct above is needed only where a test
    // writes the configuration.
    ColheitaENotas colheita(motor);
    // Praise would be a reason to harvest, but without a client there is nobody to ask, and not
    // even a trail line is left.
    aguardar(colheita.colherSkill(u"rapido"_s, true, {}, u"obrigado!"_s));
    QVERIFY(motor.trilha().isEmpty());
    QVERIFY(motor.transcricao().passos().isEmpty());
}

// Gives the tests a QCoreApplication without a display; the .moc include after it holds the
// meta-object code of the class defined here.
QTEST_GUILESS_MAIN(TestColheita)
#include "test_colheita.moc"
