// ctest-labels: plataforma
// The desktop's colour scheme through the XDG desktop portal on a private session bus, the
// variable that overrides it, and the dark default when neither says anything.
#include "fakes/portal_falso.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using Plataforma::PreferenciasDoDesktop;

// Test columns and QFETCH carry their values through Qt's metatype system, so these types are
// declared to it.
Q_DECLARE_METATYPE(std::optional<uint>)
Q_DECLARE_METATYPE(std::optional<bool>)

class TestPreferenciasDoDesktop : public QObject {
    Q_OBJECT
private slots:
    void esquemaLido_data();
    void esquemaLido();
    void mudancaDoDesktopChega();
    void semBarramentoEscuro();
    void movimentoReduzido_data();
    void movimentoReduzido();
    void mudancaDoMovimentoChega();
};

namespace {
// Reduced motion has three states here: 1, 0, and ? when nothing has stated a preference.
QString estado(const PreferenciasDoDesktop& p) {
    const std::optional<bool> m = p.movimentoReduzido();
    return u"lido=%1 claro=%2 movimentoReduzido=%3"_s.arg(p.lido())
        .arg(p.esquemaClaro())
        .arg(m ? QString::number(*m) : u"?"_s);
}

const QString kAparencia = u"org.freedesktop.appearance"_s;
const QString kGnome = u"org.gnome.desktop.interface"_s;
} // namespace

// The portal's 2 gives light, while 1, 0 and a missing key give dark. The rows with a variable
// pair it with a portal value that says the opposite, so they pass only if the right one wins.
void TestPreferenciasDoDesktop::esquemaLido_data() {
    QTest::addColumn<std::optional<uint>>("portal"); // none: the portal lacks the key
    QTest::addColumn<QString>("variavel");
    QTest::addColumn<bool>("claro");
    QTest::newRow("prefere claro") << std::optional<uint>(2) << QString() << true;
    QTest::newRow("prefere escuro") << std::optional<uint>(1) << QString() << false;
    QTest::newRow("sem preferencia") << std::optional<uint>(0) << QString() << false;
    QTest::newRow("portal sem a chave") << std::optional<uint>() << QString() << false;
    QTest::newRow("variavel vence claro") << std::optional<uint>(1) << u"claro"_s << true;
    QTest::newRow("variavel vence escuro") << std::optional<uint>(2) << u"escuro"_s << false;
    // A word that is neither claro nor escuro is ignored, so the portal's 2 still decides and the
    // answer is light.
    QTest::newRow("variavel invalida") << std::optional<uint>(2) << u"azul"_s << true;
}

void TestPreferenciasDoDesktop::esquemaLido() {
    QFETCH(std::optional<uint>, portal);
    QFETCH(QString, variavel);
    QFETCH(bool, claro);
    AmbienteTeste amb;
    TV_EXIGIR(Componentes::falta(u"dbus-daemon"_s));
    PortalFalso falso(amb.raiz(), portal);
    QVERIFY2(falso.erro().isEmpty(), qPrintable(falso.erro()));
    // The address must be in the environment before the reader is constructed below, or it would
    // look for the bus in the wrong place.
    amb.definir("DBUS_SESSION_BUS_ADDRESS", falso.endereco());
    if (variavel.isEmpty())
        amb.remover(PreferenciasDoDesktop::variavelDoEsquema);
    else
        amb.definir(PreferenciasDoDesktop::variavelDoEsquema, variavel);

    PreferenciasDoDesktop p;
    // The portal's answer comes over the bus, so the scheme is compared only once the reading is
    // done.
    TV_ESPERAR(p.lido(), 30000, estado(p));
    QCOMPARE(p.esquemaClaro(), claro);
}

