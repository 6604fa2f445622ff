// ctest-labels: previa
#include "agente/previa.h"
#include "base/diagnostico.h"
#include "maquina/ambiente.h"
#include "maquina/autocura.h"
#include "maquina/maquina.h"
#include "maquina/processos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Prints each "saida-*.txt" of the project folder as its own chunk, then stays up like a
// development server (or ends when the folder holds "sair"). Answers the tool check's
// version probe.
const QByteArray kNpmFalso = R"(#!/bin/sh
[ "$1" = --version ] && { echo 10.2.4; exit 0; }
for f in "$PWD"/saida-*.txt; do
  [ -e "$f" ] || continue
  /bin/cat "$f"
  /bin/sleep 0.3
done
[ -e "$PWD/sair" ] && exit 3
exec /bin/sleep 300
)";

// Failure text for the waits below. A dash stands for a missing address, error or exit code, so
// "exit=-" means either that there is no process or that it has not ended yet.
QString descrever(const Previa& p) {
    const auto proc = p.processo();
    return u"url=%1 erro=%2 subindo=%3 exit=%4 saida=[%5]"_s.arg(
        p.url().value_or(u"-"_s), p.erro().value_or(u"-"_s), QString::number(p.subindo()),
        proc && proc->exitCode() ? QString::number(*proc->exitCode()) : u"-"_s,
        proc ? proc->linhas().join(u'|') : QString());
}

// Asks the process registry rather than the Previa object, so a second process that the object no
// longer points to would still be counted. Both the label and the folder must match.
QList<ProcessoVivoPtr> previasEm(const QString& pasta) {
    QList<ProcessoVivoPtr> r;
    for (const auto& p : Maquina::eu().todos())
        if (p->rotulo() == u"prévia"_s && p->pasta() == pasta)
            r << p;
    return r;
}

} // namespace

// Runs Previa against real child processes. The fake npm stands in for the development server,
// saidas() decides what it prints, and subir() starts it. Without a "sair" file the script sleeps
// for 300 s, so a test that fails half way can leave it running; cleanup() is what ends it.
class TestPrevia : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void cleanupTestCase();
    void enderecoDaSaida_data();
    void enderecoDaSaida();
    void subirDuasVezesUmProcesso();
    void semReceitaESemFerramenta_data();
    void semReceitaESemFerramenta();
    void pararNaoDeixaArquivoNemProcesso();
    void saidaDoServidorApagaOEndereco();
    void programaQueNaoSobe();
    void arquivoDoEnderecoPorPastaNormalizada();

private:
    // Each call builds a new object with the same id and folder. Only the type differs, and it
    // decides whether a start is possible at all.
    ProjetoLocalPtr projeto(TipoProjeto tipo) {
        auto p = std::make_shared<ProjetoLocal>();
        p->id = u"p1"_s;
        p->nome = u"Projeto"_s;
        p->pasta = m_pasta;
        p->tipo = tipo;
        return p;
    }
    // The shell expands the pattern once and in name order, so the pieces must be written before
    // the start, and ten is the most that keeps its order: "saida-10" sorts before "saida-2". The
    // pause after each file makes the pieces arrive as separate reads.
    void saidas(const QStringList& trechos) {
        for (int i = 0; i < trechos.size(); ++i)
            escreverArquivo(m_pasta + u"/saida-%1.txt"_s.arg(i), trechos[i].toUtf8());
    }

    // Owns the folder that m_pasta and m_bin lie in. cleanup() releases it last, after the
    // processes working there have been ended.
    std::unique_ptr<AmbienteTeste> m_amb;
    QString m_pasta;
    QString m_bin;
};

void TestPrevia::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    m_pasta = m_amb->raiz() + u"/projeto"_s;
    QDir().mkpath(m_pasta);
    m_bin = m_amb->raiz() + u"/bin"_s;
    escreverArquivo(m_bin + u"/npm"_s, kNpmFalso, true);
    // Set before the tool check runs, so that the check finds the fake npm and not one installed
    // on the computer.
    AutoCura::pathEfetivo = m_bin;
    aguardar(Ambiente::conferir());
    // The registry is shared by the whole test program, and previasEm() would count entries left
    // by an earlier test.
    Maquina::eu().limparTerminados();
}

