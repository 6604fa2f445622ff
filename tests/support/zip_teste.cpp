/*
 * Builds zip archives in memory, reads them back into plain structs, and supplies file trees and
 * generated text to compare or pack. Writing and reading share one convention: the Unix mode sits
 * in the upper half of the external attributes. Both work on a libzip source over a byte buffer,
 * so no archive touches the disk.
 */
#include "support/zip_teste.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <zip.h>

QByteArray montarZip(const QList<EntradaDeTeste>& entradas) {
    zip_error_t erro;
    zip_error_init(&erro);
    zip_source_t* fonte = zip_source_buffer_create(nullptr, 0, 0, &erro);
    zip_t* z = zip_open_from_source(fonte, ZIP_TRUNCATE, &erro);
    if (!z)
        qFatal("montarZip: %s", zip_error_strerror(&erro));
    // Closing the archive drops its reference to the source; this extra one keeps the finished
    // bytes readable until zip_source_free below.
    zip_source_keep(fonte);
    // zip_close reads the entries' bytes: `entradas` outlives it.
    for (const EntradaDeTeste& e : entradas) {
        const QByteArray nome = e.nome.toUtf8();
        zip_int64_t i = -1;
        // The mask keeps only the file type: 040755 gives 040000, a folder, while 0120777 gives
        // 0120000, so a link goes in as a file holding `conteudo`.
        const bool ehPasta = (e.modo & 0170000) == 0040000;
        if (ehPasta) {
            i = zip_dir_add(z, nome.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* s =
                zip_source_buffer(z, e.conteudo.constData(), zip_uint64_t(e.conteudo.size()), 0);
            i = zip_file_add(z, nome.constData(), s, ZIP_FL_ENC_UTF_8);
            if (i >= 0)
                zip_set_file_compression(z, zip_uint64_t(i),
                                         e.comprimir ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        }
        if (i < 0)
            qFatal("montarZip %s: %s", nome.constData(), zip_strerror(z));
        // The mode takes the upper 16 bits: 0100644 is 0x81A4, stored as 0x81A40000.
        zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, e.modo << 16);
    }
    if (zip_close(z) != 0)
        qFatal("montarZip: %s", zip_strerror(z));
    zip_stat_t st;
    zip_source_stat(fonte, &st);
    QByteArray r(qsizetype(st.size), '\0');
    zip_source_open(fonte);
    zip_source_read(fonte, r.data(), st.size);
    zip_source_close(fonte);
    zip_source_free(fonte);
    return r;
}

QList<EntradaLida> lerZip(const QByteArray& zip, bool* ok) {
    if (ok)
        *ok = false;
    zip_error_t erro;
    zip_error_init(&erro);
    zip_source_t* fonte =
        zip_source_buffer_create(zip.constData(), zip_uint64_t(zip.size()), 0, &erro);
    zip_t* z = zip_open_from_source(fonte, ZIP_RDONLY | ZIP_CHECKCONS, &erro);
    zip_error_fini(&erro);
    if (!z) {
        // A failed open leaves the source with the caller; after a successful one, zip_discard
        // releases it.
        zip_source_free(fonte);
        return {};
    }
    QList<EntradaLida> r;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        EntradaLida e;
        e.nome = QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        e.nomeEstrito = QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_STRICT));
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        e.metodo = st.comp_method;
        e.modificado = st.mtime;
        zip_uint8_t sistema = 0;
        zip_uint32_t atributos = 0;
        zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &sistema, &atributos);
        e.sistema = sistema;
        e.modo = atributos >> 16;
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (!f) {
            zip_discard(z);
            return {};
        }
        char bloco[8192];
        zip_int64_t lidos = 0;
        while ((lidos = zip_fread(f, bloco, sizeof bloco)) > 0)
            e.conteudo.append(bloco, lidos);
        zip_fclose(f);
        // Zero is the end of the entry, negative a read error, which drops the entries already
        // read too.
        if (lidos < 0) {
            zip_discard(z);
            return {};
        }
        r << e;
    }
    zip_discard(z);
    if (ok)
        *ok = true;
    return r;
}

QMap<QString, QByteArray> arquivosSob(const QString& pasta) {
    QMap<QString, QByteArray> r;
    QDirIterator it(pasta, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString caminho = it.next();
        // The iterator lists links to files too; they are skipped so that a link's target is not
        // read in its place.
        if (it.fileInfo().isSymLink())
            continue;
        QFile f(caminho);
        r.insert(QDir(pasta).relativeFilePath(caminho),
                 f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ilegivel>"));
    }
    return r;
}

QByteArray textoComoCodigo(qsizetype tamanho, quint32 semente) {
    static const char* const palavras[] = {"const ", "return ", "function ", "{\n",  "}\n",
                                           "valor",  "estado",  "=> ",       "div ", "0x"};
    QRandomGenerator r(semente);
    QByteArray b;
    b.reserve(tamanho + 16);
    // A pass starts at most at tamanho - 1 and adds at most 16 bytes: a 9-byte word and 7 base-36
    // digits. The reserve therefore suffices, and the cut gives the exact length.
    while (b.size() < tamanho) {
        b += palavras[r.bounded(10)];
        if (r.bounded(4) == 0)
            b += QByteArray::number(r.generate(), 36);
    }
    b.truncate(tamanho);
    return b;
}
