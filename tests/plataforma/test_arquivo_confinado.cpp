// ctest-labels: plataforma
#include "base/erro.h"
#include "plataforma/arquivo_confinado.h"
#include "support/ambiente_teste.h"
#include "support/disco_cheio.h"
#include "support/trocador_de_pasta.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The error code thrown, or "" when the call went through.
template <class F> QString codigoDe(F&& f) {
    // Only ErroArquivo becomes a code. Another exception type passes through and fails the test,
    // so it cannot be mistaken for a refusal.
    try {
        f();
    } catch (const ErroArquivo& e) {
        return e.codigo();
    }
    return QString();
}

} // namespace

// Every test works on a fresh tree: a project folder the calls are confined to and a folder beside
// it that must not be read or changed through them. Most data tables run the same cases twice,
// with costuras().semOpenat2 off and on, so that both ways of resolving a path are held to the
// same rules. Tests that expect a failure look at the error code and then at the disk, since a
// refused or broken write must also leave the old content in place and no extra file.
class TestArquivoConfinado : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void leitura_data();
    void leitura();
    void escrita_data();
    void escrita();
    void leituraComLimite_data();
    void leituraComLimite();
    void escritaEmPartesQueFalhaNaoDeixaNada();
    void escritaCortadaPeloSistemaDizPorque();
    void criarPasta();
    void trocaDePastaPorLinkNaoSaiDaPasta_data();
    void trocaDePastaPorLinkNaoSaiDaPasta();

private:
    std::unique_ptr<AmbienteTeste> m_amb;
    QString m_projeto; // the folder the files are confined to
    QString m_fora;    // a folder beside it, holding "segredo"
};

// Qt Test calls this before each test function and again before each data row, so a file replaced
// by one row is back to "codigo" for the next.
void TestArquivoConfinado::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    m_projeto = m_amb->raiz() + u"/projeto"_s;
    m_fora = m_amb->raiz() + u"/fora"_s;
    escreverArquivo(m_projeto + u"/src/app.ts"_s, "codigo");
    escreverArquivo(m_fora + u"/segredo"_s, "segredo de fora");
    QFile::link(m_fora, m_projeto + u"/atalho"_s);                  // folder link leaving
    QFile::link(m_fora + u"/segredo"_s, m_projeto + u"/arquivo"_s); // file link leaving
    QFile::link(u"src/app.ts"_s, m_projeto + u"/interno"_s);        // relative link, stays
    ::mkfifo(QFile::encodeName(m_projeto + u"/cano"_s).constData(), 0600);
}

// Destroys the environment before the next init. Without this, init would build the new one while
// the old one still existed, because the assignment drops the old object only after make_unique
// has returned.
void TestArquivoConfinado::cleanup() {
    m_amb.reset();
}

void TestArquivoConfinado::leitura_data() {
    QTest::addColumn<bool>("caminhada");
    QTest::addColumn<QString>("relativo");
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QByteArray>("conteudo");
    for (const bool caminhada : {false, true}) {
        const char* modo = caminhada ? "walk" : "openat2";
        // Returns a pointer because a lambda with a deduced return type would return QTestData by
        // value, and that type cannot be copied. Each use dereferences it and streams the columns,
        // giving rows such as "walk: missing".
        auto linha = [&](const char* nome) {
            return &QTest::newRow(
                qPrintable(u"%1: %2"_s.arg(QLatin1String(modo), QLatin1String(nome))));
        };
        *linha("file inside") << caminhada << u"src/app.ts"_s << QString() << QByteArray("codigo");
        *linha("missing") << caminhada << u"src/nada.ts"_s << u"nao_existe"_s << QByteArray();
        *linha("climbing out") << caminhada << u"../fora/segredo"_s << u"fora_da_pasta"_s
                               << QByteArray();
        *linha("through a folder link")
            << caminhada << u"atalho/segredo"_s << u"fora_da_pasta"_s << QByteArray();
        *linha("a file link leaving")
            << caminhada << u"arquivo"_s << u"fora_da_pasta"_s << QByteArray();
        *linha("a folder") << caminhada << u"src"_s << u"falha"_s << QByteArray();
        *linha("a FIFO does not block") << caminhada << u"cano"_s << u"falha"_s << QByteArray();
    }
    // A link that stays inside is followed where the kernel can check it stays inside; the
    // walk follows no link at all.
    QTest::newRow("openat2: link staying inside")
        << false << u"interno"_s << QString() << QByteArray("codigo");
    // The same link as in the row above, with the opposite result: "interno" points to src/app.ts
    // inside the project, yet the walk refuses it with the code used for leaving the folder.
    QTest::newRow("walk: link staying inside")
        << true << u"interno"_s << u"fora_da_pasta"_s << QByteArray();
}

void TestArquivoConfinado::leitura() {
    QFETCH(bool, caminhada);
    QFETCH(QString, relativo);
    QFETCH(QString, codigo);
    QFETCH(QByteArray, conteudo);
    costuras().semOpenat2 = caminhada;
    QByteArray lido;
    // When the call throws, the assignment to lido never happens and it stays empty, which is why
    // the rows with an error code expect empty content.
    QCOMPARE(codigoDe([&] { lido = Plataforma::lerConfinado(m_projeto, relativo); }), codigo);
    QCOMPARE(lido, conteudo);
}

