// ctest-labels: dados
// The project zip built off the window's thread: the same archive as the packing on the event
// loop, its progress told on the loop, the loop running meanwhile, and its failures thrown.
#include "dados/compactacao_do_projeto.h"
#include "base/arquivo_zip.h"
#include "base/relogio.h"
#include "dados/sincronizacao.h"
#include "support/esperar.h"
#include "support/zip_teste.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

void gravarArquivoDoZip(const QString& caminho, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(caminho).path());
    QFile f(caminho);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(caminho));
    QCOMPARE(f.write(bytes), bytes.size());
}

// What an archive holds, by entry: name, method, mode, time and bytes, in archive order.
QStringList entradasDoZip(const QByteArray& zip) {
    bool ok = false;
    QStringList r;
    for (const EntradaLida& e : lerZip(zip, &ok))
        r << u"%1 %2 %3 %4 %5"_s.arg(e.nome)
                 .arg(e.metodo)
                 .arg(e.modo, 0, 8)
                 .arg(e.modificado)
                 .arg(QString::fromLatin1(e.conteudo.toHex().left(64)) + u'/' +
                      QString::number(qHash(e.conteudo)));
    if (!ok)
        r << u"ilegível"_s;
    return r;
}

} // namespace

class TestCompactacaoDoProjeto : public QObject {
    Q_OBJECT
private slots:
    void init() { Relogio::fixar(QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30))); }
    void cleanup() { Relogio::soltar(); }

    void mesmoZipQueNoLaco();
    void progressoComOLacoRodando();
    void falhaNoMeio();
    void cancelada();
    void canceladaPorQuemChamou();
};

