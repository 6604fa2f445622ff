// ctest-labels: agente motor
// The registry of project jobs and the project job's turns against the scripted fake agent
// that each job's engine starts itself, with the fake service behind everything else: the live
// message, the queue, cancelling, the slash commands, errors of a turn, releasing and closing.
#include "agente/acp/acp_cliente.h"
#include "agente/motor/motor.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/erro.h"
#include "base/pastas.h"
#include "base/relogio.h"
#include "dados/projetos.h"
#include "dados/sincronizacao.h"
#include "fakes/agente_falso.h"
#include "fakes/modelo_falso.h"
#include "fakes/ponte_falsa.h"
#include "fakes/servico_falso.h"
#include "nucleo/analytics.h"
#include "nucleo/guardar.h"
#include "nucleo/modo_agente.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "plataforma/canal_da_janela.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/partida_teste.h"
#include "support/processos_teste.h"
#include "support/roteiro_do_agente.h"
#include "support/saida_padrao.h"
#include "support/trabalhos_teste.h"
#include "support/transporte_acp.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// Lets Desfecho be a column type in depoisDoTurnoMandaAoSite_data. The macro has to stand outside
// any namespace, so it comes before the unnamed one.
Q_DECLARE_METATYPE(Desfecho)

namespace {

using namespace trabalhos_teste;
using roteiro::ateAbrir;
using roteiro::fimDoPrompt;
using roteiro::mais;
using roteiro::modelosDosTurnos;
using roteiro::pedaco;
using roteiro::textosDosPrompts;

// A turn that holds its prompt until the person cancels it.
QJsonArray turnoAteCancelar(const QString& texto) {
    // The text goes out before the wait, so a test that sees it in respostaAtual knows the prompt
    // is running and can be cancelled.
    return turno({pedaco(texto), F::espera({{"method"_L1, u"session/cancel"_s}})}, u"cancelled"_s);
}

} // namespace

class TestTrabalhos : public QObject {
    Q_OBJECT
private slots:
    // The store is reached through static calls and shared by the whole process. Closing it before
    // and after each test keeps the open store of one test away from the next.
    void init() { Guardar::fechar(); }
    void cleanup() { Guardar::fechar(); }

    void deDevolveOMesmoESoltaNoFimDoTurno();
    void codigoDoErro_data();
    void codigoDoErro();
    void turnoEnchePedidoEResposta();
    void vivoIgualAoMotorACadaMudanca();
    void filaViraUmTurnoSo();
    void cancelarDevolveAFilaACaixa();
    void comandos_data();
    void comandos();
    void comandosDuranteUmTurno();
    void falhaDoTurnoChegaAQuemEnviou();
    void erroDoMotorFicaNaResposta();
    void relogioQueVoltaNaoRepeteCriados();
    void conversarSobreNaoAcrescentaPedido();
    void trabalhoEncerradoIgnoraPedidos();
    void registroOuveCadaMudancaDoPar();
    void fecharTudoGuardaOTurnoEmCurso();
    void fecharTudoComFalhaAoGuardar();
    void fecharMotorParadoNaoEQueda_data();
    void fecharMotorParadoNaoEQueda();
    void depoisDoTurnoMandaAoSite_data();
    void depoisDoTurnoMandaAoSite();
    void devolverATela_data();
    void devolverATela();
};

// Follows one job through its life: made on demand, kept while a turn runs even without a screen,
// released when that turn ends, and replaced by a new one at the next request for the project.
void TestTrabalhos::deDevolveOMesmoESoltaNoFimDoTurno() {
    Bancada b;
    b.agente(mais(ateAbrir(), turnoAteCancelar(u"Trabalhando"_s)));
    const ProjetoLocalPtr projeto = b.projeto(u"loja"_s);
    Trabalhos& reg = Trabalhos::eu();

    const TrabalhoPtr t = reg.de(projeto);
    QCOMPARE(reg.de(projeto), t);
    // Another object of the same id finds the job made with the first one.
    auto outro = std::make_shared<ProjetoLocal>(*projeto);
    QCOMPARE(reg.de(outro), t);
    // The job keeps the project object it was made with; the copy passed later does not replace
    // it.
    QCOMPARE(t->projeto(), projeto);
    // Making a job does not start an agent. The engine stays closed until something is sent.
    QCOMPARE(t->motor().estado(), EstadoMotor::fechado);

    t->entrar();
    // Kept as a task and not awaited here, because the scripted turn ends only when it is
    // cancelled below. The job is already in its turn when enviar returns.
    auto turno = t->enviar(u"Faça a loja"_s, u"auto"_s, u"auto"_s);
    QVERIFY(t->emTurno());
    TV_ESPERAR(t->motor().respostaAtual() == u"Trabalhando"_s, 20000, b.estado(t));
    // The screen leaves while the turn runs: the job stays.
    t->sair();
    QCOMPARE(reg.achar(projeto->id), t);
    QVERIFY(reg.trabalhando(projeto->id));

    // Cancelling lets the scripted prompt end. With the screen gone, the end of the turn is what
    // takes the job out of the registry.
    aguardar(t->cancelar());
    aguardar(std::move(turno));
    // The turn's end released it.
    QCOMPARE(reg.achar(projeto->id), nullptr);
    // The job leaves the registry before its engine has to be closed, so the closing is waited for
    // separately.
    TV_ESPERAR(t->encerrado() && t->motor().estado() == EstadoMotor::fechado, 20000, b.estado(t));
    const TrabalhoPtr novo = reg.de(projeto);
    // t still holds the old job, so the new one cannot have been given the same address.
    QVERIFY(novo != t);
    QVERIFY(&novo->motor() != &t->motor());
    QCOMPARE(novo->motor().id(), projeto->id);
    QCOMPARE(novo->motor().pasta(), projeto->pasta);
    QVERIFY(!novo->motor().pessoal());
}

// The application's own error types report their name. Anything else gives "erro", including a
// thrown value that is no exception at all, such as the 42.
void TestTrabalhos::codigoDoErro_data() {
    QTest::addColumn<std::exception_ptr>("falha");
    QTest::addColumn<QString>("codigo");
    QTest::newRow("arquivo") << std::make_exception_ptr(ErroArquivo(u"x"_s)) << u"ErroArquivo"_s;
    QTest::newRow("prazo") << std::make_exception_ptr(ErroPrazo(u"x"_s)) << u"ErroPrazo"_s;
    QTest::newRow("outra") << std::make_exception_ptr(std::runtime_error("x")) << u"erro"_s;
    QTest::newRow("nem exceção") << std::make_exception_ptr(42) << u"erro"_s;
}

void TestTrabalhos::codigoDoErro() {
    QFETCH(std::exception_ptr, falha);
    QFETCH(QString, codigo);
    QCOMPARE(TrabalhoDoProjeto::_codigoDoErro(falha), codigo);
}

