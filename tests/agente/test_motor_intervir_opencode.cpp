// ctest-labels: motor integracao
// ctest-timeout: 400
// Cancel, injection and summaries with the real agent program (pinned in tools/), offline,
// started by the engine itself as the application starts it: node and the bundled copy in front
// of the agent; its only model is the fake endpoint mounted on the fake service. The copy serves
// the summary requests; the agent alone (the setting "caminho_motor" naming it) serves none of
// them: each must then fail cleanly and leave the session working.
#include "agente/acp/acp_cliente.h"
#include "agente/motor/base_do_motor.h"
#include "agente/motor/turno/antes_do_turno.h"
#include "agente/motor/turno/intervencoes.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/opencode_offline.h"
#include "support/partida_teste.h"
#include "support/trilha_teste.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// One engine's base on the real agent, started by the base itself (through the bundled copy, or
// the agent alone when `sozinho`), the parts tested over it, and the fake model it talks to.
struct Cena {
    // Declaration order matters here. The service exists before the fake model that is mounted on
    // it, the project path is taken from the temporary root, and the two parts under test hold the
    // base. Destruction runs the other way round, so the temporary environment outlives everything
    // that uses its folders.
    AmbienteTeste amb;
    ServicoFalso servico;
    ModeloFalso modelo{servico};
    QString projeto = amb.raiz() + u"/projeto"_s;
    BaseDoMotor base{projeto, u"pj1"_s, u"pt"_s, false};
    Intervencoes intervencoes{base};
    AntesDoTurno antes{base, intervencoes};

    // The members, the base included, are already built when this body runs, so nothing here may
    // depend on the agent being up. The environment, the fake service and the program to start are
    // settled now, and the agent starts later, in abrir() or in the first call that needs it.
    explicit Cena(bool sozinho = false) {
        OpencodeOffline::semSaidaParaFora(amb);
        servico.imitarServico();
        servico.usarComoServico();
        // This reply serves requests that no queued one covers. The tests queue theirs under
        // "equilibrado", so a side request of the agent, such as a title, does not use up a reply
        // meant for a turn.
        modelo.definirPadrao(RespostaModelo::deTexto(u"Título"_s));
        if (sozinho)
            prepararPartida(amb, OpencodeOffline::programa());
        else
            prepararPartidaNaCopia(amb, OpencodeOffline::programa());
        QDir().mkpath(projeto);
    }
    // The close is awaited while every member is still alive, because a destructor's body runs
    // before its members go. The agent is therefore down before its service and its folders
    // disappear.
    ~Cena() { aguardar(base.fechar()); }

    QString estado() const {
        return base.trilha().join(u'\n') + u"\nmodel requests: %1"_s.arg(modelo.pedidos().size());
    }
    bool abrir() {
        aguardar(base.abrir(), 120000);
        return base.estado() == EstadoMotor::pronto;
    }
    // A prompt of a turn, as the turn driver sends it: under way, injections accepted.
    QCoro::Task<QJsonObject> prompt(const QString& texto) {
        // Needs an open session, since sessao() is dereferenced. The state stays at trabalhando
        // when the prompt ends: a test that goes on as if between turns has to set pronto itself,
        // as assuntoNovo does.
        base.definirEstado(EstadoMotor::trabalhando);
        return base.prompt().enviar(base.cliente(), *base.sessao(), texto, u"equilibrado"_s, 120s);
    }
};

} // namespace

class TestMotorIntervirOpencode : public QObject {
    Q_OBJECT
private slots:
    void init() {
        TV_EXIGIR(Componentes::faltaOAgente());
        TV_EXIGIR(Componentes::falta(u"node"_s, u"nodejs"_s));
        Guardar::fechar();
    }
    void cleanup() { Guardar::fechar(); }

    void resumosFalhamESessaoSegue();
    void cancelarPerguntaDeComando();
    void injetarDuranteRespostaLenta();
    void assuntoNovo_data();
    void assuntoNovo();
};

void TestMotorIntervirOpencode::resumosFalhamESessaoSegue() {
    Cena c(true);
    // Queued for the "Oi" at the end. Neither of the two refused summary requests may reach the
    // model, or it would take this reply before the turn does.
    c.modelo.enfileirar(RespostaModelo::deTexto(u"Olá de novo."_s), u"equilibrado"_s);

    // "/compactar" on a fresh project: the agent starts, then refuses the request it lacks.
    QCOMPARE(aguardar(c.intervencoes.compactar(u"o essencial"_s), 120000), false);
    // The session was never opened by the test, so pronto shows two things at once: compactar()
    // started the agent by itself, and the refusal did not leave the engine in an error state.
    QVERIFY2(c.base.estado() == EstadoMotor::pronto, qPrintable(c.estado()));
    QVERIFY2(temLinha(c.base, u"compactar falhou: "_s), qPrintable(c.estado()));
    QCOMPARE(aguardar(c.intervencoes.desfazerResumo(), 60000), false);
    QVERIFY2(temLinha(c.base, u"desfazer resumo falhou: "_s), qPrintable(c.estado()));
    QCOMPARE(c.base.estado(), EstadoMotor::pronto);

    const QJsonObject fim = aguardar(c.prompt(u"Oi"_s), 120000);
    QVERIFY2(fim.value("stopReason"_L1).toString() == u"end_turn"_s,
             qPrintable(QJsonDocument(fim).toJson() + c.estado()));
}

