#pragma once

#include <QString>
#include <QStringList>

// The updater's lines of a diagnostic log text, without their times.
inline QStringList linhasDoAtualizador(const QString& log) {
    QStringList r;
    for (const QString& linha : log.split(u'\n', Qt::SkipEmptyParts)) {
        const QString texto = linha.section(u' ', 1);
        if (texto.startsWith(QStringLiteral("atualização: ")))
            r << texto;
    }
    return r;
}