void TestTrabalhos::turnoEnchePedidoEResposta() {
    Bancada b;
    // The reply arrives in two pieces and ends in two spaces, which must be gone from the saved
    // text.
    b.agente(mais(ateAbrir(), turno({pedaco(u"Mudei "_s), pedaco(u"a cor.  "_s)})));
    const ProjetoLocalPtr projeto = b.projeto(u"cor"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();

    // The live message follows the engine while the turn runs.
    QStringList vistos;
    // Keeps each text once, when it differs from the last one seen. emCurso is null outside a
    // turn, so those signals are skipped.
    connect(t.get(), &TrabalhoDoProjeto::mudou, t.get(), [&] {
        if (const Mensagem* m = t->emCurso())
            if (vistos.isEmpty() || vistos.last() != m->texto)
                vistos << m->texto;
    });
    aguardar(t->enviar(u"Mude a cor"_s, u"auto"_s, u"auto"_s, {Anexo(u"/tmp/a.png"_s)}));
    const QList<Mensagem>& conversa = projeto->mensagens;
    QVERIFY2(conversa.size() == 2, qPrintable(b.estado(t)));
    QCOMPARE(conversa[0].papel, u"usuario"_s);
    QCOMPARE(conversa[0].texto, u"Mude a cor"_s);
    QCOMPARE(conversa[0].anexos, QStringList{u"/tmp/a.png"_s});
    QCOMPARE(conversa[1].papel, u"ia"_s);
    QCOMPARE(conversa[1].texto, u"Mudei a cor."_s);
    // The reply's criado is the request's plus one, so the two never share a value even when the
    // turn takes less than a second.
    QCOMPARE(conversa[1].criado, conversa[0].criado + 1);
    QVERIFY(!conversa[1].passos.isEmpty());
    QCOMPARE(t->emCurso(), nullptr);
    // The first piece is "Mudei " with a space; the live text has already lost it.
    QVERIFY2(vistos.contains(u"Mudei"_s), qPrintable(vistos.join(u'|')));
    QVERIFY(!t->emTurno());
    QCOMPARE(eventosDeTurno(b.eventosAntes).size(), 1);
    // The event goes on with the duration, which differs from run to run, so only its beginning is
    // compared.
    QVERIFY2(
        eventosDeTurno(b.eventosAntes)[0].startsWith(u"turno_ok {\"modelo\":\"auto\",\"ms\":"_s),
        qPrintable(eventosDeTurno(b.eventosAntes)[0]));
    // Saved after the turn.
    const QList<Mensagem> guardada = Projetos::eu().porId(projeto->id)->mensagens;
    // Read from the disk and not through Projetos, to prove that the file itself holds the whole
    // conversation.
    QFile arquivo(Projetos::pastaDosDados(projeto->id) + u"/conversa.json"_s);
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    QCOMPARE(conversaDoJson(QJsonDocument::fromJson(arquivo.readAll()).array()), conversa);
}

// The live message is brought up to date from what changed since the last event only: after
// every event it must equal a whole copy of the engine's steps and reply, through steps that
// change behind the last one, a step taken off, and a cleaned reply whose end is rewritten.
void TestTrabalhos::vivoIgualAoMotorACadaMudanca() {
    Bancada b;
    // Its tool calls would have the skill harvest prompt the agent once more.
    b.servico.dados().colher = false;
    // In this mode the scripted permission request waits for an answer, which puts a permission
    // step into the list and takes it off again.
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    // Builds one update about a tool call. The fields are taken by value because the type and the
    // id are added to them.
    const auto ferramenta = [](const QString& tipo, const QString& id, QJsonObject campos) {
        campos.insert("sessionUpdate"_L1, tipo);
        campos.insert("toolCallId"_L1, id);
        return F::atualiza(u"ses_1"_s, campos);
    };
    // Sent between two pieces of message m1, which must still join into "Vou olhar.".
    const QJsonObject pensamento = F::atualiza(
        u"ses_1"_s, {{"sessionUpdate"_L1, u"agent_thought_chunk"_s},
                     {"content"_L1, QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, u"Hm"_s}}}});
    const QJsonObject plano = F::atualiza(
        u"ses_1"_s, {{"sessionUpdate"_L1, u"plan"_s},
                     {"entries"_L1, QJsonArray{QJsonObject{{"content"_L1, u"Ler o código"_s},
                                                           {"priority"_L1, u"high"_s},
                                                           {"status"_L1, u"in_progress"_s}}}}});
    // t1 completes after t2 has begun, so a step that is not the last one changes. The text "[[pro
    // tip]]" is split over three pieces, so the cleaning of the reply sees it unfinished. The
    // permission request comes while t2 is running, and t2 fails after the answer.
    b.agente(mais(
        ateAbrir(),
        turno({pedaco(u"Vou "_s, u"m1"_s), pensamento, pedaco(u"olhar.  "_s, u"m1"_s),
               ferramenta(
                   u"tool_call"_s, u"t1"_s,
                   {{"title"_L1, u"read"_s}, {"kind"_L1, u"read"_s}, {"status"_L1, u"pending"_s}}),
               ferramenta(u"tool_call"_s, u"t2"_s,
                          {{"title"_L1, u"grep"_s},
                           {"kind"_L1, u"search"_s},
                           {"status"_L1, u"in_progress"_s},
                           {"rawInput"_L1, QJsonObject{{"pattern"_L1, u"cor"_s}}}}),
               ferramenta(u"tool_call_update"_s, u"t1"_s,
                          {{"status"_L1, u"completed"_s},
                           {"rawInput"_L1, QJsonObject{{"filePath"_L1, u"src/a.js"_s}}}}),
               plano, pedaco(u"Li. Veja ["_s, u"m2"_s), pedaco(u"[pro"_s, u"m2"_s),
               pedaco(u" tip]] e "_s, u"m2"_s),
               F::pede(0, u"session/request_permission"_s, perguntaDeComando(u"ls"_s)),
               F::espera({{"id"_L1, 0}}),
               ferramenta(u"tool_call_update"_s, u"t2"_s, {{"status"_L1, u"failed"_s}}),
               pedaco(u"pronto.  "_s, u"m3"_s)})));
    const ProjetoLocalPtr projeto = b.projeto(u"vivo"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();

    int vezes = 0;
    bool houvePergunta = false;
    QStringList diferencas;
    // Runs inside each signal and compares the live message with the engine at that very moment.
    // Differences are collected and checked at the end, since a QVERIFY in here would only leave
    // the lambda.
    connect(t.get(), &TrabalhoDoProjeto::mudou, t.get(), [&] {
        const Mensagem* m = t->emCurso();
        if (!m)
            return;
        ++vezes;
        const QList<Passo> passos = t->motor().passos();
        houvePergunta =
            houvePergunta || (!passos.isEmpty() && passos.last().tipo == TipoPasso::permissao);
        if (m->passos != passos || m->texto != t->motor().respostaAtual())
            diferencas << u"%1: [%2] %3 steps, engine [%4] %5 steps"_s.arg(vezes)
                              .arg(m->texto)
                              .arg(m->passos.size())
                              .arg(t->motor().respostaAtual())
                              .arg(passos.size());
    });
    // Not awaited yet: the turn stops at the permission request until it is answered below.
    auto turno = t->enviar(u"Faça"_s, u"auto"_s, u"auto"_s);
    TV_ESPERAR(t->motor().pedidoPermissao() != nullptr, 20000, b.estado(t));
    t->motor().pedidoPermissao()->responder(u"once"_s);
    TV_ESPERAR(!t->emTurno(), 30000, b.estado(t));
    aguardar(std::move(turno));
    QVERIFY2(diferencas.isEmpty(), qPrintable(diferencas.join(u'\n')));
    // Keeps the empty list of differences from passing for want of comparisons: there were more
    // than ten, and at least one had the permission step last.
    QVERIFY2(vezes > 10 && houvePergunta, qPrintable(u"%1 events"_s.arg(vezes)));
    const QList<Mensagem>& conversa = projeto->mensagens;
    QVERIFY2(conversa.size() == 2, qPrintable(b.estado(t)));
    // Pieces with the same message id join directly, and different messages are set apart by a
    // blank line. The blanks at the end of each message are dropped.
    QCOMPARE(conversa[1].texto, u"Vou olhar.\n\nLi. Veja [[pro tip]] e\n\npronto."_s);
}

