/*
 * Makes the system itself refuse writes, in two ways. One lowers this process's file size limit
 * for the life of an object. The other has a helper process mount a small tmpfs, waits for its
 * word on standard output and then reaches the mount through /proc; filling and emptying use that
 * path, so they need a successful mount first.
 */
#include "support/disco_cheio.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

LimiteDeTamanho::LimiteDeTamanho(qint64 bytes) {
    struct sigaction ignorar {};
    ignorar.sa_handler = SIG_IGN;
    sigemptyset(&ignorar.sa_mask);
    // Ignored before the limit drops, because the signal's default action ends the process; the
    // destructor undoes the two in reverse order for the same reason.
    if (::sigaction(SIGXFSZ, &ignorar, &m_sinalAntes) != 0)
        qFatal("sigaction(SIGXFSZ): %s", strerror(errno));
    if (::getrlimit(RLIMIT_FSIZE, &m_antes) != 0)
        qFatal("getrlimit(RLIMIT_FSIZE): %s", strerror(errno));
    // Copying the old limits keeps the hard one unchanged, so the soft one can be raised again
    // without privileges.
    rlimit limite = m_antes;
    limite.rlim_cur = static_cast<rlim_t>(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limite) != 0)
        qFatal("setrlimit(RLIMIT_FSIZE): %s", strerror(errno));
}

LimiteDeTamanho::~LimiteDeTamanho() {
    ::setrlimit(RLIMIT_FSIZE, &m_antes);
    ::sigaction(SIGXFSZ, &m_sinalAntes, nullptr);
}

DiscoPequeno::DiscoPequeno(const QString& ponto, qint64 bytes)
    : m_ponto(QDir(ponto).absolutePath()) {
    if (::geteuid() != 0) {
        m_motivo = u"mounting a tmpfs needs root"_s;
        return;
    }
    QDir().mkpath(m_ponto);
    // The helper's standard input stays open while this object lives: cat ends at its end, and
    // at this process's death too (PR_SET_PDEATHSIG), so no helper outlives its test.
    m_ajudante.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_ajudante.setProcessChannelMode(QProcess::SeparateChannels);
    // The word after the script becomes $0, so the size is $1 and the folder $2. The echo runs
    // only if the mount worked, and exec lets cat take over the shell's pid, which the /proc path
    // relies on.
    m_ajudante.start(u"unshare"_s,
                     {u"--mount"_s, u"--propagation"_s, u"private"_s, u"--"_s, u"sh"_s, u"-c"_s,
                      u"mount -t tmpfs -o size=\"$1\" tolvendo-teste \"$2\" && echo montado && "
                      u"exec cat >/dev/null"_s,
                      u"sh"_s, QString::number(bytes), m_ponto});
    if (!m_ajudante.waitForStarted(20000)) {
        m_motivo = u"unshare did not start: "_s + m_ajudante.errorString();
        return;
    }
    QByteArray saida;
    // The word may arrive in pieces, so output is gathered until it is whole, the helper ends or
    // 20 seconds pass in silence.
    while (!saida.contains("montado\n") && m_ajudante.state() == QProcess::Running &&
           m_ajudante.waitForReadyRead(20000))
        saida += m_ajudante.readAllStandardOutput();
    if (!saida.contains("montado\n")) {
        m_ajudante.waitForFinished(5000);
        m_motivo = u"the tmpfs was not mounted: "_s +
                   QString::fromLocal8Bit(saida + m_ajudante.readAllStandardError()).trimmed();
        return;
    }
    // Set only on success, so montado() stays false after each early return. Pid 4321 with /tmp/d
    // gives /proc/4321/root/tmp/d.
    m_raiz = u"/proc/%1/root%2"_s.arg(m_ajudante.processId()).arg(m_ponto);
}

DiscoPequeno::~DiscoPequeno() {
    if (m_ajudante.state() != QProcess::NotRunning) {
        m_ajudante.closeWriteChannel();
        if (!m_ajudante.waitForFinished(20000)) {
            m_ajudante.kill();
            m_ajudante.waitForFinished(20000);
        }
    }
}

void DiscoPequeno::encher(qint64 livre) {
    QFile enchimento(m_raiz + u"/enchimento"_s);
    if (!enchimento.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        qFatal("cannot fill %s: %s", qPrintable(m_raiz), qPrintable(enchimento.errorString()));
    const QByteArray bloco(4096, 'x');
    for (;;) {
        // Cleared so that an ENOSPC left by an earlier call is not taken for this write's.
        errno = 0;
        const qint64 n = enchimento.write(bloco);
        if (n == bloco.size())
            continue;
        if (n < 0 && errno == ENOSPC) {
            if (livre > 0 && !enchimento.resize(enchimento.size() - livre))
                qFatal("cannot free %lld bytes of %s", livre, qPrintable(m_raiz));
            return;
        }
        if (n >= 0)
            continue; // cut short: the next write says why
        qFatal("filling %s failed: %s", qPrintable(m_raiz), strerror(errno));
    }
}

void DiscoPequeno::esvaziar() {
    QFile::remove(m_raiz + u"/enchimento"_s);
}