void TestArquivoConfinado::escrita_data() {
    QTest::addColumn<bool>("caminhada");
    QTest::addColumn<QString>("relativo");
    QTest::addColumn<QString>("codigo");
    for (const bool caminhada : {false, true}) {
        const char* modo = caminhada ? "walk" : "openat2";
        auto linha = [&](const char* nome) {
            return &QTest::newRow(
                qPrintable(u"%1: %2"_s.arg(QLatin1String(modo), QLatin1String(nome))));
        };
        *linha("replace") << caminhada << u"src/app.ts"_s << QString();
        *linha("two folders deep") << caminhada << u"a/b/novo.txt"_s << QString();
        *linha("through a folder link") << caminhada << u"atalho/segredo"_s << u"fora_da_pasta"_s;
        *linha("climbing out") << caminhada << u"../fora/segredo"_s << u"fora_da_pasta"_s;
        // The link itself is replaced by the new file; its target is never written.
        *linha("over a file link") << caminhada << u"arquivo"_s << QString();
    }
}

void TestArquivoConfinado::escrita() {
    QFETCH(bool, caminhada);
    QFETCH(QString, relativo);
    QFETCH(QString, codigo);
    costuras().semOpenat2 = caminhada;
    QCOMPARE(codigoDe([&] { Plataforma::gravarConfinado(m_projeto, relativo, "novo"); }), codigo);
    // Checked on successful rows too. In "over a file link" the write succeeds on a name that
    // pointed to this very file, so its old text shows that the link was not followed.
    QCOMPARE(lerArquivo(m_fora + u"/segredo"_s), QByteArray("segredo de fora"));
    QCOMPARE(QDir(m_fora).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{u"segredo"_s});
    if (codigo.isEmpty()) {
        QCOMPARE(lerArquivo(m_projeto + u'/' + relativo), QByteArray("novo"));
        // Reading "novo" back is not enough, as a write through the link would give the same text.
        // The path must now be a regular entry and no longer a link.
        QVERIFY(!QFileInfo(m_projeto + u'/' + relativo).isSymLink());
    }
    // Nothing left aside by the write.
    const QStringList restos = QDir(m_projeto + u'/' + QFileInfo(relativo).path())
                                   .entryList({u".*.tolvendo-*"_s}, QDir::Files | QDir::Hidden);
    // The search is made in the folder of the target, for example projeto/a/b for a/b/novo.txt.
    // Hidden entries are included because the pattern starts with a dot.
    QCOMPARE(restos, QStringList());
}

void TestArquivoConfinado::leituraComLimite_data() {
    QTest::addColumn<QString>("raiz");
    QTest::addColumn<QString>("relativo");
    QTest::addColumn<qint64>("limite");
    QTest::addColumn<QString>("codigo");
    // "codigo" has 6 bytes, so a limit of 6 lets it through and a limit of 5, in the next row,
    // gives grande_demais: the limit itself is still allowed.
    QTest::newRow("exactly the limit") << QString() << u"src/app.ts"_s << qint64(6) << QString();
    QTest::newRow("one byte over")
        << QString() << u"src/app.ts"_s << qint64(5) << u"grande_demais"_s;
    QTest::newRow("no limit") << QString() << u"src/app.ts"_s << qint64(-1) << QString();
    // A file whose size says 0 but that yields more when read, as one that grows does.
    QTest::newRow("more than its size says")
        << u"/proc/self"_s << u"status"_s << qint64(10) << u"grande_demais"_s;
}

void TestArquivoConfinado::leituraComLimite() {
    QFETCH(QString, raiz);
    QFETCH(QString, relativo);
    QFETCH(qint64, limite);
    QFETCH(QString, codigo);
    // The data function runs before init has set m_projeto, so a row cannot name that folder. An
    // empty raiz stands for it.
    const QString pasta = raiz.isEmpty() ? m_projeto : raiz;
    QCOMPARE(codigoDe([&] { Plataforma::lerConfinado(pasta, relativo, limite); }), codigo);
}

void TestArquivoConfinado::escritaEmPartesQueFalhaNaoDeixaNada() {
    // This form of gravarConfinado hands the callback a device to write to. The two writes must
    // end up in one file, in order, and the folders a and b, which do not exist yet, are created
    // on the way.
    const auto escrever = [](QIODevice& saida) {
        saida.write("parte um, ");
        saida.write("parte dois");
    };
    Plataforma::gravarConfinado(m_projeto, u"a/b/partes.txt"_s, escrever);
    QCOMPARE(lerArquivo(m_projeto + u"/a/b/partes.txt"_s), QByteArray("parte um, parte dois"));

    // Throws after some bytes are already written. The exception must reach the caller with its
    // own code, "desisti", and "metade" must not show up in app.ts.
    const auto falhar = [](QIODevice& saida) {
        saida.write("metade");
        throw ErroArquivo(u"desisti"_s);
    };
    QCOMPARE(codigoDe([&] { Plataforma::gravarConfinado(m_projeto, u"src/app.ts"_s, falhar); }),
             u"desisti"_s);
    QCOMPARE(lerArquivo(m_projeto + u"/src/app.ts"_s), QByteArray("codigo"));
    // Hidden files are listed so that a temporary file with a leading dot would be seen as well.
    // Only the original may be there.
    QCOMPARE(QDir(m_projeto + u"/src"_s).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"app.ts"_s});
}

