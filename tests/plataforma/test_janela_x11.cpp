// ctest-labels: navegador
// ctest-timeout: 600
// The window channel's handler on a real X server (Xvfb) with a real EWMH window manager
// (openbox): the active window's class decides, a real Chromium window counts as a browser,
// "frente" brings our minimised window back, and without a live window manager nothing is
// known.
#include "plataforma/canal_da_janela.h"
#include "plataforma/janela.h"
#include "support/componentes.h"
#include "support/esperar.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace Qt::Literals::StringLiterals;

namespace {

// An Xvfb of our own, started before the application object so that Qt connects to it.
class ServidorX {
public:
    ServidorX() {
        m_porque = Componentes::falta(u"Xvfb"_s, u"xvfb"_s);
        const QByteArray xvfb = QStandardPaths::findExecutable(u"Xvfb"_s).toLocal8Bit();
        int canal[2];
        if (xvfb.isEmpty() || ::pipe(canal) != 0)
            return;
        m_porque = u"Xvfb did not start"_s;
        // Xvfb writes the display number it took on this descriptor once it accepts clients.
        const QByteArray fd = QByteArray::number(canal[1]);
        const char* argv[] = {xvfb.constData(), "-displayfd", fd.constData(), "-screen", "0",
                              "1280x1024x24",   "-nolisten",  "tcp",          nullptr};
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_addclose(&acoes, canal[0]);
        const int r = posix_spawn(&m_pid, xvfb.constData(), &acoes, nullptr,
                                  const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&acoes);
        ::close(canal[1]);
        if (r != 0) {
            m_pid = 0;
            ::close(canal[0]);
            return;
        }
        QByteArray numero;
        pollfd p{canal[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 30000) > 0 && ::read(canal[0], &c, 1) == 1 && c != '\n')
            numero += c;
        ::close(canal[0]);
        if (!numero.isEmpty()) {
            m_display = ':' + numero;
            m_porque.clear();
        }
    }
    ~ServidorX() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    QByteArray display() const { return m_display; }
    // Why there is no display, or "" when there is one.
    QString porque() const { return m_porque; }

private:
    pid_t m_pid = 0;
    QByteArray m_display;
    QString m_porque;
};

// A plain X client of the test: reads the root's properties and makes windows of any class.
class ClienteX {
public:
    ClienteX() : m_c(xcb_connect(nullptr, nullptr)) {
        m_raiz = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~ClienteX() { xcb_disconnect(m_c); }

    xcb_atom_t atomo(const char* nome) {
        auto* r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, std::strlen(nome), nome), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }

    QByteArray propriedade(xcb_window_t janela, const char* nome, xcb_atom_t tipo) {
        auto* r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, janela, atomo(nome), tipo, 0, 1024), nullptr);
        QByteArray v;
        if (r)
            v = QByteArray(static_cast<const char*>(xcb_get_property_value(r)),
                           xcb_get_property_value_length(r));
        std::free(r);
        return v;
    }

    xcb_window_t ativa() {
        const QByteArray v = propriedade(m_raiz, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        xcb_window_t w = 0;
        if (v.size() == 4)
            std::memcpy(&w, v.constData(), 4);
        return w;
    }

    QByteArray classe(xcb_window_t janela) {
        const QList<QByteArray> partes =
            propriedade(janela, "WM_CLASS", XCB_ATOM_STRING).split('\0');
        return partes.size() >= 2 ? partes[1] : QByteArray();
    }

    bool iconica(xcb_window_t janela) {
        const QByteArray v = propriedade(janela, "WM_STATE", atomo("WM_STATE"));
        quint32 estado = 0;
        if (v.size() >= 4)
            std::memcpy(&estado, v.constData(), 4);
        return estado == 3; // IconicState
    }

    bool temGerente() {
        return !propriedade(m_raiz, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).isEmpty();
    }

    // A top-level window with WM_CLASS "<instancia>\0<classe>\0", mapped.
    xcb_window_t criar(const QByteArray& classe) {
        const xcb_window_t w = xcb_generate_id(m_c);
        const xcb_screen_t* tela = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_raiz, 10, 10, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, tela->root_visual, 0, nullptr);
        const QByteArray valor = classe.toLower() + '\0' + classe + '\0';
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            valor.size(), valor.constData());
        xcb_map_window(m_c, w);
        xcb_flush(m_c);
        return w;
    }

    // Asks the window manager to activate `janela` as a pager would, which it does not refuse.
    void pedirAtivacao(xcb_window_t janela) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = janela;
        e.type = atomo("_NET_ACTIVE_WINDOW");
        e.data.data32[0] = 2;
        xcb_send_event(m_c, 0, m_raiz,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(m_c);
    }

    // Activates `janela` and waits until the window manager says it is active.
    bool ativar(xcb_window_t janela) {
        return esperarAte(
            [&] {
                if (ativa() == janela)
                    return true;
                pedirAtivacao(janela);
                QTest::qWait(100);
                return false;
            },
            20000);
    }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_raiz = 0;
};

