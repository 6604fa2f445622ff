/*
 * Turns raw numbers, byte counts, epoch seconds and durations into short display texts. The locale
 * is chosen from `T::idioma` on each call, so a language change shows with the next text. Relative
 * texts take the signed distance from `Relogio::epochS()` and hand it to the duration formatters,
 * which split at 3600 and 86400 seconds. Minutes under an hour round up, so a short wait is not
 * understated.
 */
#include "nucleo/fmt.h"

#include "base/relogio.h"
#include "base/saturado.h"
#include "nucleo/config_remota.h"
#include "nucleo/textos.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// Halves away from zero, as the screens want; a value beyond the range stops at its end.
qint64 arredondar(double v) {
    return Saturado::arredondado(v);
}

// Whole-number division rounded up, for non-negative values.
qint64 paraCima(qint64 n, qint64 d) {
    // 61 over 60 is 120 / 60 = 2. Only minutos calls this, with less than 3600 seconds, so the sum
    // stays far from overflow.
    return (n + d - 1) / d;
}

QString horasEMinutos(qint64 s) {
    const qint64 h = s / 3600;
    const qint64 m = (s % 3600) / 60;
    if (m == 0)
        return T::x(u"h"_s, {{u"n"_s, QString::number(h)}});
    return T::x(u"h_min"_s, {{u"h"_s, QString::number(h)}, {u"m"_s, QString::number(m)}});
}

QString minutos(qint64 s) {
    return T::x(u"min"_s, {{u"n"_s, QString::number(paraCima(s, 60))}});
}

// Qt 6.4 has no date skeletons: the yMMMd pattern each language's locale data gives.
QString padraoDaData() {
    // The quotes keep the d of 'de' from being read as the day. These branches must match those of
    // _localeNumero, which supplies the month names.
    if (T::idioma == u"pt"_s)
        return u"d 'de' MMM 'de' yyyy"_s;
    if (T::idioma == u"es"_s)
        return u"d MMM yyyy"_s;
    return u"MMM d, yyyy"_s;
}

} // namespace

QLocale Fmt::_localeNumero() {
    if (T::idioma == u"pt"_s)
        return QLocale(u"pt_BR"_s);
    if (T::idioma == u"es"_s)
        return QLocale(u"es"_s);
    return QLocale(u"en_US"_s);
}

QDateTime Fmt::_local(qint64 epochS) {
    return QDateTime::fromSecsSinceEpoch(epochS, Qt::LocalTime);
}

QString Fmt::creditos(qint64 milli) {
    qint64 divisor = ConfigRemota::atual().milliPorCredito();
    // A zero divisor would break the % and / below.
    if (divisor < 1)
        divisor = 100;
    if (milli % divisor == 0)
        return inteiro(milli / divisor);
    const double valor = static_cast<double>(milli) / static_cast<double>(divisor);
    // Size picks the decimals, whatever the sign: with a divisor of 100, 5 gives 0.05, 250 gives
    // 2.5 and 1234 gives 12.
    const double magnitude = std::abs(valor);
    if (magnitude >= 10)
        return inteiro(arredondar(valor));
    return _localeNumero().toString(valor, 'f', magnitude >= 1 ? 1 : 2);
}

QString Fmt::inteiro(qint64 n) {
    // Every three digits, as the decimal pattern "#,##0" says. Qt 6.4 applies Spanish's
    // minimum grouping to the wrong separator and writes 1234567 as "1234.567".
    const QLocale local = _localeNumero();
    // Negating as unsigned covers the lowest qint64, whose magnitude does not fit in a qint64.
    const quint64 magnitude = n < 0 ? 0 - static_cast<quint64>(n) : static_cast<quint64>(n);
    QString texto = QString::number(magnitude);
    // Working from the right leaves the positions still to come unshifted: 1234567 gets separators
    // at 4, then 1. Stopping above 0 keeps one from leading 123456.
    for (qsizetype i = texto.size() - 3; i > 0; i -= 3)
        texto.insert(i, local.groupSeparator());
    return n < 0 ? local.negativeSign() + texto : texto;
}

