#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

class AmbienteTeste;

// Runs the real agent program (`opencode`, pinned in tools/) offline inside a test's temporary
// HOME: no self-update, no catalogue download, no plugin install, no outside connection.
namespace OpencodeOffline {

// The pinned program: tools/node_modules/.bin/opencode. Empty when it is not installed.
QString programa();

// Sets, for the rest of the fixture's life, the switches that keep the agent offline and
// inside the temporary folders (inherited by every child), a fresh random password for its
// own HTTP API, and seeds its configuration folder so that it starts no background npm
// install. Call after the fixture is made and before the agent starts.
void preparar(AmbienteTeste& amb);

// Points every HTTP attempt that is not to loopback at a closed local port, so a test run
// can never reach outside even when a switch above stops working.
void semSaidaParaFora(AmbienteTeste& amb);

// A minimal configuration whose only provider is the model endpoint at `urlBase`, with the
// models "equilibrado" (main) and "rapido" (titles) and questions for edits and commands.
// The key is read from the environment variable `variavelDaChave`.
QJsonObject configuracao(const QString& urlBase, const QString& variavelDaChave);

// Writes it as <pasta>/opencode.json (mode 600) and returns the path.
QString escreverConfiguracao(const QString& pasta, const QJsonObject& configuracao);

} // namespace OpencodeOffline
