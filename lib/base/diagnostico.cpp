#include "base/diagnostico.h"

#include "base/erro.h"
#include "base/relogio.h"

#include <QCoroProcess>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <chrono>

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

QCoro::Task<> anotarDiagnostico(QString texto) {
    const QByteArray linha = linhaDeDiagnostico(texto);
    try {
        if (anexar(pastaSuporteDoApp() + u"/motor.log"_s, linha))
            co_return;
    } catch (...) {
    }
    if (anexar(QDir::tempPath() + u"/tolvendo_motor.log"_s, linha))
        co_return;
    try {
        const QString log = pastaSuporteDoApp() + u"/motor.log"_s;
        QProcess tee;
        auto p = qCoro(tee);
        const QStringList argumentos{u"-a"_s, log};
        co_await p.start(u"tee"_s, argumentos);
        tee.write(linha);
        tee.closeWriteChannel();
        co_await p.waitForFinished(std::chrono::seconds(5));
    } catch (...) {
    }
}
