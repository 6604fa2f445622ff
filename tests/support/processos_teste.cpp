/*
 * Starts children that can be killed as a group, and inspects processes through /proc. The queries
 * share one reader of /proc/<pid>/stat, which opens the file afresh on each call, so two calls
 * about one pid may see different moments. A pid that has vanished gives an empty field list,
 * which callers check before indexing.
 */
#include "support/processos_teste.h"

#include "support/esperar.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <csignal>
#include <unistd.h>

namespace {
// The fields after the command name in /proc/<pid>/stat: state, ppid, pgrp, ...
QStringList camposDe(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray t = f.readAll();
    // The command name may itself hold spaces or ')', so the split starts after the last ')'. From
    // "42 (a) b) S 1 42" come S, 1, 42: index 0 is field 3 of the file.
    const int fecha = t.lastIndexOf(')');
    if (fecha < 0)
        return {};
    return QString::fromLatin1(t.mid(fecha + 2)).split(QLatin1Char(' '));
}
} // namespace

FilhoSozinho::FilhoSozinho(const QString& programa, const QStringList& argumentos)
    : m_p(std::make_unique<QProcess>()) {
    // Runs in the child before the program is executed, so anything the program starts is already
    // born in the new group.
    m_p->setChildProcessModifier([] { ::setsid(); });
    m_p->setStandardInputFile(QProcess::nullDevice());
    m_p->start(programa, argumentos);
    // When the start fails `m_pid` stays 0, and the destructor then skips the group kill.
    if (m_p->waitForStarted(10000))
        m_pid = m_p->processId();
}

FilhoSozinho::~FilhoSozinho() {
    // Only ever our own group: the child leads it (setsid), and it is never ours.
    if (m_pid > 1 && m_pid != ::getpgrp())
        ::kill(static_cast<pid_t>(-m_pid), SIGKILL);
    // The group signal bypasses QProcess, which must still reap its child before it is destroyed.
    if (m_p->state() != QProcess::NotRunning) {
        m_p->kill();
        m_p->waitForFinished(5000);
    }
}

bool processoVivo(qint64 pid) {
    const QStringList c = camposDe(pid);
    return !c.isEmpty() && c[0] != QStringLiteral("Z") && c[0] != QStringLiteral("X");
}

qint64 grupoDe(qint64 pid) {
    const QStringList c = camposDe(pid);
    return c.size() > 2 ? c[2].toLongLong() : -1;
}

QString estadoDe(const QList<qint64>& pids) {
    QStringList partes;
    for (qint64 pid : pids) {
        const QStringList c = camposDe(pid);
        partes << QStringLiteral("%1:%2").arg(pid).arg(c.isEmpty() ? QStringLiteral("-") : c[0]);
    }
    return partes.join(QLatin1Char(' '));
}

QList<qint64> descendentesDe(qint64 pid) {
    // A QProcess that has ended reports pid 0, whose children in /proc are init and kthreadd:
    // every process on the machine would follow.
    if (pid < 1)
        return {};
    // One pass maps each parent to its children, then a stack walks down from `pid`. If 10 started
    // 11 and 11 started 12, asking for 10 gives 11, 12. A process whose parent has ended is listed
    // under its adopter, so it is not found here.
    QHash<qint64, QList<qint64>> filhos;
    const QStringList todos = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& nome : todos) {
        bool ok = false;
        const qint64 p = nome.toLongLong(&ok);
        if (!ok)
            continue;
        const QStringList c = camposDe(p);
        if (c.size() > 1)
            filhos[c[1].toLongLong()].append(p);
    }
    QList<qint64> r;
    QList<qint64> pilha{pid};
    while (!pilha.isEmpty()) {
        const qint64 p = pilha.takeLast();
        for (qint64 f : filhos.value(p)) {
            // The map is not read in one instant; this check keeps the walk finite even if reused
            // pids form a loop.
            if (!r.contains(f)) {
                r.append(f);
                pilha.append(f);
            }
        }
    }
    return r;
}

qint64 inicioDe(qint64 pid) {
    const QStringList c = camposDe(pid);
    // The list starts at field 3, so field 22 is index 19.
    return c.size() > 19 ? c[19].toLongLong() : -1;
}

QString scriptQueDemoniza(const QString& pasta) {
    const QString caminho = pasta + QStringLiteral("/demoniza.sh");
    QFile f(caminho);
    // `exec` keeps the shell's pid, so the `$$` written beforehand is the sleep's own.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write("#!/bin/sh\n"
                "# setsid -f forks: the sleep leads a new session, and its parent ends at once.\n"
                "setsid -f sh -c 'echo $$ > \"$1\"; exec sleep 300' sh \"$1\"\n");
    return caminho;
}

QList<qint64> processosDoGrupo(qint64 grupo) {
    QList<qint64> r;
    const QStringList todos = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& nome : todos) {
        bool ok = false;
        const qint64 pid = nome.toLongLong(&ok);
        // A zombie still reports its group, hence the separate test for life.
        if (ok && processoVivo(pid) && grupoDe(pid) == grupo)
            r << pid;
    }
    return r;
}

QStringList argumentosDoBarramento(const QString& endereco) {
    // Without forking, the QProcess the caller holds is the bus itself, so its state can be
    // watched.
    return {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--print-address"), QStringLiteral("--address=") + endereco};
}

bool barramentoPronto(QProcess& barramento, int ms) {
    return esperarAte(
               [&] {
                   // An early exit ends the wait at once; the second canReadLine tells it from
                   // success and leaves the address unread for the caller.
                   return barramento.canReadLine() || barramento.state() == QProcess::NotRunning;
               },
               ms) &&
           barramento.canReadLine();
}
