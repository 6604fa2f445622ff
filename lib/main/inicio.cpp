#include "main/inicio.h"

#include "agente/navegador/navegador.h"
#include "agente/painel/painel_local.h"
#include "agente/trabalhos/trabalhos.h"
#include "atualizacao/atualizador.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "base/pastas.h"
#include "dados/projetos.h"
#include "main/app_tolvendo.h"
#include "maquina/autocura.h"
#include "maquina/maquina.h"
#include "maquina/processos.h"
#include "nucleo/analytics.h"
#include "nucleo/api.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "nucleo/pacote.h"
#include "nucleo/sessao_app.h"
#include "plataforma/gerente_de_janela.h"
#include "plataforma/pedido_de_saida.h"
#include "ui/controles/fontes.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/tema.h"

#include <QApplication>
#include <QCoroSignal>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <list>
#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

std::optional<QString> g_arquivoDoApp; // this run's owner file of process groups

QString sim(bool b) {
    return b ? u"true"_s : u"false"_s;
}

// Waits for `tarefa` at most `limite`; ErroPrazo after it (the work itself goes on).
QCoro::Task<> comLimite(QCoro::Task<> tarefa, std::chrono::milliseconds limite) {
    // Kept here, not run through rodarSolto: a window call that never ends would hold the
    // exit's wait for detached work to its limit.
    static std::list<QCoro::Task<>> emCurso;
    emCurso.remove_if([](const QCoro::Task<>& t) { return t.isReady(); });
    Completador<> feito;
    emCurso.push_back([](QCoro::Task<> t, Completador<> c) -> QCoro::Task<> {
        try {
            co_await std::move(t);
            c.concluir();
        } catch (...) {
            c.falhar(std::current_exception());
        }
    }(std::move(tarefa), feito));
    QTimer::singleShot(limite, [feito]() mutable {
        feito.falhar(std::make_exception_ptr(ErroPrazo(u"prazo"_s, u"sem resposta"_s)));
    });
    co_await feito;
}

QCoro::Task<> mostrarEFocar(GerenteDeJanela* dado) {
    const QPointer<GerenteDeJanela> gerente = dado;
    if (!gerente)
        co_return;
    co_await gerente->mostrar();
    if (gerente)
        co_await gerente->focar();
}

QCoro::Task<> subirAnalytics() {
    try {
        co_await Analytics::iniciar();
        const bool credencial = Api::temSessao() || Api::temChave();
        Analytics::evento(u"app_aberto"_s, {{u"tela"_s, credencial ? u"inicio"_s : u"entrar"_s},
                                            {u"plano"_s, nomeDoEstado(SessaoApp::eu().estado())}});
        co_await Analytics::enviarAgora();
    } catch (const std::exception& e) {
        imprimir(u"analytics não subiu: "_s + textoDoErro(e));
    }
}

QCoro::Task<> curarEInstalarPonte() {
    try {
        co_await AutoCura::curar();
        if (costuras().instalarPonte)
            co_await costuras().instalarPonte();
        else
            co_await Navegador::instalarPonte();
    } catch (const std::exception& e) {
        imprimir(u"ponte do Chrome não registrou: "_s + textoDoErro(e));
    }
}

QCoro::Task<> subirPainel() {
    try {
        co_await PainelLocal::iniciar();
    } catch (const std::exception& e) {
        imprimir(u"painel local não subiu: "_s + textoDoErro(e));
    }
}

QCoro::Task<> subirAtualizador() {
    try {
        co_await Atualizador::eu().iniciar();
    } catch (const std::exception& e) {
        imprimir(u"atualização não conferiu: "_s + textoDoErro(e));
    }
}

// Reaps the process groups of earlier runs and records this run's owner file; never fails.
QCoro::Task<> _limparSobras() {
    try {
        const QString suporte = pastaSuporteDoApp();
        const int grupos = co_await Processos::varrerSobras(suporte);
        if (grupos > 0)
            imprimir(u"derrubados %1 grupo(s) de processo largados por uma execução anterior"_s.arg(
                grupos));
        // What a gone run's commands left outside every group still carries its mark.
        co_await Processos::varrerMarcados();
        g_arquivoDoApp = co_await Processos::anotarOApp(suporte);
    } catch (const std::exception& e) {
        imprimir(u"varredura de processos largados falhou: "_s + textoDoErro(e));
    }
}

