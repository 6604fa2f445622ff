#pragma once

#include <QString>
#include <QTest>

// Programs the tests need that ./dev installs: Debian packages (chromium, node, npm, java,
// pulseaudio, Xvfb, openbox, dbus-daemon, gnome-keyring) and the agent pinned in tools/. A
// test that finds one missing fails instead of skipping, since a skip counts as passed and
// would hide a broken install step. On a developer's own machine, TOLVENDO_SKIP_MISSING=1
// turns those failures into skips.
namespace Componentes {

inline constexpr char variavelParaPular[] = "TOLVENDO_SKIP_MISSING";

// Why `programa` cannot run here, or "" when it can: a bare name is looked for on the PATH,
// a path must be an executable file. `pacote` names the Debian package that brings it when
// the names differ.
QString falta(const QString& programa, const QString& pacote = QString());
// The same for the agent pinned in tools/.
QString faltaOAgente();

// Whether the variable above asks for skips.
bool pularAusentes();
// `porque` with how to mend it and how to skip instead.
QString mensagem(const QString& porque);

} // namespace Componentes

// Ends the current test when `porque` (one of the reasons above, or why an installed program
// would not start) is not empty: a failure, or a skip when the variable above asks for one.
// For a test function, init() or initTestCase().
#define TV_EXIGIR(porque)                                                                          \
    do {                                                                                           \
        const QString tvPorque = (porque);                                                         \
        if (!tvPorque.isEmpty()) {                                                                 \
            if (Componentes::pularAusentes())                                                      \
                QSKIP(qPrintable(tvPorque));                                                       \
            QFAIL(qPrintable(Componentes::mensagem(tvPorque)));                                    \
        }                                                                                          \
    } while (0)
