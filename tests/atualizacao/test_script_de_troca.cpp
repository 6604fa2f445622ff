// ctest-labels: atualizacao
// The swap script run for real by /bin/sh on fake install folders: it waits for a process
// standing in for the app, swaps the folders with a way back, starts the new program and logs
// every step, keeping its log small; paths with quotes and placeholder names stay single words.
#include "atualizacao/script_de_troca.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "troca_teste.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <memory>
#include <utility>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

class TestScriptDeTroca : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void palavra_data();
    void palavra();
    void troca_data();
    void troca();

private:
    std::unique_ptr<AmbienteTeste> m_amb;
    std::unique_ptr<QProcess> m_app;
    qint64 m_aberto = 0; // a new program the swap left running
};

void TestScriptDeTroca::init() {
    m_amb = std::make_unique<AmbienteTeste>();
}

void TestScriptDeTroca::cleanup() {
    if (m_app) {
        m_app->kill();
        m_app->waitForFinished(5000);
        m_app.reset();
    }
    if (m_aberto > 1)
        ::kill(pid_t(std::exchange(m_aberto, 0)), SIGKILL);
    m_amb.reset();
}

void TestScriptDeTroca::palavra_data() {
    QTest::addColumn<QString>("texto");
    QTest::newRow("simples") << u"/a/b"_s;
    QTest::newRow("aspas") << u"/it's 'x'/''"_s;
    QTest::newRow("shell") << u"/$(touch @) `touch @` \"y\" ; * \\ @LOG@\n"_s;
}

void TestScriptDeTroca::palavra() {
    // The shell reads the quoted word back as exactly the text.
    QFETCH(QString, texto);
    const QString tocado = m_amb->raiz() + u"/tocado"_s;
    texto.replace(u'@', tocado);
    QProcess sh;
    sh.start(u"/bin/sh"_s, {u"-c"_s, u"printf '%s' "_s + palavraDoShell(texto)});
    QVERIFY(sh.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), texto);
    QVERIFY(!QFileInfo::exists(tocado));
}

void TestScriptDeTroca::troca_data() {
    QTest::addColumn<QString>("pai");       // the folder that holds both install folders
    QTest::addColumn<QString>("caso");      // what goes wrong, "" for nothing
    QTest::addColumn<QString>("novoFaz");   // the new program, after its loud start: "sai" with
                                            // 0, "fica" running, "quebra" with 127
    QTest::addColumn<int>("logAntes");      // bytes of earlier lines the log holds
    QTest::addColumn<int>("saida");         // the script's exit code
    QTest::addColumn<QStringList>("meio");  // the log's messages after "começou: …"
    QTest::addColumn<QString>("instalada"); // the program in "Tolvendo" afterwards
    QTest::addColumn<bool>("novoFica");     // "Tolvendo.novo" is still there

    const QString comum = u"apps"_s;
    const QString sai = u"sai"_s;
    const QStringList trocou{u"trocado"_s, u"o novo saiu logo: código 0"_s, u"fim"_s};
    QTest::newRow("troca") << comum << QString() << sai << 0 << 0 << trocou << u"novo"_s << false;
    QTest::newRow("aspas e marcas no caminho")
        << u"it's a @LOG@ test @DESTINO@ @PID@"_s << QString() << sai << 0 << 0 << trocou
        << u"novo"_s << false;
    QTest::newRow("o novo fica aberto")
        << comum << QString() << u"fica"_s << 0 << 0
        << QStringList{u"trocado"_s, u"aberto: pid @"_s, u"fim"_s} << u"novo"_s << false;
    QTest::newRow("o novo não começa")
        << comum << QString() << u"quebra"_s << 0 << 0
        << QStringList{u"trocado"_s, u"o novo saiu logo: código 127"_s, u"fim"_s} << u"novo"_s
        << false;
    QTest::newRow("log de muitas trocas")
        << comum << QString() << sai << 100000 << 0 << trocou << u"novo"_s << false;
    QTest::newRow("app não sai") << comum << u"pid vivo"_s << sai << 0 << 3
                                 << QStringList{u"desisti: pid @ ainda vivo"_s} << u"antigo"_s
                                 << true;
    QTest::newRow("cópia incompleta")
        << comum << u"sem info"_s << sai << 0 << 4 << QStringList{u"cópia nova incompleta"_s}
        << u"antigo"_s << false;
    QTest::newRow("mover o instalado falha")
        << comum << u"fora"_s << sai << 0 << 5
        << QStringList{u"não consegui mover o app instalado"_s} << u"antigo"_s << true;
    QTest::newRow("mover o novo falha")
        << comum << u"dentro"_s << sai << 0 << 6
        << QStringList{u"falhou ao pôr o novo; devolvendo o antigo"_s} << u"antigo"_s << true;
}