void TestMotorIntervirOpencode::cancelarPerguntaDeComando() {
    Cena c;
    c.modelo.enfileirar(
        RespostaModelo::comFerramenta(u"bash"_s, {{u"command"_s, u"echo oi > saida.txt"_s},
                                                  {u"description"_s, u"Escreve um arquivo"_s}}),
        u"equilibrado"_s);
    QVERIFY2(c.abrir(), qPrintable(c.estado()));
    c.base.armarCancelamento();

    auto prompt = c.prompt(u"Rode o comando"_s);
    // The question on screen is the fixed point of this test: the agent is stopped waiting for
    // permission, so the cancel is certain to arrive after the tool was asked for and before it
    // could run.
    TV_ESPERAR(c.base.perguntas().naTela(), 90000, c.estado());
    aguardar(c.intervencoes.cancelar());
    const QJsonObject fim = aguardar(std::move(prompt), 60000);
    QVERIFY2(fim.value("stopReason"_L1).toString() == u"cancelled"_s,
             qPrintable(QJsonDocument(fim).toJson() + c.estado()));
    QCOMPARE(c.base.perguntas().naTela(), nullptr);
    // The command would have created this file, so its absence shows that the cancel did not let
    // the command through.
    QVERIFY(!QFile::exists(c.projeto + u"/saida.txt"_s));
}

void TestMotorIntervirOpencode::injetarDuranteRespostaLenta() {
    Cena c;
    RespostaModelo lenta =
        RespostaModelo::deTexto(u"Vou montar a tela principal com calma, parte por parte."_s);
    // The same sentence in seven pieces, 500 ms apart, so the reply lasts about three seconds. The
    // test injects once "montar", the second piece, has arrived, which leaves five pieces, about
    // two and a half seconds, for the injection to land in the running turn.
    lenta.texto = QStringList{u"Vou "_s,        u"montar "_s, u"a tela "_s,   u"principal "_s,
                              u"com calma, "_s, u"parte "_s,  u"por parte."_s};
    lenta.intervaloMs = 500;
    c.modelo.enfileirar(lenta, u"equilibrado"_s);
    c.modelo.enfileirar(RespostaModelo::deTexto(u"Rodapé anotado."_s), u"equilibrado"_s);
    QVERIFY2(c.abrir(), qPrintable(c.estado()));
    c.base.armarCancelamento();

    auto prompt = c.prompt(u"Faça a tela principal"_s);
    TV_ESPERAR(c.base.transcricao().resposta().contains(u"montar"_s), 90000, c.estado());
    const QString pedidoNovo = u"Inclua também um rodapé azul"_s;
    // Started but not awaited yet: the injection has to overlap the running prompt, so the
    // prompt's end is awaited first and the injection after it.
    auto injecao = c.intervencoes.injetar(pedidoNovo);

    const QJsonObject fim = aguardar(std::move(prompt), 120000);
    QVERIFY2(fim.value("stopReason"_L1).toString() == u"end_turn"_s,
             qPrintable(QJsonDocument(fim).toJson() + c.estado()));
    aguardar(std::move(injecao), 120000);
    QVERIFY2(!temLinha(c.base, u"injetar: AcpErro"_s), qPrintable(c.estado()));

    const QList<QJsonObject> pedidos = c.modelo.pedidosDe(u"equilibrado"_s);
    QVERIFY2(pedidos.size() >= 2, qPrintable(c.estado()));
    QVERIFY2(!ModeloFalso::textoDoUsuario(pedidos.first()).contains(pedidoNovo),
             qPrintable(c.estado()));
    // The first request left before the injection and must not carry the new text. Which later
    // request carries it is up to the agent, so one match among the rest is enough.
    bool chegou = false;
    for (const QJsonObject& p : pedidos.mid(1))
        chegou = chegou || ModeloFalso::textoDoUsuario(p).contains(pedidoNovo);
    QVERIFY2(chegou, qPrintable(c.estado()));
}

void TestMotorIntervirOpencode::assuntoNovo_data() {
    QTest::addColumn<bool>("sozinho"); // the agent alone, without the copy in front of it

    QTest::newRow("motor próprio") << false;
    QTest::newRow("agente sozinho") << true;
}

