// ctest-labels: maquina
#include "bancada_da_cura.h"

#include "base/costuras.h"
#include "base/pastas.h"
#include "maquina/ambiente.h"
#include "maquina/autocura.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/processos_teste.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The text goes into the link exactly as given, so a relative target is resolved from the link's
// own folder and a missing target is accepted. An entry already at the path makes symlink fail,
// which aborts the run.
void criarLink(const QByteArray& texto, const QString& caminho) {
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    if (::symlink(texto.constData(), QFile::encodeName(caminho).constData()) != 0)
        qFatal("no link at %s", qPrintable(caminho));
}

// Reads the link itself without following it, so it works on dangling links too. readlink adds no
// terminating zero, hence the explicit length; a path that is missing or is no link gives an empty
// array.
QByteArray textoDoLink(const QString& caminho) {
    char buf[4096];
    const ssize_t n = ::readlink(QFile::encodeName(caminho).constData(), buf, sizeof buf);
    return n < 0 ? QByteArray() : QByteArray(buf, n);
}

// A folder on another file system than the test's own (tmpfs), so that a rename into the
// test's folders fails and the swap has to copy; none when this machine has no such place.
std::unique_ptr<QTemporaryDir> pastaEmOutroSistema(const QString& perto) {
    struct stat a {
    }, b{};
    // Equal device numbers mean one file system, where a rename would simply succeed and the copy
    // would go untested.
    if (::stat("/dev/shm", &a) != 0 || ::stat(QFile::encodeName(perto).constData(), &b) != 0 ||
        a.st_dev == b.st_dev)
        return nullptr;
    auto dir = std::make_unique<QTemporaryDir>(u"/dev/shm/tolvendo-teste-XXXXXX"_s);
    // The move must be spelled out: inside a conditional expression a plain dir would be copied,
    // which unique_ptr forbids.
    return dir->isValid() ? std::move(dir) : nullptr;
}

// Runs git with a fixed identity; fails the process on error.
void git(const QString& pasta, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(pasta);
    // git takes -c options only before the subcommand, so they go ahead of args. They let commit
    // work on a machine with no configured user.
    p.start(u"/usr/bin/git"_s,
            QStringList{u"-c"_s, u"user.name=Teste"_s, u"-c"_s, u"user.email=t@exemplo.com"_s} +
                args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qFatal("git %s: %s", qPrintable(args.join(u' ')), p.readAllStandardError().constData());
}

} // namespace

// Each test builds its own environment, runs one AutoCura operation on real files and processes,
// then checks what it left behind: the folders, the log or the processes still alive.
class TestAutoCuraPastas : public QObject {
    Q_OBJECT
private slots:
    void trocaDePasta_data();
    void trocaDePasta();
    void copiaDePasta();
    void flutterDeUmRepositorio();
    void flutterSemGitNaoTocaODisco();
    void cloneTravadoMorreComSuaArvore();
};

void TestAutoCuraPastas::trocaDePasta_data() {
    QTest::addColumn<bool>("outroSistema"); // the new folder is on another file system
    QTest::addColumn<bool>("especial");     // it holds a FIFO, which no copy takes
    QTest::newRow("renomeia") << false << false;
    QTest::newRow("copia de outro sistema") << true << false;
    // The FIFO is paired only with the other file system: a rename would move it along with its
    // folder without ever opening it.
    QTest::newRow("copia que falha") << true << true;
}

