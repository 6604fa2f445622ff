// ctest-labels: motor integracao
// ctest-timeout: 600
// The application's own agent program (node and the bundled copy) in front of the real agent
// (pinned in tools/), offline, opened by the engine itself as in the application; the only
// model is the fake endpoint mounted on the fake service. What the copy adds (plans, diff
// excerpts, summaries asked for or made by themselves, their undo, the agent's own summaries
// seen and reported) reaches the engine, and what the agent alone does still works.
#include "agente/acp/acp_cliente.h"
#include "agente/motor/base_do_motor.h"
#include "agente/motor/prompt_vigiado.h"
#include "agente/motor/turno/intervencoes.h"
#include "base/costuras.h"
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
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

QString node() {
    return nodeDoTeste();
}

// One engine's base on the copy in front of the real agent, started by the base itself, the
// interventions over it, and the fake model they talk to.
struct Cena {
    AmbienteTeste amb;
    ServicoFalso servico;
    ModeloFalso modelo{servico};
    QString projeto;
    // Built once the project's canonical path is known; the interventions go first.
    std::unique_ptr<BaseDoMotor> base;
    std::unique_ptr<Intervencoes> intervencoes;

    Cena() {
        OpencodeOffline::semSaidaParaFora(amb);
        servico.imitarServico();
        servico.usarComoServico();
        modelo.definirPadrao(RespostaModelo::deTexto(u"Título"_s));
        prepararPartidaNaCopia(amb, OpencodeOffline::programa());
        QDir().mkpath(amb.raiz() + u"/projeto"_s);
        projeto = QFileInfo(amb.raiz() + u"/projeto"_s).canonicalFilePath();
        base = std::make_unique<BaseDoMotor>(projeto, u"pj1"_s, u"pt"_s, false);
        intervencoes = std::make_unique<Intervencoes>(*base);
    }
    ~Cena() { aguardar(base->fechar()); }

    QString estado() const {
        QStringList r = base->trilha();
        r << u"model requests: %1"_s.arg(modelo.pedidos().size());
        for (const Passo& p : base->transcricao().passos())
            r << u"step %1 %2 +%3 -%4"_s.arg(int(p.tipo)).arg(p.texto).arg(p.mais).arg(p.menos);
        return r.join(u'\n');
    }
    bool abrir() {
        aguardar(base->abrir(), 120000);
        return base->estado() == EstadoMotor::pronto;
    }
    // A prompt of a turn, as the turn driver sends it.
    QCoro::Task<QJsonObject> prompt(const QString& texto) {
        base->definirEstado(EstadoMotor::trabalhando);
        return base->prompt().enviar(base->cliente(), *base->sessao(), texto, u"equilibrado"_s,
                                     120s);
    }
    QJsonObject turno(const QString& texto) {
        base->armarCancelamento();
        const QJsonObject fim = aguardar(prompt(texto), 120000);
        base->definirEstado(EstadoMotor::pronto);
        return fim;
    }
    // The step of the tool call that edited `arquivo` (relative to the project).
    std::optional<Passo> edicaoDe(const QString& arquivo) const {
        for (const Passo& p : base->transcricao().passos())
            if (p.tipo == TipoPasso::escrevendo && p.arquivo == arquivo)
                return p;
        return std::nullopt;
    }
};

QString parada(const QJsonObject& fim) {
    return fim.value("stopReason"_L1).toString();
}

} // namespace

class TestMotorProprioOpencode : public QObject {
    Q_OBJECT
private slots:
    void init() {
        TV_EXIGIR(Componentes::faltaOAgente());
        TV_EXIGIR(Componentes::falta(u"node"_s, u"nodejs"_s));
        Guardar::fechar();
    }
    void cleanup() { Guardar::fechar(); }

    void planoDoTodo();
    void trechosDasEdicoes();
    void compactarEDesfazer();
    void resumosSemPedir();
    void respostaEmDezMilPedacos();
    void perguntaCancelamentoEModelo();
};

