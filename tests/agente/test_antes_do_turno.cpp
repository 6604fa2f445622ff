// ctest-labels: motor
// What the engine decides before a turn: whether the request only praises the work just done,
// whether it starts a new subject (the service decides, the agent summarises), and the move of
// an older memory file. The service is the fake one; the agent is the scripted fake agent.
#include "agente/acp/acp_cliente.h"
#include "agente/acp/transporte_processo.h"
#include "agente/motor/base_do_motor.h"
#include "agente/motor/motor.h"
#include "agente/motor/turno/antes_do_turno.h"
#include "agente/motor/turno/elogio.h"
#include "agente/motor/turno/intervencoes.h"
#include "base/costuras.h"
#include "fakes/agente_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/transporte_acp.h"
#include "support/trilha_teste.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// Checks the decisions taken between one request and the next at three depths: free functions fed
// from tables, an engine base fed session updates by hand, and a full scene with a scripted agent
// and a fake service. In the scene the service's probability comes first, and only a high enough
// one leads to a tolvendo/compactar request to the agent. The tests therefore look in three
// places: the engine's trail, the requests the service received and the messages the agent read.
// The previous turn is passed in as an UltimoTurno value, so no test has to play a whole turn
// first; the metatype lets that value travel through a data column.
Q_DECLARE_METATYPE(UltimoTurno)

namespace {

using F = AgenteFalso;

// A last turn worth the topic check: long, ended cleanly, nothing left running.
UltimoTurno turnoLongo() {
    // The order is positional: motivo, pedido, semFerramentaAberta, resposta, tokens. 52000 lies
    // above the 40000 from which a subject is considered, and it is the number the trail lines
    // print. Both texts come back in the body the service receives, as "anterior" and "resposta".
    return {u"end_turn"_s, u"Faça a tela de login"_s, true, u"Fiz a tela de login."_s, 52000};
}

// Wraps an update as the params of a session/update notification. The engine that receives these
// has adopted no session, and its steps are built all the same.
QJsonObject atualizacao(const QJsonObject& update) {
    return {{"sessionId"_L1, u"ses_1"_s}, {"update"_L1, update}};
}

// Compared whole with what the agent receives, so a change of wording in the engine has to be
// repeated here. The search in the raw bytes also relies on its first words and on its last one,
// "code.".
const QString focoDoAssuntoNovo =
    u"The person finished this work and is starting a different, unrelated task. Keep this "
    u"summary SHORT: what was asked, what was done (files changed and why), decisions taken, and "
    u"anything left pending — enough to pick it up again if the person comes back to it. Skip "
    u"step-by-step details, tool outputs and code."_s;

// What decides before a turn, over an engine's base: the summary of a new subject goes through
// the interventions.
struct Antes {
    // Members are initialised in the order they are declared, whatever this list says:
    // intervencoes has to stay above antes, which receives it.
    explicit Antes(BaseDoMotor& base) : intervencoes(base), antes(base, intervencoes) {}
    Intervencoes intervencoes;
    AntesDoTurno antes;
};

// An engine's base that runs the scripted fake agent in session "ses_1", and the fake service.
struct Cena {
    // Declared first, so destroyed last: the engine and the fake agent are both built from its
    // root folder.
    AmbienteTeste amb;
    ServicoFalso servico;
    std::optional<AgenteFalso> falso;
    BaseDoMotor motor{amb.raiz(), u"p1"_s, u"pt"_s, false};
    Antes partes{motor};
    // What the turn driver recorded at the end of the previous turn.
    UltimoTurno ultimo = turnoLongo();