void TestAutoCuraPastas::trocaDePasta() {
    QFETCH(bool, outroSistema);
    QFETCH(bool, especial);
    AmbienteTeste amb;
    // Declared outside the if because QTemporaryDir deletes its folder when destroyed, and the
    // source must last until the swap is over.
    std::unique_ptr<QTemporaryDir> longe;
    if (outroSistema) {
        longe = pastaEmOutroSistema(amb.raiz());
        if (!longe)
            QSKIP("no second file system (/dev/shm) here");
    }
    const QString nova = (longe ? longe->path() : amb.raiz()) + u"/nova"_s;
    escreverArquivo(nova + u"/bin/node"_s, "novo", true);
    if (especial)
        QCOMPARE(::mkfifo(QFile::encodeName(nova + u"/zz-fifo"_s).constData(), 0600), 0);
    const QString destino = amb.raiz() + u"/bins/node"_s;
    escreverArquivo(destino + u"/bin/node"_s, "velho");
    // Present only in the old folder, so it tells the outcomes apart: a swap that merged the two
    // trees would leave it, and a failed swap must still have it.
    escreverArquivo(destino + u"/so-no-velho"_s, "x");
    // A backup left by a swap that died half-way goes first.
    escreverArquivo(destino + u".bak/resto"_s, "x");

    const bool ok = aguardar(AutoCura::trocarPasta(nova, destino));

    // Holds for every row: after success the old folder is gone, and after failure it is back at
    // destino, not stranded under the backup name.
    QVERIFY(!QFileInfo::exists(destino + u".bak"_s));
    if (especial) {
        QVERIFY(!ok);
        QCOMPARE(lerArquivo(destino + u"/bin/node"_s), QByteArray("velho"));
        QVERIFY(QFileInfo::exists(destino + u"/so-no-velho"_s));
        return;
    }
    QVERIFY(ok);
    QCOMPARE(lerArquivo(destino + u"/bin/node"_s), QByteArray("novo"));
    QVERIFY(QFileInfo(destino + u"/bin/node"_s).isExecutable());
    QVERIFY(!QFileInfo::exists(destino + u"/so-no-velho"_s));
    // A swap consumes its source, even when it had to copy instead of rename.
    QVERIFY(!QFileInfo::exists(nova));
}

void TestAutoCuraPastas::copiaDePasta() {
    AmbienteTeste amb;
    const QString origem = amb.raiz() + u"/origem"_s;
    const QString fora = amb.raiz() + u"/fora"_s;
    escreverArquivo(origem + u"/lib/npm-cli.js"_s, "cli", true);
    escreverArquivo(origem + u"/leia.txt"_s, "leia");
    escreverArquivo(origem + u"/.oculto"_s, "oculto");
    QFile::setPermissions(origem + u"/leia.txt"_s, QFile::ReadOwner);
    // Seen from bin, this leads to origem/lib/npm-cli.js, so the target stays inside the copied
    // tree.
    criarLink("../lib/npm-cli.js", origem + u"/bin/npm"_s);
    escreverArquivo(fora + u"/arquivo"_s, "de fora");
    escreverArquivo(fora + u"/pasta/dentro"_s, "de dentro");
    criarLink(QFile::encodeName(fora + u"/arquivo"_s), origem + u"/para-fora"_s);
    criarLink(QFile::encodeName(fora + u"/pasta"_s), origem + u"/pasta-de-fora"_s);
    // Resolves to origem/nao-ha, which is never created.
    criarLink("../nao-ha", origem + u"/bin/quebrado"_s);
    const QString destino = amb.raiz() + u"/destino"_s;

    aguardar(AutoCura::copiarPasta(origem, destino));

    QCOMPARE(lerArquivo(destino + u"/lib/npm-cli.js"_s), QByteArray("cli"));
    QVERIFY(QFileInfo(destino + u"/lib/npm-cli.js"_s).isExecutable());
    // Compared with the source and not with ReadOwner alone, because Qt also reports the current
    // user's own permission bits.
    QCOMPARE(QFileInfo(destino + u"/leia.txt"_s).permissions(),
             QFileInfo(origem + u"/leia.txt"_s).permissions());
    QCOMPARE(lerArquivo(destino + u"/.oculto"_s), QByteArray("oculto"));
    // Inside the tree: still a link, so the program finds its modules from where it lives.
    QCOMPARE(textoDoLink(destino + u"/bin/npm"_s), QByteArray("../lib/npm-cli.js"));
    // Out of the tree: followed.
    QVERIFY(!QFileInfo(destino + u"/para-fora"_s).isSymLink());
    QCOMPARE(lerArquivo(destino + u"/para-fora"_s), QByteArray("de fora"));
    // Reading through a surviving link would give the same bytes, so this check is what proves a
    // real folder was made.
    QVERIFY(!QFileInfo(destino + u"/pasta-de-fora"_s).isSymLink());
    QCOMPARE(lerArquivo(destino + u"/pasta-de-fora/dentro"_s), QByteArray("de dentro"));
    // Dangling: recreated as it was.
    QCOMPARE(textoDoLink(destino + u"/bin/quebrado"_s), QByteArray("../nao-ha"));
}

