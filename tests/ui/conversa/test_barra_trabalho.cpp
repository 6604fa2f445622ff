// ctest-labels: ui motor
// The context meter as the conversation tab feeds it (every usage, it alone decides whether it
// shows), and the work bar's words in the first moments of a turn, read from a real engine
// playing the scripted fake agent.
#include "agente/motor/motor.h"
#include "base/costuras.h"
#include "fakes/agente_falso.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/guardar.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/partida_teste.h"
#include "support/roteiro_do_agente.h"
#include "ui/controles/tema.h"
#include "ui/conversa/barra_trabalho.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using Plataforma::PreferenciasDoDesktop;

namespace {

using F = AgenteFalso;

// The meter in a shown palette holder, as the tab places it.
struct CenaDoMedidor {
    AmbienteTeste amb;
    std::unique_ptr<PreferenciasDoDesktop> desktop = std::make_unique<PreferenciasDoDesktop>();
    std::unique_ptr<Tema> tema = std::make_unique<Tema>();
    MedidorDeContexto* medidor = nullptr;

    explicit CenaDoMedidor(std::optional<UsoDoContexto> inicial) {
        tema->seguir(Aparencia::escuro, *desktop);
        auto* coluna = new QVBoxLayout(tema.get());
        medidor = new MedidorDeContexto(std::move(inicial));
        coluna->addWidget(medidor);
        coluna->addStretch();
        tema->resize(480, 120);
        tema->show();
        QCoreApplication::processEvents();
    }
};

UsoDoContexto usoEm(qint64 used, qint64 size = 200000, std::optional<qint64> resumirEm = 136000) {
    return UsoDoContexto{.resumirEm = resumirEm, .size = size, .used = used};
}

QString textoDoMedidor(int pct, const QString& tokens = u"136k"_s) {
    return T::x(u"contexto_medidor"_s, {{u"pct"_s, QString::number(pct)}, {u"tokens"_s, tokens}});
}

} // namespace

class TestBarraTrabalho : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { T::idioma = u"pt"_s; }
    void init() { Guardar::fechar(); }
    void cleanup() { Guardar::fechar(); }

    void medidorSegueOUso();
    void medidorSemPaiNaoViraJanela();
    void primeirosMomentosDoTurno();
};

void TestBarraTrabalho::medidorSegueOUso() {
    // One meter fed one usage after another, as the tab does on each notification of the
    // engine: from 50 % it shows, below it hides, and its text is always that of the last usage.
    const struct {
        const char* nome;
        std::optional<UsoDoContexto> uso;
        bool visivel;
        QString texto;
    } passos[] = {
        {"nenhum", std::nullopt, false, QString()},
        {"30 %", usoEm(60000), false, textoDoMedidor(30)},
        {"50 %", usoEm(100000), true, textoDoMedidor(50)},
        {"85 %", usoEm(170000), true, textoDoMedidor(85)},
        // After the agent summarised its context.
        {"de volta a 20 %", usoEm(40000), false, textoDoMedidor(20)},
        {"tamanho 0", usoEm(10, 0), false, QString()},
        {"60 % sem limiar", usoEm(120000, 200000, std::nullopt), true,
         textoDoMedidor(60, u"200k"_s)},
        {"nenhum de novo", std::nullopt, false, QString()},
    };
    CenaDoMedidor cena(std::nullopt);
    MedidorDeContexto* m = cena.medidor;
    for (const auto& passo : passos) {
        m->definir(passo.uso);
        QCoreApplication::processEvents();
        const QString visto = u"%1: visível=%2 texto=%3"_s.arg(QLatin1StringView(passo.nome))
                                  .arg(m->isVisible())
                                  .arg(m->texto()->text());
        QVERIFY2(m->isVisible() == passo.visivel, qPrintable(visto));
        QVERIFY2(m->mostrado() == passo.visivel, qPrintable(visto));
        QVERIFY2(m->texto()->text() == passo.texto, qPrintable(visto));
    }
}

void TestBarraTrabalho::medidorSemPaiNaoViraJanela() {
    // Made with a usage worth showing before it has a place: no window of its own; placed, it
    // shows; a usage below the threshold while unplaced keeps it hidden once placed.
    MedidorDeContexto solto(usoEm(170000));
    QCoreApplication::processEvents();
    QVERIFY(!solto.isVisible());
    QVERIFY(solto.mostrado());

    CenaDoMedidor cena(std::nullopt);
    auto* acima = new MedidorDeContexto(usoEm(170000));
    auto* abaixo = new MedidorDeContexto(usoEm(170000));
    abaixo->definir(usoEm(20000));
    cena.tema->layout()->addWidget(acima);
    cena.tema->layout()->addWidget(abaixo);
    QTRY_VERIFY_WITH_TIMEOUT(acima->isVisible(), 2000);
    QVERIFY(!acima->isWindow());
    QVERIFY(!abaixo->isVisible());
    QCOMPARE(abaixo->texto()->text(), textoDoMedidor(10));
}

