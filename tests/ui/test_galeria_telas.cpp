// ctest-labels: ui
// ctest-timeout: 900
// Every screen of the gallery at the smallest window (960 x 640) and on a laptop (1366 x 768),
// in Portuguese, English and Spanish, in both palettes: each text reads against what lies behind
// it and shows whole unless its view cuts it by design. Drawn by the optimised build's gallery
// (the matrix is six times the screens), whose path the build gives.
#include "achados_da_galeria.h"
#include "support/esperar.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestGaleriaTelas : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cadaTelaNosDoisTamanhosENosTresIdiomas();
};

namespace {

QString programa() {
    return qEnvironmentVariable("TOLVENDO_GALERIA_OTIMIZADA");
}

} // namespace

void TestGaleriaTelas::initTestCase() {
    // A missing program is a broken build step, never a pass: ./dev test builds it before the
    // tests.
    QVERIFY2(QFileInfo(programa()).isExecutable(),
             qPrintable(u"the optimised gallery is missing: %1 (./dev test builds it in its "
                        u"\"optimised build\" phase)"_s.arg(programa())));
}

void TestGaleriaTelas::cadaTelaNosDoisTamanhosENosTresIdiomas() {
    QProcess lista;
    lista.start(programa(), {u"--matriz"_s, u"--listar"_s});
    QVERIFY(lista.waitForFinished(60000));
    QCOMPARE(lista.exitCode(), 0);
    const QStringList nomes =
        QString::fromUtf8(lista.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Every screen scene, each at both sizes in the three languages.
    for (const QString& cena : {u"casca"_s, u"inicio"_s, u"tela_projetos"_s, u"tela-entrar"_s,
                                u"tela_uso_plano"_s, u"tela_conta_plano"_s, u"tela_lojas"_s,
                                u"tela_maquina_pronta"_s, u"conversa_aba"_s, u"publicar"_s})
        for (const QString& tamanho : {u"960x640"_s, u"1366x768"_s})
            for (const QString& idioma : {u"pt"_s, u"en"_s, u"es"_s})
                QVERIFY2(nomes.contains(u"%1-%2-%3"_s.arg(cena, tamanho, idioma)),
                         qPrintable(u"%1-%2-%3"_s.arg(cena, tamanho, idioma)));
    QCOMPARE(nomes.size() % 6, 0);

    QTemporaryDir dir;
    const QString pasta = dir.filePath(u"figuras"_s);
    constexpr int partes = 4;
    const QStringList falhas = galeria_teste::rodarEmPartes(programa(), {u"--matriz"_s, pasta},
                                                            partes, dir.path(), 780000);
    QVERIFY2(falhas.isEmpty(), qPrintable(falhas.join(u'\n')));

    QStringList esperados;
    for (const QString& n : nomes)
        esperados << n + u"-escuro.png"_s << n + u"-claro.png"_s;
    QStringList escritos = QDir(pasta).entryList(QDir::Files);
    escritos.sort();
    esperados.sort();
    QCOMPARE(escritos, esperados);
    // Each at the size it names: a screen whose parts need more room than the window has
    // would hold the window taller.
    static const QRegularExpression medida(u"-(\\d+)x(\\d+)-"_s);
    for (const QString& nome : std::as_const(escritos)) {
        const QRegularExpressionMatch m = medida.match(nome);
        QVERIFY2(m.hasMatch(), qPrintable(nome));
        const QSize tamanho = QImageReader(pasta + u'/' + nome).size();
        QVERIFY2(
            tamanho == QSize(m.captured(1).toInt(), m.captured(2).toInt()),
            qPrintable(u"%1 is %2 x %3"_s.arg(nome).arg(tamanho.width()).arg(tamanho.height())));
    }

    const QString ilegiveis = galeria_teste::falhasDaRodada(dir.path(), partes);
    QVERIFY2(ilegiveis.isEmpty(), qPrintable(ilegiveis));
}

// Drawing the matrix on two busy cores outlasts QtTest's five minutes.
TV_MAIN_LONGO(TestGaleriaTelas)
#include "test_galeria_telas.moc"
