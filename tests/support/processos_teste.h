#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// A child of the test in a session (and so a process group) of its own, so that killing it
// or its group can never reach the test runner or a test running beside it. Its group is
// killed when it goes away.
class FilhoSozinho {
public:
    FilhoSozinho(const QString& programa, const QStringList& argumentos);
    ~FilhoSozinho();
    FilhoSozinho(const FilhoSozinho&) = delete;
    FilhoSozinho& operator=(const FilhoSozinho&) = delete;

    qint64 pid() const { return m_pid; } // also its pgid
    QProcess& processo() { return *m_p; }

private:
    std::unique_ptr<QProcess> m_p;
    qint64 m_pid = 0;
};

// A private session bus (dbus-daemon) at `endereco`, started by the caller with these
// arguments: it prints its address on standard output once it accepts connections.
QStringList argumentosDoBarramento(const QString& endereco);
// Waits up to `ms` for that line. The socket file alone is no sign: it exists between the
// bus's bind and its listen, when a connection is refused.
bool barramentoPronto(QProcess& barramento, int ms);

// Whether a pid still runs, from /proc (an independent look: a zombie or a missing pid is
// gone). Linux only.
bool processoVivo(qint64 pid);
// The process group of a pid, from /proc; -1 when it is gone.
qint64 grupoDe(qint64 pid);
// Every live process in the process group `grupo`, from /proc.
QList<qint64> processosDoGrupo(qint64 grupo);
// The state letters of the pids, for failure messages.
QString estadoDe(const QList<qint64>& pids);
// The children and further descendants of `pid`, from /proc; none for a pid below 1.
QList<qint64> descendentesDe(qint64 pid);
// The start of a pid in clock ticks since boot (field 22 of /proc/<pid>/stat); -1 when it is
// gone. With the pid it names one process, as the run's mark does.
qint64 inicioDe(qint64 pid);

// Writes into `pasta` a script that daemonises, as a development server started in the
// background may: `sh <script> <arquivo>` starts `sleep 300` in a session of its own, whose
// parent exits at once, and writes the sleep's pid into <arquivo>. Returns the script's path.
QString scriptQueDemoniza(const QString& pasta);
