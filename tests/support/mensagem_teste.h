#pragma once

// A conversation message of one role, text and creation number, as tests and gallery frames
// lay out a stored conversation.

#include "dados/mensagem.h"

#include <QString>

inline Mensagem mensagem(const QString& papel, const QString& texto, qint64 criado) {
    Mensagem m;
    m.papel = papel;
    m.texto = texto;
    m.criado = criado;
    return m;
}
