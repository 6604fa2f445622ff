#include "plataforma/traducoes_do_qt.h"

#include "base/diagnostico.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

using namespace Qt::Literals::StringLiterals;

namespace Plataforma {

bool usarTraducoesDoQt(const QString& idioma) {
    // One translator for the run, owned by the application object.
    static QPointer<QTranslator> instalado;
    static QString idiomaInstalado;
    if (instalado && idiomaInstalado == idioma)
        return true;
    // The old language's texts go even when the new one has none: Qt's English then.
    if (instalado) {
        QCoreApplication::removeTranslator(instalado);
        delete instalado.data();
    }
    idiomaInstalado.clear();
    auto* novo = new QTranslator(QCoreApplication::instance());
    // By locale, so "pt" finds the system's "qtbase_pt_BR".
    if (!novo->load(QLocale(idioma), u"qtbase"_s, u"_"_s,
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete novo;
        anotarDiagnostico(u"traduções do Qt: nenhuma para "_s + idioma);
        return false;
    }
    QCoreApplication::installTranslator(novo);
    instalado = novo;
    idiomaInstalado = idioma;
    return true;
}

} // namespace Plataforma
