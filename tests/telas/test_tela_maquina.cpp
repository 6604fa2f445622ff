// ctest-labels: telas
// The machine screen, offscreen, on a machine of its own (fake tools on the PATH, no way to
// the real download site), with the fake bridge and the fake service: the tool list from the
// check, the engine card, the processes with real children, the browser card, the statistics
// switch and the work folder with the picker replaced.
#include "agente/navegador/navegador.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "dados/projetos.h"
#include "fakes/ponte_falsa.h"
#include "fakes/servico_falso.h"
#include "maquina/ambiente.h"
#include "maquina/autocura.h"
#include "maquina/bancada_da_cura.h"
#include "maquina/maquina.h"
#include "nucleo/analytics.h"
#include "nucleo/guardar.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/esperar.h"
#include "telas/pecas_da_casca.h"
#include "telas/tela_maquina.h"
#include "ui/avisos.h"
#include "ui/botao.h"
#include "ui/interruptor.h"
#include "ui/selo.h"
#include "ui/tema.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Plataforma::PreferenciasDoDesktop;

namespace {

// Sets up a machine with fake tools, a fake service and a stored work folder, then drives the
// machine screen over it with real clicks and child processes. Each test makes a Cena, may call
// conferido() to have the check done beforehand, and calls mostrar() last, since only then does
// the screen exist. State reached through statics (the store, the last snapshot of the tools, the
// process list) outlives a scene, so it is reset here. Most assertions wait for a condition,
// because the screen works asynchronously; those made right after a click pin what must change at
// once.
struct Cena {
    BancadaDaCura bancada{{u"tar"_s, u"gzip"_s, u"uname"_s, u"ps"_s, u"sh"_s, u"sleep"_s}};
    ServicoFalso servico;
    // Declared before the theme, which is handed a reference to it in seguir(): members are
    // destroyed in reverse order, so the preferences outlive the theme.
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> tema;
    // Null until mostrar(). The layout then gives it to the theme as a child, so the theme deletes
    // it.
    TelaMaquina* tela = nullptr;

    Cena() {
        Guardar::fechar();
        bancada.amb().definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
        // The cure never reaches the real download site.
        costuras().siteDoNode = u"http://127.0.0.1:9"_s;
        servico.imitarServico();
        servico.usarComoServico();
        aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, bancada.amb().raiz() + u"/obras"_s));
        // The snapshot is static: one left by an earlier test would let the screen open with tools
        // already known, and abreAntesDaConferencia() needs it to open with none.
        Ambiente::ultimoRetrato.clear();
        // The versions matter: v18 is found as a tool, yet is too old for the engine, which
        // ferramentas() relies on. No git is made, so its row is the one of a missing tool.
        bancada.programa(u"node"_s, "v18.19.0");
        bancada.programa(u"npm"_s, "10.2.0");
        bancada.programa(u"flutter"_s, "Flutter 3.19.0 • channel stable");
        desktop = std::make_unique<PreferenciasDoDesktop>();
        tema = std::make_unique<Tema>();
        tema->seguir(Aparencia::escuro, *desktop);
    }
    ~Cena() {
        // The screen goes first, so that it is not there to react while the processes are killed
        // and their records cleared. Loose tasks are awaited before the snapshot and the store are
        // closed, as one still running could write to them again.
        tema.reset();
        aguardar(Maquina::eu().matarTodos());
        Maquina::eu().limparTerminados();
        aguardar(aguardarSoltos(20s));
        Ambiente::ultimoRetrato.clear();
        Guardar::fechar();
    }
    // A check already done in this run: the screen's own cure answers it at once.
    void conferido() {
        aguardar(Ambiente::conferir());
        AutoCura::jaCurou = true;
    }
    void mostrar() {
        auto* l = new QVBoxLayout(tema.get());
        l->setContentsMargins(0, 0, 0, 0);
        tela = new TelaMaquina;
        l->addWidget(tela);
        tema->resize(960, 900);
        new HospedeDeAvisos(tema.get());
        tema->show();
        QVERIFY(QTest::qWaitForWindowExposed(tema.get()));
    }
    // Null when no row has this id. Look a row up again after a new check instead of keeping the
    // pointer, as the rows may have been made again.
    _LinhaFerramenta* linha(const QString& id) const {
        for (_LinhaFerramenta* l : tela->linhasFerramenta())
            if (l->ferramenta().id == id)
                return l;
        return nullptr;
    }
};

void clicar(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, QRect(QPoint(), w->size()).center());
}

