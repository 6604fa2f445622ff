#include "plataforma/preferencias_do_desktop.h"

#include "base/diagnostico.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFileInfo>

#include <functional>
#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// The XDG desktop portal's settings: every desktop that has a portal answers the same
// question, whatever its own settings store.
const QString kServico = u"org.freedesktop.portal.Desktop"_s;
const QString kCaminho = u"/org/freedesktop/portal/desktop"_s;
const QString kInterface = u"org.freedesktop.portal.Settings"_s;
const QString kAparencia = u"org.freedesktop.appearance"_s;
const QString kEsquema = u"color-scheme"_s;

// The session bus as libdbus would find it. Connecting by address rather than through
// QDBusConnection::sessionBus() reads the variable anew for each reader: libdbus keeps the
// first address it saw for the rest of the process.
std::optional<QString> enderecoDaSessao() {
    const QString variavel = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!variavel.isEmpty())
        return variavel;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + u"/bus"_s))
        return u"unix:path="_s + runtime + u"/bus"_s;
    return std::nullopt;
}

// "Read" wraps the value in a second variant (kept so for its old callers); unwrap any depth.
QVariant desembrulhar(QVariant valor) {
    while (valor.metaType() == QMetaType::fromType<QDBusVariant>())
        valor = qvariant_cast<QDBusVariant>(valor).variant();
    return valor;
}

// color-scheme: 0 no preference, 1 prefers dark, 2 prefers light.
bool esquemaClaroDe(const QVariant& valor) {
    bool ok = false;
    const uint n = desembrulhar(valor).toUInt(&ok);
    return ok && n == 2;
}

std::optional<bool> esquemaDaVariavel() {
    const QString v =
        qEnvironmentVariable(Plataforma::PreferenciasDoDesktop::variavelDoEsquema).trimmed();
    if (v == u"claro"_s)
        return true;
    if (v == u"escuro"_s)
        return false;
    return std::nullopt;
}

} // namespace

namespace Plataforma {

// Receives the portal's change signal: QtDBus delivers signals only to slots named by string.
class OuvinteDoPortal : public QObject {
    Q_OBJECT
public:
    explicit OuvinteDoPortal(std::function<void(const QString&, const QString&, const QVariant&)> f,
                             QObject* pai)
        : QObject(pai), m_f(std::move(f)) {}

public slots:
    void mudou(const QString& espaco, const QString& chave, const QDBusVariant& valor) {
        m_f(espaco, chave, valor.variant());
    }

private:
    std::function<void(const QString&, const QString&, const QVariant&)> m_f;
};

struct PreferenciasDoDesktop::Estado {
    bool claro = false;
    bool lido = false;
    // A change signal is newer than the first read's answer, which then is dropped.
    bool mudouAntesDaLeitura = false;
    std::optional<QString> conexao;
};

PreferenciasDoDesktop::PreferenciasDoDesktop(std::chrono::milliseconds limite, QObject* pai)
    : QObject(pai), m_estado(std::make_unique<Estado>()) {
    if (const std::optional<bool> fixo = esquemaDaVariavel()) {
        m_estado->claro = *fixo;
        m_estado->lido = true;
        return;
    }
    const std::optional<QString> endereco = enderecoDaSessao();
    if (!endereco) {
        m_estado->lido = true;
        return;
    }
    static QAtomicInt serie;
    const QString nome = u"tolvendo-preferencias-%1"_s.arg(serie.fetchAndAddRelaxed(1));
    QDBusConnection barramento = QDBusConnection::connectToBus(*endereco, nome);
    m_estado->conexao = nome;
    if (!barramento.isConnected()) {
        m_estado->lido = true;
        return;
    }

    auto aplicar = [this](bool claro) {
        if (std::exchange(m_estado->claro, claro) != claro)
            emit mudou();
    };
    auto* ouvinte = new OuvinteDoPortal(
        [this, aplicar](const QString& espaco, const QString& chave, const QVariant& valor) {
            if (espaco != kAparencia || chave != kEsquema)
                return;
            if (!m_estado->lido)
                m_estado->mudouAntesDaLeitura = true;
            m_estado->lido = true;
            aplicar(esquemaClaroDe(valor));
        },
        this);
    // QtDBus matches the slot's parameters by type name, and QDBusVariant's name is known
    // only once the type is registered: without this the first connect of a run can fail.
    qRegisterMetaType<QDBusVariant>();
    // Listen first, then read: a change between the two is not lost.
    if (!barramento.connect(kServico, kCaminho, kInterface, u"SettingChanged"_s, ouvinte,
                            SLOT(mudou(QString, QString, QDBusVariant))))
        anotarDiagnostico(u"desktop: mudanças do esquema de cores não serão seguidas"_s);

    QDBusMessage pergunta =
        QDBusMessage::createMethodCall(kServico, kCaminho, kInterface, u"Read"_s);
    pergunta << kAparencia << kEsquema;
    auto* espera = new QDBusPendingCallWatcher(
        barramento.asyncCall(pergunta, static_cast<int>(limite.count())), this);
    connect(espera, &QDBusPendingCallWatcher::finished, this,
            [this, aplicar](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (std::exchange(m_estado->mudouAntesDaLeitura, false))
                    return;
                m_estado->lido = true;
                // No portal, or one without the key: the default stays.
                const QDBusMessage resposta = w->reply();
                if (resposta.type() == QDBusMessage::ReplyMessage &&
                    !resposta.arguments().isEmpty())
                    aplicar(esquemaClaroDe(resposta.arguments().constFirst()));
            });
}

PreferenciasDoDesktop::~PreferenciasDoDesktop() {
    if (m_estado->conexao)
        QDBusConnection::disconnectFromBus(*m_estado->conexao);
}

PreferenciasDoDesktop& PreferenciasDoDesktop::eu() {
    static auto* unico = new PreferenciasDoDesktop();
    return *unico;
}

bool PreferenciasDoDesktop::esquemaClaro() const {
    return m_estado->claro;
}

bool PreferenciasDoDesktop::lido() const {
    return m_estado->lido;
}

} // namespace Plataforma

#include "preferencias_do_desktop_linux.moc"
