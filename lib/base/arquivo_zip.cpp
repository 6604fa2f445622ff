/*
 * Reads and writes zip archives through libzip: unpacks one from memory or disk, builds one in
 * memory, and packs a folder into a file. Both unpacking functions open the archive with its
 * consistency checked and hand it to desempacotar, which judges each name, applies the limits and
 * writes through the confined helpers of Plataforma. When packing, libzip reads the content only
 * at the close, so the bytes or files given to it must stay available until then. Failures are
 * thrown as ErroZip with a code and a detail, or as ErroArquivo when writing an unpacked file
 * fails.
 */
#include "base/arquivo_zip.h"

#include "plataforma/arquivo_confinado.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// The Unix file type in the high half of an entry's external attributes (zip's own layout,
// the same on every platform).
constexpr quint32 tipoDoModo = 0170000;
// Octal, as in a Unix mode: 0100755 is a regular file with mode 0755, and masking it with
// tipoDoModo leaves 0100000.
constexpr quint32 modoPasta = 0040000;
constexpr quint32 modoArquivo = 0100000;

// The end-of-central-directory record alone: a zip without entries, which libzip does not
// write (it deletes an archive left empty).
const QByteArray zipVazio = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');

// Discarding drops pending changes, so an exception while packing writes no archive. A successful
// writer must call zip_close itself and then release the pointer.
struct FecharZip {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipAberto = std::unique_ptr<zip_t, FecharZip>;

struct FecharEntrada {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The text belongs to the error object, so this copy must be made before zip_error_fini.
QString textoDoZip(zip_error_t& erro) {
    return QString::fromUtf8(zip_error_strerror(&erro));
}

// An archive on disk, opened with libzip's `modos`; throws ErroZip "zip_invalido".
ZipAberto abrirNoDisco(const QString& arquivo, int modos) {
    int codigo = 0;
    zip_t* z = zip_open(QFile::encodeName(arquivo).constData(), modos, &codigo);
    if (!z) {
        // zip_open reports only a number; an error object is built from it to get the message.
        zip_error_t erro;
        zip_error_init_with_code(&erro, codigo);
        const QString texto = textoDoZip(erro);
        zip_error_fini(&erro);
        throw ErroZip(u"zip_invalido"_s, arquivo + u": "_s + texto);
    }
    return ZipAberto(z);
}

// The entry's path relative to the target once normalised, or none when it is not strictly
// inside: absolute names, names that climb out with "..", and the target itself.
std::optional<QString> dentroDaPasta(const QString& nome) {
    if (nome.isEmpty() || QDir::isAbsolutePath(nome))
        return std::nullopt;
    // "a/../b.txt" becomes "b.txt" and is accepted, "a/../../b" becomes "../b" and is not.
    // Cleaning also drops a final slash, so whether the entry is a folder must be read from the
    // original name.
    const QString limpo = QDir::cleanPath(nome);
    if (limpo == u"."_s || limpo == u".."_s || limpo.startsWith(u"../"_s))
        return std::nullopt;
    return limpo;
}

// Whether a name has a ".." component anywhere, even one that normalises away.
bool sobeAlgumaVez(const QString& nome) {
    // Whole components are compared, so a name such as "a..b" does not count.
    const QStringList partes = nome.split(u'/');
    return partes.contains(u".."_s);
}

ZipDesempacotado desempacotar(zip_t* z, const QString& pasta, const LimitesDoZip& limites,
                              const RegrasDoZip& regras) {
    const zip_int64_t total = zip_get_num_entries(z, 0);
    if (total < 0)
        throw ErroZip(u"zip_invalido"_s, QString::fromUtf8(zip_strerror(z)));
    // Checked before anything is written.
    if (total > limites.entradas)
        throw ErroZip(u"zip_entradas_demais"_s, QString::number(total));

    ZipDesempacotado r;
    const QString alvo = QDir::cleanPath(QFileInfo(pasta).absoluteFilePath());
    // Either throws or records the name. When it returns, the caller must still go on to the next
    // entry itself.
    auto pular = [&](const QString& nome, const QString& porque) {
        if (regras.recusarPuladas)
            throw ErroZip(u"zip_entrada_recusada"_s, nome + u": "_s + porque);
        r.puladas << nome;
    };
    QByteArray bloco(64 * 1024, Qt::Uninitialized);
    for (zip_int64_t i = 0; i < total; ++i) {
        // libzip returns the name in UTF-8, converting it when the archive used another encoding.
        const char* cru = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!cru)
            throw ErroZip(u"zip_invalido"_s, QString::fromUtf8(zip_strerror(z)));
        const QString nome = QString::fromUtf8(cru);
        std::optional<QString> relativo = dentroDaPasta(nome);
        // Strict rules refuse "a/../b" although it stays inside; otherwise it is unpacked as "b".
        if (relativo && regras.recusarPuladas && sobeAlgumaVez(nome))
            relativo.reset();
        bool ehPasta = nome.endsWith(u'/');
        bool executavel = false;
        zip_uint8_t sistema = 0;
        zip_uint32_t atributos = 0;
        // The high half is a Unix mode only when the entry says it was made on Unix. For others a
        // final slash alone marks a folder, and the file counts as not executable.
        if (relativo &&
            zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &sistema, &atributos) == 0 &&
            sistema == ZIP_OPSYS_UNIX) {
            const quint32 modo = atributos >> 16;
            // With mode 0100755 the type is 0100000 and the execute bits are 0111, so the file is
            // executable. A type of 0 means none was recorded, and the entry is handled by its
            // name alone.
            const quint32 tipo = modo & tipoDoModo;
            ehPasta = ehPasta || tipo == modoPasta;
            executavel = (modo & 0111) != 0;
            // Links and special files are never made from an archive.
            if (tipo != 0 && tipo != modoPasta && tipo != modoArquivo) {
                pular(nome, u"não é arquivo nem pasta"_s);
                continue;
            }
        }
        if (!relativo) {
            pular(nome, u"fora da pasta"_s);
            continue;
        }
        if (ehPasta) {
            Plataforma::criarPastaConfinada(alvo, *relativo);
            continue;
        }
        const std::unique_ptr<zip_file_t, FecharEntrada> entrada(
            zip_fopen_index(z, zip_uint64_t(i), 0));
        if (!entrada)
            throw ErroZip(u"zip_corrompido"_s, nome + u": "_s + QString::fromUtf8(zip_strerror(z)));
        Plataforma::gravarConfinado(alvo, *relativo, [&](QIODevice& saida) {
            for (;;) {
                const zip_int64_t lidos =
                    zip_fread(entrada.get(), bloco.data(), zip_uint64_t(bloco.size()));
                // libzip compares the checksum when the data ends, so a damaged entry may fail
                // only after some of its bytes were written.
                if (lidos < 0)
                    throw ErroZip(u"zip_corrompido"_s,
                                  nome + u": "_s +
                                      QString::fromUtf8(zip_file_strerror(entrada.get())));
                if (lidos == 0)
                    break;
                // The sum runs over the whole archive and counts bytes really unpacked, not the
                // sizes the archive declares. With a limit of 100 and 90 already written, a block
                // of 20 throws before it is written.
                if (r.bytes + lidos > limites.bytes)
                    throw ErroZip(u"zip_grande_demais"_s, nome);
                if (saida.write(bloco.constData(), lidos) != lidos)
                    throw ErroArquivo(u"falha"_s, saida.errorString());
                r.bytes += lidos;
            }
            // Set on the open file itself (fchmod), so no name is looked up again.
            if (regras.manterExecucao) {
                auto* arquivo = qobject_cast<QFileDevice*>(&saida);
                // Only two modes result, 0644 and 0755, whatever else the archive asks for: 0700
                // becomes 0755. These are also the two modes PacoteDoApp::lista() writes.
                const QFileDevice::Permissions leitura =
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                    QFileDevice::ReadOther;
                const QFileDevice::Permissions execucao =
                    QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
                if (!arquivo || !arquivo->setPermissions(executavel ? leitura | execucao : leitura))
                    throw ErroArquivo(u"falha"_s, nome + u": modo"_s);
            }
        });
        ++r.arquivos;
    }
    return r;
}

} // namespace