    // The service is put in use before the agent and its client exist. The engine adopts the
    // client, with a session id given by hand, before iniciar is awaited, so the scene is ready
    // for a turn when the constructor returns.
    explicit Cena(const QJsonArray& roteiro = {}) {
        servico.usarComoServico();
        falso.emplace(amb.raiz(), roteiro);
        // The log callback holds this scene's address, so a scene has to stay where it was built.
        auto* cliente = new AcpCliente(
            std::make_unique<TransporteDeProcesso>(falso->programa(), falso->argumentos(),
                                                   amb.raiz(), QMap<QString, QString>()),
            [this](const QString& l) { motor.anotarDoCliente(l); });
        motor.adotar(cliente, u"ses_1"_s);
        aguardar(cliente->iniciar());
    }
    // The body of a destructor runs before the members go, so the engine closes while the agent
    // and the service still exist.
    ~Cena() { aguardar(motor.fechar()); }
    // Not a coroutine itself: it only passes the task on. The last turn comes from a member, so it
    // is still there for a task that is kept in a variable and awaited later, as the cancel test
    // does.
    QCoro::Task<> talvezAssuntoNovo(QString pedido) {
        return partes.antes.talvezAssuntoNovo(std::move(pedido), ultimo);
    }
    // Takes a JSON value and not a number, so a row can also send a probability of the wrong type.
    void responderAssunto(const QJsonValue& prob) {
        servico.rota("POST", u"/api/app.php?acao=assunto"_s,
                     RespostaFalsa::json(QJsonObject{{"prob"_L1, prob}}));
    }
    QStringList assunto() const { return linhasCom(motor, u"assunto novo: "_s); }
    // Text for a wait that fails: it tells whether the check stopped before or after the service
    // was asked.
    QString estado() const {
        return motor.trilha().join(u'\n') +
               u"\nservice requests: %1"_s.arg(servico.pedidos().size());
    }
};

} // namespace

// QTest pairs a slot with the one of the same name plus _data and runs it once per row, so
// renaming one means renaming both.
class TestAntesDoTurno : public QObject {
    Q_OBJECT
private slots:
    // Guardar is called without an object, so what it holds outlasts a row. Closing it before and
    // after keeps a row, which has a temporary folder of its own, from starting on what an earlier
    // one opened.
    void init() { Guardar::fechar(); }
    void cleanup() { Guardar::fechar(); }

    void pareceAgradecimento_data();
    void pareceAgradecimento();
    void elogioDoPedido_data();
    void elogioDoPedido();
    void elogioDepoisDoTurno_data();
    void elogioDepoisDoTurno();
    void ultimoTurnoAntesDoPrimeiro();
    void vaiConsiderarAssunto_data();
    void vaiConsiderarAssunto();
    void assuntoNovo_data();
    void assuntoNovo();
    void assuntoNovoSemConsiderar_data();
    void assuntoNovoSemConsiderar();
    void assuntoNovoCanceladoEnquantoOServicoPensa();
    void migrarMemoria_data();
    void migrarMemoria();
};

// --- Praise ---------------------------------------------------------------------------------

