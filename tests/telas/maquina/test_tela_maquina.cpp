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
#include "maquina/site_do_node_falso.h"
#include "nucleo/analytics.h"
#include "nucleo/api.h"
#include "nucleo/guardar.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/esperar.h"
#include "telas/casca/pecas_da_casca.h"
#include "telas/maquina/tela_maquina.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/interruptor.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Plataforma::PreferenciasDoDesktop;

namespace {

struct Cena {
    BancadaDaCura bancada{{u"tar"_s, u"gzip"_s, u"uname"_s, u"ps"_s, u"sh"_s, u"sleep"_s}};
    ServicoFalso servico;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> tema;
    TelaMaquina* tela = nullptr;

    Cena() {
        Guardar::fechar();
        bancada.amb().definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
        // The cure never reaches the real download site.
        costuras().siteDoNode = u"http://127.0.0.1:9"_s;
        servico.imitarServico();
        servico.usarComoServico();
        aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, bancada.amb().raiz() + u"/obras"_s));
        Ambiente::ultimoRetrato.clear();
        bancada.programa(u"node"_s, "v18.19.0");
        bancada.programa(u"npm"_s, "10.2.0");
        bancada.programa(u"flutter"_s, "Flutter 3.19.0 • channel stable");
        desktop = std::make_unique<PreferenciasDoDesktop>();
        tema = std::make_unique<Tema>();
        tema->seguir(Aparencia::escuro, *desktop);
    }
    ~Cena() {
        tema.reset();
        aguardar(Maquina::eu().matarTodos());
        Maquina::eu().limparTerminados();
        Analytics::fechar();
        aguardar(aguardarSoltos(20s));
        aguardar(Api::esquecerSessao());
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
    // Signed in: usage batches can go out, to the fake service.
    void entrar() { aguardar(Api::guardarSessao(u"sessao-falsa"_s)); }
    // The usage batches the service received.
    QList<QJsonObject> lotes() const {
        QList<QJsonObject> r;
        for (const PedidoRecebido& p : servico.pedidosPara(u"/api/app.php"_s))
            if (p.json().value(u"acao"_s) == u"evento"_s)
                r << p.json();
        return r;
    }
    _LinhaFerramenta* linha(const QString& id) const {
        for (_LinhaFerramenta* l : tela->linhasFerramenta())
            if (l->ferramenta().id == id)
                return l;
        return nullptr;
    }
};

// A click as a person makes it: after the loop has shown what the last change rebuilt (a
// control added by a rebuild is shown on the next turn, and a click goes to what is shown
// under the pointer).
void clicar(QWidget* w) {
    const QPointer<QWidget> alvo(w);
    QCoreApplication::processEvents();
    QVERIFY2(alvo, "the control was rebuilt before the click");
    QTest::mouseClick(w, Qt::LeftButton, {}, QRect(QPoint(), w->size()).center());
}

QString ids(const TelaMaquina& t) {
    QStringList r;
    for (_LinhaFerramenta* l : t.linhasFerramenta())
        r << l->ferramenta().id;
    return r.join(u',');
}

// The rows show the registry's newest processes as they are now. The screen follows the
// registry once per frame, so a test waits for this rather than for a time.
bool emDia(const TelaMaquina& t) {
    const QList<ProcessoVivoPtr> todos =
        Maquina::eu().todos().mid(0, TelaMaquina::maximoDeProcessos);
    const QList<_LinhaProcesso*> linhas = t.linhasProcesso();
    if (linhas.size() != todos.size())
        return false;
    for (qsizetype i = 0; i < todos.size(); ++i)
        if (linhas[i]->processo() != todos[i] ||
            todos[i]->exitCode().has_value() != (linhas[i]->selo() != nullptr))
            return false;
    return true;
}

} // namespace