void TestScriptDeTroca::troca() {
    QFETCH(QString, pai);
    QFETCH(QString, caso);
    QFETCH(QString, novoFaz);
    QFETCH(int, logAntes);
    QFETCH(int, saida);
    QFETCH(QStringList, meio);
    QFETCH(QString, instalada);
    QFETCH(bool, novoFica);

    const QString base = m_amb->raiz() + u'/' + pai;
    const QString destino = base + u"/Tolvendo"_s;
    const QString novo = destino + u".novo"_s;
    escreverArquivo(destino + u"/info.json"_s, R"({"versao": "1.0.0"})");
    escreverArquivo(destino + u"/tolvendo"_s, programaQueAnota(u"antigo"_s), true);
    if (caso != u"sem info"_s)
        escreverArquivo(novo + u"/info.json"_s, R"({"versao": "2.0.0"})");
    // A program that talks a lot on its console as it starts, as the app does all its run.
    QByteArray depois = "head -c 300000 /dev/zero | tr '\\0' x\n"
                        "head -c 300000 /dev/zero | tr '\\0' y >&2\n";
    if (novoFaz == u"fica"_s)
        depois += "echo $$ > \"$pasta/../pid\"\nexec sleep 60\n";
    else if (novoFaz == u"quebra"_s)
        depois += "exit 127\n";
    escreverArquivo(novo + u"/tolvendo"_s, programaQueAnota(u"novo"_s, depois), true);
    const QString log = base + u"/atualizacoes/troca.log"_s;
    // Earlier installs' lines, numbered so that the kept ones show which they are.
    QByteArray antes;
    for (int n = 0; antes.size() < logAntes; ++n)
        antes += "2020-01-01 00:00:00 velho " + QByteArray::number(n).rightJustified(6, '0') + '\n';
    escreverArquivo(log, antes);

    // A `mv` first on the script's path that fails one of the two moves and makes the others.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (caso == u"fora"_s || caso == u"dentro"_s) {
        const QString bin = m_amb->raiz() + u"/bin"_s;
        escreverArquivo(bin + u"/mv"_s,
                        "#!/bin/sh\n"
                        "case \"$FALHAR:$1:$2\" in\n"
                        "  fora:*:*.antigo) exit 1 ;;\n"
                        "  dentro:*.novo:*) exit 1 ;;\n"
                        "esac\n"
                        "exec /bin/mv \"$@\"\n",
                        true);
        env.insert(u"PATH"_s, bin + u':' + env.value(u"PATH"_s));
        env.insert(u"FALHAR"_s, caso);
    }

    // The app: a sleep that ends by itself, or one that outlives the script's patience.
    m_app = std::make_unique<QProcess>();
    m_app->start(u"sleep"_s, {caso == u"pid vivo"_s ? u"600"_s : u"1"_s});
    QVERIFY(m_app->waitForStarted(30000));
    const qint64 pid = m_app->processId();

    const QString script = base + u"/atualizacoes/instalar-2.0.0.sh"_s;
    escreverArquivo(script, scriptDeTroca(destino, log, novo, pid, 5).toUtf8());
    QProcess sh;
    sh.setProcessEnvironment(env);
    sh.start(u"/bin/sh"_s, {script});
    // The event loop runs meanwhile, so the ended sleep is reaped and its pid disappears.
    TV_ESPERAR(sh.state() == QProcess::NotRunning, 60000,
               QString::fromUtf8(lerArquivo(log)) + QString::fromUtf8(sh.readAllStandardError()));
    // The new program that stays runs in a session of its own: the test ends it.
    const qint64 aberto = lerArquivo(base + u"/pid"_s).trimmed().toLongLong();
    if (aberto > 1)
        m_aberto = aberto;
    QCOMPARE(sh.exitStatus(), QProcess::NormalExit);
    QVERIFY2(sh.exitCode() == saida, qPrintable(QString::number(sh.exitCode()) + u' ' +
                                                QString::fromUtf8(lerArquivo(log))));

    QStringList esperado{u"começou: "_s + novo + u" -> "_s + destino};
    for (const QString& m : meio)
        esperado << QString(m).replace(u'@',
                                       QString::number(m.startsWith(u"aberto"_s) ? aberto : pid));
    QStringList velhas;
    QStringList novas;
    for (const QString& m : mensagensDaTroca(log))
        (m.startsWith(u"velho "_s) ? velhas : novas) << m;
    QCOMPARE(novas, esperado);

    // The log stays small: none of the new program's output, and of earlier lines only the
    // newest that fit in half the limit, each whole.
    const QByteArray escrito = lerArquivo(log);
    QVERIFY2(!escrito.contains("xxxx") && !escrito.contains("yyyy"), escrito.left(300).constData());
    QVERIFY2(escrito.size() < kLimiteDoLog, qPrintable(QString::number(escrito.size())));
    if (antes.size() <= kLimiteDoLog) {
        QVERIFY(escrito.startsWith(antes));
    } else {
        QVERIFY2(!velhas.isEmpty(), escrito.left(300).constData());
        QCOMPARE(velhas.last(),
                 QString::fromUtf8(antes.split('\n').value(antes.count('\n') - 1)).mid(20));
        const QByteArray mantidas = escrito.left(escrito.indexOf(" começou: ") - 19);
        QVERIFY2(mantidas.size() <= kLimiteDoLog / 2, qPrintable(QString::number(mantidas.size())));
        QVERIFY(antes.endsWith(mantidas));
        QVERIFY(mantidas.startsWith("2020-01-01 00:00:00 velho "));
    }

    // Whichever program sits in the install folder now, and that only the new one ran.
    if (instalada == u"novo"_s) {
        TV_ESPERAR(!execucoes(base).isEmpty(), 30000, u"the new program never ran"_s);
        QCOMPARE(execucoes(base), QStringList{u"novo "_s + destino});
    } else {
        QVERIFY(execucoes(base).isEmpty());
    }
    QVERIFY(
        QString::fromUtf8(lerArquivo(destino + u"/tolvendo"_s)).contains(u"echo \""_s + instalada));
    QCOMPARE(QFileInfo::exists(novo), novoFica);
    QVERIFY(!QFileInfo::exists(destino + u".antigo"_s));
}

QTEST_GUILESS_MAIN(TestScriptDeTroca)
#include "test_script_de_troca.moc"
