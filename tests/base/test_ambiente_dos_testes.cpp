// ctest-labels: base
// What every test program runs with comes from the build, so that `ctest -R one_test` runs it
// as the whole suite does: the offscreen platform, the fixed time zone and, in a sanitizer
// build, the options that make leaks fail a test while the system libraries' own are
// suppressed.
#include "caminhos_de_teste.h"

#include <QFile>
#include <QTest>
#include <QTimeZone>

using namespace Qt::Literals::StringLiterals;

class TestAmbienteDosTestes : public QObject {
    Q_OBJECT
private slots:
    void plataformaEFuso();
    void opcoesDosSanitizadores_data();
    void opcoesDosSanitizadores();
};

void TestAmbienteDosTestes::plataformaEFuso() {
    QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), u"offscreen"_s);
    QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("America/Sao_Paulo"));
}

void TestAmbienteDosTestes::opcoesDosSanitizadores_data() {
    QTest::addColumn<QByteArray>("variavel");
    QTest::addColumn<QByteArray>("opcao");
    QTest::newRow("vazamentos contam")
        << QByteArray("ASAN_OPTIONS") << QByteArray("detect_leaks=1");
    QTest::newRow("erro para") << QByteArray("ASAN_OPTIONS") << QByteArray("abort_on_error=1");
    QTest::newRow("comportamento indefinido para")
        << QByteArray("UBSAN_OPTIONS") << QByteArray("halt_on_error=1");
    QTest::newRow("pilha do indefinido")
        << QByteArray("UBSAN_OPTIONS") << QByteArray("print_stacktrace=1");
    QTest::newRow("supressoes do projeto")
        << QByteArray("LSAN_OPTIONS")
        << QByteArray("suppressions=" TOLVENDO_TESTS_DIR "/lsan.supp");
}

void TestAmbienteDosTestes::opcoesDosSanitizadores() {
#ifndef __SANITIZE_ADDRESS__
    QSKIP("a build without sanitizers");
#endif
    QFETCH(QByteArray, variavel);
    QFETCH(QByteArray, opcao);
    const QList<QByteArray> opcoes = qgetenv(variavel.constData()).split(':');
    QVERIFY2(opcoes.contains(opcao), qgetenv(variavel.constData()).constData());
    if (opcao.startsWith("suppressions=")) {
        QFile arquivo(QString::fromUtf8(opcao.mid(opcao.indexOf('=') + 1)));
        QVERIFY2(arquivo.open(QIODevice::ReadOnly), qPrintable(arquivo.fileName()));
        // The session bus library's leaks, which test_janela_x11 meets, among them.
        QVERIFY(arquivo.readAll().contains("leak:libdbus"));
    }
}

QTEST_GUILESS_MAIN(TestAmbienteDosTestes)
#include "test_ambiente_dos_testes.moc"
