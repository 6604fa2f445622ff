#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// Reads and replaces files beneath a folder without ever leaving it. A path checked by name
// and then reopened by name can be redirected in between (a folder swapped for a symbolic
// link); these functions resolve the path from a descriptor of the folder, refusing anything
// that would step outside it, and read or write through the descriptor so obtained.
//
// `relativo` is a path relative to `raiz`, already normalised (no "." or ".." segments).
// Failures throw ErroArquivo with the code "fora_da_pasta" (the path leaves the folder or
// goes through a link that is not allowed), "nao_existe", "grande_demais" (below), or
// "falha" with the system's text as its detail.
namespace Plataforma {

// The whole content of a regular file. With `limite` at 0 or more, a file whose size, or
// whose content as it is read (a file that grows meanwhile), passes `limite` bytes throws
// "grande_demais" before more than `limite` + 1 bytes are held.
QByteArray lerConfinado(const QString& raiz, const QString& relativo, qint64 limite = -1);

// Replaces (or creates) the file with `bytes`, creating missing folders on the way. The new
// content appears at once (written aside, then renamed over the file).
void gravarConfinado(const QString& raiz, const QString& relativo, const QByteArray& bytes);

// The same, with the content written in chunks by `escrever` into the new file (open for
// writing). When `escrever` throws, the new file is removed, the old one stays, and the
// exception goes on to the caller.
void gravarConfinado(const QString& raiz, const QString& relativo,
                     const std::function<void(QIODevice&)>& escrever);

// Creates the folder with its parents beneath `raiz` (nothing when it already exists).
void criarPastaConfinada(const QString& raiz, const QString& relativo);

} // namespace Plataforma
