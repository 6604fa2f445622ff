/*
 * Finds the user's base folder through the environment and makes the application's folder under
 * it.
 */
#include "base/pastas.h"

#include "base/erro.h"
#include "plataforma/sistema.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

QString pastaCasa() {
    if (qEnvironmentVariableIsSet("HOME"))
        return qEnvironmentVariable("HOME");
    if (qEnvironmentVariableIsSet("USERPROFILE"))
        return qEnvironmentVariable("USERPROFILE");
    return QDir::currentPath();
}

QString pastaSuporteDoApp() {
    const QString pasta = Plataforma::pastaDeDados(pastaCasa()) + u"/Tolvendo"_s;
    // mkpath also succeeds when the folder already exists, so repeated calls pass.
    if (!QDir().mkpath(pasta))
        throw ErroArquivo(u"pasta_suporte"_s, pasta);
    return pasta;
}
