// ctest-labels: main
// The start-up in its steps with a fake window manager, the root view by the session's state,
// the router, the service's hooks, the offline opening, and the exit's one clean-up.
#include "agente/painel/painel_local.h"
#include "atualizacao/atualizador.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "dados/projetos.h"
#include "fakes/servico_falso.h"
#include "main/app_tolvendo.h"
#include "main/inicio.h"
#include "main/telas_do_roteador.h"
#include "maquina/maquina.h"
#include "nucleo/analytics.h"
#include "nucleo/api.h"
#include "nucleo/api_rede.h"
#include "nucleo/avisos_pendentes.h"
#include "nucleo/cofre.h"
#include "nucleo/erro_api.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "plataforma/gerente_de_janela.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/processos_teste.h"
#include "support/trabalhos_teste.h"
#include "telas/entrar/tela_entrar.h"
#include "telas/projeto/tela_projeto.h"
#include "ui/controles/avisos.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/tema.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A loopback address where nothing listens: the cure's downloads fail at once.
QString enderecoMorto() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost))
        qFatal("no loopback port");
    return u"http://127.0.0.1:%1"_s.arg(s.serverPort());
}

// A window manager over a plain offscreen window, recording what it was asked; one that never
// answers the ready-to-show wait stands for a stuck platform plugin.
class GerenteFalso : public GerenteDeJanela {
public:
    explicit GerenteFalso(bool responde) : m_responde(responde) {}
    // Ends the wait that never answered, so that nothing is left hanging.
    ~GerenteFalso() override {
        m_nunca.falhar(std::make_exception_ptr(Erro(u"fim"_s)));
        QCoreApplication::processEvents();
    }
    QStringList pedidos;
    QWidget janela;
    bool impedido = false;
    // The person closes the window while the manager applies the options: before the root.
    bool fecharAoEsperar = false;

    QCoro::Task<> iniciar() override {
        pedidos << u"iniciar"_s;
        co_return;
    }
    QCoro::Task<> esperarProntaParaMostrar(OpcoesDeJanela opcoes,
                                           std::function<void()> aoFicarPronta) override {
        pedidos << u"esperar %1x%2 %3"_s.arg(opcoes.tamanho.width())
                       .arg(opcoes.tamanho.height())
                       .arg(opcoes.titulo);
        if (fecharAoEsperar)
            emit fecharPedido();
        if (!m_responde) {
            Completador<> nunca = m_nunca;
            co_await nunca;
        }
        QTimer::singleShot(0, &janela, aoFicarPronta);
    }
    QCoro::Task<> mostrar() override {
        // A window shown while its close button may still hide it would leave a process
        // without a window.
        pedidos << (impedido ? u"mostrar"_s : u"mostrar com o fechar livre"_s);
        janela.show();
        co_return;
    }
    QCoro::Task<> focar() override {
        pedidos << u"focar"_s;
        co_return;
    }
    QCoro::Task<> impedirFechar(bool impedir) override {
        impedido = impedir;
        co_return;
    }
    QCoro::Task<> destruir() override {
        pedidos << u"destruir"_s;
        janela.hide();
        co_return;
    }

private:
    bool m_responde;
    Completador<> m_nunca;
};

// The lines of the log that begin with one of `prefixos`, in order.
QStringList linhasDoLog(const QString& log, const QStringList& prefixos) {
    QStringList r;
    for (const QString& linha : QString::fromUtf8(lerArquivo(log)).split(u'\n')) {
        const QString texto = linha.section(u' ', 1);
        for (const QString& p : prefixos)
            if (texto.startsWith(p))
                r << texto;
    }
    return r;
}

} // namespace