// Until the root view takes the window's events over, a close request ends the run: the
// deferred settings written, the window destroyed, exit 0. Quitting on the last window is off,
// so a close let through would hide the window of a process that goes on. Before the root
// exists nothing has started that the exit's clean-up ends (jobs, children, the owner file).
// A child of the window manager, which the launcher keeps for the whole run.
class _FechoNaPartida : public QObject {
public:
    _FechoNaPartida(GerenteDeJanela* gerente, std::function<void(int)> encerrar)
        : QObject(gerente), m_gerente(gerente), m_encerrar(std::move(encerrar)) {
        connect(gerente, &GerenteDeJanela::fecharPedido, this, [this] {
            if (!m_fechando) {
                m_fechando = true;
                m_fechamento.emplace(_fechar());
            }
        });
    }
    bool fechando() const { return m_fechando; }

private:
    QCoro::Task<> _fechar() {
        auto vivo = guarda(this);
        anotarDiagnostico(u"main: janela fechada antes da raiz"_s);
        try {
            co_await Guardar::gravarAdiados();
        } catch (const std::exception& e) {
            anotarDiagnostico(u"main: preferências não gravadas na saída ("_s + textoDoErro(e) +
                              u")"_s);
        }
        if (!vivo)
            co_return;
        try {
            co_await m_gerente->destruir();
        } catch (const std::exception& e) {
            anotarDiagnostico(u"main: janela não destruída ("_s + textoDoErro(e) + u")"_s);
        }
        if (!vivo)
            co_return;
        if (m_encerrar)
            m_encerrar(0);
        else
            QCoreApplication::exit(0);
    }

    GerenteDeJanela* m_gerente; // the parent
    std::function<void(int)> m_encerrar;
    bool m_fechando = false;
    std::optional<QCoro::Task<>> m_fechamento;
};

// The window through its manager: closing prevented, initialised, shown once it is ready with
// its options, and shown and focused by hand when the manager never says it is ready.
//
// Nothing made inside a co_await expression here: GCC 12 destroys a lambda or an aggregate
// temporary of such an expression twice, and a QPointer copied into one released its shared
// block once too often (the heap corrupted at exit in builds without sanitizers).
QCoro::Task<> _mostrarAJanela(GerenteDeJanela* dado, std::chrono::milliseconds limite) {
    const QPointer<GerenteDeJanela> gerente = dado;
    if (gerente) {
        rodarSolto(gerente->impedirFechar(true), u"main: impedir fechar"_s);
        co_await gerente->iniciar();
    }
    anotarDiagnostico(u"main: plugin de janela inicializado"_s);
    if (!gerente)
        co_return;
    std::optional<QString> travou;
    try {
        // The manager keeps the handler and runs it while it exists.
        std::function<void()> aoFicarPronta = [dado] {
            rodarSolto(mostrarEFocar(dado), u"main: janela"_s);
        };
        const OpcoesDeJanela opcoes;
        QCoro::Task<> pronta = gerente->esperarProntaParaMostrar(opcoes, std::move(aoFicarPronta));
        co_await comLimite(std::move(pronta), limite);
        anotarDiagnostico(u"main: janela pronta (plugin respondeu)"_s);
    } catch (const std::exception& e) {
        travou = textoDoErro(e);
    }
    if (!travou)
        co_return;
    anotarDiagnostico(u"main: "_s + QString::fromLatin1(GerenteDeJanela::nomeDaEspera) +
                      u" travou ("_s + *travou + u") — mostrando no braço"_s);
    try {
        if (gerente)
            co_await comLimite(gerente->mostrar(), limite);
        if (gerente)
            co_await comLimite(gerente->focar(), limite);
        anotarDiagnostico(u"main: janela mostrada sem o plugin"_s);
    } catch (const std::exception& e) {
        anotarDiagnostico(u"main: show/focus também falharam ("_s + textoDoErro(e) + u")"_s);
    }
}

// Starts the session; true when that failed. A held session token lets the person in even
// without the account's data.
QCoro::Task<bool> _iniciarASessao() {
    SessaoApp& sessao = SessaoApp::eu();
    bool falhou = false;
    try {
        co_await sessao.iniciar();
    } catch (const std::exception& e) {
        falhou = true;
        anotarDiagnostico(u"startup: sessão falhou ("_s + textoDoErro(e) + u")"_s);
        if (Api::temSessao())
            sessao.entrarSemConta();
    }
    co_return falhou;
}

