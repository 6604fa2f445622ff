// The brand gradient: its colours, stops and direction for a given box, and its opacity.
#include "ui/controles/aurora.h"

#include <QTest>

// Qt Test runs gradiente once for each row of gradiente_data, so opacity and box vary while stop
// positions and colours stay fixed.
class TestAurora : public QObject {
    Q_OBJECT
private slots:
    void gradiente_data();
    void gradiente();
};

void TestAurora::gradiente_data() {
    QTest::addColumn<qreal>("alfa");
    QTest::addColumn<QRectF>("caixa");
    QTest::addColumn<QPointF>("inicio");
    QTest::addColumn<QPointF>("fim");
    // The line runs from the left edge to the right, rising 22.5 % of the height either side of
    // the centre: 50 + 22.5 and 50 - 22.5.
    QTest::newRow("opaca") << 1.0 << QRectF(0, 0, 200, 100) << QPointF(0, 72.5)
                           << QPointF(200, 27.5);
    QTest::newRow("meia opacidade")
        << 0.5 << QRectF(0, 0, 200, 100) << QPointF(0, 72.5) << QPointF(200, 27.5);
    // Catches points that ignore the box's origin: the centre is at y = 40, and 9 either side
    // gives 49 and 31.
    QTest::newRow("caixa deslocada")
        << 1.0 << QRectF(10, 20, 40, 40) << QPointF(10, 49) << QPointF(50, 31);
}

void TestAurora::gradiente() {
    QFETCH(qreal, alfa);
    QFETCH(QRectF, caixa);
    QFETCH(QPointF, inicio);
    QFETCH(QPointF, fim);
    const QLinearGradient g = Aurora::comOpacidade(alfa).para(caixa);
    QCOMPARE(g.start(), inicio);
    QCOMPARE(g.finalStop(), fim);
    const QGradientStops paradas = g.stops();
    // A failed QCOMPARE returns here, so the loop never indexes past the stops.
    QCOMPARE(paradas.size(), 3);
    const qreal posicoes[] = {0, 0.52, 1};
    const QRgb cores[] = {0xFF19D3A2, 0xFF2F7BFF, 0xFF7C5CFF};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(paradas[i].first, posicoes[i]);
        const QColor c = paradas[i].second;
        // rgb() drops the alpha, so the half-opacity row matches the same colours.
        QCOMPARE(c.rgb(), QColor::fromRgba(cores[i]).rgb());
        // Alpha may be rounded when stored, but 8-bit rounding of 0.5 (128/255, about 0.502) would
        // fail.
        QVERIFY2(qAbs(c.alphaF() - alfa) < 0.001, qPrintable(QString::number(c.alphaF())));
    }
    QCOMPARE(Aurora().para(caixa).stops(), Aurora::comOpacidade(1).para(caixa).stops());
}

QTEST_MAIN(TestAurora)
#include "test_aurora.moc"
