#pragma once

#include <QString>

// The last turn of an engine, as the turn driver records it at the turn's end; the next turn's
// topic-change check reads it. Before the first turn: "", "", true, "" and 0.
struct UltimoTurno {
    QString motivo;                  // "end_turn", "cancelled" or "erro"
    QString pedido;                  // the request as the job gave it (a card's label)
    bool semFerramentaAberta = true; // no tool call was left open
    QString resposta;                // the reply buffer at the end, marks included
    qint64 tokens = 0;               // context tokens in use at the end

    bool operator==(const UltimoTurno&) const = default;
};

// Whether a new request is worth asking the service about a change of subject: only after a
// long conversation (40000 tokens or more) that ended cleanly, with nothing left running, and
// never for a command ("/compactar"...).
bool vaiConsiderarAssunto(const UltimoTurno& ultimo, const QString& novo);