class TestTelaMaquina : public QObject {
    Q_OBJECT
private slots:
    void abreAntesDaConferencia();
    void ferramentas();
    void dicasNoIdioma_data();
    void dicasNoIdioma();
    void instalarSozinho();
    void processos();
    void navegador();
    void instalarExtensao_data();
    void instalarExtensao();
    void estatisticas();
    void estatisticasLigadasEnviamAFila();
    void focoPeloTeclado();
    void pastaDeTrabalho_data();
    void pastaDeTrabalho();
};

void TestTelaMaquina::abreAntesDaConferencia() {
    Cena cena;
    // Git's probe waits for the test, so the check cannot end before the screen is read.
    const QString solta = cena.bancada.amb().raiz() + u"/solta"_s;
    escreverArquivo(cena.bancada.falsos() + u"/git"_s,
                    "#!/bin/sh\nwhile [ ! -e '" + solta.toUtf8() +
                        "' ]; do sleep 0.05; done\necho 'git version 2.39.5'\n",
                    true);
    cena.mostrar();
    QCOMPARE(cena.tela->placeholders(), 5);
    QVERIFY(cena.tela->ocupado());
    QVERIFY(cena.tela->botaoConferir()->dados().carregando);
    QVERIFY(!cena.tela->botaoConferir()->isEnabled());
    escreverArquivo(solta, "");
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
    QCOMPARE(git->segundaLinha(), u"guardar o histórico do projeto · sudo apt-get install git"_s);
    QCOMPARE(git->botao()->dados().texto, T::x(u"copiar"_s));
    clicar(git->botao());
    TV_ESPERAR(QGuiApplication::clipboard()->text() == u"sudo apt-get install git"_s, 5000,
               QGuiApplication::clipboard()->text());

    _LinhaFerramenta* node = cena.linha(u"node"_s);
    QCOMPARE(node->segundaLinha(), cena.bancada.falsos() + u"/node"_s);
    QVERIFY(!node->versao().isEmpty());
    QVERIFY(!node->botao());

    // A missing flutter offers the install.
    QFile::remove(cena.bancada.falsos() + u"/flutter"_s);
    clicar(cena.tela->botaoConferir());
    QVERIFY(cena.tela->botaoConferir()->dados().carregando);
    TV_ESPERAR(!cena.tela->ocupado(), 30000, u"still checking"_s);
    _LinhaFerramenta* flutter = cena.linha(u"flutter"_s);
    QVERIFY(!flutter->ferramenta().caminho);
    QCOMPARE(flutter->botao()->dados().texto, T::x(u"maq_instalar_sozinho"_s));
    QVERIFY(flutter->botao()->isEnabled());
}

// What the screen showed at one progress event of a cure, read right after the screen took it.
struct MomentoDaCura {
    QString etapa; // "" for the end event
    bool cartao = false;
    QString fase;
    qreal fracao = -1;
    // Every "Instalar sozinho" button disabled and spinning; the check button spinning.
    bool instalarParado = false;
    bool conferirGirando = false;
    QString seloDoMotor;
};

void TestTelaMaquina::dicasNoIdioma_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<QString>("motor"); // the engine card's command box
    QTest::addColumn<QString>("git");   // the missing Git's second line
    QTest::newRow("pt") << u"pt"_s << u"Node.js 20 ou mais: https://nodejs.org/pt/download"_s
                        << u"guardar o histórico do projeto · sudo apt-get install git"_s;
    QTest::newRow("en") << u"en"_s << u"Node.js 20 or later: https://nodejs.org/en/download"_s
                        << u"keep the project's history · sudo apt-get install git"_s;
    QTest::newRow("es") << u"es"_s << u"Node.js 20 o superior: https://nodejs.org/es/download"_s
                        << u"guardar el historial del proyecto · sudo apt-get install git"_s;
}

