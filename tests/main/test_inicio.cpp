// ctest-labels: main
// The run's duties as the launcher ties them: the start-up sweep, and on the last window's
// close the registry's programs killed before the application quits on its own.
#include "main/inicio.h"
#include "maquina/maquina.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/processos_teste.h"
#include "ui/tema.h"

#include <QApplication>
#include <QFontDatabase>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

using namespace Qt::Literals::StringLiterals;

class TestInicio : public QObject {
    Q_OBJECT
private slots:
    void raizComTemaEFontes();
    void fecharAUltimaJanelaMataOsProgramasESai();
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
}

void TestInicio::fecharAUltimaJanelaMataOsProgramasESai() {
    AmbienteTeste amb;
    QWidget janela;
    janela.show();
    Inicio::ligar(*qApp);
    const ProcessoVivoPtr sono =
        aguardar(Maquina::eu().rodar(u"sleep"_s, {u"300"_s}, amb.raiz(), u"teste"_s));
    QVERIFY2(sono->pid() > 0, qPrintable(sono->texto()));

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
    TV_ESPERAR(sono->exitCode().has_value(), 15000, sono->texto());
    const QByteArray log = lerArquivo(amb.suporte() + u"/motor.log"_s);
    QVERIFY2(log.contains("main: sobras varridas: 0 grupo(s)") && log.contains("main: saindo"),
             log.constData());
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
