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

QString comoInstalar(const QString& idDaFerramenta) {
    // Debian/Ubuntu package names. The agent needs Node 20 or later, newer than what some
    // distributions ship, hence the download page for it.
    static const QHash<QString, QString> dicas{
        {u"motor"_s, u"Node.js 20 ou mais: https://nodejs.org/pt/download"_s},
        {u"node"_s, u"sudo apt-get install nodejs"_s},
        {u"npm"_s, u"sudo apt-get install npm"_s},
        {u"git"_s, u"sudo apt-get install git"_s},
        {u"flutter"_s, u"https://docs.flutter.dev/get-started/install/linux"_s},
        {u"java"_s, u"sudo apt-get install default-jdk"_s},
        {u"android"_s, u"Android Studio → SDK Manager"_s},
        {u"xcode"_s, u"Mac App Store → Xcode"_s},
        {u"assinatura_ios"_s, u"Xcode → Ajustes → Contas → entrar com o Apple ID"_s},
        {u"python3"_s, u"sudo apt-get install python3"_s},
    };
    return dicas.value(idDaFerramenta);
}

} // namespace Plataforma