void TestMotorProprioOpencode::planoDoTodo() {
    Cena c;
    const auto entrada = [](const QString& conteudo, const QString& status) {
        return QJsonObject{{"content"_L1, conteudo},
                           {"status"_L1, status},
                           {"priority"_L1, u"medium"_s},
                           {"id"_L1, conteudo}};
    };
    c.modelo.enfileirar(
        RespostaModelo::comFerramenta(
            u"todowrite"_s, {{"todos"_L1, QJsonArray{entrada(u"Estrutura"_s, u"completed"_s),
                                                     entrada(u"Tela"_s, u"in_progress"_s),
                                                     entrada(u"Rodapé"_s, u"pending"_s),
                                                     entrada(u"Testes"_s, u"pending"_s)}}}),
        u"equilibrado"_s);
    c.modelo.enfileirar(RespostaModelo::deTexto(u"Planejado."_s), u"equilibrado"_s);
    QVERIFY2(c.abrir(), qPrintable(c.estado()));
    QVERIFY2(temLinha(*c.base, u"abrir: executavel="_s + node() + u" "_s), qPrintable(c.estado()));

    const QJsonObject fim = c.turno(u"Planeje o app"_s);
    QVERIFY2(parada(fim) == u"end_turn"_s, qPrintable(c.estado()));
    QCOMPARE(c.base->transcricao().plano().size(), 4);
    QCOMPARE(c.base->transcricao().plano().at(0).estado, u"completed"_s);
    std::optional<Passo> pensando;
    for (const Passo& p : c.base->transcricao().passos())
        if (p.tipo == TipoPasso::pensando)
            pensando = p;
    QVERIFY2(pensando, qPrintable(c.estado()));
    QCOMPARE(pensando->texto, u"Tela · Rodapé · Testes"_s);
}

void TestMotorProprioOpencode::trechosDasEdicoes() {
    Cena c;
    escreverArquivo(c.projeto + u"/a.txt"_s, "um\ndois\ntres\n");
    c.modelo.enfileirar(
        RespostaModelo::comFerramenta(u"edit"_s, {{"filePath"_L1, c.projeto + u"/a.txt"_s},
                                                  {"oldString"_L1, u"dois"_s},
                                                  {"newString"_L1, u"dois A\ndois B"_s}}),
        u"equilibrado"_s);
    c.modelo.enfileirar(
        RespostaModelo::comFerramenta(u"write"_s, {{"filePath"_L1, c.projeto + u"/b.txt"_s},
                                                   {"content"_L1, u"1\n2\n3\n4\n5\n"_s}}),
        u"equilibrado"_s);
    c.modelo.enfileirar(RespostaModelo::deTexto(u"Feito."_s), u"equilibrado"_s);
    QVERIFY2(c.abrir(), qPrintable(c.estado()));

    const QJsonObject fim = c.turno(u"Mude os arquivos"_s);
    QVERIFY2(parada(fim) == u"end_turn"_s, qPrintable(c.estado()));
    QCOMPARE(lerArquivo(c.projeto + u"/b.txt"_s), QByteArray("1\n2\n3\n4\n5\n"));
    const std::optional<Passo> edicao = c.edicaoDe(u"a.txt"_s);
    QVERIFY2(edicao && edicao->mais == 2 && edicao->menos == 1, qPrintable(c.estado()));
    const std::optional<Passo> novo = c.edicaoDe(u"b.txt"_s);
    QVERIFY2(novo && novo->mais == 5 && novo->menos == 0, qPrintable(c.estado()));
}

