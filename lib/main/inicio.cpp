#include "main/inicio.h"

#include "agente/navegador/navegador.h"
#include "agente/trabalhos/trabalhos.h"
#include "atualizacao/atualizador.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "base/pastas.h"
#include "dados/projetos.h"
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
#include "ui/fontes.h"
#include "ui/montar_tema.h"
#include "ui/tema.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFile>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringList>
#include <QWidget>

#include <cstdio>
#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// The run's duties, owned by the application object.
class Ciclo : public QObject {
    Q_OBJECT
public:
    Ciclo(QGuiApplication& app, PedidoDeSaida* pedido, GerenteDeJanela* gerente,
          std::chrono::milliseconds limiteDaSaida)
        : QObject(&app), m_limiteDaSaida(limiteDaSaida) {
        // Made before any child starts; a mark inherited from whoever started us leaves our
        // environment with it, so what we open for the person carries none.
        Processos::marcaDaExecucao();
        QGuiApplication::setQuitOnLastWindowClosed(false);
        connect(&app, &QGuiApplication::lastWindowClosed, this, &Ciclo::sair);
        if (pedido)
            pedido->definirOuvinte([this, vivo = QPointer<Ciclo>(this)]() -> QCoro::Task<> {
                if (vivo)
                    co_await limpar();
            });
        if (gerente)
            rodarSolto(mostrarJanela(gerente), u"main: janela"_s);
        rodarSolto(comecar(), u"main: início"_s);
    }

signals:
    void limpou();

private:
    // The start-up duties in their order: the session (awaited), its status line, analytics,
    // the project list (awaited), then the tool chain with the browser bridge and the sweep of
    // earlier runs' process groups, neither awaited.
    QCoro::Task<> comecar() {
        auto vivo = guarda(this);
        co_await abrirSessao();
        if (!vivo)
            co_return;
        // Only now: a call made while the session started must not sign the person out.
        Api::aoPerderSessao = [] { SessaoApp::eu().marcarFora(); };
        rodarSolto(subirAnalytics(), u"main: analytics"_s);
        try {
            co_await Projetos::eu().carregar();
        } catch (const std::exception& e) {
            anotarDiagnostico(u"startup: projetos falharam ("_s + textoDoErro(e) + u")"_s);
        }
        rodarSolto(curarEInstalarPonte(), u"main: autocura"_s);
        rodarSolto(subirAtualizador(), u"main: atualizador"_s);
        if (!vivo)
            co_return;
        try {
            const QString suporte = pastaSuporteDoApp();
            co_await varrer(suporte);
            const std::optional<QString> dono = co_await Processos::anotarOApp(suporte);
            if (!vivo)
                co_return;
            m_dono = dono;
            if (!dono)
                anotarDiagnostico(u"main: o app não lidera seu grupo de processos; nada anotado"_s);
        } catch (const std::exception& e) {
            anotarDiagnostico(u"main: grupo do app não anotado ("_s + textoDoErro(e) + u")"_s);
        }
    }

    static QCoro::Task<> abrirSessao() {
        SessaoApp& sessao = SessaoApp::eu();
        try {
            co_await sessao.iniciar();
        } catch (const std::exception& e) {
            anotarDiagnostico(u"startup: sessão falhou ("_s + textoDoErro(e) + u")"_s);
            // A held session token lets the person in even without the account's data.
            if (Api::temSessao())
                sessao.entrarSemConta();
        }
        const auto sim = [](bool b) { return b ? u"true"_s : u"false"_s; };
        anotarDiagnostico(u"startup: pareado="_s + sim(sessao.pareado()) + u" estado="_s +
                          nomeDoEstado(sessao.estado()) + u" modo="_s +
                          nomeDoModo(sessao.modoEntrada()) + u" temSessao="_s +
                          sim(Api::temSessao()) + u" temChave="_s + sim(Api::temChave()) +
                          u" cofreVolatil="_s + sim(Cofre::volatil()));
    }

    static QCoro::Task<> subirAnalytics() {
        try {
            co_await Analytics::iniciar();
            const bool credencial = Api::temSessao() || Api::temChave();
            Analytics::evento(u"app_aberto"_s,
                              {{u"tela"_s, credencial ? u"inicio"_s : u"entrar"_s},
                               {u"plano"_s, nomeDoEstado(SessaoApp::eu().estado())}});
            co_await Analytics::enviarAgora();
        } catch (const std::exception& e) {
            imprimir(u"analytics não subiu: "_s + textoDoErro(e));
        }
    }