struct ZipNaMemoria::Estado {
    zip_source_t* fonte = nullptr; // our own reference to the buffer the archive is written to
    zip_t* zip = nullptr;          // null once closed
    QList<QByteArray> conteudos;   // libzip reads the entries' bytes only when closing
};

ZipNaMemoria::ZipNaMemoria() : m_estado(std::make_unique<Estado>()) {
    zip_error_t erro;
    zip_error_init(&erro);
    // With no data and no length this is an empty buffer that grows as libzip writes to it.
    m_estado->fonte = zip_source_buffer_create(nullptr, 0, 0, &erro);
    if (m_estado->fonte)
        m_estado->zip = zip_open_from_source(m_estado->fonte, ZIP_TRUNCATE, &erro);
    if (!m_estado->zip) {
        const QString texto = textoDoZip(erro);
        zip_error_fini(&erro);
        // A failed open does not take over the source, so it is freed here. Freeing null does
        // nothing.
        zip_source_free(m_estado->fonte);
        throw ErroZip(u"zip_invalido"_s, texto);
    }
    zip_error_fini(&erro);
    // The archive owns the source and frees it when closed; this reference keeps the written
    // bytes readable after that.
    zip_source_keep(m_estado->fonte);
}

ZipNaMemoria::~ZipNaMemoria() {
    // Still set only when fechar() was never called; the unfinished archive is then dropped
    // without being written.
    if (m_estado->zip)
        zip_discard(m_estado->zip);
    zip_source_free(m_estado->fonte);
}