void TestAntesDoTurno::pareceAgradecimento_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("esperado");

    QTest::newRow("obrigado com exclamações") << u"Obrigado!!"_s << true;
    // Thanks followed by a complaint or an order are not praise: the rest of the sentence decides,
    // however it begins.
    QTest::newRow("obrigado, mas: queixa") << u"obrigado, mas não abriu"_s << false;
    QTest::newRow("valeu e uma ordem") << u"valeu, crie outra tela"_s << false;
    QTest::newRow("show de bola em maiúsculas") << u"Show de Bola!"_s << true;
    QTest::newRow("show sozinho") << u"SHOW"_s << true;
    // "show" is praise alone or in "show de bola", but here it opens an English order.
    QTest::newRow("show me: ordem") << u"show me"_s << false;
    QTest::newRow("top") << u"top"_s << true;
    QTest::newRow("top 3: número") << u"top 3"_s << false;
    QTest::newRow("top?: pergunta") << u"top?"_s << false;
    // Once blanks and punctuation are set aside nothing is left, and nothing is not praise.
    QTest::newRow("vazio") << u" !! "_s << false;
    QTest::newRow("acento dobrado: ótimo") << u"Ótimo!"_s << true;
    QTest::newRow("acento dobrado: ficou ótima") << u"FICOU ÓTIMA, de verdade"_s << true;
    QTest::newRow("queixa sem acento: ainda não") << u"legal, ainda não abre"_s << false;
    QTest::newRow("espanhol") << u"¡Muchas gracias!"_s << true;
    QTest::newRow("inglês com ordem") << u"thanks, now add a footer"_s << false;
    // "boato" begins with "boa": praise has to match whole words.
    QTest::newRow("palavra dentro de outra não conta") << u"boato"_s << false;

    // 241 characters of thanks: too long to be thanks alone.
    QString muitos = u"obrigado"_s;
    // Starts at 8 characters and grows by 9, so it stops at 8 + 26 × 9 = 242. The cuts at 241 and
    // 240 shorten the last word only, leaving 26 whole ones, so the length alone separates the two
    // rows.
    while (muitos.size() < 241)
        muitos += u" obrigado"_s;
    QTest::newRow("241 caracteres de agradecimento") << muitos.left(241) << false;
    QTest::newRow("240 caracteres de agradecimento") << muitos.left(240) << true;
    // Thanks decide at any length up to 240; a short praise word only up to 60.
    const QString enchimento = u" o app com a tela azul e o menu lateral ficou do jeito que eu "
                               u"imaginava desde o comeco da conversa de hoje"_s;
    // "muito bom" belongs to the group with the longer limit: it still decides at 100 characters,
    // where a short praise word no longer would.
    QTest::newRow("100 caracteres com muito bom")
        << (u"muito bom"_s + enchimento).left(100) << true;
    // 5 + 54 + 1 = 60 characters. The cut falls right after "jeito", and the added letters only
    // lengthen that word, so the two rows differ in nothing but crossing the limit.
    const QString sessenta = u"legal"_s + enchimento.left(54) + u's';
    QTest::newRow("elogio curto em 60 caracteres") << sessenta << true;
    QTest::newRow("elogio curto em 61 caracteres") << sessenta + u'x' << false;
}

void TestAntesDoTurno::pareceAgradecimento() {
    QFETCH(QString, texto);
    QFETCH(bool, esperado);
    // The leading :: is needed: inside the class the slot of the same name hides the free
    // function.
    QCOMPARE(::pareceAgradecimento(texto), esperado);
}

void TestAntesDoTurno::elogioDoPedido_data() {
    QTest::addColumn<QList<TipoPasso>>("tipos");
    QTest::addColumn<bool>("fez");
    QTest::addColumn<QString>("pedido");
    QTest::addColumn<std::optional<QString>>("esperado");

    using T = TipoPasso;
    // QTest wants the streamed type to be exactly the column's, hence this named empty optional
    // and the explicit std::optional around the texts below.
    const std::optional<QString> sem;
    QTest::newRow("sem passos") << QList<T>{} << false << u" Valeu! "_s << sem;
    // Thinking, writing text and leaving notes are not work, so thanks after them have nothing to
    // refer to.
    QTest::newRow("só texto, pensamento e nota")
        << QList<T>{T::pensando, T::texto, T::nota} << false << u" Valeu! "_s << sem;
    QTest::newRow("editou: elogio aparado") << QList<T>{T::pensando, T::escrevendo, T::texto}
                                            << true << u" Valeu! "_s << std::optional(u"Valeu!"_s);
    QTest::newRow("só leu, também conta")
        << QList<T>{T::lendo} << true << u"perfeito"_s << std::optional(u"perfeito"_s);
    QTest::newRow("um erro também")
        << QList<T>{T::texto, T::erro} << true << u"top"_s << std::optional(u"top"_s);
    // Work was done, yet the request goes on to an order: both conditions must hold before praise
    // is returned.
    QTest::newRow("fez, mas é uma ordem")
        << QList<T>{T::comando} << true << u"valeu, agora mude a cor"_s << sem;
}

void TestAntesDoTurno::elogioDoPedido() {
    QFETCH(QList<TipoPasso>, tipos);
    QFETCH(bool, fez);
    QFETCH(QString, pedido);
    QFETCH(std::optional<QString>, esperado);

    QList<Passo> passos;
    // The text is the same in every step, so only the type can change the result.
    for (TipoPasso t : tipos)
        passos << Passo{t, u"x"_s};
    // Checked apart from the praise, so that a row with no praise shows which of the two
    // conditions refused it.
    QCOMPARE(AntesDoTurno::fezAlgumaCoisa(passos), fez);
    QCOMPARE(AntesDoTurno::elogioDoPedido(pedido, passos), esperado);
}

