// ctest-labels: maquina
#include "base/costuras.h"
#include "maquina/ambiente.h"
#include "maquina/autocura.h"
#include "maquina/processos.h"
#include "nucleo/config_remota.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/processos_teste.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A temporary home plus a folder of fake programs that is the whole effective PATH, so
// nothing installed on the machine takes part. Scripts call other programs by full path.
class MaquinaFalsa {
public:
    MaquinaFalsa() {
        // These two variables would take precedence over the SDK folder a test lays out under its
        // own home, so both are cleared before any look-up.
        amb.remover("ANDROID_HOME");
        amb.remover("ANDROID_SDK_ROOT");
        QDir().mkpath(bin());
        AutoCura::pathEfetivo = bin();
    }
    // The effective PATH and the probe limit are static state shared by the whole process.
    // Restoring them in a destructor covers the tests that a failing QCOMPARE leaves early.
    ~MaquinaFalsa() {
        AutoCura::pathEfetivo.reset();
        costuras().limiteDoProbe = m_limiteAntes;
    }
    QString bin() const { return amb.raiz() + u"/bin"_s; }
    // A /bin/sh script named `nome` in bin (or in `pasta`).
    QString programa(const QString& nome, const QByteArray& corpo, QString pasta = {}) const {
        if (pasta.isEmpty())
            pasta = bin();
        const QString caminho = pasta + u'/' + nome;
        // The last argument makes the file executable. `corpo` runs with only the fake bin on its
        // PATH, so it may use shell builtins such as echo, and needs /bin/sleep or /bin/cat
        // spelled out.
        escreverArquivo(caminho, "#!/bin/sh\n" + corpo + "\n", true);
        return caminho;
    }

    // Declared before the saved limit, so the temporary home is built first and goes away last,
    // after the destructor above has run.
    AmbienteTeste amb;

private:
    std::chrono::milliseconds m_limiteAntes = costuras().limiteDoProbe;
};

// The result points into `lista`, so the list must stay alive and unchanged while it is used. An
// id that is not there gives null; of two equal ids the first wins.
const Ferramenta* porId(const QList<Ferramenta>& lista, const QString& id) {
    for (const Ferramenta& f : lista)
        if (f.id == id)
            return &f;
    return nullptr;
}

Ferramenta daTabela(const QString& id) {
    const QList<Ferramenta> todas = Ambiente::ferramentas();
    const Ferramenta* f = porId(todas, id);
    // Returns a copy, because `todas` ends with this function and a pointer into it would dangle.
    // An unknown id gives a default-built Ferramenta, so a mistyped id shows up as a failed
    // comparison rather than a crash.
    return f ? *f : Ferramenta{};
}

// Gone, or a zombie nobody reaped yet: either way it no longer runs.
bool processoAcabou(qint64 pid) {
    const QByteArray stat = lerArquivo(u"/proc/%1/stat"_s.arg(pid));
    if (stat.isEmpty())
        return true;
    // The second field is the program's name in parentheses, and the name may hold spaces or a ")"
    // itself. Counting from the last ")" is what finds the state: in "12 (a) b) Z 1" it is at
    // index 8, and index 10 is the "Z".
    const qsizetype fecha = stat.lastIndexOf(')');
    return fecha > 0 && stat.mid(fecha + 2, 1) == "Z";
}

// Keeps "no answer" apart from "an empty answer" and gives QCOMPARE something readable to print:
// nullopt becomes "<ausente>", while a present but empty string stays empty.
QString texto(const std::optional<QString>& v) {
    return v.value_or(u"<ausente>"_s);
}

} // namespace

// Checks how Ambiente finds programs, probes their versions and assembles the tool list. The pure
// text parsers are driven by tables of rows; the rest runs real shell scripts from a MaquinaFalsa,
// waiting for each coroutine with aguardar. Qt Test runs a slot once per row of its `_data`
// partner, so each row gets a new fake machine.
class TestAmbiente : public QObject {
    Q_OBJECT
private slots:
    void tabelaDeFerramentasDesteSistema();
    void versaoDeLinha_data();
    void versaoDeLinha();
    void versaoDoJava_data();
    void versaoDoJava();
    void nomes_data();
    void nomes();

    void rodarCurtoJuntaSaidasEDecideAusencia_data();
    void rodarCurtoJuntaSaidasEDecideAusencia();
    void probeRecebeOPathEfetivo();
    void probeQueTravaEMortoComOGrupo();

    void acharProgramaPrefereExtrasEIgnoraNaoExecutaveis();
    void entradaRelativaDoPathNaoConta_data();
    void entradaRelativaDoPathNaoConta();
    void caminhoDeGuardaAteConferir();

    void conferirComNode_data();
    void conferirComNode();
    void conferirNaoPassaDoLimiteComProbeTravado();
    void flutterTemLimiteProprio();
    void android_data();
    void android();
    void ferramentasDoMac();

