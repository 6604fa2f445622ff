#pragma once

#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <memory>

class AmbienteTeste;
class FilhoSozinho;

// Debian's Chromium, headless with a profile of its own at `perfil` and nothing installed,
// showing `endereco`, in a process group of its own (killed when the result goes away): the
// browser a sign-in opens.
std::unique_ptr<FilhoSozinho> chromiumNoEndereco(const QString& perfil, const QUrl& endereco);

// Debian's Chromium, headless, with the shipped extension unpacked and the shipped bridge host
// installed as the application installs them, its profile under the fixture's temporary
// home. Node is linked into a folder of its own that becomes the effective PATH. The browser
// runs in a process group of its own, killed with every bridge host left when this goes away.
// The bridge's state reports go to analytics, kept in the settings store: both start closed
// here and are closed again at the end, before the fixture's folders go.
class ChromiumDeTeste {
public:
    // Why the browser cannot run here (chromium or node missing), or "" when it can.
    static QString faltando();

    explicit ChromiumDeTeste(AmbienteTeste& amb);
    ~ChromiumDeTeste();
    ChromiumDeTeste(const ChromiumDeTeste&) = delete;
    ChromiumDeTeste& operator=(const ChromiumDeTeste&) = delete;

    // Installs the bridge and writes the extension (through Navegador, into the fixture's
    // home and support folder), then starts the browser showing `endereco`. The installed
    // browser names, or an empty list when it did not start.
    QStringList iniciar(const QString& endereco = QStringLiteral("about:blank"));

    QProcess& processo() { return m_p; }
    QString node() const { return m_node; }
    QString ponte() const; // the installed ponte.cjs
    // The running bridge hosts (their command line names ponte.cjs).
    QList<qint64> hosts() const;

    // What the person (or the browser itself) does, done through the browser's own debugging
    // port: evaluates `expressao` in the extension's service worker, where the extension API
    // is, and gives its value (a promise is awaited). On any error it records a test failure
    // (check QTest::currentTestFailed()) and gives an undefined value.
    QJsonValue naExtensao(const QString& expressao);

private:
    QString m_chromium;
    QString m_node;
    QString m_perfil;
    QProcess m_p;
    qint64 m_grupo = 0;
    QString m_depurador; // the service worker's WebSocket address, found on first use
};