// The screen's own words about a missing tool are in the person's language, the download
// page in theirs; commands stay as they are typed.
void TestTelaMaquina::dicasNoIdioma() {
    QFETCH(QString, idioma);
    QFETCH(QString, motor);
    QFETCH(QString, git);
    T::idioma = idioma;
    const auto volta = qScopeGuard([] { T::idioma = u"pt"_s; });
    Cena cena;
    cena.conferido();
    cena.mostrar();
    TV_ESPERAR(!cena.tela->ocupado(), 10000, u"busy"_s);
    QVERIFY(cena.tela->comandoDoMotor());
    QCOMPARE(cena.tela->comandoDoMotor()->texto(), motor);
    _LinhaFerramenta* linhaDoGit = cena.linha(u"git"_s);
    QVERIFY(linhaDoGit);
    QCOMPARE(linhaDoGit->segundaLinha(), git);
    clicar(cena.tela->comandoDoMotor()->botaoCopiar());
    TV_ESPERAR(QGuiApplication::clipboard()->text() == motor, 5000,
               QGuiApplication::clipboard()->text());
}

void TestTelaMaquina::instalarSozinho() {
    Cena cena;
    ServicoFalso site;
    servirSite(site, cena.bancada, u"v24.11.1"_s, u"v24.11.1"_s);
    cena.conferido();
    cena.mostrar();
    TV_ESPERAR(!cena.tela->ocupado(), 10000, u"busy"_s);
    QVERIFY(cena.tela->motorDestacado());

    QList<MomentoDaCura> momentos;
    // Connected after the screen, so it reads what the screen made of each event.
    const QMetaObject::Connection ouvinte =
        QObject::connect(AutoCura::eu(), &AutoCura::progresso, [&](std::optional<ProgressoCura> e) {
            MomentoDaCura m;
            TelaMaquina* t = cena.tela;
            m.etapa = e ? e->etapa : QString();
            m.cartao = t->cartaoCura() != nullptr;
            if (t->cartaoCura()) {
                m.fase = t->cartaoCura()->textoDaFase();
                m.fracao = t->cartaoCura()->fracao();
            }
            QList<Botao*> instalar;
            if (t->botaoInstalarMotor())
                instalar << t->botaoInstalarMotor();
            for (_LinhaFerramenta* l : t->linhasFerramenta())
                if (l->botao() && l->botao()->dados().texto == T::x(u"maq_instalar_sozinho"_s))
                    instalar << l->botao();
            m.instalarParado = !instalar.isEmpty();
            for (Botao* b : instalar)
                m.instalarParado = m.instalarParado && !b->isEnabled() && b->dados().carregando;
            m.conferirGirando = t->botaoConferir()->dados().carregando;
            if (t->seloDoMotor())
                m.seloDoMotor = t->seloDoMotor()->text();
            momentos << m;
        });
    clicar(cena.tela->botaoInstalarMotor());
    TV_ESPERAR(!momentos.isEmpty() && momentos.last().etapa.isEmpty() && !cena.tela->ocupado(),
               120000, u"%1 events, busy %2"_s.arg(momentos.size()).arg(cena.tela->ocupado()));
    QObject::disconnect(ouvinte);

    // The Node.js download, then the second check, then the end.
    QStringList etapas;
    for (const MomentoDaCura& m : std::as_const(momentos))
        if (etapas.isEmpty() || etapas.last() != m.etapa)
            etapas << m.etapa;
    QCOMPARE(etapas.first(), u"instalando_node"_s);
    QCOMPARE(etapas.mid(etapas.size() - 2), (QStringList{u"conferindo"_s, QString()}));
    for (const MomentoDaCura& m : momentos.first(momentos.size() - 1)) {
        QVERIFY2(m.cartao, qPrintable(m.etapa));
        QCOMPARE(m.fase, m.etapa == u"conferindo"_s ? u"Conferindo o que ficou pronto…"_s
                                                    : u"Baixando o Node.js…"_s);
        QVERIFY2(m.fracao >= 0 && m.fracao <= 1, qPrintable(m.etapa));
        QVERIFY2(m.instalarParado, qPrintable(m.etapa));
        QVERIFY2(m.conferirGirando, qPrintable(m.etapa));
    }
    QCOMPARE(momentos.first().fracao, 0.0);
    QCOMPARE(momentos[momentos.size() - 2].fracao, 1.0);
    // The end: the card goes and the list is the second check's.
    QVERIFY(!momentos.last().cartao);
    QCOMPARE(momentos.last().seloDoMotor, u"Node 24.11.1"_s);

    QVERIFY(!cena.tela->cartaoCura());
    QVERIFY(!cena.tela->motorDestacado());
    QCOMPARE(cena.tela->seloDoMotor()->text(), u"Node 24.11.1"_s);
    QCOMPARE(cena.tela->seloDoMotor()->cor(), CorSelo::verde);
    QVERIFY(!cena.tela->botaoInstalarMotor());
    QVERIFY(!cena.tela->botaoConferir()->dados().carregando);
    QCOMPARE(cena.linha(u"node"_s)->segundaLinha(), AutoCura::pastaBins() + u"/node/bin/node"_s);
}

