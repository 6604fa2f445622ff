// ctest-labels: main maquina
// The real launcher. A run killed mid-turn leaves its agent's commands behind, in process
// groups of their own, and daemons that its terminal and its agent's commands started, in
// sessions of their own; the next start sweeps them all away, says so on the console, and
// ends cleanly on SIGTERM, owner file removed. Started where no window can be shown, it says
// so in one line and in the log, and exits with a failure code.
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/processos_teste.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUuid>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

// `sleep 300` processes still running whose environment holds `marca`: this run's only.
QList<qint64> sonosDaRodada(const QByteArray& marca) {
    QList<qint64> r;
    const QStringList todos = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString& nome : todos) {
        bool ok = false;
        const qint64 pid = nome.toLongLong(&ok);
        if (!ok)
            continue;
        // "sleep 300", the program named with or without its folder.
        const QList<QByteArray> argv = lerArquivo(u"/proc/%1/cmdline"_s.arg(pid)).split('\0');
        if (argv.size() < 2 || !(argv[0] == "sleep" || argv[0].endsWith("/sleep")) ||
            argv[1] != "300")
            continue;
        if (lerArquivo(u"/proc/%1/environ"_s.arg(pid)).split('\0').contains(marca) &&
            processoVivo(pid))
            r << pid;
    }
    return r;
}

// Every `sleep 300` of the machine, for failure messages: pid, state, whether it is this run's.
QString todosOsSonos(const QByteArray& marca) {
    QStringList r;
    const QStringList todos = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString& nome : todos) {
        const QList<QByteArray> argv = lerArquivo(u"/proc/"_s + nome + u"/cmdline"_s).split('\0');
        if (argv.size() < 2 || argv[1] != "300")
            continue;
        const QByteArray env = lerArquivo(u"/proc/"_s + nome + u"/environ"_s);
        r << u"%1 %2 %3 env=%4 marca=%5"_s
                 .arg(nome, QString::fromUtf8(argv[0]), estadoDe({nome.toLongLong()}))
                 .arg(env.size())
                 .arg(env.split('\0').contains(marca));
    }
    return r.join(u"; "_s);
}

// The lines of the group files (not the owner headers), file by file.
QString grupos(const QString& suporte) {
    QStringList r;
    const QDir pasta(suporte + u"/grupos"_s);
    for (const QString& nome : pasta.entryList(QDir::Files, QDir::Name))
        r << nome + u": "_s + QString::fromUtf8(lerArquivo(pasta.filePath(nome))).trimmed();
    return r.join(u" | "_s);
}

bool comandoAnotado(const QString& suporte) {
    const QDir pasta(suporte + u"/grupos"_s);
    for (const QString& nome : pasta.entryList({u"sobras-*.txt"_s}, QDir::Files)) {
        const QList<QByteArray> linhas = lerArquivo(pasta.filePath(nome)).split('\n');
        for (const QByteArray& l : linhas)
            if (!l.isEmpty() && !l.startsWith('#'))
                return true;
    }
    return false;
}

QString saidas(QProcess& p) {
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

} // namespace

class TestSobras : public QObject {
    Q_OBJECT
private slots:
    void launcherVarreOQueORunMortoDeixou();
    void semSessaoGraficaDizUmaLinhaESai_data();
    void semSessaoGraficaDizUmaLinhaESai();
};

