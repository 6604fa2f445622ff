#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Maquina;

// One program started through the registry (Maquina): its capped output lines, the raw
// output as it arrives, and its exit. Only Maquina creates it; holders share it through
// ProcessoVivoPtr, so an entry stays valid after the registry lets it go.
class ProcessoVivo : public QObject, public std::enable_shared_from_this<ProcessoVivo> {
    Q_OBJECT
public:
    ~ProcessoVivo() override;

    QString id() const { return m_id; }
    QString rotulo() const { return m_rotulo; }
    QString comando() const { return m_comando; }
    QString pasta() const { return m_pasta; }
    qint64 limiteBytes() const { return m_limiteBytes; }
    QDateTime inicio() const { return m_inicio; }
    // 127 when the start failed; minus the signal number for a process ended by a signal.
    std::optional<int> exitCode() const { return m_exitCode; }
    std::optional<QDateTime> fim() const { return m_fim; }
    bool truncado() const { return m_truncado; }
    QProcess* processo() const { return m_processo; } // null until started / when start failed
    qint64 pid() const { return m_pid; }              // 0 when not started
    qint64 duracaoMs() const;
    QString texto() const { return m_linhas.join(u'\n'); }
    QStringList linhas() const { return m_linhas; }
    // The last `quantas` lines of output, oldest first, joined by "\n". The registry keeps an
    // empty entry at the end of every chunk that ends a line, so empty entries are not counted:
    // they would show a blank in place of the last real line.
    QString ultimasLinhas(qsizetype quantas) const;
    qint64 bytes() const { return m_bytes; }

    // Completes once, with the exit code. Keeps the entry alive while it waits.
    QCoro::Task<int> saida();
    // Stops the process tree (costuras().pacienciaDoMatar, 3 s, of patience; none when forced)
    // when it is running; returns at once.
    void matar(bool aForca = false);

    // The output rule: splits a decoded chunk into kept lines within the budget and sends
    // it on the stream. Public for tests that feed exact chunks.
    void anotar(const QString& trecho);
    // UTF-8 with replacement characters, each chunk on its own.
    static QString decodificar(const QByteArray& bruto);

signals:
    void fluxo(const QString& trecho); // raw decoded chunks (stdout+stderr), until exit
    void mudou();
    void terminou(int exitCode);

private:
    friend class Maquina;
    ProcessoVivo(QString id, QString rotulo, QString comando, QString pasta, qint64 limiteBytes);

    void iniciar(const QString& executavel, const QStringList& argumentos,
                 const QProcessEnvironment& ambiente, const QString& erroAntes);
    void ler(QProcess* p);
    void aoSair(QProcess* p, int codigo, QProcess::ExitStatus status);
    void falhou(const QString& mensagem);
    void encerrarCom(int codigo);

    QString m_id;
    QString m_rotulo;
    QString m_comando;
    QString m_pasta;
    qint64 m_limiteBytes;
    QDateTime m_inicio;
    QPointer<QProcess> m_processo;
    qint64 m_pid = 0;
    QStringList m_linhas;
    qint64 m_bytes = 0;
    bool m_truncado = false;
    std::optional<int> m_exitCode;
    std::optional<QDateTime> m_fim;
    bool m_fluxoAberto = true;
    // A stop asked before the start was seen, and whether by force.
    std::optional<bool> m_matarAoIniciar;
};

using ProcessoVivoPtr = std::shared_ptr<ProcessoVivo>;
