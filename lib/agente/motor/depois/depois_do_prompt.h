#pragma once

#include "agente/motor/apoios.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class ColheitaENotas;
class IconeECapa;
class PortaoDeQualidade;

// The work after a build turn's prompt, one piece after the other: the quality gate, then the
// app's icon and cover, then the skill harvest, then the memory notes. Each piece is awaited
// before the next and a cancel is seen between them; each catches its own failures.
class DepoisDoPrompt : public QObject {
public:
    DepoisDoPrompt(ApoioDepoisDoPrompt& motor, PortaoDeQualidade& portao, IconeECapa& imagem,
                   ColheitaENotas& colheita, QObject* pai = nullptr);

    // Before a build turn's prompt: the source snapshot the change test compares with, the
    // build taken as passing, no app description kept from an earlier turn.
    void antesDoPrompt();
    // The pieces, for the request as the prompt wrapped it; `elogio` is the turn's praise.
    // The caller leaves out refusals, cancelled and conversation-only turns.
    QCoro::Task<> rodar(QString pedidoComContexto, QString esforco, QString nivel,
                        std::optional<QString> elogio);

private:
    ApoioDepoisDoPrompt& m_motor;
    PortaoDeQualidade& m_portao;
    IconeECapa& m_imagem;
    ColheitaENotas& m_colheita;
};