class TestInicio : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    // First: the session's state starts conferindo only once per process.
    void semRedeNaAbertura();
    void partidaEmOrdemEFimUmaVez();
    void janelaQueNaoResponde();
    void ladoSobeSemPrimeiroQuadro();
    void inicioQueFalhaComToken();
    void saidaComTurnoEmCurso();
    void fecharAntesDaRaiz();
    void limpezaQueFalhaNaoPrendeAJanela();
    void rotasDoRoteador();
    void sessaoPerdidaELimite();
    void semSessaoGrafica_data();
    void semSessaoGrafica();
    void preferenciasDanificadasAvisadasNaJanela();

private:
    // Starts the application as the launcher does, with `gerente`, into m_janela.
    AppTolvendo* abrir(GerenteFalso& gerente, std::chrono::milliseconds limite = 4s) {
        QWidget* raiz = aguardar(Inicio::abrir({.gerente = &gerente,
                                                .hospedar =
                                                    [&](QWidget* r) {
                                                        auto* v = new QVBoxLayout(&gerente.janela);
                                                        v->setContentsMargins(0, 0, 0, 0);
                                                        v->addWidget(r);
                                                    },
                                                .limiteDaJanela = limite,
                                                .limiteDosSoltos = 30s,
                                                .encerrar = [this](int c) { m_saidas << c; }}),
                                 120000);
        return qobject_cast<AppTolvendo*>(raiz);
    }
    void semCura() {
        const QString morto = enderecoMorto();
        costuras().siteDoNode = morto;
        costuras().repositorioDoFlutter = morto + u"/flutter.git"_s;
        costuras().instalarPonte = []() -> QCoro::Task<QStringList> { co_return QStringList{}; };
    }

    std::unique_ptr<AmbienteTeste> m_amb;
    std::unique_ptr<ServicoFalso> m_servico;
    QList<int> m_saidas;
    QString m_log;
};

void TestInicio::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    Guardar::fechar();
    m_servico = std::make_unique<ServicoFalso>();
    m_servico->imitarServico();
    m_servico->usarComoServico();
    aguardar(Api::esquecerSessao());
    aguardar(Cofre::apagar(u"sessao"_s));
    aguardar(Cofre::apagar(u"chave_proxy"_s));
    Analytics::fechar();
    PainelLocal::descartar();
    semCura();
    m_saidas.clear();
    m_log = m_amb->suporte() + u"/motor.log"_s;
}

void TestInicio::cleanup() {
    aguardar(SessaoApp::eu().sair());
    QVERIFY(aguardar(aguardarSoltos(60s), 90000));
    aguardar(Api::esquecerSessao());
    Analytics::fechar();
    PainelLocal::descartar();
    Guardar::fechar();
    m_servico.reset();
    m_amb.reset();
}