// Two requests queued during a turn go out as one follow-up turn, with the model and effort of the
// last one, and stay two separate messages in the conversation.
void TestTrabalhos::filaViraUmTurnoSo() {
    Bancada b;
    // The follow-up turn's agent says nothing: the direct chat answers with the job's history,
    // which shows what the job gave the engine.
    b.agente(mais(mais(ateAbrir(), turno({pedaco(u"Primeiro."_s)})), turno({})));
    const ProjetoLocalPtr projeto = b.projeto(u"fila"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();

    // Queued after the prompt, while the engine takes no injection.
    std::vector<QCoro::Task<>> enfileirados;
    QStringList naFila;
    // Sends a and b from inside the first turn, after its prompt. The check at the top keeps a
    // later call of the hook from queueing them again, which would give one more turn each time.
    costuras().aoTrabalharDepoisDoPrompt = [&](const QString&, const QString&, const QString&) {
        if (!enfileirados.empty())
            return;
        enfileirados.push_back(t->enviar(u"a"_s, u"nivel1"_s, u"esforco1"_s));
        enfileirados.push_back(t->enviar(u"b"_s, u"nivel2"_s, u"esforco2"_s));
        for (const Mensagem& m : projeto->mensagens)
            if (m.naFila)
                naFila << m.texto;
    };
    auto primeiro = t->enviar(u"x"_s, u"auto"_s, u"auto"_s);
    QVERIFY(t->emTurno());
    aguardar(std::move(primeiro));
    // Queued requests complete at once and show as waiting.
    QCOMPARE(enfileirados.size(), 2);
    for (QCoro::Task<>& e : enfileirados)
        aguardar(std::move(e));
    QCOMPARE(naFila, (QStringList{u"a"_s, u"b"_s}));

    // The first turn's end starts the follow-up by itself, so the test waits until the job is free
    // and the direct chat has answered once.
    TV_ESPERAR(livre(t) && b.modelo.respondidos() == 1, 20000, b.estado(t));
    const QStringList prompts = textosDosPrompts(*b.falso);
    // Two prompts in all, not three: a and b are joined by a blank line.
    QVERIFY2(prompts.size() == 2 && prompts[1].contains(u"a\n\nb"_s), qPrintable(b.estado(t)));
    const QStringList modelos = modelosDosTurnos(*b.falso);
    // The values given with b win over those given with a.
    QVERIFY2(modelos.size() == 2 && modelos[1].contains(u"nivel2"_s) &&
                 modelos[1].contains(u"esforco2"_s),
             qPrintable(modelos.join(u'|')));
    // The batch is the turn's request, never its own history.
    QCOMPARE(ModeloFalso::mensagensDe(b.modelo.pedidos().last(), u"user"_s), u"x\na\n\nb\n"_s);
    // The history gives the agent's first reply to the direct chat, so the fallback knows what was
    // said before the batch.
    QCOMPARE(ModeloFalso::mensagensDe(b.modelo.pedidos().last(), u"assistant"_s), u"Primeiro.\n"_s);
    // In the conversation the batch is not joined: each request keeps its own message.
    QCOMPARE(papeis(projeto->mensagens, u"usuario"_s), (QStringList{u"x"_s, u"a"_s, u"b"_s}));
    QCOMPARE(papeis(projeto->mensagens, u"ia"_s),
             (QStringList{u"Primeiro."_s, u"Resposta direta."_s}));
    for (const Mensagem& m : projeto->mensagens)
        QVERIFY2(!m.naFila, qPrintable(b.estado(t)));
    QVERIFY(t->fila().isEmpty());
}

// Cancelling gives the waiting requests back to the input box, ahead of what the person was
// typing, instead of sending or losing them.
void TestTrabalhos::cancelarDevolveAFilaACaixa() {
    Bancada b;
    // The agent is slow to open: the requests wait in the queue, with no prompt to go into.
    b.agente(mais(ateAbrir(1500), turnoAteCancelar(u"Comecei"_s)));
    const ProjetoLocalPtr projeto = b.projeto(u"cancela"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();

    auto turno = t->enviar(u"x"_s, u"auto"_s, u"auto"_s);
    // These can be awaited while the first turn is still open: a request that only joins the queue
    // completes at once.
    aguardar(t->enviar(u"a"_s, u"auto"_s, u"auto"_s));
    aguardar(t->enviar(u"b"_s, u"auto"_s, u"auto"_s));
    QCOMPARE(t->fila().size(), 2);
    t->definirEntrada(u" c "_s);
    // Set up after definirEntrada, so it counts just the change made by the cancelling.
    QSignalSpy entrada(t.get(), &TrabalhoDoProjeto::entradaMudou);

    aguardar(t->cancelar());
    // The queue comes first, in its order, then the typed text without its outer blanks, all
    // joined by blank lines. The cursor goes to the end, and one signal covers the whole change.
    QCOMPARE(t->entrada(), u"a\n\nb\n\nc"_s);
    QCOMPARE(t->cursor(), t->entrada().size());
    QCOMPARE(entrada.size(), 1);
    QVERIFY(t->fila().isEmpty());
    // The requests that went back to the box also leave the conversation; x, whose turn had begun,
    // stays.
    QCOMPARE(papeis(projeto->mensagens, u"usuario"_s), QStringList{u"x"_s});

    aguardar(std::move(turno));
    TV_ESPERAR(livre(t), 20000, b.estado(t));
    // No prompt reached the agent, so this reason does not come from the script's own "cancelled"
    // ending.
    QCOMPARE(t->motor().turno().ultimoTurno().motivo, u"cancelled"_s);
    // A cancelled turn keeps nothing: no reply message, and nothing reached the agent.
    QVERIFY2(papeis(projeto->mensagens, u"ia"_s).isEmpty(), qPrintable(b.estado(t)));
    QVERIFY(textosDosPrompts(*b.falso).isEmpty());
}

void TestTrabalhos::comandos_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QJsonArray>("roteiro");
    QTest::addColumn<QStringList>("ditos"); // the keys of the "sistema" messages, in order
    QTest::addColumn<QString>("foco");      // what the compaction was asked to keep; "-": none

    // An agent that opens, waits for the compaction request and answers whether there was
    // something to sum up.
    const auto compactacao = [](bool resumiu) {
        return mais(ateAbrir(), {F::espera({{"method"_L1, u"tolvendo/compactar"_s}}),
                                 F::responde({{"resumiu"_L1, resumiu}})});
    };
    // The command is recognised in capitals and with blanks around it. What follows, trimmed, is
    // the focus.
    QTest::newRow("compactar em maiúsculas com foco")
        << u"  /COMPACTAR   foco x "_s << compactacao(true)
        << QStringList{u"compactar_fazendo"_s, u"compactar_feito"_s} << u"foco x"_s;
    // Without a focus the request still goes out, with an empty one. The agent's false is what
    // chooses the last message.
    QTest::newRow("compactar sem nada a resumir")
        << u"/compactar"_s << compactacao(false)
        << QStringList{u"compactar_fazendo"_s, u"compactar_nada"_s} << QString();
    // The script is empty because this command must not open an agent. The mark is "-" since an
    // empty focus already has a meaning in the row above.
    QTest::newRow("desfazer com o agente fechado")
        << u"/desfazer"_s << QJsonArray() << QStringList{u"compactar_sem_desfazer"_s} << u"-"_s;
}

// Sends one command and reads its three effects: the messages in the conversation, the request the
// agent received, if any, and the saved file.
void TestTrabalhos::comandos() {
    QFETCH(QString, texto);
    QFETCH(QJsonArray, roteiro);
    QFETCH(QStringList, ditos);
    QFETCH(QString, foco);

    Bancada b;
    b.agente(roteiro);
    const ProjetoLocalPtr projeto = b.projeto(u"cmd"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();
    aguardar(t->enviar(texto, u"auto"_s, u"auto"_s));

    QStringList esperados;
    for (const QString& chave : ditos)
        esperados << T::x(chave);
    QCOMPARE(papeis(projeto->mensagens, u"sistema"_s), esperados);
    // The system messages are all there is: the typed command does not become a request in the
    // conversation.
    QCOMPARE(projeto->mensagens.size(), esperados.size());
    const QList<QJsonObject> pedidos = comMetodo(b.falso->recebidas(), u"tolvendo/compactar"_s);
    if (foco == u"-"_s) {
        QVERIFY(pedidos.isEmpty());
        QCOMPARE(t->motor().estado(), EstadoMotor::fechado);
    } else {
        QCOMPARE(pedidos.size(), 1);
        QCOMPARE(pedidos[0]["params"_L1]["foco"_L1].toString(), foco);
    }
    // A command is not a turn, so no turn event is counted for it.
    QVERIFY(eventosDeTurno(b.eventosAntes).isEmpty());
    // The answer is saved in the background.
    TV_ESPERAR(soltosRodando() == 0, 20000, b.estado(t));
    // Read only after the detached work has ended; any earlier and the file could still be missing
    // or old.
    QFile arquivo(Projetos::pastaDosDados(projeto->id) + u"/conversa.json"_s);
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    QCOMPARE(conversaDoJson(QJsonDocument::fromJson(arquivo.readAll()).array()),
             projeto->mensagens);
}

void TestTrabalhos::comandosDuranteUmTurno() {
    Bancada b;
    // Two ordinary turns and no step for a compaction: a command that reached the agent would not
    // find its answer here.
    b.agente(mais(mais(ateAbrir(), turno({pedaco(u"Feito."_s)})), turno({pedaco(u"Ok."_s)})));
    const ProjetoLocalPtr projeto = b.projeto(u"ocupado"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();

    auto turno = t->enviar(u"x"_s, u"auto"_s, u"auto"_s);
    // During a turn each command gets the "busy" message and is dropped. Neither waits in the
    // queue, which the empty queue below confirms.
    aguardar(t->enviar(u"/compactar tudo"_s, u"auto"_s, u"auto"_s));
    aguardar(t->enviar(u"/Desfazer"_s, u"auto"_s, u"auto"_s));
    QCOMPARE(papeis(projeto->mensagens, u"sistema"_s),
             (QStringList{T::x(u"compactar_ocupado"_s), T::x(u"compactar_ocupado"_s)}));
    QVERIFY(t->fila().isEmpty());
    aguardar(std::move(turno));
    TV_ESPERAR(livre(t), 20000, b.estado(t));

    // Any other word after a slash is an ordinary request.
    aguardar(t->enviar(u"/outra coisa"_s, u"auto"_s, u"auto"_s));
    const QStringList prompts = textosDosPrompts(*b.falso);
    QVERIFY2(prompts.size() == 2 && prompts[1].contains(u"/outra coisa"_s),
             qPrintable(b.estado(t)));
    QCOMPARE(papeis(projeto->mensagens, u"usuario"_s), (QStringList{u"x"_s, u"/outra coisa"_s}));
    QVERIFY(comMetodo(b.falso->recebidas(), u"tolvendo/compactar"_s).isEmpty());
}

// A failure outside the engine, here the save, comes out of enviar as an exception, unlike the
// engine's own errors in erroDoMotorFicaNaResposta.
void TestTrabalhos::falhaDoTurnoChegaAQuemEnviou() {
    Bancada b;
    b.agente(mais(ateAbrir(), turno({pedaco(u"Pronto."_s)})));
    const ProjetoLocalPtr projeto = b.projeto(u"falha"_s);
    // The save after the turn cannot make the project's data folder.
    const QString dados = Projetos::pastaDosDados(projeto->id);
    // The data folder is replaced by a plain file of the same name, so the folder cannot be made
    // and the save fails with ErroArquivo.
    QDir(dados).removeRecursively();
    QDir().mkpath(QFileInfo(dados).path());
    QFile bloqueio(dados);
    QVERIFY(bloqueio.open(QIODevice::WriteOnly));
    bloqueio.close();
    // entrar is not called, so no screen holds the job and the end of the turn releases it, as the
    // last check expects.
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);

    bool falhou = false;
    try {
        aguardar(t->enviar(u"Faça"_s, u"nivelX"_s, u"auto"_s));
    } catch (const ErroArquivo&) {
        falhou = true;
    }
    QVERIFY2(falhou, qPrintable(b.estado(t)));
    // The event carries the code from _codigoDoErro and, under "etapa", the model name given to
    // enviar.
    QCOMPARE(eventosDeTurno(b.eventosAntes), QStringList{u"turno_erro {\"codigo\":\"ErroArquivo\","
                                                         "\"etapa\":\"nivelX\"}"_s});
    // The end steps still ran: the reply closed, the turn over, the job released.
    QCOMPARE(papeis(projeto->mensagens, u"ia"_s), QStringList{u"Pronto."_s});
    QCOMPARE(t->emCurso(), nullptr);
    QVERIFY(!t->emTurno());
    QCOMPARE(Trabalhos::eu().achar(projeto->id), nullptr);
}

void TestTrabalhos::erroDoMotorFicaNaResposta() {
    Bancada b;
    // Written out by hand, since the prompt must get an error reply: the model setting is answered
    // normally, then session/prompt fails with JSON-RPC's internal error code.
    b.agente(mais(ateAbrir(), {F::espera({{"method"_L1, u"session/set_config_option"_s}}),
                               F::responde(), F::espera({{"method"_L1, u"session/prompt"_s}}),
                               F::respondeErro(-32603, u"Internal error"_s)}));
    const ProjetoLocalPtr projeto = b.projeto(u"erro"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();
    // Does not throw: the engine keeps its error, and the turn copies it into the reply message.
    aguardar(t->enviar(u"Faça"_s, u"auto"_s, u"auto"_s));

    QVERIFY2(t->motor().erro().has_value(), qPrintable(b.estado(t)));
    const QList<Mensagem>& conversa = projeto->mensagens;
    QVERIFY2(conversa.size() == 2 && conversa[1].papel == u"ia"_s, qPrintable(b.estado(t)));
    QCOMPARE(conversa[1].erro, t->motor().erro());
    QCOMPARE(eventosDeTurno(b.eventosAntes).size(), 1);
    // The event is still "turno_ok", because the turn itself ran to its end; "turno_erro" is for
    // exceptions such as the failed save.
    QVERIFY2(eventosDeTurno(b.eventosAntes)[0].startsWith(u"turno_ok "_s),
             qPrintable(eventosDeTurno(b.eventosAntes)[0]));
}

// New messages must come after the old ones even if the computer's clock is set back.
void TestTrabalhos::relogioQueVoltaNaoRepeteCriados() {
    Bancada b;
    b.agente(mais(ateAbrir(), turno({pedaco(u"Sim."_s)})));
    const ProjetoLocalPtr projeto = b.projeto(u"relogio"_s);
    const qint64 agora = Relogio::epochS();
    Mensagem antiga;
    antiga.texto = u"antes"_s;
    antiga.criado = agora + 50;
    projeto->mensagens = {antiga};
    // The clock goes back a whole day, while the last message is 50 s ahead of the real time. A
    // value taken from the clock would put the new messages before it.
    Relogio::fixar(QDateTime::fromSecsSinceEpoch(agora - 86400));
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();
    aguardar(t->enviar(u"depois"_s, u"auto"_s, u"auto"_s));
    // Released before the checks, so a failing one does not leave the clock fixed for the next
    // test.
    Relogio::soltar();

    const QList<Mensagem>& conversa = projeto->mensagens;
    QVERIFY2(conversa.size() == 3, qPrintable(b.estado(t)));
    // The newest criado wins over the clock and one is added: agora + 50 gives + 51 for the
    // request and + 52 for the reply.
    QCOMPARE(conversa[1].criado, agora + 51);
    QCOMPARE(conversa[2].criado, agora + 52);
}

// Talking about a card runs a turn whose prompt reaches the agent, but the conversation shows only
// the reply.
void TestTrabalhos::conversarSobreNaoAcrescentaPedido() {
    Bancada b;
    b.agente(mais(ateAbrir(), turno({pedaco(u"Sobre o cartão."_s)})));
    const ProjetoLocalPtr projeto = b.projeto(u"cartao"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();
    ContextoDoCartao cartao;
    cartao.titulo = u"Vendas"_s;
    auto turno = t->conversarSobre(cartao, u"auto"_s, u"auto"_s);
    QVERIFY(t->emTurno());
    // Ignored while a turn runs: it completes at once and changes nothing.
    const QList<Mensagem> antes = projeto->mensagens;
    // Unlike enviar, a second call during a turn is not queued.
    aguardar(t->conversarSobre(cartao, u"auto"_s, u"auto"_s));
    QCOMPARE(projeto->mensagens.size(), antes.size());
    QVERIFY(t->fila().isEmpty());
    aguardar(std::move(turno));
    QCOMPARE(papeis(projeto->mensagens, u"usuario"_s), QStringList());
    QCOMPARE(papeis(projeto->mensagens, u"ia"_s), QStringList{u"Sobre o cartão."_s});
    QCOMPARE(textosDosPrompts(*b.falso).size(), 1);
}

// A screen may still hold a job that was closed. Its requests must complete quietly: no message,
// no signal and no prompt.
void TestTrabalhos::trabalhoEncerradoIgnoraPedidos() {
    Bancada b;
    b.agente({});
    const ProjetoLocalPtr projeto = b.projeto(u"fechado"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    // Both spies start before the closing: the registry announces it once, while the job itself
    // says nothing.
    QSignalSpy reg(&Trabalhos::eu(), &Trabalhos::mudou);
    QSignalSpy dele(t.get(), &TrabalhoDoProjeto::mudou);
    aguardar(Trabalhos::eu().encerrar(projeto->id));
    QCOMPARE(reg.size(), 1);
    QVERIFY(t->encerrado());
    // An id without a job changes nothing and tells nobody.
    aguardar(Trabalhos::eu().encerrar(projeto->id));
    QCOMPARE(reg.size(), 1);

    // One of each kind: an ordinary request, a command and a card.
    aguardar(t->enviar(u"Oi"_s, u"auto"_s, u"auto"_s));
    aguardar(t->enviar(u"/compactar"_s, u"auto"_s, u"auto"_s));
    aguardar(t->conversarSobre({}, u"auto"_s, u"auto"_s));
    QVERIFY(projeto->mensagens.isEmpty());
    QCOMPARE(dele.size(), 0);
    QCOMPARE(reg.size(), 1);
    QVERIFY(textosDosPrompts(*b.falso).isEmpty());
}

// The registry's signal is for the pair "working" and "waiting for permission", not for each piece
// of text that arrives.
void TestTrabalhos::registroOuveCadaMudancaDoPar() {
    Bancada b;
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    b.agente(mais(ateAbrir(),
                  turno({pedaco(u"Um."_s),
                         F::pede(0, u"session/request_permission"_s, perguntaDeComando(u"ls"_s)),
                         F::espera({{"id"_L1, 0}}), pedaco(u" Dois."_s)})));
    const ProjetoLocalPtr projeto = b.projeto(u"par"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();
    QStringList pares;
    // Reads the pair from the registry inside the signal, so the list shows what a listener would
    // see at that moment.
    connect(&Trabalhos::eu(), &Trabalhos::mudou, t.get(), [&] {
        pares << u"%1/%2"_s.arg(
            Trabalhos::eu().trabalhando(projeto->id) ? u"trabalha"_s : u"livre"_s,
            Trabalhos::eu().esperandoPermissao(projeto->id) ? u"pergunta"_s : u"-"_s);
    });
    auto turno = t->enviar(u"Faça"_s, u"auto"_s, u"auto"_s);
    TV_ESPERAR(t->motor().pedidoPermissao() != nullptr, 20000, b.estado(t));
    t->motor().pedidoPermissao()->responder(u"once"_s);
    aguardar(std::move(turno));
    // Many engine notifications in between; one for each change of the pair.
    QCOMPARE(pares,
             (QStringList{u"trabalha/-"_s, u"trabalha/pergunta"_s, u"trabalha/-"_s, u"livre/-"_s}));
}

// Closes three jobs at once, each in a different state: one in the middle of a prompt, one idle,
// and one still opening its agent with a request in the queue.
void TestTrabalhos::fecharTudoGuardaOTurnoEmCurso() {
    Bancada b;
    // A slow handshake, and a prompt that takes the request delivered into it and then works
    // until it is cancelled.
    b.agente(mais(ateAbrir(1500), turno({F::espera({{"method"_L1, u"session/prompt"_s}}, u"i"_s),
                                         pedaco(u"Metade do texto"_s),
                                         F::espera({{"method"_L1, u"session/cancel"_s}})},
                                        u"cancelled"_s)));
    const ProjetoLocalPtr ocupado = b.projeto(u"ocupado"_s);
    const ProjetoLocalPtr parado = b.projeto(u"parado"_s);
    const ProjetoLocalPtr abrindo = b.projeto(u"abrindo"_s);
    const TrabalhoPtr t1 = Trabalhos::eu().de(ocupado);
    const TrabalhoPtr t2 = Trabalhos::eu().de(parado);
    // Jobs are listed in the order they were made.
    QCOMPARE(Trabalhos::eu().porProjeto().size(), 2);
    QCOMPARE(Trabalhos::eu().porProjeto()[0].first, ocupado->id);

    auto turno = t1->enviar(u"Faça"_s, u"auto"_s, u"auto"_s);
    aguardar(t1->enviar(u"e mais"_s, u"auto"_s, u"auto"_s));
    // The script sends this text only after the second prompt has arrived, so seeing it proves
    // that "e mais" was delivered into the running turn and is not in the queue.
    TV_ESPERAR(t1->motor().respostaAtual() == u"Metade do texto"_s, 20000, b.estado(t1));
    // A third job still opening its agent, with a request in its queue.
    const TrabalhoPtr t3 = Trabalhos::eu().de(abrindo);
    auto turno3 = t3->enviar(u"Outro"_s, u"auto"_s, u"auto"_s);
    aguardar(t3->enviar(u"na fila"_s, u"auto"_s, u"auto"_s));
    QCOMPARE(t3->fila().size(), 1);
    // Starts after all three jobs are set up, so it would catch only signals caused by the
    // closing.
    QSignalSpy reg(&Trabalhos::eu(), &Trabalhos::mudou);

    aguardar(Trabalhos::eu().fecharTudo());
    QVERIFY(Trabalhos::eu().porProjeto().isEmpty());
    QVERIFY(t1->encerrado() && t2->encerrado() && t3->encerrado());
    // The idle job is included: its engine ends closed and without a client like the others.
    for (const TrabalhoPtr& t : {t1, t2, t3}) {
        QCOMPARE(t->motor().estado(), EstadoMotor::fechado);
        QCOMPARE(t->motor().cliente(), nullptr);
    }

    // Reads what is on the disk, which is what the next start of the application would find.
    const auto guardada = [](const ProjetoLocalPtr& p) {
        QFile arquivo(Projetos::pastaDosDados(p->id) + u"/conversa.json"_s);
        arquivo.open(QIODevice::ReadOnly);
        return conversaDoJson(QJsonDocument::fromJson(arquivo.readAll()).array());
    };
    const QList<Mensagem> g1 = guardada(ocupado);
    QVERIFY2(g1.size() == 3, qPrintable(descrever(g1)));
    QCOMPARE(g1[1].papel, u"ia"_s);
    QCOMPARE(g1[1].texto, u"Metade do texto"_s);
    // The half reply is kept with its steps and marked as interrupted, so it cannot be taken for a
    // finished one.
    QCOMPARE(g1[1].erro, std::optional(u"interrompido"_s));
    QVERIFY(!g1[1].passos.isEmpty());
    // The request delivered into the prompt stays.
    QCOMPARE(g1[2].texto, u"e mais"_s);
    // The queued request stays as a plain one.
    const QList<Mensagem> g3 = guardada(abrindo);
    // The agent of this job never got to the request, yet both texts are in the file and neither
    // is still marked as waiting.
    QCOMPARE(papeis(g3, u"usuario"_s), (QStringList{u"Outro"_s, u"na fila"_s}));
    QVERIFY(t3->fila().isEmpty());
    for (const Mensagem& m : abrindo->mensagens)
        QVERIFY(!m.naFila);

    // A turn cut off by the closing may end normally or with an exception, and both are accepted.
    // They are awaited so that they are over before the signals are counted.
    for (auto* tarefa : {&turno, &turno3}) {
        try {
            aguardar(std::move(*tarefa));
        } catch (...) {
        }
    }
    // Closing everything tells no listener, not even when the cut turns end afterwards.
    QCOMPARE(reg.size(), 0);
}

// The save at exit fails: one line on standard output, and the job is closed all the same.
void TestTrabalhos::fecharTudoComFalhaAoGuardar() {
    Bancada b;
    b.agente(mais(ateAbrir(), turnoAteCancelar(u"Trabalhando"_s)));
    const ProjetoLocalPtr projeto = b.projeto(u"sem_lugar"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    auto turno = t->enviar(u"Faça"_s, u"auto"_s, u"auto"_s);
    TV_ESPERAR(t->motor().respostaAtual() == u"Trabalhando"_s, 20000, b.estado(t));
    // A file where the project's data folder goes.
    const QString dados = Projetos::pastaDosDados(projeto->id);
    // The folder goes and a file takes its name, so the save at closing cannot make the folder.
    QVERIFY(QDir(dados).removeRecursively());
    escreverArquivo(dados, "no caminho");

    // The output is captured only around the closing, so lines from the turn before it are not
    // counted.
    const QByteArray saida = saidaPadraoDe([] { aguardar(Trabalhos::eu().fecharTudo()); });
    const QString prefixo = u"guardar a conversa ao fechar falhou: "_s;
    QCOMPARE(linhasQueComecamCom(saida, prefixo),
             QStringList{prefixo + u"criar_pasta: "_s + dados});
    // This failure is told on standard output only, and not in the log file.
    QVERIFY(
        !QString::fromUtf8(lerArquivo(pastaSuporteDoApp() + u"/motor.log"_s)).contains(prefixo));
    QVERIFY(t->encerrado());
    QCOMPARE(t->motor().estado(), EstadoMotor::fechado);
    QVERIFY(Trabalhos::eu().porProjeto().isEmpty());
    // How the cut turn ends does not matter here; it only has to be over before the test returns.
    try {
        aguardar(std::move(turno));
    } catch (...) {
    }
}

// The ways the application closes an engine, and for the screen's leaving also an agent that does
// not react.
void TestTrabalhos::fecharMotorParadoNaoEQueda_data() {
    QTest::addColumn<QString>("como");
    QTest::addColumn<bool>("teimoso");
    QTest::newRow("a tela sai") << u"sair"_s << false;
    QTest::newRow("a tela sai, o agente não ouve") << u"sair"_s << true;
    QTest::newRow("o trabalho encerra") << u"encerrar"_s << false;
    QTest::newRow("o app sai") << u"fecharTudo"_s << false;
}

// Every close the application asks for ends the agent, which is never read as its own end:
// no error state, no crash in the diagnostic log.
void TestTrabalhos::fecharMotorParadoNaoEQueda() {
    QFETCH(QString, como);
    QFETCH(bool, teimoso);
    Bancada b;
    // After its one turn the ordinary agent sits idle. The job stays open too, because entrar was
    // called before the turn ended.
    QJsonArray roteiro = mais(ateAbrir(), turno({pedaco(u"Pronto."_s)}));
    // One that no longer reads its input and shrugs off SIGTERM: only the kill ends it.
    if (teimoso)
        roteiro << QJsonObject{{"ignora_term"_L1, true}} << F::dorme(60000);
    b.agente(roteiro);
    const ProjetoLocalPtr projeto = b.projeto(u"parado"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();
    aguardar(t->enviar(u"Oi"_s, u"auto"_s, u"auto"_s));
    QVERIFY2(t->motor().estado() == EstadoMotor::pronto, qPrintable(b.estado(t)));
    // Taken before the closing, as the client is gone afterwards and the process could no longer
    // be looked up.
    const qint64 pid = t->motor().cliente()->pid();
    QVERIFY(processoVivo(pid));

    // Leaving the screen of an idle job is enough to close it. sair gives no task to await, so the
    // wait below covers all three ways.
    if (como == u"sair"_s)
        t->sair();
    else if (como == u"encerrar"_s)
        aguardar(Trabalhos::eu().encerrar(projeto->id));
    else
        aguardar(Trabalhos::eu().fecharTudo());
    // All three are needed: the job is marked as closed, its client is let go, and the process
    // itself has ended, which for the stubborn agent takes the longest.
    TV_ESPERAR(t->encerrado() && t->motor().cliente() == nullptr && !processoVivo(pid), 20000,
               b.estado(t));
    // The close's own detached work, and what the agent's end queued on the way.
    aguardar(aguardarSoltos(20s));
    QCoreApplication::processEvents();

    QCOMPARE(t->motor().estado(), EstadoMotor::fechado);
    QCOMPARE(t->motor().erro(), std::nullopt);
    const QString trilha = t->motor().trilha().join(u'\n');
    // The end of the agent was noticed and noted, so the empty error above means that it was
    // recognised as asked for, not that it was missed.
    QVERIFY2(trilha.contains(u"o agente terminou (código "_s), qPrintable(trilha));
    const QString log = QString::fromUtf8(lerArquivo(b.amb.suporte() + u"/motor.log"_s));
    // Proves that the log is really being written and read; the absence of the crash lines below
    // means little without it.
    QVERIFY2(log.contains(u"abrir: sessão ses_1"_s), qPrintable(log));
    QVERIFY2(!log.contains(u"motor_caiu"_s) && !log.contains(u"sem ser pedido"_s), qPrintable(log));
}

// The rows show which conditions let a project reach the site and which steps follow.
void TestTrabalhos::depoisDoTurnoMandaAoSite_data() {
    QTest::addColumn<bool>("chave");  // signed in with an access key, not an account
    QTest::addColumn<bool>("noSite"); // the project has a site id
    QTest::addColumn<bool>("soLocal");
    QTest::addColumn<Desfecho>("desfecho");
    QTest::addColumn<QString>("pagina");    // where an "index.html" exists; "": nowhere
    QTest::addColumn<bool>("falhar");       // the service fails every project request
    QTest::addColumn<QStringList>("acoes"); // what reached the site, in order

    const QStringList nada;
    const QString dist = u"dist/index.html"_s;
    // A project with a site id sends its messages after any turn shown here; "versao" is added
    // only when the outcome is obra and a page exists.
    QTest::newRow("no site, conversa") << false << true << false << Desfecho::conversa << dist
                                       << false << QStringList{u"mensagens"_s};
    QTest::newRow("no site, obra com página em dist")
        << false << true << false << Desfecho::obra << dist << false
        << QStringList{u"mensagens"_s, u"versao"_s};
    // The page is also found directly in the project's folder, not just in dist.
    QTest::newRow("no site, obra com página na pasta")
        << false << true << false << Desfecho::obra << u"index.html"_s << false
        << QStringList{u"mensagens"_s, u"versao"_s};
    // Being local only does not stop the messages of a project that already has a site id. Without
    // a page there is no "versao".
    QTest::newRow("no site e só local, obra sem página")
        << false << true << true << Desfecho::obra << QString() << false
        << QStringList{u"mensagens"_s};
    // A project without a site id is registered first, and only then are its messages and version
    // sent.
    QTest::newRow("fora do site, obra")
        << false << false << false << Desfecho::obra << dist << false
        << QStringList{u"registrar_projeto"_s, u"mensagens"_s, u"versao"_s};
    // A plan does not register a project, even with a page there.
    QTest::newRow("fora do site, plano")
        << false << false << false << Desfecho::plano << dist << false << nada;
    // A local project without a site id is not registered, whatever the outcome.
    QTest::newRow("só local, obra")
        << false << false << true << Desfecho::obra << dist << false << nada;
    QTest::newRow("só local, conversa")
        << false << false << true << Desfecho::conversa << dist << false << nada;
    // The registration fails, so the later steps are not tried.
    QTest::newRow("falha do site") << false << false << false << Desfecho::obra << dist << true
                                   << QStringList{u"registrar_projeto"_s};
    // Signed in with an access key, nothing is sent, even for a project with a site id.
    QTest::newRow("chave de acesso, no site, obra")
        << true << true << false << Desfecho::obra << dist << false << nada;
    QTest::newRow("chave de acesso, fora do site, obra")
        << true << false << false << Desfecho::obra << dist << false << nada;
}

void TestTrabalhos::depoisDoTurnoMandaAoSite() {
    QFETCH(bool, chave);
    QFETCH(bool, noSite);
    QFETCH(bool, soLocal);
    QFETCH(Desfecho, desfecho);
    QFETCH(QString, pagina);
    QFETCH(bool, falhar);
    QFETCH(QStringList, acoes);

    Bancada b;
    const ProjetoLocalPtr projeto = b.projeto(u"site"_s, std::nullopt, soLocal);
    if (!pagina.isEmpty())
        escreverArquivo(projeto->pasta + u"/"_s + pagina, "<html></html>");
    // Done before the sign-in is changed to the key, so the project gets its site id through the
    // account.
    if (noSite)
        aguardar(Sincronizacao::garantirNoSite(projeto));
    Mensagem m;
    m.texto = u"Oi"_s;
    m.criado = 100;
    projeto->mensagens = {m};
    if (chave) {
        aguardar(SessaoApp::eu().entrarComChave(u"tv_0123456789abcdefghij"_s));
        QCOMPARE(SessaoApp::eu().modoEntrada(), ModoEntrada::chave);
    }
    // The next test finds the account sign-in again.
    auto deVolta = qScopeGuard([chave, &b] {
        if (chave)
            aguardar(SessaoApp::eu().entrar(b.servico.dados().email, b.servico.dados().senha));
    });
    // Drops the requests made by the setup, such as the registration above, so that only those of
    // _depoisDoTurno are compared.
    b.servico.limparPedidos();
    // Set after garantirNoSite, which needs the service to work.
    if (falhar)
        b.servico.rota("POST", u"/api/app.php"_s, RespostaFalsa::json({{u"ok"_s, false}}, 500));

    // A failure of the sending stays here: one line on standard output.
    const QByteArray saida =
        saidaPadraoDe([&] { aguardar(Trabalhos::eu()._depoisDoTurno(projeto, desfecho, nullptr)); });
    QStringList vistas;
    // The action comes either in the body or in the query. The one that is absent reads as empty,
    // so joining both gives its name. Requests for "estado" are left out of the comparison.
    for (const PedidoRecebido& p : b.servico.pedidosPara(u"/api/app.php"_s))
        if (p.query.queryItemValue(u"acao"_s) != u"estado"_s)
            vistas << p.json().value(u"acao"_s).toString() + p.query.queryItemValue(u"acao"_s);
    QCOMPARE(vistas, acoes);
    const QString prefixo = u"sincronização com o site falhou: "_s;
    // The call did not throw: the failure became this single line, and rows without a failure
    // print none.
    QCOMPARE(linhasQueComecamCom(saida, prefixo),
             falhar ? QStringList{prefixo + u"geral: http 500"_s} : QStringList());
    QVERIFY(
        !QString::fromUtf8(lerArquivo(pastaSuporteDoApp() + u"/motor.log"_s)).contains(prefixo));
    // The conversation was saved first in every case.
    QVERIFY(QFile::exists(Projetos::pastaDosDados(projeto->id) + u"/conversa.json"_s));
}

// The window comes forward only if the extension followed the page during the turn or just before
// it, while the extension is told of the end whenever it is connected.
void TestTrabalhos::devolverATela_data() {
    QTest::addColumn<QJsonObject>("extensao"); // none: no extension behind the bridge
    QTest::addColumn<bool>("frente");          // the window was asked forward
    QTest::addColumn<bool>("marcar");          // the extension was told the turn is over
    QTest::addColumn<bool>("falhar");          // the window channel fails

    // The turn's start in milliseconds, the same value the test passes to _devolverATela; the rows
    // place seguiuEm around it.
    const qint64 inicio = 1'800'000'000'000;
    // Followed 500 ms before the start still counts, while 2 s before, two rows down, does not.
    // The limit lies somewhere between.
    QTest::newRow("seguiu 500 ms antes")
        << QJsonObject{{u"seguiuEm"_s, inicio - 500}} << true << true << false;
    QTest::newRow("seguiu durante")
        << QJsonObject{{u"seguiuEm"_s, inicio + 3000}} << true << true << false;
    QTest::newRow("seguiu 2 s antes")
        << QJsonObject{{u"seguiuEm"_s, inicio - 2000}} << false << true << false;
    // Paused, but with no moment of following: the window stays where it is, and the extension is
    // still told.
    QTest::newRow("pausada sem seguir")
        << QJsonObject{{u"pausado"_s, true}} << false << true << false;
    // With nothing connected the state is asked for and the return ends there.
    QTest::newRow("sem extensão") << QJsonObject() << false << false << false;
    // The failure ends the return there: the extension is not told.
    QTest::newRow("janela falha") << QJsonObject{{u"seguiuEm"_s, inicio - 500}} << true << false
                                  << true;
}

void TestTrabalhos::devolverATela() {
    QFETCH(QJsonObject, extensao);
    QFETCH(bool, frente);
    QFETCH(bool, marcar);
    QFETCH(bool, falhar);

    Bancada b;
    PonteFalsa ponte;
    ponte.anunciar();
    // The empty object stands for no extension, so the bridge then answers that it is not
    // connected.
    if (extensao.isEmpty())
        ponte.responder(u"estado"_s, {{u"conectado"_s, false}});
    else
        ponte.responder(u"estado"_s, {{u"conectado"_s, true}, {u"extensao"_s, extensao}});
    ponte.responder(u"marcar"_s, {{u"grupo"_s, 7}});
    QStringList janela;
    // Stands in for the window. The method is noted before the failure is thrown, so "janela
    // falha" still expects "frente" in the list.
    CanalDaJanela::registrar([&](const QString& metodo, const QVariant&) {
        janela << metodo;
        if (falhar)
            throw std::runtime_error("a janela se foi\ncom duas linhas");
        return RespostaDoCanal::de(true);
    });
    const QByteArray saida =
        saidaPadraoDe([] { aguardar(Trabalhos::eu()._devolverATela(1'800'000'000'000)); });
    // The handler refers to this test's locals, so it is taken away before any check can end the
    // test.
    CanalDaJanela::registrar({});
    // Never more than one line, whatever the error's text holds.
    const QString prefixo = u"devolver a tela no fim do turno falhou: "_s;
    // The error's text has a line break, which is printed as a space, so the whole message stays
    // on one line.
    QCOMPARE(linhasQueComecamCom(saida, prefixo),
             falhar ? QStringList{prefixo + u"a janela se foi com duas linhas"_s} : QStringList());
    QVERIFY(
        !QString::fromUtf8(lerArquivo(pastaSuporteDoApp() + u"/motor.log"_s)).contains(prefixo));

    QCOMPARE(janela, frente ? QStringList{u"frente"_s} : QStringList());
    QStringList comandos;
    for (const QJsonObject& c : ponte.comandos)
        comandos << c.value(u"cmd"_s).toString();
    // The state comes first, because the decision is made from it. "marcar" follows only if the
    // window step did not fail.
    QCOMPARE(comandos, marcar ? (QStringList{u"estado"_s, u"marcar"_s}) : QStringList{u"estado"_s});
    // The extension is told that the turn is over through a single argument, pronto set to true.
    if (marcar)
        QCOMPARE(ponte.comandos[1].value(u"args"_s).toObject(), (QJsonObject{{u"pronto"_s, true}}));
}

QTEST_GUILESS_MAIN(TestTrabalhos)
#include "test_trabalhos.moc"
