/*
 * Reads clocks and /proc to cost a stretch of work, and samples how late the event loop runs a
 * timer. Medida takes its starting figures in comecar and turns them into differences in terminar,
 * so the two must run in that order before any figure is read. Atraso keeps one single-shot timer
 * going by re-arming it from its own timeout until parar. Both report as JSON, with times in
 * milliseconds.
 */
#include "medidas.h"

#include <QFile>
#include <QJsonArray>

#include <algorithm>
#include <ctime>
#include <sys/resource.h>

namespace {

qint64 relogioNs(clockid_t relogio) {
    timespec ts{};
    clock_gettime(relogio, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A "Name:   1234 kB" line of /proc/self/status, in kB; -1 when missing.
qint64 campoDoStatus(const QByteArray& nome) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& linha : f.readAll().split('\n')) {
        // The colon keeps a longer field name with the same beginning from matching. For "VmRSS:
        // 1234 kB" the cut leaves "1234 kB" after trimming, and its first word gives 1234.
        if (linha.startsWith(nome + ':'))
            return linha.mid(nome.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// With TOLVENDO_PERF_CTL naming perf's control fifo (perf record -D -1 --control fifo:…),
// a profile holds only what a case measures.
void dizerAoPerf(const char* ordem) {
    const QByteArray caminho = qgetenv("TOLVENDO_PERF_CTL");
    if (caminho.isEmpty())
        return;
    QFile f(QString::fromLocal8Bit(caminho));
    if (f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        f.write(ordem);
}

} // namespace

qint64 monotonicoNs() {
    return relogioNs(CLOCK_MONOTONIC);
}

qint64 residenteKb() {
    return campoDoStatus("VmRSS");
}

void Medida::comecar() {
    // "5" resets the peak resident size (VmHWM) to the current one.
    QFile limpar(QStringLiteral("/proc/self/clear_refs"));
    if (limpar.open(QIODevice::WriteOnly))
        limpar.write("5");
    // The file is buffered, so closing it is what surely sends the "5" to the kernel before the
    // memory readings that follow.
    limpar.close();
    m_antesKb = residenteKb();
    m_inicioCpu = relogioNs(CLOCK_PROCESS_CPUTIME_ID);
    m_inicioParede = monotonicoNs();
    // Enabled last here and disabled first in terminar, so the profile leaves out the /proc reads
    // on both sides.
    dizerAoPerf("enable\n");
}

void Medida::terminar() {
    dizerAoPerf("disable\n");
    m_paredeNs = monotonicoNs() - m_inicioParede;
    m_cpuNs = relogioNs(CLOCK_PROCESS_CPUTIME_ID) - m_inicioCpu;
    m_picoKb = campoDoStatus("VmHWM");
    if (m_picoKb < 0) {
        rusage uso{};
        getrusage(RUSAGE_SELF, &uso);
        // Linux gives ru_maxrss in kB, the same unit as VmHWM.
        m_picoKb = uso.ru_maxrss;
    }
}

QJsonObject Medida::paraJson() const {
    return {{QStringLiteral("parede_ms"), paredeMs()},
            {QStringLiteral("cpu_ms"), cpuMs()},
            {QStringLiteral("pico_mb"), picoMb()},
            {QStringLiteral("subida_mb"), subidaMb()}};
}

Atraso::Atraso(std::chrono::milliseconds periodo, QObject* pai) : QObject(pai), m_periodo(periodo) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A firing ahead of its due time counts as 0, not as negative lateness.
        m_amostrasNs.append(std::max<qint64>(0, m_relogio.nsecsElapsed() - m_devido));
        if (m_rodando)
            armar();
    });
}

void Atraso::comecar() {
    m_amostrasNs.clear();
    m_rodando = true;
    m_relogio.start();
    armar();
}

void Atraso::parar() {
    m_rodando = false;
    m_timer.stop();
}

void Atraso::armar() {
    // Due times count from now, not from the previous due time, so one delay isn't carried into
    // later samples. With a 1 ms period, a firing due at 1 ms that runs at 8 ms records 7 ms, and
    // the next is due just after 9 ms.
    m_devido = m_relogio.nsecsElapsed() + std::chrono::nanoseconds(m_periodo).count();
    m_timer.start(m_periodo);
}

QJsonObject Atraso::paraJson() const {
    QList<qint64> a = m_amostrasNs;
    std::sort(a.begin(), a.end());
    const auto percentil = [&](double p) -> double {
        if (a.isEmpty())
            return 0;
        // The product is cut down to an index: with 4 samples, 0.50 gives 2, the third smallest,
        // and 0.99 gives 3, the largest.
        const auto i = std::min<qsizetype>(a.size() - 1, qsizetype(p * double(a.size())));
        return a.at(i) / 1e6;
    };
    return {{QStringLiteral("p50_ms"), percentil(0.50)},
            {QStringLiteral("p99_ms"), percentil(0.99)},
            {QStringLiteral("max_ms"), a.isEmpty() ? 0.0 : a.last() / 1e6},
            {QStringLiteral("amostras"), a.size()}};
}

QJsonObject percentis(QList<double> ms) {
    if (ms.isEmpty())
        return {{QStringLiteral("p50_ms"), 0},
                {QStringLiteral("p99_ms"), 0},
                {QStringLiteral("max_ms"), 0},
                {QStringLiteral("passos"), 0}};
    // The list came by value, so sorting leaves the caller's order alone.
    std::sort(ms.begin(), ms.end());
    const auto em = [&](double p) {
        return ms.at(std::min<qsizetype>(ms.size() - 1, qsizetype(p * double(ms.size()))));
    };
    return {{QStringLiteral("p50_ms"), em(0.50)},
            {QStringLiteral("p99_ms"), em(0.99)},
            {QStringLiteral("max_ms"), ms.last()},
            {QStringLiteral("passos"), ms.size()}};
}
