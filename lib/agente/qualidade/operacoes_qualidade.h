#pragma once

#include "base/json_ordenado.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The production build of one round: whether it exited with 0, and its output (the last 3000
// characters when longer).
struct ResultadoBuild {
    bool ok = false;
    QString saida;
};

// One failed test, or one tapped control that failed; `arquivo` is "" for the clicker.
struct FalhaTeste {
    QString nome;
    QString msg;
    QString arquivo;
};

// Tests run (or taps made), how many of them passed, and at most 20 failures. The empty
// result is 0, 0, none.
struct ResultadoTestes {
    int total = 0;
    int passaram = 0;
    QList<FalhaTeste> falhas;

    // What the judge gets: {"total", "passaram", "falhas": [{"nome", "arquivo", "msg"}]}.
    JsonOrdenado paraJson() const;
};

// An npm run of the quality work: its exit code (124 past its time limit, 127 when it could
// not start) and its kept output lines.
struct ResultadoDoNpm {
    int codigo = 0;
    QString texto;
};

// Everything through which the quality ladder reaches the engine and the service. The gate
// binds them to the engine; tests bind fakes, so a run needs no agent.
struct OperacoesQualidade {
    std::function<QCoro::Task<ResultadoBuild>()> build;
    // Model, system prompt, user text; the reply ("" when the turn was cancelled).
    std::function<QCoro::Task<QString>(QString, QString, QString)> chat;
    // Model, prompt: one tester session, over when it returns.
    std::function<QCoro::Task<>(QString, QString)> testador;
    std::function<QCoro::Task<ResultadoTestes>()> clicar;
    std::function<QCoro::Task<ResultadoTestes>()> testes;
    // The judge's request in (its members in order), its reply out; none when it could not
    // say or was cancelled.
    std::function<QCoro::Task<std::optional<QJsonObject>>(JsonOrdenado)> juiz;
    // Model, fix message: one fix prompt, over when it returns.
    std::function<QCoro::Task<>(QString, QString)> corrigir;
    // A visible step of kind qualidade with this text.
    std::function<void(QString)> passo;
    // The turn was cancelled.
    std::function<bool()> parado;
    // A trail line; the engine prefixes it with "qualidade: ".
    std::function<void(QString)> log;
};
