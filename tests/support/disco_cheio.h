#pragma once

#include <QProcess>
#include <QString>

#include <signal.h>
#include <sys/resource.h>

// Real write failures, made by the system rather than by a seam: the tests of every whole-file
// write see what a full disk does to Qt's own writers.

// Lowers this process's file size limit (RLIMIT_FSIZE) to `bytes`, with SIGXFSZ ignored so that
// a write past it fails with EFBIG instead of ending the process; both are put back when it goes
// away. Every file of this process, the diagnostic log included, stops at that size meanwhile.
class LimiteDeTamanho {
public:
    explicit LimiteDeTamanho(qint64 bytes);
    ~LimiteDeTamanho();
    LimiteDeTamanho(const LimiteDeTamanho&) = delete;
    LimiteDeTamanho& operator=(const LimiteDeTamanho&) = delete;

private:
    rlimit m_antes{};
    struct sigaction m_sinalAntes {};
};

// A small tmpfs of `bytes` on the folder `ponto` (made when missing), mounted in a private mount
// namespace of a helper process of its own (unshare) and reached from this process through
// /proc/<pid>/root: nothing is mounted where the rest of the machine sees it, and it goes away
// with the helper, which ends when this object or this process does. Mounting needs root;
// montado() is false otherwise, and motivo() says why.
class DiscoPequeno {
public:
    DiscoPequeno(const QString& ponto, qint64 bytes);
    ~DiscoPequeno();
    DiscoPequeno(const DiscoPequeno&) = delete;
    DiscoPequeno& operator=(const DiscoPequeno&) = delete;

    bool montado() const { return !m_raiz.isEmpty(); }
    const QString& motivo() const { return m_motivo; }
    // Its root, as this process reaches it.
    const QString& raiz() const { return m_raiz; }

    // Fills the free space with one file, until the system says that none is left; then gives
    // `livre` bytes back (a whole number of pages).
    void encher(qint64 livre = 0);
    // Removes that file.
    void esvaziar();

private:
    QString m_ponto; // the mount point, as the helper sees it
    QProcess m_ajudante;
    QString m_raiz;
    QString m_motivo;
};