    void abrirPastaUsaOAbridorDoDesktop();
    void abridorQueFicaNaoEMorto();
};

void TestAmbiente::tabelaDeFerramentasDesteSistema() {
    const QList<Ferramenta> todas = Ambiente::ferramentas();
    QStringList ids;
    for (const Ferramenta& f : todas)
        ids << f.id;
    // The order matters as well as the content: conferir's list is compared further down with this
    // same order, less the entries that do not apply here.
    QCOMPARE(ids, (QStringList{u"motor"_s, u"node"_s, u"npm"_s, u"git"_s, u"flutter"_s, u"java"_s,
                               u"android"_s, u"xcode"_s, u"assinatura_ios"_s, u"python3"_s}));

    QStringList valem;
    for (const Ferramenta& f : todas)
        if (f.vale())
            valem << f.id;
    // Only xcode and assinatura_ios drop out on this system; vale() decides that, and the full
    // table still carries them.
    QCOMPARE(valem, (QStringList{u"motor"_s, u"node"_s, u"npm"_s, u"git"_s, u"flutter"_s, u"java"_s,
                                 u"android"_s, u"python3"_s}));

    // No hint may point at a macOS-only command on this system.
    for (const Ferramenta& f : todas) {
        if (!f.vale())
            continue;
        const QString dica = f.comoInstalar.texto + f.comoInstalar.chave;
        QVERIFY2(!dica.contains(u"brew"_s) && !dica.contains(u"xcode"_s),
                 qPrintable(f.id + u": "_s + dica));
        // The table describes tools and holds no findings: path and version stay empty until a
        // check fills them in.
        QVERIFY(!f.caminho && !f.versao);
    }
    QCOMPARE(daTabela(u"motor"_s).nome, u"Motor Tolvendo"_s);
    QCOMPARE(textoDoPeso(daTabela(u"android"_s).peso), u"Peso.paraAndroid"_s);
    QCOMPARE(textoDoPeso(daTabela(u"git"_s).peso), u"Peso.opcional"_s);
}

// The rows fix the rule: take the first line that is not blank, and keep it from its first digit
// to its end. "git version 2.39.3 (Apple Git-145)" loses "git version " but keeps the parenthesis.
// Without a digit the whole trimmed line is the version.
void TestAmbiente::versaoDeLinha_data() {
    QTest::addColumn<QString>("saida");
    QTest::addColumn<QString>("versao");
    QTest::newRow("git") << u"git version 2.39.3 (Apple Git-145)\n"_s
                         << u"2.39.3 (Apple Git-145)"_s;
    QTest::newRow("node") << u"v20.11.0\n"_s << u"20.11.0"_s;
    QTest::newRow("npm, blank lines first") << u"\n  \n10.2.4\n"_s << u"10.2.4"_s;
    QTest::newRow("python") << u"Python 3.11.2"_s << u"3.11.2"_s;
    QTest::newRow("flutter") << u"Flutter 3.19.0 • channel stable • https://x\nFramework"_s
                             << u"3.19.0 • channel stable • https://x"_s;
    QTest::newRow("only words") << u"  unknown version  \n"_s << u"unknown version"_s;
    // Blank output has no version at all, which differs from an empty one.
    QTest::newRow("nothing") << u" \n\n"_s << u"<ausente>"_s;
}

void TestAmbiente::versaoDeLinha() {
    QFETCH(QString, saida);
    QFETCH(QString, versao);
    QCOMPARE(texto(Ambiente::versaoDeLinha(saida)), versao);
}

void TestAmbiente::versaoDoJava_data() {
    QTest::addColumn<QString>("saida");
    QTest::addColumn<QString>("versao");
    QTest::newRow("openjdk") << u"openjdk version \"17.0.9\" 2023-10-17\nOpenJDK Runtime"_s
                             << u"17.0.9"_s;
    QTest::newRow("old") << u"java version \"1.8.0_392\"\n"_s << u"1.8.0_392"_s;
    QTest::newRow("unquoted") << u"foo version 21.0.1 bar"_s << u"21.0.1"_s;
    QTest::newRow("error text") << u"  No Java runtime present  \nmore"_s
                                << u"No Java runtime present"_s;
}

void TestAmbiente::versaoDoJava() {
    QFETCH(QString, saida);
    QFETCH(QString, versao);
    QCOMPARE(Ambiente::versaoDoJava(saida), versao);
}