void TestInicio::partidaEmOrdemEFimUmaVez() {
    GerenteFalso gerente(true);
    AppTolvendo* raiz = abrir(gerente);
    QVERIFY(raiz);
    // The start-up's lines, in the order of its steps.
    QCOMPARE(linhasDoLog(m_log, {u"main: "_s, u"startup: "_s}),
             (QStringList{u"main: início"_s, u"main: datas prontas"_s,
                          u"main: plugin de janela inicializado"_s,
                          u"main: janela pronta (plugin respondeu)"_s,
                          u"startup: pareado=false estado=fora modo=sessao temSessao=false "
                          u"temChave=false cofreVolatil="_s +
                              (Cofre::volatil() ? u"true"_s : u"false"_s)}));
    TV_ESPERAR(gerente.pedidos.contains(u"focar"_s), 30000, gerente.pedidos.join(u", "_s));
    QCOMPARE(gerente.pedidos,
             (QStringList{u"iniciar"_s, u"esperar 1280x840 Tolvendo"_s, u"mostrar"_s, u"focar"_s}));
    QVERIFY(gerente.impedido);
    QCOMPARE(raiz->vista(), u"entrar"_s);
    QVERIFY(raiz->findChild<TelaEntrar*>());
    // The background steps: analytics opened on the sign-in screen, the panel announced, the
    // owner file written.
    TV_ESPERAR(Guardar::texto(u"analytics_fila"_s).contains(u"app_aberto"_s), 60000,
               Guardar::texto(u"analytics_fila"_s));
    const QJsonArray fila =
        QJsonDocument::fromJson(Guardar::texto(u"analytics_fila"_s).toUtf8()).array();
    QCOMPARE(fila[0][u"props"_s].toObject(),
             (QJsonObject{{u"tela"_s, u"entrar"_s}, {u"plano"_s, u"fora"_s}}));
    TV_ESPERAR(QFileInfo::exists(PainelLocal::arquivoDoEndereco()), 60000, QString());
    const QString dono =
        m_amb->suporte() + u"/grupos/app-%1.txt"_s.arg(QCoreApplication::applicationPid());
    QVERIFY(aguardar(aguardarSoltos(120s), 150000));

    // A notice asked by a screen shows in the window.
    Avisos::mostrar(raiz->findChild<TelaEntrar*>(), u"um aviso"_s);
    QVERIFY(HospedeDeAvisos::de(raiz) && HospedeDeAvisos::de(raiz)->avisoAtual());

    // Two closes and an exit request in a row: one clean-up, the window destroyed once, exit 0.
    emit gerente.fecharPedido();
    emit gerente.fecharPedido();
    TV_ESPERAR(m_saidas == QList<int>{0}, 60000, QString::fromUtf8(lerArquivo(m_log)));
    QCOMPARE(linhasDoLog(m_log, {u"main: saindo"_s}).size(), 1);
    QCOMPARE(gerente.pedidos.count(u"destruir"_s), 1);
    QVERIFY2(!QFile::exists(dono), qPrintable(dono));
    // The updater's hook: the clean-up is done, it exits 0 without destroying the window.
    aguardar(Atualizador::eu().sairDoApp());
    QCOMPARE(m_saidas, (QList<int>{0, 0}));
    QCOMPARE(gerente.pedidos.count(u"destruir"_s), 1);
    delete raiz;
}

void TestInicio::ladoSobeSemPrimeiroQuadro() {
    // The steps beside the screens wait for the root's first painted frame; a root that is never
    // painted (here, never put in a window) still gets them after the limit.
    GerenteFalso gerente(true);
    QWidget* raiz = aguardar(Inicio::abrir({.gerente = &gerente,
                                            .hospedar = [](QWidget*) {},
                                            .limiteDoPrimeiroQuadro = 200ms,
                                            .limiteDosSoltos = 30s,
                                            .encerrar = [this](int c) { m_saidas << c; }}),
                             120000);
    QVERIFY(raiz);
    QVERIFY(!raiz->isVisible());
    TV_ESPERAR(QFileInfo::exists(PainelLocal::arquivoDoEndereco()), 60000, QString());
    QVERIFY(aguardar(aguardarSoltos(120s), 150000));
    delete raiz;
}

void TestInicio::janelaQueNaoResponde() {
    GerenteFalso gerente(false);
    AppTolvendo* raiz = abrir(gerente, 300ms);
    QVERIFY(raiz);
    const QStringList linhas = linhasDoLog(m_log, {u"main: "_s});
    QVERIFY2(linhas.size() >= 5, qPrintable(linhas.join(u'\n')));
    QCOMPARE(linhas[3].section(u'(', 0, 0), u"main: esperarProntaParaMostrar travou "_s);
    QVERIFY2(linhas[3].endsWith(u") — mostrando no braço"_s), qPrintable(linhas[3]));
    QCOMPARE(linhas[4], u"main: janela mostrada sem o plugin"_s);
    QVERIFY(gerente.pedidos.contains(u"mostrar"_s) && gerente.pedidos.contains(u"focar"_s));
    QVERIFY(gerente.janela.isVisible());
    delete raiz;
}

namespace {
// A real screen's class, or the name a stand-in carries.
QString nomeDaTela(QWidget* tela) {
    if (qobject_cast<TelaProvisoria*>(tela))
        return tela->objectName();
    return QString::fromLatin1(tela->metaObject()->className());
}
} // namespace

