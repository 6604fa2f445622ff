#pragma once

#include "agente/fala.h"

#include <QString>

// What a prompt carries besides the request: the recent conversation, and a note that reads a
// short answer as the answer to the agent's own last question. Texts for the agent, in English;
// the request handed to a new project carries its conversation in Portuguese. Lengths are
// counted in UTF-16 code units.

// The request wrapped with the last 6 entries of the history, one line each, and the question
// note when the last entry is the agent's reply ending in a question and the request is short
// (at most 400 characters, trimmed). An empty history gives the request unchanged.
QString comContexto(const QString& pedido, const Historico& historico);

// The end of a reply that asks a question (its last paragraph, or the last 300 characters of
// it, holds "?" or "¿"): the reply trimmed, at most its last 1500 characters, started at a
// paragraph break when one lies in the first 1000 of them. "" when it asks nothing.
QString perguntaNoFim(const QString& resposta);

// The text whole up to 700 characters; a longer one as its first 280 and its last 420 around
// " […] ".
QString trecho(const QString& texto);

// The request of a project the agent asked for, with the last 16 non-blank entries of the
// conversation it came from (each cut to 400 characters). Without any, the request unchanged.
QString pedidoComContexto(const QString& pedido, const Historico& historico);
