// ctest-labels: motor
// Whole turns of the engine: enviar, conversarSobre and construirOPlano against the scripted fake
// agent that the engine starts itself, with the fake service and its model endpoint behind the
// direct chat. What the agent received, the outcome, the steps, the state and the last turn.
#include "agente/acp/acp_cliente.h"
#include "agente/contexto_do_turno.h"
#include "agente/motor/motor.h"
#include "base/costuras.h"
#include "fakes/agente_falso.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/cofre.h"
#include "nucleo/config_remota.h"
#include "nucleo/estilos.h"
#include "nucleo/guardar.h"
#include "nucleo/modo_agente.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/partida_teste.h"
#include "support/roteiro_do_agente.h"
#include "support/transporte_acp.h"
#include "support/trilha_teste.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

// The data tables below carry both enums as columns, which Qt Test stores as meta types.
Q_DECLARE_METATYPE(Desfecho)
Q_DECLARE_METATYPE(ModoDoAgente)

namespace {

using F = AgenteFalso;
using roteiro::ateAbrir;
using roteiro::fimDoPrompt;
using roteiro::mais;
using roteiro::pedaco;
using roteiro::textosDosPrompts;

// No script of the fake agent ever says this sentence, so finding it in a reply proves that the
// direct chat answered in the agent's place.
const QString respostaDireta = u"Resposta direta do modelo."_s;

// The first line is what the tests search for in a prompt to learn whether the conversation was
// sent along.
const Historico historicoDeTeste{
    {u"usuario"_s, u"Quero um app de receitas"_s},
    {u"ia"_s, u"Claro! Já comecei as telas."_s},
};

QString compacto(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Without `valor` the "value" key is left out, and the expectation then holds for whatever value
// the engine sends. That is how turno can wait for the model option without knowing the model,
// while the mode option is expected with its exact value.
QJsonObject opcao(const QString& id, const QString& valor = {}) {
    QJsonObject params{{"sessionId"_L1, u"ses_1"_s}, {"configId"_L1, id}};
    if (!valor.isEmpty())
        params.insert("value"_L1, valor);
    return {{"method"_L1, u"session/set_config_option"_s}, {"params"_L1, params}};
}

// One turn as the fake agent sees it, strictly in this order: the model option, the mode
// option when `modo` is given, then the prompt (saved as "p"), `durante`, and the prompt's
// end with `motivo` (none: `durante` ends it).
QJsonArray turno(const QJsonArray& durante, const QString& motivo = u"end_turn"_s,
                 const QString& modo = {}) {
    // The model option is expected at the start of each turn, the mode only when the caller names
    // one. As the order is strict, an extra or missing option stops the script before the prompt,
    // and the test sees it as a failed turn.
    QJsonArray r{F::espera(opcao(u"model"_s)), F::responde()};
    if (!modo.isEmpty())
        r << F::espera(opcao(u"mode"_s, modo)) << F::responde();
    r << F::espera({{"method"_L1, u"session/prompt"_s}}, u"p"_s);
    r = mais(r, durante);
    // With an empty `motivo` the prompt gets no end from here. `durante` must then answer it with
    // an error or end the process, unless the test wants the prompt left open, as
    // fecharNoMeioDoPromptDeixaFechado does.
    if (!motivo.isEmpty())
        r << fimDoPrompt(motivo);
    return r;
}

QJsonArray pedacos(const QStringList& textos) {
    QJsonArray r;
    for (const QString& t : textos)
        r << pedaco(t);
    return r;
}

// Gathers in one text whatever may explain a failed check: state and error code, steps, reply,
// trail and, if given, what the fake read, each message cut at 300 characters. It is a picture of
// one moment, so the tests take it after the turn has been awaited.
QString descrever(const BaseDoMotor& motor, const AgenteFalso* falso = nullptr) {
    QStringList r{u"state: "_s + textoDoEstado(motor.estado()) + u" "_s +
                  motor.erro().value_or(u"-"_s)};
    r << u"steps:"_s;
    for (const Passo& p : motor.transcricao().passos())
        r << compacto(p.paraJson());
    r << u"reply: "_s + motor.transcricao().resposta() << u"trail:"_s << motor.trilha();
    if (falso) {
        r << u"the fake read:"_s;
        for (const QJsonObject& m : falso->recebidas())
            r << compacto(m).left(300);
    }
    return r.join(u'\n');
}

QString descrever(const Motor& motor, const AgenteFalso* falso = nullptr) {
    return descrever(motor.base(), falso);
}

// The skill harvest's view of the engine, which forwards to the base; with `falhar` set the
// names of the skills cannot be read, a failure that nothing after the prompt catches.
class ApoioDaColheitaQueFalha : public ApoioDaColheita {
public:
    explicit ApoioDaColheitaQueFalha(BaseDoMotor& base) : m_base(base) {}
    // Off at first, so that the parts can be built over this object; the test switches it on
    // before it sends the turn.
    bool falhar = false;

    const PastaDoProjeto& pastaDoProjeto() const override { return m_base.pastaDoProjeto(); }
    bool pessoal() const override { return m_base.pessoal(); }
    AcpCliente* cliente() const override { return m_base.cliente(); }
    const std::optional<QString>& sessao() const override { return m_base.sessao(); }
    // The only method that does more than forward. It throws an ordinary std::exception out of the
    // harvest, which runs after the prompt has already ended well.
    const QSet<QString>& skills() const override {
        if (falhar)
            throw std::runtime_error("skills ilegíveis");
        return m_base.skills();
    }
    const QJsonObject& modelos() const override { return m_base.modelos(); }
    void anotar(const QString& linha) override { m_base.anotar(linha); }
    void avisarMudanca() override { m_base.avisarMudanca(); }
    Transcricao& transcricao() override { return m_base.transcricao(); }
    bool cancelado() const override { return m_base.cancelado(); }
    const LimitesDoMotor& limites() const override { return m_base.limites(); }

private:
    BaseDoMotor& m_base;
};

// The engine's parts wired as Motor wires them, over a base the test sets up itself.
struct MotorMontado {
    // The order of these members matters. Each one takes references to members above it, C++
    // builds them in the order of declaration and destroys them in reverse, so moving one above
    // something it uses would hand it an object that does not exist yet.
    BaseDoMotor base;
    Intervencoes intervencoes{base};
    AntesDoTurno antes{base, intervencoes};
    TestesDaQualidade testes{base};
    PortaoDeQualidade portao{base, testes};
    IconeECapa imagem{base};
    ApoioDaColheitaQueFalha apoioDaColheita{base};
    ColheitaENotas colheita{apoioDaColheita};
    DepoisDoPrompt depois{base, portao, imagem, colheita};
    Turno turno{base, antes, depois};

    MotorMontado(QString pasta, QString id, QString idioma, bool pessoal)
        : base(std::move(pasta), std::move(id), std::move(idioma), pessoal) {}
};

// A test's world: temporary folders, the fake service with its model endpoint as the
// application's service, and a project folder.
struct Bancada {
    // Members are built from top to bottom: the project path needs the temporary folder and the
    // model endpoint needs the service. Being declared last, the fake and the list go first when
    // the bench is destroyed.
    AmbienteTeste amb;
    ServicoFalso servico;
    ModeloFalso modelo{servico};
    QString projeto = amb.raiz() + u"/projeto"_s;
    // Empty until agente() is called. A later call replaces the fake, and the messages read by the
    // earlier one are lost with it, so a test must finish its checks on the old fake before that.
    std::optional<AgenteFalso> falso;
    // What the work after a build turn's prompt was given, one entry per call.
    QStringList depoisDoPrompt;

    Bancada() {
        servico.usarComoServico();
        QDir().mkpath(projeto);
        modelo.definirPadrao(RespostaModelo::deTexto(respostaDireta));
        // The hook notes only the first of its three texts, the request. It holds `this`, so a
        // Bancada must stay where it was built. errosDoPrompt puts a hook that throws in its
        // place.
        costuras().aoTrabalharDepoisDoPrompt = [this](const QString& pedido, const QString&,
                                                      const QString&) { depoisDoPrompt << pedido; };
    }
    // The agent program the engine starts (again) from now on plays `roteiro`. The first call
    // also makes the rest of the start ready (key, settings, stand-in files).
    void agente(const QJsonArray& roteiro) {
        // Has to be read before emplace, after which the optional is filled in any case. The
        // program is made anew on each call, so that the next start plays the new script; key and
        // settings stand from the first call.
        const bool primeiro = !falso;
        falso.emplace(amb.raiz(), roteiro);
        const QString programa = programaDoAgenteFalso(amb, *falso);
        if (primeiro)
            prepararPartida(amb, programa);
    }
};

} // namespace

class TestMotorTurno : public QObject {
    Q_OBJECT
private slots:
    // Called around each data row as well, so that Guardar is closed before a row makes its
    // folders and again after they are gone.
    void init() { Guardar::fechar(); }
    void cleanup() { Guardar::fechar(); }

