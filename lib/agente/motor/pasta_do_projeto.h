#pragma once

#include <QString>

#include <optional>

// A project folder and its confinement check: a path that someone outside names (the agent, an
// attachment, a zip entry) is taken only when it stays inside the folder, by its name and by
// where its symbolic links lead. A small value; copies share nothing but the folder's name.
class PastaDoProjeto {
public:
    explicit PastaDoProjeto(QString pasta);

    // The folder as given.
    const QString& caminho() const { return m_pasta; }
    // The folder with its symbolic links resolved, found on first use: the folder may be made
    // or linked after this object.
    const QString& real() const;

    // A file inside the folder: the folder's real path and where the file lies beneath it.
    struct Arquivo {
        QString raiz;     // real()
        QString relativo; // clean, no links in the part that exists; "" for the folder itself
    };

    // Where a path (relative to the folder, or absolute) really leads, or none when it lies
    // outside the folder by its path or by where its links lead. A dangling link gives none:
    // writing through it would create whatever it names, wherever that is. So does an empty path.
    // This is a check by name, for a clear refusal: the file must still be opened beneath
    // `raiz` (Plataforma::lerConfinado...), as the path can be redirected after it.
    std::optional<Arquivo> arquivoSeguro(const QString& caminho) const;

    // A folder with its symbolic links resolved as far as it exists; the folder on failure.
    static QString resolver(const QString& pasta);

private:
    QString m_pasta;
    mutable std::optional<QString> m_real;
};
