#include "plataforma/seletor_de_pasta.h"

#include "base/assincrono.h"
#include "base/diagnostico.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>

#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kServicoDoSeletor = u"org.freedesktop.portal.Desktop"_s;
const QString kCaminhoDoSeletor = u"/org/freedesktop/portal/desktop"_s;
const QString kInterfaceDoSeletor = u"org.freedesktop.portal.FileChooser"_s;
const QString kInterfaceDoPedido = u"org.freedesktop.portal.Request"_s;

// The session bus as libdbus would find it, read anew at each call (libdbus keeps the first
// address it saw for the rest of the process).
std::optional<QString> barramentoDaSessaoDoSeletor() {
    const QString variavel = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!variavel.isEmpty())
        return variavel;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + u"/bus"_s))
        return u"unix:path="_s + runtime + u"/bus"_s;
    return std::nullopt;
}

// The request object the portal will answer on: its path is made of our unique name and the
// token we chose, so it can be listened to before the call (the answer may come first).
QString caminhoDoPedido(const QString& nomeUnico, const QString& token) {
    QString remetente = nomeUnico;
    if (remetente.startsWith(u':'))
        remetente.remove(0, 1);
    remetente.replace(u'.', u'_');
    return u"/org/freedesktop/portal/desktop/request/"_s + remetente + u'/' + token;
}

// A call's answer, or an invalid message when none came within `limite` (QtDBus ends the
// call at its own limit; the race only guards against it not doing so).
QCoro::Task<QDBusMessage> respostaDaChamadaAoPortal(QDBusPendingCall chamada,
                                                    std::chrono::milliseconds limite) {
    QDBusPendingCallWatcher espera(chamada);
    if (!espera.isFinished()) {
        PrimeiroDe corrida;
        corrida.sinal(0, &espera, &QDBusPendingCallWatcher::finished);
        corrida.prazo(1, limite + std::chrono::seconds(5));
        co_await corrida;
    }
    co_return espera.isFinished() ? espera.reply() : QDBusMessage();
}

} // namespace