void TestPreferenciasDoDesktop::mudancaDoDesktopChega() {
    AmbienteTeste amb;
    amb.remover(PreferenciasDoDesktop::variavelDoEsquema);
    TV_EXIGIR(Componentes::falta(u"dbus-daemon"_s));
    PortalFalso falso(amb.raiz(), 1);
    QVERIFY2(falso.erro().isEmpty(), qPrintable(falso.erro()));
    amb.definir("DBUS_SESSION_BUS_ADDRESS", falso.endereco());

    PreferenciasDoDesktop p;
    // Watching starts before the reading is awaited. The portal's first value is dark, the same as
    // the default, so it must not add to the count checked below.
    QSignalSpy mudou(&p, &PreferenciasDoDesktop::mudou);
    TV_ESPERAR(p.lido(), 30000, estado(p));
    QVERIFY(!p.esquemaClaro());

    // Another setting, or the same value again, is no change.
    falso.mudarOutro(u"org.freedesktop.appearance"_s, u"accent-color"_s, 2);
    // Same key and a value that would mean light, but under another namespace: a reader that
    // matched the key alone would change here.
    falso.mudarOutro(u"org.gnome.desktop.interface"_s, u"color-scheme"_s, 2);
    falso.mudarEsquema(1);
    // The only one of the four that changes the answer. It is sent last, so the three before it
    // have had their chance to signal when the count is compared.
    falso.mudarEsquema(2);
    TV_ESPERAR(p.esquemaClaro(), 30000, estado(p));
    QCOMPARE(mudou.size(), 1);

    // From light to no preference is a change as well, since no preference means dark.
    falso.mudarEsquema(0);
    TV_ESPERAR(!p.esquemaClaro(), 30000, estado(p));
    QCOMPARE(mudou.size(), 2);
}

void TestPreferenciasDoDesktop::semBarramentoEscuro() {
    // AmbienteTeste points the session bus at a socket that does not exist.
    AmbienteTeste amb;
    amb.remover(PreferenciasDoDesktop::variavelDoEsquema);
    // With no bus address set, a D-Bus client may fall back to the bus socket in this directory,
    // which would lead the second reader below to the machine's real session.
    amb.remover("XDG_RUNTIME_DIR");
    PreferenciasDoDesktop p;
    // No wait here: with no bus to ask, the reader must count as done as soon as it is
    // constructed.
    QVERIFY(p.lido());
    QVERIFY(!p.esquemaClaro());
    // Unlike the scheme, reduced motion has no default: with nothing to go by, the answer stays
    // empty.
    QCOMPARE(p.movimentoReduzido(), std::nullopt);
    amb.remover("DBUS_SESSION_BUS_ADDRESS");
    // A second reader, because the first was constructed while the address was still set.
    PreferenciasDoDesktop semEndereco;
    QVERIFY(semEndereco.lido());
    QVERIFY(!semEndereco.esquemaClaro());
}

// The order of precedence is the variable, the program's choice, the portal's key, then GNOME's.
// Each row that sets two of them against each other makes the lower one ask for the opposite.
void TestPreferenciasDoDesktop::movimentoReduzido_data() {
    QTest::addColumn<std::optional<uint>>("portal");    // "reduced-motion"; none: absent
    QTest::addColumn<std::optional<bool>>("animacoes"); // GNOME's "enable-animations"
    QTest::addColumn<std::optional<bool>>("programa");  // the program's own choice
    QTest::addColumn<QString>("variavel");
    QTest::addColumn<std::optional<bool>>("reduzido");
    using U = std::optional<uint>;
    using B = std::optional<bool>;
    QTest::newRow("nada diz") << U() << B() << B() << QString() << B();
    QTest::newRow("portal pede menos") << U(1) << B() << B() << QString() << B(true);
    QTest::newRow("portal sem preferencia") << U(0) << B() << B() << QString() << B(false);
    QTest::newRow("portal vence o gnome") << U(0) << B(false) << B() << QString() << B(false);
    // GNOME's key has the opposite sense: animations off means reduced motion on.
    QTest::newRow("gnome sem animacoes") << U() << B(false) << B() << QString() << B(true);
    QTest::newRow("gnome com animacoes") << U() << B(true) << B() << QString() << B(false);
    QTest::newRow("programa vence o desktop")
        << U(1) << B(false) << B(false) << QString() << B(false);
    QTest::newRow("programa sem desktop") << U() << B() << B(true) << QString() << B(true);
    QTest::newRow("variavel vence tudo") << U(1) << B(false) << B(true) << u"normal"_s << B(false);
    QTest::newRow("variavel reduzido") << U() << B() << B() << u"reduzido"_s << B(true);
    // An unknown word counts as no variable at all, so the portal's 1 gives true.
    QTest::newRow("variavel invalida") << U(1) << B() << B() << u"talvez"_s << B(true);
}

