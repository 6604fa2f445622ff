// ctest-labels: main
// The run's duties as the launcher ties them: the session and the other start-up steps in
// their order, the root following the session's appearance, and on the last window's close
// the registry's programs, and a daemon one of them left, killed before the application quits
// on its own.
#include "atualizacao/atualizador.h"
#include "base/costuras.h"
#include "fakes/servico_falso.h"
#include "main/inicio.h"
#include "maquina/maquina.h"
#include "nucleo/analytics.h"
#include "nucleo/api.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/processos_teste.h"
#include "ui/tema.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

using namespace Qt::Literals::StringLiterals;

class TestInicio : public QObject {
    Q_OBJECT
private slots:
    void raizComTemaEFontes();
    void raizNaAparenciaGuardada_data();
    void raizNaAparenciaGuardada();
    void partidaEFimDoApp();
    void semSessaoGrafica_data();
    void semSessaoGrafica();
};

void TestInicio::raizComTemaEFontes() {
    AmbienteTeste amb;
    std::unique_ptr<QWidget> raiz(Inicio::criarRaiz(nullptr));
    auto* tema = qobject_cast<Tema*>(raiz.get());
    QVERIFY(tema);
    QCOMPARE(&tema->cores(), &Cores::escuras());
    const QStringList familias = QFontDatabase::families();
    for (const QString& f : {u"Geist"_s, u"Geist Mono"_s, u"Unbounded"_s})
        QVERIFY2(familias.contains(f), qPrintable(f));
    QCOMPARE(QApplication::font().families().value(0), u"Geist"_s);
    QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), Cores::escuras().fundo.rgba());
    // Another palette on the root puts its theme in force for the whole application.
    tema->definirCores(Cores::claras());
    QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), Cores::claras().fundo.rgba());
    // The session's appearance is the root's.
    aguardar(SessaoApp::eu().trocarAparencia(Aparencia::escuro));
    QCOMPARE(&tema->cores(), &Cores::escuras());
    aguardar(SessaoApp::eu().trocarAparencia(Aparencia::claro));
    QCOMPARE(&tema->cores(), &Cores::claras());
    QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), Cores::claras().fundo.rgba());
    Guardar::fechar();
}

void TestInicio::raizNaAparenciaGuardada_data() {
    QTest::addColumn<QString>("guardada"); // empty: nothing stored
    QTest::addColumn<bool>("claras");
    QTest::newRow("claro") << u"claro"_s << true;
    QTest::newRow("nada guardado") << QString() << false;
    QTest::newRow("escuro") << u"escuro"_s << false;
    QTest::newRow("nome desconhecido") << u"azul"_s << false;
}

// As a new run finds it: the root, and the whole application's theme, are in the stored
// appearance's palette as soon as it is built, before any event is handled or the session
// starts.
void TestInicio::raizNaAparenciaGuardada() {
    QFETCH(QString, guardada);
    QFETCH(bool, claras);
    AmbienteTeste amb;
    // The session in the other palette, as an earlier start in this process left it.
    aguardar(SessaoApp::eu().trocarAparencia(claras ? Aparencia::escuro : Aparencia::claro));
    if (guardada.isEmpty())
        aguardar(Guardar::remover(u"aparencia"_s));
    else
        aguardar(Guardar::definirTexto(u"aparencia"_s, guardada));
    Guardar::fechar();
    std::unique_ptr<QWidget> raiz(Inicio::criarRaiz(nullptr));
    const Cores& esperadas = claras ? Cores::claras() : Cores::escuras();
    QCOMPARE(&qobject_cast<Tema*>(raiz.get())->cores(), &esperadas);
    QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), esperadas.fundo.rgba());
    raiz.reset();
    Guardar::fechar();
}

namespace {
// A loopback address where nothing listens: the cure's downloads fail at once.
QString enderecoMorto() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost))
        qFatal("no loopback port");
    return u"http://127.0.0.1:%1"_s.arg(s.serverPort());
}
} // namespace