void TestAntesDoTurno::elogioDepoisDoTurno_data() {
    QTest::addColumn<bool>("editou");
    QTest::newRow("o agente só respondeu") << false;
    QTest::newRow("o agente editou um arquivo") << true;
}

// The two rows send the same thought and the same message; the edit tool call alone makes the
// difference between praise and none.
void TestAntesDoTurno::elogioDepoisDoTurno() {
    QFETCH(bool, editou);

    // The previous turn's steps, as the agent's updates built them.
    AmbienteTeste amb;
    BaseDoMotor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    Antes partes(motor);
    // Handed straight to the engine, with no client or agent behind it, in the order a turn would
    // bring them.
    motor.receberAviso(u"session/update"_s,
                       atualizacao({{"sessionUpdate"_L1, u"agent_thought_chunk"_s},
                                    {"content"_L1, QJsonObject{{"type"_L1, u"text"_s},
                                                               {"text"_L1, u"Pensando"_s}}}}));
    if (editou)
        motor.receberAviso(u"session/update"_s, atualizacao({{"sessionUpdate"_L1, u"tool_call"_s},
                                                             {"toolCallId"_L1, u"call_1"_s},
                                                             {"kind"_L1, u"edit"_s},
                                                             {"title"_L1, u"src/App.tsx"_s}}));
    motor.receberAviso(u"session/update"_s,
                       atualizacao({{"sessionUpdate"_L1, u"agent_message_chunk"_s},
                                    {"content"_L1, QJsonObject{{"type"_L1, u"text"_s},
                                                               {"text"_L1, u"Pronto."_s}}}}));
    // Guards the row without an edit: with no steps at all, its missing praise would prove nothing
    // about steps that do not count.
    QVERIFY(!motor.transcricao().passos().isEmpty());

    const std::optional<QString> elogio = partes.antes.elogio(u"Obrigado, ficou perfeito! "_s);
    const QStringList linhas = linhasCom(motor, u"elogio: "_s);
    // The trail speaks only when praise was found, and it quotes the trimmed text, without the
    // final blank of the request.
    if (editou) {
        QCOMPARE(elogio, std::optional(u"Obrigado, ficou perfeito!"_s));
        QCOMPARE(linhas, QStringList{u"elogio: \"Obrigado, ficou perfeito!\" — colheita de skill "
                                     u"no fim do turno"_s});
    } else {
        QCOMPARE(elogio, std::nullopt);
        QCOMPARE(linhas, QStringList());
    }
}

// --- Change of subject -------------------------------------------------------------------------

void TestAntesDoTurno::ultimoTurnoAntesDoPrimeiro() {
    AmbienteTeste amb;
    Motor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    // A reference into the engine, valid while motor lives. An engine without turns starts with no
    // tool open, so it is the empty request and the zero tokens that keep the subject check away.
    const UltimoTurno& u = motor.turno().ultimoTurno();
    QCOMPARE(u.motivo, QString());
    QCOMPARE(u.pedido, QString());
    QCOMPARE(u.semFerramentaAberta, true);
    QCOMPARE(u.resposta, QString());
    QCOMPARE(u.tokens, 0);
}