void TestPreferenciasDoDesktop::movimentoReduzido() {
    QFETCH(std::optional<uint>, portal);
    QFETCH(std::optional<bool>, animacoes);
    QFETCH(std::optional<bool>, programa);
    QFETCH(QString, variavel);
    QFETCH(std::optional<bool>, reduzido);
    AmbienteTeste amb;
    TV_EXIGIR(Componentes::falta(u"dbus-daemon"_s));
    PortalFalso falso(amb.raiz(), 2);
    QVERIFY2(falso.erro().isEmpty(), qPrintable(falso.erro()));
    // Only what the row states is put on the portal. Left out, the key is absent, which is not the
    // same as 0: 0 outranks GNOME's setting, while an absent key lets it speak.
    if (portal)
        falso.definir(kAparencia, u"reduced-motion"_s, QVariant::fromValue(*portal));
    if (animacoes)
        falso.definir(kGnome, u"enable-animations"_s, QVariant(*animacoes));
    amb.definir("DBUS_SESSION_BUS_ADDRESS", falso.endereco());
    amb.remover(PreferenciasDoDesktop::variavelDoEsquema);
    if (variavel.isEmpty())
        amb.remover(PreferenciasDoDesktop::variavelDoMovimento);
    else
        amb.definir(PreferenciasDoDesktop::variavelDoMovimento, variavel);

    PreferenciasDoDesktop p;
    // Set before the reading is awaited, so the rows with a choice also show that the desktop's
    // values do not overwrite it when they arrive.
    if (programa)
        p.fixarMovimentoReduzido(programa);
    TV_ESPERAR(p.lido(), 30000, estado(p));
    QVERIFY2(p.movimentoReduzido() == reduzido, qPrintable(estado(p)));
    QVERIFY(p.esquemaClaro()); // the scheme is read beside it
}

void TestPreferenciasDoDesktop::mudancaDoMovimentoChega() {
    AmbienteTeste amb;
    TV_EXIGIR(Componentes::falta(u"dbus-daemon"_s));
    PortalFalso falso(amb.raiz(), 1);
    QVERIFY2(falso.erro().isEmpty(), qPrintable(falso.erro()));
    falso.definir(kGnome, u"enable-animations"_s, true);
    amb.definir("DBUS_SESSION_BUS_ADDRESS", falso.endereco());
    amb.remover(PreferenciasDoDesktop::variavelDoMovimento);
    // A fixed scheme does not keep the reader off the bus for the rest.
    amb.definir(PreferenciasDoDesktop::variavelDoEsquema, u"claro"_s);

    PreferenciasDoDesktop p;
    QSignalSpy mudou(&p, &PreferenciasDoDesktop::mudou);
    TV_ESPERAR(p.lido(), 30000, estado(p));
    QCOMPARE(p.movimentoReduzido(), std::optional<bool>(false));
    QVERIFY(p.esquemaClaro());
    // The first reading may have signalled already, as it takes the answer from empty to false, so
    // later counts are relative to this one.
    const qsizetype inicio = mudou.size();

    falso.mudar(kGnome, u"enable-animations"_s, false);
    TV_ESPERAR(p.movimentoReduzido() == true, 30000, estado(p));
    QCOMPARE(mudou.size(), inicio + 1);
    // Now the portal's own setting appears, and speaks for the desktop.
    falso.mudar(kAparencia, u"reduced-motion"_s, QVariant::fromValue(0u));
    // GNOME still has animations off, which alone would give true; the portal's 0 overrides it,
    // and the answer goes back to false.
    TV_ESPERAR(p.movimentoReduzido() == false, 30000, estado(p));
    QCOMPARE(mudou.size(), inicio + 2);
    // The scheme changing on the desktop is no change while the variable holds it.
    falso.mudarEsquema(2);
    falso.mudar(kAparencia, u"reduced-motion"_s, QVariant::fromValue(1u));
    TV_ESPERAR(p.movimentoReduzido() == true, 30000, estado(p));
    // Two settings changed on the desktop but only one signal came: the scheme's change went out
    // first and would have made it inicio + 4.
    QCOMPARE(mudou.size(), inicio + 3);

    // The program's own choice, told at once and only when it changes the answer.
    p.fixarMovimentoReduzido(true);
    // The answer was already true, so fixing it to true is silent. Fixing it to false next does
    // change it.
    QCOMPARE(mudou.size(), inicio + 3);
    p.fixarMovimentoReduzido(false);
    QCOMPARE(p.movimentoReduzido(), std::optional<bool>(false));
    QCOMPARE(mudou.size(), inicio + 4);
    // Empty gives up the program's choice, and the portal's last value, 1, counts again without
    // another reading.
    p.fixarMovimentoReduzido(std::nullopt);
    QCOMPARE(p.movimentoReduzido(), std::optional<bool>(true));
    QCOMPARE(mudou.size(), inicio + 5);
}

QTEST_GUILESS_MAIN(TestPreferenciasDoDesktop)
#include "test_preferencias_do_desktop.moc"
