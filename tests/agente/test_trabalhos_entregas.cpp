// ctest-labels: agente motor
// The project job beyond one plain turn, against the scripted fake agent: requests delivered
// into the running prompt and the cuts of the live message, the resume after the agent set a
// request aside, the summary notes, the window raised for a permission question, plans, style
// marks and project requests.
#include "agente/motor/motor.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/pastas.h"
#include "nucleo/estilos.h"
#include "nucleo/modo_agente.h"
#include "nucleo/textos.h"
#include "plataforma/canal_da_janela.h"
#include "support/saida_padrao.h"
#include "support/trabalhos_teste.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace trabalhos_teste;
using roteiro::ateAbrir;
using roteiro::pedaco;

// The mark the scripted agent puts at the end of a reply to say it set its work aside for a
// delivered request. The text before it is the note that the resume prompt carries back to the
// agent.
const QString retomar = u"[[retomar]]"_s;

// The delivered request as the agent reads it.
QString chegou(const QString& pedidos) {
    // The wrapper text comes from the same text table the job uses, so the tests compare the whole
    // prompt without fixing its wording here.
    return T::x(u"trabalho_chegou_outro"_s, {{u"pedido"_s, pedidos}});
}

// A turn whose prompt takes one delivered request between two model calls: `antes` in the
// first call, then the delivery is read and `depois` comes in the next one.
QJsonArray turnoComEntrega(const QString& antes, const QString& depois,
                           const QString& chamada = u"m"_s) {
    // The wait for a second session/prompt sits between the two pieces, so `depois` can't be sent
    // before the delivery has arrived. The wait labels that prompt "i" and fimDoPrompt closes it
    // under the same label. The pieces carry different call names, by default "m1" and "m2", so
    // the engine sees two model calls instead of one growing text.
    return turno({pedaco(antes, chamada + u"1"_s),
                  F::espera({{"method"_L1, u"session/prompt"_s}}, u"i"_s),
                  pedaco(depois, chamada + u"2"_s), fimDoPrompt(u"end_turn"_s, u"i"_s)});
}

// The "papel:texto" of every message, "(fila)" after one still waiting.
QStringList resumo(const QList<Mensagem>& conversa) {
    // Texts are trimmed, so a line break left after a mark was cut off doesn't make a comparison
    // fail. The "(fila)" suffix means that an expected list without it also checks that no message
    // is still flagged as waiting.
    QStringList r;
    for (const Mensagem& m : conversa)
        r << m.papel + u':' + m.texto.trimmed() + (m.naFila ? u"(fila)"_s : QString());
    return r;
}

// Sets the three fields these tests depend on; attachments, steps and the rest keep their
// defaults, and a test that needs them fills them in afterwards.
Mensagem msg(const QString& papel, const QString& texto, qint64 criado) {
    Mensagem m;
    m.papel = papel;
    m.texto = texto;
    m.criado = criado;
    return m;
}

// "papel:texto" entries as a conversation with times 100, 101...
QList<Mensagem> conversaDe(const QStringList& entradas) {
    // Splits at the first colon, so "sistema:plano_aprovado:0" becomes the role "sistema" with the
    // text "plano_aprovado:0". An entry needs a colon: without one, both role and text would be
    // the whole string.
    QList<Mensagem> r;
    for (const QString& e : entradas) {
        const qsizetype dois = e.indexOf(u':');
        // The size is read before the message is appended, so the first entry gets 100, the second
        // 101, and the times rise strictly.
        r << msg(e.left(dois), e.mid(dois + 1), 100 + r.size());
    }
    return r;
}

// Counts the window channel's "frente" calls while it lives.
struct Janela {
    // The registered callback holds `this`, so the object must stay where it was built and must
    // outlive its registration. The destructor registers an empty handler to drop that pointer
    // before the counter goes away. Other methods are answered with true as well, but not counted.
    int frente = 0;
    Janela() {
        CanalDaJanela::registrar([this](const QString& metodo, const QVariant&) {
            if (metodo == u"frente"_s)
                ++frente;
            return RespostaDoCanal::de(true);
        });
    }
    ~Janela() { CanalDaJanela::registrar({}); }
};

// Wraps the fields as a session update for "ses_1". The update kind is inserted last, so it would
// replace a "sessionUpdate" key already present in `campos`.
QJsonObject compactacao(const QJsonObject& campos) {
    QJsonObject update = campos;
    update.insert("sessionUpdate"_L1, u"tolvendo_compactar"_s);
    return F::atualiza(u"ses_1"_s, update);
}

} // namespace

// Each test builds its own Bancada with a project and asks Trabalhos for that project's job. Tests
// that run the agent script its whole session before calling entrar(), then send requests and
// compare three views: the stored conversation, the prompts the fake agent received, and the job's
// own state. The order matters because the script is played back step by step: a prompt the script
// doesn't expect, or one sent too early, changes what the later steps answer.
class TestTrabalhosEntregas : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this pair around every data row, and cleanup() also after a failed one, so no
    // row starts with what another left open in Guardar.
    void init() { Guardar::fechar(); }
    void cleanup() { Guardar::fechar(); }

    void entregaCortaARespostaEmCurso_data();
    void entregaCortaARespostaEmCurso();
    void cortesDoTurnoAnteriorNaoValem();
    void agentePausaEVoltaDepois();
    void construcaoDoPlanoTambemRetoma();
    void notaDeResumo_data();
    void notaDeResumo();
    void resumoIgualAoDeAntesNadaEscreve();
    void janelaParaCadaPergunta_data();
    void janelaParaCadaPergunta();
    void planoPendente_data();
    void planoPendente();
    void novo_data();
    void novo();
    void aprovarPlanoComEstilo();
    void aprovarPlanoSoComPlanoESemTurno();
    void alterarEDescartarPlano();
    void marcaDeEstiloUmaVezPorTroca();
    void pedidoDeProjeto_data();
    void pedidoDeProjeto();
};

