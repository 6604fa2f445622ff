// ctest-labels: ui
// The character view: a still figure without the ticker; with it, one motion step per tick
// timed by the clock, a stall counted as 0.05 s and a clock going back as 0.
#include "base/relogio.h"
#include "cena_do_orvi.h"
#include "support/esperar.h"
#include "ui/voz/orvi.h"

#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

Orvi::Fonte fonte(EstadoOrvi estado, double fala = 0) {
    return [estado, fala] { return LeituraDoOrvi{estado, fala, 0}; };
}

QString estadoDa(const Orvi& v) {
    return QStringLiteral("tempo %1, %2 frames")
        .arg(v.anima().tempo, 0, 'g', 17)
        .arg(v.repinturas());
}

} // namespace

class TestOrvi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void semAnimarFicaParado();
    void semAnimarReleAoMudar();
    void tiqueSegueORelogio();
    void destruirSoltaTudo();
};

void TestOrvi::initTestCase() {
    QVERIFY(registrarGeistMono());
}

void TestOrvi::cleanup() {
    Relogio::soltar();
}

void TestOrvi::semAnimarFicaParado() {
    Orvi v(fonte(EstadoOrvi::parado), false, 4.0);
    v.resize(400, 300);
    v.show();
    QVERIFY(v.findChildren<QTimer*>().isEmpty());
    QCOMPARE(v.anima().relogio, 4.0);
    const QImage antes = v.grab().toImage();
    QTest::qWait(300);
    const QImage depois = v.grab().toImage();
    QVERIFY(antes == depois);
    QCOMPARE(v.anima().relogio, 4.0);
    QCOMPARE(v.repinturas(), 0);
    // The figure is there, switched on.
    QVERIFY(antes.pixel(200, 150) != antes.pixel(0, 0));
}

void TestOrvi::semAnimarReleAoMudar() {
    Orvi v(fonte(EstadoOrvi::parado), false, 4.0);
    v.resize(400, 300);
    v.show();
    const double tempo = v.anima().tempo;
    v.atualizar(fonte(EstadoOrvi::falando, 0.7));
    QCOMPARE(v.anima().estado, EstadoOrvi::falando);
    QCOMPARE(v.anima().nivelOrvi, 0.7);
    QCOMPARE(v.anima().tempo, tempo);
    QCOMPARE(v.repinturas(), 1);
}

void TestOrvi::tiqueSegueORelogio() {
    Relogio::fixar(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));
    Orvi v(fonte(EstadoOrvi::falando, 0.5), true, 0);
    v.resize(200, 150);
    v.show();
    QCOMPARE(v.findChildren<QTimer*>().size(), 1);

    // First ticks: no elapsed time seen yet, so exactly 1/60; then the clock stands still.
    Relogio::avancar(10);
    TV_ESPERAR(v.repinturas() >= 3, 10000, estadoDa(v));
    QCOMPARE(v.anima().tempo, 1.0 / 60);
    QCOMPARE(v.anima().estado, EstadoOrvi::falando);

    // A stall of a second is one step of 0.05 s.
    int quadros = v.repinturas();
    Relogio::avancar(1000);
    TV_ESPERAR(v.repinturas() >= quadros + 3, 10000, estadoDa(v));
    QCOMPARE(v.anima().tempo, 1.0 / 60 + 0.05);

    // A clock going back gives no step, and the next one counts from where it went.
    quadros = v.repinturas();
    Relogio::avancar(-500);
    TV_ESPERAR(v.repinturas() >= quadros + 3, 10000, estadoDa(v));
    QCOMPARE(v.anima().tempo, 1.0 / 60 + 0.05);
    quadros = v.repinturas();
    Relogio::avancar(20);
    TV_ESPERAR(v.repinturas() >= quadros + 3, 10000, estadoDa(v));
    QVERIFY2(std::abs(v.anima().tempo - (1.0 / 60 + 0.05 + 0.02)) < 1e-12, qPrintable(estadoDa(v)));
}

// The ticker, the motion, the painter and the atlas go with the view; the sanitizers' leak
// check fails the run otherwise.
void TestOrvi::destruirSoltaTudo() {
    auto* v = new Orvi(fonte(EstadoOrvi::parado), true, 0);
    v->resize(200, 150);
    v->show();
    const QPointer<QTimer> quadros = v->findChild<QTimer*>();
    QVERIFY(quadros);
    TV_ESPERAR(v->repinturas() >= 2, 10000, estadoDa(*v));
    delete v;
    QVERIFY(!quadros);
}

QTEST_MAIN(TestOrvi)
#include "test_orvi.moc"