// One line with what the session ended up as.
void _anotarASessao() {
    const SessaoApp& sessao = SessaoApp::eu();
    anotarDiagnostico(u"startup: pareado="_s + sim(sessao.pareado()) + u" estado="_s +
                      nomeDoEstado(sessao.estado()) + u" modo="_s +
                      nomeDoModo(sessao.modoEntrada()) + u" temSessao="_s + sim(Api::temSessao()) +
                      u" temChave="_s + sim(Api::temChave()) + u" cofreVolatil="_s +
                      sim(Cofre::volatil()));
}

QCoro::Task<> _carregarProjetos() {
    try {
        co_await Projetos::eu().carregar();
    } catch (const std::exception& e) {
        anotarDiagnostico(u"startup: projetos falharam ("_s + textoDoErro(e) + u")"_s);
    }
}

// What runs beside the screens without being awaited: the tool chain's cure and the browser
// bridge, the local panel, the sweep of an earlier run's processes, the updater.
void _subirOQueRodaAoLado() {
    rodarSolto(curarEInstalarPonte(), u"main: autocura"_s);
    rodarSolto(subirPainel(), u"main: painel"_s);
    rodarSolto(_limparSobras(), u"main: sobras"_s);
    rodarSolto(subirAtualizador(), u"main: atualizador"_s);
}

// Completes a completer at the first paint of a view, once that frame is done.
class _AoPrimeiroQuadro : public QObject {
public:
    _AoPrimeiroQuadro(QWidget* vista, Completador<> quadro) : QObject(vista), m_quadro(quadro) {
        vista->installEventFilter(this);
    }
    bool eventFilter(QObject* alvo, QEvent* e) override {
        if (e->type() == QEvent::Paint && !m_visto) {
            m_visto = true;
            // The paint event comes inside the frame; what waits runs after it is flushed.
            QTimer::singleShot(0, this, [this] {
                m_quadro.concluir();
                deleteLater();
            });
        }
        return QObject::eventFilter(alvo, e);
    }

private:
    Completador<> m_quadro;
    bool m_visto = false;
};

// The steps beside the screens begin after the root's first frame: their synchronous parts (the
// panel server's TLS set-up, the sweep reading every process's environment, the cure starting
// its children) would otherwise run between the session and the first painted screen.
QCoro::Task<> _subirDepoisDoPrimeiroQuadro(QPointer<QWidget> raiz,
                                           std::chrono::milliseconds limite) {
    Completador<> quadro;
    if (raiz)
        new _AoPrimeiroQuadro(raiz, quadro);
    QTimer::singleShot(limite, [quadro]() mutable { quadro.concluir(); });
    co_await quadro;
    _subirOQueRodaAoLado();
}

QCoro::Task<QWidget*> _abrir(Inicio::EntradaDoApp entrada) {
    g_arquivoDoApp.reset();
    anotarDiagnostico(u"main: início"_s);
    // Made before any child starts; a mark inherited from whoever started us leaves our
    // environment with it, so what we open for the person carries none.
    Processos::marcaDaExecucao();
    // The fonts and the stored appearance, before the window shows.
    registrarFontes();
    SessaoApp::eu().lerAparencia();
    // Qt carries the date formats of every locale: nothing to load.
    anotarDiagnostico(u"main: datas prontas"_s);
    // The one guard of this frame: the launcher owns the manager, and the close handler of the
    // start-up is its child, alive while it is.
    const QPointer<GerenteDeJanela> gerente = entrada.gerente;
    _FechoNaPartida* fecho = gerente ? new _FechoNaPartida(gerente, entrada.encerrar) : nullptr;
    const auto fechada = [&] { return gerente && fecho->fechando(); };
    co_await _mostrarAJanela(gerente, entrada.limiteDaJanela);
    if (fechada())
        co_return nullptr;
    const bool inicioFalhou = co_await _iniciarASessao();
    _anotarASessao();
    if (fechada())
        co_return nullptr;
    rodarSolto(subirAnalytics(), u"main: analytics"_s);
    co_await _carregarProjetos();
    if (fechada())
        co_return nullptr;
    // The root takes the window's events over from here.
    if (gerente)
        delete fecho;
    auto* raiz = new AppTolvendo({.gerente = gerente,
                                  .pedido = entrada.pedido,
                                  .arquivoDoApp = [] { return g_arquivoDoApp; },
                                  .inicioFalhou = inicioFalhou,
                                  .limiteDosSoltos = entrada.limiteDosSoltos,
                                  .encerrar = entrada.encerrar});
    if (entrada.hospedar)
        entrada.hospedar(raiz);
    rodarSolto(_subirDepoisDoPrimeiroQuadro(raiz, entrada.limiteDoPrimeiroQuadro),
               u"main: ao lado"_s);
    co_return raiz;
}

