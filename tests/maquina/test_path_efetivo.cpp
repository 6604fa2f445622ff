// ctest-labels: maquina
#include "base/costuras.h"
#include "base/diagnostico.h"
#include "maquina/ambiente.h"
#include "maquina/autocura.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/processos_teste.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

QString criar(const QString& pasta) {
    QDir().mkpath(pasta);
    return pasta;
}

// A stand-in login shell: a script that ignores its arguments and runs `corpo`.
QString shellFalso(const AmbienteTeste& amb, const QByteArray& corpo) {
    const QString caminho = amb.raiz() + u"/shell-falso"_s;
    escreverArquivo(caminho, "#!/bin/sh\n" + corpo + "\n", true);
    return caminho;
}

} // namespace

class TestPathEfetivo : public QObject {
    Q_OBJECT
private slots:
    void init() {
        AutoCura::pathEfetivo.reset();
        costuras().limiteDoShell = 5000ms;
    }
    void ordemSemRepetidosNemAusentes();
    void shellQueFalhaNaoAcrescentaNada_data();
    void shellQueFalhaNaoAcrescentaNada();
    void shellLentoEMortoNoLimite();
    void caminhosExtrasNuncaEncolhem();
};

void TestPathEfetivo::ordemSemRepetidosNemAusentes() {
    AmbienteTeste amb;
    const QString suporte = pastaSuporteDoApp();
    const QString bins = criar(suporte + u"/bins"_s);
    const QString node = criar(bins + u"/node/bin"_s);
    const QString flutter = criar(suporte + u"/flutter/bin"_s);
    const QString localBin = criar(amb.casa() + u"/.local/bin"_s);
    const QString app1 = criar(amb.raiz() + u"/app1"_s);
    const QString alvo = criar(amb.raiz() + u"/alvo"_s);
    const QString link = amb.raiz() + u"/link"_s;
    QVERIFY(QFile::link(alvo, link));
    const QString doShell = criar(amb.raiz() + u"/do-shell"_s);

    // Our PATH: a trailing separator, a repeat, a missing folder, a relative entry, an
    // empty one, a link and its target, and a system folder.
    amb.definir("PATH",
                u"%1/:%1:%2/nao-ha::.:bin:%3:%4:/usr/bin:/bin"_s.arg(app1, amb.raiz(), link, alvo));
    amb.definir(
        "SHELL",
        shellFalso(
            amb,
            u"echo; echo '  %1:%2/.//:/usr/bin:%3/x/..'"_s.arg(doShell, node, localBin).toUtf8()));
    const QString path = aguardar(AutoCura::aplicarPath());
    QCOMPARE(AutoCura::pathEfetivo, path);
    QStringList esperado{node, flutter, bins, app1, link, alvo, u"/usr/bin"_s, u"/bin"_s};
    // The well-known folders that exist on this machine come after our PATH.
    auto seExistir = [&](const QStringList& pastas) {
        for (const QString& p : pastas)
            if (QFileInfo(p).isDir() && !esperado.contains(p))
                esperado << p;
    };
    seExistir({u"/opt/homebrew/bin"_s, u"/opt/homebrew/sbin"_s, u"/usr/local/bin"_s,
               u"/Library/Apple/usr/bin"_s});
    esperado << localBin;
    seExistir({u"/opt/flutter/bin"_s, u"/usr/local/flutter/bin"_s});
    esperado << doShell;
    QCOMPARE(path.split(u':'), esperado);
}

void TestPathEfetivo::shellQueFalhaNaoAcrescentaNada_data() {
    QTest::addColumn<QByteArray>("corpo");
    QTest::newRow("nada impresso") << QByteArray("exit 0");
    QTest::newRow("so linhas em branco") << QByteArray("echo; echo '   '");
    QTest::newRow("sai com erro") << QByteArray("echo /PASTA; exit 3");
    QTest::newRow("morto por sinal") << QByteArray("echo /PASTA; kill -9 $$");
}

void TestPathEfetivo::shellQueFalhaNaoAcrescentaNada() {
    QFETCH(QByteArray, corpo);
    AmbienteTeste amb;
    const QString pasta = criar(amb.raiz() + u"/so-do-shell"_s);
    amb.definir("PATH", u"/usr/bin:/bin"_s);
    amb.definir("SHELL", shellFalso(amb, corpo.replace("/PASTA", pasta.toUtf8())));
    const QString path = aguardar(AutoCura::aplicarPath());
    QVERIFY(!path.split(u':').contains(pasta));
    QVERIFY(path.split(u':').contains(u"/usr/bin"_s));
}

void TestPathEfetivo::shellLentoEMortoNoLimite() {
    AmbienteTeste amb;
    // Long enough for the shell to write its pids under load; far shorter than its sleep.
    costuras().limiteDoShell = 3000ms;
    const QString pids = amb.raiz() + u"/pids"_s;
    const QString pasta = criar(amb.raiz() + u"/tarde"_s);
    // The shell and a child of its start-up files both outlive the limit: the folder it would
    // print after its child ends can only be missing because the limit killed it.
    amb.definir(
        "SHELL",
        shellFalso(amb,
                   u"sleep 300 & echo $$ $! > '%1'; wait; echo %2"_s.arg(pids, pasta).toUtf8()));
    amb.definir("PATH", u"/usr/bin:/bin"_s);
    const QString path = aguardar(AutoCura::aplicarPath());
    QVERIFY(!path.split(u':').contains(pasta));
    QList<qint64> vivos;
    for (const QByteArray& p : lerArquivo(pids).trimmed().split(' '))
        vivos << p.toLongLong();
    QCOMPARE(vivos.size(), 2);
    TV_ESPERAR(!processoVivo(vivos[0]) && !processoVivo(vivos[1]), 10000, estadoDe(vivos));
    const QStringList partes = path.split(u':');
    QCOMPARE(QSet<QString>(partes.cbegin(), partes.cend()).size(), partes.size());
}

void TestPathEfetivo::caminhosExtrasNuncaEncolhem() {
    AmbienteTeste amb;
    const QString primeira = criar(amb.raiz() + u"/primeira"_s);
    const QString segunda = criar(amb.raiz() + u"/segunda"_s);
    amb.definir("SHELL", shellFalso(amb, "exit 1"));
    amb.definir("PATH", primeira + u":/bin"_s);
    aguardar(AutoCura::aplicarPath());
    QVERIFY(Ambiente::caminhosExtras.contains(primeira));
    const qsizetype antes = Ambiente::caminhosExtras.size();
    amb.definir("PATH", segunda + u":/bin"_s);
    const QString path = aguardar(AutoCura::aplicarPath());
    QVERIFY(!path.split(u':').contains(primeira));
    QVERIFY(Ambiente::caminhosExtras.contains(primeira));
    QCOMPARE(Ambiente::caminhosExtras.count(u"/bin"_s), 1);
    QCOMPARE(Ambiente::caminhosExtras.size(), antes + 1);
    // The current PATH leads, in its order, ahead of the folders only earlier ones held.
    const QStringList atual = path.split(u':');
    QCOMPARE(Ambiente::caminhosExtras.mid(0, atual.size()), atual);
    QCOMPARE(Ambiente::caminhosExtras.first(), segunda);
}

QTEST_GUILESS_MAIN(TestPathEfetivo)
#include "test_path_efetivo.moc"