QString descrever(const std::optional<RespostaDoCanal>& r) {
    if (!r)
        return u"sem manipulador"_s;
    if (r->tipo == RespostaDoCanal::Tipo::naoImplementada)
        return u"nao implementada"_s;
    return r->tipo == RespostaDoCanal::Tipo::valor ? (r->valor ? u"true"_s : u"false"_s)
                                                   : u"outra"_s;
}

std::optional<RespostaDoCanal> frente(bool soSeNavegador) {
    return CanalDaJanela::invocar(u"frente"_s, QVariantMap{{u"soSeNavegador"_s, soSeNavegador}});
}

bool navegadorNaFrente() {
    const auto r = CanalDaJanela::invocar(u"navegadorNaFrente"_s);
    return r && r->tipo == RespostaDoCanal::Tipo::valor && r->valor;
}

} // namespace

class TestJanelaX11 : public QObject {
    Q_OBJECT
public:
    explicit TestJanelaX11(QString semX) : m_semX(std::move(semX)) {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void classeDaJanelaAtiva_data();
    void classeDaJanelaAtiva();
    void chromiumNaFrenteTrazNossaJanela();
    void outraJanelaNaFrenteNadaSeMove();
    void semGerenteDeJanelasNadaSeSabe();

private:
    QString estadoVisto() {
        const QString ativa = u"active 0x%1 (%2)"_s.arg(m_x->ativa(), 0, 16)
                                  .arg(QString::fromLatin1(m_x->classe(m_x->ativa())));
        if (!m_nossa)
            return ativa;
        return ativa +
               u", ours 0x%1 iconic %2, to Qt minimised %3 active %4"_s.arg(m_nossa->winId(), 0, 16)
                   .arg(m_x->iconica(m_nossa->winId()))
                   .arg(m_nossa->isMinimized())
                   .arg(m_nossa->isActiveWindow());
    }
    // Both the window manager and Qt's own view of the window agree.
    void minimizarNossa() {
        m_nossa->showMinimized();
        TV_ESPERAR(m_x->iconica(m_nossa->winId()) && m_nossa->isMinimized(), 20000, estadoVisto());
    }
    void esperarNossaAtiva() {
        TV_ESPERAR(m_x->ativa() == m_nossa->winId() && !m_x->iconica(m_nossa->winId()) &&
                       !m_nossa->isMinimized() && m_nossa->isActiveWindow(),
                   20000, estadoVisto());
    }

    std::unique_ptr<ClienteX> m_x;
    std::unique_ptr<QProcess> m_gerente;
    std::unique_ptr<QWidget> m_nossa;
    QString m_semX; // why there is no X server to test on
};

void TestJanelaX11::initTestCase() {
    TV_EXIGIR(m_semX);
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    TV_EXIGIR(Componentes::falta(u"openbox"_s));
    const QString openbox = QStandardPaths::findExecutable(u"openbox"_s);
    m_x = std::make_unique<ClienteX>();
    // Without a window manager nothing names the active window.
    QVERIFY(!m_x->temGerente());
    Janela::servir(nullptr);
    QCOMPARE(navegadorNaFrente(), false);

    m_gerente = std::make_unique<QProcess>();
    m_gerente->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_gerente->start(openbox, {u"--sm-disable"_s});
    TV_ESPERAR(m_x->temGerente(), 20000, m_gerente->errorString());
    // openbox announces itself before its event loop runs, and a request that arrives in
    // between waits for the next event to wake it: make sure it answers before going on.
    QVERIFY2(m_x->ativar(m_x->criar("Sonda")), qPrintable(estadoVisto()));

    m_nossa = std::make_unique<QWidget>();
    m_nossa->setWindowTitle(u"Tolvendo"_s);
    m_nossa->resize(400, 300);
    m_nossa->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_nossa.get(), 20000));
    // Served as the launcher does it.
    Janela::servir(m_nossa->windowHandle());
}

void TestJanelaX11::cleanupTestCase() {
    m_nossa.reset();
    if (m_gerente && m_gerente->state() != QProcess::NotRunning) {
        m_gerente->kill();
        m_gerente->waitForFinished(5000);
    }
    CanalDaJanela::registrar({});
}

