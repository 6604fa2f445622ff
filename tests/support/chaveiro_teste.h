#pragma once

#include <QProcess>
#include <QString>

class AmbienteTeste;

// A private D-Bus session bus on a socket inside the fixture's folder with an unlocked
// gnome-keyring on it, for the rest of the fixture's life: the Secret Service the vault talks
// to, reachable by the test and every child it starts, touching no user's session. Made after
// the fixture and gone before it; stops both daemons.
class ChaveiroTeste {
public:
    explicit ChaveiroTeste(AmbienteTeste& amb) : m_amb(amb) {}
    ~ChaveiroTeste();
    ChaveiroTeste(const ChaveiroTeste&) = delete;
    ChaveiroTeste& operator=(const ChaveiroTeste&) = delete;

    // Why it cannot run here (dbus-daemon or gnome-keyring missing), or "" when it can.
    static QString falta();
    // Starts the bus and the keyring; "" when both are up, else what went wrong.
    QString subir();
    // What the keyring printed, for failure messages.
    QString saida() { return QString::fromLocal8Bit(m_chaveiro.readAll()); }

private:
    AmbienteTeste& m_amb;
    QProcess m_barramento;
    QProcess m_chaveiro;
};
