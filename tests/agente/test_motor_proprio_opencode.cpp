// ctest-labels: motor integracao
// ctest-timeout: 600
// The application's own agent program (node and the bundled copy) in front of the real agent
// (pinned in tools/), offline, opened by the engine itself as in the application; the only
// model is the fake endpoint mounted on the fake service. What the copy adds (plans, diff
// excerpts, summaries) reaches the engine, and what the agent alone does still works.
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
    void compactarEDepoisSegue();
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

void TestMotorProprioOpencode::compactarEDepoisSegue() {
    Cena c;
    RespostaModelo primeira = RespostaModelo::deTexto(u"Olá."_s);
    primeira.promptTokens = 5000;
    c.modelo.enfileirar(primeira, u"equilibrado"_s);
    RespostaModelo resumo = RespostaModelo::deTexto(u"Resumo: a pessoa disse oi e o agente "
                                                    u"respondeu; nada mais foi feito."_s);
    resumo.promptTokens = 5100;
    c.modelo.enfileirar(resumo, u"equilibrado"_s);
    c.modelo.enfileirar(RespostaModelo::deTexto(u"Sigo aqui."_s), u"equilibrado"_s);
    QVERIFY2(c.abrir(), qPrintable(c.estado()));
    QVERIFY2(parada(c.turno(u"Oi"_s)) == u"end_turn"_s, qPrintable(c.estado()));

    QVERIFY2(aguardar(c.intervencoes->compactar(u"o essencial"_s), 320000), qPrintable(c.estado()));
    const std::optional<Compactacao> feita = c.base->transcricao().compactacao();
    QVERIFY2(feita, qPrintable(c.estado()));
    QCOMPARE(feita->estado, u"resumida"_s);
    QVERIFY(feita->manual);
    QVERIFY(!feita->assuntoNovo);
    QCOMPARE(feita->antes, std::optional(5000));
    QVERIFY2(feita->depois && *feita->depois > 0 && *feita->depois < 5000, qPrintable(c.estado()));
    QVERIFY2(
        c.base->trilha().contains(u"compactar: resumida 5000 → %1 tokens"_s.arg(*feita->depois)),
        qPrintable(c.estado()));
    // The summary is not a reply.
    QVERIFY2(!c.base->transcricao().resposta().contains(u"Resumo:"_s),
             qPrintable(c.base->transcricao().resposta()));

    // No way back from a summary; the session answers as before.
    QCOMPARE(aguardar(c.intervencoes->desfazerResumo(), 60000), false);
    QVERIFY2(temLinha(*c.base, u"desfazer resumo falhou: "_s), qPrintable(c.estado()));
    const QJsonObject fim = c.turno(u"E agora?"_s);
    QVERIFY2(parada(fim) == u"end_turn"_s, qPrintable(c.estado()));
    QVERIFY2(c.base->transcricao().resposta().contains(u"Sigo aqui."_s), qPrintable(c.estado()));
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