void TestTelaMaquina::processos() {
    Cena cena;
    cena.conferido();
    cena.mostrar();
    QVERIFY(cena.tela->semProcessos());
    const QString pasta = cena.bancada.amb().raiz();
    for (int i = 0; i < 24; ++i)
        aguardar(Maquina::eu().rodar(u"sh"_s, {u"-c"_s, u"exit 0"_s}, pasta, u"p%1"_s.arg(i)));
    TV_ESPERAR(Maquina::eu().rodando().isEmpty(), 20000, u"still running"_s);
    ProcessoVivoPtr falhou =
        aguardar(Maquina::eu().rodar(u"sh"_s, {u"-c"_s, u"exit 2"_s}, pasta, u"falha"_s));
    ProcessoVivoPtr vivo = aguardar(Maquina::eu().rodar(u"sleep"_s, {u"30"_s}, pasta, u"vivo"_s));
    TV_ESPERAR(falhou->exitCode().has_value(), 10000, u"not ended"_s);
    TV_ESPERAR(emDia(*cena.tela), 5000, u"rows behind the registry"_s);
    QList<_LinhaProcesso*> linhas = cena.tela->linhasProcesso();
    QCOMPARE(linhas.size(), TelaMaquina::maximoDeProcessos);
    QCOMPARE(linhas[0]->processo(), vivo);
    QCOMPARE(linhas[1]->processo(), falhou);
    QVERIFY(linhas[0]->botaoMatar());
    QCOMPARE(linhas[0]->corDoPonto(), QColor::fromRgba(0xFF19D3A2));
    QCOMPARE(linhas[1]->selo()->text(), T::x(u"term_saiu"_s, {{u"codigo"_s, u"2"_s}}));
    QCOMPARE(linhas[1]->selo()->cor(), CorSelo::vermelho);
    QCOMPARE(linhas[1]->corDoPonto(), Cores::escuras().vermelho);
    QCOMPARE(linhas[2]->selo()->cor(), CorSelo::verde);
    QCOMPARE(linhas[2]->corDoPonto(), Cores::escuras().texto3);

    // "Encerrar" ends it; its row turns into the exit badge.
    clicar(linhas[0]->botaoMatar());
    TV_ESPERAR(vivo->exitCode().has_value(), 10000, u"still running"_s);
    TV_ESPERAR(cena.tela->linhasProcesso()[0]->selo() != nullptr, 5000, u"no badge"_s);

    ProcessoVivoPtr outro = aguardar(Maquina::eu().rodar(u"sleep"_s, {u"30"_s}, pasta, u"b"_s));
    ProcessoVivoPtr quebrado =
        aguardar(Maquina::eu().rodar(u"/nao/existe"_s, {}, pasta, u"quebrado"_s));
    TV_ESPERAR(emDia(*cena.tela), 5000, u"rows behind the registry"_s);
    QCOMPARE(cena.tela->linhasProcesso()[0]->processo(), quebrado);
    QCOMPARE(cena.tela->linhasProcesso()[0]->selo()->text(),
             T::x(u"term_saiu"_s, {{u"codigo"_s, u"127"_s}}));
    clicar(cena.tela->botaoFechar());
    QCOMPARE(Maquina::eu().todos().size(), 1);
    TV_ESPERAR(emDia(*cena.tela), 5000, u"rows behind the registry"_s);
    QCOMPARE(cena.tela->linhasProcesso().size(), 1);
    QCOMPARE(cena.tela->linhasProcesso()[0]->processo(), outro);
}