// `sistema` picks the function under test: true for the system's name, false for the machine's.
// For systems, "Linux" goes in front once, and whatever follows the number is dropped: "Fedora
// Linux 39 (Workstation Edition)" becomes "Linux Fedora 39".
void TestAmbiente::nomes_data() {
    QTest::addColumn<bool>("sistema");
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<QString>("nome");
    QTest::newRow("debian") << true << u"Debian GNU/Linux 12 (bookworm)"_s << u"Linux Debian 12"_s;
    QTest::newRow("ubuntu") << true << u"Ubuntu 22.04.3 LTS"_s << u"Linux Ubuntu 22.04.3"_s;
    QTest::newRow("fedora") << true << u"Fedora Linux 39 (Workstation Edition)"_s
                            << u"Linux Fedora 39"_s;
    QTest::newRow("mint") << true << u"Linux Mint 21.2"_s << u"Linux Mint 21.2"_s;
    QTest::newRow("no name") << true << u""_s << u"Linux"_s;
    QTest::newRow("mac.local") << false << u"mac.local"_s << u"mac"_s;
    QTest::newRow("localdomain") << false << u"caixa.localdomain"_s << u"caixa"_s;
    // The local suffix is cut only at the end of the name; here ".local" occurs in the middle and
    // nothing is removed.
    QTest::newRow("kept") << false << u"mesa.locality.net"_s << u"mesa.locality.net"_s;
    QTest::newRow("empty") << false << u""_s << u"computador"_s;
    // Cutting the suffix leaves nothing, so the same fallback as for an empty name applies.
    QTest::newRow("only .local") << false << u".local"_s << u"computador"_s;
}

void TestAmbiente::nomes() {
    QFETCH(bool, sistema);
    QFETCH(QString, entrada);
    QFETCH(QString, nome);
    QCOMPARE(sistema ? Ambiente::nomeDoSistemaDe(entrada) : Ambiente::nomeDaMaquinaDe(entrada),
             nome);
    // The real names differ from machine to machine, so only what holds on any Linux host is
    // checked.
    QVERIFY(Ambiente::nomeDoSistema().startsWith(u"Linux"_s));
    QVERIFY(!Ambiente::nomeDaMaquina().isEmpty());
}

// `usarErro` changes only which stream comes first; both are returned in either case. The exit
// code matters only when the text is blank: a failure then gives no answer, while a success gives
// an empty one. A failure that printed something keeps its text.
void TestAmbiente::rodarCurtoJuntaSaidasEDecideAusencia_data() {
    QTest::addColumn<QByteArray>("corpo");
    QTest::addColumn<bool>("usarErro");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("out then err") << QByteArray("echo fora; echo dentro >&2") << false
                                  << u"fora\ndentro\n"_s;
    QTest::newRow("err then out") << QByteArray("echo fora; echo dentro >&2") << true
                                  << u"dentro\nfora\n"_s;
    QTest::newRow("failure with text") << QByteArray("echo 'command line tools only' >&2; exit 1")
                                       << false << u"command line tools only\n"_s;
    QTest::newRow("failure, blank") << QByteArray("echo '  ' ; exit 3") << false << u"<ausente>"_s;
    QTest::newRow("success, blank") << QByteArray("exit 0") << false << u""_s;
}

void TestAmbiente::rodarCurtoJuntaSaidasEDecideAusencia() {
    QFETCH(QByteArray, corpo);
    QFETCH(bool, usarErro);
    QFETCH(QString, esperado);
    MaquinaFalsa m;
    m.programa(u"sonda"_s, corpo);
    QCOMPARE(texto(aguardar(Ambiente::rodarProbe(u"sonda"_s, {}, usarErro))), esperado);
}

void TestAmbiente::probeRecebeOPathEfetivo() {
    MaquinaFalsa m;
    m.programa(u"mostra"_s, "echo \"$PATH\"");
    // The newline from echo is still there: rodarProbe hands the output over untrimmed and leaves
    // the cleaning to the version parsers.
    QCOMPARE(texto(aguardar(Ambiente::rodarProbe(u"mostra"_s, {}))), m.bin() + u'\n');

    // Programs outside the effective PATH, or that cannot start, give nothing, and at once.
    QCOMPARE(texto(aguardar(Ambiente::rodarProbe(u"nao-existe"_s, {}))), u"<ausente>"_s);
    // The file is executable and is found on the PATH, but its interpreter does not exist, so the
    // failure comes from starting it and not from the look-up.
    escreverArquivo(m.bin() + u"/quebrado"_s, "#!/nao/existe/sh\necho oi\n", true);
    // With a probe limit far past aguardar's own, only a start failure seen at once returns.
    costuras().limiteDoProbe = std::chrono::minutes(10);
    QCOMPARE(texto(aguardar(Ambiente::rodarProbe(u"quebrado"_s, {}))), u"<ausente>"_s);
}