void ZipNaMemoria::adicionar(const QString& nome, const QByteArray& conteudo, qint64 modificadoEm) {
    zip_t* z = m_estado->zip;
    if (!z)
        throw ErroZip(u"zip_invalido"_s, u"arquivo já fechado"_s);
    // Holds a share of the caller's bytes until the close. Growing the list moves the QByteArray
    // objects but not the data they point to, so pointers given to libzip earlier stay good.
    m_estado->conteudos.append(conteudo);
    const QByteArray& guardado = m_estado->conteudos.constLast();
    zip_source_t* fonte =
        zip_source_buffer(z, guardado.constData(), zip_uint64_t(guardado.size()), 0);
    if (!fonte)
        throw ErroZip(u"zip_invalido"_s, QString::fromUtf8(zip_strerror(z)));
    const zip_int64_t i = zip_file_add(z, nome.toUtf8().constData(), fonte, ZIP_FL_ENC_UTF_8);
    // libzip owns the source only once the entry is added; after a failure it is still ours to
    // free.
    if (i < 0) {
        zip_source_free(fonte);
        throw ErroZip(u"zip_invalido"_s, nome + u": "_s + QString::fromUtf8(zip_strerror(z)));
    }
    const auto indice = zip_uint64_t(i);
    // Level 0 means the default level of the compression method. The time is in seconds since
    // 1970, and the mode becomes 0100644 in the high half.
    if (zip_set_file_compression(z, indice, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(z, indice, time_t(modificadoEm), 0) != 0 ||
        zip_file_set_external_attributes(z, indice, 0, ZIP_OPSYS_UNIX,
                                         (modoArquivo | 0644) << 16) != 0)
        throw ErroZip(u"zip_invalido"_s, nome + u": "_s + QString::fromUtf8(zip_strerror(z)));
}

QByteArray ZipNaMemoria::fechar(const std::function<void(double)>& progresso,
                                const std::atomic<bool>* cancelar) {
    // Taken out of the state first, so the object counts as closed even if a step below fails:
    // later calls throw and the destructor does not discard it again. Each exit from here must
    // therefore dispose of z.
    zip_t* z = std::exchange(m_estado->zip, nullptr);
    if (!z)
        throw ErroZip(u"zip_invalido"_s, u"arquivo já fechado"_s);
    if (zip_get_num_entries(z, 0) == 0) {
        zip_discard(z);
        return zipVazio;
    }
    // libzip calls these from inside zip_close, on this thread; both outlive the call.
    if (progresso)
        zip_register_progress_callback_with_state(
            z, 0.01,
            [](zip_t*, double feito, void* estado) {
                (*static_cast<const std::function<void(double)>*>(estado))(feito);
            },
            nullptr, const_cast<std::function<void(double)>*>(&progresso));
    if (cancelar)
        zip_register_cancel_callback_with_state(
            z,
            [](zip_t*, void* estado) -> int {
                return static_cast<const std::atomic<bool>*>(estado)->load() ? 1 : 0;
            },
            nullptr, const_cast<std::atomic<bool>*>(cancelar));
    // A failed zip_close leaves the archive open, so it must be discarded. The code and the
    // message belong to it and are read before that.
    if (zip_close(z) != 0) {
        const bool cancelado = zip_error_code_zip(zip_get_error(z)) == ZIP_ER_CANCELLED;
        const QString texto = QString::fromUtf8(zip_strerror(z));
        zip_discard(z);
        throw ErroZip(cancelado ? u"zip_cancelado"_s : u"zip_invalido"_s, texto);
    }
    // Only now has libzip finished with these bytes; clearing them before the close would leave it
    // reading freed memory.
    m_estado->conteudos.clear();

    zip_source_t* fonte = m_estado->fonte;
    zip_stat_t st;
    zip_stat_init(&st);
    // The size means something only when its valid bit is set. It fixes the length of the buffer,
    // and a shorter read is an error.
    if (zip_source_stat(fonte, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        zip_source_open(fonte) != 0)
        throw ErroZip(u"zip_invalido"_s,
                      QString::fromUtf8(zip_error_strerror(zip_source_error(fonte))));
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t lidos = zip_source_read(fonte, bytes.data(), st.size);
    zip_source_close(fonte);
    if (lidos != zip_int64_t(st.size))
        throw ErroZip(u"zip_invalido"_s, u"leitura do arquivo montado"_s);
    return bytes;
}

ZipDesempacotado desempacotarZip(const QByteArray& zip, const QString& pasta,
                                 const LimitesDoZip& limites, const RegrasDoZip& regras) {
    // libzip takes an empty input for a new, empty archive: from outside it is no archive.
    if (zip.isEmpty())
        throw ErroZip(u"zip_invalido"_s, u"vazio"_s);
    zip_error_t erro;
    zip_error_init(&erro);
    zip_source_t* fonte =
        zip_source_buffer_create(zip.constData(), zip_uint64_t(zip.size()), 0, &erro);
    zip_t* z = fonte ? zip_open_from_source(fonte, ZIP_RDONLY | ZIP_CHECKCONS, &erro) : nullptr;
    if (!z) {
        const QString texto = textoDoZip(erro);
        zip_error_fini(&erro);
        zip_source_free(fonte);
        throw ErroZip(u"zip_invalido"_s, texto);
    }
    zip_error_fini(&erro);
    // From here the archive owns the source, so closing it frees both, also when unpacking throws.
    const ZipAberto aberto(z);
    return desempacotar(z, pasta, limites, regras);
}

ZipDesempacotado desempacotarArquivoZip(const QString& arquivo, const QString& pasta,
                                        const LimitesDoZip& limites, const RegrasDoZip& regras) {
    // The size is also 0 when the file does not exist, so that case ends here too.
    if (QFileInfo(arquivo).size() == 0)
        throw ErroZip(u"zip_invalido"_s, arquivo);
    const ZipAberto aberto = abrirNoDisco(arquivo, ZIP_RDONLY | ZIP_CHECKCONS);
    zip_t* z = aberto.get();
    return desempacotar(z, pasta, limites, regras);
}

void zipDaPasta(const QString& pasta, const QString& raizNoZip, const QString& arquivo) {
    // Every entry first, in a stable order, so that a link anywhere fails before anything is
    // written.
    struct Entrada {
        QString nome;
        QString caminho;
        bool pasta = false;
        bool executavel = false;
    };
    // The root folder gets an entry of its own, so even an empty folder makes an archive with one
    // entry.
    QList<Entrada> entradas{{raizNoZip + u'/', pasta, true, false}};
    QDirIterator it(pasta, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relativo = QDir(pasta).relativeFilePath(info.filePath());
        if (info.isSymLink() || (!info.isFile() && !info.isDir()))
            throw ErroZip(u"zip_entrada_recusada"_s, relativo);
        const bool ehPasta = info.isDir();
        entradas.append({raizNoZip + u'/' + relativo + (ehPasta ? u"/"_s : QString()),
                         info.filePath(), ehPasta, info.isExecutable()});
    }
    // A prefix sorts before anything longer, so the root comes first and "a/" comes before "a/b".
    std::sort(entradas.begin(), entradas.end(),
              [](const Entrada& a, const Entrada& b) { return a.nome.toUtf8() < b.nome.toUtf8(); });

    // ZIP_EXCL fails on an existing file, so an older archive has to go first.
    QFile::remove(arquivo);
    ZipAberto aberto = abrirNoDisco(arquivo, ZIP_CREATE | ZIP_EXCL);
    zip_t* z = aberto.get();
    for (const Entrada& e : entradas) {
        const QByteArray nome = e.nome.toUtf8();
        // Stays at -1 if no source can be made, so that failure reaches the same throw as a failed
        // add.
        zip_int64_t i = -1;
        if (e.pasta) {
            i = zip_dir_add(z, nome.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* fonte =
                zip_source_file(z, QFile::encodeName(e.caminho).constData(), 0, 0);
            if (fonte) {
                i = zip_file_add(z, nome.constData(), fonte, ZIP_FL_ENC_UTF_8);
                if (i < 0)
                    zip_source_free(fonte);
            }
        }
        // The current permissions are reduced to 0755 or 0644, the pair desempacotar restores when
        // it keeps the execute bit.
        const quint32 modo =
            e.pasta ? (modoPasta | 0755) : (modoArquivo | (e.executavel ? 0755 : 0644));
        if (i < 0 || zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX,
                                                      modo << 16) != 0)
            throw ErroZip(u"zip_invalido"_s, e.nome + u": "_s + QString::fromUtf8(zip_strerror(z)));
    }
    // The files are read here, as the archive is written.
    if (zip_close(z) != 0) {
        // Read while the archive is still open; the throw below then lets the pointer discard it.
        const QString texto = QString::fromUtf8(zip_strerror(z));
        QFile::remove(arquivo);
        throw ErroZip(u"zip_invalido"_s, texto);
    }
    // zip_close has already freed the archive; without this the deleter would discard it a second
    // time.
    aberto.release();
}