QString Fmt::usoPct(qint64 usado, qint64 limite) {
    if (limite < 1)
        return u"0%"_s;
    if (usado >= limite)
        return u"100%"_s;
    const double p = static_cast<double>(usado) / static_cast<double>(limite) * 100;
    if (usado >= 1 && p < 1)
        return u"<1%"_s;
    // 995 of 1000 is 99.5 and rounds to 100, so the clamp holds it at 99; a negative use becomes
    // 0.
    return QString::number(std::clamp<qint64>(arredondar(p), 0, 99)) + u'%';
}

QString Fmt::bytes(qint64 n) {
    if (n < 1024)
        return QString::number(n) + u" B"_s;
    static const char* const unidades[] = {"KB", "MB", "GB"};
    double valor = static_cast<double>(n) / 1024;
    int unidade = 0;
    // The bound on `unidade` keeps the index inside the table, so 5 TB is written as 5120 GB.
    while (valor >= 1024 && unidade < 2) {
        valor /= 1024;
        ++unidade;
    }
    QLocale local = _localeNumero();
    local.setNumberOptions(QLocale::OmitGroupSeparator);
    return local.toString(valor, 'f', valor < 10 ? 1 : 0) + u' ' +
           QLatin1StringView(unidades[unidade]);
}

QString Fmt::data(qint64 epochS) {
    return _localeNumero().toString(_local(epochS).date(), padraoDaData());
}

QString Fmt::dataHora(qint64 epochS) {
    const QDateTime local = _local(epochS);
    return _localeNumero().toString(local.date(), padraoDaData()) + u' ' +
           local.time().toString(u"HH:mm"_s);
}

QString Fmt::relativo(qint64 epochS) {
    // A time from the service may lie anywhere in the integer range.
    const qint64 d = Saturado::diferenca(epochS, Relogio::epochS());
    if (Saturado::modulo(d) < 45)
        return T::x(u"agora"_s);
    return T::x(d < 0 ? u"ha"_s : u"em"_s, {{u"t"_s, duracaoCurta(Saturado::modulo(d))}});
}

QString Fmt::duracaoCurta(qint64 segundos) {
    const qint64 s = Saturado::modulo(segundos);
    if (s < 3600)
        return minutos(s);
    if (s >= 86400) {
        // Nearest day: 129599 s gives one, 129600 s gives two.
        const qint64 n = arredondar(static_cast<double>(s) / 86400);
        return n > 1 ? T::x(u"dias"_s, {{u"n"_s, QString::number(n)}}) : T::x(u"dia"_s);
    }
    return horasEMinutos(s);
}

QString Fmt::ateReiniciar(qint64 segundos) {
    // This also lifts zero and negative input to one minute, so ateReiniciarEm has to sort out
    // past times before it calls.
    const qint64 s = std::max<qint64>(segundos, 60);
    if (s < 3600)
        return minutos(s);
    if (s < 86400)
        return horasEMinutos(s);
    // Cut, not rounded: 179999 s gives 2 d 1 h.
    return T::x(u"d_h"_s, {{u"d"_s, QString::number(s / 86400)},
                           {u"h"_s, QString::number((s % 86400) / 3600)}});
}

std::optional<QString> Fmt::ateReiniciarEm(qint64 epochS) {
    // A time from the service may lie anywhere in the integer range.
    const qint64 falta = Saturado::diferenca(epochS, Relogio::epochS());
    if (falta <= 0)
        return std::nullopt;
    return ateReiniciar(falta);
}

QString Fmt::reinicio(qint64 fimS) {
    const std::optional<QString> falta = ateReiniciarEm(fimS);
    return falta ? T::x(u"reinicia_em"_s, {{u"t"_s, *falta}}) : T::x(u"reinicio_pendente"_s);
}

QString Fmt::cronometro(std::chrono::milliseconds duracao) {
    // Part seconds are cut. 3725 s is 62 minutes, 2 after the % 60, hence "1:02:05".
    const auto total =
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(duracao).count());
    const QString mmss =
        u"%1:%2"_s.arg((total / 60) % 60, 2, 10, QChar(u'0')).arg(total % 60, 2, 10, QChar(u'0'));
    if (total < 3600)
        return mmss;
    return QString::number(total / 3600) + u':' + mmss;
}
