#pragma once

#include "base/erro.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

// Zip archives, through libzip: one built in memory, and the unpacking of one that came from
// outside (a project brought from the site, an update) into a folder without ever writing
// outside it.

// A zip that cannot be read or that breaks a cap of ours. Codes: "zip_invalido" (libzip cannot
// open it), "zip_corrompido" (an entry fails to read or its checksum), "zip_entradas_demais",
// "zip_grande_demais", "zip_entrada_recusada" (a strict unpacking met an entry it would skip),
// "zip_cancelado" (an archive being built was given up).
class ErroZip : public Erro {
public:
    using Erro::Erro;
    QString tipo() const override { return QStringLiteral("zip"); }
};

// An archive built whole in memory. Every entry is a regular file, deflated, with the Unix
// mode 0644 and its name marked as UTF-8.
class ZipNaMemoria {
public:
    ZipNaMemoria();
    ~ZipNaMemoria();
    ZipNaMemoria(const ZipNaMemoria&) = delete;
    ZipNaMemoria& operator=(const ZipNaMemoria&) = delete;

    // `nome` is the path inside the archive, "/" between components; `modificadoEm` in epoch
    // seconds (stored as local time, as zip does). The bytes are held until fechar().
    void adicionar(const QString& nome, const QByteArray& conteudo, qint64 modificadoEm);
    // The encoded archive; the object takes no more entries afterwards. Throws ErroZip.
    // Encoding is where the time goes (every entry is deflated here): `progresso` is told the
    // share done, 0 to 1, and a `cancelar` set meanwhile ends it with ErroZip "zip_cancelado".
    QByteArray fechar(const std::function<void(double)>& progresso = {},
                      const std::atomic<bool>* cancelar = nullptr);

private:
    struct Estado;
    std::unique_ptr<Estado> m_estado;
};

// Caps of one unpacking, so that a small archive cannot fill the disk or the memory. The
// bytes are counted as they are written, never taken from what the archive declares.
struct LimitesDoZip {
    qint64 bytes = qint64(1) << 30; // 1 GiB written in all
    qint64 entradas = 100'000;      // entries in the archive, folders included
};

// How strictly one unpacking treats what an archive says beyond names and bytes.
struct RegrasDoZip {
    // An entry that would be skipped (absolute, a ".." component anywhere, a link, a special
    // file) fails the whole unpacking with "zip_entrada_recusada" instead.
    bool recusarPuladas = false;
    // Of an entry's Unix mode only the execute bit counts: a file lands as 0755 when the
    // archive marks any execute bit, else 0644 (never setuid, never group-writable).
    bool manterExecucao = false;
};

// What one unpacking did.
struct ZipDesempacotado {
    qint64 arquivos = 0; // files written
    qint64 bytes = 0;    // bytes written
    QStringList puladas; // entries left out: outside the folder, links, special files
};

// Unpacks the archive into `pasta` (which must exist), in archive order: a folder entry is
// created, a file entry written whole (replacing what is there), with modes of our own (the
// archive's are never applied). An entry whose name does not lie strictly inside `pasta`
// once normalised (absolute, or climbing out with "..") is skipped, and so are links and
// special files; every write is confined beneath the real `pasta`, so a link already there
// cannot lead it out (ErroArquivo "fora_da_pasta"). A broken archive or a cap passed throws
// ErroZip; what was written before stays, and the entry being written is removed.
ZipDesempacotado desempacotarZip(const QByteArray& zip, const QString& pasta,
                                 const LimitesDoZip& limites = {}, const RegrasDoZip& regras = {});
// The same for an archive on disk.
ZipDesempacotado desempacotarArquivoZip(const QString& arquivo, const QString& pasta,
                                        const LimitesDoZip& limites = {},
                                        const RegrasDoZip& regras = {});

// Writes `arquivo` as a zip of the folder `pasta`, whose entries are named `raizNoZip`, "/",
// and the path beneath `pasta` (folders too, so an empty one survives). Files are read from
// disk while the archive is written, never held whole; each keeps only its execute bit (0755
// or 0644). Links and special files are refused (ErroZip "zip_entrada_recusada"): what a link
// points at would change between packing and unpacking. Throws ErroZip or ErroArquivo.
void zipDaPasta(const QString& pasta, const QString& raizNoZip, const QString& arquivo);
