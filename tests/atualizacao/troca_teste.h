#pragma once

// Fake install folders for the swap: a "tolvendo" that records, in the file "executou" beside
// its folder, which folder it ran from; and the swap log read back without its times.
#include "support/ambiente_teste.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// The program of a fake install folder: appends "<marca> <its folder>" to "../executou", then
// runs `depois` (shell lines; $pasta is its folder).
inline QByteArray programaQueAnota(const QString& marca, const QByteArray& depois = {}) {
    return "#!/bin/sh\n"
           "pasta=$(cd \"$(dirname \"$0\")\" && pwd)\n"
           "echo \"" +
           marca.toUtf8() + " $pasta\" >> \"$pasta/../executou\"\n" + depois;
}

// What "executou" in `pai` holds, one line per run.
inline QStringList execucoes(const QString& pai) {
    return QString::fromUtf8(lerArquivo(pai + QStringLiteral("/executou")))
        .split(u'\n', Qt::SkipEmptyParts);
}

// The swap log's messages, each line without its "YYYY-MM-DD HH:MM:SS " prefix.
inline QStringList mensagensDaTroca(const QString& log) {
    QStringList r;
    for (const QString& linha : QString::fromUtf8(lerArquivo(log)).split(u'\n', Qt::SkipEmptyParts))
        r << linha.mid(20);
    return r;
}

// The entries of `pai` whose names begin with `prefixo`.
inline QStringList entradasQueComecam(const QString& pai, const QString& prefixo) {
    return QDir(pai).entryList({prefixo + u'*'}, QDir::AllEntries | QDir::Hidden | QDir::System |
                                                     QDir::NoDotAndDotDot);
}
