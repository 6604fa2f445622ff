// ctest-labels: main janela
// ctest-timeout: 600
// The real launcher on a real X server (Xvfb, 1920 × 1080) with a real window manager
// (openbox): one window named "Tolvendo" of 1280 × 840 appears, a screenshot of the screen is
// kept for a person to look at, and SIGTERM ends it with 0 leaving nothing of its group behind.
// Also: `cmake --install` lays out the desktop entry, the app icon and the script that registers
// them beside the program, and the entry passes desktop-file-validate; registered for a user
// from a folder whose path needs quoting, the desktop (gtk-launch) finds the entry by its name
// and starts that folder's program, whose window shows the app's icon.
#include "agente/motor/partida.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/processos_teste.h"
#include "support/servidor_x.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <cstring>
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

} // namespace

class TestLauncherX11 : public QObject {
    Q_OBJECT
public:
    explicit TestLauncherX11(QString semX) : m_semX(std::move(semX)) {}

private slots:
    void umaJanelaEFimLimpo();
    void entradaDoDesktopValida();
    void instalacaoComEntradaEIcone();
    void entradaRegistradaAbreOPrograma();
    void programaDaBuildAchaOAgente();

private:
    QString m_semX;
};

void TestLauncherX11::umaJanelaEFimLimpo() {
    TV_EXIGIR(m_semX);
    TV_EXIGIR(Componentes::falta(u"openbox"_s));
    TV_EXIGIR(Componentes::falta(u"xdotool"_s));
    ClienteX x;
    OpenboxDeTeste gerente;
    TV_ESPERAR(x.temGerente(), 20000, gerente.erro());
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
    const QList<qint64> sobras = processosDoGrupo(launcher.pid());
    QVERIFY2(sobras.isEmpty(), qPrintable(estadoDe(sobras)));
}

void TestLauncherX11::entradaDoDesktopValida() {
    TV_EXIGIR(Componentes::falta(u"desktop-file-validate"_s, u"desktop-file-utils"_s));
    int codigo = -1;
    const QString saida = rodar(QStandardPaths::findExecutable(u"desktop-file-validate"_s),
                                {QStringLiteral(TOLVENDO_ENTRADA_DESKTOP)}, &codigo);
    QVERIFY2(codigo == 0 && saida.trimmed().isEmpty(), qPrintable(saida));
}

// `cmake --install` of this build lays out, beside the program, the desktop entry and the app
// icon in the hicolor theme under the name the entry gives.
void TestLauncherX11::instalacaoComEntradaEIcone() {
    AmbienteTeste amb;
    const QString prefixo = amb.raiz() + u"/instalado"_s;
    int codigo = -1;
    const QString saida = rodar(QStandardPaths::findExecutable(u"cmake"_s),
                                {u"--install"_s, QStringLiteral(TOLVENDO_BUILD_DIR), u"--prefix"_s,
                                 prefixo, u"--component"_s, u"app"_s},
                                &codigo);
    QVERIFY2(codigo == 0, qPrintable(saida));
    const QString pasta = prefixo + u"/Tolvendo"_s;
    QVERIFY(QFileInfo(pasta + u"/tolvendo"_s).isExecutable());

    const QString entrada = pasta + u"/share/applications/tolvendo.desktop"_s;
    QVERIFY2(QFile::exists(entrada), qPrintable(saida));
    QSettings lida(entrada, QSettings::IniFormat);
    lida.beginGroup(u"Desktop Entry"_s);
    QCOMPARE(lida.value(u"Name"_s).toString(), u"Tolvendo"_s);
    QCOMPARE(lida.value(u"Type"_s).toString(), u"Application"_s);
    // The entry starts the installed program and names the installed icon.
    QCOMPARE(lida.value(u"Exec"_s).toString().section(u' ', 0, 0), u"tolvendo"_s);
    const QString icone = lida.value(u"Icon"_s).toString();
    QVERIFY(!icone.isEmpty());
    // The app's own mark, the one the side bar shows.
    QImage imagem(pasta + u"/share/icons/hicolor/64x64/apps/"_s + icone + u".png"_s);
    QVERIFY2(!imagem.isNull(), qPrintable(icone));
    QCOMPARE(imagem.size(), QSize(64, 64));
    QCOMPARE(imagem.convertToFormat(QImage::Format_ARGB32),
             QImage(u":/assets/marca/simbolo.png"_s).convertToFormat(QImage::Format_ARGB32));
    QVERIFY(QFileInfo(pasta + u"/registrar-no-desktop.sh"_s).isExecutable());

    if (Componentes::falta(u"desktop-file-validate"_s, u"desktop-file-utils"_s).isEmpty()) {
        const QString validada =
            rodar(QStandardPaths::findExecutable(u"desktop-file-validate"_s), {entrada}, &codigo);
        QVERIFY2(codigo == 0 && validada.trimmed().isEmpty(), qPrintable(validada));
    }
}