void TestMotorIntervirOpencode::assuntoNovo() {
    QFETCH(bool, sozinho);
    Cena c(sozinho);
    c.servico.rota("POST", u"/api/app.php?acao=assunto"_s,
                   RespostaFalsa::json(QJsonObject{{"prob"_L1, 0.9}}));
    RespostaModelo velha = RespostaModelo::deTexto(u"Fiz a tela de login."_s);
    velha.promptTokens = 61000;
    c.modelo.enfileirar(velha, u"equilibrado"_s);
    // The copy spends two more replies, one on the summary and one on seeding the new session.
    // With the agent alone nobody would take them, and the later "Oi" would receive the summary
    // text instead of its own reply.
    if (!sozinho) {
        c.modelo.enfileirar(RespostaModelo::deTexto(u"Resumo: login pronto, nada pendente."_s),
                            u"equilibrado"_s);
        RespostaModelo semente = RespostaModelo::deTexto(u"ok"_s);
        semente.promptTokens = 300;
        c.modelo.enfileirar(semente, u"equilibrado"_s);
    }
    c.modelo.enfileirar(RespostaModelo::deTexto(u"Olá de novo."_s), u"equilibrado"_s);
    QVERIFY2(c.abrir(), qPrintable(c.estado()));
    c.base.armarCancelamento();
    QVERIFY2(
        aguardar(c.prompt(u"Faça a tela de login"_s), 120000).value("stopReason"_L1).toString() ==
            u"end_turn"_s,
        qPrintable(c.estado()));
    // The prompt helper left the state at trabalhando. The topic check belongs between turns, so
    // the state is put back by hand first.
    c.base.definirEstado(EstadoMotor::pronto);
    const UltimoTurno ultimo{u"end_turn"_s, u"Faça a tela de login"_s, true,
                             u"Fiz a tela de login."_s, 61000};

    aguardar(c.antes.talvezAssuntoNovo(u"Agora quero um app de receitas"_s, ultimo), 320000);
    const QStringList linhas = linhasCom(c.base, u"assunto novo: "_s);
    QCOMPARE(linhas.value(0), u"assunto novo: 0.9 (61000 tokens)"_s);
    if (sozinho) {
        // The check itself still runs with the agent alone. What fails is the summary request,
        // with -32601, the JSON-RPC code for an unknown method, and that failure is recorded as
        // the second line.
        QVERIFY2(linhas.size() == 2, qPrintable(c.estado()));
        QVERIFY2(linhas[1].startsWith(u"assunto novo: resumo falhou (AcpErro(-32601)"_s) &&
                     linhas[1].endsWith(u')'),
                 qPrintable(linhas[1]));
    } else {
        QCOMPARE(linhas, (QStringList{u"assunto novo: 0.9 (61000 tokens)"_s,
                                      u"assunto novo: resumo feito"_s}));
        // A short summary that keeps what was pending, as an automatic one.
        const std::optional<Compactacao> feita = c.base.transcricao().compactacao();
        QVERIFY2(feita && feita->estado == u"resumida"_s && feita->assuntoNovo && !feita->manual,
                 qPrintable(c.estado()));
        QCOMPARE(feita->antes, std::optional<qint64>(61000));
        QCOMPARE(feita->depois, std::optional<qint64>(300));
        // Index 1 is the summary request: index 0 was the login turn and index 2 is the seed,
        // whose 300 prompt tokens are the "depois" compared above.
        const QString pedido =
            ModeloFalso::textoDoUsuario(c.modelo.pedidosDe(u"equilibrado"_s).at(1));
        QVERIFY2(pedido.contains(u"new subject: keep it short"_s), qPrintable(pedido));
    }
    QCOMPARE(c.base.estado(), EstadoMotor::pronto);

    const QJsonObject fim = aguardar(c.prompt(u"Oi"_s), 120000);
    QVERIFY2(fim.value("stopReason"_L1).toString() == u"end_turn"_s,
             qPrintable(QJsonDocument(fim).toJson() + c.estado()));
    // After the summary the agent reads the summary, not the old conversation.
    const QString visto = ModeloFalso::textoDoUsuario(c.modelo.pedidosDe(u"equilibrado"_s).last());
    // The two checks mirror each other. With the agent alone the old conversation is still sent
    // and there is no summary; with the copy the summary has taken the place of the old request.
    QCOMPARE(visto.contains(u"Faça a tela de login"_s), sozinho);
    QCOMPARE(visto.contains(u"Resumo: login pronto"_s), !sozinho);
}

QTEST_GUILESS_MAIN(TestMotorIntervirOpencode)
#include "test_motor_intervir_opencode.moc"