    void desfechos_data();
    void desfechos();
    void promptComContextoDoProjeto();
    void conversaSobreCartaoRecusaFerramentas();
    void errosDoPrompt_data();
    void errosDoPrompt();
    void agenteMortoNoPromptAbreOutroNaVez();
    void fecharNoMeioDoPromptDeixaFechado();
    void morteEFalhaEmQualquerOrdem_data();
    void morteEFalhaEmQualquerOrdem();
    void falhaDepoisDoPromptTerminaOTurno();
    void agenteAusenteRespondePeloChat_data();
    void agenteAusenteRespondePeloChat();
    void historicoSoUmaVezPorSessao();
    void elogioPeloTurnoAnterior_data();
    void elogioPeloTurnoAnterior();
    void modeloDaVez_data();
    void modeloDaVez();
    void modoDoAgente_data();
    void modoDoAgente();
    void cancelarAntesDoPrompt_data();
    void cancelarAntesDoPrompt();
    void estiloVaiEAnexosSaem_data();
    void estiloVaiEAnexosSaem();
    void construirOPlano();
};

void TestMotorTurno::desfechos_data() {
    // Each row gives what the agent streams and how it ends, and then what the marks in double
    // brackets must lead to. The reply buffer keeps the marks as they came; it is the outcome, the
    // title and planoDescartado that show they were read.
    QTest::addColumn<QStringList>("pedacos");
    QTest::addColumn<QString>("motivo");     // how the agent ends the prompt
    QTest::addColumn<bool>("planoPendente"); // a plan waits on screen
    QTest::addColumn<bool>("cancelar");      // the person stops after the last piece
    QTest::addColumn<Desfecho>("desfecho");
    QTest::addColumn<QString>("titulo");      // of the asked project; "" for none
    QTest::addColumn<bool>("descartado");     // planoDescartado
    QTest::addColumn<QString>("resposta");    // the reply buffer at the end
    QTest::addColumn<bool>("depoisDoPrompt"); // the work after the prompt ran

    // Two marks in one reply: the project mark wins over [[plano]], and its text after the colon
    // becomes the title, here "Loja de Bolos".
    const QString projeto = u"Isso pede um app só dele. [[projeto: Loja de Bolos]] [[plano]]"_s;
    QTest::newRow("projeto com nome e plano")
        << QStringList{projeto} << u"end_turn"_s << false << false << Desfecho::precisaProjeto
        << u"Loja de Bolos"_s << false << projeto << true;
    // The plan comes in two pieces, and the mark is in the second. The outcome must therefore be
    // read from the joined reply and not from single pieces.
    QTest::newRow("plano pronto") << QStringList{u"1. Tela inicial\n"_s,
                                                 u"2. Carrinho\n\n[[plano-pronto]]"_s}
                                  << u"end_turn"_s << false << false << Desfecho::plano << QString()
                                  << false << u"1. Tela inicial\n2. Carrinho\n\n[[plano-pronto]]"_s
                                  << true;
    // [[construir]] counts as an approval only because a plan is waiting. The row further down
    // that sends the same mark without a waiting plan does not end in `aprovar`.
    QTest::newRow("plano pendente aprovado")
        << QStringList{u"Vamos construir. [[plano]] [[construir]]"_s} << u"end_turn"_s << true
        << false << Desfecho::aprovar << QString() << false
        << u"Vamos construir. [[plano]] [[construir]]"_s << true;
    // [[sem-plano]] has a double effect: it marks the waiting plan as dropped, and the turn still
    // counts as ordinary work, since the text says something was done.
    QTest::newRow("plano pendente descartado")
        << QStringList{u"Mudei só a cor. [[sem-plano]]"_s} << u"end_turn"_s << true << false
        << Desfecho::obra << QString() << true << u"Mudei só a cor. [[sem-plano]]"_s << true;
    QTest::newRow("texto simples")
        << QStringList{u"Pronto, "_s, u"mudei a cor."_s} << u"end_turn"_s << false << false
        << Desfecho::obra << QString() << false << u"Pronto, mudei a cor."_s << true;
    // With no plan waiting, the mark is all there is and leaves no words for the person. The turn
    // is then treated as unanswered: the direct chat replies, its text replaces the buffer and the
    // outcome is a conversation. The work after the prompt runs all the same.
    QTest::newRow("só construir sem plano pendente")
        << QStringList{u"[[construir]]"_s} << u"end_turn"_s << false << false << Desfecho::conversa
        << QString() << false << respostaDireta << true;
    // A refusal keeps its text and the outcome `obra`, but skips the work after the prompt and
    // adds an error step whose text is "refusal".
    QTest::newRow("recusa") << QStringList{u"Não posso fazer isso."_s} << u"refusal"_s << false
                            << false << Desfecho::obra << QString() << false
                            << u"Não posso fazer isso."_s << false;
    // The two cancelled rows differ in what had arrived. A finished plan survives the stop and is
    // still offered; half a sentence is dropped, leaving an empty buffer, no steps and the outcome
    // of a conversation.
    QTest::newRow("cancelado com plano pronto")
        << QStringList{u"1. Tela inicial\n[[plano-pronto]]"_s} << u"cancelled"_s << false << true
        << Desfecho::plano << QString() << false << u"1. Tela inicial\n[[plano-pronto]]"_s << false;
    QTest::newRow("cancelado no meio do texto")
        << QStringList{u"Comecei a mexer"_s} << u"cancelled"_s << false << true
        << Desfecho::conversa << QString() << false << QString() << false;
}

void TestMotorTurno::desfechos() {
    QFETCH(QStringList, pedacos);
    QFETCH(QString, motivo);
    QFETCH(bool, planoPendente);
    QFETCH(bool, cancelar);
    QFETCH(Desfecho, desfecho);
    QFETCH(QString, titulo);
    QFETCH(bool, descartado);
    QFETCH(QString, resposta);
    QFETCH(bool, depoisDoPrompt);

    Bancada b;
    // The leading :: is needed because QFETCH has just declared a local variable with the same
    // name, which hides the function.
    QJsonArray durante = ::pedacos(pedacos);
    // The fake ends the prompt only after it has read session/cancel, so a cancelled row can
    // finish only if the stop really reaches the agent.
    if (cancelar)
        durante << F::espera({{"method"_L1, u"session/cancel"_s}});
    b.agente(mais(ateAbrir(), turno(durante, motivo)));
    Historico historico = historicoDeTeste;
    if (planoPendente)
        historico << Fala{u"plano"_s, u"1. Tela inicial\n2. Carrinho"_s};
    const QString pedido = u"Faça a tela de pedidos"_s;

    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    auto turnoDaVez = motor.enviar(pedido, {}, historico, u"auto"_s, std::nullopt, u"auto"_s,
                                   {.novo = false, .planoPendente = planoPendente});
    // Checked without awaiting anything first: the turn has to count as busy as soon as enviar
    // returns, so that nothing can start beside it in the meantime.
    QVERIFY(motor.ocupado());
    if (cancelar) {
        // The stop may come only once each piece is in the reply. Cancelled earlier, the row with
        // the finished plan could lose its mark and end with another outcome from run to run.
        TV_ESPERAR(motor.transcricao().resposta() == pedacos.join(QString()), 20000,
                   descrever(motor, &*b.falso));
        aguardar(motor.cancelar());
    }
    const Desfecho visto = aguardar(std::move(turnoDaVez));
    const QString estado = descrever(motor, &*b.falso);

    QVERIFY2(textoDoDesfecho(visto) == textoDoDesfecho(desfecho), qPrintable(estado));
    QVERIFY2(motor.transcricao().resposta() == resposta, qPrintable(estado));
    QVERIFY2(motor.estado() == EstadoMotor::pronto && !motor.erro(), qPrintable(estado));
    QVERIFY(!motor.ocupado());
    // After the turn nothing of it may linger: a cancellation signal left behind would point to a
    // turn that is over, and a start time would make it look as if it were still running.
    QCOMPARE(motor.base().sinalDeCancelamento(), nullptr);
    QCOMPARE(motor.inicio(), std::nullopt);
    QCOMPARE(motor.tituloDoProjeto().value_or(QString()), titulo);
    // What is kept for the new project is the request together with the conversation, not the bare
    // sentence, since the new project begins without this history.
    if (!titulo.isEmpty())
        QCOMPARE(motor.pedidoDeProjeto(), std::optional(pedidoComContexto(pedido, historico)));
    else
        QCOMPARE(motor.pedidoDeProjeto(), std::nullopt);
    QCOMPARE(motor.planoDescartado(), descartado);
    QCOMPARE(b.depoisDoPrompt.size(), depoisDoPrompt ? 1 : 0);

    const UltimoTurno& ultimo = motor.turno().ultimoTurno();
    // The last turn knows only whether the person stopped it. In the refusal row it therefore says
    // "end_turn", and the refusal itself is found in the error step.
    QCOMPARE(ultimo.motivo, cancelar ? u"cancelled"_s : u"end_turn"_s);
    QCOMPARE(ultimo.pedido, pedido);
    QCOMPARE(ultimo.resposta, resposta);
    QVERIFY(ultimo.semFerramentaAberta);

    const QStringList prompts = textosDosPrompts(*b.falso);
    QCOMPARE(prompts.size(), 1);
    // The waiting plan goes into the prompt between <<< and >>>, so that the agent can tell its
    // text from the request.
    if (planoPendente)
        QVERIFY2(prompts[0].contains(u"<<<\n1. Tela inicial\n2. Carrinho\n>>>"_s),
                 qPrintable(prompts[0]));
    if (depoisDoPrompt)
        // The work after the prompt gets the request as the prompt wrapped it.
        QVERIFY2(prompts[0].startsWith(b.depoisDoPrompt[0]) &&
                     b.depoisDoPrompt[0].contains(u"New request:\n"_s + pedido),
                 qPrintable(b.depoisDoPrompt[0]));

    if (motivo == u"refusal"_s) {
        QCOMPARE(motor.passos().last().tipo, TipoPasso::erro);
        QCOMPARE(motor.passos().last().texto, u"refusal"_s);
    }
    if (cancelar && desfecho == Desfecho::conversa)
        QVERIFY2(motor.passos().isEmpty(), qPrintable(estado));
    if (resposta == respostaDireta) {
        // The emergency answer stands alone and goes to the next prompt as history.
        QVERIFY2(motor.passos().isEmpty(), qPrintable(estado));
        // The agent's session has not seen this exchange, so the pair is kept to be sent with the
        // next prompt; historicoSoUmaVezPorSessao follows it there.
        QCOMPARE(motor.turno().falasPendentes(),
                 (Historico{{u"usuario"_s, pedido}, {u"ia"_s, respostaDireta}}));
        QVERIFY(motor.trilha().contains(u"emergência: credencial presente"_s));
        QVERIFY(ModeloFalso::textoDoUsuario(b.modelo.pedidos().last()).contains(pedido));
    } else {
        QVERIFY(motor.turno().falasPendentes().isEmpty());
        // In the remaining rows the agent gave the answer itself, so the model endpoint must not
        // have been asked even once.
        QVERIFY(b.modelo.pedidos().isEmpty());
    }
    if (desfecho == Desfecho::precisaProjeto)
        QVERIFY(motor.trilha().contains(
            u"a IA pediu um projeto novo (Loja de Bolos) — esperando a pessoa"_s));
    else
        QVERIFY2(!linhasCom(motor, u"decidido pela IA: "_s).isEmpty(), qPrintable(estado));
    aguardar(motor.fechar());
}

void TestMotorTurno::promptComContextoDoProjeto() {
    Bancada b;
    // The sizes return in the file tree of the prompt: this line has 11 characters and a line
    // break, hence 12 B, and package.json has 3 B. AGENTS.md is left out of that tree and named by
    // the closing note instead.
    escreverArquivo(b.projeto + u"/index.html"_s, "<h1>oi</h1>\n");
    escreverArquivo(b.projeto + u"/package.json"_s, "{}\n");
    escreverArquivo(b.projeto + u"/AGENTS.md"_s, "Use tabs.\n");
    const QString anexo = b.amb.raiz() + u"/lista.txt"_s;
    escreverArquivo(anexo, "ovos\nleite\n");
    b.agente(mais(ateAbrir(), turno(pedacos({u"Feito."_s}))));

    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    // The fourth argument is the effort and the last one the level; "alto" and "rapido" meet again
    // in the model option as tolvendo/rapido-alto. The trail line counts the 17 characters of the
    // request and the single attachment.
    const Desfecho d =
        aguardar(motor.enviar(u"Use a lista anexa"_s, {Anexo(anexo)}, {}, u"alto"_s, std::nullopt,
                              u"rapido"_s, {.novo = true, .planoPendente = false}));
    const QString estado = descrever(motor, &*b.falso);
    QVERIFY2(d == Desfecho::obra, qPrintable(estado));

    QVERIFY2(
        motor.trilha().contains(
            u"enviar: projeto=p1 17 caracteres novo=true plano=false anexos=1 contexto=false"_s),
        qPrintable(estado));
    QVERIFY2(motor.trilha().contains(u"anexos: lista.txt (resource)"_s), qPrintable(estado));
    const QList<QJsonObject> prompts = comMetodo(b.falso->recebidas(), u"session/prompt"_s);
    QCOMPARE(prompts.size(), 1);
    const QJsonArray blocos = prompts[0]["params"_L1]["prompt"_L1].toArray();
    // The attachment travels as a block of its own after the text, so the text block can be
    // compared word for word.
    QCOMPARE(blocos.size(), 2);
    QCOMPARE(blocos[1]["type"_L1].toString(), u"resource"_s);
    // Without history the request goes as it is, then the tree, then the note naming the
    // person's own memory file.
    QCOMPARE(blocos[0]["text"_L1].toString(),
             u"Use a lista anexa\n\n[Platform note] Files in the project now:\n"_s
             u"index.html (12 B)\npackage.json (3 B)\n"_s
             u"Read only the files this request touches, several at once."_s +
                 ControleDeQualidade::notaDoArquivo(u"AGENTS.md"_s));
    const QList<QJsonObject> opcoes =
        comMetodo(b.falso->recebidas(), u"session/set_config_option"_s);
    // One option call for the whole turn, the model's. The mode is not sent, because no agent mode
    // was chosen in this test.
    QCOMPARE(opcoes.size(), 1);
    QCOMPARE(opcoes[0]["params"_L1]["value"_L1].toString(), u"tolvendo/rapido-alto"_s);

    // A product project gets its ignore file before the prompt, and its snapshot.
    QVERIFY(QFileInfo::exists(b.projeto + u"/.ignore"_s));
    QVERIFY(motor.portao().retratoDaFonte() &&
            motor.portao().retratoDaFonte()->contains(u"index.html"_s));
    QVERIFY(motor.base().sessaoIniciada());
    QCOMPARE(motor.turno().ultimoTurno().tokens, 0);
    aguardar(motor.fechar());
}

void TestMotorTurno::conversaSobreCartaoRecusaFerramentas() {
    Bancada b;
    escreverArquivo(b.projeto + u"/index.html"_s, "<h1>oi</h1>\n");
    const QJsonArray opcoes{
        QJsonObject{
            {"optionId"_L1, u"once"_s}, {"kind"_L1, u"allow_once"_s}, {"name"_L1, u"Sim"_s}},
        QJsonObject{
            {"optionId"_L1, u"reject"_s}, {"kind"_L1, u"reject_once"_s}, {"name"_L1, u"Não"_s}}};
    const QJsonObject pergunta{
        {"sessionId"_L1, u"ses_1"_s},
        {"options"_L1, opcoes},
        {"toolCall"_L1, QJsonObject{{"toolCallId"_L1, u"call_1"_s},
                                    {"kind"_L1, u"execute"_s},
                                    {"title"_L1, u"bash"_s},
                                    {"rawInput"_L1, QJsonObject{{"command"_L1, u"ls"_s}}}}}};
    // The mark at the end is bait: in a turn sent with enviar it would give the outcome `plano`,
    // as the table of desfechos shows.
    const QString fala = u"Posso criar telas e lojas. O que você quer? [[plano-pronto]]"_s;
    // The fake asks for a file, a terminal and a permission, and waits for the answer to each
    // before it goes on. The engine must therefore answer all three; a request it merely ignored
    // would leave the turn hanging.
    b.agente(mais(
        ateAbrir(),
        turno({F::pede(0, u"fs/read_text_file"_s, {{"path"_L1, u"index.html"_s}}),
               F::espera({{"id"_L1, 0}}),
               F::pede(1, u"terminal/create"_s, {{"command"_L1, u"ls"_s}}),
               F::espera({{"id"_L1, 1}}), F::pede(2, u"session/request_permission"_s, pergunta),
               F::espera({{"id"_L1, 2}}), pedaco(fala)})));

    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    const ContextoDoCartao cartao{u"Loja virtual"_s, u"Venda online"_s, u"Uma loja de bolos"_s};
    const Desfecho d = aguardar(motor.conversarSobre(cartao, {}, u"auto"_s, u"auto"_s));
    const QString estado = descrever(motor, &*b.falso);

    // No mark is read: the plan mark in the reply changes nothing.
    QVERIFY2(d == Desfecho::conversa, qPrintable(estado));
    // The prompt is the card's block and nothing else: no file tree, although the project has an
    // index.html, and no history.
    QCOMPARE(textosDosPrompts(*b.falso), QStringList{cartao.bloco(u"pt"_s)});
    const QList<QJsonObject> lidas = b.falso->recebidas();
    // The engine's own requests carry ids too, which may also be 0, 1 or 2, so messages with a
    // "method" are passed over. The default of -1 keeps a message with no numeric id from being
    // taken for the answer to request 0.
    auto respostaA = [&](int id) {
        for (const QJsonObject& m : lidas)
            if (m.value("id"_L1).toInt(-1) == id && !m.contains("method"_L1))
                return m;
        return QJsonObject();
    };
    QVERIFY2(respostaA(0).contains("error"_L1), qPrintable(compacto(respostaA(0))));
    QVERIFY2(respostaA(1).contains("error"_L1), qPrintable(compacto(respostaA(1))));
    // A permission question is not refused with an error, as the other two are, but by choosing
    // the reject option among those offered.
    QCOMPARE(respostaA(2)["result"_L1]["outcome"_L1]["optionId"_L1].toString(), u"reject"_s);
    QVERIFY(motor.base().terminais().terminais().isEmpty());

    QVERIFY(b.depoisDoPrompt.isEmpty());
    // The conversation-only state must end with the turn, or the next ordinary turn would have its
    // tools refused as well.
    QVERIFY(!motor.base().soConversa());
    QCOMPARE(motor.turno().ultimoTurno().pedido, cartao.assunto());
    QCOMPARE(motor.turno().ultimoTurno().motivo, u"end_turn"_s);
    QVERIFY2(
        motor.trilha().contains(
            u"contexto: resposta com %1 caracteres, nenhuma ferramenta rodou"_s.arg(fala.size())),
        qPrintable(estado));
    QVERIFY(linhasCom(motor, u"decidido pela IA"_s).isEmpty());
    aguardar(motor.fechar());
}

void TestMotorTurno::errosDoPrompt_data() {
    // The message text decides the code, and the match ignores case: credit and quota give
    // "creditos", a rate limit gives "limite", and what fits neither, like a timeout, gives "ia".
    // The error step shows the original message in each case.
    QTest::addColumn<QString>("mensagem"); // of the agent's error answer; "" for none
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("passo"); // text of the erro step

    QTest::newRow("sem crédito") << u"Sem Crédito na conta"_s << u"creditos"_s
                                 << u"Sem Crédito na conta"_s;
    QTest::newRow("quota") << u"Quota exhausted"_s << u"creditos"_s << u"Quota exhausted"_s;
    QTest::newRow("limite") << u"rate limit exceeded"_s << u"limite"_s << u"rate limit exceeded"_s;
    QTest::newRow("tempo") << u"request timed out"_s << u"ia"_s << u"request timed out"_s;
    // An empty message stands for a different failure: the prompt ends well and an ordinary C++
    // exception comes out of the work after it. It must be reported in the same way, with the
    // general code "ia".
    QTest::newRow("fora do protocolo") << QString() << u"ia"_s << u"quebrou depois do prompt"_s;
}

void TestMotorTurno::errosDoPrompt() {
    QFETCH(QString, mensagem);
    QFETCH(QString, codigo);
    QFETCH(QString, passo);

    Bancada b;
    QJsonArray durante{pedaco(u"Comecei a tela."_s)};
    if (!mensagem.isEmpty()) {
        // The error is itself the answer to the prompt, so turno gets an empty motive and adds no
        // second end.
        durante << F::respondeErro(-32000, mensagem);
        b.agente(mais(ateAbrir(), turno(durante, QString())));
    } else {
        b.agente(mais(ateAbrir(), turno(durante)));
        costuras().aoTrabalharDepoisDoPrompt = [](const QString&, const QString&, const QString&) {
            throw std::runtime_error("quebrou depois do prompt");
        };
    }

    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    const Desfecho d =
        aguardar(motor.enviar(u"Faça a tela"_s, {}, {}, u"auto"_s, std::nullopt, u"auto"_s));
    const QString estado = descrever(motor, &*b.falso);

    // The outcome comes from what streamed in before the failure.
    QVERIFY2(d == Desfecho::obra, qPrintable(estado));
    // These failures belong to the turn and not to the agent: the engine stays ready with the code
    // set beside it, while a dead agent leaves the state `erro`, as the next test shows.
    QVERIFY2(motor.estado() == EstadoMotor::pronto, qPrintable(estado));
    QCOMPARE(motor.erro(), std::optional(codigo));
    QCOMPARE(motor.passos().last().tipo, TipoPasso::erro);
    QVERIFY2(motor.passos().last().texto.contains(passo), qPrintable(estado));
    QVERIFY(!motor.aceitaInjecao());
    QCOMPARE(motor.inicio(), std::nullopt);
    QCOMPARE(motor.turno().ultimoTurno().motivo, u"erro"_s);
    // What had streamed in before the failure is kept as the turn's reply, which is also why the
    // outcome is `obra` and not a conversation.
    QCOMPARE(motor.turno().ultimoTurno().resposta, u"Comecei a tela."_s);
    aguardar(motor.fechar());
}

void TestMotorTurno::agenteMortoNoPromptAbreOutroNaVez() {
    Bancada b;
    // The process ends inside the prompt with status 1, so the engine gets one piece of text and
    // then the end of the agent, and never an answer to the prompt.
    b.agente(mais(ateAbrir(), turno({pedaco(u"Comecei"_s), F::sai(1)}, QString())));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    aguardar(motor.enviar(u"Faça a tela"_s, {}, {}, u"auto"_s, std::nullopt, u"auto"_s));
    QString estado = descrever(motor, &*b.falso);
    QVERIFY2(motor.estado() == EstadoMotor::erro, qPrintable(estado));
    QCOMPARE(motor.erro(), std::optional(u"motor_caiu"_s));
    QCOMPARE(motor.passos().last().tipo, TipoPasso::erro);
    // Whatever arrives later from the dead agent changes nothing.
    QTest::qWait(200);
    QCOMPARE(motor.erro(), std::optional(u"motor_caiu"_s));

    // The next turn starts a new agent instead of sending into the dead one.
    b.agente(mais(ateAbrir(), turno(pedacos({u"Tudo certo."_s}))));
    const Desfecho d =
        aguardar(motor.enviar(u"De novo"_s, {}, {}, u"auto"_s, std::nullopt, u"auto"_s));
    estado = descrever(motor, &*b.falso);
    QVERIFY2(d == Desfecho::obra && motor.estado() == EstadoMotor::pronto && !motor.erro(),
             qPrintable(estado));
    // The second fake replaced the first, so this counts the new process alone: it was opened
    // exactly once. The prompt it got is the bare new request, with nothing of the failed turn in
    // it.
    QCOMPARE(comMetodo(b.falso->recebidas(), u"initialize"_s).size(), 1);
    QCOMPARE(textosDosPrompts(*b.falso), QStringList{u"De novo"_s});
    aguardar(motor.fechar());
}

void TestMotorTurno::fecharNoMeioDoPromptDeixaFechado() {
    Bancada b;
    // The script ends after one piece and leaves the prompt open, so only closing the engine can
    // end this turn.
    b.agente(mais(ateAbrir(), turno({pedaco(u"Comecei"_s)}, QString())));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    auto turnoDaVez = motor.enviar(u"Faça a tela"_s, {}, {}, u"auto"_s, std::nullopt, u"auto"_s);
    // The piece in the reply proves that the prompt is running; closing before that would test a
    // different moment.
    TV_ESPERAR(motor.transcricao().resposta() == u"Comecei"_s, 20000, descrever(motor, &*b.falso));
    aguardar(motor.fechar());
    // The turn has to finish even though its agent is gone: awaiting it here would hang if closing
    // left the open prompt waiting.
    aguardar(std::move(turnoDaVez));
    QString estado = descrever(motor, &*b.falso);
    // The job let the engine go: closed it stays, with no failure of its own to report.
    QVERIFY2(motor.estado() == EstadoMotor::fechado && !motor.erro(), qPrintable(estado));
    QVERIFY(!motor.ocupado());

    b.agente(mais(ateAbrir(), turno(pedacos({u"De volta."_s}))));
    const Desfecho d =
        aguardar(motor.enviar(u"De novo"_s, {}, {}, u"auto"_s, std::nullopt, u"auto"_s));
    estado = descrever(motor, &*b.falso);
    QVERIFY2(d == Desfecho::obra && motor.estado() == EstadoMotor::pronto && !motor.erro(),
             qPrintable(estado));
    QCOMPARE(textosDosPrompts(*b.falso), QStringList{u"De novo"_s});
    aguardar(motor.fechar());
}

void TestMotorTurno::morteEFalhaEmQualquerOrdem_data() {
    // How the agent's end and the prompt's failure reach the engine: its death alone (which
    // fails the prompt), or an error answer first with the death right after it.
    // Under the watchdog the failure reaches the driver one turn of the event loop later,
    // after the engine has heard of the death.
    QTest::addColumn<bool>("erroAntes");
    QTest::addColumn<bool>("vigia");
    QTest::newRow("morte") << false << false;
    QTest::newRow("morte sob o vigia") << false << true;
    QTest::newRow("erro e então a morte sob o vigia") << true << true;
}

void TestMotorTurno::morteEFalhaEmQualquerOrdem() {
    QFETCH(bool, erroAntes);
    QFETCH(bool, vigia);
    AmbienteTeste amb;
    // Switches the watchdog on with 600 s of allowed silence, far longer than the test lasts. It
    // never has to act; what matters is that the prompt now runs beneath it, which changes when
    // the failure arrives.
    if (vigia)
        aguardar(ConfigRemota::gravar(
            ConfigRemota::doJson({{u"vigia"_s, QJsonObject{{u"silencio_s"_s, 600}}}})));
    // The client in memory never starts through the engine's own opening: the test adopts it
    // and marks the engine ready on its base.
    MotorMontado m(amb.raiz(), u"p1"_s, u"pt"_s, false);
    BaseDoMotor& motor = m.base;
    // A transport in memory and not a process, because only then can the test decide that an error
    // and a death follow each other with no turn of the event loop between them.
    const ClienteNaMemoria c = clienteNaMemoria();
    motor.adotar(c.cliente, u"ses_1"_s);
    motor.definirEstado(EstadoMotor::pronto);
    TransporteNaMemoria& t = *c.transporte;
    auto responder = [&](const QJsonObject& corpo) {
        QJsonObject r = corpo;
        r.insert("jsonrpc"_L1, u"2.0"_s);
        // Answers the message the engine sent last, so it may be called only while that message is
        // the request meant: first the model option, later the prompt.
        r.insert("id"_L1, t.mensagens().last().value("id"_L1));
        t.injetar(r);
    };

    auto turnoDaVez = m.turno.enviar(u"Faça a tela"_s, {}, {}, u"auto"_s, std::nullopt, u"auto"_s);
    // The turn goes no further than its first request until the event loop runs and an answer is
    // injected, so each step is waited for before the next answer is given.
    TV_ESPERAR(!t.mensagens().isEmpty(), 5000, u"no model option"_s);
    responder({{"result"_L1, QJsonObject()}});
    TV_ESPERAR(!comMetodo(t.mensagens(), u"session/prompt"_s).isEmpty(), 5000, descrever(motor));
    t.injetar(QJsonObject{
        {"jsonrpc"_L1, u"2.0"_s},
        {"method"_L1, u"session/update"_s},
        {"params"_L1,
         QJsonObject{
             {"sessionId"_L1, u"ses_1"_s},
             {"update"_L1, QJsonObject{{"sessionUpdate"_L1, u"agent_message_chunk"_s},
                                       {"content"_L1, QJsonObject{{"type"_L1, u"text"_s},
                                                                  {"text"_L1, u"Comecei"_s}}}}}}}});
    // On its own this error would give the code "limite", as errosDoPrompt shows. With the death
    // right behind it the code must be "motor_caiu" and the state `erro`, because the agent is
    // gone and the next turn needs a new one.
    if (erroAntes)
        responder(
            {{"error"_L1, QJsonObject{{"code"_L1, -32000}, {"message"_L1, u"rate limit"_s}}}});
    t.morrer(1);
    const Desfecho d = aguardar(std::move(turnoDaVez));
    const QString estado = descrever(motor);
    QVERIFY2(d == Desfecho::obra, qPrintable(estado));
    QVERIFY2(motor.estado() == EstadoMotor::erro, qPrintable(estado));
    QCOMPARE(motor.erro(), std::optional(u"motor_caiu"_s));
    QCOMPARE(motor.transcricao().passos().last().tipo, TipoPasso::erro);
    aguardar(motor.fechar());
}

void TestMotorTurno::falhaDepoisDoPromptTerminaOTurno() {
    Bancada b;
    // The service's routes, with the skill harvest switched on.
    b.servico.imitarServico();
    // The agent edited (so the skill harvest runs after the gate) and the reply stands.
    b.agente(mais(ateAbrir(),
                  turno({F::atualiza(u"ses_1"_s, {{"sessionUpdate"_L1, u"tool_call"_s},
                                                  {"toolCallId"_L1, u"call_1"_s},
                                                  {"title"_L1, u"edit"_s},
                                                  {"kind"_L1, u"edit"_s},
                                                  {"status"_L1, u"completed"_s},
                                                  {"rawInput"_L1,
                                                   QJsonObject{{"filePath"_L1, u"index.html"_s}}}}),
                         pedaco(u"Troquei o título."_s)})));
    MotorMontado m(b.projeto, u"p1"_s, u"pt"_s, false);
    // Set after the parts are built and before the turn, so that the exception comes out of the
    // harvest and out of nothing earlier.
    m.apoioDaColheita.falhar = true;

    const Desfecho d =
        aguardar(m.turno.enviar(u"Mude o título"_s, {}, {}, u"auto"_s, std::nullopt, u"auto"_s));
    const QString estado = descrever(m.base, &*b.falso);

    // Makes sure that the test reached what it is about: the harvest was switched on by the
    // service's settings, and the work after the prompt had begun. Without this check a harvest
    // that never ran could be taken for another kind of failure.
    QVERIFY2(m.base.colheita() && b.depoisDoPrompt.size() == 1, qPrintable(estado));
    // The failure is the turn's error step and code; the turn still ends and keeps its reply.
    QVERIFY2(d == Desfecho::obra, qPrintable(estado));
    QVERIFY2(m.base.estado() == EstadoMotor::pronto && m.base.erro() == std::optional(u"ia"_s),
             qPrintable(estado));
    const QList<Passo> passos = m.base.transcricao().passos();
    // The step's text is the what() of the exception, accents included, so it is read as UTF-8.
    QVERIFY2(!passos.isEmpty() && passos.last().tipo == TipoPasso::erro &&
                 passos.last().texto == u"skills ilegíveis"_s,
             qPrintable(estado));
    QCOMPARE(m.base.transcricao().resposta(), u"Troquei o título."_s);
    QVERIFY(!m.turno.ocupado());
    QCOMPARE(m.turno.inicio(), std::nullopt);
    QCOMPARE(m.base.sinalDeCancelamento(), nullptr);
    QVERIFY(!m.base.prompt().aceitaInjecao());
    QCOMPARE(m.turno.ultimoTurno().motivo, u"erro"_s);
    // It ended the work after the prompt: no memory notes after the failed harvest.
    QVERIFY2(!temLinha(m.base, u"memória:"_s), qPrintable(estado));
    QCOMPARE(textosDosPrompts(*b.falso).size(), 1);
    aguardar(m.base.fechar());
}

void TestMotorTurno::agenteAusenteRespondePeloChat_data() {
    // The three rows share one opening failure and differ in what the direct chat can do: answer,
    // not be asked for want of a key, or be turned down with 402. Only the first gives a reply; in
    // the others the turn ends as `obra` with an empty one.
    QTest::addColumn<bool>("comChave");
    QTest::addColumn<int>("statusDoChat");
    QTest::addColumn<Desfecho>("desfecho");
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<QString>("linha");

    QTest::newRow("com chave") << true << 200 << Desfecho::conversa << respostaDireta
                               << u"emergência: credencial presente"_s;
    QTest::newRow("sem chave") << false << 200 << Desfecho::obra << QString()
                               << u"emergência: credencial AUSENTE"_s;
    // The chat's own failure does not cover the opening's code.
    QTest::newRow("chat sem créditos")
        << true << 402 << Desfecho::obra << QString() << u"emergência: credencial presente"_s;
}

void TestMotorTurno::agenteAusenteRespondePeloChat() {
    QFETCH(bool, comChave);
    QFETCH(int, statusDoChat);
    QFETCH(Desfecho, desfecho);
    QFETCH(QString, resposta);
    QFETCH(QString, linha);

    Bancada b;
    prepararPartida(b.amb, QString()); // no program anywhere
    // Has to come after prepararPartida, which puts the key in place; erased before that, it would
    // be back when the turn starts.
    if (!comChave)
        aguardar(Cofre::apagar(u"chave_proxy"_s));
    if (statusDoChat != 200)
        b.modelo.definirPadrao(RespostaModelo::erro(statusDoChat));

    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    const Desfecho d = aguardar(motor.enviar(u"Que horas são?"_s, {}, historicoDeTeste, u"auto"_s,
                                             std::nullopt, u"auto"_s));
    const QString estado = descrever(motor);
    QVERIFY2(d == desfecho, qPrintable(estado));
    // The code of the missing agent stays even when the chat has answered, so the person can get a
    // reply and still learn that the engine is not there. The last turn likewise ends as "erro" in
    // each row.
    QCOMPARE(motor.erro(), std::optional(u"motor_ausente"_s));
    QCOMPARE(motor.transcricao().resposta(), resposta);
    QVERIFY2(motor.trilha().contains(linha), qPrintable(estado));
    if (resposta.isEmpty()) {
        QVERIFY(motor.turno().falasPendentes().isEmpty());
    } else {
        QCOMPARE(motor.turno().falasPendentes(),
                 (Historico{{u"usuario"_s, u"Que horas são?"_s}, {u"ia"_s, respostaDireta}}));
        // The chat gets the conversation and the request.
        const QString enviado = ModeloFalso::textoDoUsuario(b.modelo.pedidos().last());
        QVERIFY2(enviado.contains(u"Quero um app de receitas"_s) &&
                     enviado.contains(u"Que horas são?"_s),
                 qPrintable(enviado));
    }
    QCOMPARE(motor.turno().ultimoTurno().motivo, u"erro"_s);
    QVERIFY(!motor.ocupado());
}

void TestMotorTurno::historicoSoUmaVezPorSessao() {
    Bancada b;
    // The first turn's agent says nothing (the direct chat answers), the second one works.
    b.agente(mais(ateAbrir(), mais(turno({}), turno(pedacos({u"Feito."_s})))));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    // The caller hands over the same full history each time. What differs between the three
    // prompts is thus the engine's own choice of what to send.
    auto enviar = [&](const QString& pedido) {
        return aguardar(
            motor.enviar(pedido, {}, historicoDeTeste, u"auto"_s, std::nullopt, u"auto"_s));
    };

    QCOMPARE(enviar(u"Qual é o nome?"_s), Desfecho::conversa);
    QCOMPARE(enviar(u"Pode fazer"_s), Desfecho::obra);
    // Closing ends the session and with it the knowledge of what was already sent. The next enviar
    // starts the program again, which plays its script from the beginning, so the third turn meets
    // the silent agent once more and ends as a conversation.
    aguardar(motor.fechar());
    QVERIFY(!motor.base().sessaoIniciada());
    QCOMPARE(enviar(u"E agora?"_s), Desfecho::conversa);

    const QStringList prompts = textosDosPrompts(*b.falso);
    // The fake was not replaced, so its list covers both runs of the program: two prompts from the
    // first and one from the second.
    QCOMPARE(prompts.size(), 3);
    QVERIFY2(prompts[0].contains(u"User: Quero um app de receitas"_s), qPrintable(prompts[0]));
    // Same session: only what the direct chat answered meanwhile.
    QVERIFY2(!prompts[1].contains(u"Quero um app de receitas"_s) &&
                 prompts[1].contains(u"User: Qual é o nome?\nYou: "_s + respostaDireta),
             qPrintable(prompts[1]));
    // A new agent: the whole history again.
    QVERIFY2(prompts[2].contains(u"User: Quero um app de receitas"_s) &&
                 !prompts[2].contains(respostaDireta),
             qPrintable(prompts[2]));
    aguardar(motor.fechar());
}

void TestMotorTurno::elogioPeloTurnoAnterior_data() {
    // The same thanks counts as praise only if the turn before it changed something; after mere
    // talk there is no work it could refer to.
    QTest::addColumn<bool>("editou"); // the first turn changed a file
    QTest::addColumn<bool>("elogio");
    QTest::newRow("depois de editar") << true << true;
    QTest::newRow("depois de só falar") << false << false;
}

void TestMotorTurno::elogioPeloTurnoAnterior() {
    QFETCH(bool, editou);
    QFETCH(bool, elogio);

    Bancada b;
    QJsonArray primeiro{pedaco(u"Troquei a cor."_s)};
    // A completed edit goes in front of the text, so the first turn leaves an edit among its
    // steps. Without it the first turn leaves only its words.
    if (editou)
        primeiro.prepend(F::atualiza(
            u"ses_1"_s, {{"sessionUpdate"_L1, u"tool_call"_s},
                         {"toolCallId"_L1, u"call_1"_s},
                         {"title"_L1, u"edit"_s},
                         {"kind"_L1, u"edit"_s},
                         {"status"_L1, u"completed"_s},
                         {"rawInput"_L1, QJsonObject{{"filePath"_L1, u"index.html"_s}}}}));
    b.agente(mais(ateAbrir(), mais(turno(primeiro), turno(pedacos({u"De nada!"_s})))));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    aguardar(motor.enviar(u"Mude a cor"_s, {}, {}, u"auto"_s, std::nullopt, u"auto"_s));
    // Read against the steps the previous turn left, before the new turn clears them.
    aguardar(motor.enviar(u"Obrigado, ficou ótimo!"_s, {}, {}, u"auto"_s, std::nullopt, u"auto"_s));
    const QString estado = descrever(motor, &*b.falso);
    // What is kept is the person's own sentence, and the trail gets exactly one line for it; the
    // first turn, which asks for a change, must not add another.
    QVERIFY2(motor.turno().elogio() ==
                 (elogio ? std::optional(u"Obrigado, ficou ótimo!"_s) : std::nullopt),
             qPrintable(estado));
    QCOMPARE(linhasCom(motor, u"elogio: "_s).size(), elogio ? 1 : 0);
    aguardar(motor.fechar());
}

void TestMotorTurno::modeloDaVez_data() {
    // The option value is "tolvendo/" plus the model, plus a dash and the effort if there is one.
    // Level "auto" takes the remote default, a named level replaces it, and an effort that is
    // "auto" or empty adds nothing: equilibrado with medio gives tolvendo/equilibrado-medio, and
    // maximo without effort gives tolvendo/maximo.
    QTest::addColumn<QString>("padrao"); // the remote default model
    QTest::addColumn<QString>("nivel");
    QTest::addColumn<QString>("esforco");
    QTest::addColumn<QString>("modelo");

    QTest::newRow("auto e médio") << u"equilibrado"_s << u"auto"_s << u"medio"_s
                                  << u"tolvendo/equilibrado-medio"_s;
    QTest::newRow("auto e auto") << u"equilibrado"_s << u"auto"_s << u"auto"_s
                                 << u"tolvendo/equilibrado"_s;
    QTest::newRow("nível sem esforço")
        << u"equilibrado"_s << u"maximo"_s << QString() << u"tolvendo/maximo"_s;
    QTest::newRow("outro padrão remoto")
        << u"rapido"_s << u"auto"_s << u"alto"_s << u"tolvendo/rapido-alto"_s;
}

void TestMotorTurno::modeloDaVez() {
    QFETCH(QString, padrao);
    QFETCH(QString, nivel);
    QFETCH(QString, esforco);
    QFETCH(QString, modelo);

    AmbienteTeste amb;
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson({{u"modelo_padrao"_s, padrao}})));
    AgenteFalso falso(amb.raiz(), {F::espera(opcao(u"model"_s)), F::responde()});
    Motor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    // Without a session there is nothing to set.
    aguardar(motor.trocarModelo(esforco, nivel));

    adotarFalso(motor, falso, amb.raiz());
    aguardar(motor.trocarModelo(esforco, nivel));
    const QList<QJsonObject> opcoes = comMetodo(falso.recebidas(), u"session/set_config_option"_s);
    // trocarModelo was called twice, the first time before there was a session. The single message
    // shows that this first call sent nothing and was not saved up for later either.
    QCOMPARE(opcoes.size(), 1);
    QCOMPARE(opcoes[0]["params"_L1]["value"_L1].toString(), modelo);
    aguardar(motor.fechar());
}

