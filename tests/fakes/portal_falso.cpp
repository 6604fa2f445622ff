/*
 * Runs a private D-Bus daemon and serves the desktop portal's settings interface on it, so
 * color-scheme reads and change signals can be tested away from the session bus. The constructor
 * starts the daemon, connects, then publishes a Servico; a step that fails leaves its reason in
 * m_erro. The setters work through m_servico, so they need a constructor that got past the
 * connection.
 */
#include "fakes/portal_falso.h"

#include "support/esperar.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QHash>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kAparencia = u"org.freedesktop.appearance"_s;
const QString kEsquema = u"color-scheme"_s;
} // namespace

// Q_OBJECT in a .cpp file needs the .moc include at the end. The class info gives the D-Bus
// interface name clients call, in place of one derived from the class.
class PortalFalso::Servico : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QHash<std::pair<QString, QString>, QVariant> valores;

public slots:
    QDBusVariant Read(const QString& espaco, const QString& chave) {
        const auto valor = valores.constFind({espaco, chave});
        if (valor == valores.cend()) {
            // Once an error reply is sent, Qt ignores the slot's return value, so the empty
            // variant below never reaches the caller.
            sendErrorReply(u"org.freedesktop.portal.Error.NotFound"_s, u"no such setting"_s);
            return {};
        }
        // The portal wraps the value once more, for its first callers.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*valor)));
    }

signals:
    // The value is wrapped once here but twice in Read(): a scheme of 1 arrives as variant(1) in
    // the signal and variant(variant(1)) in the reply.
    void SettingChanged(const QString& espaco, const QString& chave, const QDBusVariant& valor);
};

PortalFalso::PortalFalso(const QString& pasta, std::optional<uint> esquema) {
    const QString dbus = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (dbus.isEmpty()) {
        m_erro = u"ausente"_s;
        return;
    }
    m_endereco = u"unix:path="_s + pasta + u"/barramento-do-portal"_s;
    m_barramento = std::make_unique<FilhoSozinho>(dbus, argumentosDoBarramento(m_endereco));
    if (m_barramento->pid() == 0 || !barramentoPronto(m_barramento->processo(), 20000)) {
        m_erro = u"dbus-daemon did not start: "_s +
                 QString::fromLocal8Bit(m_barramento->processo().readAllStandardError());
        return;
    }

    // Qt keeps bus connections by name, and the object's address keeps two live fakes from sharing
    // one.
    m_conexao = u"portal-falso-%1"_s.arg(reinterpret_cast<quintptr>(this));
    QDBusConnection c = QDBusConnection::connectToBus(m_endereco, m_conexao);
    if (!c.isConnected()) {
        m_erro = u"cannot connect to the private bus: "_s + c.lastError().message();
        return;
    }
    m_servico = new Servico;
    m_servico->setParent(this);
    // Without a scheme nothing is stored and Read() answers NotFound, like a desktop that lacks
    // the setting. Keeping it a uint gives the D-Bus type "u".
    if (esquema)
        m_servico->valores.insert({kAparencia, kEsquema}, QVariant::fromValue(*esquema));
    // The object is registered before the name, so it can already answer when clients see the
    // service appear.
    if (!c.registerObject(u"/org/freedesktop/portal/desktop"_s, m_servico,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !c.registerService(u"org.freedesktop.portal.Desktop"_s))
        m_erro = u"cannot serve the portal: "_s + c.lastError().message();
}

// The body runs before the members are destroyed, so the connection closes while the daemon is
// still held.
PortalFalso::~PortalFalso() {
    if (!m_conexao.isEmpty())
        QDBusConnection::disconnectFromBus(m_conexao);
}

void PortalFalso::mudarEsquema(uint valor) {
    mudar(kAparencia, kEsquema, QVariant::fromValue(valor));
}

// Only announces the change: nothing is stored, so Read() keeps its earlier answer.
void PortalFalso::mudarOutro(const QString& espaco, const QString& chave, uint valor) {
    emit m_servico->SettingChanged(espaco, chave, QDBusVariant(QVariant::fromValue(valor)));
}

// Stores without a signal, so a client notices only when it reads again.
void PortalFalso::definir(const QString& espaco, const QString& chave, const QVariant& valor) {
    m_servico->valores.insert({espaco, chave}, valor);
}

void PortalFalso::mudar(const QString& espaco, const QString& chave, const QVariant& valor) {
    // Stored before the signal, so a client that reads again on hearing it gets the new value.
    definir(espaco, chave, valor);
    emit m_servico->SettingChanged(espaco, chave, QDBusVariant(valor));
}

#include "portal_falso.moc"
