#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// Whole-file writes. Every write that replaces a file goes through here: QSaveFile, so a
// crash leaves the old file or the new one, never half of each.

enum class Sigilo {
    publico, // mode as the umask gives (an existing file keeps its mode)
    segredo, // owner-only (0600) before a byte is written
};

// Replaces `caminho` with `bytes`, creating missing parent folders. Throws ErroArquivo
// ("gravar", the path and the system's text, and the system's error number) on any failure,
// a full disk included; the old file is then untouched.
void gravarInteiro(const QString& caminho, const QByteArray& bytes,
                   Sigilo sigilo = Sigilo::publico);

// gravarInteiro only when the file does not already hold exactly `bytes`; true when it wrote.
// Readers of the file (a browser reading a manifest) never see a rewrite of the same bytes.
bool gravarSeMudou(const QString& caminho, const QByteArray& bytes,
                   Sigilo sigilo = Sigilo::publico);

// Moves a file that could not be read out of the way before anything replaces it, so what the
// person may still want survives byte for byte: renames it to "<name>.ilegivel-<seconds>"
// (then "-2", "-3"... when taken) and writes one diagnostic line, led by `quem`, naming both.
// Returns the new path; throws ErroArquivo ("guardar_ilegivel", the path, the system's error
// number) when the rename fails, and the file is then where it was.
QString guardarAparte(const QString& caminho, const QString& quem);

// Writes all of `bytes` to an open file, writing the rest again after a short write: the
// system cuts a write short at a full disk or the file size limit and says why only at the next
// one. Returns 0, or the system's error number (errno) of the write that failed.
int escreverTudo(QIODevice& arquivo, const QByteArray& bytes);
