// ctest-labels: voz
// The resampler that cuts the microphone's stream into 40 ms frames: chunk sizes, odd bytes,
// leftovers, full-scale samples and the rounding of paraPcm16.
#include "voz/reamostrador.h"

#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

namespace {

QByteArray amostras(const std::vector<qint16>& valores) {
    QByteArray b(qsizetype(valores.size()) * 2, Qt::Uninitialized);
    for (std::size_t i = 0; i < valores.size(); ++i)
        qToLittleEndian<qint16>(valores[i], b.data() + 2 * i);
    return b;
}

// A ramp with a sign change every sample, so that any shift by a byte or a sample shows.
QByteArray rampa(int n, int inicio = 0) {
    std::vector<qint16> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int k = inicio + i;
        v[std::size_t(i)] = qint16((k % 2 ? -1 : 1) * (k * 37 % 30000));
    }
    return amostras(v);
}

qint16 amostra(const QByteArray& b, int i) {
    return qFromLittleEndian<qint16>(b.constData() + 2 * i);
}

} // namespace

class TestReamostrador : public QObject {
    Q_OBJECT
private slots:
    void quadrosPorPedaco_data() {
        QTest::addColumn<QList<int>>("pedacos");
        QTest::addColumn<QList<int>>("quadrosPorPedaco");
        QTest::addColumn<int>("sobra");
        QTest::newRow("1281 bytes: one frame, the odd byte ignored")
            << QList<int>{1281} << QList<int>{1} << 0;
        QTest::newRow("3 x 400 bytes: nothing yet")
            << QList<int>{400, 400, 400} << QList<int>{0, 0, 0} << 600;
        QTest::newRow("4 x 400 bytes: the fourth completes one, 160 samples kept")
            << QList<int>{400, 400, 400, 400} << QList<int>{0, 0, 0, 1} << 160;
        QTest::newRow("two frames in one chunk") << QList<int>{2560} << QList<int>{2} << 0;
        QTest::newRow("empty and single-byte chunks")
            << QList<int>{0, 1, 1280} << QList<int>{0, 0, 1} << 0;
    }
    void quadrosPorPedaco() {
        QFETCH(QList<int>, pedacos);
        QFETCH(QList<int>, quadrosPorPedaco);
        QFETCH(int, sobra);
        Reamostrador r;
        for (int i = 0; i < pedacos.size(); ++i) {
            const auto quadros =
                r.alimentar(rampa(pedacos[i] / 2) + QByteArray(pedacos[i] % 2, 'x'));
            QCOMPARE(quadros.size(), quadrosPorPedaco[i]);
            for (const QByteArray& q : quadros)
                QCOMPARE(q.size(), 1280);
        }
        QCOMPARE(int(r.saida.size()), sobra);
        // Ratio 1: every sample is consumed at once, so the input never holds any.
        QVERIFY(r.entrada.empty());
        QCOMPARE(r.posicao, 0.0);
    }

    // Ratio 1 scales by 32767/32768 and rounds: full scale loses one step, small values none.
    void valoresDeUmaAmostra_data() {
        QTest::addColumn<int>("entrada");
        QTest::addColumn<int>("saida");
        QTest::newRow("32767") << 32767 << 32766;
        QTest::newRow("-32768") << -32768 << -32767;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("-1") << -1 << -1;
        QTest::newRow("16384") << 16384 << 16384; // 16383.5 rounds away from zero
        QTest::newRow("-16384") << -16384 << -16384;
    }
    void valoresDeUmaAmostra() {
        QFETCH(int, entrada);
        QFETCH(int, saida);
        Reamostrador r;
        const auto quadros = r.alimentar(amostras(std::vector<qint16>(640, qint16(entrada))));
        QCOMPARE(quadros.size(), 1);
        QCOMPARE(int(amostra(quadros[0], 0)), saida);
        QCOMPARE(int(amostra(quadros[0], 639)), saida);
    }

    void paraPcm16LimitaEArredonda() {
        const QByteArray b =
            Reamostrador::paraPcm16({2.0, -3.0, 1.0, -1.0, 0.5 / 32767, -0.5 / 32767});
        QCOMPARE(b.size(), 12);
        QCOMPARE(int(amostra(b, 0)), 32767);
        QCOMPARE(int(amostra(b, 1)), -32767);
        QCOMPARE(int(amostra(b, 2)), 32767);
        QCOMPARE(int(amostra(b, 3)), -32767);
        QCOMPARE(int(amostra(b, 4)), 1);
        QCOMPARE(int(amostra(b, 5)), -1);
    }

    // Whatever the chunk sizes (odd ones too, as long as the stream itself is whole samples),
    // the frames are those of the stream taken in one piece.
    void pedacosAleatoriosDaoOsMesmosQuadros() {
        const QByteArray fluxo = rampa(640 * 25 + 311);
        Reamostrador inteiro;
        const auto esperados = inteiro.alimentar(fluxo);
        QCOMPARE(esperados.size(), 25);
        for (quint32 semente : {1u, 7u, 42u}) {
            QRandomGenerator acaso(semente);
            Reamostrador r;
            QList<QByteArray> quadros;
            qsizetype pos = 0;
            while (pos < fluxo.size()) {
                // Even sizes only: the microphone hands on whole samples.
                const qsizetype n =
                    std::min<qsizetype>(2 * acaso.bounded(1, 900), fluxo.size() - pos);
                quadros += r.alimentar(fluxo.mid(pos, n));
                pos += n;
            }
            QCOMPARE(quadros, esperados);
            QCOMPARE(int(r.saida.size()), 311);
        }
    }

    // A ratio above 1 averages input samples: 2 → each output sample is the mean of a pair.
    void razaoDoisFazMedias() {
        Reamostrador r;
        r.razao = 2;
        std::vector<qint16> v;
        for (int i = 0; i < 640; ++i) {
            v.push_back(1000);
            v.push_back(3000);
        }
        const auto quadros = r.alimentar(amostras(v));
        QCOMPARE(quadros.size(), 1);
        QCOMPARE(int(amostra(quadros[0], 0)), int(std::round(2000 / 32768.0 * 32767)));
        QVERIFY(r.entrada.empty());
    }
};

QTEST_GUILESS_MAIN(TestReamostrador)
#include "test_reamostrador.moc"