namespace Plataforma {

// Receives the request's "Response": QtDBus delivers signals only to slots named by string.
class RespostaDoSeletor : public QObject {
    Q_OBJECT
public:
    std::optional<uint> codigo;
    QVariantMap resultados;
    bool portalSaiu = false;

public slots:
    void responder(uint c, const QVariantMap& r) {
        if (codigo)
            return;
        codigo = c;
        resultados = r;
        emit chegou();
    }
    void sair() {
        portalSaiu = true;
        emit chegou();
    }

signals:
    void chegou();
};

QCoro::Task<EscolhaDePasta> escolherPastaPeloPortal(PedidoDePasta pedido,
                                                    std::chrono::milliseconds limiteDaChamada,
                                                    std::chrono::milliseconds limiteDaResposta) {
    const std::optional<QString> endereco = barramentoDaSessaoDoSeletor();
    if (!endereco)
        co_return EscolhaDePasta{};
    static QAtomicInt serie;
    const QString nome = u"tolvendo-seletor-%1"_s.arg(serie.fetchAndAddRelaxed(1));
    QDBusConnection barramento = QDBusConnection::connectToBus(*endereco, nome);
    const auto desligar = qScopeGuard([&nome] { QDBusConnection::disconnectFromBus(nome); });
    if (!barramento.isConnected())
        co_return EscolhaDePasta{};

    const QString token = u"tolvendo%1"_s.arg(QRandomGenerator::system()->generate());
    QString caminho = caminhoDoPedido(barramento.baseService(), token);
    RespostaDoSeletor resposta;
    const auto ouvir = [&](const QString& c) {
        return barramento.connect(kServicoDoSeletor, c, kInterfaceDoPedido, u"Response"_s,
                                  &resposta, SLOT(responder(uint, QVariantMap)));
    };
    if (!ouvir(caminho)) {
        anotarDiagnostico(u"seletor de pasta: não deu para ouvir o portal"_s);
        co_return EscolhaDePasta{};
    }

    // Watched from before the call: the portal may leave at any moment after it.
    QDBusServiceWatcher vigia(kServicoDoSeletor, barramento,
                              QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&vigia, &QDBusServiceWatcher::serviceUnregistered, &resposta,
                     &RespostaDoSeletor::sair);

    QVariantMap opcoes{{u"handle_token"_s, token},
                       {u"directory"_s, true},
                       {u"modal"_s, true},
                       {u"multiple"_s, false}};
    if (!pedido.rotuloDoBotao.isEmpty())
        opcoes.insert(u"accept_label"_s, pedido.rotuloDoBotao);
    // A byte string ending in NUL, as the portal takes file names.
    if (!pedido.inicio.isEmpty())
        opcoes.insert(u"current_folder"_s, QFile::encodeName(pedido.inicio) + '\0');
    QDBusMessage chamada = QDBusMessage::createMethodCall(kServicoDoSeletor, kCaminhoDoSeletor,
                                                          kInterfaceDoSeletor, u"OpenFile"_s);
    chamada << pedido.janelaPai << pedido.titulo << opcoes;
    // Named, not temporaries of the co_await expression: GCC 12 destroys those twice.
    QDBusPendingCall chamou =
        barramento.asyncCall(chamada, static_cast<int>(limiteDaChamada.count()));
    const QDBusMessage aberto = co_await respostaDaChamadaAoPortal(chamou, limiteDaChamada);
    if (aberto.type() != QDBusMessage::ReplyMessage || aberto.arguments().isEmpty()) {
        anotarDiagnostico(u"seletor de pasta: sem o portal ("_s + aberto.errorName() + u')');
        co_return EscolhaDePasta{};
    }
    // Portals before version 0.9 chose the request's path themselves.
    const QString devolvido =
        qvariant_cast<QDBusObjectPath>(aberto.arguments().constFirst()).path();
    if (!devolvido.isEmpty() && devolvido != caminho) {
        caminho = devolvido;
        ouvir(caminho);
    }

    if (!resposta.codigo && !resposta.portalSaiu) {
        PrimeiroDe corrida;
        corrida.sinal(0, &resposta, &RespostaDoSeletor::chegou);
        corrida.prazo(1, limiteDaResposta);
        co_await corrida;
    }
    if (!resposta.codigo && resposta.portalSaiu) {
        anotarDiagnostico(u"seletor de pasta: o portal saiu com o seletor aberto"_s);
        co_return EscolhaDePasta{};
    }
    if (!resposta.codigo) {
        anotarDiagnostico(u"seletor de pasta: ficou aberto tempo demais; fechado"_s);
        // Awaited: the connection closes when this ends, and would drop it unsent.
        QDBusPendingCall fechar =
            barramento.asyncCall(QDBusMessage::createMethodCall(kServicoDoSeletor, caminho,
                                                                kInterfaceDoPedido, u"Close"_s),
                                 static_cast<int>(limiteDaChamada.count()));
        const QDBusMessage fechado = co_await respostaDaChamadaAoPortal(fechar, limiteDaChamada);
        if (fechado.type() != QDBusMessage::ReplyMessage)
            anotarDiagnostico(u"seletor de pasta: o portal não fechou o seletor ("_s +
                              fechado.errorName() + u')');
        co_return EscolhaDePasta{EscolhaDePasta::cancelada, {}};
    }

    // 0: picked; 1: cancelled by the person; 2: ended another way, which counts as cancelled.
    if (*resposta.codigo != 0) {
        if (*resposta.codigo != 1)
            anotarDiagnostico(
                u"seletor de pasta: o portal encerrou com %1"_s.arg(*resposta.codigo));
        co_return EscolhaDePasta{EscolhaDePasta::cancelada, {}};
    }
    const QStringList uris = resposta.resultados.value(u"uris"_s).toStringList();
    const QUrl uri = uris.isEmpty() ? QUrl() : QUrl(uris.constFirst());
    if (!uri.isLocalFile() || uri.toLocalFile().isEmpty()) {
        anotarDiagnostico(u"seletor de pasta: resposta sem pasta local"_s);
        co_return EscolhaDePasta{EscolhaDePasta::cancelada, {}};
    }
    co_return EscolhaDePasta{EscolhaDePasta::escolhida, uri.toLocalFile()};
}

QString identificadorParaOPortal(QWindow* janela) {
    if (!janela || QGuiApplication::platformName() != u"xcb"_s)
        return {};
    return u"x11:"_s + QString::number(janela->winId(), 16);
}

} // namespace Plataforma

#include "seletor_de_pasta_linux.moc"
