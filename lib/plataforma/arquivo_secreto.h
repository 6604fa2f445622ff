#pragma once

#include <QByteArray>
#include <QString>

// Files that hold a secret for an outside program (a signing password, an upload key). They
// are owner-only (0600) from the moment they exist: written aside under a name of their own,
// created with that mode and checked before the first byte, then renamed into place, so
// nobody else can ever read a byte of the secret.
namespace Plataforma {

enum class SeExistir {
    substituir, // a file or link at the name is replaced, never followed
    recusar,    // a name already taken is left alone: ErroArquivo "ja_existe"
};

// Writes `bytes` as the file `caminho`, creating missing folders. Throws ErroArquivo
// ("gravar", the path and the system's reason; or "ja_existe"); the temporary file is then
// gone and nothing is at `caminho` that was not there before. A mode that cannot be set to
// 0600 is such a failure.
void gravarSegredo(const QString& caminho, const QByteArray& bytes, SeExistir seExistir);

// Renames `de` to `para` without replacing anything at `para` and without following a link
// at either name. False when `para` is taken; ErroArquivo ("renomear") on other failures.
bool renomearSemSubstituir(const QString& de, const QString& para);

} // namespace Plataforma