void TestTelaMaquina::navegador() {
    Cena cena;
    cena.conferido();
    PonteFalsa ponte;
    cena.mostrar();
    _CartaoChrome* card = cena.tela->cartaoChrome();
    card->definirPeriodo(100ms);
    TV_ESPERAR(card->respostas() >= 1, 5000, u"no answer"_s);
    QCOMPARE(card->estado(), std::optional(EstadoChrome::semExtensao));
    QCOMPARE(card->selo()->text(), T::x(u"maq_chrome_desligado"_s));
    QVERIFY(card->botaoInstalar());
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

    // On at once; the bridge does not confirm, so the next poll puts it back. The polls are
    // held first, and those under way answered, so that "next" is the test's to say: under
    // load a poll sent before the tap could otherwise answer after it.
    card->definirPeriodo(1h);
    QVERIFY(aguardar(aguardarSoltos(10s)));
    const int antes = card->respostas();
    clicar(card->interruptorSeguir());
    QCOMPARE(card->seguir(), std::optional(true));
    QVERIFY(card->interruptorSeguir()->isChecked());
    QVERIFY(!card->interruptorSeguir()->isEnabled());
    TV_ESPERAR(!card->mudandoSeguir(), 10000, u"still changing"_s);
    QVERIFY(card->interruptorSeguir()->isChecked());
    QVERIFY(card->interruptorSeguir()->isEnabled());
    QCOMPARE(card->respostas(), antes);
    // The next poll.
    card->definirPeriodo(100ms);
    TV_ESPERAR(card->seguir() == std::optional(false), 10000, u"not corrected"_s);
    QVERIFY(!card->interruptorSeguir()->isChecked());
}

void TestTelaMaquina::instalarExtensao_data() {
    QTest::addColumn<bool>("gravavel");
    QTest::newRow("completa") << true;
    // The support folder's "navegador" is a file: nothing can be written under it.
    QTest::newRow("falha") << false;
}