void TestPrevia::cleanup() {
    // The process ids are collected first and handed over in one call, so the whole set goes down
    // together.
    QList<qint64> pids;
    for (const auto& p : Maquina::eu().rodando())
        pids << p->pid();
    aguardar(Processos::derrubarArvore(pids, 0ms));
    // Finished entries can only be cleared once the registry has seen the exits. The result is not
    // checked: a stuck process costs five seconds here and does not fail the test.
    esperarAte([] { return !Maquina::eu().ocupada(); }, 5000);
    Maquina::eu().limparTerminados();
    AutoCura::pathEfetivo.reset();
    m_amb.reset();
}

void TestPrevia::cleanupTestCase() {
    // A stop hands the tree to a detached kill task that polls every 100 ms until the tree is
    // gone; let the last ones finish so that no task is still suspended at exit.
    QTest::qWait(1000);
}

void TestPrevia::enderecoDaSaida_data() {
    QTest::addColumn<QStringList>("trechos");
    QTest::addColumn<QString>("esperado"); // empty: no address

    QTest::newRow("vite")
        << QStringList{u"\n  VITE v5  ready\n  ➜  Local:   http://localhost:5173/\n"_s}
        << u"http://localhost:5173"_s;
    // The expected address has no final slash, so the slash printed after the reset code must not
    // turn up in it. In the literal, the bracket after \x1b is not a hex digit and therefore ends
    // the escape.
    QTest::newRow("colour code ends it")
        << QStringList{u"Local: \x1b[36mhttp://localhost:5173\x1b[0m/\n"_s}
        << u"http://localhost:5173"_s;
    // What Vite prints when a CI or FORCE_COLOR asks for colour: the port bold inside.
    QTest::newRow("colour codes inside the address")
        << QStringList{u"  \x1b[32m\u279c\x1b[39m  \x1b[1mLocal\x1b[22m:   "
                       u"\x1b[36mhttp://localhost:\x1b[1m5173\x1b[22m/\x1b[39m\n"_s}
        << u"http://localhost:5173"_s;
    // The first piece has no line end and reads as port 51 by itself. The "73/" comes about 0.3 s
    // later, so settling on the first piece would give the wrong port.
    QTest::newRow("address cut between two chunks")
        << QStringList{u"ready on http://localhost:51"_s, u"73/\n"_s} << u"http://localhost:5173"_s;
    // The path belongs to the address and only its last slash goes: "/app/" becomes "/app".
    QTest::newRow("loopback with a path")
        << QStringList{u"serving http://127.0.0.1:8080/app/ now\n"_s}
        << u"http://127.0.0.1:8080/app"_s;
    QTest::newRow("ipv6 loopback")
        << QStringList{u"at https://[::1]:3000\n"_s} << u"https://[::1]:3000"_s;
    QTest::newRow("no port") << QStringList{u"http://localhost/\n"_s} << u"http://localhost"_s;
    QTest::newRow("any interface and upper case are not taken")
        << QStringList{u"http://0.0.0.0:3000\n"_s, u"http://LOCALHOST:3000\n"_s} << QString();
    QTest::newRow("a later address is ignored")
        << QStringList{u"http://localhost:1111/\n"_s, u"http://localhost:2222/\n"_s}
        << u"http://localhost:1111"_s;
    QTest::newRow("found in a later chunk")
        << QStringList{u"compiling...\n"_s, u"ready on http://localhost:4000\n"_s}
        << u"http://localhost:4000"_s;
}