void TestAmbiente::probeQueTravaEMortoComOGrupo() {
    MaquinaFalsa m;
    // Long enough for the script to print and start its child under load.
    costuras().limiteDoProbe = 3s;
    const QString filho = m.amb.raiz() + u"/filho.pid"_s;
    // Prints something, then hangs on a child of its own.
    m.programa(u"trava"_s,
               "echo parcial\n/bin/sleep 1000 &\necho $! > '" + filho.toUtf8() + "'\nwait");
    // What was printed before the cut is kept: a probe stopped at its limit still answers with its
    // partial output.
    QCOMPARE(texto(aguardar(Ambiente::rodarProbe(u"trava"_s, {}))), u"parcial\n"_s);
    const qint64 pid = lerArquivo(filho).trimmed().toLongLong();
    // A missing or empty pid file reads as 0, which would point the /proc check at the wrong
    // place; this stops the test first.
    QVERIFY(pid > 1);
    // The sleep is a child of the script, so ending the script alone would leave it running for
    // 1000 seconds. It is polled because a killed process takes a moment to disappear.
    TV_ESPERAR(processoAcabou(pid), 15000, u"the probe's child still runs"_s);
}

void TestAmbiente::acharProgramaPrefereExtrasEIgnoraNaoExecutaveis() {
    MaquinaFalsa m;
    const QString extra = m.amb.raiz() + u"/extra"_s;
    QDir().mkpath(extra);
    // The extra folders are searched before the effective PATH. The folder is still empty for the
    // first look-up below, which therefore falls through to bin.
    Ambiente::caminhosExtras << extra;

    const QString noPath = m.programa(u"tv-ferr-a"_s, "echo a");
    QCOMPARE(texto(aguardar(Ambiente::acharPrograma(u"tv-ferr-a"_s))), noPath);

    const QString primeiro = m.programa(u"tv-ferr-a"_s, "echo b", extra);
    // The second call finds the new file although the first had already answered with the one in
    // bin: acharPrograma looks afresh each time, unlike caminhoDe.
    QCOMPARE(texto(aguardar(Ambiente::acharPrograma(u"tv-ferr-a"_s))), primeiro);

    // A non-executable file and a folder of that name do not count.
    escreverArquivo(extra + u"/tv-ferr-b"_s, "x", false);
    // A folder normally has its execute bits set too, so testing permission alone would accept it.
    QDir().mkpath(extra + u"/tv-ferr-c"_s);
    const QString b = m.programa(u"tv-ferr-b"_s, "echo b");
    QCOMPARE(texto(aguardar(Ambiente::acharPrograma(u"tv-ferr-b"_s))), b);
    QCOMPARE(texto(aguardar(Ambiente::acharPrograma(u"tv-ferr-c"_s))), u"<ausente>"_s);

    // A symbolic link to a program counts; a dangling one does not.
    QVERIFY(QFile::link(b, extra + u"/tv-ferr-d"_s));
    // QFile::link creates the link even though its target does not exist, which gives the dangling
    // case.
    QVERIFY(QFile::link(extra + u"/sumiu"_s, extra + u"/tv-ferr-e"_s));
    // The answer is the path of the link itself, not of the program it leads to.
    QCOMPARE(texto(aguardar(Ambiente::acharPrograma(u"tv-ferr-d"_s))), extra + u"/tv-ferr-d"_s);
    QCOMPARE(texto(aguardar(Ambiente::acharPrograma(u"tv-ferr-e"_s))), u"<ausente>"_s);

    // `which` comes second: its first non-blank line is taken as it stands; a failed run
    // leaves the answer to the PATH entries.
    m.programa(u"which"_s, "echo '  '; echo ' /outro/lugar/tv-ferr-g '; echo /mais");
    // The test never creates this path, so the answer shows that the line printed by `which` is
    // used without looking for the file. Only the surrounding blanks are trimmed.
    QCOMPARE(texto(aguardar(Ambiente::acharPrograma(u"tv-ferr-g"_s))), u"/outro/lugar/tv-ferr-g"_s);
    // The extra folder still wins while `which` would have offered another path.
    QCOMPARE(texto(aguardar(Ambiente::acharPrograma(u"tv-ferr-a"_s))), primeiro);
    m.programa(u"which"_s, "echo /outro/lugar/tv-ferr-g; exit 1");
    QCOMPARE(texto(aguardar(Ambiente::acharPrograma(u"tv-ferr-g"_s))), u"<ausente>"_s);
    // With the fake `which` gone, the last look-up can only be answered by the PATH entries.
    QFile::remove(m.bin() + u"/which"_s);

    // Empty and blank PATH entries are skipped, the others trimmed.
    AutoCura::pathEfetivo = u"::  :  "_s + m.bin() + u" :"_s;
    const QString f = m.programa(u"tv-ferr-f"_s, "echo f");
    QCOMPARE(texto(aguardar(Ambiente::acharPrograma(u"tv-ferr-f"_s))), f);
}

void TestAmbiente::entradaRelativaDoPathNaoConta_data() {
    QTest::addColumn<QString>("entrada");
    QTest::newRow("ponto") << u"."_s;
    QTest::newRow("bin") << u"bin"_s;
    // Trimming must come before the test for a relative path, or at least not replace it: " bin "
    // becomes "bin", which is still relative.
    QTest::newRow("bin com brancos") << u" bin "_s;
    QTest::newRow("bin com barra") << u"bin/"_s;
}