void TestTelaMaquina::instalarExtensao() {
    QFETCH(bool, gravavel);
    Cena cena;
    cena.conferido();
    const QString casa = cena.bancada.amb().casa();
    const QString suporte = cena.bancada.amb().suporte();
    QDir().mkpath(casa + u"/.config/google-chrome"_s);
    if (!gravavel)
        escreverArquivo(suporte + u"/navegador"_s, "");
    // The browser on the PATH notes the page it was handed.
    const QString aberto = cena.bancada.amb().raiz() + u"/aberto"_s;
    escreverArquivo(cena.bancada.falsos() + u"/chromium"_s,
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + aberto.toUtf8() + "'\n", true);
    cena.mostrar();
    _CartaoChrome* card = cena.tela->cartaoChrome();
    card->definirPeriodo(100ms);
    TV_ESPERAR(card->respostas() >= 1, 5000, u"no answer"_s);
    QCOMPARE(card->selo()->text(), u"extensão não ligada"_s);
    QVERIFY(card->botaoInstalar()->isEnabled());
    QVERIFY(!card->comandoDaPasta());

    // Here every step may end within the click (nothing to wait for on disk), so only the
    // outcome is read.
    clicar(card->botaoInstalar());
    TV_ESPERAR(!card->instalando(), 20000, u"still installing"_s);
    QVERIFY(card->botaoInstalar()->isEnabled());
    QVERIFY(!card->botaoInstalar()->dados().carregando);
    bool passos = false;
    for (const _Texto* t : card->findChildren<_Texto*>())
        passos = passos || t->texto() == T::x(u"maq_chrome_passos"_s);

    if (!gravavel) {
        // Nothing is shown for a failure, and nothing was opened.
        QVERIFY(!card->pastaExtensao());
        QVERIFY(!card->comandoDaPasta());
        QVERIFY(!passos);
        QTest::qWait(200);
        QVERIFY(!QFile::exists(aberto));
        return;
    }
    const QString pasta = suporte + u"/navegador"_s;
    QVERIFY(QFileInfo(pasta + u"/ponte.cjs"_s).isFile());
    QVERIFY(QFileInfo(pasta + u"/ponte.sh"_s).isExecutable());
    QVERIFY(QFileInfo(casa + u"/.config/google-chrome/NativeMessagingHosts/"_s +
                      Navegador::nomeDoHost + u".json"_s)
                .isFile());
    const QString extensao = pasta + u"/extensao"_s;
    for (const QString& arquivo : Navegador::arquivosDaExtensao)
        QVERIFY2(QFileInfo(extensao + u'/' + arquivo).isFile(), qPrintable(arquivo));
    TV_ESPERAR(QFileInfo(aberto).size() > 0, 10000, u"the browser was not started"_s);
    QCOMPARE(lerArquivo(aberto), Navegador::enderecoDaLoja.toUtf8() + "\n");

    QCOMPARE(card->pastaExtensao(), std::optional(extensao));
    QVERIFY(passos);
    QVERIFY(card->comandoDaPasta());
    QCOMPARE(card->comandoDaPasta()->texto(), extensao);
}

void TestTelaMaquina::estatisticas() {
    Cena cena;
    cena.conferido();
    cena.entrar();
    // Only the switch may send: the periodic send stays out of the way.
    costuras().intervaloDaAnalytics = 1h;
    aguardar(Analytics::definirLigado(true));
    Analytics::evento(u"app_aberto"_s);
    cena.mostrar();
    _CartaoChrome* card = cena.tela->cartaoChrome();
    QVERIFY(card->estatisticas());
    QVERIFY(card->interruptorEstatisticas()->isChecked());
    clicar(card->interruptorEstatisticas());
    QVERIFY(!card->estatisticas());
    TV_ESPERAR(Guardar::texto(u"analytics_fila"_s).isEmpty(), 5000,
               Guardar::texto(u"analytics_fila"_s));
    QVERIFY(!Analytics::ligado());
    QVERIFY(aguardar(aguardarSoltos(10s)));
    QCOMPARE(cena.lotes().size(), 0);
    // Off: what happens now is not queued.
    Analytics::evento(u"app_aberto"_s);
    QCOMPARE(Guardar::texto(u"analytics_fila"_s), QString());

    clicar(card->interruptorEstatisticas());
    QVERIFY(card->estatisticas());
    TV_ESPERAR(Analytics::ligado(), 5000, u"still off"_s);
}

void TestTelaMaquina::estatisticasLigadasEnviamAFila() {
    Cena cena;
    cena.conferido();
    cena.entrar();
    costuras().intervaloDaAnalytics = 1h;
    // The switch is off with a queue kept in the store, which the start takes back.
    aguardar(Guardar::definirBooleano(u"analytics_ligado"_s, false));
    aguardar(Guardar::definirTexto(u"analytics_fila"_s,
                                   uR"([{"nome":"app_aberto","props":{},"em":1700000000000}])"_s));
    Analytics::fechar();
    aguardar(Analytics::iniciar());
    QVERIFY(!Analytics::ligado());
    cena.mostrar();
    _CartaoChrome* card = cena.tela->cartaoChrome();
    QVERIFY(!card->interruptorEstatisticas()->isChecked());
    QVERIFY(aguardar(aguardarSoltos(10s)));
    QCOMPARE(cena.lotes().size(), 0);

    // On sends what is queued at once, without waiting for the periodic send.
    clicar(card->interruptorEstatisticas());
    TV_ESPERAR(!cena.lotes().isEmpty(), 10000, u"nothing sent"_s);
    const QJsonArray eventos = cena.lotes().first().value(u"eventos"_s).toArray();
    QCOMPARE(eventos.size(), 1);
    QCOMPARE(eventos.first()[u"nome"_s].toString(), u"app_aberto"_s);
    // The service took it: it leaves the queue.
    TV_ESPERAR(
        QJsonDocument::fromJson(Guardar::texto(u"analytics_fila"_s).toUtf8()).array().isEmpty(),
        5000, Guardar::texto(u"analytics_fila"_s));
    QVERIFY(aguardar(aguardarSoltos(10s)));
    QCOMPARE(cena.lotes().size(), 1);
}

