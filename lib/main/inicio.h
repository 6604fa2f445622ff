#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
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

// What the launcher gives the app library's entry.
struct EntradaDoApp {
    GerenteDeJanela* gerente = nullptr;
    PedidoDeSaida* pedido = nullptr;
    // Puts the root view into the main window (JanelaPrincipal::hospedar).
    std::function<void(QWidget*)> hospedar{};
    // Each window step at start-up waits at most this long.
    std::chrono::milliseconds limiteDaJanela{std::chrono::seconds(4)};
    // The steps that run beside the screens start at the root's first painted frame, or after
    // this long when no frame comes (a window started hidden).
    std::chrono::milliseconds limiteDoPrimeiroQuadro{std::chrono::seconds(1)};
    // The exit's bounded wait for detached work.
    std::chrono::milliseconds limiteDosSoltos{std::chrono::seconds(10)};
    // Ends the process with a code; QCoreApplication::exit when empty.
    std::function<void(int)> encerrar{};
};

// The start-up, in its fifteen steps: the log's first line, the window (initialised, shown
// when ready or after the limit), the session, one status line, analytics, the projects,
// the tool chain and the browser bridge, the local panel server, the sweep of earlier runs'
// process groups, the updater (these four start in this order once the root view's first frame
// is painted), then the root view AppTolvendo hosted in the window. Completes
// once the root view is hosted; a failure of the first four steps is logged as "main FALHOU"
// and raised again, and then no root view is made. Returns the root view, or null when the
// window was closed before it (the run then ends without one). The launcher keeps the task for
// the whole run.
QCoro::Task<QWidget*> abrir(EntradaDoApp entrada);

} // namespace Inicio
