#pragma once

#include "agente/motor.h"

// Sets the engine's turn flags and start-up results directly, so that the handlers can be
// tested without running a turn or starting an agent.
struct MotorPorDentro {
    static void soConversa(Motor& m, bool sim) { m.m_soConversa = sim; }
    static void arquivoDeGrupos(Motor& m, const QString& arquivo) { m.m_arquivoDeGrupos = arquivo; }
    static void sessao(Motor& m, const QString& sessao) { m.m_sessao = sessao; }
    static void cancelado(Motor& m, bool sim) { m.m_cancelado = sim; }
};