// The install, moved to a folder whose path holds a space, quotes, a dollar, a percent sign
// and a backslash, registered for the user by its script: the entry lands in the user's XDG
// applications folder with the program's absolute path, the icon in the user's hicolor theme,
// and gtk-launch, which looks entries up by name as menus do, starts that program.
void TestLauncherX11::entradaRegistradaAbreOPrograma() {
    TV_EXIGIR(m_semX);
    TV_EXIGIR(Componentes::falta(u"openbox"_s));
    TV_EXIGIR(Componentes::falta(u"xdotool"_s));
    TV_EXIGIR(Componentes::falta(u"gtk-launch"_s, u"libgtk-3-bin"_s));
    AmbienteTeste amb;
    int codigo = -1;
    const QString instalado = amb.raiz() + u"/instalado"_s;
    const QString saida = rodar(QStandardPaths::findExecutable(u"cmake"_s),
                                {u"--install"_s, QStringLiteral(TOLVENDO_BUILD_DIR), u"--prefix"_s,
                                 instalado, u"--component"_s, u"app"_s},
                                &codigo);
    QVERIFY2(codigo == 0, qPrintable(saida));
    const QString pasta = amb.raiz() + u"/Meus \"apps\" $HOME 100% \\ `x`/Tolvendo"_s;
    QVERIFY(QDir().mkpath(QFileInfo(pasta).path()));
    QVERIFY(QDir().rename(instalado + u"/Tolvendo"_s, pasta));

    amb.remover("XDG_DATA_HOME");
    amb.definir("XDG_DATA_DIRS", amb.raiz() + u"/nenhum"_s);
    const QString registro = rodar(u"/bin/sh"_s, {pasta + u"/registrar-no-desktop.sh"_s}, &codigo);
    QVERIFY2(codigo == 0, qPrintable(registro));
    const QString dados = amb.casa() + u"/.local/share"_s;
    const QString entrada = dados + u"/applications/tolvendo.desktop"_s;
    QVERIFY2(QFile::exists(entrada), qPrintable(registro));
    QVERIFY(QFile::exists(dados + u"/icons/hicolor/64x64/apps/tolvendo.png"_s));
    if (Componentes::falta(u"desktop-file-validate"_s, u"desktop-file-utils"_s).isEmpty()) {
        const QString validada =
            rodar(QStandardPaths::findExecutable(u"desktop-file-validate"_s), {entrada}, &codigo);
        QVERIFY2(codigo == 0 && validada.trimmed().isEmpty(), qPrintable(validada));
    }

    ClienteX x;
    OpenboxDeTeste gerente;
    TV_ESPERAR(x.temGerente(), 20000, gerente.erro());

    amb.definir("TOLVENDO_URL", u"http://127.0.0.1:9"_s);
    amb.definir("QT_QPA_PLATFORM", u"xcb"_s);
    // The program outlives gtk-launch and keeps its output: a file, not a pipe that closes
    // under it.
    const QString saidaDoPrograma = amb.raiz() + u"/saida-do-programa.txt"_s;
    QProcess gtkLaunch;
    gtkLaunch.setStandardOutputFile(saidaDoPrograma);
    gtkLaunch.setStandardErrorFile(saidaDoPrograma, QIODevice::Append);
    gtkLaunch.start(QStandardPaths::findExecutable(u"gtk-launch"_s), {u"tolvendo"_s});
    QVERIFY(gtkLaunch.waitForFinished(30000));
    const auto visto = [&] {
        return QString::fromUtf8(lerArquivo(saidaDoPrograma) + "\n" + lerArquivo(entrada));
    };
    QVERIFY2(gtkLaunch.exitStatus() == QProcess::NormalExit && gtkLaunch.exitCode() == 0,
             qPrintable(visto()));

    const QString xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    QStringList janelas;
    TV_ESPERAR(
        (janelas = rodar(xdotool, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Tolvendo$"_s})
                       .split(u'\n', Qt::SkipEmptyParts))
                .size() == 1,
        120000, janelas.join(u' ') + visto());
    const xcb_window_t janela = janelas[0].toUInt();
    const qint64 pid = rodar(xdotool, {u"getwindowpid"_s, janelas[0]}).trimmed().toLongLong();
    QVERIFY(pid > 0);
    auto terminar = qScopeGuard([pid] { ::kill(static_cast<pid_t>(pid), SIGKILL); });
    // The program of the moved folder, by the absolute path the entry gave.
    QCOMPARE(QFileInfo(u"/proc/%1/exe"_s.arg(pid)).symLinkTarget(),
             QFileInfo(pasta + u"/tolvendo"_s).canonicalFilePath());

    // The window carries the app's mark: _NET_WM_ICON starts with its width and height.
    QByteArray icone;
    TV_ESPERAR((icone = x.propriedade(janela, "_NET_WM_ICON", XCB_ATOM_CARDINAL)).size() >= 8,
               30000, u"no _NET_WM_ICON"_s);
    quint32 lados[2];
    std::memcpy(lados, icone.constData(), sizeof lados);
    QCOMPARE(lados[0], 64u);
    QCOMPARE(lados[1], 64u);

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    TV_ESPERAR(!processoVivo(pid), 60000, u"pid %1 still runs"_s.arg(pid));
    terminar.dismiss();
}

// The build tree's program is not an installed folder: it also looks for the agent in the
// checkout's tools/, which an info.json beside it would stop.
void TestLauncherX11::programaDaBuildAchaOAgente() {
    const QString pasta = QFileInfo(QStringLiteral(TOLVENDO_LAUNCHER)).absolutePath();
    QVERIFY(!QFile::exists(pasta + u"/info.json"_s));
    const QStringList lugares = PartidaDoAgente::lugaresDoAgente(pasta);
    QVERIFY2(lugares.size() == 2 && lugares[1].endsWith(u"/tools/node_modules/.bin/opencode"_s),
             qPrintable(lugares.join(u", "_s)));
}

int main(int argc, char** argv) {
    return rodarSobX<TestLauncherX11>(argc, argv);
}

#include "test_launcher_x11.moc"