void TestMotorTurno::modoDoAgente_data() {
    QTest::addColumn<ModoDoAgente>("modo");
    // Planning has to be announced to the agent as "plan"; editing is the mode that needs no
    // message.
    QTest::addColumn<QString>("esperado"); // the mode the first turn sets; "" for none

    QTest::newRow("planejar") << ModoDoAgente::planejar << u"plan"_s;
    QTest::newRow("editar") << ModoDoAgente::editar << QString();
}

void TestMotorTurno::modoDoAgente() {
    QFETCH(ModoDoAgente, modo);
    QFETCH(QString, esperado);

    Bancada b;
    // Strict: a mode option the script does not expect ends the fake, and the turn with it.
    b.agente(mais(ateAbrir(), mais(turno(pedacos({u"Um."_s}), u"end_turn"_s, esperado),
                                   turno(pedacos({u"Dois."_s})))));
    aguardar(gravarModoDoAgente(modo));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    for (const QString& pedido : {u"Primeiro"_s, u"Segundo"_s}) {
        aguardar(motor.enviar(pedido, {}, {}, u"auto"_s, std::nullopt, u"auto"_s));
        QVERIFY2(motor.estado() == EstadoMotor::pronto && !motor.erro(),
                 qPrintable(descrever(motor, &*b.falso)));
    }
    QCOMPARE(motor.base().modoAplicado().value_or(QString()), esperado);
    QCOMPARE(linhasCom(motor, u"modo: "_s),
             esperado.isEmpty() ? QStringList() : QStringList{u"modo: "_s + esperado});
    aguardar(motor.fechar());
    // The applied mode belongs to the session. Were it kept after closing, a new session would be
    // thought to be in a mode that nobody had set there.
    QCOMPARE(motor.base().modoAplicado(), std::nullopt);
}

