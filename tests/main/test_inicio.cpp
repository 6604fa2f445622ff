// ctest-labels: main
// The run's duties as the launcher ties them: the start-up sweep, and on the last window's
// close the registry's programs killed before the application quits on its own.
#include "main/inicio.h"
#include "maquina/maquina.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/processos_teste.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

class TestInicio : public QObject {
    Q_OBJECT
private slots:
    void fecharAUltimaJanelaMataOsProgramasESai();
};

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

QTEST_MAIN(TestInicio)
#include "test_inicio.moc"
