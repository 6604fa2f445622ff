/*
 * Runs Xvfb for the lifetime of one object and points Qt at it through the environment. The
 * constructor blocks until the server reports its display number through a pipe, closes it, or
 * stays silent for 30 seconds. The display is set only once a number has arrived; otherwise the
 * reason for its absence remains.
 */
#include "support/servidor_x.h"

#include "support/componentes.h"

#include <QStandardPaths>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace Qt::Literals::StringLiterals;

ServidorX::ServidorX(const char* tela) {
    m_porque = Componentes::falta(u"Xvfb"_s, u"xvfb"_s);
    const QByteArray xvfb = QStandardPaths::findExecutable(u"Xvfb"_s).toLocal8Bit();
    int canal[2];
    if (xvfb.isEmpty() || ::pipe(canal) != 0)
        return;
    m_porque = u"Xvfb did not start"_s;
    // Xvfb writes the display number it took on this descriptor once it accepts clients.
    const QByteArray fd = QByteArray::number(canal[1]);
    const char* argv[] = {xvfb.constData(), "-displayfd", fd.constData(), "-screen", "0", tela,
                          "-nolisten",      "tcp",        nullptr};
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addclose(&acoes, canal[0]);
    const int r =
        posix_spawn(&m_pid, xvfb.constData(), &acoes, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&acoes);
    ::close(canal[1]);
    if (r != 0) {
        // A failed spawn leaves the pid unspecified, and the destructor signals whatever is above
        // 0.
        m_pid = 0;
        ::close(canal[0]);
        return;
    }
    QByteArray numero;
    pollfd p{canal[0], POLLIN, 0};
    char c;
    // This process has closed its own write end, so an Xvfb that exits early gives end of file
    // instead of a full timeout. "99\n" yields ":99".
    while (::poll(&p, 1, 30000) > 0 && ::read(canal[0], &c, 1) == 1 && c != '\n')
        numero += c;
    ::close(canal[0]);
    if (!numero.isEmpty()) {
        m_display = ':' + numero;
        m_porque.clear();
    }
}

ServidorX::~ServidorX() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void ServidorX::usarNoQt() const {
    if (!m_display.isEmpty()) {
        qputenv("DISPLAY", m_display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("WAYLAND_DISPLAY");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}