void TestMotorTurno::cancelarAntesDoPrompt_data() {
    QTest::addColumn<QString>("segura"); // the call the fake holds while the person cancels
    QTest::addColumn<bool>("planejar");  // agent mode planejar: the turn sets the mode too

    QTest::newRow("enquanto abre") << u"initialize"_s << false;
    QTest::newRow("enquanto troca o modelo") << u"session/set_config_option model"_s << false;
    QTest::newRow("enquanto troca o modo") << u"session/set_config_option mode"_s << true;
}

void TestMotorTurno::cancelarAntesDoPrompt() {
    QFETCH(QString, segura);
    QFETCH(bool, planejar);

    Bancada b;
    // This file is the gate: the fake waits for it before it answers the held call, which lets the
    // test put its cancellation exactly between a request and its answer.
    const QString solta = b.amb.raiz() + u"/solta"_s;
    // The held call is answered only once the test has cancelled.
    QJsonArray r;
    if (segura == u"initialize"_s) {
        r = ateAbrir();
        // Position 1 lies right behind the entry that waits for "initialize" and in front of its
        // answer, so the opening itself is what is held.
        r.insert(1, F::esperaArquivo(solta));
    } else {
        r = mais(ateAbrir(), {F::espera(opcao(u"model"_s))});
        // In the planning row the model option is answered first and the wait moves on to the mode
        // option, which becomes the held call.
        if (planejar)
            r << F::responde() << F::espera(opcao(u"mode"_s, u"plan"_s));
        r << F::esperaArquivo(solta) << F::responde();
        // Should a prompt still go out, it ends at once, so that the checks below see it.
        r << F::espera({{"method"_L1, u"session/prompt"_s}}, u"p"_s) << pedaco(u"Editei tudo."_s)
          << fimDoPrompt(u"end_turn"_s);
    }
    b.agente(r);
    if (planejar)
        aguardar(gravarModoDoAgente(ModoDoAgente::planejar));
    // Builds the same text as the `segura` column: the method and, if there is one, a space and
    // the option's id. Both option calls share a method, so the id is needed to tell the model
    // from the mode.
    const auto nome = [](const QJsonObject& m) {
        const QString opcao = m["params"_L1]["configId"_L1].toString();
        return m["method"_L1].toString() + (opcao.isEmpty() ? QString() : u" "_s + opcao);
    };

    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    auto turnoDaVez = motor.enviar(u"Faça a tela"_s, {}, {}, u"auto"_s, std::nullopt, u"auto"_s);
    TV_ESPERAR(!b.falso->recebidas().isEmpty() && nome(b.falso->recebidas().last()) == segura,
               20000, descrever(motor, &*b.falso));
    // Confirms the moment of the stop: the engine is still opening in the first row and already
    // has its session in the other two.
    QCOMPARE(motor.estado(),
             segura == u"initialize"_s ? EstadoMotor::abrindo : EstadoMotor::pronto);
    // cancelar has to return while the agent still owes an answer. The file is written only after
    // it, so the reverse order, an answer first and a stop later, cannot happen.
    aguardar(motor.cancelar());
    escreverArquivo(solta, "");
    const Desfecho d = aguardar(std::move(turnoDaVez));
    const QString estado = descrever(motor, &*b.falso);

    QVERIFY2(d == Desfecho::conversa, qPrintable(estado));
    QVERIFY2(motor.passos().isEmpty() && motor.transcricao().resposta().isEmpty(),
             qPrintable(estado));
    QCOMPARE(motor.turno().ultimoTurno().motivo, u"cancelled"_s);
    // Stopping during the opening does not undo it: the agent still finishes starting and the
    // engine ends ready for the next turn.
    QCOMPARE(motor.estado(), EstadoMotor::pronto);
    const QList<QJsonObject> lidas = b.falso->recebidas();
    // No prompt was running, so there was nothing for the agent to cancel. A cancel sent now could
    // only confuse a later turn.
    QVERIFY2(comMetodo(lidas, u"session/cancel"_s).isEmpty(), qPrintable(estado));
    QVERIFY2(comMetodo(lidas, u"session/prompt"_s).isEmpty(), qPrintable(estado));
    QVERIFY(b.depoisDoPrompt.isEmpty());
    // The session never got the conversation: the next turn sends it whole.
    QVERIFY(!motor.base().sessaoIniciada());
    QVERIFY(!motor.ocupado());
    aguardar(motor.fechar());
}