void TestTrabalhosEntregas::entregaCortaARespostaEmCurso_data() {
    QTest::addColumn<bool>("doisNaFila"); // two requests queued before the prompt, with files
    QTest::newRow("um pedido durante a resposta") << false;
    QTest::newRow("dois pedidos antes do prompt") << true;
}

void TestTrabalhosEntregas::entregaCortaARespostaEmCurso() {
    QFETCH(bool, doisNaFila);

    Bancada b;
    // The 1000 given to ateAbrir holds the opening back long enough for two more requests to
    // arrive before the first prompt is out. With 0 the agent opens at once and the request has to
    // arrive in the middle of the reply instead.
    b.agente(
        mais(ateAbrir(doisNaFila ? 1000 : 0), turnoComEntrega(u"Parte um."_s, u"Parte dois."_s)));
    const ProjetoLocalPtr projeto = b.projeto(u"entrega"_s);
    escreverArquivo(projeto->pasta + u"/a.txt"_s, "aaa\n");
    escreverArquivo(projeto->pasta + u"/b.txt"_s, "bbb\n");
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();

    // The task is kept and not awaited, because the turn can't end until the delivery below has
    // been sent. From here on, `turno` names this task and hides the script helper of the same
    // name.
    auto turno = t->enviar(u"x"_s, u"auto"_s, u"auto"_s);
    QString esperado;
    if (doisNaFila) {
        // The agent is still opening: both wait and go in together once the prompt is out.
        aguardar(t->enviar(u"a"_s, u"auto"_s, u"auto"_s, {Anexo(projeto->pasta + u"/a.txt"_s)}));
        // Awaiting a send while a turn is on returns once the request is queued, not when it is
        // answered; otherwise this line would wait on a turn that itself waits for the delivery.
        aguardar(t->enviar(u"b"_s, u"auto"_s, u"auto"_s, {Anexo(projeto->pasta + u"/b.txt"_s)}));
        QCOMPARE(t->fila().size(), 2);
        esperado = u"a\n\nb"_s;
    } else {
        // The request has to come after "Parte um." is the live text, or there would be no message
        // to cut and this row would repeat the queued case.
        TV_ESPERAR(t->motor().respostaAtual() == u"Parte um."_s, 20000, b.estado(t));
        aguardar(t->enviar(u"a"_s, u"auto"_s, u"auto"_s));
        esperado = u"a"_s;
    }
    // Delivered, still shown as waiting until the agent reads it.
    TV_ESPERAR(textosDosPrompts(*b.falso).size() == 2, 20000, b.estado(t));
    // The delivery is the second prompt. Its first block is the wrapped text and each attached
    // file adds a block, so two requests with a file each give 1 + 2 = 3 blocks, while the single
    // request without files gives 1.
    const QList<QJsonObject> prompts = comMetodo(b.falso->recebidas(), u"session/prompt"_s);
    QCOMPARE(prompts[1]["params"_L1]["prompt"_L1][0]["text"_L1].toString(), chegou(esperado));
    QCOMPARE(prompts[1]["params"_L1]["prompt"_L1].toArray().size(), doisNaFila ? 3 : 1);
    QVERIFY(t->fila().isEmpty());

    aguardar(std::move(turno));
    TV_ESPERAR(livre(t), 20000, b.estado(t));
    // The reply is split around the delivery: what the agent had said before reading it stays
    // above the request, and what follows becomes a message of its own below. Two requests joined
    // in one prompt still show as two user messages.
    QStringList conversa{u"usuario:x"_s, u"ia:Parte um."_s, u"usuario:a"_s};
    if (doisNaFila)
        conversa << u"usuario:b"_s;
    conversa << u"ia:Parte dois."_s;
    QVERIFY2(resumo(projeto->mensagens) == conversa, qPrintable(b.estado(t)));
    // Times still strictly increase.
    for (qsizetype i = 1; i < projeto->mensagens.size(); ++i)
        QVERIFY(projeto->mensagens[i].criado > projeto->mensagens[i - 1].criado);
    // One turn: no follow-up.
    QCOMPARE(textosDosPrompts(*b.falso).size(), 2);
}