QString precisaDeTela(const QString& motivo) {
    return u"Tolvendo precisa de uma sessão gráfica: "_s + motivo;
}

// Said where the person started us, and kept in the log for a start nobody watched.
void avisarSemTela(const QString& linha) {
    std::fputs(qPrintable(linha + u'\n'), stderr);
    std::fflush(stderr);
    anotarDiagnostico(linha);
}

QtMessageHandler g_mensagensAntes = nullptr;

// Installed only while the application object is built: Qt ends a platform plugin that could
// not start with a fatal message that blames the installation.
void aoFalharATela(QtMsgType tipo, const QMessageLogContext& contexto, const QString& mensagem) {
    if (tipo == QtFatalMsg && mensagem.contains(u"platform plugin"_s)) {
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        avisarSemTela(
            precisaDeTela(u"a tela não respondeu (DISPLAY=\"%1\", WAYLAND_DISPLAY=\"%2\")."_s.arg(
                env.value(u"DISPLAY"_s).simplified(),
                env.value(u"WAYLAND_DISPLAY"_s).simplified())));
        std::_Exit(1);
    }
    if (g_mensagensAntes)
        g_mensagensAntes(tipo, contexto, mensagem);
    else
        std::fputs(qPrintable(qFormatLogMessage(tipo, contexto, mensagem) + u'\n'), stderr);
}

} // namespace

std::optional<QString> Inicio::semSessaoGrafica(const QStringList& argumentos,
                                                const QProcessEnvironment& ambiente) {
    // As in QGuiApplication, "-platform" (or "--platform") wins over QT_QPA_PLATFORM; xcb
    // also takes its display from "-display".
    QString plataforma = ambiente.value(u"QT_QPA_PLATFORM"_s);
    bool displayNoArgumento = false;
    for (qsizetype i = 1; i < argumentos.size(); ++i) {
        const QString& a = argumentos[i];
        if ((a == u"-platform"_s || a == u"--platform"_s) && i + 1 < argumentos.size())
            plataforma = argumentos[i + 1];
        if (a == u"-display"_s || a == u"--display"_s)
            displayNoArgumento = true;
    }
    // A list ("wayland;xcb") is tried in order; each entry may carry options after ":".
    QStringList nomes;
    for (const QString& entrada : plataforma.split(u';')) {
        const QString nome = entrada.section(u':', 0, 0).trimmed();
        if (!nome.isEmpty())
            nomes << nome;
    }
    const bool x11 = !ambiente.value(u"DISPLAY"_s).isEmpty() || displayNoArgumento;
    const bool wayland = !ambiente.value(u"WAYLAND_DISPLAY"_s).isEmpty();
    if (nomes.isEmpty()) {
        if (x11 || wayland)
            return std::nullopt;
        return precisaDeTela(u"nem DISPLAY nem WAYLAND_DISPLAY está definido."_s);
    }
    for (const QString& nome : std::as_const(nomes))
        if (nome != u"xcb"_s || x11)
            return std::nullopt;
    return precisaDeTela(u"a plataforma xcb pede DISPLAY, que não está definido."_s);
}

std::unique_ptr<QApplication> Inicio::criarAplicacao(int& argc, char** argv) {
    QStringList argumentos;
    for (int i = 0; i < argc; ++i)
        argumentos << QString::fromLocal8Bit(argv[i]);
    if (const auto falta = semSessaoGrafica(argumentos, QProcessEnvironment::systemEnvironment())) {
        avisarSemTela(*falta);
        return nullptr;
    }
    g_mensagensAntes = qInstallMessageHandler(aoFalharATela);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_mensagensAntes);
    QApplication::setApplicationName(u"Tolvendo"_s);
    QApplication::setApplicationVersion(InfoDoPacote::daBuild().versao);
    // Closing the last window never ends the run by itself: the exit duties decide.
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}

QCoro::Task<QWidget*> Inicio::abrir(EntradaDoApp entrada) {
    try {
        co_return co_await _abrir(std::move(entrada));
    } catch (const std::exception& e) {
        anotarDiagnostico(u"main FALHOU: "_s + textoDoErro(e));
        throw;
    }
}
