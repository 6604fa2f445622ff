#pragma once

#include "base/pastas.h"
#include "plataforma/sistema.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// How much a tool of the tool chain matters, most needed first.
enum class Peso { necessario, paraAndroid, paraIos, paraFlutter, opcional };

// "Peso." followed by the value's name.
QString textoDoPeso(Peso peso);

// One tool of the tool-chain check.
struct Ferramenta {
    QString id;
    QString nome;
    Peso peso = Peso::opcional;
    QString paraQue;
    Plataforma::DicaDeInstalacao comoInstalar; // the screen words it
    std::optional<QString> so;      // the only system the tool exists on; absent: every system
    std::optional<QString> caminho; // where it was found; absent: missing
    std::optional<QString> versao;

    // Whether the tool is checked on this system.
    bool vale() const;
};

// Facts about the machine and the programs on it.
class Ambiente {
public:
    // The name of the system this build runs on, as `Ferramenta::so` writes it.
    static QString sistema();

    // HOME, else USERPROFILE, else the working folder (see base/pastas.h).
    static QString pastaCasa() { return ::pastaCasa(); }

    // Folders searched before anything else when a program is looked for. Each computation
    // of the effective PATH puts its folders first, in order; it never shrinks.
    static inline QStringList caminhosExtras;

    // The tools of the last completed check, in table order; empty before the first one.
    static inline QList<Ferramenta> ultimoRetrato;

    // One short probe (a version query, `which`) still running after costuras().limiteDoProbe
    // (flutter's version query: costuras().limiteDoFlutter) is killed with its process group
    // and counts as failed.

    // "Linux " and the first two words of the distribution's name and version.
    static QString nomeDoSistema();
    // Pure part of nomeDoSistema, given the distribution's pretty name.
    static QString nomeDoSistemaDe(const QString& nomeDaDistribuicao);

    // The host name with every ".local" removed; "computador" when that leaves nothing.
    static QString nomeDaMaquina();
    static QString nomeDaMaquinaDe(const QString& host);

    // Shows the folder in the desktop's file manager and waits for the opener program to end,
    // at most costuras().limiteDoAbridor; an opener still running then is left to run. Every
    // failure is ignored.
    static QCoro::Task<> abrirPasta(QString caminho);

    // The full path of a program: the extra folders, then `which`, then the PATH entries,
    // each folder looked at by Processos::acharNoPath (relative entries never count).
    static QCoro::Task<std::optional<QString>> acharPrograma(QString nome);

    // acharPrograma with its answer (a miss included) remembered until the next conferir,
    // which also answers for the ids of the checked tools.
    static QCoro::Task<std::optional<QString>> caminhoDe(QString nome);

    // Checks every tool of this system at once. Stores the result in ultimoRetrato and
    // restarts the caminhoDe cache with the tools' ids. Throws when one check failed
    // (after all have finished), and then stores nothing.
    static QCoro::Task<QList<Ferramenta>> conferir();

    // Fresh records of every tool of the table, before any check.
    static QList<Ferramenta> ferramentas();

    // Fills in the path and version of one tool.
    static QCoro::Task<Ferramenta> conferirUma(Ferramenta ferramenta);

    // Runs a short probe. The text is its standard output then its standard error (the
    // other way round with `usarErro`). Absent when it could not start, or when it failed
    // (non-zero exit, killed at the time limit) with a blank text. The time limit is
    // costuras().limiteDoProbe unless `limite` is given.
    static QCoro::Task<std::optional<QString>>
    rodarProbe(QString programa, QStringList argumentos, bool usarErro = false,
               std::optional<std::chrono::milliseconds> limite = std::nullopt);

    // The environment of every probe: the application's, with PATH replaced by the
    // effective PATH once it is known.
    static QProcessEnvironment ambienteDosProbes();

    // The version shown for node, npm, git, flutter and python3, from their "--version".
    static std::optional<QString> versaoDeLinha(const QString& texto);
    // The version shown for java, from "java -version".
    static QString versaoDoJava(const QString& texto);

private:
    static inline QHash<QString, std::optional<QString>> _achados;
};
