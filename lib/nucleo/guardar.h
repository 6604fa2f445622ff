#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The plain settings store: texts, integers and Booleans by key, kept in one preferences
// file. Opening loads every value into memory; from then on reads are synchronous and
// writes are visible at once, while persisting them is what the returned task waits for.
// A file that Qt's INI reader finds malformed is set aside as it is when the store opens
// (one diagnostic line), and what the reader could make of it is kept; when it cannot be
// set aside, no write replaces it in this run. Secrets never go here: they belong in Cofre.
class Guardar {
public:
    // Opens the store (once; later calls do nothing). The first step of the session start.
    static QCoro::Task<> iniciar();
    // The same at once, for what must be read before the first window shows.
    static void abrirJa();
    static bool aberto();

    // Synchronous reads with a default: the default while the store is not open, the key
    // is unset, or its value is not of the type asked for.
    static QString texto(const QString& chave, const QString& padrao = {});
    static qint64 numero(const QString& chave, qint64 padrao = 0);
    static bool booleano(const QString& chave, bool padrao = false);

    // Synchronous reads that tell "unset" apart: none while the store is not open.
    static std::optional<QString> lerTextoJa(const QString& chave);
    static std::optional<qint64> lerNumero(const QString& chave);
    // True when the key is unset or the store is not open (the "analytics_ligado" rule).
    static bool lerBooleano(const QString& chave);
    // Opens the store when needed, then reads.
    static QCoro::Task<std::optional<QString>> lerTexto(QString chave);

    // Writes open the store when needed. The new value is visible to reads before the task
    // ends; the task ends when the file holds it and throws ErroArquivo when it could not be
    // written (a full disk included: the file then keeps its old bytes). A dropped task still
    // leaves a line in the diagnostic log on failure, and the person is told once
    // ("aviso_preferencias_nao_gravadas") until a write goes through again.
    static QCoro::Task<> definirTexto(QString chave, QString valor);
    static QCoro::Task<> definirNumero(QString chave, qint64 valor);
    static QCoro::Task<> definirBooleano(QString chave, bool valor);
    static QCoro::Task<> remover(QString chave);

    // For a value that changes often (the analytics queue): visible to reads at once, written
    // to the file only with the next write of any key or by gravarAdiados, so that its owner
    // decides how often the file is rewritten.
    static void definirTextoAdiado(const QString& chave, const QString& valor);
    // Writes the values set by definirTextoAdiado since the file was last written, and
    // everything again after a failed write; nothing when neither. Throws ErroArquivo as the
    // writes do. One of the exit duties.
    static QCoro::Task<> gravarAdiados();
    // How many times this process has written the file, successfully or not.
    static quint64 gravacoes();

    // The preferences file, under the platform's configuration folder.
    static QString caminho();

    // Forgets the values in memory, deferred ones not yet written included (as a crash would):
    // reads give their defaults until the store is opened again from its file. Lets a test
    // start the application over within one process.
    static void fechar();
};