// Joined in the order shown, so one comparison checks which tools are listed and their order.
QString ids(const TelaMaquina& t) {
    QStringList r;
    for (_LinhaFerramenta* l : t.linhasFerramenta())
        r << l->ferramenta().id;
    return r.join(u',');
}

} // namespace

class TestTelaMaquina : public QObject {
    Q_OBJECT
private slots:
    void abreAntesDaConferencia();
    void ferramentas();
    void processos();
    void navegador();
    void estatisticas();
    void pastaDeTrabalho_data();
    void pastaDeTrabalho();
};

// Leaves out conferido() on purpose: with no snapshot the screen has to run the check itself, and
// the placeholders and the busy button are read before it ends.
void TestTelaMaquina::abreAntesDaConferencia() {
    Cena cena;
    cena.mostrar();
    QCOMPARE(cena.tela->placeholders(), 5);
    QVERIFY(cena.tela->ocupado());
    QVERIFY(cena.tela->botaoConferir()->dados().carregando);
    QVERIFY(!cena.tela->botaoConferir()->isEnabled());
    TV_ESPERAR(cena.tela->ferramentas().has_value() && !cena.tela->ocupado(), 60000,
               u"still checking"_s);
    QCOMPARE(cena.tela->placeholders(), 0);
    QVERIFY(!cena.tela->linhasFerramenta().isEmpty());
    QVERIFY(cena.tela->botaoConferir()->isEnabled());
    QVERIFY(!cena.tela->cartaoCura());
}

void TestTelaMaquina::ferramentas() {
    Cena cena;
    cena.conferido();
    cena.mostrar();
    TV_ESPERAR(!cena.tela->ocupado(), 10000, u"busy"_s);
    // Linux: the two Xcode tools are not checked, and the engine has its own card.
    QCOMPARE(ids(*cena.tela), u"node,npm,git,flutter,java,android,python3"_s);

    // Node 18 cannot run the engine.
    QVERIFY(cena.tela->motorDestacado());
    QCOMPARE(cena.tela->seloDoMotor()->text(), T::x(u"maq_falta"_s));
    QCOMPARE(cena.tela->seloDoMotor()->cor(), CorSelo::vermelho);
    QVERIFY(cena.tela->botaoInstalarMotor());
    QVERIFY(cena.tela->botaoInstalarMotor()->isEnabled());
    QVERIFY(cena.tela->comandoDoMotor());
    QVERIFY(!cena.tela->comandoDoMotor()->texto().isEmpty());

    _LinhaFerramenta* git = cena.linha(u"git"_s);
    QVERIFY(git);
    // A missing tool shows its purpose and its install command, and the button copies that same
    // command.
    QCOMPARE(git->segundaLinha(),
             git->ferramenta().paraQue + u" · "_s + git->ferramenta().comoInstalar);
    QCOMPARE(git->botao()->dados().texto, T::x(u"copiar"_s));
    clicar(git->botao());
    TV_ESPERAR(QGuiApplication::clipboard()->text() == git->ferramenta().comoInstalar, 5000,
               QGuiApplication::clipboard()->text());

    _LinhaFerramenta* node = cena.linha(u"node"_s);
    // A tool that was found shows its path and has no button, even though this version does not
    // satisfy the engine.
    QCOMPARE(node->segundaLinha(), cena.bancada.falsos() + u"/node"_s);
    QVERIFY(!node->versao().isEmpty());
    QVERIFY(!node->botao());

    // A missing flutter offers the install.
    QFile::remove(cena.bancada.falsos() + u"/flutter"_s);
    clicar(cena.tela->botaoConferir());
    // Read with no wait in between: the click itself must put the button in its loading state.
    QVERIFY(cena.tela->botaoConferir()->dados().carregando);
    TV_ESPERAR(!cena.tela->ocupado(), 30000, u"still checking"_s);
    _LinhaFerramenta* flutter = cena.linha(u"flutter"_s);
    QVERIFY(!flutter->ferramenta().caminho);
    QCOMPARE(flutter->botao()->dados().texto, T::x(u"maq_instalar_sozinho"_s));
    QVERIFY(flutter->botao()->isEnabled());
}