void TestAntesDoTurno::vaiConsiderarAssunto_data() {
    QTest::addColumn<UltimoTurno>("ultimo");
    QTest::addColumn<QString>("novo");
    QTest::addColumn<bool>("esperado");

    const UltimoTurno longo = turnoLongo();
    // Copies the good turn and changes the one field a pointer to member names. A row that expects
    // false therefore points at that field, and no row sees another's change.
    const auto com = [&](auto campo, auto valor) {
        UltimoTurno u = longo;
        u.*campo = valor;
        return u;
    };
    // The limit is inclusive: 40000 tokens pass and 39999 in the next row do not.
    QTest::newRow("longo e limpo")
        << com(&UltimoTurno::tokens, qint64(40000)) << u"Agora um app de receitas"_s << true;
    QTest::newRow("39999 tokens") << com(&UltimoTurno::tokens, qint64(39999))
                                  << u"Agora um app de receitas"_s << false;
    QTest::newRow("antes do primeiro turno") << UltimoTurno() << u"Um app"_s << false;
    QTest::newRow("último pedido em branco")
        << com(&UltimoTurno::pedido, u"  \n"_s) << u"Um app"_s << false;
    QTest::newRow("pedido novo em branco") << longo << u" \t "_s << false;
    QTest::newRow("último turno cancelado")
        << com(&UltimoTurno::motivo, u"cancelled"_s) << u"Um app"_s << false;
    QTest::newRow("último turno com erro")
        << com(&UltimoTurno::motivo, u"erro"_s) << u"Um app"_s << false;
    QTest::newRow("ferramenta deixada aberta")
        << com(&UltimoTurno::semFerramentaAberta, false) << u"Um app"_s << false;
    // Blanks before the slash do not hide a command.
    QTest::newRow("comando com barra") << longo << u"  /compactar"_s << false;
}

void TestAntesDoTurno::vaiConsiderarAssunto() {
    QFETCH(UltimoTurno, ultimo);
    QFETCH(QString, novo);
    QFETCH(bool, esperado);
    QCOMPARE(::vaiConsiderarAssunto(ultimo, novo), esperado);
}

void TestAntesDoTurno::assuntoNovo_data() {
    QTest::addColumn<QJsonValue>("prob");      // null: the service is out of reach
    QTest::addColumn<QJsonObject>("resposta"); // the agent's answer step, {} for no request
    QTest::addColumn<QStringList>("linhas");

    // 0.8 is the lowest probability that leads to a summary; the 0.79 row ends after its first
    // line.
    QTest::newRow("0.8: resumo feito")
        << QJsonValue(0.8) << F::responde({{"resumiu"_L1, true}})
        << QStringList{u"assunto novo: 0.8 (52000 tokens)"_s, u"assunto novo: resumo feito"_s};
    // An answer of false is a normal outcome with a line of its own, unlike the error in the next
    // row, whose code and message are quoted.
    QTest::newRow("0.95: o agente não resumiu")
        << QJsonValue(0.95) << F::responde({{"resumiu"_L1, false}})
        << QStringList{u"assunto novo: 0.95 (52000 tokens)"_s, u"assunto novo: resumo não saiu"_s};
    QTest::newRow("1: o agente não serve o pedido")
        << QJsonValue(1) << F::respondeErro(-32601, u"Method not found"_s)
        << QStringList{u"assunto novo: 1 (52000 tokens)"_s,
                       u"assunto novo: resumo falhou (AcpErro(-32601): Method not found)"_s};
    QTest::newRow("0.79: nada pedido ao agente")
        << QJsonValue(0.79) << QJsonObject() << QStringList{u"assunto novo: 0.79 (52000 tokens)"_s};
    // The service does answer here, but a text is not a probability, so the result is the same as
    // with no service: no decision, and the agent is not asked.
    QTest::newRow("resposta sem probabilidade")
        << QJsonValue(u"alta"_s) << QJsonObject()
        << QStringList{u"assunto novo: sem decisão, a conversa fica como está"_s};
    QTest::newRow("serviço fora do ar")
        << QJsonValue() << QJsonObject()
        << QStringList{u"assunto novo: sem decisão, a conversa fica como está"_s};
}