void TestMotorTurno::estiloVaiEAnexosSaem_data() {
    QTest::addColumn<bool>("promptFalha");
    QTest::newRow("turno normal") << false;
    QTest::newRow("prompt falhou") << true;
}

void TestMotorTurno::estiloVaiEAnexosSaem() {
    QFETCH(bool, promptFalha);

    Bancada b;
    // Takes the first style of the catalogue, whichever it is, so the test does not depend on one
    // name. The service is told to serve that same style, and the remote setting makes it the
    // place where the engine looks.
    const QString id = Estilos::lista(u"app"_s).first().id;
    b.servico.servirEstilo(u"app"_s, id);
    aguardar(ConfigRemota::gravar(
        ConfigRemota::doJson({{u"url_base"_s, b.servico.url().toString() + u'/'}})));
    const QJsonArray durante =
        promptFalha ? QJsonArray{pedaco(u"Comecei."_s), F::respondeErro(-32000, u"boom"_s)}
                    : QJsonArray{pedaco(u"Feito no estilo."_s)};
    b.agente(mais(ateAbrir(), turno(durante, promptFalha ? QString() : u"end_turn"_s)));

    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    QStringList usados;
    bool anexosDuranteOTurno = false;
    // Called while the turn runs, which is the only moment the .anexos folder can be seen from
    // here: by the time enviar is awaited it has been removed again.
    motor.definirAoUsarEstilo([&](const QString& codigo) {
        usados << codigo;
        anexosDuranteOTurno = QFileInfo::exists(b.projeto + u"/.anexos"_s);
    });
    // The code joins kind and id with a colon, "app:" plus the id; the trail line writes the same
    // pair with a slash.
    const QString codigo = u"app:"_s + id;
    aguardar(motor.enviar(u"Faça a loja"_s, {}, {}, u"auto"_s, codigo, u"auto"_s));
    const QString estado = descrever(motor, &*b.falso);

    // Exactly one call, with the code as it was passed in, also in the row where the prompt fails
    // afterwards.
    QCOMPARE(usados, QStringList{codigo});
    QVERIFY(anexosDuranteOTurno);
    const QStringList prompts = textosDosPrompts(*b.falso);
    QCOMPARE(prompts.size(), 1);
    QVERIFY2(prompts[0].startsWith(u"Faça a loja"_s) && prompts[0].contains(u".anexos/"_s),
             qPrintable(prompts[0]));
    QVERIFY2(motor.trilha().contains(u"estilo: app/"_s + id), qPrintable(estado));
    // Checked in both rows, because a failed prompt leaves the turn by another path and the copied
    // files must not stay in the person's project then either.
    QVERIFY2(!QFileInfo::exists(b.projeto + u"/.anexos"_s), qPrintable(estado));
    QCOMPARE(motor.erro().has_value(), promptFalha);
    aguardar(motor.fechar());
}

