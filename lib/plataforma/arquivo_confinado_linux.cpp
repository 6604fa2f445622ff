#include "plataforma/arquivo_confinado.h"

#include "base/arquivos.h"
#include "base/costuras.h"
#include "base/erro.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Closes a descriptor when it goes out of scope.
class Descritor {
public:
    explicit Descritor(int fd = -1) : m_fd(fd) {}
    ~Descritor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    Descritor(Descritor&& outro) noexcept : m_fd(std::exchange(outro.m_fd, -1)) {}
    Descritor& operator=(Descritor&& outro) noexcept {
        std::swap(m_fd, outro.m_fd);
        return *this;
    }
    int fd() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};

[[noreturn]] void falhar(int erro, const QString& caminho) {
    switch (erro) {
    case EXDEV: // openat2 refused to leave the folder
    case ELOOP: // a link where none may be followed
        throw ErroArquivo(u"fora_da_pasta"_s, caminho);
    case ENOENT:
        throw ErroArquivo(u"nao_existe"_s, caminho);
    default:
        throw ErroArquivo(u"falha"_s, QString::fromLocal8Bit(std::strerror(erro)), erro);
    }
}

QStringList partes(const QString& relativo) {
    QStringList r;
    for (const QString& p : relativo.split(u'/', Qt::SkipEmptyParts))
        if (p != u"."_s)
            r << p;
    return r;
}

// openat2 with RESOLVE_BENEATH: links are followed only while they stay beneath the folder.
// -1 with errno ENOSYS when the kernel lacks it.
int abrirComOpenat2(int pasta, const QByteArray& relativo, int flags, mode_t modo) {
    open_how como{};
    como.flags = static_cast<quint64>(flags | O_CLOEXEC);
    como.mode = (flags & O_CREAT) ? modo : 0;
    como.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(
        ::syscall(SYS_openat2, pasta, relativo.constData(), &como, sizeof como));
}

