#include "plataforma/sistema.h"

#include <QHash>

using namespace Qt::Literals::StringLiterals;

namespace Plataforma {

QString sistema() {
    return u"linux"_s;
}

QString pastaDeDados(const QString& casa) {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    return xdg.isEmpty() ? casa + u"/.local/share"_s : xdg;
}

QString pastaPadraoDoAndroid(const QString& casa) {
    return casa + u"/Android/Sdk"_s;
}

QString abridorDePastas() {
    return u"xdg-open"_s;
}

DicaDeInstalacao comoInstalar(const QString& idDaFerramenta) {
    // The agent needs Node 20 or later, newer than what some distributions ship: the hint is
    // the download page in the person's language, worded by the screen.
    if (idDaFerramenta == u"motor"_s)
        return {.chave = u"maq_dica_node"_s, .valores = {{u"v"_s, u"20"_s}}};
    // Debian/Ubuntu package names.
    static const QHash<QString, QString> comandos{
        {u"node"_s, u"sudo apt-get install nodejs"_s},
        {u"npm"_s, u"sudo apt-get install npm"_s},
        {u"git"_s, u"sudo apt-get install git"_s},
        {u"flutter"_s, u"https://docs.flutter.dev/get-started/install/linux"_s},
        {u"java"_s, u"sudo apt-get install default-jdk"_s},
        {u"android"_s, u"Android Studio → SDK Manager"_s},
        {u"python3"_s, u"sudo apt-get install python3"_s},
    };
    return {.texto = comandos.value(idDaFerramenta)};
}

} // namespace Plataforma
