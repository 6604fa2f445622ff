#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AcpCliente;
class ProcessoVivo;
using ProcessoVivoPtr = std::shared_ptr<ProcessoVivo>;

// The params of "terminal/create".
struct CriacaoDeTerminal {
    QString comando;                     // "command" in text form; "" when absent
    QStringList argumentos;              // "args", each in text form
    QString pasta;                       // "cwd" when it is a text; "" otherwise
    std::optional<qint64> limiteDeSaida; // "outputByteLimit" when a number >= 0, truncated
    QMap<QString, QString> ambiente;     // "env": a list of {name, value} or an object

    static CriacaoDeTerminal deJson(const QJsonObject& params);
};

// The params of "terminal/output", "terminal/wait_for_exit", "terminal/kill" and
// "terminal/release".
struct PedidoAoTerminal {
    QString terminal; // "terminalId" in text form; "" when absent

    static PedidoAoTerminal deJson(const QJsonObject& params);
};

// The agent's terminals: commands it runs through the machine layer, so they are listed with the
// application's processes, capped and killed as whole trees. Ids go on across closing ("term1",
// "term2", ...), so an old agent's id never names a new command.
class TerminaisDoAgente : public QObject {
    Q_OBJECT
public:
    // The output kept when the agent names no byte limit.
    static constexpr qint64 limitePadrao = 409600;

    // `pasta` is the project folder, where commands run unless they name another.
    TerminaisDoAgente(QString pasta, std::function<bool()> soConversa, QObject* pai = nullptr);

    // The five "terminal/" requests.
    void registrar(AcpCliente& cliente);

    // {"terminalId"}. Refuses in a turn that only talks, and when the command cannot start.
    QCoro::Task<QJsonObject> criar(CriacaoDeTerminal pedido);
    // {"output", "truncated", "exitStatus" once it ended}, the output cut to the agent's limit.
    QCoro::Task<QJsonObject> saida(PedidoAoTerminal pedido);
    // The exit, in the nested form {"exitStatus": {"exitCode"}} and the flat one {"exitCode",
    // "signal"}; waits without a limit of its own.
    QCoro::Task<QJsonObject> esperar(PedidoAoTerminal pedido);
    // {}: the command's tree killed; the terminal stays readable.
    QCoro::Task<QJsonObject> matar(PedidoAoTerminal pedido);
    // {}: the command's tree killed and the terminal forgotten.
    QCoro::Task<QJsonObject> soltar(PedidoAoTerminal pedido);

    // Kills the tree of every terminal still running (terminate, then kill after the grace),
    // without waiting; the terminals stay readable.
    void matarTodos();
    // matarTodos(), then forgets them all. A command still starting then is killed when it
    // lands.
    void encerrar();

    const QMap<QString, ProcessoVivoPtr>& terminais() const { return m_terminais; }
    qint64 proximo() const { return m_proximo; }

    // Lines of output always kept, however long, as the machine layer keeps them.
    static constexpr qsizetype minimoDeLinhas = 50;

    // The output as the agent gets it: the newest lines, joined by line feeds, whose UTF-8 size
    // (each line with its line feed) stays within `limiteBytes`, but never fewer than
    // `minimoDeLinhas`. A single line over the limit keeps its newest bytes, from a character
    // boundary. `cortou` tells whether anything was dropped.
    static QString ultimasLinhas(const QStringList& linhas, qint64 limiteBytes, bool* cortou);

signals:
    // A terminal was added or forgotten.
    void mudou();

private:
    const QString m_pasta;
    std::function<bool()> m_soConversa;
    QMap<QString, ProcessoVivoPtr> m_terminais;
    qint64 m_proximo = 1;
    quint64 m_geracao = 0; // grows with every encerrar: a command started before must not land
};
