// ctest-labels: plataforma
// The desktop's colour scheme through the XDG desktop portal on a private session bus, the
// variable that overrides it, and the dark default when neither says anything.
#include "fakes/portal_falso.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using Plataforma::PreferenciasDoDesktop;

Q_DECLARE_METATYPE(std::optional<uint>)

class TestPreferenciasDoDesktop : public QObject {
    Q_OBJECT
private slots:
    void esquemaLido_data();
    void esquemaLido();
    void mudancaDoDesktopChega();
    void semBarramentoEscuro();
};

namespace {
QString estado(const PreferenciasDoDesktop& p) {
    return u"lido=%1 claro=%2"_s.arg(p.lido()).arg(p.esquemaClaro());
}
} // namespace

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
    QTest::newRow("variavel invalida") << std::optional<uint>(2) << u"azul"_s << true;
}

void TestPreferenciasDoDesktop::esquemaLido() {
    QFETCH(std::optional<uint>, portal);
    QFETCH(QString, variavel);
    QFETCH(bool, claro);
    AmbienteTeste amb;
    PortalFalso falso(amb.raiz(), portal);
    if (falso.erro() == u"ausente"_s)
        QSKIP("dbus-daemon is not installed");
    QVERIFY2(falso.erro().isEmpty(), qPrintable(falso.erro()));
    amb.definir("DBUS_SESSION_BUS_ADDRESS", falso.endereco());
    if (variavel.isEmpty())
        amb.remover(PreferenciasDoDesktop::variavelDoEsquema);
    else
        amb.definir(PreferenciasDoDesktop::variavelDoEsquema, variavel);

    PreferenciasDoDesktop p;
    TV_ESPERAR(p.lido(), 30000, estado(p));
    QCOMPARE(p.esquemaClaro(), claro);
}

void TestPreferenciasDoDesktop::mudancaDoDesktopChega() {
    AmbienteTeste amb;
    amb.remover(PreferenciasDoDesktop::variavelDoEsquema);
    PortalFalso falso(amb.raiz(), 1);
    if (falso.erro() == u"ausente"_s)
        QSKIP("dbus-daemon is not installed");
    QVERIFY2(falso.erro().isEmpty(), qPrintable(falso.erro()));
    amb.definir("DBUS_SESSION_BUS_ADDRESS", falso.endereco());

    PreferenciasDoDesktop p;
    QSignalSpy mudou(&p, &PreferenciasDoDesktop::mudou);
    TV_ESPERAR(p.lido(), 30000, estado(p));
    QVERIFY(!p.esquemaClaro());

    // Another setting, or the same value again, is no change.
    falso.mudarOutro(u"org.freedesktop.appearance"_s, u"accent-color"_s, 2);
    falso.mudarOutro(u"org.gnome.desktop.interface"_s, u"color-scheme"_s, 2);
    falso.mudarEsquema(1);
    falso.mudarEsquema(2);
    TV_ESPERAR(p.esquemaClaro(), 30000, estado(p));
    QCOMPARE(mudou.size(), 1);

    falso.mudarEsquema(0);
    TV_ESPERAR(!p.esquemaClaro(), 30000, estado(p));
    QCOMPARE(mudou.size(), 2);
}

void TestPreferenciasDoDesktop::semBarramentoEscuro() {
    // AmbienteTeste points the session bus at a socket that does not exist.
    AmbienteTeste amb;
    amb.remover(PreferenciasDoDesktop::variavelDoEsquema);
    amb.remover("XDG_RUNTIME_DIR");
    PreferenciasDoDesktop p;
    QVERIFY(p.lido());
    QVERIFY(!p.esquemaClaro());
    amb.remover("DBUS_SESSION_BUS_ADDRESS");
    PreferenciasDoDesktop semEndereco;
    QVERIFY(semEndereco.lido());
    QVERIFY(!semEndereco.esquemaClaro());
}

QTEST_GUILESS_MAIN(TestPreferenciasDoDesktop)
#include "test_preferencias_do_desktop.moc"