void TestAmbiente::entradaRelativaDoPathNaoConta() {
    QFETCH(QString, entrada);
    MaquinaFalsa m;
    // The working folder and its "bin" hold the program, as a project folder the agent writes
    // could: relative entries would reach them.
    m.programa(u"tv-sombra"_s, "echo sombra", m.amb.raiz());
    // Same name as the program in the root but in another folder, so "." would reach the first and
    // "bin" this one.
    const QString noBin = m.programa(u"tv-sombra"_s, "echo sombra");
    const QString antes = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m.amb.raiz()));
    AutoCura::pathEfetivo = entrada;
    // The two look-ups are separate functions, one given the PATH as an argument and the other
    // reading the effective PATH, and both have to refuse the entry.
    const QString daMaquina = Processos::acharNoPath(u"tv-sombra"_s, entrada);
    const auto doAmbiente = aguardar(Ambiente::acharPrograma(u"tv-sombra"_s));
    // The same folder, named absolutely, counts.
    AutoCura::pathEfetivo = m.bin();
    const auto absoluto = aguardar(Ambiente::acharPrograma(u"tv-sombra"_s));
    // The working folder belongs to the whole process. It is put back before the comparisons
    // because a failing QCOMPARE returns at once and would leave later tests inside a removed
    // folder.
    QDir::setCurrent(antes);
    QCOMPARE(daMaquina, QString());
    QCOMPARE(texto(doAmbiente), u"<ausente>"_s);
    QCOMPARE(texto(absoluto), noBin);
}

void TestAmbiente::caminhoDeGuardaAteConferir() {
    MaquinaFalsa m;
    QCOMPARE(texto(aguardar(Ambiente::caminhoDe(u"tv-tardio"_s))), u"<ausente>"_s);
    const QString tardio = m.programa(u"tv-tardio"_s, "echo 1");
    // The earlier miss is remembered: the program exists by now, yet caminhoDe repeats "absent".
    // Only acharPrograma, on the next line, sees the new file.
    QCOMPARE(texto(aguardar(Ambiente::caminhoDe(u"tv-tardio"_s))), u"<ausente>"_s);
    QCOMPARE(texto(aguardar(Ambiente::acharPrograma(u"tv-tardio"_s))), tardio);

    const QString node = m.programa(u"node"_s, "echo v22.1.0");
    // A full check discards what caminhoDe had remembered, so the late program is found
    // afterwards.
    aguardar(Ambiente::conferir());
    QCOMPARE(texto(aguardar(Ambiente::caminhoDe(u"tv-tardio"_s))), tardio);
    // The check's tools answer from what it found, by id, until the next check.
    QCOMPARE(texto(aguardar(Ambiente::caminhoDe(u"motor"_s))), node);
    QCOMPARE(texto(aguardar(Ambiente::caminhoDe(u"git"_s))), u"<ausente>"_s);
    m.programa(u"git"_s, "echo git version 2.0");
    QFile::remove(node);
    QCOMPARE(texto(aguardar(Ambiente::caminhoDe(u"git"_s))), u"<ausente>"_s);
    // The file has just been deleted, but the path from the last check is still the answer. In the
    // same way, the git added after that check stays absent until the next one.
    QCOMPARE(texto(aguardar(Ambiente::caminhoDe(u"node"_s))), node);
    aguardar(Ambiente::conferir());
    QCOMPARE(texto(aguardar(Ambiente::caminhoDe(u"git"_s))), m.bin() + u"/git"_s);
    QCOMPARE(texto(aguardar(Ambiente::caminhoDe(u"node"_s))), u"<ausente>"_s);
}

// node and motor are judged separately. Version 18 is reported for node but is too old to be the
// motor, while 20 is accepted. The last row has a node that is found and runs but says nothing, so
// neither gets a version.
void TestAmbiente::conferirComNode_data() {
    QTest::addColumn<QByteArray>("saidaDoNode");
    QTest::addColumn<QString>("motor");
    QTest::addColumn<QString>("node");
    QTest::newRow("18") << QByteArray("v18.19.1") << u"<ausente>"_s << u"18.19.1"_s;
    QTest::newRow("20") << QByteArray("v20.11.0") << u"Node 20.11.0"_s << u"20.11.0"_s;
    QTest::newRow("no v") << QByteArray("21.0.0") << u"Node 21.0.0"_s << u"21.0.0"_s;
    QTest::newRow("prints nothing") << QByteArray("") << u"<ausente>"_s << u"<ausente>"_s;
}