    static QCoro::Task<> curarEInstalarPonte() {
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

    static QCoro::Task<> subirAtualizador() {
        try {
            co_await Atualizador::eu().iniciar();
        } catch (const std::exception& e) {
            imprimir(u"atualização não conferiu: "_s + textoDoErro(e));
        }
    }

    // Optional steps: a failure is its own diagnostic line and the start goes on. The groups
    // first, then what carries a gone run's mark: a daemon that left its group and session.
    static QCoro::Task<> varrer(QString suporte) {
        try {
            const int grupos = co_await Processos::varrerSobras(suporte);
            anotarDiagnostico(
                u"main: sobras varridas: %1 grupo(s) de execuções anteriores"_s.arg(grupos));
        } catch (const std::exception& e) {
            anotarDiagnostico(u"main: varredura de sobras falhou ("_s + textoDoErro(e) + u")"_s);
        }
        try {
            const int marcados = co_await Processos::varrerMarcados();
            anotarDiagnostico(
                u"main: sobras marcadas: %1 processo(s) de execuções anteriores"_s.arg(marcados));
        } catch (const std::exception& e) {
            anotarDiagnostico(u"main: varredura de marcados falhou ("_s + textoDoErro(e) + u")"_s);
        }
    }

    static QCoro::Task<> mostrarJanela(QPointer<GerenteDeJanela> gerente) {
        co_await gerente->iniciar();
        if (!gerente)
            co_return;
        co_await gerente->esperarProntaParaMostrar(OpcoesDeJanela{}, [gerente] {
            if (gerente)
                rodarSolto(
                    [](QPointer<GerenteDeJanela> g) -> QCoro::Task<> {
                        co_await g->mostrar();
                        if (g)
                            co_await g->focar();
                    }(gerente),
                    u"main: janela"_s);
        });
    }

    void sair() {
        if (m_saindo)
            return;
        // Kept here rather than run through rodarSolto: aguardarSoltos counts every detached
        // task, so from inside one it would always wait to the limit.
        m_saida.emplace([](QPointer<Ciclo> c) -> QCoro::Task<> {
            co_await c->limpar();
            QCoreApplication::quit();
        }(this));
    }

    // The exit duties, once; a second caller waits for the first.
    QCoro::Task<> limpar() {
        if (m_limpo)
            co_return;
        if (m_saindo) {
            co_await qCoro(this, &Ciclo::limpou);
            co_return;
        }
        // Set first: quitting closes the windows, and the last one brings us back here.
        m_saindo = true;
        auto vivo = guarda(this);
        anotarDiagnostico(u"main: saindo"_s);
        // The jobs first: a running turn is stored before its agent goes.
        try {
            co_await Trabalhos::eu().fecharTudo();
        } catch (const std::exception& e) {
            anotarDiagnostico(u"main: fechar os trabalhos falhou ("_s + textoDoErro(e) + u")"_s);
        }
        try {
            co_await Maquina::eu().matarTodos();
        } catch (const std::exception& e) {
            anotarDiagnostico(u"main: matarTodos falhou ("_s + textoDoErro(e) + u")"_s);
        }
        // What left every tree and group on its way (a daemon a command started) still carries
        // this run's mark.
        try {
            const int marcados = co_await Processos::derrubarMarcados();
            if (marcados > 0)
                anotarDiagnostico(
                    u"main: %1 processo(s) desta execução derrubados na saída"_s.arg(marcados));
        } catch (const std::exception& e) {
            anotarDiagnostico(u"main: marcados não derrubados ("_s + textoDoErro(e) + u")"_s);
        }
        if (!co_await aguardarSoltos(m_limiteDaSaida))
            anotarDiagnostico(u"main: %1 tarefa(s) ainda rodando na saída"_s.arg(soltosRodando()));
        // Last, so that what the work above queued (analytics events) reaches the file.
        try {
            co_await Guardar::gravarAdiados();
        } catch (const std::exception& e) {
            anotarDiagnostico(u"main: preferências não gravadas na saída ("_s + textoDoErro(e) +
                              u")"_s);
        }
        if (!vivo)
            co_return;
        if (m_dono)
            QFile::remove(*m_dono);
        m_limpo = true;
        emit limpou();
    }

    std::chrono::milliseconds m_limiteDaSaida;
    std::optional<QString> m_dono;
    bool m_saindo = false;
    bool m_limpo = false;
    std::optional<QCoro::Task<>> m_saida;
};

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

QWidget* Inicio::criarRaiz(QWidget* pai) {
    anotarDiagnostico(QStringLiteral("main: início"));
    registrarFontes();
    SessaoApp& sessao = SessaoApp::eu();
    // The stored appearance now, before the window first shows, not when the start gets to it.
    sessao.lerAparencia();
    auto* raiz = new Tema(sessao.cores(), pai);
    // The appearance is the session's; for "sistema" it notifies the desktop's changes too.
    QObject::connect(&sessao, &SessaoApp::mudou, raiz,
                     [raiz, &sessao] { raiz->definirCores(sessao.cores()); });
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        aplicarTema(*app, montarTema(raiz->cores()));
        QObject::connect(raiz, &Tema::coresMudaram, app,
                         [app](const Cores& cores) { aplicarTema(*app, montarTema(cores)); });
    }
    raiz->setAutoFillBackground(true);
    return raiz;
}

void Inicio::ligar(QGuiApplication& app, PedidoDeSaida* pedido, GerenteDeJanela* gerente,
                   std::chrono::milliseconds limiteDaSaida) {
    new Ciclo(app, pedido, gerente, limiteDaSaida);
}

#include "inicio.moc"
