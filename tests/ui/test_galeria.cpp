// ctest-labels: ui
// ctest-timeout: 900
// The gallery program draws every picture it lists in both palettes into the folder it is
// given, and the dark and light pictures of a control differ; in every picture each text reads
// against what lies behind it and shows whole.
#include "achados_da_galeria.h"
#include "support/esperar.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestGaleria : public QObject {
    Q_OBJECT
private slots:
    void desenhaTodosNasDuasPaletas();
    void semPastaFalha();
    void soDesenhaOsEscolhidos();
};

namespace {

QStringList listados() {
    QProcess galeria;
    galeria.start(QStringLiteral(TOLVENDO_GALERIA), {u"--listar"_s});
    if (!galeria.waitForFinished(60000) || galeria.exitCode() != 0)
        return {};
    return QString::fromUtf8(galeria.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

void TestGaleria::desenhaTodosNasDuasPaletas() {
    QTemporaryDir dir;
    const QString pasta = dir.filePath(u"figuras"_s); // made by the program
    // In parts side by side: the screens make the whole gallery long under the sanitizers.
    constexpr int partes = 4;
    const QStringList falhas = galeria_teste::rodarEmPartes(QStringLiteral(TOLVENDO_GALERIA),
                                                            {pasta}, partes, dir.path(), 600000);
    QVERIFY2(falhas.isEmpty(), qPrintable(falhas.join(u'\n')));

    const QStringList controles{u"botao"_s,
                                u"cartao"_s,
                                u"barra"_s,
                                u"selo"_s,
                                u"titulo_secao"_s,
                                u"campo_texto"_s,
                                u"vazio"_s,
                                u"caixa_erro"_s,
                                u"seletor_menu"_s,
                                u"esqueleto"_s,
                                u"aviso"_s,
                                u"confirmar"_s,
                                u"confirmar_perigo"_s,
                                u"atualizacao_faixa"_s,
                                u"atualizacao_cartao"_s,
                                u"botao_redondo"_s,
                                u"camada_orvi_conectando"_s,
                                u"camada_orvi_ouvindo"_s,
                                u"camada_orvi_trabalhando"_s,
                                u"camada_orvi_dormindo"_s,
                                u"camada_orvi_fim_microfone"_s,
                                u"camada_orvi_fim_limite"_s,
                                u"texto_rico"_s,
                                u"texto_rico_marcas"_s,
                                u"barra_do_plano"_s,
                                u"habilidades"_s,
                                u"orbe_do_orvi"_s,
                                u"recado_5h"_s,
                                u"recado_5h_zerando"_s,
                                u"recado_5h_erro"_s,
                                u"recado_semana"_s,
                                u"recado_mes"_s,
                                u"recado_5h_estreito"_s,
                                u"linha_extrato"_s};
    const QStringList todos = listados();
    for (const QString& c : controles)
        QVERIFY2(todos.contains(c), qPrintable(c));
    QCOMPARE(QSet<QString>(todos.begin(), todos.end()).size(), todos.size());
    QStringList esperados;
    for (const QString& c : todos) {
        const QImage escuro(pasta + u'/' + c + u"-escuro.png"_s);
        const QImage claro(pasta + u'/' + c + u"-claro.png"_s);
        QVERIFY2(!escuro.isNull() && !claro.isNull(), qPrintable(c));
        QVERIFY2(escuro.width() > 100 && escuro.height() > 50, qPrintable(c));
        QVERIFY2(escuro != claro, qPrintable(c));
        // Dark pictures are dark at the corner, light ones light (dimmed under a dialog or the
        // voice overlay).
        const int claroMinimo = c.startsWith(u"confirmar"_s) || c.startsWith(u"camada_orvi"_s) ||
                                        c.startsWith(u"recado"_s)
                                    ? 120
                                    : 180;
        if (controles.contains(c))
            QVERIFY2(qGray(escuro.pixel(1, 1)) < 60 && qGray(claro.pixel(1, 1)) > claroMinimo,
                     qPrintable(c));
        esperados << c + u"-escuro.png"_s << c + u"-claro.png"_s;
    }
    QStringList escritos = QDir(pasta).entryList(QDir::Files);
    escritos.sort();
    esperados.sort();
    QCOMPARE(escritos, esperados);

    // Every text against the pixels behind it and whole where it is not cut by design.
    const QString ilegiveis = galeria_teste::falhasDaRodada(dir.path(), partes);
    QVERIFY2(ilegiveis.isEmpty(), qPrintable(ilegiveis));
}

void TestGaleria::semPastaFalha() {
    QProcess galeria;
    galeria.start(QStringLiteral(TOLVENDO_GALERIA), {});
    QVERIFY(galeria.waitForFinished(60000));
    QVERIFY(galeria.exitCode() != 0);
}

void TestGaleria::soDesenhaOsEscolhidos() {
    QTemporaryDir dir;
    QProcess galeria;
    galeria.start(QStringLiteral(TOLVENDO_GALERIA), {u"--so"_s, u"^selo$"_s, dir.path()});
    QVERIFY(galeria.waitForFinished(60000));
    QCOMPARE(galeria.exitCode(), 0);
    QStringList escritos = QDir(dir.path()).entryList(QDir::Files);
    escritos.sort();
    QCOMPARE(escritos, (QStringList{u"selo-claro.png"_s, u"selo-escuro.png"_s}));

    galeria.start(QStringLiteral(TOLVENDO_GALERIA), {u"--so"_s, u"("_s, dir.path()});
    QVERIFY(galeria.waitForFinished(60000));
    QCOMPARE(galeria.exitCode(), 2);
}

// Drawing every picture under the sanitizers outlasts QtTest's five minutes on a busy machine.
TV_MAIN_LONGO(TestGaleria)
#include "test_galeria.moc"