void TestAutoCuraPastas::flutterDeUmRepositorio() {
    BancadaDaCura b({u"git"_s, u"ps"_s});
    // A bare repository with a "stable" branch holding a flutter that notes its precache.
    const QString obra = b.amb().raiz() + u"/obra"_s;
    const QString marca = b.amb().raiz() + u"/precache-rodou"_s;
    // Called with precache, the script creates the marker and exits 3; any other call prints a
    // version and exits 0. The install therefore meets a failing precache and must still succeed.
    escreverArquivo(obra + u"/bin/flutter"_s,
                    "#!/bin/sh\nif [ \"$1\" = precache ]; then : > '" + marca.toUtf8() +
                        "'; exit 3; fi\necho 'Flutter 3.24.0'\n",
                    true);
    git(obra, {u"init"_s, u"-q"_s, u"-b"_s, u"stable"_s});
    git(obra, {u"add"_s, u"."_s});
    git(obra, {u"commit"_s, u"-q"_s, u"-m"_s, u"sdk"_s});
    const QString repositorio = b.amb().raiz() + u"/flutter.git"_s;
    git(b.amb().raiz(), {u"clone"_s, u"-q"_s, u"--bare"_s, obra, repositorio});
    costuras().repositorioDoFlutter = u"file://"_s + repositorio;
    // What an interrupted clone leaves.
    const QString sdk = pastaSuporteDoApp() + u"/flutter"_s;
    // git clone refuses a destination that is not empty, so the install succeeds only if this
    // leftover is removed first.
    escreverArquivo(sdk + u"/.git/HEAD"_s, "ref: refs/heads/stable\n");

    QVERIFY(aguardar(AutoCura::instalarFlutter()));

    QVERIFY(QFileInfo(sdk + u"/bin/flutter"_s).isExecutable());
    QVERIFY(QFileInfo::exists(marca));
    QCOMPARE(aguardar(Ambiente::acharPrograma(u"flutter"_s)), sdk + u"/bin/flutter"_s);
    const QStringList log = BancadaDaCura::log();
    QCOMPARE(log, (QStringList{u"autocura: resto de clone parcial apagado, tentando de novo"_s,
                               u"autocura: flutter precache saiu 3 (o SDK pode funcionar mesmo "
                               u"assim)"_s}));
}

// The leftover that the previous test expects to be deleted must survive here: without git nothing
// could replace it, so the install fails before touching it and logs nothing.
void TestAutoCuraPastas::flutterSemGitNaoTocaODisco() {
    BancadaDaCura b;
    const QString resto = pastaSuporteDoApp() + u"/flutter/.git/HEAD"_s;
    escreverArquivo(resto, "x");
    QVERIFY(!aguardar(AutoCura::instalarFlutter()));
    QVERIFY(QFileInfo::exists(resto));
    QCOMPARE(BancadaDaCura::log(), QStringList());
}

void TestAutoCuraPastas::cloneTravadoMorreComSuaArvore() {
    BancadaDaCura b({u"sleep"_s, u"ps"_s});
    const QString pids = b.amb().raiz() + u"/pids"_s;
    // A git that starts a helper and hangs, as a clone on a dead connection does.
    escreverArquivo(b.falsos() + u"/git"_s,
                    "#!/bin/sh\nsleep 300 &\necho $$ $! > '" + pids.toUtf8() + "'\nwait\n", true);
    // Never contacted, since the fake git ignores its arguments and just waits.
    costuras().repositorioDoFlutter = u"file://"_s + b.amb().raiz() + u"/nao-ha.git"_s;
    // Far below the helper's 300 seconds, so the time limit is what ends the clone.
    costuras().limitesDaCura.clone = 2s;

    QVERIFY(!aguardar(AutoCura::instalarFlutter()));

    QList<qint64> vivos;
    // The script writes its own pid and then the helper's, as in "812 813", which gives two
    // entries.
    for (const QByteArray& p : lerArquivo(pids).trimmed().split(' '))
        vivos << p.toLongLong();
    // Guards the indexing below and shows that the fake git really ran.
    QCOMPARE(vivos.size(), 2);
    // Both must go: killing only the shell would leave its sleep running as an orphan. Polled
    // because a killed process may take a moment to disappear.
    TV_ESPERAR(!processoVivo(vivos[0]) && !processoVivo(vivos[1]), 10000, estadoDe(vivos));
    QCOMPARE(BancadaDaCura::log(),
             QStringList{u"autocura: flutter falhou (git clone: tempo esgotado)"_s});
}

QTEST_GUILESS_MAIN(TestAutoCuraPastas)
#include "test_autocura_pastas.moc"
