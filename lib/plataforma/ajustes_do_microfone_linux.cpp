/*
 * Looks up the known settings programs in order of preference and starts the first one present,
 * turning failures into diagnostic notes.
 */
#include "plataforma/ajustes_do_microfone.h"

#include "base/diagnostico.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <exception>
#include <utility>

using namespace Qt::Literals::StringLiterals;

QCoro::Task<> abrirAjustesDoMicrofone() {
    // GNOME's sound page, else PulseAudio's mixer on its input devices tab.
    const std::pair<QString, QStringList> candidatos[] = {
        {u"gnome-control-center"_s, {u"sound"_s}},
        {u"pavucontrol"_s, {u"--tab=4"_s}},
    };
    try {
        for (const auto& [nome, argumentos] : candidatos) {
            const QString programa = QStandardPaths::findExecutable(nome);
            if (programa.isEmpty())
                continue;
            // Started directly, never through a shell.
            if (!QProcess::startDetached(programa, argumentos))
                anotarDiagnostico(u"ajustes do microfone: %1 não abriu"_s.arg(programa));
            // Ends the search even when the start failed: pavucontrol gets its turn only where
            // gnome-control-center is not on PATH.
            co_return;
        }
    } catch (const std::exception& e) {
        // Noted and dropped here, so the awaiting caller sees a normal completion.
        anotarDiagnostico(u"ajustes do microfone: "_s + QString::fromUtf8(e.what()));
    }
}
