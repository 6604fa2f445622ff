#include "base/diagnostico.h"

#include "base/erro.h"
#include "base/relogio.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

bool anexar(const QString& caminho, const QByteArray& linha) {
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return f.write(linha) == linha.size() && f.flush();
}

} // namespace

QByteArray linhaDeDiagnostico(const QString& texto) {
    QDateTime agora;
    qint64 micro = 0;
    if (Relogio::fixo()) {
        agora = Relogio::agora();
    } else {
        // QDateTime keeps milliseconds only: read the system clock once in microseconds.
        const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
        agora = QDateTime::fromMSecsSinceEpoch(us / 1000);
        micro = us % 1000;
    }
    QString quando = agora.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micro != 0)
        quando += QStringLiteral("%1").arg(micro, 3, 10, QLatin1Char('0'));
    return (quando + QLatin1Char(' ') + texto + QLatin1Char('\n')).toUtf8();
}

void anotarDiagnostico(const QString& texto) {
    const QByteArray linha = linhaDeDiagnostico(texto);
    try {
        if (anexar(pastaSuporteDoApp() + u"/motor.log"_s, linha))
            return;
    } catch (...) {
    }
    if (anexar(QDir::tempPath() + u"/tolvendo_motor.log"_s, linha))
        return;
    // Last resort: another program may still be able to append. It blocks for a few seconds
    // at most, and only after both files failed.
    try {
        QProcess tee;
        tee.setStandardOutputFile(QProcess::nullDevice());
        tee.start(u"tee"_s, {u"-a"_s, pastaSuporteDoApp() + u"/motor.log"_s});
        if (!tee.waitForStarted(5000))
            return;
        tee.write(linha);
        tee.closeWriteChannel();
        if (!tee.waitForFinished(5000))
            tee.kill();
    } catch (...) {
    }
}

void imprimir(const QString& linha) {
    // An error's own line breaks would split the line for whoever reads the output by lines.
    QString uma = linha;
    uma.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\r', u' ');
    std::fputs(qPrintable(uma + u'\n'), stdout);
    std::fflush(stdout);
}
