// ctest-labels: base
// A test that needs a program ./dev installs fails when it is missing, and skips only when
// the developer's variable asks for it: the case below runs as a child of its own, needing a
// program that does not exist.
#include "support/componentes.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The program the child's case needs; "sh" when the variable is unset (as in the parent).
constexpr char kVariavelDoPrograma[] = "TV_PROGRAMA_EXIGIDO";
const QString kAusente = u"programa-que-nao-existe-tv"_s;

} // namespace

class TestComponentes : public QObject {
    Q_OBJECT
private slots:
    void exigido();
    void ausente_data();
    void ausente();
    void motivo_data();
    void motivo();
};

void TestComponentes::exigido() {
    TV_EXIGIR(Componentes::falta(qEnvironmentVariable(kVariavelDoPrograma, u"sh"_s)));
}

void TestComponentes::ausente_data() {
    QTest::addColumn<QString>("pular"); // the variable's value; "-" for unset
    QTest::addColumn<bool>("passa");
    QTest::addColumn<QString>("linha");
    const QString falha = u"FAIL!  : TestComponentes::exigido() "_s + kAusente +
                          u" is not installed (./dev installs what the tests need; with "
                          u"TOLVENDO_SKIP_MISSING=1 such a test skips instead)"_s;
    QTest::newRow("unset") << u"-"_s << false << falha;
    QTest::newRow("0") << u"0"_s << false << falha;
    QTest::newRow("empty") << QString() << false << falha;
    QTest::newRow("1") << u"1"_s << true
                       << u"SKIP   : TestComponentes::exigido() "_s + kAusente +
                              u" is not installed"_s;
}

void TestComponentes::ausente() {
    QFETCH(QString, pular);
    QFETCH(bool, passa);
    QFETCH(QString, linha);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kVariavelDoPrograma), kAusente);
    env.remove(QString::fromLatin1(Componentes::variavelParaPular));
    if (pular != u"-"_s)
        env.insert(QString::fromLatin1(Componentes::variavelParaPular), pular);
    QProcess filho;
    filho.setProcessEnvironment(env);
    filho.setProcessChannelMode(QProcess::MergedChannels);
    filho.start(QCoreApplication::applicationFilePath(), {u"exigido"_s});
    QVERIFY2(filho.waitForFinished(60000), qPrintable(filho.errorString()));
    const QString saida = QString::fromLocal8Bit(filho.readAll());
    QCOMPARE(filho.exitStatus(), QProcess::NormalExit);
    QVERIFY2((filho.exitCode() == 0) == passa, qPrintable(saida));
    QVERIFY2(saida.contains(linha), qPrintable(saida));
}

void TestComponentes::motivo_data() {
    QTest::addColumn<QString>("programa");
    QTest::addColumn<QString>("pacote");
    QTest::addColumn<QString>("porque");
    QTest::newRow("on the PATH") << u"sh"_s << QString() << QString();
    QTest::newRow("a path") << u"/bin/sh"_s << QString() << QString();
    QTest::newRow("a path, not executable")
        << u"%1"_s << u"chromium"_s << u"%1 is not installed (Debian package chromium)"_s;
    QTest::newRow("missing") << kAusente << QString() << kAusente + u" is not installed"_s;
    QTest::newRow("missing, its package")
        << kAusente << u"pacote-tv"_s
        << kAusente + u" is not installed (Debian package pacote-tv)"_s;
}

void TestComponentes::motivo() {
    QFETCH(QString, programa);
    QFETCH(QString, pacote);
    QFETCH(QString, porque);
    // "%1": a file of the test's own, not executable.
    QTemporaryFile arquivo;
    QVERIFY(arquivo.open());
    programa.replace(u"%1"_s, arquivo.fileName());
    porque.replace(u"%1"_s, arquivo.fileName());
    QCOMPARE(Componentes::falta(programa, pacote), porque);
}

QTEST_GUILESS_MAIN(TestComponentes)
#include "test_componentes.moc"
