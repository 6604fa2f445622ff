#pragma once

#include "base/assincrono.h"
#include "base/erro.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class QProcess;

// A look at the system's processes (ps) or a short helper program failed.
class ErroProcesso : public Erro {
public:
    using Erro::Erro;
    QString tipo() const override { return QStringLiteral("processo"); }
};

// One row of the process table. `inicio` is the start time as `ps` prints "lstart", its
// fields joined by single blanks: a pid is trusted only together with it.
struct LinhaDeProcesso {
    qint64 pid = 0;
    qint64 ppid = 0;
    qint64 pgid = 0;
    QString inicio;
};
using TabelaDeProcessos = QMap<qint64, LinhaDeProcesso>;

// A process group recorded in a group file: its pgid and its leader's start time.
struct GrupoAnotado {
    qint64 pgid = 0;
    QString inicio;
    bool operator==(const GrupoAnotado&) const = default;
};

// What the application must never signal, and its own process group (-1 when its own row
// is missing from the table).
struct Identidade {
    QSet<qint64> intocaveis;
    qint64 pgid = -1;
};

// Result of a short helper program run outside the process registry.
struct SaidaCurta {
    bool iniciou = false;
    bool esgotou = false;   // the time limit passed; the program was killed
    bool sinal = false;     // ended by a signal
    int codigo = -1;        // exit status (or the signal number when `sinal`)
    QByteArray saida;       // standard output
    QByteArray saidaDeErro; // standard error
    QString erro;           // why it could not start
    bool ok() const { return iniciou && !esgotou && !sinal && codigo == 0; }
};

// Stops process trees and the process groups that the agent's commands and earlier runs
// leave behind. Signals go through ::kill only; no shell is ever used to send them.
class Processos {
public:
    // SIGTERM to the trees of `pids` (their descendants found with ps), wait for their exits
    // up to `paciencia`, then SIGKILL what is left. Never signals pid <= 1 or ourselves, and
    // never throws: when the table cannot be read it falls back to SIGKILL of `pids`.
    static QCoro::Task<>
    derrubarArvore(QList<qint64> pids,
                   std::chrono::milliseconds paciencia = std::chrono::seconds(3));
    // `pid` and every process below it, read once: from the kernel's own lists of each
    // process's children where it keeps them (Linux: no program to start, well under a
    // millisecond), else from one ps table. Only `pid` when neither can be read.
    static QCoro::Task<QList<qint64>> arvore(qint64 pid);
    // Stops a tree read just before with arvore(), without looking at the table again: SIGTERM
    // through a pidfd opened first, the exits awaited as events up to `paciencia`, then SIGKILL
    // to what is left. Never signals pid <= 1 or ourselves, never throws.
    static QCoro::Task<>
    derrubarLida(QList<qint64> arvore,
                 std::chrono::milliseconds paciencia = std::chrono::seconds(3));
    // Kills every process of the given groups (and their descendants) with
    // costuras().pacienciaDosGrupos (3 s) of patience. A group whose leader now has another
    // start time belongs to another program: skipped.
    static QCoro::Task<> derrubarGrupos(QList<GrupoAnotado> grupos);
    // Kills the groups listed in a group file, then deletes it. Never fails.
    static QCoro::Task<> derrubarAnotados(QString arquivo);
    // The person's real shell: SHELL when it is an absolute path to an existing bash, zsh,
    // sh, dash or ksh; else the system's default shell.
    static QString shellReal();
    // Writes (when changed) the wrapper shell into "shell" of the support folder, mode 755.
    static QCoro::Task<QString> involucro(QString suporte);
    // Creates "<nome>-<epoch ms>.txt" in "grupos" holding only the owner header.
    static QCoro::Task<QString> novoArquivoDeGrupos(QString suporte, QString nome);
    // Records the application's own group in "grupos/app-<pid>.txt" when it leads one.
    static QCoro::Task<std::optional<QString>> anotarOApp(QString suporte);
    // Start-up sweep: kills the groups of group files whose owner run is gone, deletes those
    // files, and returns the number of group lines collected. Throws ErroProcesso when the
    // process table cannot be read.
    static QCoro::Task<int> varrerSobras(QString suporte);

