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

    // The real file for a path (relative to the folder, or absolute), or none when it lies
    // outside the folder by its path or by where its links lead. A dangling link gives none:
    // writing through it would create whatever it names, wherever that is. So does an empty path.
    std::optional<QString> arquivoSeguro(const QString& caminho) const;

    // A folder with its symbolic links resolved as far as it exists; the folder on failure.
    static QString resolver(const QString& pasta);

private:
    QString m_pasta;
    mutable std::optional<QString> m_real;
};
