#pragma once

#include "agente/marcas.h"

#include <QString>

#include <optional>

// How one turn ended, decided by the turn driver and acted on by the project's job.
enum class Desfecho { conversa, obra, plano, aprovar, precisaProjeto };
// "Desfecho.conversa"...
QString textoDoDesfecho(Desfecho desfecho);

// What the end of an ordinary (not conversation-only) turn's reply decides, read in this order:
// the project mark first, then the plan marks, and only then the cancel and the text left.
struct LeituraDoFim {
    enum class Caminho {
        precisaProjeto, // the agent asked for a new project
        plano,          // the reply is a plan
        aprovar,        // a pending plan was approved
        semPlano,       // a pending plan was dropped: the reply stands as work
        parado,         // the turn was cancelled: nothing of it is kept
        obra,           // the reply stands as the answer
        emergencia,     // no text at all: the direct chat answers instead
    };
    Caminho caminho = Caminho::obra;
    MarcaDeProjeto projeto;
    std::optional<MarcasDoPlano> marcas; // none when the project mark decided

    static LeituraDoFim ler(const QString& resposta, bool planoPendente, bool cancelado);
};
