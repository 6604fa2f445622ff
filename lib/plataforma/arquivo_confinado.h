#pragma once

#include <QByteArray>
#include <QString>

// Reads and replaces files beneath a folder without ever leaving it. A path checked by name
// and then reopened by name can be redirected in between (a folder swapped for a symbolic
// link); these functions resolve the path from a descriptor of the folder, refusing anything
// that would step outside it, and read or write through the descriptor so obtained.
//
// `relativo` is a path relative to `raiz`, already normalised (no "." or ".." segments).
// Failures throw ErroArquivo with the code "fora_da_pasta" (the path leaves the folder or
// goes through a link that is not allowed), "nao_existe", or "falha" with the system's text
// as its detail.
namespace Plataforma {

// The whole content of a regular file.
QByteArray lerConfinado(const QString& raiz, const QString& relativo);

// Replaces (or creates) the file with `bytes`, creating missing folders on the way. The new
// content appears at once (written aside, then renamed over the file).
void gravarConfinado(const QString& raiz, const QString& relativo, const QByteArray& bytes);

} // namespace Plataforma
