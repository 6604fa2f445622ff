/*
 * Resolves the home folder from the environment afresh on each call, caching nothing.
 */
#include "agente/maquina/ambiente.h"

#include <QDir>

QString Ambiente::pastaCasa() {
    if (qEnvironmentVariableIsSet("HOME"))
        return qEnvironmentVariable("HOME");
    if (qEnvironmentVariableIsSet("USERPROFILE"))
        return qEnvironmentVariable("USERPROFILE");
    // This answer changes whenever the process changes its working folder.
    return QDir::currentPath();
}