// The system cuts the write short at the file size limit and says why only at the next write:
// the failure carries its reason, not "Unknown error", and the old file stays.
void TestArquivoConfinado::escritaCortadaPeloSistemaDizPorque() {
    const QByteArray novo(300, 'n');
    int numero = 0;
    QString detalhe;
    {
        // 300 bytes are written against a limit of 100, so the write cannot complete. The error's
        // fields are copied out and compared after this block, once the limit object is gone. If
        // nothing is thrown, numero stays 0 and the first comparison fails.
        LimiteDeTamanho limite(100);
        try {
            Plataforma::gravarConfinado(m_projeto, u"src/app.ts"_s, novo);
        } catch (const ErroArquivo& e) {
            numero = e.numeroDoSistema();
            detalhe = e.detalhe();
        }
    }
    QCOMPARE(numero, EFBIG);
    QCOMPARE(detalhe, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QCOMPARE(lerArquivo(m_projeto + u"/src/app.ts"_s), QByteArray("codigo"));
    QCOMPARE(QDir(m_projeto + u"/src"_s).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"app.ts"_s});
}

void TestArquivoConfinado::criarPasta() {
    Plataforma::criarPastaConfinada(m_projeto, u"x/y/z"_s);
    QVERIFY(QFileInfo(m_projeto + u"/x/y/z"_s).isDir());
    Plataforma::criarPastaConfinada(m_projeto, u"x/y/z"_s); // already there: nothing
    // The parent is a link to the outside folder. The error code alone would not show that nothing
    // was made before the refusal, so the outside folder is checked next.
    QCOMPARE(codigoDe([&] { Plataforma::criarPastaConfinada(m_projeto, u"atalho/nova"_s); }),
             u"fora_da_pasta"_s);
    QVERIFY(!QFileInfo::exists(m_fora + u"/nova"_s));
}

void TestArquivoConfinado::trocaDePastaPorLinkNaoSaiDaPasta_data() {
    QTest::addColumn<bool>("caminhada");
    QTest::newRow("openat2") << false;
    QTest::newRow("walk") << true;
}

void TestArquivoConfinado::trocaDePastaPorLinkNaoSaiDaPasta() {
    QFETCH(bool, caminhada);
    costuras().semOpenat2 = caminhada;
    // A helper swaps "src" for a link to the outside folder and back, as fast as it can.
    escreverArquivo(m_fora + u"/app.ts"_s, "de fora");
    // Both folders hold an app.ts. While src is a link, the plain path src/app.ts therefore leads
    // to a real file outside, and a call that followed it would succeed with the wrong file
    // instead of failing.
    TrocadorDePasta trocador(m_projeto, u"src"_s, m_fora);
    QVERIFY(trocador.iniciar());
    int lidas = 0, gravadas = 0, recusadas = 0;
    // Until the swap has been hit a few times (bounded, so a swapper that stalls fails below).
    QElapsedTimer tempo;
    tempo.start();
    // Runs at least 3000 rounds and goes on while there are fewer than 5 refusals, but stops at 60
    // seconds in either case. With 2 refusals after round 3000, for example, it keeps going. One
    // round can add two refusals, one from the read and one from the write.
    for (int i = 0; (i < 3000 || recusadas < 5) && tempo.elapsed() < 60000; ++i) {
        try {
            const QByteArray lido = Plataforma::lerConfinado(m_projeto, u"src/app.ts"_s);
            QVERIFY2(lido != "de fora", "read a file outside the folder");
            ++lidas;
        } catch (const ErroArquivo&) {
            // Any ErroArquivo counts, whatever its code. Being refused during a swap is an
            // accepted result; reading or writing outside is not.
            ++recusadas;
        }
        try {
            Plataforma::gravarConfinado(m_projeto, u"src/app.ts"_s, "escrito de dentro");
            ++gravadas;
        } catch (const ErroArquivo&) {
            ++recusadas;
        }
    }
    // The swapping ends before the final checks, so they look at folders that no longer change.
    trocador.parar();
    QCOMPARE(lerArquivo(m_fora + u"/app.ts"_s), QByteArray("de fora"));
    const QStringList emFora =
        QDir(m_fora).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    // A write that landed outside under a temporary name would appear here even if app.ts kept its
    // text.
    QCOMPARE(emFora, (QStringList{u"app.ts"_s, u"segredo"_s}));
    qInfo("reads %d, writes %d, refused %d", lidas, gravadas, recusadas);
    QVERIFY2(recusadas > 0, "the swap never hit: the test proved nothing");
}

QTEST_GUILESS_MAIN(TestArquivoConfinado)
#include "test_arquivo_confinado.moc"