void TestTelaMaquina::processos() {
    Cena cena;
    cena.conferido();
    cena.mostrar();
    QVERIFY(cena.tela->semProcessos());
    const QString pasta = cena.bancada.amb().raiz();
    for (int i = 0; i < 24; ++i)
        aguardar(Maquina::eu().rodar(u"sh"_s, {u"-c"_s, u"exit 0"_s}, pasta, u"p%1"_s.arg(i)));
    // The 24 short processes must all have ended before the next two start, so that those two are
    // the newest and take rows 0 and 1.
    TV_ESPERAR(Maquina::eu().rodando().isEmpty(), 20000, u"still running"_s);
    ProcessoVivoPtr falhou =
        aguardar(Maquina::eu().rodar(u"sh"_s, {u"-c"_s, u"exit 2"_s}, pasta, u"falha"_s));
    ProcessoVivoPtr vivo = aguardar(Maquina::eu().rodar(u"sleep"_s, {u"30"_s}, pasta, u"vivo"_s));
    TV_ESPERAR(falhou->exitCode().has_value(), 10000, u"not ended"_s);
    // Lets the event loop run so that the screen can bring its rows up to date before they are
    // read.
    QTest::qWait(40);
    QList<_LinhaProcesso*> linhas = cena.tela->linhasProcesso();
    // 26 processes were started, and the list stops at its maximum.
    QCOMPARE(linhas.size(), TelaMaquina::maximoDeProcessos);
    QCOMPARE(linhas[0]->processo(), vivo);
    QCOMPARE(linhas[1]->processo(), falhou);
    QVERIFY(linhas[0]->botaoMatar());
    QCOMPARE(linhas[0]->corDoPonto(), QColor::fromRgba(0xFF19D3A2));
    QCOMPARE(linhas[1]->selo()->text(), T::x(u"term_saiu"_s, {{u"codigo"_s, u"2"_s}}));
    QCOMPARE(linhas[1]->selo()->cor(), CorSelo::vermelho);
    QCOMPARE(linhas[1]->corDoPonto(), Cores::escuras().vermelho);
    // Row 2 is one of the short processes: exit code 0 gives a green badge, while the dot only
    // goes dim.
    QCOMPARE(linhas[2]->selo()->cor(), CorSelo::verde);
    QCOMPARE(linhas[2]->corDoPonto(), Cores::escuras().texto3);

    // "Encerrar" ends it; its row turns into the exit badge.
    clicar(linhas[0]->botaoMatar());
    TV_ESPERAR(vivo->exitCode().has_value(), 10000, u"still running"_s);
    // The row is fetched again on each try, because the one held in linhas may have been replaced
    // when the process ended.
    TV_ESPERAR(cena.tela->linhasProcesso()[0]->selo() != nullptr, 5000, u"no badge"_s);

    ProcessoVivoPtr outro = aguardar(Maquina::eu().rodar(u"sleep"_s, {u"30"_s}, pasta, u"b"_s));
    ProcessoVivoPtr quebrado =
        aguardar(Maquina::eu().rodar(u"/nao/existe"_s, {}, pasta, u"quebrado"_s));
    QTest::qWait(40);
    // The broken process started after `outro` and has already ended, yet it comes first: rows go
    // by start, newest first, not by what is still running. A program that does not exist still
    // gets a record, with exit code 127, as a shell reports it.
    QCOMPARE(cena.tela->linhasProcesso()[0]->processo(), quebrado);
    QCOMPARE(cena.tela->linhasProcesso()[0]->selo()->text(),
             T::x(u"term_saiu"_s, {{u"codigo"_s, u"127"_s}}));
    clicar(cena.tela->botaoFechar());
    QTest::qWait(40);
    // Of the 28 processes started in this test, 27 have ended and leave the list. Only `outro`
    // stays, and the scene's destructor kills it.
    QCOMPARE(cena.tela->linhasProcesso().size(), 1);
    QCOMPARE(cena.tela->linhasProcesso()[0]->processo(), outro);
}