// Leaves, secrets, dependencies and nested folders: the archive is byte for byte the one the
// packing on the event loop makes.
void TestCompactacaoDoProjeto::mesmoZipQueNoLaco() {
    QTemporaryDir dir;
    const QString raiz = dir.path() + u"/projeto"_s;
    gravarArquivoDoZip(raiz + u"/index.html"_s, "<html></html>");
    gravarArquivoDoZip(raiz + u"/src/app.js"_s, textoComoCodigo(300'000, 1));
    gravarArquivoDoZip(raiz + u"/src/vazio.txt"_s, QByteArray());
    gravarArquivoDoZip(raiz + u"/dist/index.html"_s, "<p>ok</p>");
    gravarArquivoDoZip(raiz + u"/.env"_s, "SEGREDO=1");
    gravarArquivoDoZip(raiz + u"/.env.example"_s, "SEGREDO=");
    gravarArquivoDoZip(raiz + u"/node_modules/x/index.js"_s, "fora");
    gravarArquivoDoZip(raiz + u"/ação/ç.txt"_s, "acentos");

    const QByteArray noLaco = Sincronizacao::compactarProjeto(raiz);
    const QByteArray foraDoLaco = aguardar(CompactacaoDoProjeto::compactarProjeto(raiz));
    QCOMPARE(entradasDoZip(foraDoLaco), entradasDoZip(noLaco));
    QCOMPARE(entradasDoZip(foraDoLaco).size(), 6);
    QVERIFY(foraDoLaco == noLaco);
}

// A project of some megabytes: a timer of the event loop keeps firing while it is packed,
// the progress arrives on the loop's thread, never goes back and ends at the whole.
void TestCompactacaoDoProjeto::progressoComOLacoRodando() {
    QTemporaryDir dir;
    const QString raiz = dir.path() + u"/grande"_s;
    // One block of text, told apart per file: the deflating is what takes the time.
    const QByteArray bloco = textoComoCodigo(2'000'000, 7);
    for (int i = 0; i < 8; ++i)
        gravarArquivoDoZip(raiz + u"/src/parte%1.js"_s.arg(i), QByteArray::number(i) + bloco);

    int batidas = 0;
    QTimer relogio;
    relogio.setInterval(0);
    QObject::connect(&relogio, &QTimer::timeout, [&batidas] { ++batidas; });
    relogio.start();

    QList<double> progresso;
    bool foraDoLaco = false;
    int batidasNoPrimeiroAviso = -1;
    auto aoProgredir = [&](double feito) {
        foraDoLaco =
            foraDoLaco || QThread::currentThread() != QCoreApplication::instance()->thread();
        if (batidasNoPrimeiroAviso < 0)
            batidasNoPrimeiroAviso = batidas;
        progresso << feito;
    };
    const QByteArray zip = aguardar(CompactacaoDoProjeto::compactarProjeto(raiz, aoProgredir));
    relogio.stop();

    QVERIFY(!foraDoLaco);
    // Ticks while the worker ran: the loop was never held for the whole packing.
    QVERIFY2(batidas > 0, qPrintable(u"batidas %1"_s.arg(batidas)));
    QVERIFY2(!progresso.isEmpty() && progresso.constLast() == 1.0,
             qPrintable(u"%1 avisos, último %2"_s.arg(progresso.size())
                            .arg(progresso.isEmpty() ? -1 : progresso.constLast())));
    QVERIFY(std::is_sorted(progresso.cbegin(), progresso.cend()));
    QVERIFY2(progresso.size() <= 102, qPrintable(QString::number(progresso.size())));
    QCOMPARE(entradasDoZip(zip), entradasDoZip(Sincronizacao::compactarProjeto(raiz)));
}

// Failures on the worker are thrown to the awaiting frame, never a zip: past the cap after
// some files were read (sparse files, read as zeros), and a folder that is not there.
void TestCompactacaoDoProjeto::falhaNoMeio() {
    QTemporaryDir dir;
    const QString raiz = dir.path() + u"/demais"_s;
    QDir().mkpath(raiz);
    const qint64 parte = Sincronizacao::limiteDoZip / 6;
    for (int i = 0; i < 7; ++i) {
        QFile f(raiz + u"/dados%1.bin"_s.arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(parte));
    }
    QString codigo;
    try {
        const QByteArray zip = aguardar(CompactacaoDoProjeto::compactarProjeto(raiz));
        codigo = u"zip de %1 bytes"_s.arg(zip.size());
    } catch (const Erro& e) {
        codigo = e.codigo();
    }
    QCOMPARE(codigo, u"ProjetoGrandeDemais"_s);

    try {
        aguardar(CompactacaoDoProjeto::compactarProjeto(dir.path() + u"/nao_existe"_s));
        codigo = u"sem falha"_s;
    } catch (const ErroArquivo& e) {
        codigo = e.codigo();
    }
    QCOMPARE(codigo, u"nao_existe"_s);
}

// A packing given up (the awaiting frame went away) ends with "zip_cancelado", whether it is
// still walking the folder or already encoding: never a zip.
void TestCompactacaoDoProjeto::cancelada() {
    QTemporaryDir dir;
    const QString raiz = dir.path() + u"/projeto"_s;
    gravarArquivoDoZip(raiz + u"/a.txt"_s, textoComoCodigo(100'000, 3));
    const std::atomic<bool> cancelar = true;
    QString codigo;
    try {
        Sincronizacao::compactarProjeto(raiz, 0, {}, &cancelar);
    } catch (const ErroZip& e) {
        codigo = e.codigo();
    }
    QCOMPARE(codigo, u"zip_cancelado"_s);

    ZipNaMemoria zip;
    zip.adicionar(u"a.txt"_s, textoComoCodigo(100'000, 4), 0);
    codigo.clear();
    try {
        zip.fechar({}, &cancelar);
    } catch (const ErroZip& e) {
        codigo = e.codigo();
    }
    QCOMPARE(codigo, u"zip_cancelado"_s);
}

// The caller's flag, set while the worker encodes (at its first progress), ends the packing
// there: the awaited call throws "zip_cancelado" and the flag stays the caller's to read.
void TestCompactacaoDoProjeto::canceladaPorQuemChamou() {
    QTemporaryDir dir;
    const QString raiz = dir.path() + u"/grande"_s;
    const QByteArray bloco = textoComoCodigo(2'000'000, 9);
    for (int i = 0; i < 8; ++i)
        gravarArquivoDoZip(raiz + u"/src/parte%1.js"_s.arg(i), QByteArray::number(i) + bloco);
    const auto cancelar = std::make_shared<std::atomic<bool>>(false);
    QList<double> progresso;
    auto aoProgredir = [&](double feito) {
        progresso << feito;
        *cancelar = true;
    };
    QString codigo;
    try {
        const QByteArray zip =
            aguardar(CompactacaoDoProjeto::compactarProjeto(raiz, aoProgredir, cancelar));
        codigo = u"zip de %1 bytes"_s.arg(zip.size());
    } catch (const ErroZip& e) {
        codigo = e.codigo();
    }
    QCOMPARE(codigo, u"zip_cancelado"_s);
    QVERIFY(!progresso.isEmpty());
}

QTEST_GUILESS_MAIN(TestCompactacaoDoProjeto)
#include "test_compactacao_do_projeto.moc"
