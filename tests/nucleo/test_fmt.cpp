// The formatters in the three UI languages, with a fixed clock and the suite's fixed time
// zone (America/Sao_Paulo, three hours behind UTC all year).
#include "base/relogio.h"
#include "nucleo/config_remota.h"
#include "nucleo/fmt.h"
#include "nucleo/guardar.h"
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QTest>

#include <functional>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

using Texto = std::function<QString()>;
// Makes the callable type known to Qt's meta-type system, so a table column can carry a lambda
// from texto_data() to texto().
Q_DECLARE_METATYPE(Texto)

class TestFmt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs this after each data row, so a language or divisor set by one row doesn't reach
    // the next.
    void cleanup();
    void cleanupTestCase();

    // Qt Test pairs a slot with the one of the same name plus _data: that one runs first and
    // builds the table, then the slot runs once per row.
    void texto_data();
    void texto();
    void divisorDaConfiguracao_data();
    void divisorDaConfiguracao();

private:
    // One environment serves the whole suite. It is built before the first row and released only
    // after the store is closed.
    std::unique_ptr<AmbienteTeste> m_amb;
};

namespace {
// 2026-03-05 17:07:00 UTC, 14:07 in São Paulo.
constexpr qint64 kInstante = 1'772'730'420;

// Adds one row, named from nome and the language, such as "creditos 150 pt". The values are
// streamed in the order of the columns in texto_data(), which must stay the same. The formatter is
// passed uncalled, since the row's language isn't set yet.
void linha(const char* nome, const QString& idioma, Texto texto, const QString& esperado) {
    QTest::addRow("%s %s", nome, qPrintable(idioma)) << idioma << texto << esperado;
}

// One row per language, each with its expected text.
void linhas(const char* nome, Texto texto, const QString& pt, const QString& en,
            const QString& es) {
    linha(nome, u"pt"_s, texto, pt);
    linha(nome, u"en"_s, texto, en);
    linha(nome, u"es"_s, texto, es);
}
} // namespace

// Runs before the data tables and rows. Holding the clock at kInstante gives the relative times
// and reset lines one exact answer however long the run takes.
void TestFmt::initTestCase() {
    m_amb = std::make_unique<AmbienteTeste>();
    Relogio::fixar(QDateTime::fromSecsSinceEpoch(kInstante, Qt::UTC));
}

// Puts back Portuguese and a default configuration. The credit rows of texto() count on its
// divisor, and those of divisorDaConfiguracao() on the decimal comma.
void TestFmt::cleanup() {
    T::idioma = u"pt"_s;
    aguardar(ConfigRemota::gravar(ConfigRemota()));
}

// The clock is released and the store closed while the environment still exists; m_amb goes last.
void TestFmt::cleanupTestCase() {
    Relogio::soltar();
    Guardar::fechar();
    m_amb.reset();
}

