#pragma once

#include <QString>

class AmbienteTeste;
class AgenteFalso;

// What the engine's own start (Motor::abrir) needs in a test, for the rest of the fixture's
// life: a service key in the vault, no program look-ups (so no tool servers) and no bridge
// install, stand-in bundled files, and the setting "caminho_motor" naming `programa`. Opens
// the settings store; the test closes it (Guardar::fechar) in its cleanup.
void prepararPartida(AmbienteTeste& amb, const QString& programa);

// A program for "caminho_motor" that plays the scripted fake agent.
QString programaDoAgenteFalso(const AmbienteTeste& amb, const AgenteFalso& falso);