void TestMotorProprioOpencode::compactarEDesfazer() {
    Cena c;
    RespostaModelo primeira = RespostaModelo::deTexto(u"Olá."_s);
    primeira.promptTokens = 5000;
    c.modelo.enfileirar(primeira, u"equilibrado"_s);
    RespostaModelo resumo = RespostaModelo::deTexto(u"Resumo: a pessoa disse oi e o agente "
                                                    u"respondeu; nada mais foi feito."_s);
    resumo.promptTokens = 5100;
    c.modelo.enfileirar(resumo, u"equilibrado"_s);
    RespostaModelo semente = RespostaModelo::deTexto(u"ok"_s);
    semente.promptTokens = 800;
    c.modelo.enfileirar(semente, u"equilibrado"_s);
    c.modelo.enfileirar(RespostaModelo::deTexto(u"Sigo aqui."_s), u"equilibrado"_s);
    c.modelo.enfileirar(RespostaModelo::deTexto(u"Voltei inteiro."_s), u"equilibrado"_s);
    QVERIFY2(c.abrir(), qPrintable(c.estado()));
    QVERIFY2(parada(c.turno(u"Oi"_s)) == u"end_turn"_s, qPrintable(c.estado()));
    const std::optional<QString> sessao = c.base->sessao();

    QVERIFY2(aguardar(c.intervencoes->compactar(u"o essencial"_s), 320000), qPrintable(c.estado()));
    const std::optional<Compactacao> feita = c.base->transcricao().compactacao();
    QVERIFY2(feita, qPrintable(c.estado()));
    QCOMPARE(feita->estado, u"resumida"_s);
    QVERIFY(feita->manual);
    QVERIFY(!feita->assuntoNovo);
    // The agent's own counts: the context before, and the seeded session's.
    QCOMPARE(feita->antes, std::optional<qint64>(5000));
    QCOMPARE(feita->depois, std::optional<qint64>(800));
    QVERIFY2(c.base->trilha().contains(u"compactar: resumida 5000 → 800 tokens"_s),
             qPrintable(c.estado()));
    QCOMPARE(c.base->transcricao().uso()->used, 800);
    // The summary is not a reply; it was asked with the focus.
    QVERIFY2(!c.base->transcricao().resposta().contains(u"Resumo:"_s),
             qPrintable(c.base->transcricao().resposta()));
    const QList<QJsonObject> pedidos = c.modelo.pedidosDe(u"equilibrado"_s);
    QVERIFY2(pedidos.size() == 3, qPrintable(c.estado()));
    QVERIFY2(ModeloFalso::textoDoUsuario(pedidos[1]).contains(u"Keep above all: o essencial"_s),
             qPrintable(ModeloFalso::textoDoUsuario(pedidos[1])));

    // The same session id goes on, on the summary alone.
    QVERIFY2(parada(c.turno(u"E agora?"_s)) == u"end_turn"_s, qPrintable(c.estado()));
    QCOMPARE(c.base->sessao(), sessao);
    QVERIFY2(c.base->transcricao().resposta().contains(u"Sigo aqui."_s), qPrintable(c.estado()));
    QString visto = ModeloFalso::textoDoUsuario(c.modelo.pedidosDe(u"equilibrado"_s).last());
    QVERIFY2(visto.contains(u"Resumo: a pessoa disse oi"_s) && !visto.startsWith(u"Oi"_s),
             qPrintable(visto));

    // Undone: the whole conversation again, and nothing more to undo.
    QCOMPARE(aguardar(c.intervencoes->desfazerResumo(), 60000), true);
    QCOMPARE(c.base->transcricao().uso()->used, 5000);
    QCOMPARE(aguardar(c.intervencoes->desfazerResumo(), 60000), false);
    QVERIFY2(!temLinha(*c.base, u"desfazer resumo falhou: "_s), qPrintable(c.estado()));
    QVERIFY2(parada(c.turno(u"De volta"_s)) == u"end_turn"_s, qPrintable(c.estado()));
    QVERIFY2(c.base->transcricao().resposta().contains(u"Voltei inteiro."_s),
             qPrintable(c.estado()));
    // It reads the whole conversation, told that the work after the summary is in the files.
    visto = ModeloFalso::textoDoUsuario(c.modelo.pedidosDe(u"equilibrado"_s).last());
    QVERIFY2(visto.contains(u"Oi"_s) && visto.contains(u"De volta"_s) &&
                 visto.contains(u"the person then undid the summary"_s) &&
                 !visto.contains(u"Resumo"_s) && !visto.contains(u"E agora?"_s),
             qPrintable(visto));
}

