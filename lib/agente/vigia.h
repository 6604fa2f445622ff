#pragma once

#include "base/costuras.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// The service's switch and limits for the watchdog of a prompt (remote section "vigia").
// Without the section there is no watchdog and a prompt is sent plainly.
struct ConfigVigia {
    // Lower bounds: a shorter silence or call ceiling would cancel healthy work.
    static constexpr std::chrono::milliseconds piso{60000};
    static constexpr std::chrono::milliseconds pisoChamada{120000};

    // Silence after which the judge is asked.
    std::chrono::milliseconds silencio{180000};
    // Ceiling of one model call with no tool running; none: no ceiling.
    std::optional<std::chrono::milliseconds> chamada;
    // Model levels that have a ".reserva" twin to switch to.
    QStringList reserva;

    // Never fails: "silencio_s" and "chamada_s" in seconds (clamped to their floors),
    // "reserva" a list whose elements are taken in their text form.
    static ConfigVigia doJson(const QJsonObject& secao);
    // From the remote configuration in force; none when it has no "vigia" object.
    static std::optional<ConfigVigia> atual();

    bool operator==(const ConfigVigia&) const = default;
};

// The watchdog of one prompt attempt. It is fed signs of life (chunks, tool calls) and checks
// periodically: a model call that passes its ceiling, or a silence that the judge (else the
// rule) calls stuck, switches it off and emits travou() once. While a permission question
// waits, the silence does not count. All times come from the clock seam (Relogio).
class Vigia : public QObject {
    Q_OBJECT
public:
    // The judge: the report in, the verdict object out ({"estado", "fonte"}), or none when it
    // could not say. Never expected to throw, but a throw counts as no answer.
    using Juiz = std::function<QCoro::Task<std::optional<QJsonObject>>(QJsonObject)>;
    // The service's watchdog judge (Api::vigia): at most 15 s, none after any failure.
    static Juiz juizDoServico();

    Vigia(std::chrono::milliseconds silencio,
          std::optional<std::chrono::milliseconds> tetoDaChamada, Juiz juiz,
          std::function<bool()> pausado, std::function<void(const QString&)> log,
          std::chrono::milliseconds intervalo = costuras().intervaloDoVigia,
          QObject* pai = nullptr);
    ~Vigia() override;

    // Starts the periodic check: the last sign of life and the call start become now.
    void ligar();
    // Stops it for good: a switched-off watchdog never checks or signals again.
    void desligar();
    // A sign of life; a non-empty text is also kept among the last signals.
    void sinal(const QString& texto = {});
    // A tool call began or moved on (`rodando`), or ended.
    void ferramenta(const QString& id, const QString& titulo, bool rodando);
    // "travado" when no tool call runs, "andando" when one does.
    QString regra() const;
    // The judge's report: {"segundos", "ferramenta", "ultimos"}.
    QJsonObject info() const;

    // One periodic check (the timer runs it; tests may call it directly).
    QCoro::Task<> conferir();

    std::chrono::milliseconds silencio() const { return m_silencio; }
    std::chrono::milliseconds intervalo() const { return m_intervalo; }
    const std::optional<std::chrono::milliseconds>& tetoDaChamada() const { return m_teto; }
    // Epoch milliseconds of the clock seam.
    qint64 ultimoSinal() const { return m_ultimoSinal; }
    const std::optional<qint64>& inicioDaChamada() const { return m_inicioDaChamada; }
    // Running tool calls (id, title), in the order they began.
    const QList<std::pair<QString, QString>>& abertas() const { return m_abertas; }
    const QStringList& ultimos() const { return m_ultimos; }
    bool ligado() const { return m_timer != nullptr; }
    bool consultando() const { return m_consultando; }
    bool desligado() const { return m_desligado; }
    bool travado() const { return m_travado; }
    qint64 consultas() const { return m_consultas; }

    // Signals kept for the report.
    static constexpr int maxUltimos = 8;

signals:
    // Once, when the attempt is judged stuck (already switched off by then).
    void travou();

private:
    void _travar();
    qsizetype _indiceAberta(const QString& id) const;

    const std::chrono::milliseconds m_silencio;
    const std::chrono::milliseconds m_intervalo;
    const std::optional<std::chrono::milliseconds> m_teto;
    Juiz m_juiz;
    std::function<bool()> m_pausado;
    std::function<void(const QString&)> m_log;
    qint64 m_ultimoSinal;
    std::optional<qint64> m_inicioDaChamada;
    QList<std::pair<QString, QString>> m_abertas;
    QStringList m_ultimos;
    QPointer<QTimer> m_timer;
    bool m_consultando = false;
    bool m_desligado = false;
    bool m_travado = false;
    qint64 m_consultas = 0;
};
