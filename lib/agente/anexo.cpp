#include "agente/anexo.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Images go whole up to this size, text files up to the other; larger files are never read.
constexpr qint64 limiteDaImagem = 4 * 1024 * 1024;
constexpr qint64 limiteDoTexto = 100 * 1024;
// A zero byte this near the start marks a binary file.
constexpr qsizetype inicioDoTexto = 4096;

const QStringList extensoesDeImagem{u".png"_s, u".jpg"_s, u".jpeg"_s, u".gif"_s, u".webp"_s};

// Why a file could not be used; its text goes into the note for the agent.
struct Ilegivel {
    QString motivo;
};
struct Sumiu {};

Ilegivel doSistema(int erro) {
    return Ilegivel{qt_error_string(erro)};
}

// An open file descriptor, closed with its owner.
class DescritorDoAnexo {
public:
    explicit DescritorDoAnexo(int fd) : m_fd(fd) {}
    ~DescritorDoAnexo() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DescritorDoAnexo(const DescritorDoAnexo&) = delete;
    DescritorDoAnexo& operator=(const DescritorDoAnexo&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Opens the attachment for reading, and its size. Anything but a regular file is refused
// before it is opened: opening a named pipe would block the one event loop until a writer
// came, and a device may act on being opened. Non-blocking, in case the path is swapped for
// a pipe between the look and the open; the second look, on what was opened, catches that.
std::unique_ptr<DescritorDoAnexo> abrir(const QString& caminho, qint64* tamanho) {
    const QByteArray nativo = QFile::encodeName(caminho);
    struct stat st {};
    if (::stat(nativo.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Sumiu{};
        throw doSistema(errno);
    }
    if (!S_ISREG(st.st_mode))
        throw Ilegivel{S_ISDIR(st.st_mode) ? u"it is a folder"_s : u"not a regular file"_s};
    const int fd = ::open(nativo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            throw Sumiu{};
        throw doSistema(errno);
    }
    auto arquivo = std::make_unique<DescritorDoAnexo>(fd);
    if (::fstat(fd, &st) != 0)
        throw doSistema(errno);
    if (!S_ISREG(st.st_mode))
        throw Ilegivel{u"not a regular file"_s};
    *tamanho = st.st_size;
    return arquivo;
}

// The file's bytes, at most `limite` of them.
QByteArray lerAte(const DescritorDoAnexo& arquivo, qint64 limite) {
    QByteArray bytes;
    char bloco[65536];
    while (bytes.size() < limite) {
        const auto falta =
            static_cast<size_t>(std::min<qint64>(sizeof bloco, limite - bytes.size()));
        const ssize_t lidos = ::read(arquivo.fd(), bloco, falta);
        if (lidos < 0) {
            if (errno == EINTR)
                continue;
            throw doSistema(errno);
        }
        if (lidos == 0)
            break;
        bytes.append(bloco, lidos);
    }
    return bytes;
}

// The file's first bytes (up to 4096) hold no zero byte.
bool _pareceTexto(const QByteArray& conteudo) {
    return !QByteArrayView(conteudo).first(std::min(conteudo.size(), inicioDoTexto)).contains('\0');
}

// Strict UTF-8: an invalid or unfinished sequence is a failure, never a replacement character.
// A leading byte-order mark stays in the text, as it is in the file.
QString utf8Estrito(const QByteArray& bytes) {
    QStringDecoder decodificador(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                           QStringDecoder::Flag::ConvertInitialBom);
    QString texto = decodificador.decode(bytes);
    if (decodificador.hasError())
        throw Ilegivel{u"not valid UTF-8"_s};
    return texto;
}

// The standard "file" URI of the absolute path: every byte outside the characters a URI path
// may hold as they are is percent-encoded (a blank, "#", "?", "%", non-ASCII).
QString uriDoArquivo(const QString& caminho) {
    const QString absoluto = QFileInfo(caminho).absoluteFilePath();
    return u"file://"_s + QString::fromLatin1(QUrl::toPercentEncoding(absoluto, "/!$&'()*+,;=:@"));
}

JsonOrdenado nota(const QString& texto) {
    return JsonOrdenado::objeto().com(u"type"_s, u"text"_s).com(u"text"_s, texto);
}

JsonOrdenado link(const Anexo& anexo) {
    return JsonOrdenado::objeto()
        .com(u"type"_s, u"resource_link"_s)
        .com(u"uri"_s, uriDoArquivo(anexo.caminho))
        .com(u"name"_s, anexo.nome())
        .com(u"mimeType"_s, anexo.mime());
}

JsonOrdenado bloco(const Anexo& anexo) {
    qint64 tamanho = 0;
    const auto arquivo = abrir(anexo.caminho, &tamanho);
    const QString caminhoMinusculo = anexo.caminho.toLower();
    const bool imagem = std::any_of(extensoesDeImagem.begin(), extensoesDeImagem.end(),
                                    [&](const QString& e) { return caminhoMinusculo.endsWith(e); });
    if (imagem && tamanho <= limiteDaImagem) {
        const QByteArray bytes = lerAte(*arquivo, limiteDaImagem);
        return JsonOrdenado::objeto()
            .com(u"type"_s, u"image"_s)
            .com(u"data"_s, QString::fromLatin1(bytes.toBase64()))
            .com(u"mimeType"_s, anexo.mime());
    }
    if (!imagem && tamanho <= limiteDoTexto) {
        const QByteArray bytes = lerAte(*arquivo, limiteDoTexto);
        if (_pareceTexto(bytes)) {
            const QString mime = anexo.mime();
            const bool textual = mime.startsWith(u"text/"_s) || mime == u"application/json"_s;
            return JsonOrdenado::objeto()
                .com(u"type"_s, u"resource"_s)
                .com(u"resource"_s, JsonOrdenado::objeto()
                                        .com(u"uri"_s, uriDoArquivo(anexo.caminho))
                                        .com(u"mimeType"_s, textual ? mime : u"text/plain"_s)
                                        .com(u"text"_s, utf8Estrito(bytes)));
        }
    }
    return link(anexo);
}

} // namespace

QString Anexo::mime() const {
    static const QHash<QString, QString> tabela{
        {u".png"_s, u"image/png"_s},         {u".jpg"_s, u"image/jpeg"_s},
        {u".jpeg"_s, u"image/jpeg"_s},       {u".gif"_s, u"image/gif"_s},
        {u".webp"_s, u"image/webp"_s},       {u".pdf"_s, u"application/pdf"_s},
        {u".json"_s, u"application/json"_s}, {u".md"_s, u"text/markdown"_s},
        {u".csv"_s, u"text/csv"_s},          {u".html"_s, u"text/html"_s},
        {u".htm"_s, u"text/html"_s},         {u".css"_s, u"text/css"_s},
        {u".js"_s, u"text/javascript"_s},    {u".mjs"_s, u"text/javascript"_s},
        {u".cjs"_s, u"text/javascript"_s},
    };
    const QString arquivo = nome();
    const qsizetype ponto = arquivo.lastIndexOf(u'.');
    if (ponto < 0)
        return u"text/plain"_s;
    return tabela.value(arquivo.mid(ponto).toLower(), u"text/plain"_s);
}

QString Anexo::nome() const {
    return QFileInfo(caminho).fileName();
}

QCoro::Task<QList<JsonOrdenado>> blocosDosAnexos(QList<Anexo> anexos) {
    // Each file is read here, one after the other, within the limits above; a note stands in
    // for one that cannot be used, so the prompt always carries one block per attachment.
    QList<JsonOrdenado> blocos;
    blocos.reserve(anexos.size());
    for (const Anexo& anexo : std::as_const(anexos)) {
        const QString inicio = u"[The person attached "_s + anexo.caminho;
        try {
            blocos << bloco(anexo);
        } catch (const Sumiu&) {
            blocos << nota(inicio + u", but that file is gone now.]"_s);
        } catch (const Ilegivel& e) {
            blocos << nota(inicio + u", but it could not be read here ("_s + e.motivo + u").]"_s);
        } catch (const std::exception& e) {
            blocos << nota(inicio + u", but it could not be read here ("_s +
                           QString::fromLocal8Bit(e.what()) + u").]"_s);
        }
    }
    co_return blocos;
}