void TestTrabalhosEntregas::cortesDoTurnoAnteriorNaoValem() {
    Bancada b;
    // The second reply is longer than both parts of the first one together, so a cut left over
    // from the first turn would have text to split.
    b.agente(mais(mais(ateAbrir(), turnoComEntrega(u"Parte um."_s, u"Parte dois."_s)),
                  turno({pedaco(u"Uma resposta bem mais longa do que as outras."_s, u"n1"_s)})));
    const ProjetoLocalPtr projeto = b.projeto(u"cortes"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();

    auto primeiro = t->enviar(u"x"_s, u"auto"_s, u"auto"_s);
    TV_ESPERAR(t->motor().respostaAtual() == u"Parte um."_s, 20000, b.estado(t));
    aguardar(t->enviar(u"a"_s, u"auto"_s, u"auto"_s));
    aguardar(std::move(primeiro));
    TV_ESPERAR(livre(t), 20000, b.estado(t));
    // One delivery leaves one cut, and it is still there after the turn ended. Without this the
    // rest of the test would prove nothing.
    QCOMPARE(t->motor().cortes().size(), 1);

    // The second turn starts while the engine still holds the first one's cut.
    QSet<qint64> vivas;
    // Gathers the creation time of the live message at every change. The set merges repeats, so
    // one entry at the end means the same message was live for the whole turn; a stale cut would
    // start another one with a new time. The connection is made before the send so that the first
    // change is seen too.
    connect(t.get(), &TrabalhoDoProjeto::mudou, t.get(), [&] {
        if (const Mensagem* m = t->emCurso())
            vivas << m->criado;
    });
    aguardar(t->enviar(u"y"_s, u"auto"_s, u"auto"_s));
    QCOMPARE(vivas.size(), 1);
    QVERIFY2(
        resumo(projeto->mensagens) ==
            (QStringList{u"usuario:x"_s, u"ia:Parte um."_s, u"usuario:a"_s, u"ia:Parte dois."_s,
                         u"usuario:y"_s, u"ia:Uma resposta bem mais longa do que as outras."_s}),
        qPrintable(b.estado(t)));
}

void TestTrabalhosEntregas::agentePausaEVoltaDepois() {
    Bancada b;
    // The note has to come back without the mark, both in the resume prompt and in the reply shown
    // to the person.
    const QString pausa = u"Parei na tela de login; falta o botão.\n"_s + retomar;
    b.agente(mais(mais(mais(ateAbrir(), turnoComEntrega(u"Começando."_s, pausa)),
                       turno({pedaco(u"Cor trocada."_s)})),
                  turno({pedaco(u"Voltei ao login."_s)})));
    const ProjetoLocalPtr projeto = b.projeto(u"pausa"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();

    bool comecou = false;
    bool terminou = false;
    // Everything that may print the line runs inside the capture. The outcomes are kept in two
    // flags and checked afterwards, because a failing QVERIFY inside the lambda would leave the
    // lambda but not the test.
    const QByteArray saida = saidaPadraoDe([&] {
        auto turno = t->enviar(u"Faça o login"_s, u"auto"_s, u"auto"_s);
        comecou = esperarAte([&] { return t->motor().respostaAtual() == u"Começando."_s; }, 20000);
        aguardar(t->enviar(u"Troque a cor"_s, u"nivelA"_s, u"auto"_s));
        aguardar(std::move(turno));
        // Being free is not enough, since the job may look free between two of these turns. Four
        // prompts are expected: the first request, the delivery, the delivered request in a turn
        // of its own, and the resume.
        terminou =
            esperarAte([&] { return livre(t) && textosDosPrompts(*b.falso).size() == 4; }, 20000);
    });
    QVERIFY2(comecou && terminou, qPrintable(b.estado(t)));

    // Index 2 is the delivered request run again by itself, because the agent set its own work
    // aside without doing either; index 3 is the resume with the note.
    const QStringList prompts = textosDosPrompts(*b.falso);
    QVERIFY2(prompts[2].contains(u"Troque a cor"_s), qPrintable(b.estado(t)));
    const QString voltar =
        T::x(u"trabalho_voltar"_s, {{u"nota"_s, u"Parei na tela de login; falta o botão."_s}});
    QVERIFY2(prompts[3].contains(voltar), qPrintable(b.estado(t)));
    // "Troque a cor" appears once although it was sent twice: its own turn adds a reply and no
    // second user message. The resume does add one, holding the text sent to the agent.
    QVERIFY2(
        resumo(projeto->mensagens) ==
            (QStringList{u"usuario:Faça o login"_s, u"ia:Começando."_s, u"usuario:Troque a cor"_s,
                         u"ia:Parei na tela de login; falta o botão."_s, u"ia:Cor trocada."_s,
                         u"usuario:"_s + voltar.trimmed(), u"ia:Voltei ao login."_s}),
        qPrintable(b.estado(t)));
    // The mark is the job's: never stored.
    const QByteArray guardada =
        lerArquivo(Projetos::pastaDosDados(projeto->id) + u"/conversa.json"_s);
    QVERIFY(guardada.contains("Voltei ao login."));
    QVERIFY(!guardada.contains("[[retomar]]"));
    // A debug line: on standard output, not in the diagnostic log.
    const QString linha = u"atendimento: o agente parou para atender outro pedido e volta depois"_s;
    QCOMPARE(linhasQueComecamCom(saida, u"atendimento: "_s), QStringList{linha});
    QVERIFY(!QString::fromUtf8(lerArquivo(pastaSuporteDoApp() + u"/motor.log"_s)).contains(linha));
}

void TestTrabalhosEntregas::construcaoDoPlanoTambemRetoma() {
    Bancada b;
    const QString pausa = u"Parei no carrinho.\n"_s + retomar;
    // The build takes a delivery and sets it aside; then the delivered request, the resume,
    // and a later turn that ends with the mark again but delivered nothing.
    b.agente(mais(mais(mais(mais(ateAbrir(), turnoComEntrega(u"Construindo."_s, pausa)),
                            turno({pedaco(u"Logo trocado."_s)})),
                       turno({pedaco(u"Carrinho pronto."_s)})),
                  turno({pedaco(u"Sem nada novo.\n"_s + retomar)})));
    const ProjetoLocalPtr projeto = b.projeto(u"plano"_s);
    // The conversation is seeded with a pending plan, so the test can approve it without scripting
    // a planning turn first.
    projeto->mensagens = conversaDe({u"usuario:Uma loja"_s, u"plano:1. Vitrine\n2. Carrinho"_s});
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();
    // Events pile up across the run, so the position is noted here and later counts start from it.
    const qsizetype eventosAntes = eventos().size();

    auto construcao = t->aprovarPlano(u"auto"_s, u"auto"_s);
    TV_ESPERAR(t->motor().respostaAtual() == u"Construindo."_s, 20000, b.estado(t));
    aguardar(t->enviar(u"Troque o logo"_s, u"auto"_s, u"auto"_s));
    aguardar(std::move(construcao));
    TV_ESPERAR(livre(t) && textosDosPrompts(*b.falso).size() == 4, 20000, b.estado(t));
    QStringList prompts = textosDosPrompts(*b.falso);
    QVERIFY2(prompts[2].contains(u"Troque o logo"_s), qPrintable(b.estado(t)));
    QVERIFY2(
        prompts[3].contains(T::x(u"trabalho_voltar"_s, {{u"nota"_s, u"Parei no carrinho."_s}})),
        qPrintable(b.estado(t)));
    // The build itself sends no analytics event; the two turns after it do.
    QCOMPARE(eventosDeTurno(eventosAntes).size(), 2);

    // A later turn ending with the mark finds nothing delivered: nothing runs again.
    aguardar(t->enviar(u"Algo mais"_s, u"auto"_s, u"auto"_s));
    TV_ESPERAR(livre(t), 20000, b.estado(t));
    prompts = textosDosPrompts(*b.falso);
    // The four prompts from before plus this request. A sixth would mean the mark had started a
    // resume with no delivery behind it.
    QCOMPARE(prompts.size(), 5);
    int logo = 0;
    for (const QString& p : prompts)
        logo += p.contains(u"Troque o logo"_s) ? 1 : 0;
    QCOMPARE(logo, 2); // its delivery, and its own turn
    // The mark is stripped from the reply even when it leads to no resume.
    QCOMPARE(papeis(projeto->mensagens, u"ia"_s).last(), u"Sem nada novo."_s);
}

void TestTrabalhosEntregas::notaDeResumo_data() {
    QTest::addColumn<QJsonObject>("registro");
    QTest::addColumn<QString>("chave"); // "": nothing written
    QTest::addColumn<QString>("antes");
    QTest::addColumn<QString>("depois");

    // Counts are shown in thousands, rounded to the nearest with halves going up: 12500 becomes
    // "13k" and 3000 becomes "3k".
    QTest::newRow("resumida") << QJsonObject{{"estado"_L1, u"resumida"_s},
                                             {"antes"_L1, 12500},
                                             {"depois"_L1, 3000}}
                              << u"resumo_auto"_s << u"13k"_s << u"3k"_s;
    // With "assuntoNovo" set, the same state picks another note. The values sit just below the
    // half: 40400 gives "40k" and 1499 gives "1k".
    QTest::newRow("assunto novo") << QJsonObject{{"estado"_L1, u"resumida"_s},
                                                 {"assuntoNovo"_L1, true},
                                                 {"antes"_L1, 40400},
                                                 {"depois"_L1, 1499}}
                                  << u"resumo_assunto"_s << u"40k"_s << u"1k"_s;
    // 500 is the smallest value that still rounds up to "1k". A missing "depois" is shown as "?"
    // and not as zero.
    QTest::newRow("sem depois") << QJsonObject{{"estado"_L1, u"resumida"_s}, {"antes"_L1, 500}}
                                << u"resumo_auto"_s << u"1k"_s << u"?"_s;
    // The expected note is filled with empty counts: the step number 3 is not among the values
    // given to the text.
    QTest::newRow("etapa") << QJsonObject{{"estado"_L1, u"etapa"_s}, {"etapa"_L1, 3}}
                           << u"resumo_etapa"_s << QString() << QString();
    // The record has an "antes" here, yet the expected note takes no numbers from it.
    QTest::newRow("mantida") << QJsonObject{{"estado"_L1, u"mantida"_s}, {"antes"_L1, 90000}}
                             << u"resumo_mantida"_s << QString() << QString();
    // The same state as the first row, but a summary marked "manual" writes no note.
    QTest::newRow("manual") << QJsonObject{{"estado"_L1, u"resumida"_s},
                                           {"manual"_L1, true},
                                           {"antes"_L1, 9000},
                                           {"depois"_L1, 1000}}
                            << QString() << QString() << QString();
    // A state the job doesn't know is passed over without a note and without failing the turn.
    QTest::newRow("estado desconhecido")
        << QJsonObject{{"estado"_L1, u"começou"_s}} << QString() << QString() << QString();
}

void TestTrabalhosEntregas::notaDeResumo() {
    QFETCH(QJsonObject, registro);
    QFETCH(QString, chave);
    QFETCH(QString, antes);
    QFETCH(QString, depois);

    Bancada b;
    b.agente(mais(ateAbrir(), turno({pedaco(u"Feito."_s), compactacao(registro)})));
    const ProjetoLocalPtr projeto = b.projeto(u"resumo"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();
    aguardar(t->enviar(u"Faça"_s, u"auto"_s, u"auto"_s));

    // Checked in every row, also those that expect no note, so an empty result means the job chose
    // to write nothing and not that the record never arrived.
    QVERIFY2(t->motor().compactacao().has_value(), qPrintable(b.estado(t)));
    const QStringList sistema = papeis(projeto->mensagens, u"sistema"_s);
    if (chave.isEmpty()) {
        QCOMPARE(sistema, QStringList());
    } else {
        QCOMPARE(sistema, QStringList{T::x(chave, {{u"antes"_s, antes}, {u"depois"_s, depois}})});
        // After the reply, with the next time.
        QCOMPARE(projeto->mensagens.last().papel, u"sistema"_s);
        QVERIFY(projeto->mensagens.last().criado >
                projeto->mensagens[projeto->mensagens.size() - 2].criado);
    }
}

void TestTrabalhosEntregas::resumoIgualAoDeAntesNadaEscreve() {
    Bancada b;
    const QJsonObject registro{
        {"estado"_L1, u"resumida"_s}, {"antes"_L1, 12500}, {"depois"_L1, 3000}};
    // Both turns report an equal record. The job has to compare it with the one seen before, or
    // the second turn would repeat the note for a summary already told.
    b.agente(mais(mais(ateAbrir(), turno({pedaco(u"Um."_s), compactacao(registro)})),
                  turno({pedaco(u"Dois."_s), compactacao(registro)})));
    const ProjetoLocalPtr projeto = b.projeto(u"resumo"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();
    aguardar(t->enviar(u"um"_s, u"auto"_s, u"auto"_s));
    aguardar(t->enviar(u"dois"_s, u"auto"_s, u"auto"_s));
    QCOMPARE(papeis(projeto->mensagens, u"sistema"_s).size(), 1);
    QCOMPARE(papeis(projeto->mensagens, u"ia"_s), (QStringList{u"Um."_s, u"Dois."_s}));
}

void TestTrabalhosEntregas::janelaParaCadaPergunta_data() {
    QTest::addColumn<int>("perguntas");
    QTest::newRow("uma") << 1;
    QTest::newRow("duas seguidas") << 2;
}

void TestTrabalhosEntregas::janelaParaCadaPergunta() {
    QFETCH(int, perguntas);

    Bancada b;
    // The mode is stored before the job enters, so the agent starts out under it and its questions
    // reach the person.
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    // Each question uses its index as the request id, and the script waits for the answer to that
    // id before going on. With two questions, the second can't appear until the first is answered.
    QJsonArray durante{pedaco(u"Vou rodar."_s)};
    for (int i = 0; i < perguntas; ++i)
        durante << F::pede(i, u"session/request_permission"_s, perguntaDeComando(u"ls"_s))
                << F::espera({{"id"_L1, i}});
    b.agente(mais(ateAbrir(), turno(durante)));
    const ProjetoLocalPtr projeto = b.projeto(u"janela"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();
    Janela janela;
    // The person answers each question from the event loop, as a screen would.
    int respondidas = 0;
    // The signal may fire several times while one question is open, so several timers can be
    // started for it. Each timer looks again at whether the question was answered, which keeps
    // `respondidas` at one per question.
    connect(t.get(), &TrabalhoDoProjeto::mudou, t.get(), [&] {
        const PedidoPermissaoPtr p = t->motor().pedidoPermissao();
        if (p && !p->respondido())
            QTimer::singleShot(50, p.get(), [p, &respondidas] {
                if (!p->respondido()) {
                    p->responder(u"once"_s);
                    ++respondidas;
                }
            });
    });
    aguardar(t->enviar(u"Liste"_s, u"auto"_s, u"auto"_s));
    // The counts are read after the loose tasks are done, since the end of the turn alone doesn't
    // show that they have finished.
    TV_ESPERAR(soltosRodando() == 0, 20000, b.estado(t));
    QCOMPARE(respondidas, perguntas);
    // One call per question: repeated change signals for an open question must not raise the
    // window again, and a second question must raise it even right after the first.
    QCOMPARE(janela.frente, perguntas);
}

void TestTrabalhosEntregas::planoPendente_data() {
    QTest::addColumn<QStringList>("conversa");
    QTest::addColumn<int>("pendente"); // index of the pending plan; -1: none

    // Talk after a plan doesn't close it, so the plan at index 1 is still open to approval.
    QTest::newRow("plano e depois conversa")
        << QStringList{u"usuario:loja"_s, u"plano:1. Vitrine"_s, u"usuario:e o preço?"_s,
                       u"ia:Grátis."_s}
        << 1;
    QTest::newRow("aprovado") << QStringList{u"plano:1. Vitrine"_s, u"sistema:plano_aprovado:0"_s,
                                             u"ia:Feito."_s}
                              << -1;
    QTest::newRow("recusado") << QStringList{u"plano:1. Vitrine"_s, u"sistema:plano_recusado"_s}
                              << -1;
    // The approval closes the plans before it. One that comes later is pending in its own right,
    // here at index 2.
    QTest::newRow("plano novo depois da aprovação")
        << QStringList{u"plano:1. Vitrine"_s, u"sistema:plano_aprovado:0"_s, u"plano:2. Carrinho"_s}
        << 2;
    // A plan of nothing but white space is skipped, and the search goes on to the older one at
    // index 0.
    QTest::newRow("plano em branco com um mais velho atrás")
        << QStringList{u"plano:1. Vitrine"_s, u"ia:Ok."_s, u"plano:  \n"_s} << 0;
    // Skipping the blank plan must not let the search pass the refusal, or a closed plan would
    // come back.
    QTest::newRow("plano em branco depois de fechado")
        << QStringList{u"plano:1. Vitrine"_s, u"sistema:plano_recusado"_s, u"plano: "_s} << -1;
    // Other system messages, such as a style mark, leave the plan open. Just the approval and
    // refusal texts close it in these rows.
    QTest::newRow("modelo não fecha")
        << QStringList{u"plano:1. Vitrine"_s, u"sistema:modelo_app:x"_s} << 0;
    QTest::newRow("sem plano") << QStringList{u"usuario:oi"_s, u"ia:olá"_s} << -1;
}

void TestTrabalhosEntregas::planoPendente() {
    QFETCH(QStringList, conversa);
    QFETCH(int, pendente);

    Bancada b;
    const ProjetoLocalPtr projeto = b.projeto(u"plano"_s);
    projeto->mensagens = conversaDe(conversa);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    // The job is asked without entrar() and without an agent: the answer comes from the stored
    // messages alone.
    const std::optional<Mensagem> plano = t->planoPendente();
    // The whole message is compared, not just its text, so a plan with the same words at another
    // place would not pass.
    if (pendente < 0)
        QCOMPARE(plano, std::nullopt);
    else
        QCOMPARE(plano, std::optional(projeto->mensagens[pendente]));
}

void TestTrabalhosEntregas::novo_data() {
    QTest::addColumn<QStringList>("conversa");
    QTest::addColumn<bool>("soLocal");
    QTest::addColumn<bool>("novo");

    QTest::newRow("vazio") << QStringList() << false << true;
    QTest::newRow("só local") << QStringList() << true << false;
    // Replies and even a plan leave the project new as long as no message carries steps.
    QTest::newRow("conversa sem passos")
        << QStringList{u"usuario:oi"_s, u"ia:olá"_s, u"plano:1. Tela"_s} << false << true;
    QTest::newRow("anúncio") << QStringList{u"anuncio:novidade"_s} << false << false;
    // This and the next two rows are system texts that count as a start, even with no work
    // recorded. The last row shows that a style mark doesn't.
    QTest::newRow("iniciar") << QStringList{u"sistema:iniciar"_s} << false << false;
    QTest::newRow("aprovado") << QStringList{u"sistema:plano_aprovado:0"_s} << false << false;
    QTest::newRow("recusado") << QStringList{u"sistema:plano_recusado"_s} << false << false;
    QTest::newRow("outro sistema") << QStringList{u"sistema:modelo_app:x"_s} << false << true;
}

void TestTrabalhosEntregas::novo() {
    QFETCH(QStringList, conversa);
    QFETCH(bool, soLocal);
    QFETCH(bool, novo);

    Bancada b;
    const ProjetoLocalPtr projeto = b.projeto(u"novo"_s, std::nullopt, soLocal);
    projeto->mensagens = conversaDe(conversa);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    QCOMPARE(t->novo(), novo);
    // An "ia" message with a step is work done.
    Mensagem feito = msg(u"ia"_s, u"ok"_s, 900);
    feito.passos << Passo{TipoPasso::texto, u"ok"_s};
    projeto->mensagens << feito;
    QVERIFY(!t->novo());
}

void TestTrabalhosEntregas::aprovarPlanoComEstilo() {
    Bancada b;
    const QString id = Estilos::lista(u"app"_s).first().id;
    b.servico.servirEstilo(u"app"_s, id);
    b.agente(mais(ateAbrir(), turno({pedaco(u"Construí."_s)})));
    const ProjetoLocalPtr projeto = b.projeto(u"aprovar"_s);
    escreverArquivo(projeto->pasta + u"/velho.txt"_s, "velho\n");
    escreverArquivo(projeto->pasta + u"/novo.txt"_s, "novo\n");
    // Two plans and two requests, each request with its own file, so the build can show which pair
    // it takes: the newest of both.
    projeto->mensagens = conversaDe({u"usuario:Uma loja"_s, u"plano:1. Vitrine"_s,
                                     u"usuario:mais cores"_s, u"plano:1. Vitrine colorida"_s});
    projeto->mensagens[0].anexos = QStringList{projeto->pasta + u"/velho.txt"_s};
    projeto->mensagens[2].anexos = QStringList{projeto->pasta + u"/novo.txt"_s};
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();
    t->estilo().escolher(u"app"_s, id);
    // Clears what entering the project and choosing the style asked of the service, so that the
    // requests read below come from the approval.
    b.servico.limparPedidos();
    const qsizetype eventosAntes = eventos().size();

    aguardar(t->aprovarPlano(u"auto"_s, u"auto"_s));
    TV_ESPERAR(livre(t), 20000, b.estado(t));
    const QList<Mensagem>& c = projeto->mensagens;
    // Four seeded messages plus the style mark, the approval and the reply make 7. The size is
    // checked first because the lines below index up to 6.
    QVERIFY2(c.size() == 7, qPrintable(b.estado(t)));
    QCOMPARE(c[4].texto, u"modelo_app:"_s + id);
    QCOMPARE(c[5].texto, u"plano_aprovado:0"_s);
    QCOMPARE(c[6].papel, u"ia"_s);
    QCOMPARE(c[6].texto, u"Construí."_s);
    // The three messages take consecutive times n, n + 1 and n + 2, which keeps the mark, the
    // approval and the reply in order when sorted by time.
    QCOMPARE(c[5].criado, c[4].criado + 1);
    QCOMPARE(c[6].criado, c[4].criado + 2);
    QCOMPARE(t->planoPendente(), std::nullopt);

    // Built from the approved plan with the newest request's file only.
    const QList<QJsonObject> prompts = comMetodo(b.falso->recebidas(), u"session/prompt"_s);
    QCOMPARE(prompts.size(), 1);
    const QJsonArray blocos = prompts[0]["params"_L1]["prompt"_L1].toArray();
    QVERIFY2(blocos[0]["text"_L1].toString().contains(u"1. Vitrine colorida"_s),
             qPrintable(b.estado(t)));
    // One text block and one file block. With the older request's file there would be 3.
    QCOMPARE(blocos.size(), 2);
    const QString anexo = QString::fromUtf8(QJsonDocument(blocos[1].toObject()).toJson());
    QVERIFY2(anexo.contains(u"novo.txt"_s), qPrintable(anexo));
    // A build: the project, not on the site yet, is registered there.
    QStringList acoes;
    for (const PedidoRecebido& p : b.servico.pedidosPara(u"/api/app.php"_s))
        acoes << p.json().value(u"acao"_s).toString();
    QVERIFY2(acoes.contains(u"registrar_projeto"_s), qPrintable(acoes.join(u',')));
    QCOMPARE(eventosDeTurno(eventosAntes), QStringList());
}

void TestTrabalhosEntregas::aprovarPlanoSoComPlanoESemTurno() {
    Bancada b;
    b.agente(mais(ateAbrir(), turno({pedaco(u"Resposta."_s)})));
    const ProjetoLocalPtr projeto = b.projeto(u"sem-plano"_s);
    projeto->mensagens = conversaDe({u"usuario:oi"_s, u"ia:olá"_s});
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();

    // No pending plan.
    aguardar(t->aprovarPlano(u"auto"_s, u"auto"_s));
    // With nothing to approve, the call ends without adding a message or starting a turn.
    QCOMPARE(projeto->mensagens.size(), 2);
    QVERIFY(!t->emTurno());

    // A plan, but a turn runs.
    projeto->mensagens << msg(u"plano"_s, u"1. Tela"_s, 300);
    auto turno = t->enviar(u"e então?"_s, u"auto"_s, u"auto"_s);
    // The job is in its turn as soon as enviar() returns, before the task is awaited. The approval
    // below relies on this to meet a running turn.
    QVERIFY(t->emTurno());
    // Counted after the send, so the message the send itself adds isn't taken for one of the
    // approval's.
    const qsizetype antes = projeto->mensagens.size();
    aguardar(t->aprovarPlano(u"auto"_s, u"auto"_s));
    QCOMPARE(projeto->mensagens.size(), antes);
    aguardar(std::move(turno));
    TV_ESPERAR(livre(t), 20000, b.estado(t));
    // A single prompt shows the refused approval wasn't kept aside to run once the turn ended.
    QCOMPARE(textosDosPrompts(*b.falso).size(), 1);
    QVERIFY(papeis(projeto->mensagens, u"sistema"_s).isEmpty());
}

void TestTrabalhosEntregas::alterarEDescartarPlano() {
    Bancada b;
    b.agente(mais(mais(mais(ateAbrir(), turno({pedaco(u"1. Vitrine\n[[plano-pronto]]"_s)})),
                       turno({pedaco(u"Mudaria as cores."_s)})),
                  turno({pedaco(u"Isso é outra coisa.\n[[sem-plano]]"_s)})));
    const ProjetoLocalPtr projeto = b.projeto(u"alterar"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();

    // A plan reply.
    aguardar(t->enviar(u"Planeje uma loja"_s, u"auto"_s, u"auto"_s));
    // The mark turns the reply into a "plano" message and is taken out of its text. The copy is
    // kept to compare with the plan after the next turn.
    const std::optional<Mensagem> plano = t->planoPendente();
    QVERIFY2(plano && plano->texto == u"1. Vitrine"_s, qPrintable(b.estado(t)));

    QSignalSpy foco(t.get(), &TrabalhoDoProjeto::focoPedido);
    t->alterarPlano();
    QVERIFY(t->alterandoPlano());
    QCOMPARE(foco.size(), 1);
    aguardar(t->enviar(u"Mais cores"_s, u"auto"_s, u"auto"_s));
    // Sending ends the altering state. The reply has no mark, so it counts as talk and the same
    // plan stays pending.
    QVERIFY(!t->alterandoPlano());
    QCOMPARE(t->planoPendente(), plano);
    // The request went with the plan pending.
    QVERIFY2(textosDosPrompts(*b.falso)[1].contains(u"1. Vitrine"_s), qPrintable(b.estado(t)));

    // The agent drops the plan.
    aguardar(t->enviar(u"Na verdade quero um blog"_s, u"auto"_s, u"auto"_s));
    // The drop mark does more than close the plan: no message with the role "plano" is left, and a
    // refusal is written as the last message.
    QCOMPARE(t->planoPendente(), std::nullopt);
    QVERIFY(papeis(projeto->mensagens, u"plano"_s).isEmpty());
    QCOMPARE(projeto->mensagens.last().papel, u"sistema"_s);
    QCOMPARE(projeto->mensagens.last().texto, u"plano_recusado"_s);
}

void TestTrabalhosEntregas::marcaDeEstiloUmaVezPorTroca() {
    Bancada b;
    const auto estilos = Estilos::lista(u"app"_s);
    // The sequence below needs two different styles; with fewer, the indexing would run past the
    // list.
    QVERIFY(estilos.size() >= 2);
    const QString um = estilos[0].id;
    const QString dois = estilos[1].id;
    b.servico.servirEstilo(u"app"_s, um);
    b.servico.servirEstilo(u"app"_s, dois);
    QJsonArray roteiro = ateAbrir();
    for (int i = 0; i < 4; ++i)
        roteiro = mais(roteiro, turno({pedaco(u"Ok %1."_s.arg(i))}));
    b.agente(roteiro);
    const ProjetoLocalPtr projeto = b.projeto(u"estilo"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();

    // The style is chosen again before every send, even when it is the same. The second "um" must
    // add no mark, while going back to "um" after "dois" must, so four sends give three marks.
    for (const QString& id : {um, um, dois, um}) {
        t->estilo().escolher(u"app"_s, id);
        aguardar(t->enviar(u"Tela com "_s + id, u"auto"_s, u"auto"_s));
    }
    QCOMPARE(papeis(projeto->mensagens, u"sistema"_s),
             (QStringList{u"modelo_app:"_s + um, u"modelo_app:"_s + dois, u"modelo_app:"_s + um}));
    // Each mark sits right before its turn's reply, with the reply's time.
    for (qsizetype i = 0; i < projeto->mensagens.size(); ++i)
        if (projeto->mensagens[i].papel == u"sistema"_s) {
            QCOMPARE(projeto->mensagens[i + 1].papel, u"ia"_s);
            // Equal times are expected here, unlike in a plan's approval, so a mark and its reply
            // keep their order by position in the list and not by time.
            QCOMPARE(projeto->mensagens[i + 1].criado, projeto->mensagens[i].criado);
        }
}

void TestTrabalhosEntregas::pedidoDeProjeto_data() {
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<QString>("vivo"); // the reply message's text

    QTest::newRow("com resposta") << u"Melhor num projeto próprio.\n[[projeto: Loja de bolos]]"_s
                                  << u"Melhor num projeto próprio."_s;
    // A reply that is nothing but the mark would leave an empty message, so a standard text takes
    // its place.
    QTest::newRow("só a marca") << u"[[projeto: Loja de bolos]]"_s
                                << T::x(u"assistente_vira_app"_s);
}

void TestTrabalhosEntregas::pedidoDeProjeto() {
    QFETCH(QString, resposta);
    QFETCH(QString, vivo);

    Bancada b;
    // The first turn leaves an older project request behind, which the dismissal at the end needs
    // to fall back on.
    b.agente(mais(mais(ateAbrir(), turno({pedaco(u"Outro app.\n[[projeto: Agenda]]"_s)})),
                  turno({pedaco(resposta)})));
    const ProjetoLocalPtr projeto = b.projeto(u"pedido"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();
    aguardar(t->enviar(u"Quero uma agenda"_s, u"auto"_s, u"auto"_s));
    aguardar(t->enviar(u"Quero vender bolos"_s, u"auto"_s, u"auto"_s));

    QStringList esperado{
        u"usuario:Quero uma agenda"_s,   u"ia:Outro app."_s, u"projeto:Agenda"_s,
        u"usuario:Quero vender bolos"_s, u"ia:"_s + vivo,    u"projeto:Loja de bolos"_s};
    QVERIFY2(resumo(projeto->mensagens) == esperado, qPrintable(b.estado(t)));
    const std::optional<Mensagem> pedido = t->projetoPedido();
    QVERIFY(pedido && pedido->pedidoProjeto);
    // The request carries the person's own words to the new project, not just the name the agent
    // gave it.
    QVERIFY2(pedido->pedidoProjeto->contains(u"Quero vender bolos"_s),
             qPrintable(*pedido->pedidoProjeto));
    // Stored as "pedido_projeto".
    const QByteArray guardada =
        lerArquivo(Projetos::pastaDosDados(projeto->id) + u"/conversa.json"_s);
    QVERIFY(guardada.contains("\"pedido_projeto\""));

    // Dismissing takes only the newest; the older one is the request then.
    QSignalSpy mudou(t.get(), &TrabalhoDoProjeto::mudou);
    t->dispensarProjetoPedido();
    // One signal for the whole dismissal, so listeners don't see a state between the removal and
    // the fallback.
    QCOMPARE(mudou.size(), 1);
    QCOMPARE(papeis(projeto->mensagens, u"projeto"_s), QStringList{u"Agenda"_s});
    QCOMPARE(t->projetoPedido()->texto, u"Agenda"_s);
}

// The guiless main starts a QCoreApplication, so the tests run without a display. Calls for the
// window end in whatever handler is registered on the channel, as Janela does.
QTEST_GUILESS_MAIN(TestTrabalhosEntregas)
#include "test_trabalhos_entregas.moc"
