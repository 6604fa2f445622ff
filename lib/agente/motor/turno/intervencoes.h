#pragma once

#include "agente/anexo.h"
#include "agente/motor/apoios.h"
#include "base/json_ordenado.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

// Acting on the agent's session from outside a turn's own flow: the person's cancel, a request
// put into the prompt in flight, and the agent's summaries of its context and their undo.
class Intervencoes : public QObject {
public:
    explicit Intervencoes(ApoioDasIntervencoes& motor, QObject* pai = nullptr);

    // The person's stop: the flag and the turn's signal, always; while the agent works, also
    // "session/cancel" for the main and the side session, the terminals' trees killed (with the
    // grace, not awaited) and every waiting question answered "cancelled", after which the agent
    // ends its prompt "cancelled". Never fails.
    QCoro::Task<> cancelar();
    // Puts a request into the prompt in flight, as a concurrent "session/prompt" on the same
    // session: only while a prompt accepts injections, the turn is not cancelled and the agent
    // runs; otherwise nothing at all. Arms the cut point of the request. Completes when that
    // request does; a failure is a trail line.
    QCoro::Task<> injetar(QString texto, QList<Anexo> anexos = {});
    // Asks the agent to summarise its context, keeping `foco` ("tolvendo/compactar"); opens the
    // agent first when it is neither ready nor working. True when a summary was made; a failure
    // is a trail line and false.
    QCoro::Task<bool> compactar(QString foco);
    // Undoes the last summary ("tolvendo/desfazer_resumo"). Never opens the agent: closed, the
    // answer is false at once. A failure is a trail line and false.
    QCoro::Task<bool> desfazerResumo();
    // One of the summary requests: whether the result's `chave` is true; none after a failure
    // (an error answer, a time-out, a result that is not an object), which is the trail line
    // `falhou` with the error as %1. None at once without a running agent.
    QCoro::Task<std::optional<bool>> pedirResumo(QString metodo, JsonOrdenado params,
                                                 std::chrono::milliseconds limite, QString chave,
                                                 QString falhou);

private:
    ApoioDasIntervencoes& m_motor;
};
