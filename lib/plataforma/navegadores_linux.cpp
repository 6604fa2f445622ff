#include "plataforma/navegadores.h"

using namespace Qt::Literals::StringLiterals;

namespace Plataforma {

const QList<PastaDeNavegador>& pastasDosNavegadores() {
    // The Linux builds keep their profiles under ~/.config/<folder>.
    static const QList<PastaDeNavegador> lista{
        {u"Chrome"_s, u".config/google-chrome"_s},
        {u"Chrome Beta"_s, u".config/google-chrome-beta"_s},
        {u"Chrome Dev"_s, u".config/google-chrome-unstable"_s},
        {u"Chromium"_s, u".config/chromium"_s},
        {u"Edge"_s, u".config/microsoft-edge"_s},
        {u"Brave"_s, u".config/BraveSoftware/Brave-Browser"_s},
        {u"Vivaldi"_s, u".config/vivaldi"_s},
    };
    return lista;
}

const QStringList& navegadoresDaLoja() {
    // Chrome first, as the store page is Chrome's; the others install from it just as well.
    static const QStringList lista{
        u"google-chrome"_s,  u"google-chrome-stable"_s, u"chromium"_s, u"chromium-browser"_s,
        u"microsoft-edge"_s, u"brave-browser"_s,        u"vivaldi"_s,
    };
    return lista;
}

} // namespace Plataforma
