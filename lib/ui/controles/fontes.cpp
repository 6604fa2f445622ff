/*
 * Loads the fonts found in the compiled-in folder into Qt's font database, once per process, and
 * keeps the family names for later calls.
 */
#include "ui/controles/fontes.h"

#include "base/diagnostico.h"

#include <QDirIterator>
#include <QFontDatabase>

using namespace Qt::Literals::StringLiterals;

namespace {

QStringList registrar() {
    QStringList familias;
    QDirIterator it(u":/assets/fontes"_s, {u"*.ttf"_s, u"*.otf"_s}, QDir::Files);
    while (it.hasNext()) {
        const QString arquivo = it.next();
        const int id = QFontDatabase::addApplicationFont(arquivo);
        if (id < 0) {
            anotarDiagnostico(u"fontes: não registrada: "_s + arquivo);
            continue;
        }
        // Several files can carry one family (its weights, for example), so a name already listed
        // is skipped.
        for (const QString& f : QFontDatabase::applicationFontFamilies(id))
            if (!familias.contains(f))
                familias << f;
    }
    return familias;
}

} // namespace

QStringList registrarFontes() {
    // Registering a file twice would list its faces twice.
    static const QStringList familias = registrar();
    return familias;
}
