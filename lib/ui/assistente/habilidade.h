#pragma once

#include "agente/contexto_do_cartao.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

#include <array>

// What tapping a skill card opens.
enum class DestinoDoCartao {
    assistente, // a conversation with the assistant about the card
    voz,        // the voice assistant
};

// One skill card of the home screen: something the assistant can do on the person's machine.
// The id is the prefix of its text keys ("_titulo", "_texto", "_pedido").
struct Habilidade {
    QString id;
    QIcon icone;
    std::array<QColor, 3> cores; // the art's gradient and glow
    DestinoDoCartao destino = DestinoDoCartao::assistente;

    QString titulo() const;
    QString texto() const;
    QString exemplo() const;
    // The title, the text and the example, for a conversation about the card.
    ContextoDoCartao contexto() const;

    // The eight cards in the order the home screen shows them; a card's position is its index.
    static const QList<Habilidade>& todas();
};