void TestAmbiente::conferirComNode() {
    QFETCH(QByteArray, saidaDoNode);
    QFETCH(QString, motor);
    QFETCH(QString, node);
    MaquinaFalsa m;
    const QString caminhoNode = m.programa(u"node"_s, "echo '" + saidaDoNode + "'");
    m.programa(u"npm"_s, "echo 10.2.4");
    m.programa(u"git"_s, "echo 'git version 2.39.2'");
    m.programa(u"python3"_s, "echo 'Python 3.11.2'");
    // The version goes to the error stream, as java itself does, so the check has to read that
    // stream too.
    m.programa(u"java"_s, "echo 'openjdk version \"17.0.9\" 2023-10-17' >&2");
    m.programa(u"flutter"_s, "exit 1"); // found, but its version run gives nothing
    // With both Android variables cleared, the SDK is looked for in this default place under the
    // home folder.
    const QString sdk = m.amb.casa() + u"/Android/Sdk"_s;
    // The highest platform number wins. The code name has no number and counts as 0, so 33, 34 and
    // 0 give "API 34".
    for (const char* p : {"android-33", "android-34", "android-VanillaIceCream"})
        QDir().mkpath(sdk + u"/platforms/"_s + QLatin1String(p));

    const QList<Ferramenta> lista = aguardar(Ambiente::conferir());
    QStringList ids;
    for (const Ferramenta& f : lista)
        ids << f.id;
    QCOMPARE(ids, (QStringList{u"motor"_s, u"node"_s, u"npm"_s, u"git"_s, u"flutter"_s, u"java"_s,
                               u"android"_s, u"python3"_s}));

    const Ferramenta* fMotor = porId(lista, u"motor"_s);
    QCOMPARE(texto(fMotor->versao), motor);
    // The motor has a path only when its version was accepted; with node 18 both are absent,
    // although node itself keeps its path on the next line.
    QCOMPARE(texto(fMotor->caminho), motor == u"<ausente>"_s ? motor : caminhoNode);
    QCOMPARE(texto(porId(lista, u"node"_s)->caminho), caminhoNode);
    QCOMPARE(texto(porId(lista, u"node"_s)->versao), node);
    QCOMPARE(texto(porId(lista, u"npm"_s)->versao), u"10.2.4"_s);
    QCOMPARE(texto(porId(lista, u"git"_s)->versao), u"2.39.2"_s);
    QCOMPARE(texto(porId(lista, u"python3"_s)->versao), u"3.11.2"_s);
    QCOMPARE(texto(porId(lista, u"java"_s)->versao), u"17.0.9"_s);
    QCOMPARE(texto(porId(lista, u"java"_s)->caminho), m.bin() + u"/java"_s);
    QCOMPARE(texto(porId(lista, u"flutter"_s)->caminho), m.bin() + u"/flutter"_s);
    // Being found and giving a version are separate results: a failed version run leaves the path
    // in place.
    QCOMPARE(texto(porId(lista, u"flutter"_s)->versao), u"<ausente>"_s);
    QCOMPARE(texto(porId(lista, u"android"_s)->caminho), sdk);
    QCOMPARE(texto(porId(lista, u"android"_s)->versao), u"API 34"_s);

    // The check also stores its list in ultimoRetrato, where other code can read it without
    // running the probes again.
    QCOMPARE(Ambiente::ultimoRetrato.size(), lista.size());
    QCOMPARE(texto(Ambiente::ultimoRetrato.first().versao), motor);
}

void TestAmbiente::conferirNaoPassaDoLimiteComProbeTravado() {
    MaquinaFalsa m;
    // Room for the quick probes under load; the hung ones would outlast aguardar's own limit
    // many times over, so the check returns only because they were cut at this one.
    costuras().limiteDoProbe = 5s;
    m.programa(u"node"_s, "echo v20.1.0");
    // exec makes the sleep take the script's place, so here the probed process itself hangs. The
    // python3 script below hangs inside a command it started, and both shapes must be cut.
    m.programa(u"git"_s, "exec /bin/sleep 1000");
    m.programa(u"python3"_s, "/bin/sleep 1000");

    const QList<Ferramenta> lista = aguardar(Ambiente::conferir());
    QCOMPARE(texto(porId(lista, u"motor"_s)->versao), u"Node 20.1.0"_s);
    // Cutting the probe loses only the version; the tool was found before its probe ran.
    QCOMPARE(texto(porId(lista, u"git"_s)->caminho), m.bin() + u"/git"_s);
    QCOMPARE(texto(porId(lista, u"git"_s)->versao), u"<ausente>"_s);
    QCOMPARE(texto(porId(lista, u"python3"_s)->versao), u"<ausente>"_s);
}

