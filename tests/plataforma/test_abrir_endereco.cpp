// ctest-labels: plataforma
// The web address opener: only http and https addresses reach the seam (and so the desktop's
// opener), and the seam's answer is passed back.
#include "base/costuras.h"
#include "plataforma/abrir_endereco.h"
#include "support/costuras_teste.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Both tests replace the abrirEndereco seam with a lambda, so the call is observed without a
// desktop opener taking part. soWeb looks at which addresses get as far as the lambda, and
// respostaDoAbridor at what comes back from it.
class TestAbrirEndereco : public QObject {
    Q_OBJECT
private slots:
    void soWeb_data();
    void soWeb();
    void respostaDoAbridor();
};

void TestAbrirEndereco::soWeb_data() {
    QTest::addColumn<QString>("endereco");
    QTest::addColumn<bool>("entregue");
    // The entregue column is used twice: as the expected return value and as whether the seam is
    // called at all.
    QTest::newRow("local http") << u"http://localhost:5173"_s << true;
    QTest::newRow("https, upper-case scheme") << u"HTTPS://exemplo.com/a?b=1"_s << true;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("custom scheme") << u"vscode://file/x"_s << false;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
    // The scheme is a valid one here, so this row shows that an address also needs a host.
    QTest::newRow("no host") << u"http:///x"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestAbrirEndereco::soWeb() {
    QFETCH(QString, endereco);
    QFETCH(bool, entregue);
    CosturasDeTeste restaurar;
    QList<QUrl> abertos;
    // The lambda answers true to everything, so a false result in soWeb has to come from
    // abrirEndereco itself.
    costuras().abrirEndereco = [&abertos](const QUrl& u) {
        abertos << u;
        return true;
    };
    QCOMPARE(Plataforma::abrirEndereco(QUrl(endereco)), entregue);
    QCOMPARE(abertos.size(), entregue ? 1 : 0);
    if (entregue)
        QCOMPARE(abertos.constFirst(), QUrl(endereco));
}

void TestAbrirEndereco::respostaDoAbridor() {
    CosturasDeTeste restaurar;
    costuras().abrirEndereco = [](const QUrl&) { return false; };
    QVERIFY(!Plataforma::abrirEndereco(QUrl(u"http://localhost:1"_s)));
}

QTEST_GUILESS_MAIN(TestAbrirEndereco)
#include "test_abrir_endereco.moc"