void TestTelaMaquina::navegador() {
    Cena cena;
    cena.conferido();
    // Made before the screen is shown, so that the card's first poll already meets the fake
    // bridge.
    PonteFalsa ponte;
    cena.mostrar();
    _CartaoChrome* card = cena.tela->cartaoChrome();
    // A short period keeps the waits for the next poll brief.
    card->definirPeriodo(100ms);
    TV_ESPERAR(card->respostas() >= 1, 5000, u"no answer"_s);
    QCOMPARE(card->estado(), std::optional(EstadoChrome::semExtensao));
    QCOMPARE(card->selo()->text(), T::x(u"maq_chrome_desligado"_s));
    QVERIFY(card->botaoInstalar());
    // The follow switch exists only while the extension is connected; the statistics switch does
    // not depend on it.
    QVERIFY(!card->interruptorSeguir());
    QVERIFY(card->interruptorEstatisticas());

    ponte.anunciar();
    ponte.responder(u"estado"_s, {{u"conectado"_s, true}, {u"extensao"_s, QJsonObject{}}});
    TV_ESPERAR(card->estado() == EstadoChrome::ligado, 5000, u"not ligado"_s);
    QCOMPARE(card->selo()->text(), T::x(u"maq_chrome_ligado"_s));
    QCOMPARE(card->selo()->cor(), CorSelo::verde);
    QVERIFY(card->interruptorSeguir());
    QVERIFY(!card->botaoInstalar());
    QVERIFY(!card->interruptorSeguir()->isChecked());

    // On at once; the bridge does not confirm, so the next poll puts it back.
    card->definirPeriodo(1000ms);
    clicar(card->interruptorSeguir());
    QCOMPARE(card->seguir(), std::optional(true));
    QVERIFY(card->interruptorSeguir()->isChecked());
    TV_ESPERAR(!card->mudandoSeguir(), 5000, u"still changing"_s);
    // The request has ended and the switch is still on: it is the next poll, not the end of the
    // request, that turns it off.
    QVERIFY(card->interruptorSeguir()->isChecked());
    TV_ESPERAR(card->seguir() == std::optional(false), 5000, u"not corrected"_s);
    QVERIFY(!card->interruptorSeguir()->isChecked());
}

void TestTelaMaquina::estatisticas() {
    Cena cena;
    cena.conferido();
    aguardar(Analytics::definirLigado(true));
    // Gives the queue something to hold, so that finding it empty after the switch goes off means
    // something.
    Analytics::evento(u"app_aberto"_s);
    cena.mostrar();
    _CartaoChrome* card = cena.tela->cartaoChrome();
    QVERIFY(card->estatisticas());
    clicar(card->interruptorEstatisticas());
    // The card changes at once, while the stored setting and the queue follow later, hence the
    // wait below.
    QVERIFY(!card->estatisticas());
    TV_ESPERAR(Guardar::texto(u"analytics_fila"_s).isEmpty(), 5000,
               Guardar::texto(u"analytics_fila"_s));
    QVERIFY(!Analytics::ligado());

    clicar(card->interruptorEstatisticas());
    QVERIFY(card->estatisticas());
    TV_ESPERAR(Analytics::ligado(), 5000, u"still off"_s);
}

void TestTelaMaquina::pastaDeTrabalho_data() {
    QTest::addColumn<bool>("escolhe");
    QTest::newRow("escolhida") << true;
    QTest::newRow("cancelada") << false;
}

void TestTelaMaquina::pastaDeTrabalho() {
    QFETCH(bool, escolhe);
    Cena cena;
    cena.conferido();
    const QString antes = cena.bancada.amb().raiz() + u"/obras"_s;
    const QString nova = cena.bancada.amb().raiz() + u"/novas"_s;
    QDir().mkpath(nova);
    QString inicio;
    // Stands in for the system's folder dialog: it notes the folder it was asked to open at, then
    // answers with the new folder, or with nothing as a cancelled dialog does. `inicio` is
    // captured by reference, so the call must be over before this test returns.
    costuras().escolherPasta = [&inicio, escolhe,
                                nova](QString de) -> QCoro::Task<std::optional<QString>> {
        inicio = de;
        co_return escolhe ? std::optional(nova) : std::nullopt;
    };
    cena.mostrar();
    TV_ESPERAR(cena.tela->pasta().has_value(), 5000, u"no folder"_s);
    QCOMPARE(cena.tela->textoDaPasta()->texto(), antes);
    clicar(cena.tela->botaoTrocarPasta());
    TV_ESPERAR(!inicio.isEmpty(), 5000, u"picker not opened"_s);
    QCOMPARE(inicio, antes);
    // A cancelled choice changes nothing that could be waited for, so the test waits for the loose
    // tasks to end before it compares.
    aguardar(aguardarSoltos(5s));
    const QString esperada = escolhe ? nova : antes;
    QCOMPARE(cena.tela->pasta(), std::optional(esperada));
    QCOMPARE(cena.tela->textoDaPasta()->texto(), esperada);
    // Asks the projects too, since the label alone would not show that the choice was saved.
    QCOMPARE(aguardar(Projetos::eu().pastaTrabalho()), esperada);
}

QTEST_MAIN(TestTelaMaquina)
#include "test_tela_maquina.moc"
