#pragma once

// A machine of our own for the tool-chain cure: a temporary HOME and support folder, a PATH
// holding only the system programs a test names (linked one by one, so the machine's own node
// or flutter never shows) and a folder of fake programs in front of them, a login shell that
// adds nothing, and the cure's run-wide state back to a fresh start.

#include "base/costuras.h"
#include "base/pastas.h"
#include "maquina/ambiente.h"
#include "maquina/autocura.h"
#include "support/ambiente_teste.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>

#include <unistd.h>

class BancadaDaCura {
public:
    explicit BancadaDaCura(const QStringList& doSistema = {
                               QStringLiteral("tar"), QStringLiteral("gzip"),
                               QStringLiteral("uname"), QStringLiteral("ps")}) {
        QDir().mkpath(falsos());
        QDir().mkpath(sistema());
        for (const QString& nome : doSistema) {
            const QString real = QStandardPaths::findExecutable(
                nome, {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
            if (real.isEmpty() || !QFile::link(real, sistema() + u'/' + nome))
                qFatal("bancada: no %s on this machine", qPrintable(nome));
        }
        m_amb.definir("PATH", falsos() + u':' + sistema());
        const QString shell = m_amb.raiz() + QStringLiteral("/shell-falso");
        escreverArquivo(shell, "#!/bin/sh\necho shell >> '" + registro().toUtf8() + "'\n", true);
        m_amb.definir("SHELL", shell);
        zerar();
    }
    ~BancadaDaCura() { zerar(); }
    BancadaDaCura(const BancadaDaCura&) = delete;
    BancadaDaCura& operator=(const BancadaDaCura&) = delete;

    AmbienteTeste& amb() { return m_amb; }
    const AmbienteTeste& amb() const { return m_amb; }
    QString falsos() const { return m_amb.raiz() + QStringLiteral("/falsos"); }
    QString sistema() const { return m_amb.raiz() + QStringLiteral("/sistema"); }
    // One line per run of a fake program or of the login shell.
    QString registro() const { return m_amb.raiz() + QStringLiteral("/registro"); }
    int execucoes() const { return static_cast<int>(lerArquivo(registro()).count('\n')); }

    // A fake program in front of the system's that prints `saida` and notes its run.
    void programa(const QString& nome, const QByteArray& saida) const {
        escreverArquivo(falsos() + u'/' + nome,
                        "#!/bin/sh\necho \"$0 $*\" >> '" + registro().toUtf8() + "'\necho '" +
                            saida + "'\n",
                        true);
    }

    // The diagnostic log's texts, without their times.
    static QStringList log() {
        QStringList textos;
        const QList<QByteArray> linhas =
            lerArquivo(pastaSuporteDoApp() + QStringLiteral("/motor.log")).split('\n');
        for (const QByteArray& l : linhas) {
            const qsizetype espaco = l.indexOf(' ');
            if (espaco > 0)
                textos << QString::fromUtf8(l.mid(espaco + 1));
        }
        return textos;
    }

    // What is left of the installer's temporary folders.
    QStringList temporarias() const {
        return QDir(m_amb.tmp())
            .entryList({QStringLiteral("tolvendo_node*")},
                       QDir::AllEntries | QDir::Hidden | QDir::System);
    }

private:
    static void zerar() {
        AutoCura::pathEfetivo.reset();
        AutoCura::jaCurou = false;
        Ambiente::caminhosExtras.clear();
    }

    AmbienteTeste m_amb;
};

// The architecture in the archive's name on this machine, told apart without uname.
inline QString arquiteturaDaMaquina() {
    return QSysInfo::currentCpuArchitecture() == QStringLiteral("arm64") ? QStringLiteral("arm64")
                                                                         : QStringLiteral("x64");
}

// A Node.js release archive as the site ships it: "node-<v>-linux-<arch>/" with bin/node
// printing the version and bin/npm a relative link into lib/. Both note their runs in
// `registro`.
inline QByteArray arquivoDoNode(const QString& trabalho, const QString& versao,
                                const QString& registro) {
    const QString nome = QStringLiteral("node-%1-linux-%2").arg(versao, arquiteturaDaMaquina());
    const QString raiz = trabalho + u'/' + nome;
    const QByteArray nota = "echo \"$0 $*\" >> '" + registro.toUtf8() + "'\n";
    escreverArquivo(raiz + QStringLiteral("/bin/node"),
                    "#!/bin/sh\n" + nota + "echo " + versao.toUtf8() + "\n", true);
    escreverArquivo(raiz + QStringLiteral("/lib/node_modules/npm/bin/npm-cli.js"),
                    "#!/bin/sh\n" + nota + "echo 10.9.0\n", true);
    if (::symlink("../lib/node_modules/npm/bin/npm-cli.js",
                  QFile::encodeName(raiz + QStringLiteral("/bin/npm")).constData()) != 0)
        qFatal("arquivoDoNode: no link");
    const QString tgz = trabalho + u'/' + nome + QStringLiteral(".tar.gz");
    QProcess tar;
    tar.start(QStringLiteral("tar"),
              {QStringLiteral("-czf"), tgz, QStringLiteral("-C"), trabalho, nome});
    if (!tar.waitForFinished(60000) || tar.exitCode() != 0)
        qFatal("arquivoDoNode: tar failed: %s", tar.readAllStandardError().constData());
    return lerArquivo(tgz);
}

inline QByteArray sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}