void TestMotorTurno::construirOPlano() {
    Bancada b;
    const QString id = Estilos::lista(u"site"_s).first().id;
    b.servico.servirEstilo(u"site"_s, id);
    aguardar(ConfigRemota::gravar(
        ConfigRemota::doJson({{u"url_base"_s, b.servico.url().toString() + u'/'}})));
    // The reply carries a mark that would make a turn sent with enviar end as `plano`. Here it
    // must be left unread.
    b.agente(mais(ateAbrir(), turno(pedacos({u"Construído. [[plano-pronto]]"_s}))));

    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    // Only a turn writes the last turn: the one held before the build must stay.
    const UltimoTurno antes = motor.turno().ultimoTurno();
    bool avisado = false;
    motor.definirAoUsarEstilo([&](const QString&) { avisado = true; });
    // The plan is passed with a line break before and after it; the prompt shows it between <<<
    // and >>> without them, so it is trimmed on the way.
    aguardar(motor.construirOPlano(u"\n1. Capa\n2. Contato\n"_s, {}, historicoDeTeste, u"auto"_s,
                                   u"site:"_s + id, u"auto"_s));
    const QString estado = descrever(motor, &*b.falso);

    const QStringList prompts = textosDosPrompts(*b.falso);
    QCOMPARE(prompts.size(), 1);
    QVERIFY2(prompts[0].contains(u"New request:\nThe person approved the plan below. Build the "
                                 u"app following it"_s) &&
                 prompts[0].contains(u"Approved plan:\n<<<\n1. Capa\n2. Contato\n>>>"_s) &&
                 prompts[0].contains(u".anexos/"_s),
             qPrintable(prompts[0]));
    QVERIFY2(motor.estado() == EstadoMotor::pronto && !motor.erro(), qPrintable(estado));
    // Building runs the same work after the prompt as a turn does, once, though it is not recorded
    // as a turn.
    QCOMPARE(b.depoisDoPrompt.size(), 1);
    // No marks are read and the last turn stays the plan's.
    QCOMPARE(motor.turno().ultimoTurno(), antes);
    QVERIFY(linhasCom(motor, u"decidido pela IA"_s).isEmpty());
    // The style is used, as .anexos/ in the prompt shows, but its callback is not called: that
    // notice belongs to enviar alone. The copied files are removed at the end here too.
    QVERIFY(!avisado);
    QVERIFY(!motor.ocupado());
    QVERIFY(!QFileInfo::exists(b.projeto + u"/.anexos"_s));
    aguardar(motor.fechar());
}

QTEST_GUILESS_MAIN(TestMotorTurno)
#include "test_motor_turno.moc"