void TestInicio::rotasDoRoteador() {
    GerenteFalso gerente(true);
    AppTolvendo* raiz = abrir(gerente);
    aguardar(SessaoApp::eu().entrar(m_servico->dados().email, m_servico->dados().senha));
    QCOMPARE(raiz->vista(), u"dentro"_s);
    Navegacao& nav = Navegacao::eu();
    const QList<QPair<Rota, QString>> tabela{
        {Rota::projetos, u"TelaProjetos"_s}, {Rota::uso, u"TelaUso"_s},
        {Rota::maquina, u"TelaMaquina"_s},   {Rota::lojas, u"TelaLojas"_s},
        {Rota::conta, u"TelaConta"_s},       {Rota::inicio, u"TelaInicio"_s}};
    for (const auto& [rota, tela] : tabela) {
        nav.ir(rota);
        TV_ESPERAR(raiz->telaAtual() && nomeDaTela(raiz->telaAtual()) == tela, 5000, tela);
        QVERIFY(raiz->findChild<QWidget*>(u"Casca"_s));
    }
    auto a = aguardar(Projetos::eu().criar(u"A"_s));
    auto b = aguardar(Projetos::eu().criar(u"B"_s));
    nav.abrirProjeto(a->id);
    // The project screen, for the project whose id is the key.
    const auto idNaTela = [raiz]() -> QString {
        auto* tela = qobject_cast<TelaProjeto*>(raiz->telaAtual());
        return tela ? tela->projeto()->id : QString();
    };
    TV_ESPERAR(idNaTela() == a->id, 5000, QString());
    QPointer<QWidget> telaDeA = raiz->telaAtual();
    // A notification of the projects keeps the same screen.
    emit Projetos::eu().mudou();
    QTest::qWait(100);
    QCOMPARE(raiz->telaAtual(), telaDeA.data());
    nav.abrirProjeto(b->id);
    TV_ESPERAR(idNaTela() == b->id, 5000, QString());
    TV_ESPERAR(telaDeA.isNull(), 5000, QString());
    nav.abrirProjeto(a->id);
    TV_ESPERAR(idNaTela() == a->id, 5000, QString());
    // A deleted project: home, with `rota` left as it is.
    aguardar(Projetos::eu().esquecer(a));
    TV_ESPERAR(nomeDaTela(raiz->telaAtual()) == u"TelaInicio"_s, 5000, QString());
    QCOMPARE(nav.rota(), Rota::projeto);
    nav.ir(Rota::inicio);
    delete raiz;
}

