#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <chrono>
#include <optional>

// The short texts the screens show for numbers, sizes, times and durations. Numbers and dates
// follow the UI language (`T::idioma`); words come from the text table. Times are epoch
// seconds, shown in the machine's local time.
class Fmt {
public:
    // An amount in the service's milli-units as credits: whole values as integers, others with
    // two decimals below 1, one below 10, none from 10 on.
    static QString creditos(qint64 milli);
    // With the locale's group separators.
    static QString inteiro(qint64 n);
    // Never "100%" before the limit is reached, never "0%" once something is used.
    static QString usoPct(qint64 usado, qint64 limite);
    // B, KB, MB or GB (never beyond), with one decimal below 10.
    static QString bytes(qint64 n);
    static QString data(qint64 epochS);
    static QString dataHora(qint64 epochS);
    // "now" within 45 s either way, else "... ago" or "in ...".
    static QString relativo(qint64 epochS);
    static QString duracaoCurta(qint64 segundos);
    // Time left until a usage window starts anew; never below a minute.
    static QString ateReiniciar(qint64 segundos);
    // ateReiniciar up to `epochS`; none once the clock has reached it: a reset time behind
    // the clock is stale (the snapshot predates the reset, or the service sent a wrong time)
    // and is never "in 1 min".
    static std::optional<QString> ateReiniciarEm(qint64 epochS);
    // A usage window's reset line: "reinicia em …" while its end `fimS` lies ahead, else
    // "reinício pendente".
    static QString reinicio(qint64 fimS);
    // "mm:ss", or "h:mm:ss" from an hour on.
    static QString cronometro(std::chrono::milliseconds duracao);

private:
    // The locale of numbers and dates: pt_BR, es or en_US by the UI language.
    static QLocale _localeNumero();
    static QDateTime _local(qint64 epochS);
};
