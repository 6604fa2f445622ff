#include "plataforma/preferencias_do_desktop.h"

#include "base/diagnostico.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFileInfo>

#include <algorithm>
#include <array>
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
const QString kNamespaceDaAparencia = u"org.freedesktop.appearance"_s;
const QString kGnome = u"org.gnome.desktop.interface"_s;

// The settings read, by their place in PreferenciasDoDesktop::Estado::chaves.
enum Chave { esquema, movimento, animacoesDoGnome, quantasChaves };

struct ChaveDoPortal {
    QString espaco;
    QString nome;
};
const std::array<ChaveDoPortal, quantasChaves> kChaves{{
    // 0 no preference, 1 prefers dark, 2 prefers light.
    {kNamespaceDaAparencia, u"color-scheme"_s},
    // 0 no preference, 1 reduced motion (newer portals).
    {kNamespaceDaAparencia, u"reduced-motion"_s},
    // GNOME's own switch, which its portal back-end passes on: false asks for no animations.
    {kGnome, u"enable-animations"_s},
}};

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

std::optional<uint> numeroDe(const std::optional<QVariant>& valor) {
    if (!valor)
        return std::nullopt;
    bool ok = false;
    const uint n = valor->toUInt(&ok);
    return ok ? std::optional<uint>(n) : std::nullopt;
}

// A variable that takes one of two words: true for `sim`, false for `nao`, none otherwise.
std::optional<bool> variavel(const char* nome, const QString& sim, const QString& nao) {
    const QString v = qEnvironmentVariable(nome).trimmed();
    if (v == sim)
        return true;
    if (v == nao)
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
    struct Lida {
        std::optional<QVariant> valor; // none: the desktop has no such setting
        bool lida = false;
        // A change signal is newer than the first read's answer, which then is dropped.
        bool mudouAntesDaLeitura = false;
    };
    std::array<Lida, quantasChaves> chaves;
    std::optional<bool> esquemaFixo;
    std::optional<bool> movimentoFixo;
    std::optional<bool> movimentoDoPrograma;
    bool semBarramento = false;
    std::optional<QString> conexao;

    // What the reader reports, to tell a real change from a repeated value.
    std::pair<bool, std::optional<bool>> visto(const PreferenciasDoDesktop& p) const {
        return {p.esquemaClaro(), p.movimentoReduzido()};
    }
};

PreferenciasDoDesktop::PreferenciasDoDesktop(std::chrono::milliseconds limite, QObject* pai)
    : QObject(pai), m_estado(std::make_unique<Estado>()) {
    m_estado->esquemaFixo = variavel(variavelDoEsquema, u"claro"_s, u"escuro"_s);
    m_estado->movimentoFixo = variavel(variavelDoMovimento, u"reduzido"_s, u"normal"_s);
    if (m_estado->esquemaFixo && m_estado->movimentoFixo) {
        m_estado->semBarramento = true;
        return;
    }
    const std::optional<QString> endereco = enderecoDaSessao();
    if (!endereco) {
        m_estado->semBarramento = true;
        return;
    }
    static QAtomicInt serie;
    const QString nome = u"tolvendo-preferencias-%1"_s.arg(serie.fetchAndAddRelaxed(1));
    QDBusConnection barramento = QDBusConnection::connectToBus(*endereco, nome);
    m_estado->conexao = nome;
    if (!barramento.isConnected()) {
        m_estado->semBarramento = true;
        return;
    }

    // Applies one setting's value and tells listeners when what the reader reports changed.
    auto aplicar = [this](int chave, std::optional<QVariant> valor) {
        const auto antes = m_estado->visto(*this);
        m_estado->chaves[chave].valor = std::move(valor);
        if (m_estado->visto(*this) != antes)
            emit mudou();
    };
    auto* ouvinte = new OuvinteDoPortal(
        [this, aplicar](const QString& espaco, const QString& chave, const QVariant& valor) {
            for (int i = 0; i < quantasChaves; ++i) {
                if (kChaves[i].espaco != espaco || kChaves[i].nome != chave)
                    continue;
                Estado::Lida& lida = m_estado->chaves[i];
                if (!lida.lida)
                    lida.mudouAntesDaLeitura = true;
                lida.lida = true;
                aplicar(i, desembrulhar(valor));
            }
        },
        this);
    // QtDBus matches the slot's parameters by type name, and QDBusVariant's name is known
    // only once the type is registered: without this the first connect of a run can fail.
    qRegisterMetaType<QDBusVariant>();
    // Listen first, then read: a change between the two is not lost.
    if (!barramento.connect(kServico, kCaminho, kInterface, u"SettingChanged"_s, ouvinte,
                            SLOT(mudou(QString, QString, QDBusVariant))))
        anotarDiagnostico(u"desktop: mudanças das preferências não serão seguidas"_s);

    for (int i = 0; i < quantasChaves; ++i) {
        QDBusMessage pergunta =
            QDBusMessage::createMethodCall(kServico, kCaminho, kInterface, u"Read"_s);
        pergunta << kChaves[i].espaco << kChaves[i].nome;
        auto* espera = new QDBusPendingCallWatcher(
            barramento.asyncCall(pergunta, static_cast<int>(limite.count())), this);
        connect(espera, &QDBusPendingCallWatcher::finished, this,
                [this, aplicar, i](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    Estado::Lida& lida = m_estado->chaves[i];
                    if (std::exchange(lida.mudouAntesDaLeitura, false))
                        return;
                    lida.lida = true;
                    // No portal, or one without the key: the default stays.
                    const QDBusMessage resposta = w->reply();
                    if (resposta.type() == QDBusMessage::ReplyMessage &&
                        !resposta.arguments().isEmpty())
                        aplicar(i, desembrulhar(resposta.arguments().constFirst()));
                });
    }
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
    if (m_estado->esquemaFixo)
        return *m_estado->esquemaFixo;
    return numeroDe(m_estado->chaves[esquema].valor) == 2u;
}

std::optional<bool> PreferenciasDoDesktop::movimentoReduzido() const {
    if (m_estado->movimentoFixo)
        return m_estado->movimentoFixo;
    if (m_estado->movimentoDoPrograma)
        return m_estado->movimentoDoPrograma;
    // The portal's own setting, where the desktop has it, speaks for the desktop.
    if (const std::optional<uint> n = numeroDe(m_estado->chaves[movimento].valor))
        return *n == 1;
    const std::optional<QVariant>& gnome = m_estado->chaves[animacoesDoGnome].valor;
    if (gnome && gnome->metaType() == QMetaType::fromType<bool>())
        return !gnome->toBool();
    return std::nullopt;
}

void PreferenciasDoDesktop::fixarMovimentoReduzido(std::optional<bool> reduzido) {
    const auto antes = m_estado->visto(*this);
    m_estado->movimentoDoPrograma = reduzido;
    if (m_estado->visto(*this) != antes)
        emit mudou();
}

bool PreferenciasDoDesktop::lido() const {
    if (m_estado->semBarramento)
        return true;
    return std::all_of(m_estado->chaves.cbegin(), m_estado->chaves.cend(),
                       [](const Estado::Lida& l) { return l.lida; });
}

} // namespace Plataforma

#include "preferencias_do_desktop_linux.moc"