void TestInicio::sessaoPerdidaELimite() {
    GerenteFalso gerente(true);
    AppTolvendo* raiz = abrir(gerente);
    aguardar(SessaoApp::eu().entrar(m_servico->dados().email, m_servico->dados().senha));
    QCOMPARE(raiz->vista(), u"dentro"_s);
    // 429 "limite" without "janela": the limit dialog, for the month.
    m_servico->rota("GET", u"/api/uso.php"_s,
                    RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"limite"_s}}, 429));
    try {
        aguardar(Api::uso());
        QFAIL("a 429 was taken");
    } catch (const ErroApi& e) {
        QCOMPARE(e.codigo(), u"limite"_s);
    }
    TV_ESPERAR(gerente.janela.findChild<Dialogo*>(), 5000, QString());
    // Over the screen shown, covering the window, with the month's texts.
    auto* dialogo = gerente.janela.findChild<Dialogo*>();
    QVERIFY(dialogo->isVisible());
    QCOMPARE(dialogo->parentWidget(), &gerente.janela);
    QCOMPARE(dialogo->geometry(), gerente.janela.rect());
    QVERIFY(raiz->telaAtual() && raiz->telaAtual()->isVisible());
    QStringList textos;
    for (const QLabel* l : dialogo->findChildren<QLabel*>())
        textos << l->text();
    QVERIFY2(textos.contains(T::x(u"limite_titulo_mes"_s)), qPrintable(textos.join(u" | "_s)));
    delete dialogo;
    // Nothing shows while the root is not on the screen; the caller still gets its error.
    gerente.janela.hide();
    try {
        aguardar(Api::uso());
        QFAIL("a 429 was taken");
    } catch (const ErroApi& e) {
        QCOMPARE(e.codigo(), u"limite"_s);
    }
    QTest::qWait(50);
    QVERIFY(!gerente.janela.findChild<Dialogo*>());
    gerente.janela.show();
    // 401 to a silent call: the shell stays, the session with it.
    m_servico->rota("GET", u"/api/app.php?acao=skills"_s,
                    RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"sessao"_s}}, 401));
    try {
        aguardar(Api::pedir(u"app.php?acao=skills"_s, {.silencioso = true}));
        QFAIL("a 401 was taken");
    } catch (const ErroApi& e) {
        QCOMPARE(e.status(), 401);
    }
    QTest::qWait(50);
    QCOMPARE(raiz->vista(), u"dentro"_s);
    QVERIFY(Api::temSessao());
    QVERIFY(raiz->findChild<QWidget*>(u"Casca"_s));
    // 401 to a call that is not silent: back to the sign-in screen.
    m_servico->rota("GET", u"/api/conta.php?acao=eu"_s,
                    RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"sessao"_s}}, 401));
    aguardar(SessaoApp::eu().recarregar());
    TV_ESPERAR(raiz->vista() == u"entrar"_s, 5000, raiz->vista());
    delete raiz;
}

void TestInicio::inicioQueFalhaComToken() {
    // A token stored, and an account read the session cannot make sense of: its start throws.
    aguardar(Api::guardarSessao(m_servico->dados().token));
    m_servico->rota("GET", u"/api/conta.php?acao=eu"_s, RespostaFalsa::json({{u"ok"_s, true}}));
    GerenteFalso gerente(true);
    AppTolvendo* raiz = abrir(gerente);
    QVERIFY2(lerArquivo(m_log).contains("startup: sessão falhou ("), lerArquivo(m_log).constData());
    // The held token lets the person in: the shell with the home screen.
    QCOMPARE(raiz->vista(), u"dentro"_s);
    QVERIFY(raiz->findChild<QWidget*>(u"Casca"_s));
    TV_ESPERAR(raiz->telaAtual() && nomeDaTela(raiz->telaAtual()) == u"TelaInicio"_s, 5000,
               QString());
    delete raiz;
}