void TestAntesDoTurno::assuntoNovo() {
    QFETCH(QJsonValue, prob);
    QFETCH(QJsonObject, resposta);
    QFETCH(QStringList, linhas);

    QJsonArray roteiro;
    // The fake is given an answer only in the rows that expect a summary; in the others the count
    // further down proves that no request was sent.
    if (!resposta.isEmpty())
        roteiro << F::espera({{"method"_L1, u"tolvendo/compactar"_s}}) << resposta;
    Cena c(roteiro);
    // Comes after the scene is built, because its constructor puts the fake service in use. A
    // default QJsonValue is null, which is how the last row selects this branch.
    if (prob.isNull())
        c.amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
    else
        c.responderAssunto(prob);
    // Waiting for the service is a race against the cancel, so it is armed as in a turn, though
    // nothing fires it here.
    c.motor.armarCancelamento();

    aguardar(c.talvezAssuntoNovo(u"Agora um app de receitas"_s), 30000);
    QCOMPARE(c.assunto(), linhas);

    if (!prob.isNull()) {
        // The service judged the last exchange against the new request.
        const QList<PedidoRecebido> pedidos = c.servico.pedidosPara(u"/api/app.php"_s);
        QCOMPARE(pedidos.size(), 1);
        QCOMPARE(pedidos[0].query.queryItemValue(u"acao"_s), u"assunto"_s);
        // Equality of the whole object: the three texts and nothing else go out, not even the
        // token count.
        QCOMPARE(pedidos[0].json(), (QJsonObject{{"anterior"_L1, u"Faça a tela de login"_s},
                                                 {"resposta"_L1, u"Fiz a tela de login."_s},
                                                 {"novo"_L1, u"Agora um app de receitas"_s}}));
    }
    const QList<QJsonObject> resumos = comMetodo(c.falso->recebidas(), u"tolvendo/compactar"_s);
    if (resposta.isEmpty()) {
        QCOMPARE(resumos.size(), 0);
        return;
    }
    QCOMPARE(resumos.size(), 1);
    // QJsonObject keeps its keys sorted, so this equality says nothing about their order; the raw
    // bytes are searched for that.
    QCOMPARE(resumos[0].value("params"_L1).toObject(), (QJsonObject{{"sessionId"_L1, u"ses_1"_s},
                                                                    {"foco"_L1, focoDoAssuntoNovo},
                                                                    {"assuntoNovo"_L1, true}}));
    // Members in their order on the wire.
    const QByteArray linha = lerArquivo(c.falso->registro());
    QVERIFY2(linha.contains(R"("params":{"sessionId":"ses_1","foco":"The person finished)") &&
                 linha.contains(R"(code.","assuntoNovo":true})"),
             linha.constData());
}

void TestAntesDoTurno::assuntoNovoSemConsiderar_data() {
    QTest::addColumn<bool>("comSessao");
    QTest::addColumn<QString>("pedido");
    QTest::newRow("sem sessão do agente") << false << u"Agora um app de receitas"_s;
    QTest::newRow("comando") << true << u"/desfazer"_s;
}

void TestAntesDoTurno::assuntoNovoSemConsiderar() {
    QFETCH(bool, comSessao);
    QFETCH(QString, pedido);

    // The service would call it a new subject, were it asked.
    Cena c;
    c.servico.imitarServico();
    // No client is adopted here, so this engine has no session to summarise.
    BaseDoMotor semAgente(c.amb.raiz(), u"p2"_s, u"pt"_s, false);
    Antes partesSemAgente(semAgente);
    // Both references must come from the same engine, or the empty trail would be that of an
    // engine nobody used.
    BaseDoMotor& motor = comSessao ? c.motor : semAgente;
    AntesDoTurno& antes = comSessao ? c.partes.antes : partesSemAgente.antes;

    aguardar(antes.talvezAssuntoNovo(pedido, turnoLongo()), 10000);
    // The whole trail has to be empty, not just the subject lines: a check that does not apply
    // leaves no trace.
    QCOMPARE(motor.trilha(), QStringList());
    QCOMPARE(c.servico.pedidos().size(), 0);
}