void TestJanelaX11::classeDaJanelaAtiva_data() {
    QTest::addColumn<QByteArray>("classe");
    QTest::addColumn<bool>("navegador");
    for (const char* c :
         {"Google-chrome", "Google-chrome-beta", "Google-chrome-unstable", "Chromium",
          "Microsoft-edge", "Microsoft-edge-beta", "Brave-browser", "Vivaldi-stable", "Opera"})
        QTest::newRow(c) << QByteArray(c) << true;
    for (const char* c :
         {"chromium", "Google-Chrome", "Chromium-browser", "Chromium ", "XTerm", "firefox", ""})
        QTest::newRow(qPrintable(u"not "_s + QString::fromLatin1(c))) << QByteArray(c) << false;
}

void TestJanelaX11::classeDaJanelaAtiva() {
    QFETCH(QByteArray, classe);
    QFETCH(bool, navegador);
    const xcb_window_t w = m_x->criar(classe);
    QVERIFY2(m_x->ativar(w), qPrintable(estadoVisto()));
    QCOMPARE(navegadorNaFrente(), navegador);
}

void TestJanelaX11::chromiumNaFrenteTrazNossaJanela() {
    TV_EXIGIR(Componentes::falta(u"chromium"_s));
    const QString chromium = QStandardPaths::findExecutable(u"chromium"_s);
    QTemporaryDir perfil;
    QProcess navegador;
    navegador.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{u"--ozone-platform=x11"_s,
                     u"--disable-gpu"_s,
                     u"--no-first-run"_s,
                     u"--no-default-browser-check"_s,
                     u"--user-data-dir="_s + perfil.path(),
                     u"about:blank"_s};
    if (::geteuid() == 0)
        args.prepend(u"--no-sandbox"_s);
    navegador.start(chromium, args);
    QVERIFY(navegador.waitForStarted(20000));
    auto fechar = qScopeGuard([&] {
        navegador.terminate();
        if (!navegador.waitForFinished(20000)) {
            navegador.kill();
            navegador.waitForFinished(5000);
        }
    });
    // Its window takes the focus when it maps.
    xcb_window_t janelaDoChromium = 0;
    TV_ESPERAR(m_x->classe(janelaDoChromium = m_x->ativa()) == "Chromium", 60000, estadoVisto());

    minimizarNossa();
    QVERIFY2(m_x->ativar(janelaDoChromium), qPrintable(estadoVisto()));
    QCOMPARE(navegadorNaFrente(), true);

    QCOMPARE(descrever(frente(true)), u"true"_s);
    esperarNossaAtiva();
}

void TestJanelaX11::outraJanelaNaFrenteNadaSeMove() {
    const xcb_window_t outra = m_x->criar("XTerm");
    minimizarNossa();
    QVERIFY2(m_x->ativar(outra), qPrintable(estadoVisto()));

    QCOMPARE(descrever(frente(true)), u"false"_s);
    QCOMPARE(descrever(CanalDaJanela::invocar(u"frente"_s)), u"false"_s);
    // Anything the handler had asked for would have been carried out by now.
    QTest::qWait(1000);
    QCOMPARE(m_x->ativa(), outra);
    QVERIFY(m_x->iconica(m_nossa->winId()));

    // Without the condition the window comes forward whatever is in front.
    QCOMPARE(descrever(frente(false)), u"true"_s);
    esperarNossaAtiva();
}

void TestJanelaX11::semGerenteDeJanelasNadaSeSabe() {
    const xcb_window_t falso = m_x->criar("Chromium");
    QVERIFY2(m_x->ativar(falso), qPrintable(estadoVisto()));
    QCOMPARE(navegadorNaFrente(), true);

    // Killed, the manager leaves its properties on the root behind, naming a Chromium window.
    m_gerente->kill();
    QVERIFY(m_gerente->waitForFinished(10000));
    QCOMPARE(m_x->ativa(), falso);
    QVERIFY(m_x->temGerente());
    QCOMPARE(navegadorNaFrente(), false);
    QCOMPARE(descrever(frente(true)), u"false"_s);
}

int main(int argc, char** argv) {
    // The X server must be up before the application object connects to it; without Xvfb the
    // tests stop at once on the offscreen platform.
    ServidorX servidor;
    if (!servidor.display().isEmpty()) {
        qputenv("DISPLAY", servidor.display());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("WAYLAND_DISPLAY");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int resultado = 0;
    {
        QApplication app(argc, argv);
        TestJanelaX11 t(servidor.porque());
        resultado = QTest::qExec(&t, argc, argv);
    }
    return resultado;
}

#include "test_janela_x11.moc"