void TestMotorProprioOpencode::resumosSemPedir() {
    Cena c;
    escreverArquivo(c.projeto + u"/a.txt"_s, "conteudo\n");
    // A first turn that ends past three quarters of the window (the application's models have
    // a million tokens).
    RespostaModelo longa = RespostaModelo::deTexto(u"Olá."_s);
    longa.promptTokens = 800000;
    c.modelo.enfileirar(longa, u"equilibrado"_s);
    QVERIFY2(c.abrir(), qPrintable(c.estado()));
    QVERIFY2(parada(c.turno(u"Oi"_s)) == u"end_turn"_s, qPrintable(c.estado()));
    const qint64 janela = c.base->transcricao().uso()->size;
    QVERIFY2(janela * 3 / 4 <= 800000 && 800000 < janela - 20000, qPrintable(c.estado()));
    QCOMPARE(c.base->transcricao().uso()->resumirEm, std::optional<qint64>(janela * 3 / 4));

    // The next prompt waits for the copy's summary, then goes to the seeded session.
    RespostaModelo resumo = RespostaModelo::deTexto(u"Resumo: oi."_s);
    resumo.promptTokens = 800100;
    c.modelo.enfileirar(resumo, u"equilibrado"_s);
    RespostaModelo semente = RespostaModelo::deTexto(u"ok"_s);
    semente.promptTokens = 700;
    c.modelo.enfileirar(semente, u"equilibrado"_s);
    c.modelo.enfileirar(RespostaModelo::deTexto(u"Resposta dois."_s), u"equilibrado"_s);
    QVERIFY2(parada(c.turno(u"Segundo"_s)) == u"end_turn"_s, qPrintable(c.estado()));
    std::optional<Compactacao> feita = c.base->transcricao().compactacao();
    QVERIFY2(feita && feita->estado == u"resumida"_s && !feita->manual && !feita->assuntoNovo,
             qPrintable(c.estado()));
    QCOMPARE(feita->antes, std::optional<qint64>(800000));
    QCOMPARE(feita->depois, std::optional<qint64>(700));
    QVERIFY2(c.base->transcricao().resposta().contains(u"Resposta dois."_s) &&
                 !c.base->transcricao().resposta().contains(u"Resumo"_s),
             qPrintable(c.estado()));

    // A request that outgrows the window by itself (past the window less the agent's output
    // reserve): the agent summarises it on its own and goes on.
    RespostaModelo leitura = RespostaModelo::comFerramenta(
        u"read"_s, {{"filePath"_L1, c.projeto + u"/a.txt"_s}}, u"Vou ler."_s);
    leitura.promptTokens = int(janela - 1000);
    c.modelo.enfileirar(leitura, u"equilibrado"_s);
    RespostaModelo doAgente = RespostaModelo::deTexto(u"RESUMO-DO-AGENTE"_s);
    doAgente.promptTokens = int(janela - 900);
    c.modelo.enfileirar(doAgente, u"equilibrado"_s);
    RespostaModelo segue = RespostaModelo::deTexto(u"Continuo."_s);
    segue.promptTokens = 900;
    c.modelo.enfileirar(segue, u"equilibrado"_s);
    QVERIFY2(parada(c.turno(u"Leia a.txt"_s)) == u"end_turn"_s, qPrintable(c.estado()));
    feita = c.base->transcricao().compactacao();
    QVERIFY2(feita && feita->estado == u"etapa"_s && !feita->manual, qPrintable(c.estado()));
    QCOMPARE(feita->antes, std::optional<qint64>(janela - 1000));
    QCOMPARE(feita->depois, std::optional<qint64>(900));
    // The agent's summary is not reply text; its going on is.
    QVERIFY2(!c.base->transcricao().resposta().contains(u"RESUMO-DO-AGENTE"_s) &&
                 c.base->transcricao().resposta().contains(u"Continuo."_s),
             qPrintable(c.estado()));
}

