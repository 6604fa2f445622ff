#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>

// What one measured stretch of a benchmark case cost its own process: wall time, CPU time of
// the whole process (every thread), the peak of resident memory during the stretch and how far
// it rose above the memory held when the stretch began.
class Medida {
public:
    // Starts the stretch: resets the kernel's peak-memory mark so the peak is this stretch's.
    void comecar();
    // Ends it; the figures are read from here on.
    void terminar();

    double paredeMs() const { return m_paredeNs / 1e6; }
    double cpuMs() const { return m_cpuNs / 1e6; }
    double picoMb() const { return m_picoKb / 1024.0; }
    double subidaMb() const { return (m_picoKb - m_antesKb) / 1024.0; }
    QJsonObject paraJson() const;

private:
    qint64 m_paredeNs = 0;
    qint64 m_cpuNs = 0;
    qint64 m_antesKb = 0;
    qint64 m_picoKb = 0;
    qint64 m_inicioParede = 0;
    qint64 m_inicioCpu = 0;
};

// The median, 99th percentile and largest of `ms` (milliseconds), and how many there were.
QJsonObject percentis(QList<double> ms);

// How late the event loop runs a timer: a precise timer re-armed every `periodo`; each firing
// records how long after its due time it ran. A loop held by long work shows as lateness.
class Atraso : public QObject {
public:
    explicit Atraso(std::chrono::milliseconds periodo = std::chrono::milliseconds(1),
                    QObject* pai = nullptr);
    void comecar();
    void parar();
    // Percentiles over the samples and the largest one, in milliseconds.
    QJsonObject paraJson() const;

private:
    void armar();

    std::chrono::milliseconds m_periodo;
    QTimer m_timer;
    QElapsedTimer m_relogio;
    qint64 m_devido = 0;
    bool m_rodando = false;
    QList<qint64> m_amostrasNs;
};

// Nanoseconds on the system's monotonic clock, comparable between processes.
qint64 monotonicoNs();
// Resident memory of this process now, in kB.
qint64 residenteKb();