void TestInicio::partidaEFimDoApp() {
    AmbienteTeste amb;
    Guardar::fechar();
    ServicoFalso servico;
    servico.imitarServico();
    servico.usarComoServico();
    const QString morto = enderecoMorto();
    costuras().siteDoNode = morto;
    costuras().repositorioDoFlutter = morto + u"/flutter.git"_s;
    const QString log = amb.suporte() + u"/motor.log"_s;
    bool ponte = false;
    bool curadoAntes = false;
    costuras().instalarPonte = [&]() -> QCoro::Task<QStringList> {
        ponte = true;
        curadoAntes = lerArquivo(log).contains("autocura: ");
        co_return QStringList{};
    };
    // A preferences file that Qt's INI reader finds malformed, holding a setting that changes
    // nothing here.
    const QByteArray malformado = "[General\nnivel=maximo\n";
    escreverArquivo(Guardar::caminho(), malformado);
    QWidget janela;
    janela.show();
    Inicio::ligar(*qApp);

    // No session stored: it ends out, says so in one line, and analytics opens with it.
    TV_ESPERAR(lerArquivo(log).contains("main: sobras varridas") && ponte &&
                   Atualizador::eu().iniciado(),
               240000, QString::fromUtf8(lerArquivo(log)));
    QCOMPARE(SessaoApp::eu().estado(), EstadoSessao::fora);
    QVERIFY2(lerArquivo(log).contains("startup: pareado=false estado=fora modo=sessao "
                                      "temSessao=false temChave=false cofreVolatil=false\n"),
             lerArquivo(log).constData());
    // The cure ran before the bridge was installed.
    QVERIFY2(curadoAntes, lerArquivo(log).constData());
    // The malformed file went aside as it was, said in the log before the session's line.
    const QString aParte =
        arquivoQueContem(QFileInfo(Guardar::caminho()).absolutePath(), malformado);
    QVERIFY2(aParte.contains(u".ilegivel-"_s), qPrintable(aParte));
    QCOMPARE(lerArquivo(aParte), malformado);
    const QByteArray linhaAParte = "guardado como \"" + aParte.toUtf8() + '"';
    QVERIFY2(lerArquivo(log).contains(linhaAParte) &&
                 lerArquivo(log).indexOf(linhaAParte) < lerArquivo(log).indexOf("startup: "),
             lerArquivo(log).constData());
    const QJsonArray fila =
        QJsonDocument::fromJson(Guardar::texto(u"analytics_fila"_s).toUtf8()).array();
    QCOMPARE(fila.size(), 1);
    QCOMPARE(fila[0][u"nome"_s].toString(), u"app_aberto"_s);
    QCOMPARE(fila[0][u"props"_s].toObject(),
             (QJsonObject{{u"tela"_s, u"entrar"_s}, {u"plano"_s, u"fora"_s}}));
    // The lost-session hook is the session's from now on.
    QVERIFY(Api::aoPerderSessao);

    const ProcessoVivoPtr sono =
        aguardar(Maquina::eu().rodar(u"sleep"_s, {u"300"_s}, amb.raiz(), u"teste"_s));
    QVERIFY2(sono->pid() > 0, qPrintable(sono->texto()));
    // An event the settings file does not hold yet: left for the exit to write.
    Analytics::evento(u"tela_aberta"_s, {{u"tela"_s, u"fim"_s}});
    // A command that daemonises: what it leaves is in no tree or group of this run.
    const QString arquivoDoDaemon = amb.raiz() + u"/daemon.pid"_s;
    const ProcessoVivoPtr demoniza = aguardar(Maquina::eu().rodar(
        u"sh"_s, {scriptQueDemoniza(amb.raiz()), arquivoDoDaemon}, amb.raiz(), u"teste"_s));
    qint64 daemon = 0;
    TV_ESPERAR((daemon = lerArquivo(arquivoDoDaemon).trimmed().toLongLong()) > 1, 30000,
               demoniza->texto());
    QVERIFY2(processoVivo(daemon), qPrintable(estadoDe({daemon})));

    QTimer::singleShot(0, &janela, &QWidget::close);
    // Gives up on a stuck exit instead of hanging the suite.
    QTimer limite;
    limite.setSingleShot(true);
    connect(&limite, &QTimer::timeout, [] { qFatal("the application did not quit"); });
    limite.start(120000);
    QCOMPARE(QApplication::exec(), 0);
    limite.stop();

    // Quitting came after the exit duties: the program was killed (its exit may still be on
    // its way to us), the start-up had its say.
    QVERIFY2(!processoVivo(sono->pid()), qPrintable(estadoDe({sono->pid()})));
    QVERIFY2(!processoVivo(daemon), qPrintable(estadoDe({daemon})));
    TV_ESPERAR(sono->exitCode().has_value(), 15000, sono->texto());
    const QByteArray fim = lerArquivo(log);
    QVERIFY2(fim.contains("main: sobras varridas: 0 grupo(s)") &&
                 fim.contains("main: sobras marcadas: ") && fim.contains("main: saindo") &&
                 fim.contains(" processo(s) desta execução derrubados na saída"),
             fim.constData());
    // The file holds what analytics queued and what the malformed file gave, which stays aside.
    QSettings arquivo(Guardar::caminho(), QSettings::IniFormat);
    const QJsonArray gravada =
        QJsonDocument::fromJson(arquivo.value(u"analytics_fila"_s).toString().toUtf8()).array();
    QCOMPARE(gravada.size(), 2);
    QCOMPARE(gravada[0][u"nome"_s].toString(), u"app_aberto"_s);
    QCOMPARE(gravada[1][u"props"_s].toObject(), (QJsonObject{{u"tela"_s, u"fim"_s}}));
    QCOMPARE(arquivo.value(u"nivel"_s).toString(), u"maximo"_s);
    QCOMPARE(lerArquivo(aParte), malformado);
    Api::aoPerderSessao = {};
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