void TestPrevia::enderecoDaSaida() {
    QFETCH(QStringList, trechos);
    QFETCH(QString, esperado);
    // "FIM" is a piece of its own, printed last. Once it is seen, the earlier output has been
    // read, so an empty address means that none was accepted and not that it is still to come.
    saidas(trechos + QStringList{u"FIM\n"_s});
    Previa previa(projeto(TipoProjeto::web));
    aguardar(previa.subir());
    QVERIFY(previa.noAr());
    TV_ESPERAR(previa.processo()->texto().contains(u"FIM"_s), 10000, descrever(previa));

    const QString arquivo = arquivoUrlDaPrevia(m_pasta);
    if (esperado.isEmpty()) {
        QCOMPARE(previa.url(), std::nullopt);
        QVERIFY(!QFileInfo::exists(arquivo));
    } else {
        // The object and the file must agree. The file holds the bare address, with no line end
        // after it.
        QCOMPARE(previa.url(), std::optional(esperado));
        QCOMPARE(QString::fromUtf8(lerArquivo(arquivo)), esperado);
    }
}

void TestPrevia::subirDuasVezesUmProcesso() {
    saidas({u"http://localhost:5173/\n"_s});
    Previa previa(projeto(TipoProjeto::web));
    QSignalSpy mudou(&previa, &Previa::mudou);
    // Not awaited yet, so the next call arrives while this start is still pending. Both tasks are
    // then moved into the wait, which uses them up.
    auto primeira = previa.subir();
    auto segunda = previa.subir(); // while the first one is still under way
    aguardar(std::move(primeira));
    aguardar(std::move(segunda));
    aguardar(previa.subir()); // and once it runs
    QCOMPARE(previasEm(m_pasta).size(), 1);
    QCOMPARE(previa.processo()->comando().contains(u"run dev"_s), true);
    // A lower bound, so further change signals do not break the test.
    QVERIFY(mudou.size() >= 2);
    TV_ESPERAR(previa.url(), 10000, descrever(previa));
}

void TestPrevia::semReceitaESemFerramenta_data() {
    QTest::addColumn<TipoProjeto>("tipo");
    QTest::addColumn<QString>("erro");
    QTest::newRow("outro") << TipoProjeto::outro << u"sem_receita"_s;
    QTest::newRow("pessoal") << TipoProjeto::pessoal << u"sem_receita"_s;
    // init() writes only npm into the search folder, so the recipe for this type is known but its
    // program is not there.
    QTest::newRow("flutter without the SDK") << TipoProjeto::flutter << u"sem_ferramenta"_s;
}

void TestPrevia::semReceitaESemFerramenta() {
    QFETCH(TipoProjeto, tipo);
    QFETCH(QString, erro);
    Previa previa(projeto(tipo));
    // Whether a type can be run depends on its recipe alone: flutter says yes here even though its
    // program is missing.
    QCOMPARE(previa.sabeRodar(), tipo == TipoProjeto::flutter);
    aguardar(previa.subir());
    QCOMPARE(previa.erro(), std::optional(erro));
    QVERIFY(!previa.subindo());
    QVERIFY(!previa.processo());
    QVERIFY(previasEm(m_pasta).isEmpty());

    // The next start clears the error.
    escreverArquivo(m_bin + u"/flutter"_s, kNpmFalso, true);
    // The check has to run again to notice the new program. After it, flutter starts without an
    // error, while the two types without a recipe report theirs once more.
    aguardar(Ambiente::conferir());
    aguardar(previa.subir());
    QCOMPARE(previa.erro().has_value(), tipo != TipoProjeto::flutter);
}

