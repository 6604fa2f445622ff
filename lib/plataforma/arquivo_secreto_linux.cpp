/*
 * Writes a secret under a temporary name in the target's own folder and renames it into place once
 * the bytes are written and the descriptor closed. Both names are resolved against one open folder
 * descriptor, so every step acts on the same folder even if its path changes meanwhile. A failure
 * cleans up first and then ends in ErroArquivo. The rename that refuses a taken name is shared
 * with renomearSemSubstituir, which gives it plain paths.
 */
#include "plataforma/arquivo_secreto.h"

#include "base/erro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QString razao(int erro) {
    return QString::fromLocal8Bit(std::strerror(erro));
}

[[noreturn]] void falharAoGravar(const QString& caminho, int erro) {
    throw ErroArquivo(u"gravar"_s, caminho + u": "_s + razao(erro), erro);
}

// Like rename, but an existing `para` is an error (EEXIST). Kernels or file systems without
// RENAME_NOREPLACE get a hard link and an unlink, which refuse a taken name the same way.
int renomearSemSubstituirEm(int pastaDe, const char* de, int pastaPara, const char* para) {
    if (::renameat2(pastaDe, de, pastaPara, para, RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two codes mean the flag is unsupported; others, EEXIST among them, go back to the
    // caller in errno.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // Flag 0 links a symbolic link itself, not its target.
    if (::linkat(pastaDe, de, pastaPara, para, 0) != 0)
        return -1;
    ::unlinkat(pastaDe, de, 0);
    return 0;
}

} // namespace

namespace Plataforma {

void gravarSegredo(const QString& caminho, const QByteArray& bytes, SeExistir seExistir) {
    const QFileInfo info(caminho);
    if (!QDir().mkpath(info.absolutePath()))
        falharAoGravar(caminho, errno);
    const int pasta = ::open(QFile::encodeName(info.absolutePath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pasta < 0)
        falharAoGravar(caminho, errno);
    const QByteArray nome = QFile::encodeName(info.fileName());
    const QByteArray temporario = "." + nome + ".tolvendo-" +
                                  QByteArray::number(QRandomGenerator::system()->generate64(), 16);

    // Created with no bit for others (the umask can only take bits away), then set to exactly
    // 0600 and checked on the open descriptor before anything is written.
    const int fd = ::openat(pasta, temporario.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved first, because close may overwrite errno.
        const int erro = errno;
        ::close(pasta);
        falharAoGravar(caminho, erro);
    }
    // Never returns, since falharAoGravar throws. The error comes in as an argument, so it is read
    // before the clean-up calls can change errno.
    auto desistir = [&](int erro, bool aberto) {
        if (aberto)
            ::close(fd);
        ::unlinkat(pasta, temporario.constData(), 0);
        ::close(pasta);
        falharAoGravar(caminho, erro);
    };
    struct stat st {};
    if (::fchmod(fd, 0600) != 0 || ::fstat(fd, &st) != 0)
        desistir(errno, true);
    // A file system may accept fchmod and still report another mode, such as 0755; that ends here
    // as EPERM, with nothing written.
    if ((st.st_mode & 07777) != 0600)
        desistir(EPERM, true);
    qsizetype escrito = 0;
    while (escrito < bytes.size()) {
        // A write may be partial: if 60 of 100 bytes go out, the next round starts at offset 60
        // with 40 left.
        const ssize_t n = ::write(fd, bytes.constData() + escrito, bytes.size() - escrito);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            desistir(errno, true);
        escrito += n;
    }
    // Linux releases the descriptor even when close fails, so desistir must not close it again.
    if (::close(fd) != 0)
        desistir(errno, false);

    const int movido =
        seExistir == SeExistir::substituir
            ? ::renameat(pasta, temporario.constData(), pasta, nome.constData())
            : renomearSemSubstituirEm(pasta, temporario.constData(), pasta, nome.constData());
    if (movido != 0) {
        const int erro = errno;
        ::unlinkat(pasta, temporario.constData(), 0);
        ::close(pasta);
        if (erro == EEXIST && seExistir == SeExistir::recusar)
            throw ErroArquivo(u"ja_existe"_s, caminho);
        falharAoGravar(caminho, erro);
    }
    ::close(pasta);
}

bool renomearSemSubstituir(const QString& de, const QString& para) {
    if (renomearSemSubstituirEm(AT_FDCWD, QFile::encodeName(de).constData(), AT_FDCWD,
                                QFile::encodeName(para).constData()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    throw ErroArquivo(u"renomear"_s, de + u" → "_s + para + u": "_s + razao(errno));
}

} // namespace Plataforma
