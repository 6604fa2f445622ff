// ctest-labels: main janela
// ctest-timeout: 600
// The real launcher on a real X server (Xvfb, 1920 × 1080) with a real window manager
// (openbox): one window named "Tolvendo" of 1280 × 840 appears, a screenshot of the screen is
// kept for a person to look at, and SIGTERM ends it with 0 leaving nothing of its group behind.
// Also: the desktop entry it installs passes desktop-file-validate.
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/processos_teste.h"
#include "support/servidor_x.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

QString rodar(const QString& programa, const QStringList& argumentos, int* codigo = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programa, argumentos);
    p.waitForFinished(30000);
    if (codigo)
        *codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// Every process still in the process group `grupo`.
QList<qint64> doGrupo(qint64 grupo) {
    QList<qint64> r;
    const QStringList todos = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString& nome : todos) {
        bool ok = false;
        const qint64 pid = nome.toLongLong(&ok);
        if (ok && processoVivo(pid) && grupoDe(pid) == grupo)
            r << pid;
    }
    return r;
}

} // namespace

class TestLauncherX11 : public QObject {
    Q_OBJECT
public:
    explicit TestLauncherX11(QString semX) : m_semX(std::move(semX)) {}

private slots:
    void umaJanelaEFimLimpo();
    void entradaDoDesktopValida();

private:
    QString m_semX;
};

void TestLauncherX11::umaJanelaEFimLimpo() {
    TV_EXIGIR(m_semX);
    TV_EXIGIR(Componentes::falta(u"openbox"_s));
    TV_EXIGIR(Componentes::falta(u"xdotool"_s));
    ClienteX x;
    QProcess gerente;
    gerente.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gerente.start(QStandardPaths::findExecutable(u"openbox"_s), {u"--sm-disable"_s});
    auto fecharGerente = qScopeGuard([&] {
        gerente.kill();
        gerente.waitForFinished(5000);
    });
    TV_ESPERAR(x.temGerente(), 20000, gerente.errorString());
    QVERIFY(x.ativar(x.criar("Sonda")));

    AmbienteTeste amb;
    amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
    amb.definir("QT_QPA_PLATFORM", u"xcb"_s);
    const QString log = amb.suporte() + u"/motor.log"_s;
    FilhoSozinho launcher(QStringLiteral(TOLVENDO_LAUNCHER), {});
    QVERIFY2(launcher.pid() > 0, qPrintable(launcher.processo().errorString()));
    const auto visto = [&] {
        return u"log: "_s + QString::fromUtf8(lerArquivo(log)) + u" output: "_s +
               QString::fromUtf8(launcher.processo().readAll());
    };

    const QString xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    QStringList janelas;
    TV_ESPERAR(
        (janelas = rodar(xdotool, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Tolvendo$"_s})
                       .split(u'\n', Qt::SkipEmptyParts))
                .size() == 1,
        120000, janelas.join(u' ') + visto());
    const xcb_window_t janela = janelas[0].toUInt();
    TV_ESPERAR(x.geometria(janela).size() == QSize(1280, 840), 30000,
               u"%1x%2 "_s.arg(x.geometria(janela).width()).arg(x.geometria(janela).height()) +
                   visto());
    // Owner file written: the start-up has gone through its steps.
    const QString dono = amb.suporte() + u"/grupos/app-%1.txt"_s.arg(launcher.pid());
    TV_ESPERAR(QFile::exists(dono), 120000, visto());

    // For a person to look at, decorations included.
    QTest::qWait(500);
    const QString foto = QStringLiteral(TOLVENDO_BUILD_DIR) + u"/tests/launcher-x11.png"_s;
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(foto));
    qInfo("screenshot: %s", qPrintable(foto));

    ::kill(static_cast<pid_t>(launcher.pid()), SIGTERM);
    TV_ESPERAR(launcher.processo().state() == QProcess::NotRunning, 60000, visto());
    QVERIFY2(launcher.processo().exitStatus() == QProcess::NormalExit &&
                 launcher.processo().exitCode() == 0,
             qPrintable(u"exit %1: "_s.arg(launcher.processo().exitCode()) + visto()));
    QVERIFY2(!QFile::exists(dono), qPrintable(visto()));
    const QList<qint64> sobras = doGrupo(launcher.pid());
    QVERIFY2(sobras.isEmpty(), qPrintable(estadoDe(sobras)));
}

void TestLauncherX11::entradaDoDesktopValida() {
    TV_EXIGIR(Componentes::falta(u"desktop-file-validate"_s, u"desktop-file-utils"_s));
    int codigo = -1;
    const QString saida = rodar(QStandardPaths::findExecutable(u"desktop-file-validate"_s),
                                {QStringLiteral(TOLVENDO_ENTRADA_DESKTOP)}, &codigo);
    QVERIFY2(codigo == 0 && saida.trimmed().isEmpty(), qPrintable(saida));
}

int main(int argc, char** argv) {
    ServidorX servidor("1920x1080x24");
    servidor.usarNoQt();
    int resultado = 0;
    {
        QApplication app(argc, argv);
        TestLauncherX11 t(servidor.porque());
        resultado = QTest::qExec(&t, argc, argv);
    }
    return resultado;
}

#include "test_launcher_x11.moc"
