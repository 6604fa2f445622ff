#pragma once

#include <QByteArray>
#include <QString>

// Whole-file writes. Every write that replaces a file goes through here: QSaveFile, so a
// crash leaves the old file or the new one, never half of each.

enum class Sigilo {
    publico, // mode as the umask gives (an existing file keeps its mode)
    segredo, // owner-only (0600) before a byte is written
};

// Replaces `caminho` with `bytes`, creating missing parent folders. Throws ErroArquivo
// ("gravar", the path and the reason) on any failure; the old file is then untouched.
void gravarInteiro(const QString& caminho, const QByteArray& bytes,
                   Sigilo sigilo = Sigilo::publico);

// gravarInteiro only when the file does not already hold exactly `bytes`; true when it wrote.
// Readers of the file (a browser reading a manifest) never see a rewrite of the same bytes.
bool gravarSeMudou(const QString& caminho, const QByteArray& bytes,
                   Sigilo sigilo = Sigilo::publico);