// One component, following no link. A link where a folder is expected reads ENOTDIR: it is
// told apart from a plain file and reported as ELOOP.
int abrirUm(int pasta, const QString& componente, int flags, mode_t modo) {
    const QByteArray nome = QFile::encodeName(componente);
    const int fd = ::openat(pasta, nome.constData(), flags | O_NOFOLLOW | O_CLOEXEC, modo);
    struct stat st {};
    if (fd < 0 && errno == ENOTDIR &&
        ::fstatat(pasta, nome.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        errno = ELOOP;
    return fd;
}

// The fallback: one component at a time from the folder's descriptor, following no link.
int abrirCaminhando(int pasta, const QStringList& componentes, int flags, mode_t modo) {
    Descritor atual(::fcntl(pasta, F_DUPFD_CLOEXEC, 0));
    if (!atual)
        return -1;
    for (qsizetype i = 0; i + 1 < componentes.size(); ++i) {
        if (componentes.at(i) == u".."_s) {
            errno = EXDEV;
            return -1;
        }
        const int proximo = abrirUm(atual.fd(), componentes.at(i), O_PATH | O_DIRECTORY, 0);
        if (proximo < 0)
            return -1;
        atual = Descritor(proximo);
    }
    if (componentes.isEmpty())
        return ::openat(atual.fd(), ".", flags | O_CLOEXEC, modo);
    if (componentes.last() == u".."_s) {
        errno = EXDEV;
        return -1;
    }
    return abrirUm(atual.fd(), componentes.last(), flags, modo);
}

int abrirSob(int pasta, const QStringList& componentes, int flags, mode_t modo = 0) {
    if (!costuras().semOpenat2) {
        const QByteArray relativo =
            componentes.isEmpty() ? QByteArray(".") : QFile::encodeName(componentes.join(u'/'));
        const int fd = abrirComOpenat2(pasta, relativo, flags, modo);
        if (fd >= 0 || errno != ENOSYS)
            return fd;
    }
    return abrirCaminhando(pasta, componentes, flags, modo);
}

Descritor abrirRaiz(const QString& raiz) {
    // The folder's own links are resolved here: the project may itself be reached by a link.
    Descritor fd(::open(QFile::encodeName(raiz).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        falhar(errno, raiz);
    return fd;
}

// The folders `pastas` beneath the root, each created when missing; the deepest one.
Descritor garantirPastas(int raiz, const QStringList& pastas, const QString& caminho) {
    for (qsizetype n = 0;; ++n) {
        Descritor pasta(abrirSob(raiz, pastas.mid(0, n), O_PATH | O_DIRECTORY));
        if (!pasta)
            falhar(errno, caminho);
        if (n == pastas.size())
            return pasta;
        const QByteArray nome = QFile::encodeName(pastas.at(n));
        if (::mkdirat(pasta.fd(), nome.constData(), 0777) != 0 && errno != EEXIST)
            falhar(errno, caminho);
    }
}

} // namespace

namespace Plataforma {

QByteArray lerConfinado(const QString& raiz, const QString& relativo, qint64 limite) {
    const Descritor pasta = abrirRaiz(raiz);
    // Non-blocking open: a FIFO planted in the folder must not stall the caller.
    const Descritor fd(abrirSob(pasta.fd(), partes(relativo), O_RDONLY | O_NONBLOCK));
    if (!fd)
        falhar(errno, relativo);
    struct stat st {};
    if (::fstat(fd.fd(), &st) != 0)
        falhar(errno, relativo);
    if (S_ISDIR(st.st_mode))
        falhar(EISDIR, relativo);
    if (!S_ISREG(st.st_mode))
        falhar(EINVAL, relativo);
    // The size is taken before a byte is read: a sparse file of huge apparent size is refused
    // at once, and one that grows while it is read is stopped one byte past the limit.
    if (limite >= 0 && st.st_size > limite)
        throw ErroArquivo(u"grande_demais"_s, relativo);
    QByteArray conteudo;
    if (limite >= 0)
        conteudo.reserve(st.st_size);
    char bloco[65536];
    for (;;) {
        qint64 pedir = sizeof bloco;
        if (limite >= 0)
            pedir = std::min<qint64>(pedir, limite + 1 - conteudo.size());
        const ssize_t n = ::read(fd.fd(), bloco, pedir);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            falhar(errno, relativo);
        if (n == 0)
            break;
        conteudo.append(bloco, n);
        if (limite >= 0 && conteudo.size() > limite)
            throw ErroArquivo(u"grande_demais"_s, relativo);
    }
    return conteudo;
}

void gravarConfinado(const QString& raiz, const QString& relativo, const QByteArray& bytes) {
    gravarConfinado(raiz, relativo, [&](QIODevice& arquivo) {
        if (const int numero = escreverTudo(arquivo, bytes))
            falhar(numero, relativo);
    });
}

void gravarConfinado(const QString& raiz, const QString& relativo,
                     const std::function<void(QIODevice&)>& escrever) {
    const QStringList componentes = partes(relativo);
    if (componentes.isEmpty())
        falhar(EISDIR, relativo);
    const Descritor raizFd = abrirRaiz(raiz);
    const Descritor pasta =
        garantirPastas(raizFd.fd(), componentes.mid(0, componentes.size() - 1), relativo);
    const QByteArray nome = QFile::encodeName(componentes.last());

    // An existing file keeps its mode; a link in its place is replaced, never followed.
    mode_t modo = 0666;
    struct stat st {};
    if (::fstatat(pasta.fd(), nome.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode))
            falhar(EISDIR, relativo);
        if (S_ISREG(st.st_mode))
            modo = st.st_mode & 07777;
    }

    // O_PATH descriptors cannot create files: reopen the folder itself for that.
    const Descritor escrita(::openat(pasta.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!escrita)
        falhar(errno, relativo);
    const QByteArray temporario = "." + nome + ".tolvendo-" +
                                  QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const Descritor fd(::openat(escrita.fd(), temporario.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo));
    if (!fd)
        falhar(errno, relativo);
    try {
        if (modo != 0666 && ::fchmod(fd.fd(), modo) != 0)
            falhar(errno, relativo);
        QFile arquivo;
        if (!arquivo.open(fd.fd(), QIODevice::WriteOnly | QIODevice::Unbuffered,
                          QFileDevice::DontCloseHandle))
            throw ErroArquivo(u"falha"_s, arquivo.errorString());
        escrever(arquivo);
        if (!arquivo.flush() || arquivo.error() != QFileDevice::NoError)
            throw ErroArquivo(u"falha"_s, arquivo.errorString());
        if (::renameat(escrita.fd(), temporario.constData(), escrita.fd(), nome.constData()) != 0)
            falhar(errno, relativo);
    } catch (...) {
        ::unlinkat(escrita.fd(), temporario.constData(), 0);
        throw;
    }
}

void criarPastaConfinada(const QString& raiz, const QString& relativo) {
    const Descritor raizFd = abrirRaiz(raiz);
    garantirPastas(raizFd.fd(), partes(relativo), relativo);
}

} // namespace Plataforma