    // ---- The run's mark. Every program started for the agent, the registry and the short
    // helpers (and so all it starts in turn, a daemon that leaves its session and its parent
    // included) carries TOLVENDO_EXECUCAO=<pid>-<start> of this process in its environment:
    // where no tree and no group leads to such a program any more, the exit and the next start
    // find it by its mark.
    static constexpr char variavelDaMarca[] = "TOLVENDO_EXECUCAO";
    // This run's mark, made on first use. Any mark inherited from whoever started us is taken
    // out of our own environment then, so programs opened for the person (the browser, the
    // file manager), which get our plain environment, carry none.
    static QString marcaDaExecucao();
    // Puts this run's mark into an environment for a child.
    static void marcar(QProcessEnvironment& ambiente);
    // The own user's processes, other than this one, that carry a mark: pid to mark.
    static QMap<qint64, QString> marcados();
    // The exit's sweep: stops the processes that carry this run's mark, and their descendants,
    // with costuras().pacienciaDosGrupos of patience; the number of marked ones found.
    static QCoro::Task<int> derrubarMarcados();
    // The start-up's sweep: the same for every mark whose run is gone (its pid has ended, or
    // now belongs to a process with another start); a mark of a run that still runs, or one not
    // of our making, is left alone. Throws ErroProcesso when the process table cannot be read.
    static QCoro::Task<int> varrerMarcados();

    // The wrapper's whole text, with `padrao` as the shell used when TOLVENDO_SHELL_REAL is
    // unset.
    static QString textoDoInvolucro(const QString& padrao);
    // The shell used where none is configured: /bin/bash when present, else /bin/sh.
    static QString shellPadrao();

    // Building blocks, public for the layer's own tests.
    static QCoro::Task<TabelaDeProcessos> tabela();                  // throws ErroProcesso
    static TabelaDeProcessos lerTabela(const QByteArray& saidaDoPs); // parses `ps` output
    static Identidade identidade(const TabelaDeProcessos& tabela);
    static QSet<qint64> descendentes(const QSet<qint64>& raizes, const TabelaDeProcessos& tabela);
    static QCoro::Task<QSet<qint64>> aindaVivos(QSet<qint64> pids); // throws ErroProcesso
    // SIGTERM to `pids`, a wait for their exits (the kernel reports them, zombies included)
    // of at most `paciencia`, then SIGKILL to those ps still lists.
    static QCoro::Task<> encerrar(QSet<qint64> pids, std::chrono::milliseconds paciencia);
    // Waits until every one of `pids` has exited (a zombie counts), started by us or not, or
    // `limite` runs out; the pids that may still run. Signals nothing.
    static QCoro::Task<QSet<qint64>> esperarSaidas(QSet<qint64> pids,
                                                   std::chrono::milliseconds limite);
    static QList<GrupoAnotado> lerGrupos(const QString& texto);
    static QCoro::Task<QString> cabecalho();

    // Runs a short helper program (ps, chmod, a shell probe, a version query) straight, not
    // through the registry. The program is looked up on the PATH of `ambiente`; standard input
    // is empty. Past `limite` it is killed, and what it wrote until then is kept. With
    // `grupoProprio` it runs in a new session of its own, away from our terminal and our
    // process group, and the whole group is killed at the limit.
    static QCoro::Task<SaidaCurta> rodarCurto(QString programa, QStringList argumentos,
                                              QProcessEnvironment ambiente,
                                              std::chrono::milliseconds limite,
                                              bool grupoProprio = false);
    // THE program look-up on a PATH, for every caller in this layer: `programa` as it is when
    // it holds a "/", else the first executable file of that name in a folder of `path`
    // (entries trimmed; empty and relative ones skipped); empty when there is none.
    static QString acharNoPath(const QString& programa, const QString& path);
    // The application's environment with LC_ALL=C, for every look at the process table.
    static QProcessEnvironment ambienteC();

    // esperarProcesso (base/assincrono.h) by its older names: wait for a process to leave the
    // Starting state, or to end. False when `limite` (negative: none) passed first.
    static QCoro::Task<bool> esperarInicio(QProcess* processo, std::chrono::milliseconds limite) {
        return esperarProcesso(processo, FaseDoProcesso::inicio, limite);
    }
    static QCoro::Task<bool> esperarFim(QProcess* processo, std::chrono::milliseconds limite) {
        return esperarProcesso(processo, FaseDoProcesso::fim, limite);
    }
};
