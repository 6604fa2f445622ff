#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

// The table of every text shown to the person, in Portuguese (the default), English and
// Spanish. The texts live in lib/nucleo/textos/<idioma>.json, compiled in as resources.
class T {
public:
    // The UI language in force: "pt", "en" or "es". Set by the session.
    static inline QString idioma = QStringLiteral("pt");

    // The text of `chave` in the current language, else the Portuguese one, else the key
    // itself. Each value replaces every "{name}" of its name, entry after entry in the
    // map's order, so a value that holds a later name is replaced too.
    static QString x(const QString& chave, const QMap<QString, QString>& valores = {});

    // The languages that have a table, Portuguese first.
    static QStringList idiomas();
    // The whole table of one language (empty for an unknown code).
    static QHash<QString, QString> tabela(const QString& idioma);
};