void TestPrevia::pararNaoDeixaArquivoNemProcesso() {
    saidas({u"http://localhost:5173/\n"_s});
    Previa previa(projeto(TipoProjeto::web));
    aguardar(previa.subir());
    TV_ESPERAR(previa.url(), 10000, descrever(previa));
    const QString arquivo = arquivoUrlDaPrevia(m_pasta);
    QVERIFY(QFileInfo::exists(arquivo));
    // A reference of the test's own, so the exit code can still be read whatever the preview does
    // with its process on stopping.
    const ProcessoVivoPtr p = previa.processo();

    previa.parar();
    // Checked with no wait in between: the address and its file go at once, while the process may
    // take longer to end.
    QCOMPARE(previa.url(), std::nullopt);
    QVERIFY(!QFileInfo::exists(arquivo));
    TV_ESPERAR(p->exitCode(), 10000, descrever(previa));
    QVERIFY(!previa.noAr());
    // Looked at again after the exit, because output still on its way from the dying server must
    // not bring the file back.
    QVERIFY(!QFileInfo::exists(arquivo));
    QVERIFY(Maquina::eu().rodando().isEmpty());
}

void TestPrevia::saidaDoServidorApagaOEndereco() {
    saidas({u"http://localhost:5173/\n"_s});
    // Only the existence of this file matters to the script, so it may be empty. It must be there
    // before the start.
    escreverArquivo(m_pasta + u"/sair"_s, "");
    auto previa = std::make_unique<Previa>(projeto(TipoProjeto::web));
    aguardar(previa->subir());
    const QString arquivo = arquivoUrlDaPrevia(m_pasta);
    TV_ESPERAR(previa->processo()->exitCode(), 10000, descrever(*previa));
    // Code 3 is the script's own ending, which tells this case apart from a server that was
    // killed.
    QCOMPARE(*previa->processo()->exitCode(), 3);
    QCOMPARE(previa->url(), std::nullopt);
    QVERIFY(!QFileInfo::exists(arquivo));

    // Closing the screen stops a server that is still running.
    QFile::remove(m_pasta + u"/sair"_s);
    aguardar(previa->subir());
    TV_ESPERAR(previa->url(), 10000, descrever(*previa));
    const ProcessoVivoPtr p = previa->processo();
    // Destroying the object has to stop the server. The pointer taken above keeps the process
    // record readable afterwards.
    previa.reset();
    TV_ESPERAR(p->exitCode(), 10000, u"the server outlived its preview"_s);
    QVERIFY(!QFileInfo::exists(arquivo));
}

void TestPrevia::programaQueNaoSobe() {
    // Found on the PATH but not runnable: the registry reports exit 127 at once.
    escreverArquivo(m_bin + u"/npm"_s, "#!/nao/existe\n", true);
    aguardar(Ambiente::conferir());
    Previa previa(projeto(TipoProjeto::web));
    aguardar(previa.subir());
    // The process pointer is tested first because it may be null; the exit code is read only when
    // there is one.
    TV_ESPERAR(previa.processo() && previa.processo()->exitCode(), 5000, descrever(previa));
    QVERIFY(!previa.noAr());
    QVERIFY(!previa.subindo());
    QCOMPARE(previa.url(), std::nullopt);
}

void TestPrevia::arquivoDoEnderecoPorPastaNormalizada() {
    // All three spellings clean up to "/a/c", so one folder has one address file however its path
    // was written.
    const QString a = arquivoUrlDaPrevia(u"/a/b/../c"_s);
    QCOMPARE(arquivoUrlDaPrevia(u"/a/c/"_s), a);
    QCOMPARE(arquivoUrlDaPrevia(u"/a//./c"_s), a);
    QVERIFY(arquivoUrlDaPrevia(u"/A/c"_s) != a); // case is kept
    // The file name is the first 16 hex digits, or 8 bytes, of the SHA-1 of the cleaned path.
    // Whoever reads the file by computing its name depends on exactly this form.
    const QString nome =
        QString::fromLatin1(QCryptographicHash::hash("/a/c", QCryptographicHash::Sha1).toHex())
            .left(16);
    QCOMPARE(a, pastaSuporteDoApp() + u"/previas/"_s + nome + u".url"_s);
    // The folder must exist once the path has been handed out, although this test writes no
    // address.
    QVERIFY(QFileInfo(pastaSuporteDoApp() + u"/previas"_s).isDir());
}

QTEST_GUILESS_MAIN(TestPrevia)
#include "test_previa.moc"
