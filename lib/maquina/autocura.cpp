#include "maquina/autocura.h"
#include "base/costuras.h"

#include "base/diagnostico.h"
#include "maquina/ambiente.h"
#include "maquina/processos.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

using namespace Qt::Literals::StringLiterals;

QString AutoCura::pastaBins() {
    return pastaSuporteDoApp() + u"/bins"_s;
}

QCoro::Task<QStringList> AutoCura::pathDoShell() {
    QString shell = qEnvironmentVariable("SHELL");
    if (shell.isEmpty())
        shell = Processos::shellPadrao();
    QStringList args;
    args << u"-lic"_s << u"echo $PATH"_s;
    // Its own session: an interactive shell must never reach for our terminal, and on a
    // time-out the whole group (the shell and whatever its start-up files ran) is killed.
    const SaidaCurta r = co_await Processos::rodarCurto(shell, args, Processos::ambienteC(),
                                                        costuras().limiteDoShell, true);
    if (!r.ok())
        co_return QStringList{};
    const QStringList linhas = QString::fromUtf8(r.saida).split(u'\n');
    for (const QString& linha : linhas) {
        const QString t = linha.trimmed();
        if (!t.isEmpty())
            co_return t.split(u':');
    }
    co_return QStringList{};
}

QCoro::Task<QString> AutoCura::aplicarPath() {
    const QString suporte = pastaSuporteDoApp();
    const QString bins = suporte + u"/bins"_s;
    const QString casa = Ambiente::pastaCasa();

    QStringList candidatos;
    candidatos << bins + u"/node/bin"_s << bins + u"/npm-global/bin"_s
               << suporte + u"/flutter/bin"_s << bins;
    candidatos << qEnvironmentVariable("PATH").split(u':');
    candidatos << u"/opt/homebrew/bin"_s << u"/opt/homebrew/sbin"_s << u"/usr/local/bin"_s
               << u"/Library/Apple/usr/bin"_s;
    candidatos << casa + u"/.local/node/bin"_s << casa + u"/.local/bin"_s
               << casa + u"/development/flutter/bin"_s << casa + u"/flutter/bin"_s;
    candidatos << u"/opt/flutter/bin"_s << u"/usr/local/flutter/bin"_s;
    candidatos << co_await pathDoShell();

    QSet<QString> vistos;
    QStringList pastas;
    for (const QString& bruto : std::as_const(candidatos)) {
        if (bruto.isEmpty())
            continue;
        // Lexical only: a symbolic link and its target stay two folders.
        const QString pasta = QDir::cleanPath(bruto);
        if (vistos.contains(pasta))
            continue;
        vistos.insert(pasta);
        // A relative entry ("." or "bin") would search whatever folder a child runs in,
        // such as a project folder the agent writes: programs there must not shadow tools.
        if (!pasta.startsWith(u'/'))
            continue;
        if (QFileInfo(pasta).isDir())
            pastas.append(pasta);
    }
    const QString path = pastas.join(u':');
    pathEfetivo = path;
    for (const QString& pasta : std::as_const(pastas))
        if (!Ambiente::caminhosExtras.contains(pasta))
            Ambiente::caminhosExtras.append(pasta);
    co_return path;
}