void TestFmt::texto_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<Texto>("texto");
    QTest::addColumn<QString>("esperado");

    // Credits with the default divisor of 100 milli-units.
    linhas(
        "creditos 150", [] { return Fmt::creditos(150); }, u"1,5"_s, u"1.5"_s, u"1,5"_s);
    linhas(
        "creditos 2500", [] { return Fmt::creditos(2500); }, u"25"_s, u"25"_s, u"25"_s);
    // Below one credit two decimals are kept: 25 / 100 = 0.25.
    linhas(
        "creditos 25", [] { return Fmt::creditos(25); }, u"0,25"_s, u"0.25"_s, u"0,25"_s);
    // From ten credits up no decimals are shown, and a half rounds up: 10.5 gives 11.
    linhas(
        "creditos 1050", [] { return Fmt::creditos(1050); }, u"11"_s, u"11"_s, u"11"_s);
    // The half rounds away from zero, so the negative amount mirrors the positive one: -10.5 gives
    // -11, not -10.
    linhas(
        "creditos -1050", [] { return Fmt::creditos(-1050); }, u"-11"_s, u"-11"_s, u"-11"_s);
    // The number of decimals follows the value before rounding: 9.99 is below ten, so it keeps one
    // decimal and reads 10.0, not 10.
    linhas(
        "creditos 999", [] { return Fmt::creditos(999); }, u"10,0"_s, u"10.0"_s, u"10,0"_s);
    linhas(
        "creditos 123456700", [] { return Fmt::creditos(123'456'700); }, u"1.234.567"_s,
        u"1,234,567"_s, u"1.234.567"_s);
    // 1,234,567.5 credits: the half is rounded before the thousands are grouped.
    linhas(
        "creditos 123456750", [] { return Fmt::creditos(123'456'750); }, u"1.234.568"_s,
        u"1,234,568"_s, u"1.234.568"_s);
    linhas(
        "inteiro 1234", [] { return Fmt::inteiro(1234); }, u"1.234"_s, u"1,234"_s, u"1.234"_s);
    linha(
        "inteiro negativo", u"en"_s, [] { return Fmt::inteiro(-9'876'543); }, u"-9,876,543"_s);
    linha(
        "inteiro pequeno", u"pt"_s, [] { return Fmt::inteiro(999); }, u"999"_s);

    linha(
        "usoPct 3/1000", u"pt"_s, [] { return Fmt::usoPct(3, 1000); }, u"<1%"_s);
    linha(
        "usoPct 0/1000", u"pt"_s, [] { return Fmt::usoPct(0, 1000); }, u"0%"_s);
    // 99.6% would round to 100, but a share short of the whole stays at 99%.
    linha(
        "usoPct 996/1000", u"pt"_s, [] { return Fmt::usoPct(996, 1000); }, u"99%"_s);
    linha(
        "usoPct 995/1000", u"pt"_s, [] { return Fmt::usoPct(995, 1000); }, u"99%"_s);
    linha(
        "usoPct 1000/1000", u"pt"_s, [] { return Fmt::usoPct(1000, 1000); }, u"100%"_s);
    // Use above the limit is capped at 100%.
    linha(
        "usoPct 1200/1000", u"pt"_s, [] { return Fmt::usoPct(1200, 1000); }, u"100%"_s);
    // A limit of zero gives 0% instead of a division by zero.
    linha(
        "usoPct 5/0", u"pt"_s, [] { return Fmt::usoPct(5, 0); }, u"0%"_s);
    linha(
        "usoPct 15/1000", u"pt"_s, [] { return Fmt::usoPct(15, 1000); }, u"2%"_s);
    // Exactly 0.5% still reads as below one percent; rounding the half up would show 1%.
    linha(
        "usoPct 1/200", u"pt"_s, [] { return Fmt::usoPct(1, 200); }, u"<1%"_s);

    linha(
        "bytes 1023", u"pt"_s, [] { return Fmt::bytes(1023); }, u"1023 B"_s);
    linhas(
        "bytes 1536", [] { return Fmt::bytes(1536); }, u"1,5 KB"_s, u"1.5 KB"_s, u"1,5 KB"_s);
    linha(
        "bytes 10240", u"pt"_s, [] { return Fmt::bytes(10240); }, u"10 KB"_s);
    linha(
        "bytes 1 MB", u"pt"_s, [] { return Fmt::bytes(1 << 20); }, u"1,0 MB"_s);
    // GB is the largest unit, so 5 TB becomes 5 × 1024 = 5120 GB, with no thousands separator in
    // any of the languages.
    linhas(
        "bytes 5 TB", [] { return Fmt::bytes(5LL << 40); }, u"5120 GB"_s, u"5120 GB"_s,
        u"5120 GB"_s);

    // A started minute counts as a whole one: 61 s gives 2 min.
    linha(
        "duracaoCurta 61", u"pt"_s, [] { return Fmt::duracaoCurta(61); }, u"2 min"_s);
    // Only the length counts; the sign is dropped.
    linha(
        "duracaoCurta -61", u"pt"_s, [] { return Fmt::duracaoCurta(-61); }, u"2 min"_s);
    linha(
        "duracaoCurta 3600", u"pt"_s, [] { return Fmt::duracaoCurta(3600); }, u"1 h"_s);
    linha(
        "duracaoCurta 5400", u"pt"_s, [] { return Fmt::duracaoCurta(5400); }, u"1 h 30 min"_s);
    // Days round to the nearest: 129,600 s is 1.5 days and gives 2, while 100,000 s is about 1.16
    // and gives 1, in the singular.
    linhas(
        "duracaoCurta 129600", [] { return Fmt::duracaoCurta(129'600); }, u"2 dias"_s, u"2 days"_s,
        u"2 días"_s);
    linhas(
        "duracaoCurta 100000", [] { return Fmt::duracaoCurta(100'000); }, u"1 dia"_s, u"1 day"_s,
        u"1 día"_s);

    linhas(
        "relativo 44 s antes", [] { return Fmt::relativo(kInstante - 44); }, u"agora"_s, u"now"_s,
        u"ahora"_s);
    linhas(
        "relativo 44 s depois", [] { return Fmt::relativo(kInstante + 44); }, u"agora"_s, u"now"_s,
        u"ahora"_s);
    linhas(
        "relativo 46 s antes", [] { return Fmt::relativo(kInstante - 46); }, u"há 1 min"_s,
        u"1 min ago"_s, u"hace 1 min"_s);
    linhas(
        "relativo 46 s depois", [] { return Fmt::relativo(kInstante + 46); }, u"em 1 min"_s,
        u"in 1 min"_s, u"en 1 min"_s);
    linhas(
        "relativo 3 dias antes", [] { return Fmt::relativo(kInstante - 3 * 86400); },
        u"há 3 dias"_s, u"3 days ago"_s, u"hace 3 días"_s);
    // A time the service sends may lie anywhere in the integer range.
    linhas(
        "relativo no menor instante",
        [] { return Fmt::relativo(std::numeric_limits<qint64>::min()); },
        u"há 106751991167301 dias"_s, u"106751991167301 days ago"_s,
        u"hace 106751991167301 días"_s);
    // 2^63 - 1 less kInstante is about 106751991146782.93 days, which rounds up to ...783.
    linha(
        "relativo no maior instante", u"pt"_s,
        [] { return Fmt::relativo(std::numeric_limits<qint64>::max()); },
        u"em 106751991146783 dias"_s);
    // The smallest integer has no positive counterpart in 64 bits, so its length can't be had by
    // plain negation.
    linha(
        "duracaoCurta do menor inteiro", u"pt"_s,
        [] { return Fmt::duracaoCurta(std::numeric_limits<qint64>::min()); },
        u"106751991167301 dias"_s);

    linha(
        "ateReiniciar 10", u"pt"_s, [] { return Fmt::ateReiniciar(10); }, u"1 min"_s);
    linha(
        "ateReiniciar 3660", u"pt"_s, [] { return Fmt::ateReiniciar(3660); }, u"1 h 1 min"_s);
    linha(
        "ateReiniciar 90000", u"pt"_s, [] { return Fmt::ateReiniciar(90'000); }, u"1 d 1 h"_s);
    // Unlike duracaoCurta(), which rounds these 1.5 days to 2, the countdown keeps the hours.
    linha(
        "ateReiniciar 129600", u"pt"_s, [] { return Fmt::ateReiniciar(129'600); }, u"1 d 12 h"_s);

    // A window's reset line: never "in 1 min" for a time the clock has passed.
    linhas(
        "reinicio 3 anos antes", [] { return Fmt::reinicio(kInstante - 3 * 365 * 86400); },
        u"reinício pendente"_s, u"reset pending"_s, u"reinicio pendiente"_s);
    linhas(
        "reinicio 1 s antes", [] { return Fmt::reinicio(kInstante - 1); }, u"reinício pendente"_s,
        u"reset pending"_s, u"reinicio pendiente"_s);
    // The exact instant of the reset already counts as passed.
    linhas(
        "reinicio agora", [] { return Fmt::reinicio(kInstante); }, u"reinício pendente"_s,
        u"reset pending"_s, u"reinicio pendiente"_s);
    linhas(
        "reinicio 1 s depois", [] { return Fmt::reinicio(kInstante + 1); }, u"reinicia em 1 min"_s,
        u"resets in 1 min"_s, u"se reinicia en 1 min"_s);
    linhas(
        "reinicio 2 h 30 min depois", [] { return Fmt::reinicio(kInstante + 9000); },
        u"reinicia em 2 h 30 min"_s, u"resets in 2 h 30 min"_s, u"se reinicia en 2 h 30 min"_s);
    // A time from the service may lie anywhere in the integer range.
    linha(
        "reinicio no menor instante", u"pt"_s,
        [] { return Fmt::reinicio(std::numeric_limits<qint64>::min()); }, u"reinício pendente"_s);
    // The same span as in relativo's largest case, but here the days are cut, not rounded, and the
    // remaining 80,587 s show as 22 h.
    linha(
        "reinicio no maior instante", u"pt"_s,
        [] { return Fmt::reinicio(std::numeric_limits<qint64>::max()); },
        u"reinicia em 106751991146782 d 22 h"_s);

    linha(
        "cronometro 59:59", u"pt"_s, [] { return Fmt::cronometro(59min + 59s); }, u"59:59"_s);
    linha(
        "cronometro 1:00:05", u"pt"_s, [] { return Fmt::cronometro(1h + 5s); }, u"1:00:05"_s);
    // Part of a second is cut, not rounded: 1.9 s shows 00:01.
    linha(
        "cronometro 1,9 s", u"pt"_s, [] { return Fmt::cronometro(1900ms); }, u"00:01"_s);
    linha(
        "cronometro 12:03:00", u"pt"_s, [] { return Fmt::cronometro(12h + 3min); }, u"12:03:00"_s);

    // Local time: 17:07 UTC is 14:07 in the suite's zone.
    linhas(
        "data", [] { return Fmt::data(kInstante); }, u"5 de mar. de 2026"_s, u"Mar 5, 2026"_s,
        u"5 mar 2026"_s);
    linhas(
        "dataHora", [] { return Fmt::dataHora(kInstante); }, u"5 de mar. de 2026 14:07"_s,
        u"Mar 5, 2026 14:07"_s, u"5 mar 2026 14:07"_s);
    // 02:59 UTC on March 6 is 23:59 on March 5 locally, so the date must come from local time too.
    linha(
        "dataHora antes da meia-noite local", u"en"_s, [] { return Fmt::dataHora(1'772'765'940); },
        u"Mar 5, 2026 23:59"_s);
}

void TestFmt::texto() {
    QFETCH(QString, idioma);
    QFETCH(Texto, texto);
    QFETCH(QString, esperado);
    // Set before the call below, because the formatter picks its separators and words when it
    // runs.
    T::idioma = idioma;
    QCOMPARE(texto(), esperado);
}

// 1500 milli-units give 1.5 credits at 1000 per credit and 150 at 10. Zero and negative divisors
// fall back to 100, so 150 gives 1.5 and 2500 gives 25.
void TestFmt::divisorDaConfiguracao_data() {
    QTest::addColumn<QJsonValue>("milliPorCredito");
    QTest::addColumn<qint64>("milli");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("1000 por credito") << QJsonValue(1000) << qint64(1500) << u"1,5"_s;
    QTest::newRow("10 por credito") << QJsonValue(10) << qint64(1500) << u"150"_s;
    QTest::newRow("zero vale 100") << QJsonValue(0) << qint64(150) << u"1,5"_s;
    QTest::newRow("negativo vale 100") << QJsonValue(-5) << qint64(2500) << u"25"_s;
}

void TestFmt::divisorDaConfiguracao() {
    QFETCH(QJsonValue, milliPorCredito);
    QFETCH(qint64, milli);
    QFETCH(QString, esperado);
    // Waits for the configuration to be written, so that creditos() below already sees the new
    // divisor.
    aguardar(
        ConfigRemota::gravar(ConfigRemota::doJson({{u"milli_por_credito"_s, milliPorCredito}})));
    QCOMPARE(Fmt::creditos(milli), esperado);
}

QTEST_GUILESS_MAIN(TestFmt)
#include "test_fmt.moc"