void TestInicio::saidaComTurnoEmCurso() {
    using namespace trabalhos_teste;
    Bancada b;
    semCura();
    // A turn that writes half of its reply and then works until it is cancelled.
    b.agente(mais(roteiro::ateAbrir(), turno({roteiro::pedaco(u"Metade do texto"_s),
                                              F::espera({{"method"_L1, u"session/cancel"_s}})},
                                             u"cancelled"_s)));
    GerenteFalso gerente(true);
    AppTolvendo* raiz = abrir(gerente);
    const ProjetoLocalPtr projeto = b.projeto(u"ocupado"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    auto emCurso = t->enviar(u"Faça"_s, u"auto"_s, u"auto"_s);
    TV_ESPERAR(t->motor().respostaAtual() == u"Metade do texto"_s, 20000, b.estado(t));
    QVERIFY(t->motor().cliente());
    const qint64 agente = t->motor().cliente()->pid();
    QVERIFY(processoVivo(agente));

    // The window's close: the turn is stored as interrupted, the agent is gone, exit 0.
    emit gerente.fecharPedido();
    TV_ESPERAR(m_saidas == QList<int>{0}, 60000, QString::fromUtf8(lerArquivo(m_log)));
    QVERIFY(t->encerrado());
    QFile arquivo(Projetos::pastaDosDados(projeto->id) + u"/conversa.json"_s);
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    const QList<Mensagem> guardada =
        conversaDoJson(QJsonDocument::fromJson(arquivo.readAll()).array());
    QVERIFY2(guardada.size() == 2, qPrintable(descrever(guardada)));
    QCOMPARE(guardada[0].texto, u"Faça"_s);
    QCOMPARE(guardada[1].papel, u"ia"_s);
    QCOMPARE(guardada[1].texto, u"Metade do texto"_s);
    QCOMPARE(guardada[1].erro, std::optional(u"interrompido"_s));
    QVERIFY2(!processoVivo(agente), qPrintable(estadoDe({agente})));
    QVERIFY2(descendentesDe(QCoreApplication::applicationPid()).isEmpty(),
             qPrintable(estadoDe(descendentesDe(QCoreApplication::applicationPid()))));
    try {
        aguardar(std::move(emCurso));
    } catch (...) {
    }
    delete raiz;
}

// A close before the root view exists ends the run: closing is prevented before the window
// gets its options, the deferred settings are written, the window destroyed and the exit asked
// with 0; the start-up stops there, without a root view.
void TestInicio::fecharAntesDaRaiz() {
    Guardar::definirTextoAdiado(u"teste_adiado"_s, u"guardado-na-saida"_s);
    GerenteFalso gerente(true);
    gerente.fecharAoEsperar = true;
    QVERIFY(!abrir(gerente));
    const QString log = QString::fromUtf8(lerArquivo(m_log));
    TV_ESPERAR(m_saidas == QList<int>{0}, 30000, log);
    QCOMPARE(gerente.pedidos.count(u"destruir"_s), 1);
    QVERIFY(gerente.impedido);
    QVERIFY2(log.contains(u"main: janela fechada antes da raiz"_s), qPrintable(log));
    QVERIFY2(!log.contains(u"startup: pareado="_s), qPrintable(log));
    QVERIFY(lerArquivo(Guardar::caminho()).contains("guardado-na-saida"));
    // A second close while the run ends asks for nothing more.
    emit gerente.fecharPedido();
    QTest::qWait(50);
    QCOMPARE(m_saidas, QList<int>{0});
    QCOMPARE(gerente.pedidos.count(u"destruir"_s), 1);
}

// A clean-up that fails leaves the window in place with its close button alive: the failure is
// logged, nothing ends, and the next close destroys the window and exits 0 without running the
// clean-up again.
void TestInicio::limpezaQueFalhaNaoPrendeAJanela() {
    GerenteFalso gerente(true);
    int limpezas = 0;
    auto* raiz = new AppTolvendo({.gerente = &gerente,
                                  .limiteDosSoltos = 30s,
                                  .encerrar = [this](int c) { m_saidas << c; },
                                  .encerrarTrabalhos = [&limpezas]() -> QCoro::Task<> {
                                      ++limpezas;
                                      throw Erro(u"disco"_s, u"sem espaço"_s);
                                      co_return;
                                  }});
    QVERIFY(gerente.impedido);
    emit gerente.fecharPedido();
    TV_ESPERAR(lerArquivo(m_log).contains("main: limpeza da saída falhou ("), 30000,
               QString::fromUtf8(lerArquivo(m_log)));
    QCoreApplication::processEvents();
    QVERIFY(m_saidas.isEmpty());
    QCOMPARE(gerente.pedidos.count(u"destruir"_s), 0);

    emit gerente.fecharPedido();
    TV_ESPERAR(m_saidas == QList<int>{0}, 30000, QString::fromUtf8(lerArquivo(m_log)));
    QCOMPARE(gerente.pedidos.count(u"destruir"_s), 1);
    QCOMPARE(limpezas, 1);
    QCOMPARE(linhasDoLog(m_log, {u"main: saindo"_s}).size(), 1);
    delete raiz;
}

void TestInicio::semRedeNaAbertura() {
    // A token stored, and a service that drops every connection.
    aguardar(Api::guardarSessao(m_servico->dados().token));
    RespostaFalsa caiu;
    caiu.derrubar = true;
    m_servico->rota("GET", u"/api/conta.php?acao=eu"_s, caiu);
    GerenteFalso gerente(true);
    AppTolvendo* raiz = abrir(gerente);
    QCOMPARE(raiz->vista(), u"abrindo"_s);
    auto* bloco = raiz->findChild<QWidget*>(u"semRede"_s);
    TV_ESPERAR(bloco && bloco->isVisible(), 10000, QString());
    const auto palavras = [bloco] {
        QStringList textos;
        for (QLabel* l : bloco->findChildren<QLabel*>())
            if (l->isVisible())
                textos << l->text();
        return textos.join(u'|');
    };
    QCOMPARE(palavras(), T::x(u"erro_rede"_s));
    // An account answer too large for the app is told as such, not as a lost connection.
    m_servico->rota("GET", u"/api/conta.php?acao=eu"_s,
                    RespostaFalsa::anunciando(maxCorpoDaResposta + 1));
    raiz->findChild<QAbstractButton*>(u"tentar"_s)->click();
    TV_ESPERAR(palavras() == T::x(u"erro_grande_demais"_s), 10000, palavras());
    QVERIFY(bloco->isVisible());
    QVERIFY(raiz->findChild<QAbstractButton*>(u"tentar"_s));
    QVERIFY(raiz->findChild<QAbstractButton*>(u"sair"_s));
    // The service answers again: the session's own retries show the shell, no click.
    m_servico->imitarServico();
    TV_ESPERAR(raiz->vista() == u"dentro"_s, 60000, raiz->vista());
    aguardar(SessaoApp::eu().sair());
    TV_ESPERAR(raiz->vista() == u"entrar"_s, 5000, raiz->vista());
    delete raiz;
}

// A settings file that Qt's reader finds malformed is set aside as the program starts, and the
// window says so, with where the copy is.
namespace {

// The notice showing in the window of `raiz`, when it is really on screen: visible, and what
// the window paints where it stands is the notice's own picture (its inside, away from the
// rounded corners that show what lies behind).
QString avisoNaTela(QWidget* raiz) {
    HospedeDeAvisos* hospede = HospedeDeAvisos::de(raiz);
    QLabel* aviso = hospede ? hospede->avisoAtual() : nullptr;
    if (!aviso || !aviso->isVisible())
        return {};
    const QRect dentro = aviso->rect().adjusted(14, 14, -14, -14);
    const QImage proprio = aviso->grab(dentro).toImage();
    const QImage naJanela =
        raiz->window()->grab(QRect(aviso->mapTo(raiz->window(), dentro.topLeft()), dentro.size()))
            .toImage();
    if (proprio.isNull() || proprio.convertToFormat(QImage::Format_RGB32) !=
                                naJanela.convertToFormat(QImage::Format_RGB32))
        return {};
    return aviso->text();
}

} // namespace

void TestInicio::preferenciasDanificadasAvisadasNaJanela() {
    // The window is shown before the root view is put in it, as the launcher does: a notice
    // raised before it shows, and others after, are each seen in it.
    AvisosPendentes::eu().esvaziar();
    escreverArquivo(Guardar::caminho(), "[General\nidioma=pt\n");
    Guardar::fechar();
    GerenteFalso gerente(true);
    AppTolvendo* raiz = abrir(gerente);
    QVERIFY(raiz);
    QVERIFY(gerente.janela.isVisible());
    const QString pasta = QFileInfo(Guardar::caminho()).absolutePath();
    const QStringList copias =
        QDir(pasta).entryList({u"preferencias.ini.ilegivel-*"_s}, QDir::Files);
    QCOMPARE(copias.size(), 1);
    const QString esperado =
        T::x(u"aviso_preferencias_danificadas"_s, {{u"copia"_s, pasta + u'/' + copias[0]}});
    TV_ESPERAR(avisoNaTela(raiz) == esperado, 20000, avisoNaTela(raiz));

    Avisos::mostrar(raiz, u"Um aviso depois da janela"_s, true);
    TV_ESPERAR(avisoNaTela(raiz) == u"Um aviso depois da janela"_s, 20000, avisoNaTela(raiz));
    aguardar(copiar(raiz, u"texto"_s));
    TV_ESPERAR(avisoNaTela(raiz) == T::x(u"copiado"_s), 20000, avisoNaTela(raiz));

    // Gone at its time, and the host with it: nothing of it stays over the views.
    HospedeDeAvisos* hospede = HospedeDeAvisos::de(raiz);
    TV_ESPERAR(!hospede->avisoAtual() && !hospede->isVisible(), 20000, hospede->isVisible());
    delete raiz;
}

void TestInicio::semSessaoGrafica_data() {
    QTest::addColumn<QStringList>("argumentos"); // after the program's name
    QTest::addColumn<QStringList>("variaveis");  // NAME=value
    QTest::addColumn<QString>("linha");          // empty: a window can be tried
    const QString nada = u"Tolvendo precisa de uma sessão gráfica: nem DISPLAY nem "
                         u"WAYLAND_DISPLAY está definido."_s;
    const QString xcb = u"Tolvendo precisa de uma sessão gráfica: a plataforma xcb pede DISPLAY, "
                        u"que não está definido."_s;
    QTest::newRow("nada") << QStringList{} << QStringList{} << nada;
    QTest::newRow("plataforma vazia conta como nenhuma")
        << QStringList{} << QStringList{u"QT_QPA_PLATFORM="_s} << nada;
    QTest::newRow("DISPLAY vazio conta como nenhum")
        << QStringList{} << QStringList{u"DISPLAY="_s} << nada;
    QTest::newRow("X11") << QStringList{} << QStringList{u"DISPLAY=:0"_s} << QString();
    QTest::newRow("Wayland") << QStringList{} << QStringList{u"WAYLAND_DISPLAY=wayland-0"_s}
                             << QString();
    QTest::newRow("offscreen") << QStringList{} << QStringList{u"QT_QPA_PLATFORM=offscreen"_s}
                               << QString();
    QTest::newRow("xcb sem DISPLAY, com Wayland")
        << QStringList{} << QStringList{u"QT_QPA_PLATFORM=xcb"_s, u"WAYLAND_DISPLAY=wayland-0"_s}
        << xcb;
    QTest::newRow("xcb com opcoes")
        << QStringList{} << QStringList{u"QT_QPA_PLATFORM=xcb:x=1"_s} << xcb;
    QTest::newRow("xcb com -display") << QStringList{u"-display"_s, u":1"_s}
                                      << QStringList{u"QT_QPA_PLATFORM=xcb"_s} << QString();
    QTest::newRow("lista com outra plataforma")
        << QStringList{} << QStringList{u"QT_QPA_PLATFORM=xcb;offscreen"_s} << QString();
    QTest::newRow("-platform vence o ambiente")
        << QStringList{u"-platform"_s, u"offscreen"_s} << QStringList{u"QT_QPA_PLATFORM=xcb"_s}
        << QString();
    QTest::newRow("--platform xcb vence offscreen")
        << QStringList{u"--platform"_s, u"xcb"_s} << QStringList{u"QT_QPA_PLATFORM=offscreen"_s}
        << xcb;
}

void TestInicio::semSessaoGrafica() {
    QFETCH(QStringList, argumentos);
    QFETCH(QStringList, variaveis);
    QFETCH(QString, linha);
    QProcessEnvironment ambiente;
    for (const QString& v : variaveis)
        ambiente.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
    const auto falta = Inicio::semSessaoGrafica(QStringList{u"tolvendo"_s} + argumentos, ambiente);
    QCOMPARE(falta.value_or(QString()), linha);
}

QTEST_MAIN(TestInicio)
#include "test_inicio.moc"
