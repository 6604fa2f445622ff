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
#include "support/servidor_x.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>
#include <signal.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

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
    servidor.usarNoQt();
    int resultado = 0;
    {
        QApplication app(argc, argv);
        TestJanelaX11 t(servidor.porque());
        resultado = QTest::qExec(&t, argc, argv);
    }
    return resultado;
}

#include "test_janela_x11.moc"
