#pragma once

// What the code under test prints on standard output, where the application writes the lines
// meant for whoever started it from a terminal.

#include <QByteArray>
#include <QScopeGuard>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <functional>
#include <unistd.h>

// What `f` printed on standard output; the real output is back afterwards, also when `f` throws.
inline QByteArray saidaPadraoDe(const std::function<void()>& f) {
    std::fflush(stdout);
    QTemporaryFile arquivo;
    if (!arquivo.open())
        qFatal("no temporary file for standard output");
    const int salvo = ::dup(STDOUT_FILENO);
    ::dup2(arquivo.handle(), STDOUT_FILENO);
    {
        const auto devolver = qScopeGuard([salvo] {
            std::fflush(stdout);
            ::dup2(salvo, STDOUT_FILENO);
            ::close(salvo);
        });
        f();
    }
    arquivo.seek(0);
    return arquivo.readAll();
}

// The lines of `saida` that begin with `prefixo`, without their line break.
inline QStringList linhasQueComecamCom(const QByteArray& saida, const QString& prefixo) {
    QStringList r;
    for (const QString& linha : QString::fromUtf8(saida).split(u'\n'))
        if (linha.startsWith(prefixo))
            r << linha;
    return r;
}