void TestMotorProprioOpencode::respostaEmDezMilPedacos() {
    Cena c;
    RespostaModelo longa;
    QString inteira;
    for (int i = 0; i < 10000; ++i) {
        longa.texto << u"p%1 "_s.arg(i, 5, 10, QChar(u'0'));
        inteira += longa.texto.last();
    }
    c.modelo.enfileirar(longa, u"equilibrado"_s);
    QVERIFY2(c.abrir(), qPrintable(c.estado()));
    const QJsonObject fim = c.turno(u"Conte até dez mil"_s);
    QVERIFY2(parada(fim) == u"end_turn"_s, qPrintable(c.estado()));
    QCOMPARE(c.base->transcricao().resposta().size(), inteira.size());
    QVERIFY(c.base->transcricao().resposta() == inteira);
}

void TestMotorProprioOpencode::perguntaCancelamentoEModelo() {
    Cena c;
    const auto comando = [](const QString& texto) {
        return RespostaModelo::comFerramenta(
            u"bash"_s, {{"command"_L1, texto}, {"description"_L1, u"Escreve um arquivo"_s}});
    };
    c.modelo.enfileirar(comando(u"echo oi > permitido.txt"_s), u"equilibrado"_s);
    c.modelo.enfileirar(RespostaModelo::deTexto(u"Rodei."_s), u"equilibrado"_s);
    c.modelo.enfileirar(comando(u"echo oi > cancelado.txt"_s), u"equilibrado"_s);
    QVERIFY2(c.abrir(), qPrintable(c.estado()));

    // A question allowed once: the command runs.
    c.base->armarCancelamento();
    auto primeiro = c.prompt(u"Rode o comando"_s);
    TV_ESPERAR(c.base->perguntas().naTela(), 90000, c.estado());
    c.base->perguntas().naTela()->responder(u"once"_s);
    QVERIFY2(parada(aguardar(std::move(primeiro), 120000)) == u"end_turn"_s,
             qPrintable(c.estado()));
    QVERIFY(QFileInfo::exists(c.projeto + u"/permitido.txt"_s));
    c.base->definirEstado(EstadoMotor::pronto);

    // A question pending when the turn is cancelled: answered as cancelled, nothing runs.
    c.base->armarCancelamento();
    auto segundo = c.prompt(u"Rode outro"_s);
    TV_ESPERAR(c.base->perguntas().naTela(), 90000, c.estado());
    aguardar(c.intervencoes->cancelar());
    QVERIFY2(parada(aguardar(std::move(segundo), 60000)) == u"cancelled"_s, qPrintable(c.estado()));
    QCOMPARE(c.base->perguntas().naTela(), nullptr);
    QVERIFY(!QFileInfo::exists(c.projeto + u"/cancelado.txt"_s));
    c.base->definirEstado(EstadoMotor::pronto);

    // The model option switch: the next prompt goes to the other model ("rapido" also writes
    // the session's title, so its reply is queued only now).
    c.modelo.enfileirar(RespostaModelo::deTexto(u"Do modelo rápido."_s), u"rapido"_s);
    aguardar(PromptVigiado::definirOpcao(c.base->cliente(), *c.base->sessao(), u"model"_s,
                                         u"tolvendo/rapido"_s));
    const QJsonObject fim = c.turno(u"E agora?"_s);
    QVERIFY2(parada(fim) == u"end_turn"_s, qPrintable(c.estado()));
    QVERIFY2(c.base->transcricao().resposta().contains(u"Do modelo rápido."_s),
             qPrintable(c.estado()));
}

QTEST_GUILESS_MAIN(TestMotorProprioOpencode)
#include "test_motor_proprio_opencode.moc"