void TestBarraTrabalho::primeirosMomentosDoTurno() {
    // The engine's turn against the fake agent, held at two points by files the test makes:
    // before the agent answers its start, and after the prompt went out. The bar's title is
    // read on every change of the engine.
    AmbienteTeste amb;
    ServicoFalso servico;
    ModeloFalso modelo{servico};
    servico.usarComoServico();
    // The work after the prompt (checks, images, skills) is not what this test reads.
    costuras().aoTrabalharDepoisDoPrompt = [](const QString&, const QString&, const QString&) {};
    const QString projeto = amb.raiz() + u"/projeto"_s;
    QDir().mkpath(projeto);
    const QString comecou = amb.raiz() + u"/comecou"_s;
    const QString pensou = amb.raiz() + u"/pensou"_s;

    const QJsonObject chamada =
        F::atualiza(u"ses_1"_s, {{"sessionUpdate"_L1, u"tool_call"_s},
                                 {"toolCallId"_L1, u"c1"_s},
                                 {"title"_L1, u"edit"_s},
                                 {"kind"_L1, u"edit"_s},
                                 {"status"_L1, u"pending"_s},
                                 {"locations"_L1, QJsonArray{}},
                                 {"rawInput"_L1, QJsonObject{{"filePath"_L1, u"a.txt"_s}}}});
    const QJsonObject feita =
        F::atualiza(u"ses_1"_s, {{"sessionUpdate"_L1, u"tool_call_update"_s},
                                 {"toolCallId"_L1, u"c1"_s},
                                 {"status"_L1, u"completed"_s},
                                 {"rawOutput"_L1, QJsonObject{{"output"_L1, u"ok"_s}}}});
    const QJsonArray roteiro{
        F::espera({{"method"_L1, u"initialize"_s}}),
        F::esperaArquivo(comecou),
        F::responde({{"protocolVersion"_L1, 1}}),
        F::espera({{"method"_L1, u"session/new"_s}}),
        F::responde({{"sessionId"_L1, u"ses_1"_s}}),
        F::espera({{"method"_L1, u"session/set_config_option"_s}}),
        F::responde(),
        F::espera({{"method"_L1, u"session/prompt"_s}}, u"p"_s),
        F::esperaArquivo(pensou),
        chamada,
        feita,
        roteiro::pedaco(u"Pronto."_s),
        roteiro::fimDoPrompt(u"end_turn"_s),
    };
    AgenteFalso falso(amb.raiz(), roteiro);
    prepararPartida(amb, programaDoAgenteFalso(amb, falso));

    Motor motor(projeto, u"p1"_s, u"pt"_s, false);
    QStringList titulos;   // each new title while the turn runs
    QList<bool> comPassos; // each change of "the message has a step list"
    const auto ler = [&] {
        if (!motor.ocupado())
            return;
        const QString titulo = _BarraTrabalhoState::_oQue(motor.fazendoAgora()).first;
        if (titulos.isEmpty() || titulos.last() != titulo)
            titulos << titulo;
        const bool passos = !motor.passos().isEmpty();
        if (comPassos.isEmpty() || comPassos.last() != passos)
            comPassos << passos;
    };
    QObject::connect(&motor, &Motor::mudou, &motor, ler);
    const auto visto = [&] {
        return u"titles: "_s + titulos.join(u" → "_s) + u"\nstate: "_s +
               textoDoEstado(motor.estado()) + u" "_s + motor.erro().value_or(u"-"_s);
    };

    auto turno = motor.enviar(u"Faça a tela"_s, {}, {}, u"auto"_s, std::nullopt, u"auto"_s, {});
    ler();
    const QString preparando = T::x(u"trab_comecando"_s);
    const QString esperando = T::x(u"trab_esperando"_s);
    const QString escrevendo = T::x(u"trab_escrevendo"_s);
    // The agent is still starting.
    TV_ESPERAR(falso.recebidas().size() >= 1, 20000, visto());
    QCOMPARE(_BarraTrabalhoState::_oQue(motor.fazendoAgora()).first, preparando);
    QVERIFY2(motor.passos().isEmpty(), qPrintable(visto()));
    QFile(comecou).open(QIODevice::WriteOnly);
    // The prompt is out; the model has not answered yet.
    TV_ESPERAR(motor.estado() == EstadoMotor::trabalhando, 20000, visto());
    QCOMPARE(_BarraTrabalhoState::_oQue(motor.fazendoAgora()).first, esperando);
    QFile(pensou).open(QIODevice::WriteOnly);
    aguardar(std::move(turno));

    QVERIFY2(titulos.size() >= 3, qPrintable(visto()));
    QVERIFY2((titulos.mid(0, 3) == QStringList{preparando, esperando, escrevendo}),
             qPrintable(visto()));
    // The step list comes once and does not go away while the turn runs.
    QVERIFY2((comPassos == QList<bool>{false, true}), qPrintable(visto()));
    aguardar(motor.fechar());
}

QTEST_MAIN(TestBarraTrabalho)
#include "test_barra_trabalho.moc"