void TestAmbiente::flutterTemLimiteProprio() {
    MaquinaFalsa m;
    // Both answer after the other tools' limit, as flutter does on its first run while it
    // sets itself up; only git is cut.
    costuras().limiteDoProbe = 1s;
    m.programa(u"flutter"_s, "/bin/sleep 3\necho 'Flutter 3.19.0 • channel stable'");
    // Same 3 seconds of delay as flutter, so the different outcomes below can only come from
    // different limits.
    m.programa(u"git"_s, "/bin/sleep 3\necho 'git version 2.39.2'");

    const QList<Ferramenta> lista = aguardar(Ambiente::conferir());
    QCOMPARE(texto(porId(lista, u"flutter"_s)->caminho), m.bin() + u"/flutter"_s);
    QCOMPARE(texto(porId(lista, u"flutter"_s)->versao), u"3.19.0 • channel stable"_s);
    QCOMPARE(texto(porId(lista, u"git"_s)->caminho), m.bin() + u"/git"_s);
    QCOMPARE(texto(porId(lista, u"git"_s)->versao), u"<ausente>"_s);
}

// The order tried is ANDROID_HOME, ANDROID_SDK_ROOT, then the default folder under the home; the
// first that exists is taken. "nada" is a folder the test never creates, which stands for a
// variable pointing nowhere.
void TestAmbiente::android_data() {
    QTest::addColumn<QString>("home");    // ANDROID_HOME, relative to the test root
    QTest::addColumn<QString>("sdkRoot"); // ANDROID_SDK_ROOT
    QTest::addColumn<QStringList>("plataformas");
    QTest::addColumn<QString>("raiz"); // expected, relative to the test root
    QTest::addColumn<QString>("versao");
    const QStringList tres{u"android-33"_s, u"android-34"_s, u"android-VanillaIceCream"_s};
    QTest::newRow("ANDROID_HOME") << u"a"_s << u"b"_s << tres << u"a"_s << u"API 34"_s;
    QTest::newRow("missing home, then root")
        << u"nada"_s << u"b"_s << QStringList{u"android-30"_s} << u"b"_s << u"API 30"_s;
    QTest::newRow("empty ones skipped")
        << u""_s << u""_s << QStringList{u"android-21"_s} << u"casa/Android/Sdk"_s << u"API 21"_s;
    QTest::newRow("code names count as 0")
        << u"a"_s << u""_s << QStringList{u"android-Tiramisu"_s, u"outra"_s} << u"a"_s
        << u"API 0"_s;
    QTest::newRow("no platforms folder")
        << u"a"_s << u""_s << QStringList{} << u"a"_s << u"<ausente>"_s;
    QTest::newRow("no sdk") << u"nada"_s << u""_s << QStringList{} << u""_s << u"<ausente>"_s;
}

void TestAmbiente::android() {
    QFETCH(QString, home);
    QFETCH(QString, sdkRoot);
    QFETCH(QStringList, plataformas);
    QFETCH(QString, raiz);
    QFETCH(QString, versao);
    MaquinaFalsa m;
    const QString r = m.amb.raiz() + u'/';
    // Both folders exist on every row, so when both variables are set the choice comes from their
    // order and not from what is on disk.
    for (const QString& pasta : {u"a"_s, u"b"_s})
        QDir().mkpath(r + pasta);
    // The default folder is created only for the row that expects it. Created for all, it would be
    // found in the "no sdk" row as well.
    if (raiz == u"casa/Android/Sdk"_s)
        QDir().mkpath(r + raiz);
    for (const QString& p : plataformas)
        QDir().mkpath(r + raiz + u"/platforms/"_s + p);
    m.amb.definir("ANDROID_HOME", home.isEmpty() ? QString() : r + home);
    m.amb.definir("ANDROID_SDK_ROOT", sdkRoot.isEmpty() ? QString() : r + sdkRoot);

    const Ferramenta f = aguardar(Ambiente::conferirUma(daTabela(u"android"_s)));
    QCOMPARE(texto(f.caminho), raiz.isEmpty() ? u"<ausente>"_s : r + raiz);
    QCOMPARE(texto(f.versao), versao);
}

