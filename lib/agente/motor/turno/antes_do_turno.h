#pragma once

#include "agente/motor/apoios.h"
#include "agente/motor/turno/ultimo_turno.h"
#include "dados/passo.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class Intervencoes;

// What is decided and prepared before a turn: whether the request is praise of the work just
// done, whether it starts a new subject (and the agent should summarise first), and the
// project's older memory file.
class AntesDoTurno : public QObject {
public:
    // The summary of a new subject goes through the interventions' request.
    AntesDoTurno(ApoioAntesDoTurno& motor, Intervencoes& intervencoes, QObject* pai = nullptr);

    // The trimmed request when it only thanks or praises (pareceAgradecimento) work that the
    // steps show was done; else none.
    static std::optional<QString> elogioDoPedido(const QString& pedido, const QList<Passo>& passos);
    // Any step other than text, thinking and the app's notes: the agent did something.
    static bool fezAlgumaCoisa(const QList<Passo>& passos);

    // elogioDoPedido with the steps held now, the previous turn's; found praise is a trail line.
    std::optional<QString> elogio(const QString& pedido);
    // When the last turn was long and the service judges the request a new subject (0.8 or
    // more), asks the agent for a short summary first. Never fails: each outcome is a line.
    QCoro::Task<> talvezAssuntoNovo(QString pedido, UltimoTurno ultimo);
    // An older memory file (".tolvendo/memoria.md") becomes "NOTAS.md" when there is none;
    // the old file stays. Every failure is ignored.
    QCoro::Task<> migrarMemoria();

private:
    ApoioAntesDoTurno& m_motor;
    Intervencoes& m_intervencoes;
};
