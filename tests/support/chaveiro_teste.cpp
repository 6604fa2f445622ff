#include "support/chaveiro_teste.h"

#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

ChaveiroTeste::~ChaveiroTeste() {
    for (QProcess* p : {&m_chaveiro, &m_barramento}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished();
            }
        }
    }
}

QString ChaveiroTeste::falta() {
    QString r = Componentes::falta(u"dbus-daemon"_s);
    if (r.isEmpty())
        r = Componentes::falta(u"gnome-keyring-daemon"_s, u"gnome-keyring"_s);
    return r;
}

QString ChaveiroTeste::subir() {
    const QString dbus = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    const QString gnome = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);

    // Set before the bus starts: services it activates inherit its environment.
    m_amb.definir("XDG_RUNTIME_DIR", m_amb.raiz());
    m_amb.definir("XDG_CURRENT_DESKTOP", u"GNOME"_s);
    const QString endereco = u"unix:path="_s + m_amb.raiz() + u"/barramento"_s;
    m_barramento.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_barramento.start(
        dbus, {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--address="_s + endereco});
    if (!m_barramento.waitForStarted(10000) ||
        !esperarAte([&] { return QFile::exists(m_amb.raiz() + u"/barramento"_s); }, 20000))
        return u"dbus-daemon did not start: "_s + QString::fromLocal8Bit(m_barramento.readAll());
    m_amb.definir("DBUS_SESSION_BUS_ADDRESS", endereco);

    // --unlock reads the password on standard input and creates the login keyring with it.
    m_chaveiro.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_chaveiro.setProcessChannelMode(QProcess::MergedChannels);
    m_chaveiro.start(gnome, {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
    if (!m_chaveiro.waitForStarted(10000))
        return u"gnome-keyring-daemon did not start"_s;
    m_chaveiro.write("senha-do-chaveiro-de-teste");
    m_chaveiro.closeWriteChannel();
    // Ask nothing of the bus before the login keyring exists: a request would have the bus
    // start a second, locked daemon in its place.
    if (!esperarAte(
            [&] { return QFile::exists(m_amb.raiz() + u"/dados/keyrings/login.keyring"_s); },
            30000))
        return u"no login keyring: "_s + saida();
    return QString();
}