void TestSobras::launcherVarreOQueORunMortoDeixou() {
    AmbienteTeste amb;
    amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
    amb.definir("QT_QPA_PLATFORM", u"offscreen"_s);
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    amb.definir("TOLVENDO_RODADA", uuid);
    const QByteArray marca = "TOLVENDO_RODADA=" + uuid.toUtf8();
    const QString suporte = amb.suporte();
    const QString log = suporte + u"/motor.log"_s;

    // The app leads a session, and so a process group, of its own: killing that group cannot
    // reach this test.
    FilhoSozinho app(QStringLiteral(TOLVENDO_APP_QUE_CAI), {amb.raiz()});
    QVERIFY2(app.pid() > 0, qPrintable(app.processo().errorString()));
    QString visto;
    TV_ESPERAR((visto += saidas(app.processo()),
                visto.contains(u"pronto\n"_s) || app.processo().state() == QProcess::NotRunning),
               120000, visto);
    QVERIFY2(visto.contains(u"pronto\n"_s), qPrintable(visto + QString::fromUtf8(lerArquivo(log))));
    TV_ESPERAR(comandoAnotado(suporte), 60000, grupos(suporte));
    // The two terminals' and the two agent commands': a sleep each.
    TV_ESPERAR(sonosDaRodada(marca).size() == 4, 60000,
               todosOsSonos(marca) + u" / "_s + grupos(suporte));

    // Mid-turn, the whole group at once: no exit duty runs.
    ::kill(static_cast<pid_t>(-app.pid()), SIGKILL);
    TV_ESPERAR(app.processo().state() == QProcess::NotRunning, 30000, estadoDe({app.pid()}));
    // The first terminal went with the app's group; the agent's command, in a group of its
    // own, and both daemons, in sessions of their own, stay.
    TV_ESPERAR(sonosDaRodada(marca).size() == 3, 30000, estadoDe(sonosDaRodada(marca)));
    const QList<qint64> sobras = sonosDaRodada(marca);

    FilhoSozinho launcher(QStringLiteral(TOLVENDO_LAUNCHER), {});
    QVERIFY2(launcher.pid() > 0, qPrintable(launcher.processo().errorString()));
    const QString donoDoLauncher = suporte + u"/grupos/app-%1.txt"_s.arg(launcher.pid());
    // Said on the console, once the sweep is done.
    QString console;
    TV_ESPERAR(
        (console += saidas(launcher.processo()))
            .contains(u"derrubados 3 grupo(s) de processo largados por uma execução anterior\n"_s),
        120000, QString::fromUtf8(lerArquivo(log)) + console);
    TV_ESPERAR(sonosDaRodada(marca).isEmpty(), 30000, estadoDe(sobras));
    // The swept files are gone; the launcher's own stands for its run.
    TV_ESPERAR(QFile::exists(donoDoLauncher), 60000, grupos(suporte));
    QCOMPARE(QDir(suporte + u"/grupos"_s).entryList(QDir::Files),
             QStringList{QFileInfo(donoDoLauncher).fileName()});

    // SIGTERM: the exit request, answered once the clean-up is done.
    ::kill(static_cast<pid_t>(launcher.pid()), SIGTERM);
    TV_ESPERAR(launcher.processo().state() == QProcess::NotRunning, 60000,
               QString::fromUtf8(lerArquivo(log)));
    const QString fim = saidas(launcher.processo());
    QVERIFY2(launcher.processo().exitStatus() == QProcess::NormalExit &&
                 launcher.processo().exitCode() == 0,
             qPrintable(u"exit %1: "_s.arg(launcher.processo().exitCode()) + fim));
    QVERIFY2(!QFile::exists(donoDoLauncher), qPrintable(grupos(suporte)));
    QVERIFY(lerArquivo(log).contains("main: saindo"));
}

void TestSobras::semSessaoGraficaDizUmaLinhaESai_data() {
    QTest::addColumn<QString>("plataforma"); // QT_QPA_PLATFORM; empty: unset
    QTest::addColumn<QString>("display");    // DISPLAY; empty: unset
    QTest::addColumn<QString>("linha");
    QTest::newRow("nada definido")
        << QString() << QString()
        << u"Tolvendo precisa de uma sessão gráfica: nem DISPLAY nem WAYLAND_DISPLAY está "
           u"definido."_s;
    QTest::newRow("xcb sem DISPLAY")
        << u"xcb"_s << QString()
        << u"Tolvendo precisa de uma sessão gráfica: a plataforma xcb pede DISPLAY, que não está "
           u"definido."_s;
    // Found only when Qt tries it: Qt's own warning may come first, our line ends the output.
    QTest::newRow("DISPLAY sem servidor")
        << QString() << u":9876"_s
        << u"Tolvendo precisa de uma sessão gráfica: a tela não respondeu (DISPLAY=\":9876\", "
           u"WAYLAND_DISPLAY=\"\")."_s;
}

void TestSobras::semSessaoGraficaDizUmaLinhaESai() {
    QFETCH(QString, plataforma);
    QFETCH(QString, display);
    QFETCH(QString, linha);
    if (!display.isEmpty() && lerArquivo(u"/proc/net/unix"_s).contains(".X11-unix/X9876"))
        QSKIP("an X server answers on :9876 here");
    AmbienteTeste amb;
    for (const char* nome : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        amb.remover(nome);
    if (!plataforma.isEmpty())
        amb.definir("QT_QPA_PLATFORM", plataforma);
    if (!display.isEmpty())
        amb.definir("DISPLAY", display);

    FilhoSozinho launcher(QStringLiteral(TOLVENDO_LAUNCHER), {});
    QVERIFY2(launcher.pid() > 0, qPrintable(launcher.processo().errorString()));
    TV_ESPERAR(launcher.processo().state() == QProcess::NotRunning, 60000,
               saidas(launcher.processo()));
    const QString erro = QString::fromUtf8(launcher.processo().readAllStandardError());
    QVERIFY2(launcher.processo().exitStatus() == QProcess::NormalExit &&
                 launcher.processo().exitCode() == 1,
             qPrintable(u"exit %1: "_s.arg(launcher.processo().exitCode()) + erro));
    QStringList linhas = erro.split(u'\n');
    linhas.removeAll(QString());
    if (display.isEmpty())
        QCOMPARE(linhas, QStringList{linha});
    else
        QCOMPARE(linhas.value(linhas.size() - 1), linha);
    QVERIFY2(!erro.contains(u"Reinstalling"_s), qPrintable(erro));
    const QByteArray log = lerArquivo(amb.suporte() + u"/motor.log"_s);
    QVERIFY2(log.contains(' ' + linha.toUtf8() + '\n'), log.constData());
}

QTEST_GUILESS_MAIN(TestSobras)
#include "test_sobras.moc"
