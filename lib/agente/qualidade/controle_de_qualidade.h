#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

// The quality ladder of a build turn. What is here so far are its reads of the project folder,
// which the turn driver also uses before every prompt: the file tree shown to the agent, the
// project's memory file and notes, and the snapshot of the source files against which the work
// after the prompt tells whether the code changed.
//
// Every read falls back to a harmless value (an unreadable folder is skipped, an unreadable file
// has size 0 or is left out); no walk follows a link, and every file is read beneath the
// project folder only. All of it runs synchronously; the excluded folder names keep the walks
// away from dependencies and build output.
class ControleDeQualidade {
public:
    // Where the project's memory lives.
    struct ArquivoDeMemoria {
        bool achado = false;
        bool proprio = true; // the app's own file ("NOTAS.md", or one beginning with the marker)
        QString nome = QStringLiteral("CLAUDE.md");

        bool operator==(const ArquivoDeMemoria&) const = default;
    };
    // Path relative to the project folder -> lower-case hex SHA-256 of the file's bytes.
    using Retrato = QMap<QString, QString>;

    // The first line of a memory file the app writes itself, when it is not "NOTAS.md".
    static constexpr auto marcaDaMemoria =
        u"<!-- Tolvendo: memória do projeto, reescrita no fim de cada obra -->";
    static constexpr qsizetype linhasDaArvore = 200;
    static constexpr qsizetype tamanhoDasNotas = 4000;
    static constexpr qsizetype arquivosNoRetrato = 400;

    // "<relative path> (<size> B)" per file, depth first, each folder in path order, hidden
    // entries and dependency or build folders left out; after 200 lines only a count line.
    // "" for a project without files.
    static QString arvore(const QString& pasta);
    // The first non-blank of the known memory files; none: not found, the app's own, CLAUDE.md.
    static ArquivoDeMemoria arquivoDeMemoria(const QString& pasta);
    // "NOTAS.md" trimmed, at most its first 4000 characters; "" when it cannot be read.
    static QString lerNotas(const QString& pasta);
    // The prompt's note quoting the project notes.
    static QString notaDaMemoria(const QString& notas);
    // The prompt's note naming the memory file the person keeps (`nome`).
    static QString notaDoArquivo(const QString& nome);
    // The digests of arquivosDaFonte(pasta, 400); a file that cannot be read is left out.
    static Retrato retratoDaFonte(const QString& pasta);
    // At most `n` source files (relative paths), the most important first: the app's root
    // component, then components and libraries, the rest of "src/", then everything else.
    static QStringList arquivosDaFonte(const QString& pasta, qsizetype n);
    // Writes ".ignore" (dependencies, build output and the lock file) into a Node project that
    // has none, so the agent's searches skip them. An existing one is never touched; a failure
    // is ignored.
    static QCoro::Task<> garantirIgnore(QString pasta);
};
