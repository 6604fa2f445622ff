#pragma once

#include <QString>

#include <optional>

// Records the engine keeps from the agent's "session/update" notifications.

// One entry of the agent's plan.
struct EntradaDoPlano {
    QString conteudo;                           // as the agent sent it
    QString estado = QStringLiteral("pending"); // "pending", "in_progress", "completed", ...

    // "completed" and "cancelled" count as done.
    bool feita() const {
        return estado == QLatin1String("completed") || estado == QLatin1String("cancelled");
    }
    bool operator==(const EntradaDoPlano&) const = default;
};

// Context use from the agent's last usage update.
struct UsoDoContexto {
    std::optional<qint64> resumirEm; // tokens at which the agent summarises by itself
    qint64 size = 0;                 // context size
    qint64 used = 0;                 // tokens in use

    bool operator==(const UsoDoContexto&) const = default;
};

// The agent's last report on summarising its own context ("tolvendo_compactar").
struct Compactacao {
    std::optional<qint64> antes;
    bool assuntoNovo = false;
    std::optional<qint64> depois;
    QString estado;
    std::optional<qint64> etapa;
    bool manual = false;

    bool operator==(const Compactacao&) const = default;
};

// Where an injected request entered the running turn: the steps and the reply length before it.
struct Corte {
    qsizetype passos = 0;
    qsizetype resposta = 0;

    bool operator==(const Corte&) const = default;
};