void TestAntesDoTurno::assuntoNovoCanceladoEnquantoOServicoPensa() {
    Cena c;
    // A service of its own that never answers, whose own limit is far away: only the cancel
    // can end the wait.
    auto calado = std::make_unique<ServicoFalso>();
    RespostaFalsa nunca;
    nunca.nuncaResponde = true;
    calado->rota("POST", u"/api/app.php?acao=assunto"_s, nunca);
    // Replaces the service that the scene's constructor put in use, so this has to come after the
    // scene.
    calado->usarComoServico();
    costuras().limitesDoServico.assunto = 10min;
    c.motor.armarCancelamento();

    // A QCoro task starts running at once; keeping it in a variable lets the test act while it
    // waits.
    auto checagem = c.talvezAssuntoNovo(u"Agora um app de receitas"_s);
    // Cancelling before the request has arrived would exercise another path: the call must already
    // be under way.
    TV_ESPERAR(!calado->pedidos().isEmpty(), 20000, c.estado());
    aguardar(c.partes.intervencoes.cancelar());
    aguardar(std::move(checagem), 20000);
    // A cancelled wait reads like a service out of reach: no decision, and no summary asked of the
    // agent.
    QCOMPARE(c.assunto(), QStringList{u"assunto novo: sem decisão, a conversa fica como está"_s});
    QVERIFY(comMetodo(c.falso->recebidas(), u"tolvendo/compactar"_s).isEmpty());

    // The service call lost the race and runs on, unawaited, until the service goes away.
    c.motor.desarmarCancelamento();
    // Destroying the service drops the connection it was holding open, which lets the abandoned
    // call end long before its ten minutes.
    calado.reset();
    // Waits for the detached work to finish, so that it does not run on into the destruction of
    // the scene.
    QVERIFY(aguardar(aguardarSoltos(20s)));
}

// --- The older memory file -------------------------------------------------------------------

void TestAntesDoTurno::migrarMemoria_data() {
    // "-" stands for a missing file because an empty array could also be the content of a file
    // that exists.
    QTest::addColumn<QByteArray>("antiga");   // ".tolvendo/memoria.md", "-" for none
    QTest::addColumn<QByteArray>("notas");    // "NOTAS.md" before, "-" for none
    QTest::addColumn<QByteArray>("esperado"); // "NOTAS.md" after, "-" for none
    QTest::addColumn<bool>("anotou");

    // Blank lines around the text are dropped and one final newline is kept: two before and three
    // after become none and one.
    QTest::newRow("vira NOTAS.md")
        << QByteArray("\n\n# Memória\n- tela azul\n\n\n") << QByteArray("-")
        << QByteArray("# Memória\n- tela azul\n") << true;
    QTest::newRow("NOTAS.md nunca é sobrescrito")
        << QByteArray("antiga") << QByteArray("minhas notas") << QByteArray("minhas notas")
        << false;
    QTest::newRow("memória antiga em branco")
        << QByteArray(" \n\t\n") << QByteArray("-") << QByteArray("-") << false;
    QTest::newRow("sem memória antiga")
        << QByteArray("-") << QByteArray("-") << QByteArray("-") << false;
}

void TestAntesDoTurno::migrarMemoria() {
    QFETCH(QByteArray, antiga);
    QFETCH(QByteArray, notas);
    QFETCH(QByteArray, esperado);
    QFETCH(bool, anotou);

    AmbienteTeste amb;
    const QString pasta = amb.raiz() + u"/projeto"_s;
    QDir().mkpath(pasta);
    if (antiga != "-")
        escreverArquivo(pasta + u"/.tolvendo/memoria.md"_s, antiga);
    if (notas != "-")
        escreverArquivo(pasta + u"/NOTAS.md"_s, notas);
    // Built after the files are written, so it meets the folder as it would be found at a start.
    BaseDoMotor motor(pasta, u"p1"_s, u"pt"_s, false);
    Antes partes(motor);

    aguardar(partes.antes.migrarMemoria());
    if (esperado == "-")
        QVERIFY(!QFileInfo::exists(pasta + u"/NOTAS.md"_s));
    else
        QCOMPARE(lerArquivo(pasta + u"/NOTAS.md"_s), esperado);
    // The old file stays.
    if (antiga != "-")
        QCOMPARE(lerArquivo(pasta + u"/.tolvendo/memoria.md"_s), antiga);
    // A line appears only when NOTAS.md was really written; an existing one, a blank memory or
    // none at all pass in silence.
    QCOMPARE(motor.trilha(), anotou ? QStringList{u"memória: .tolvendo/memoria.md virou NOTAS.md"_s}
                                    : QStringList());
}

// Gives the tests a QCoreApplication without a display. The .moc file is included after it because
// the Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(TestAntesDoTurno)
#include "test_antes_do_turno.moc"
