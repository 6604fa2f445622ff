// ctest-labels: voz
// The showcase program's PNGs against the committed pictures (looked at by a person), within 2
// per channel; and the same arguments give the same bytes.
//
// To redraw a picture after a deliberate change, run the showcase with the row's arguments:
//     vitrine_orvi --saida tests/voz/orvi/<name>.png --semente 1 --estado ... --tempo ...
// (and --razao for the picture of a screen with a device pixel ratio).
#include "caminhos_de_teste.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs the showcase; the error text when it fails.
QString desenhar(const QStringList& argumentos, const QString& saida) {
    QProcess vitrine;
    // The output path is added last, so a row holds just the arguments that shape the picture.
    vitrine.start(QStringLiteral(TOLVENDO_VITRINE_ORVI),
                  argumentos + QStringList{u"--saida"_s, saida});
    // This is also false when the program could not be started, and errorString() then tells why.
    // The limit is three minutes.
    if (!vitrine.waitForFinished(180000))
        return u"did not finish: "_s + vitrine.errorString();
    // The exit code means something only after a normal exit, so a crash is tested for first. The
    // program's own error output goes into the text.
    if (vitrine.exitStatus() != QProcess::NormalExit || vitrine.exitCode() != 0)
        return u"exit %1: %2"_s.arg(vitrine.exitCode())
            .arg(QString::fromUtf8(vitrine.readAllStandardError()));
    // An empty text means success, which the tests check with isEmpty().
    return {};
}

} // namespace

class TestVitrineOrvi : public QObject {
    Q_OBJECT
private slots:
    void comoAsFigurasGuardadas_data();
    void comoAsFigurasGuardadas();
    void mesmosArgumentosMesmosBytes();
    void argumentosRuinsFalham();
};

void TestVitrineOrvi::comoAsFigurasGuardadas_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QStringList>("argumentos");
    const QStringList base{u"--largura"_s, u"800"_s,       u"--altura"_s,
                           u"600"_s,       u"--semente"_s, u"1"_s};
    // The name serves twice, as the row's label and as the file name of the committed picture, so
    // renaming a row means renaming its PNG.
    const auto linha = [&](const char* nome, QStringList mais) {
        QTest::newRow(nome) << QString::fromLatin1(nome) << base + mais;
    };
    linha("parado_4", {u"--estado"_s, u"parado"_s, u"--tempo"_s, u"4"_s});
    // Three moments of the same state and level, so that an error in the motion over time shows up
    // and not just one in a single pose.
    linha("falando_1.0",
          {u"--estado"_s, u"falando"_s, u"--fala"_s, u"0.6"_s, u"--tempo"_s, u"1.0"_s});
    linha("falando_2.5",
          {u"--estado"_s, u"falando"_s, u"--fala"_s, u"0.6"_s, u"--tempo"_s, u"2.5"_s});
    linha("falando_4.0",
          {u"--estado"_s, u"falando"_s, u"--fala"_s, u"0.6"_s, u"--tempo"_s, u"4.0"_s});
    linha("trabalhando_4", {u"--estado"_s, u"trabalhando"_s, u"--tempo"_s, u"4"_s});
    linha("dormindo_4", {u"--estado"_s, u"dormindo"_s, u"--tempo"_s, u"4"_s});
    // A screen of device pixel ratio 2: the same logical 800 x 600 in 1600 x 1200 pixels.
    linha("falando_4.0_razao_2", {u"--estado"_s, u"falando"_s, u"--fala"_s, u"0.6"_s, u"--tempo"_s,
                                  u"4.0"_s, u"--razao"_s, u"2"_s});
}

void TestVitrineOrvi::comoAsFigurasGuardadas() {
    QFETCH(QString, nome);
    QFETCH(QStringList, argumentos);
    QTemporaryDir pasta;
    const QString saida = pasta.filePath(nome + u".png"_s);
    const QString erro = desenhar(argumentos, saida);
    QVERIFY2(erro.isEmpty(), qPrintable(erro));

    // Both pictures are brought to the same 32-bit format, which the casts to QRgb below depend
    // on.
    const QImage feita = QImage(saida).convertToFormat(QImage::Format_ARGB32);
    const QString caminho = QStringLiteral(TOLVENDO_TESTS_DIR "/voz/orvi/") + nome + u".png"_s;
    const QImage guardada = QImage(caminho).convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(!guardada.isNull(), qPrintable(u"missing "_s + caminho));
    // Must come before the loops: they index both pictures with the size of the first. A drawn
    // picture that failed to load is 0 x 0 and also stops here.
    QCOMPARE(feita.size(), guardada.size());

    int diferentes = 0;
    int maior = 0;
    QPoint onde;
    for (int y = 0; y < feita.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(feita.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(guardada.constScanLine(y));
        for (int x = 0; x < feita.width(); ++x) {
            // The distance is the largest of the four channel differences, not their sum:
            // differences of 0, 2, 3 and 0 give 3 and count as a mismatch, while 2, 2, 2 and 2
            // give 2 and pass.
            const int d = std::max(
                {std::abs(qAlpha(a[x]) - qAlpha(b[x])), std::abs(qRed(a[x]) - qRed(b[x])),
                 std::abs(qGreen(a[x]) - qGreen(b[x])), std::abs(qBlue(a[x]) - qBlue(b[x]))});
            if (d > 2)
                ++diferentes;
            // Tracked even within the tolerance. The strict comparison keeps the first of several
            // equally large differences.
            if (d > maior) {
                maior = d;
                onde = QPoint(x, y);
            }
        }
    }
    QVERIFY2(diferentes == 0, qPrintable(u"%1 pixels differ by more than 2; the largest, %2, at "
                                         "(%3, %4)"_s.arg(diferentes)
                                             .arg(maior)
                                             .arg(onde.x())
                                             .arg(onde.y())));
}

// The two runs are separate processes, so nothing can be carried over from the first picture to
// the second.
void TestVitrineOrvi::mesmosArgumentosMesmosBytes() {
    QTemporaryDir pasta;
    const QStringList argumentos{u"--estado"_s,  u"falando"_s, u"--fala"_s,    u"0.6"_s,
                                 u"--voz"_s,     u"0.3"_s,     u"--tempo"_s,   u"2.5"_s,
                                 u"--semente"_s, u"7"_s,       u"--largura"_s, u"640"_s,
                                 u"--altura"_s,  u"480"_s};
    const QString um = pasta.filePath(u"um.png"_s);
    const QString outro = pasta.filePath(u"outro.png"_s);
    QString erro = desenhar(argumentos, um);
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
    erro = desenhar(argumentos, outro);
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
    QFile a(um), b(outro);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray bytes = a.readAll();
    // Without a minimum size, two empty files would count as equal.
    QVERIFY(bytes.size() > 1000);
    QVERIFY(bytes == b.readAll());
}

// An unknown state, a width of zero and a ratio below 1 must each give an error.
void TestVitrineOrvi::argumentosRuinsFalham() {
    QTemporaryDir pasta;
    const QString saida = pasta.filePath(u"x.png"_s);
    QVERIFY(!desenhar({u"--estado"_s, u"cantando"_s}, saida).isEmpty());
    QVERIFY(!desenhar({u"--largura"_s, u"0"_s}, saida).isEmpty());
    QVERIFY(!desenhar({u"--razao"_s, u"0.5"_s}, saida).isEmpty());
    // Checked once after all three runs, which share the path: none of them may leave a picture
    // behind.
    QVERIFY(!QFile::exists(saida));
}

QTEST_GUILESS_MAIN(TestVitrineOrvi)
#include "test_vitrine_orvi.moc"
