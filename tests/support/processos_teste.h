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

// Whether a pid still runs, from /proc (an independent look: a zombie or a missing pid is
// gone). Linux only.
bool processoVivo(qint64 pid);
// The process group of a pid, from /proc; -1 when it is gone.
qint64 grupoDe(qint64 pid);
// The state letters of the pids, for failure messages.
QString estadoDe(const QList<qint64>& pids);
// The children and further descendants of `pid`, from /proc.
QList<qint64> descendentesDe(qint64 pid);
