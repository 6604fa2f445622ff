#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QApplication;
class QGuiApplication;
class QProcessEnvironment;
class QWidget;
class GerenteDeJanela;
class PedidoDeSaida;

namespace Inicio {

// Creates the application object when a window can be shown here, named and versioned, and
// kept running when its last window closes (the exit duties decide when it ends). Where none can,
// says so in one line on standard error and in the diagnostic log and returns null, so the caller
// exits with a non-zero code instead of Qt aborting. A display that is named but does not answer is
// found only while Qt starts: the same kind of line, then the process exits with code 1.
std::unique_ptr<QApplication> criarAplicacao(int& argc, char** argv);

// The line criarAplicacao says when no graphical session is in reach, given the program's
// arguments and environment; none when Qt's platform is likely to start. A platform named by
// "-platform" or QT_QPA_PLATFORM is trusted (offscreen, vnc, wayland...) except xcb without
// a display; with none named, DISPLAY or WAYLAND_DISPLAY must be set.
std::optional<QString> semSessaoGrafica(const QStringList& argumentos,
                                        const QProcessEnvironment& ambiente);

// Builds the application's root view for the launcher's main window: registers the fonts, puts
// the theme of the stored appearance's palette in force (read here, before the window shows)
// and holds that palette for the screens beneath, following the session's appearance from then
// on.
QWidget* criarRaiz(QWidget* pai);

// Ties the run's start-up and exit duties to the application; call once, before exec().
// Start-up, in the background and in this order: the session (SessaoApp::iniciar, awaited; a
// failed start with a session token held still lets the person in), one status line in the
// diagnostic log, the lost-session hook (Api::aoPerderSessao), analytics with its
// "app_aberto" event and first send (not awaited), the project list (awaited), the tool-chain
// cure followed by the browser bridge install (not awaited), then the sweep of the process
// groups of earlier runs that are gone and of the programs carrying such a run's mark
// (Processos::varrerSobras, Processos::varrerMarcados, one diagnostic line each saying what it
// did) and the record of our own group (Processos::anotarOApp). Each step reports its own
// failure and the start goes on. With a window manager, the window gets its options and shows
// (and takes the focus) once ready. Exit, when the last window closes or the exit request
// `pedido` arrives (answered once the duties are done): kills every program of the registry
// (Maquina::matarTodos) and whatever else carries this run's mark (Processos::derrubarMarcados),
// waits up to `limiteDaSaida` for detached work, writes the settings left for later (the analytics
// queue), deletes the owner file, then quits.
void ligar(QGuiApplication& app, PedidoDeSaida* pedido = nullptr,
           GerenteDeJanela* gerente = nullptr,
           std::chrono::milliseconds limiteDaSaida = std::chrono::seconds(10));

} // namespace Inicio