namespace {

QWidget* foco() {
    return QApplication::focusWidget();
}

// A key as a person presses it: after the loop has shown what the last one rebuilt.
void tecla(Qt::Key k) {
    QCoreApplication::processEvents();
    QTest::keyClick(foco(), k);
}

// The controls that Tab visits from `inicio` until it comes back, at most `limite`.
// Gives `w` the keyboard focus in an active window, as a person's click on it would.
void focar(QWidget* w) {
    QCoreApplication::processEvents();
    if (!w->window()->isActiveWindow()) {
        w->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w->window()));
    }
    w->setFocus(Qt::TabFocusReason);
    QCOMPARE(foco(), w);
}

QList<QWidget*> voltaDoTab(QWidget* inicio, int limite = 80) {
    // Controls added by a rebuild are shown on the next turn of the loop, as a person's first
    // key would find them.
    focar(inicio);
    QList<QWidget*> r{foco()};
    for (int i = 0; i < limite; ++i) {
        tecla(Qt::Key_Tab);
        if (foco() == r.first() || !foco())
            break;
        r << foco();
    }
    return r;
}

// Where a control's middle lies on the screen, and whether `b` comes after `a` when read
// top to bottom, left to right within a row.
QPoint meio(QWidget* w, QWidget* tela) {
    return w->mapTo(tela, w->rect().center());
}

bool depois(QWidget* a, QWidget* b, QWidget* tela) {
    const QPoint pa = meio(a, tela), pb = meio(b, tela);
    if (std::abs(pa.y() - pb.y()) < 8)
        return pb.x() > pa.x();
    return pb.y() > pa.y();
}

QString descrever(QWidget* w) {
    if (!w)
        return u"nothing"_s;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return QString::fromLatin1(w->metaObject()->className()) + u" "_s + b->text();
    return QString::fromLatin1(w->metaObject()->className()) + u" "_s + w->objectName();
}

} // namespace

