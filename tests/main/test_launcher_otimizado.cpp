// ctest-labels: main janela
// ctest-timeout: 900
// The program as `./dev run` builds it (RelWithDebInfo, no sanitizers: the sanitizers' allocator
// keeps freed blocks aside and hides a corrupted heap) on a real X server with a window manager,
// with glibc's heap checks on, ended the ways a person ends it, several times each: closed
// through the window manager once the start-up is done and as soon as the window shows, and the
// exit request by SIGTERM, SIGHUP and SIGINT. Each run ends with 0 and without Qt's warning of
// an object deleted behind its guards' back. `./dev test` builds that program first; its path
// comes from the build (TOLVENDO_LAUNCHER_OTIMIZADO).
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/processos_teste.h"
#include "support/servidor_x.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

QString rodarPrograma(const QString& programa, const QStringList& argumentos) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programa, argumentos);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAll());
}

// glibc's allocator checks every block it frees and ends the process at the first bad one;
// since glibc 2.34 the checks live in a library of their own, loaded before the program.
constexpr char bibliotecaDeChecagem[] = "/lib/x86_64-linux-gnu/libc_malloc_debug.so.0";

} // namespace

class TestLauncherOtimizado : public QObject {
    Q_OBJECT
public:
    explicit TestLauncherOtimizado(QString semX) : m_semX(std::move(semX)) {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fimLimpo_data();
    void fimLimpo();

private:
    QString m_semX;
    QString m_launcher;
    QProcess m_gerente;
};

void TestLauncherOtimizado::initTestCase() {
    TV_EXIGIR(m_semX);
    TV_EXIGIR(Componentes::falta(u"openbox"_s));
    TV_EXIGIR(Componentes::falta(u"xdotool"_s));
    TV_EXIGIR(Componentes::falta(u"wmctrl"_s));
    m_launcher = qEnvironmentVariable("TOLVENDO_LAUNCHER_OTIMIZADO");
    TV_EXIGIR(QFileInfo(m_launcher).isExecutable()
                  ? QString()
                  : u"the optimised launcher \"%1\" is missing (./dev test builds it in build/, "
                    u"as ./dev run does)"_s.arg(m_launcher));
    ClienteX x;
    m_gerente.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_gerente.start(QStandardPaths::findExecutable(u"openbox"_s), {u"--sm-disable"_s});
    TV_ESPERAR(x.temGerente(), 20000, m_gerente.errorString());
}

void TestLauncherOtimizado::cleanupTestCase() {
    m_gerente.kill();
    m_gerente.waitForFinished(5000);
}

void TestLauncherOtimizado::fimLimpo_data() {
    QTest::addColumn<QString>("como");         // "janela" (wmctrl -c) or a signal's name
    QTest::addColumn<bool>("depoisDaPartida"); // after the start-up's last step, or at once
    QTest::newRow("janela") << u"janela"_s << true;
    QTest::newRow("janela logo que aparece") << u"janela"_s << false;
    QTest::newRow("SIGTERM") << u"SIGTERM"_s << true;
    QTest::newRow("SIGHUP") << u"SIGHUP"_s << true;
    QTest::newRow("SIGINT") << u"SIGINT"_s << true;
}

void TestLauncherOtimizado::fimLimpo() {
    QFETCH(QString, como);
    QFETCH(bool, depoisDaPartida);
    const QHash<QString, int> sinais{
        {u"SIGTERM"_s, SIGTERM}, {u"SIGHUP"_s, SIGHUP}, {u"SIGINT"_s, SIGINT}};
    const QString xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    for (int vez = 1; vez <= 3; ++vez) {
        AmbienteTeste amb;
        amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
        amb.definir("QT_QPA_PLATFORM", u"xcb"_s);
        QStringList ambiente{u"MALLOC_CHECK_=3"_s, u"GLIBC_TUNABLES=glibc.malloc.check=3"_s};
        if (QFile::exists(QString::fromLatin1(bibliotecaDeChecagem)))
            ambiente << u"LD_PRELOAD="_s + QString::fromLatin1(bibliotecaDeChecagem);
        FilhoSozinho launcher(QStandardPaths::findExecutable(u"env"_s),
                              ambiente + QStringList{m_launcher});
        QVERIFY2(launcher.pid() > 0, qPrintable(launcher.processo().errorString()));
        QByteArray saida;
        const auto visto = [&] {
            saida += launcher.processo().readAllStandardOutput();
            saida += launcher.processo().readAllStandardError();
            return u"run %1; log:\n"_s.arg(vez) +
                   QString::fromUtf8(lerArquivo(amb.suporte() + u"/motor.log"_s)) +
                   u"\noutput:\n"_s + QString::fromUtf8(saida);
        };

        QStringList janelas;
        TV_ESPERAR((janelas = rodarPrograma(xdotool, {u"search"_s, u"--onlyvisible"_s, u"--name"_s,
                                                      u"^Tolvendo$"_s})
                                  .split(u'\n', Qt::SkipEmptyParts))
                           .size() == 1,
                   120000, janelas.join(u' ') + visto());
        if (depoisDaPartida) {
            // The owner file is written by the last of the steps beside the screens.
            const QString dono = amb.suporte() + u"/grupos/app-%1.txt"_s.arg(launcher.pid());
            TV_ESPERAR(QFile::exists(dono), 120000, visto());
        }

        if (como == u"janela"_s)
            rodarPrograma(QStandardPaths::findExecutable(u"wmctrl"_s), {u"-c"_s, u"Tolvendo"_s});
        else
            ::kill(static_cast<pid_t>(launcher.pid()), sinais.value(como));
        TV_ESPERAR(launcher.processo().state() == QProcess::NotRunning, 60000, visto());
        const QString tudo = visto();
        QVERIFY2(launcher.processo().exitStatus() == QProcess::NormalExit &&
                     launcher.processo().exitCode() == 0,
                 qPrintable(u"%1, exit %2: "_s
                                .arg(launcher.processo().exitStatus() == QProcess::NormalExit
                                         ? u"normal"_s
                                         : u"crashed"_s)
                                .arg(launcher.processo().exitCode()) +
                            tudo));
        QVERIFY2(!saida.contains("QObject: shared QObject was deleted directly"), qPrintable(tudo));
    }
}

int main(int argc, char** argv) {
    return rodarSobX<TestLauncherOtimizado>(argc, argv);
}

#include "test_launcher_otimizado.moc"
