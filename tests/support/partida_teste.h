#pragma once

#include <QString>

class AcpCliente;
class AgenteFalso;
class AmbienteTeste;
class BaseDoMotor;
class Motor;

// What the engine's own start (Motor::abrir) needs in a test, for the rest of the fixture's
// life: a service key in the vault, no program look-ups (so no tool servers) and no bridge
// install, stand-in bundled files, and the setting "caminho_motor" naming `programa`. Opens
// the settings store; the test closes it (Guardar::fechar) in its cleanup.
void prepararPartida(AmbienteTeste& amb, const QString& programa);

// The same start as the application's: node (from the PATH) and the bundled copy of the agent
// program, with `agente` as the real agent behind it; no "caminho_motor".
void prepararPartidaNaCopia(AmbienteTeste& amb, const QString& agente);
// Node on the PATH, or "" when it is not installed.
QString nodeDoTeste();

// A program for "caminho_motor" that plays the scripted fake agent.
QString programaDoAgenteFalso(const AmbienteTeste& amb, const AgenteFalso& falso);

// The fake agent's client, started in `pasta` and adopted by the engine in session "ses_1".
AcpCliente* adotarFalso(Motor& motor, const AgenteFalso& falso, const QString& pasta);
AcpCliente* adotarFalso(BaseDoMotor& motor, const AgenteFalso& falso, const QString& pasta);