void TestAmbiente::ferramentasDoMac() {
    // Never checked here, but the checks themselves stay right for a macOS build.
    MaquinaFalsa m;
    m.programa(u"xcodebuild"_s,
               "echo 'xcode-select: error: tool requires Xcode, command line tools only' >&2\n"
               "exit 1");
    // conferirUma runs the check on the entry it is given, whether or not vale() holds, which is
    // what lets the macOS checks run here.
    Ferramenta x = aguardar(Ambiente::conferirUma(daTabela(u"xcode"_s)));
    QCOMPARE(texto(x.caminho), m.bin() + u"/xcodebuild"_s);
    QCOMPARE(texto(x.versao),
             u"xcode-select: error: tool requires Xcode, command line tools only"_s);
    m.programa(u"xcodebuild"_s, "echo 'Xcode 15.4'; echo 'Build version 15F31d'");
    // Only the first line of the output counts, so the build number does not reach the version.
    x = aguardar(Ambiente::conferirUma(daTabela(u"xcode"_s)));
    QCOMPARE(texto(x.versao), u"15.4"_s);

    // Identities are counted by their lines, and only when the 40 hexadecimal digits are upper
    // case. The third line and the closing total of 3 are both ignored, which gives the 2 expected
    // below.
    const QByteArray ids = "  1) 0123456789ABCDEF0123456789ABCDEF01234567 \"Apple Development\"\n"
                           "  2) 89ABCDEF0123456789ABCDEF0123456789ABCDEF \"Apple Distribution\"\n"
                           "  3) 0123456789abcdef0123456789abcdef01234567 \"lower case\"\n"
                           "     3 valid identities found";
    // The quoted end mark keeps the shell from expanding anything in the text, and cat is called
    // by its full path because the fake PATH lacks it.
    m.programa(u"security"_s, "/bin/cat <<'FIM'\n" + ids + "\nFIM");
    m.programa(u"defaults"_s, "echo '( { identifier = \"a@b.c\"; } )'");
    Ferramenta s = aguardar(Ambiente::conferirUma(daTabela(u"assinatura_ios"_s)));
    // A fixed word, not a file path: it only says that identities were found. With none, as at the
    // end of this test, the path is absent.
    QCOMPARE(texto(s.caminho), u"chaveiro"_s);
    QCOMPARE(texto(s.versao), u"2 no chaveiro · conta no Xcode"_s);
    m.programa(u"defaults"_s, "echo 'does not exist' >&2; exit 1");
    s = aguardar(Ambiente::conferirUma(daTabela(u"assinatura_ios"_s)));
    // A missing Xcode account changes the text but does not make the signing absent; the
    // identities alone decide that.
    QCOMPARE(texto(s.versao), u"2 no chaveiro · SEM conta no Xcode"_s);
    m.programa(u"security"_s, "echo '0 valid identities found'");
    s = aguardar(Ambiente::conferirUma(daTabela(u"assinatura_ios"_s)));
    QCOMPARE(texto(s.caminho), u"<ausente>"_s);
}

void TestAmbiente::abrirPastaUsaOAbridorDoDesktop() {
    MaquinaFalsa m;
    aguardar(Ambiente::abrirPasta(m.amb.raiz())); // no opener: nothing happens, no failure

    // The script writes its argument count and first argument here, so "1|<path>" means the folder
    // arrived whole and alone.
    const QString registro = m.amb.raiz() + u"/aberto.txt"_s;
    // Slow to write its record: the call returns only once the opener has ended.
    m.programa(u"xdg-open"_s,
               "/bin/sleep 1\nprintf '%s|%s' \"$#\" \"$1\" > '" + registro.toUtf8() + "'");
    // A blank, a semicolon and a command substitution: passing this name through a shell would
    // split or expand it.
    const QString pasta = m.amb.raiz() + u"/com espaço; $(x)"_s;
    QDir().mkpath(pasta);
    aguardar(Ambiente::abrirPasta(pasta));
    QCOMPARE(QString::fromUtf8(lerArquivo(registro)), u"1|"_s + pasta);
}

void TestAmbiente::abridorQueFicaNaoEMorto() {
    // An opener that runs the file manager itself stays until that window closes: the call
    // stops waiting at its limit and leaves it running, outside our process group.
    MaquinaFalsa m;
    costuras().limiteDoAbridor = 1s;
    const QString arquivoDoPid = m.amb.raiz() + u"/abridor.pid"_s;
    // "$$" is the script's pid, and exec keeps that pid for the sleep, so the number in the file
    // names the process that stays.
    m.programa(u"xdg-open"_s, "echo $$ > '" + arquivoDoPid.toUtf8() + "'\nexec /bin/sleep 1000");
    aguardar(Ambiente::abrirPasta(m.amb.raiz()));
    // The file appears when the script gets to run, so its content is waited for before the pid is
    // read.
    TV_ESPERAR(!lerArquivo(arquivoDoPid).isEmpty(), 15000, u"xdg-open was not run"_s);
    const qint64 pid = lerArquivo(arquivoDoPid).trimmed().toLongLong();
    QVERIFY(pid > 1);
    // State and group are read before the kill below, since afterwards they would say nothing
    // about the opener. The kill itself comes before the assertions, so a failing one does not
    // leave a sleep behind.
    const bool vivo = !processoAcabou(pid);
    const qint64 grupo = grupoDe(pid);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    QVERIFY2(vivo, "the opener was killed at the limit");
    // A group of its own means that a signal sent to our process group does not reach the opener.
    // A value of 0 or less would mean no group could be read.
    QVERIFY2(grupo > 0 && grupo != ::getpgrp(), qPrintable(QString::number(grupo)));
    TV_ESPERAR(processoAcabou(pid), 15000, u"the opener still runs"_s);
}

// Runs the slots under a QCoreApplication, which gives the coroutines their event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestAmbiente)
#include "test_ambiente.moc"
