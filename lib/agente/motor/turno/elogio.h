#pragma once

#include <QString>

// Whether the person's message only thanks or praises the work just done (and asks for
// nothing, complains of nothing), in Portuguese, English or Spanish. Such a message becomes the
// praise of the turn, and the work that earned it is kept as a skill at the turn's end.
bool pareceAgradecimento(const QString& texto);
