// ctest-labels: plataforma janela
// ctest-timeout: 600
// The launcher's main window and its window manager on a real X server (Xvfb, 1920 × 1080)
// with a real window manager (openbox), read back through the X server and driven as a person
// would through the desktop (xdotool, wmctrl).
#include "base/assincrono.h"
#include "janela_principal.h"
#include "plataforma/canal_da_janela.h"
#include "plataforma/janela.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/servidor_x.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs a desktop tool to its end; its failure ends the test.
QString rodar(const QString& programa, const QStringList& argumentos) {
    QProcess p;
    // Standard error joins standard output, so the text returned on failure also holds what the
    // tool complained about.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programa, argumentos);
    // An empty string means success, which is why callers compare the result with QString(). A
    // tool that never started, runs past 30 seconds, crashes or exits with a code other than 0
    // gives its command line and output instead.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return programa + u" "_s + argumentos.join(u' ') + u": "_s +
               QString::fromUtf8(p.readAll()) + p.errorString();
    return {};
}

// wmctrl is given window ids in this form: 4194311 becomes 0x400007.
QString hex(WId id) {
    return u"0x%1"_s.arg(id, 0, 16);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one window: it is shown,
// resized, given a hosted widget, refused a close, closed, and at last destroyed. Moving a slot
// changes the state that the later ones start from.
class TestJanelaPrincipal : public QObject {
    Q_OBJECT
public:
    explicit TestJanelaPrincipal(QString semX) : m_semX(std::move(semX)) {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void prontaMostraComAsOpcoes();
    void tamanhoMinimo();
    void hospedadaPreencheESegue();
    void frenteSobreOutraJanela();
    void fecharImpedidoSoAvisa();
    void fecharPermitidoFecha();
    void destruirNaoEncerra();

private:
    // Asked of the widget on each call, so it needs a living window. destruirNaoEncerra keeps a
    // copy of the id before the window goes.
    xcb_window_t id() const { return static_cast<xcb_window_t>(m_janela->winId()); }
    // Puts the X server's view and Qt's own side by side, so the message of a wait that ran out
    // shows which of the two lags.
    QString visto() {
        return u"X geometry %1,%2 %3x%4 mapped %5 active %6 (ours %7), Qt %8x%9"_s
            .arg(m_x->geometria(id()).x())
            .arg(m_x->geometria(id()).y())
            .arg(m_x->geometria(id()).width())
            .arg(m_x->geometria(id()).height())
            .arg(m_x->mapeada(id()))
            .arg(hex(m_x->ativa()), hex(id()))
            .arg(m_janela ? m_janela->width() : -1)
            .arg(m_janela ? m_janela->height() : -1);
    }

    QString m_semX;
    std::unique_ptr<ClienteX> m_x;
    std::unique_ptr<QProcess> m_gerente;
    // Becomes null by itself when the manager destroys the window, which is what the last test
    // waits for.
    QPointer<JanelaPrincipal> m_janela;
    std::unique_ptr<GerenteDaJanelaPrincipal> m_gerenteDaJanela;
    QString m_xdotool, m_wmctrl;
};

void TestJanelaPrincipal::initTestCase() {
    TV_EXIGIR(m_semX);
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    TV_EXIGIR(Componentes::falta(u"openbox"_s));
    TV_EXIGIR(Componentes::falta(u"xdotool"_s));
    TV_EXIGIR(Componentes::falta(u"wmctrl"_s));
    m_xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    m_wmctrl = QStandardPaths::findExecutable(u"wmctrl"_s);
    // By default Qt quits once the last visible window is closed. The closing test does just that,
    // and the tests after it still need the application.
    QApplication::setQuitOnLastWindowClosed(false);
    m_x = std::make_unique<ClienteX>();
    m_gerente = std::make_unique<QProcess>();
    m_gerente->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_gerente->start(QStandardPaths::findExecutable(u"openbox"_s), {u"--sm-disable"_s});
    TV_ESPERAR(m_x->temGerente(), 20000, m_gerente->errorString());
    // openbox announces itself before its event loop runs: make sure it answers.
    QVERIFY(m_x->ativar(m_x->criar("Sonda")));

    // As the launcher makes it: hidden, its native window first, the channel served on it.
    m_janela = new JanelaPrincipal;
    // A widget that was never shown has no native window until winId() asks for one; without this
    // call windowHandle() would be null on the next line.
    m_janela->winId();
    Janela::servir(m_janela->windowHandle());
    m_gerenteDaJanela = std::make_unique<GerenteDaJanelaPrincipal>(m_janela);
}

void TestJanelaPrincipal::cleanupTestCase() {
    // The manager was built on a plain pointer to the window, so it goes first. After a full run
    // the window is already gone and the delete gets null, which does nothing. m_gerente is tested
    // because this also runs when the setup stopped early.
    m_gerenteDaJanela.reset();
    delete m_janela.data();
    if (m_gerente && m_gerente->state() != QProcess::NotRunning) {
        m_gerente->kill();
        m_gerente->waitForFinished(5000);
    }
    CanalDaJanela::registrar({});
}

void TestJanelaPrincipal::prontaMostraComAsOpcoes() {
    aguardar(m_gerenteDaJanela->iniciar());
    int pronta = 0;
    // The callback only starts the showing; the wait below covers both the call and the mapping.
    // The count is compared again at the end of the test, so a late second call would be noticed.
    aguardar(m_gerenteDaJanela->esperarProntaParaMostrar(OpcoesDeJanela{}, [&] {
        ++pronta;
        rodarSolto(m_gerenteDaJanela->mostrar(), u"teste"_s);
    }));
    TV_ESPERAR(pronta == 1 && m_x->mapeada(id()), 20000, visto());
    QVERIFY(QTest::qWaitForWindowExposed(m_janela, 20000));
    aguardar(m_gerenteDaJanela->focar());

    const QRect tela = QGuiApplication::primaryScreen()->geometry();
    // Fixed here so that a screen of another size fails as such and not as a window that is off
    // centre.
    QCOMPARE(tela.size(), QSize(1920, 1080));
    TV_ESPERAR(m_x->geometria(id()).size() == QSize(1280, 840), 20000, visto());
    // Centred: the client area's centre is off the screen's by no more than the decorations.
    const QPoint desvio = m_x->geometria(id()).center() - tela.center();
    // A client area of 1280 × 840 at 320,120 has its centre at 959,539, the same as the screen's.
    // The title bar pushes the client area down, hence the wider vertical margin.
    QVERIFY2(qAbs(desvio.x()) <= 10 && qAbs(desvio.y()) <= 40, qPrintable(visto()));
    QCOMPARE(m_x->titulo(id()), u"Tolvendo"_s);
    QCOMPARE(pronta, 1);

    // The empty window, grabbed from the screen as the X server draws it.
    const QRect r = m_x->geometria(id());
    // Kept outside the wait because each try grabs the screen again: a mapped window may not be
    // painted yet, and the failure message needs the last image. Window 0 means the whole screen,
    // so the coordinates are the screen's.
    QImage imagem;
    TV_ESPERAR((imagem = QGuiApplication::primaryScreen()
                             ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                             .toImage())
                       .pixel(r.width() / 2, r.height() / 2) == 0xFF06070B,
               20000, u"pixel %1"_s.arg(imagem.pixel(r.width() / 2, r.height() / 2), 0, 16));
}

void TestJanelaPrincipal::tamanhoMinimo() {
    QCOMPARE(m_x->minimoPedido(id()), QSize(960, 640));
    QCOMPARE(rodar(m_xdotool, {u"windowsize"_s, QString::number(id()), u"800"_s, u"500"_s}),
             QString());
    // Nothing to wait for when the window manager refuses: a later resize shows the request
    // was handled, and the window never went below its minimum.
    QCOMPARE(rodar(m_xdotool, {u"windowsize"_s, QString::number(id()), u"1000"_s, u"700"_s}),
             QString());
    // This size is above the minimum in both directions, so nothing stands in the way of it being
    // granted.
    TV_ESPERAR(m_x->geometria(id()).size() == QSize(1000, 700), 20000, visto());
    QCOMPARE(rodar(m_xdotool, {u"windowsize"_s, QString::number(id()), u"800"_s, u"500"_s}),
             QString());
    QTest::qWait(500);
    const QSize s = m_x->geometria(id()).size();
    // Either reaction to 800 × 500 passes: ignoring it leaves 1000 × 700, and clamping it gives
    // 960 × 640.
    QVERIFY2(s.width() >= 960 && s.height() >= 640, qPrintable(visto()));
}

void TestJanelaPrincipal::hospedadaPreencheESegue() {
    auto* raiz = new QWidget;
    m_janela->hospedar(raiz);
    TV_ESPERAR(raiz->isVisible() && raiz->size() == m_x->geometria(id()).size(), 20000,
               visto() + u" hosted %1x%2"_s.arg(raiz->width()).arg(raiz->height()));
    // mapTo needs the window to be an ancestor of the widget, so this relies on hospedar having
    // made it a child. As a child it is deleted with the window.
    QCOMPARE(raiz->mapTo(m_janela, QPoint()), QPoint());
    QCOMPARE(rodar(m_xdotool, {u"windowsize"_s, QString::number(id()), u"1400"_s, u"900"_s}),
             QString());
    TV_ESPERAR(m_x->geometria(id()).size() == QSize(1400, 900) && raiz->size() == QSize(1400, 900),
               20000, visto() + u" hosted %1x%2"_s.arg(raiz->width()).arg(raiz->height()));
}

void TestJanelaPrincipal::frenteSobreOutraJanela() {
    const xcb_window_t outra = m_x->criar("XTerm");
    QVERIFY2(m_x->ativar(outra), qPrintable(visto()));
    const auto r = CanalDaJanela::invocar(u"frente"_s, QVariantMap{{u"soSeNavegador"_s, false}});
    // Three things in turn: a handler is registered, it answered with a value, and that value is
    // true. The window manager acts later, hence the wait that follows.
    QVERIFY(r && r->tipo == RespostaDoCanal::Tipo::valor && r->valor);
    TV_ESPERAR(m_x->ativa() == id(), 20000, visto());
}

void TestJanelaPrincipal::fecharImpedidoSoAvisa() {
    QSignalSpy pedidos(m_gerenteDaJanela.get(), &GerenteDeJanela::fecharPedido);
    aguardar(m_gerenteDaJanela->impedirFechar(true));
    for (int vez = 1; vez <= 2; ++vez) {
        QCOMPARE(rodar(m_wmctrl, {u"-i"_s, u"-c"_s, hex(id())}), QString());
        // Each request is seen through before the next is sent, so a missing signal is not hidden
        // by the one after it.
        TV_ESPERAR(pedidos.size() == vez, 20000, visto());
    }
    // One signal per request, and the window still there.
    QTest::qWait(300);
    QCOMPARE(pedidos.size(), 2);
    QVERIFY2(m_x->mapeada(id()) && m_janela->isVisible(), qPrintable(visto()));
}

void TestJanelaPrincipal::fecharPermitidoFecha() {
    QSignalSpy pedidos(m_gerenteDaJanela.get(), &GerenteDeJanela::fecharPedido);
    aguardar(m_gerenteDaJanela->impedirFechar(false));
    QCOMPARE(rodar(m_wmctrl, {u"-i"_s, u"-c"_s, hex(id())}), QString());
    // Closed here means hidden: the widget lives on, and the next test shows it again.
    TV_ESPERAR(!m_janela->isVisible() && !m_x->mapeada(id()), 20000, visto());
    QCOMPARE(pedidos.size(), 0);
}

void TestJanelaPrincipal::destruirNaoEncerra() {
    aguardar(m_gerenteDaJanela->mostrar());
    TV_ESPERAR(m_x->mapeada(id()), 20000, visto());
    // Taken now, because id() cannot be called once the window is destroyed.
    const xcb_window_t antes = id();
    bool saiu = false;
    connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { saiu = true; });
    aguardar(m_gerenteDaJanela->destruir());
    TV_ESPERAR(m_janela.isNull() && !m_x->existe(antes), 20000, u"window still there"_s);
    // The program goes on: the loop still turns and nothing asked it to quit.
    QTest::qWait(200);
    QVERIFY(!saiu);
}

int main(int argc, char** argv) {
    return rodarSobX<TestJanelaPrincipal>(argc, argv);
}

#include "test_janela_principal.moc"