void TestTelaMaquina::focoPeloTeclado() {
    Cena cena;
    cena.conferido();
    cena.mostrar();
    const QString pasta = cena.bancada.amb().raiz();
    ProcessoVivoPtr vivo = aguardar(Maquina::eu().rodar(u"sleep"_s, {u"30"_s}, pasta, u"vivo"_s));
    TelaMaquina* t = cena.tela;
    _CartaoChrome* card = t->cartaoChrome();
    TV_ESPERAR(!t->ocupado() && t->pasta() && card->respostas() >= 1 &&
                   t->linhasProcesso().size() == 1,
               10000, u"not ready"_s);
    cena.tema->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(cena.tema.get()));

    // Tab reads the screen top to bottom, and every action is on the way.
    auto conferirAVolta = [&](const QString& quando) {
        const QList<QWidget*> volta = voltaDoTab(t->botaoConferir());
        QStringList nomes{quando + u":"_s};
        for (QWidget* w : volta)
            nomes << descrever(w);
        // The controls, that is, leaving out the page's scroll area.
        QList<QWidget*> controles;
        for (QWidget* w : volta)
            if (t->isAncestorOf(w) && !qobject_cast<QAbstractScrollArea*>(w))
                controles << w;
        for (qsizetype i = 1; i < controles.size(); ++i)
            QVERIFY2(depois(controles[i - 1], controles[i], t), qPrintable(nomes.join(u" > "_s)));
        const QList<QWidget*> acoes{t->botaoConferir(),
                                    t->botaoInstalarMotor(),
                                    t->comandoDoMotor()->botaoCopiar(),
                                    card->interruptorEstatisticas(),
                                    card->botaoInstalar(),
                                    t->botaoTrocarPasta(),
                                    cena.linha(u"git"_s)->botao(),
                                    t->botaoFechar(),
                                    t->linhasProcesso()[0]->botaoMatar()};
        for (QWidget* w : acoes)
            QVERIFY2(volta.contains(w),
                     qPrintable(descrever(w) + u" not in "_s + nomes.join(u" > "_s)));
    };
    conferirAVolta(u"opened"_s);
    if (QTest::currentTestFailed())
        return;

    // The check rebuilds the heading, the engine and the tools: the focus comes back to the
    // check button once it can take it, and the order holds.
    focar(t->botaoConferir());
    tecla(Qt::Key_Space);
    QVERIFY(t->ocupado());
    TV_ESPERAR(!t->ocupado(), 30000, u"still checking"_s);
    QCOMPARE(foco(), t->botaoConferir());
    conferirAVolta(u"after the check"_s);
    if (QTest::currentTestFailed())
        return;

    // The engine's install: a cure that cannot reach the site ends with the engine still
    // missing, and the focus is back on its button.
    focar(t->botaoInstalarMotor());
    tecla(Qt::Key_Space);
    QVERIFY(t->ocupado());
    TV_ESPERAR(!t->ocupado() && !AutoCura::instalando, 60000, u"still curing"_s);
    QVERIFY(t->botaoInstalarMotor());
    QCOMPARE(foco(), t->botaoInstalarMotor());

    // The statistics switch rebuilds the browser card: the focus stays on the switch and Tab
    // goes on to the extension install.
    focar(card->interruptorEstatisticas());
    const bool antes = card->estatisticas();
    tecla(Qt::Key_Space);
    QCOMPARE(card->estatisticas(), !antes);
    QCOMPARE(foco(), card->interruptorEstatisticas());
    tecla(Qt::Key_Tab);
    QCOMPARE(foco(), card->botaoInstalar());

    // Ending a process from the keyboard: its button goes, the focus moves to "Fechar".
    focar(t->linhasProcesso()[0]->botaoMatar());
    tecla(Qt::Key_Space);
    TV_ESPERAR(t->linhasProcesso()[0]->selo() != nullptr, 20000,
               u"not ended, focus on %1"_s.arg(descrever(foco())));
    QCOMPARE(foco(), t->botaoFechar());
    tecla(Qt::Key_Space);
    TV_ESPERAR(t->semProcessos(), 5000, u"not cleared"_s);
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
    costuras().escolherPasta = [&inicio, escolhe,
                                nova](QString de) -> QCoro::Task<std::optional<QString>> {
        inicio = de;
        co_return escolhe ? std::optional(nova) : std::nullopt;
    };
    cena.mostrar();
    TV_ESPERAR(cena.tela->pasta().has_value() && !cena.tela->ocupado(), 5000, u"no folder"_s);
    QCOMPARE(cena.tela->textoDaPasta()->texto(), antes);
    clicar(cena.tela->botaoTrocarPasta());
    TV_ESPERAR(!inicio.isEmpty(), 5000, u"picker not opened"_s);
    QCOMPARE(inicio, antes);
    aguardar(aguardarSoltos(5s));
    const QString esperada = escolhe ? nova : antes;
    QCOMPARE(cena.tela->pasta(), std::optional(esperada));
    QCOMPARE(cena.tela->textoDaPasta()->texto(), esperada);
    QCOMPARE(aguardar(Projetos::eu().pastaTrabalho()), esperada);
}

QTEST_MAIN(TestTelaMaquina)
#include "test_tela_maquina.moc"
