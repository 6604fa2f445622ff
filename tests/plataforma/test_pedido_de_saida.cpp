// ctest-labels: plataforma
// The exit request in a program of its own: each of SIGTERM, SIGINT and SIGHUP calls the
// listener once, on the loop, and the program ends with 0 only once the listener answers; a
// second signal meanwhile does not end it early; without a listener it ends at once with 0.
#include "support/esperar.h"
#include "support/processos_teste.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

QString saida(FilhoSozinho& f) {
    return QString::fromUtf8(f.processo().readAllStandardOutput());
}

} // namespace

class TestPedidoDeSaida : public QObject {
    Q_OBJECT
private slots:
    void ouvinteAtendeAntesDoFim_data();
    void ouvinteAtendeAntesDoFim();
    void semOuvinteTerminaJa();
};

void TestPedidoDeSaida::ouvinteAtendeAntesDoFim_data() {
    QTest::addColumn<int>("sinal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestPedidoDeSaida::ouvinteAtendeAntesDoFim() {
    QFETCH(int, sinal);
    QTemporaryDir pasta;
    const QString solta = pasta.filePath(u"solta"_s);
    FilhoSozinho app(QStringLiteral(TOLVENDO_APP_PEDE_SAIDA), {u"ouvinte"_s, solta});
    QString visto;
    TV_ESPERAR((visto += saida(app)).contains(u"pronto\n"_s), 30000, visto);
    ::kill(static_cast<pid_t>(app.pid()), sinal);
    TV_ESPERAR((visto += saida(app)).contains(u"ouvinte 1\n"_s), 30000, visto);
    // Another request while the first is answered: it waits for that answer.
    ::kill(static_cast<pid_t>(app.pid()), SIGTERM);
    // The listener holds its answer: the program lives on until the test releases it.
    QTest::qWait(500);
    visto += saida(app);
    QVERIFY2(app.processo().state() == QProcess::Running, qPrintable(visto));
    QVERIFY2(!visto.contains(u"ouvinte 2"_s), qPrintable(visto));
    QFile arquivo(solta);
    QVERIFY(arquivo.open(QIODevice::WriteOnly));
    arquivo.close();
    TV_ESPERAR(app.processo().state() == QProcess::NotRunning, 30000, visto + saida(app));
    visto += saida(app);
    QCOMPARE(app.processo().exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.processo().exitCode(), 0);
    QVERIFY2(visto.endsWith(u"ouvinte 1\nfim 0\n"_s), qPrintable(visto));
}

void TestPedidoDeSaida::semOuvinteTerminaJa() {
    FilhoSozinho app(QStringLiteral(TOLVENDO_APP_PEDE_SAIDA), {u"sem"_s});
    QString visto;
    TV_ESPERAR((visto += saida(app)).contains(u"pronto\n"_s), 30000, visto);
    ::kill(static_cast<pid_t>(app.pid()), SIGTERM);
    TV_ESPERAR(app.processo().state() == QProcess::NotRunning, 30000, visto + saida(app));
    QCOMPARE(app.processo().exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.processo().exitCode(), 0);
    QVERIFY((visto + saida(app)).endsWith(u"fim 0\n"_s));
}

QTEST_GUILESS_MAIN(TestPedidoDeSaida)
#include "test_pedido_de_saida.moc"
