/*
 * Runs a voice conversation from microphone to service. Starting asks for permission, prepares the
 * speaker, begins capture and only then opens the WebSocket; captured pieces pass through the
 * resampler and the gate, and the frames let out are sent as JSON, or queued while pronto is
 * false. A timer chooses the visible state and puts an idle session to sleep, from which speech
 * connects it again. The object can be ended or deleted during a co_await, so the coroutines test
 * their guard before they touch members again.
 */
#include "voz/sessao_voz.h"

#include "base/assincrono.h"
#include "base/json_ordenado.h"
#include "base/nomes.h"
#include "base/relogio.h"
#include "nucleo/leitura_json.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto fechamentoNormal = QWebSocketProtocol::CloseCodeNormal; // 1000

const TabelaDeNomes<EstadoVoz>& nomesDeEstado() {
    static const TabelaDeNomes<EstadoVoz> nomes{
        {EstadoVoz::desligado, u"desligado"_s}, {EstadoVoz::conectando, u"conectando"_s},
        {EstadoVoz::parado, u"parado"_s},       {EstadoVoz::ouvindo, u"ouvindo"_s},
        {EstadoVoz::falando, u"falando"_s},     {EstadoVoz::trabalhando, u"trabalhando"_s},
        {EstadoVoz::dormindo, u"dormindo"_s},   {EstadoVoz::encerrado, u"encerrado"_s}};
    return nomes;
}

// The address carries the person's microphone: encrypted, or plain only to this machine
// (tests and local development).
bool enderecoAceito(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"wss"_s)
        return true;
    if (url.scheme() != u"ws"_s)
        return false;
    if (url.host() == u"localhost"_s)
        return true;
    const QHostAddress endereco(url.host());
    return !endereco.isNull() && endereco.isLoopback();
}

// An address for a debug line: its query may carry a credential.
QByteArray paraLinha(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toUtf8();
}

} // namespace

QString textoDe(EstadoVoz estado) {
    return u"EstadoVoz."_s + nomesDeEstado().nome(estado);
}

SessaoVoz::SessaoVoz(Abrir abrir, std::unique_ptr<EntradaDeAudio> microfone,
                     std::unique_ptr<SaidaDeAudio> altoFalante, QObject* pai)
    : QObject(pai), ultimaAtividade(Relogio::agora()), m_abrir(std::move(abrir)),
      m_microfone(std::move(microfone)), m_altoFalante(std::move(altoFalante)) {
    m_coracao.setTimerType(Qt::PreciseTimer);
    connect(&m_coracao, &QTimer::timeout, this, &SessaoVoz::_bater);
}

SessaoVoz::~SessaoVoz() {
    descartada = true;
    encerrada = true;
    m_coracao.stop();
    disconnect(m_assinaturaMic);
    disconnect(m_assinaturaQuedaMic);
    if (m_ws) {
        // The slots are cut before the close, so no signal from it calls into an object being
        // destroyed. The socket is a child of the session and goes with it.
        QWebSocket* ws = m_ws;
        m_ws = nullptr;
        ws->disconnect(this);
        ws->close(fechamentoNormal);
    }
}

QCoro::Task<> SessaoVoz::iniciar() {
    // A second call during or after the start returns here, and so does one made once encerrada is
    // set.
    if (estado != EstadoVoz::desligado || encerrada)
        co_return;
    auto vivo = guarda(this);
    _mudarEstado(EstadoVoz::conectando);

    // Stays false if the request throws, so an error ends the same way as a refusal.
    bool permitido = false;
    try {
        permitido = co_await m_microfone->pedirPermissao();
    } catch (const std::exception& e) {
        qInfo("voz: permissão do microfone falhou: %s", e.what());
    }
    // The guard must come first: with the object gone, reading encerrada would touch freed memory.
    if (!vivo || encerrada)
        co_return;
    if (!permitido) {
        _falhar(u"microfone"_s);
        co_return;
    }

    try {
        co_await m_altoFalante->preparar();
        if (!vivo || encerrada)
            co_return;
        m_altoFalante->tocarAbertura();
    } catch (const std::exception& e) {
        if (!vivo || encerrada)
            co_return;
        qInfo("voz: alto-falante não abriu: %s", e.what());
        _falhar(u"audio"_s);
        co_return;
    }

    try {
        co_await m_microfone->comecar();
    } catch (const std::exception& e) {
        if (!vivo || encerrada)
            co_return;
        qInfo("voz: microfone não abriu: %s", e.what());
        _falhar(u"microfone"_s);
        co_return;
    }
    if (!vivo || encerrada)
        co_return;
    // Must exist before pieces arrive, since _receberMic drops them while there is no resampler.
    m_reamostrador.emplace();
    m_assinaturaMic =
        connect(m_microfone.get(), &EntradaDeAudio::pedaco, this, &SessaoVoz::_receberMic);
    m_assinaturaQuedaMic =
        connect(m_microfone.get(), &EntradaDeAudio::caiu, this,
                [](const QString& e) { qInfo("voz: microfone caiu: %s", qPrintable(e)); });

    m_coracao.start(periodoDoCoracao);
    co_await _conectarSessao();
}

QCoro::Task<> SessaoVoz::_conectarSessao() {
    if (encerrada)
        co_return;
    auto vivo = guarda(this);
    // Set before the first wait, so that _receberMic no longer sees dormindo and does not start a
    // second connection if the gate opens again meanwhile.
    _mudarEstado(EstadoVoz::conectando);

    AberturaVoz abertura;
    try {
        abertura = co_await m_abrir();
    } catch (const FalhaAoAbrir& f) {
        if (!vivo || encerrada)
            co_return;
        _falhar(f.codigo(), f.liberaEm);
        co_return;
    } catch (const std::exception& e) {
        if (!vivo || encerrada)
            co_return;
        qInfo("voz: abrir falhou: %s", e.what());
        _falhar(u"rede"_s);
        co_return;
    }
    if (!vivo || encerrada)
        co_return;

    const QUrl url(abertura.ws);
    if (!enderecoAceito(url)) {
        qInfo("voz: WebSocket não abriu: endereço recusado (%s)", paraLinha(url).constData());
        _falhar(u"rede"_s);
        co_return;
    }

    auto* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    QPointer<QWebSocket> novo = ws;
    PrimeiroDe corrida;
    // The number tells the outcome: 0 connected, 1 error, 2 disconnected, 3 out of time. All are
    // registered before open so that an early signal is not missed.
    corrida.sinal(0, ws, &QWebSocket::connected);
    corrida.sinal(1, ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error));
    corrida.sinal(2, ws, &QWebSocket::disconnected);
    corrida.prazo(3, limiteDeConexao);
    ws->open(url);
    const int vencedor = co_await corrida;
    if (!vivo)
        co_return;
    if (!novo)
        co_return;
    if (vencedor != 0) {
        const QString motivo = vencedor == 3 ? u"tempo esgotado"_s : ws->errorString();
        ws->disconnect(this);
        ws->abort();
        ws->deleteLater();
        if (encerrada)
            co_return;
        qInfo("voz: WebSocket não abriu: %s", qPrintable(motivo));
        _falhar(u"rede"_s);
        co_return;
    }
    // The session ended during the wait. _fecharWs could not reach this socket, which becomes m_ws
    // only further down, so it is closed here.
    if (encerrada) {
        ws->close(fechamentoNormal);
        connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
        co_return;
    }

    milliPorCredito = abertura.milliPorCredito;
    m_voz = abertura.voz;
    // A socket of an earlier attempt never stays beside the new one.
    if (m_ws)
        _fecharWs();
    // Assigned before _escutar because the handlers compare their socket with m_ws.
    m_ws = ws;
    pronto = false;
    _escutar(ws);
    _enviarSetup(ws);
}

void SessaoVoz::_escutar(QWebSocket* ws) {
    connect(ws, &QWebSocket::textMessageReceived, this,
            [this, ws](const QString& texto) { _receberWs(ws, texto.toUtf8(), false); });
    connect(ws, &QWebSocket::binaryMessageReceived, this,
            [this, ws](const QByteArray& dados) { _receberWs(ws, dados, true); });
    connect(ws, &QWebSocket::disconnected, this, [this, ws] { _aoFechar(ws); });
    connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this, ws](QAbstractSocket::SocketError) {
                // One failure can bring both error and disconnected. The first clears m_ws, so the
                // second, like a late signal from a replaced socket, is ignored.
                if (ws != m_ws)
                    return;
                qInfo("voz: WebSocket com erro: %s", qPrintable(ws->errorString()));
                _aoFechar(ws);
            });
}

void SessaoVoz::_enviarSetup(QWebSocket* ws) {
    // Written straight to the socket: _enviar would put it in the queue, as pronto is still false.
    JsonOrdenado setup = JsonOrdenado::objeto();
    setup.com(u"voz"_s, m_voz);
    if (retomar)
        setup.com(u"retomar"_s, *retomar);
    setup.com(u"cumprimentar"_s, !jaCumprimentou);
    JsonOrdenado mensagem = JsonOrdenado::objeto();
    mensagem.com(u"setup"_s, setup);
    ws->sendTextMessage(QString::fromUtf8(mensagem.compacto()));
}

void SessaoVoz::_enviar(const QJsonObject& mensagem) {
    const QByteArray texto = QJsonDocument(mensagem).toJson(QJsonDocument::Compact);
    if (m_ws && pronto) {
        m_ws->sendTextMessage(QString::fromUtf8(texto));
        return;
    }
    // Without a ready connection the newest messages are kept and the oldest dropped, so a long
    // wait costs the start of the speech, not its end.
    fila.push_back(texto);
    while (int(fila.size()) > limiteDaFila)
        fila.pop_front();
}

void SessaoVoz::_enviarAudio(const QByteArray& quadro) {
    const QJsonObject audio{{u"data"_s, QString::fromLatin1(quadro.toBase64())},
                            {u"mimeType"_s, u"audio/pcm;rate=16000"_s}};
    _enviar({{u"realtimeInput"_s, QJsonObject{{u"audio"_s, audio}}}});
}

void SessaoVoz::_receberMic(const QByteArray& pedaco) {
    if (!micLigado || encerrada || !m_reamostrador)
        return;
    const QList<QByteArray> quadros = m_reamostrador->alimentar(pedaco);
    for (const QByteArray& quadro : quadros) {
        const bool tocando = m_altoFalante->tocando();
        // The gate receives a quarter of the speaker's level, so its 0.01 limit for learning the
        // echo ratio is passed when the level here exceeds 0.04.
        const PassoDoPortao passo = m_portao.alimentar(quadro, tocando, m_altoFalante->nivel() / 4);
        if (passo.abriuAgora) {
            ultimaAtividade = Relogio::agora();
            // Speech wakes a session that sleeps or lost its connection.
            if (estado == EstadoVoz::dormindo && !m_ws && !encerrada) {
                nota.reset();
                rodarSolto(_conectarSessao(), u"voz"_s);
            }
        }
        // When speech has just woken the session the socket is not ready, so the pre-roll and the
        // frames after it wait in the queue.
        for (const QByteArray& solto : passo.quadros)
            _enviarAudio(solto);
        // Refreshed on every frame while the gate is open, so a long utterance does not count as
        // idle time.
        if (m_portao.aberto())
            ultimaAtividade = Relogio::agora();
    }
}

void SessaoVoz::_bater() {
    QPointer<SessaoVoz> vivo = this;
    _vigiarObra();
    // The listener may have ended or even deleted the session.
    if (!vivo || encerrada || !m_ws || !pronto)
        return;
    const bool tocando = m_altoFalante->tocando();
    // The first match wins: an obra hides speaking, and speaking hides listening.
    if (obra)
        _mudarEstado(EstadoVoz::trabalhando);
    else if (tocando)
        _mudarEstado(EstadoVoz::falando);
    else if (m_portao.aberto())
        _mudarEstado(EstadoVoz::ouvindo);
    else
        _mudarEstado(EstadoVoz::parado);
    if (tocando || m_portao.aberto())
        return;
    if (ultimaAtividade.msecsTo(Relogio::agora()) > ociosoParaDormir.count())
        _dormir();
}

void SessaoVoz::_vigiarObra() {
    if (!obra || obra->entregue)
        return;
    // Normal delivery needs a finished turn, a silent speaker, the minimum wait and a final text.
    // Past limiteDaEntrega it goes ahead without them, with the original request if there is no
    // final text.
    const qint64 desde = obra->inicio.msecsTo(Relogio::agora());
    const bool prontoParaEntregar = obra->turnos >= 1 && !m_altoFalante->tocando() &&
                                    desde > esperaDaEntrega.count() && obra->textoFinal.has_value();
    if (!prontoParaEntregar && desde <= limiteDaEntrega.count())
        return;
    // Handed on once, whether or not anyone listens.
    obra->entregue = true;
    // A copy, because aoPedido may delete the session and obra with it.
    const QString texto = obra->textoFinal.value_or(obra->pedido);
    if (aoPedido)
        aoPedido(texto);
}

void SessaoVoz::_dormir() {
    // Only the socket and the playback stop. The microphone, the gate and the timer go on, which
    // is what lets speech wake the session.
    _fecharWs();
    m_altoFalante->calar();
    nota = u"dormindo"_s;
    _mudarEstado(EstadoVoz::dormindo);
}

void SessaoVoz::alternarMic() {
    micLigado = !micLigado;
    if (!micLigado) {
        // The service hears the end of the speech instead of a cut.
        if (m_portao.aberto()) {
            // Sent before zerar, which closes the gate: 18 frames of 40 ms, or 720 ms of silence,
            // as in a normal close.
            const QByteArray silencio(PortaoDeVoz::bytesPorQuadro, '\0');
            for (int i = 0; i < PortaoDeVoz::quadrosDeSilencio; ++i)
                _enviarAudio(silencio);
        }
        m_portao.zerar();
    }
    _notificar();
}

double SessaoVoz::nivelVoce() const {
    if (!micLigado || !m_portao.aberto())
        return 0;
    // A smoothed level of 0.05 shows as 0.6; from about 0.083 up the meter is full.
    return std::min(1.0, 12 * m_portao.suavizado());
}

double SessaoVoz::nivelOrvi() const {
    return m_altoFalante->nivel();
}

void SessaoVoz::_falhar(const QString& codigo, std::optional<qint64> liberaEmDaFalha) {
    // The error fields are filled before the state changes, because _mudarEstado emits mudou and
    // listeners may read them at once. With encerrada set, a coroutine still waiting stops at its
    // next check.
    erro = codigo;
    liberaEm = liberaEmDaFalha;
    encerrada = true;
    _desligarTudo();
    _mudarEstado(EstadoVoz::encerrado);
    _notificar();
}

void SessaoVoz::_terminar(const QString& motivo, const QString& mensagem) {
    fim = motivo;
    fimMensagem = mensagem;
    encerrada = true;
    _desligarTudo();
    _mudarEstado(EstadoVoz::encerrado);
}

void SessaoVoz::_desligarTudo() {
    m_coracao.stop();
    // Cut before the microphone is told to stop, so that its last pieces do not reach the gate.
    // The stop itself runs loose, as this method cannot wait for it.
    disconnect(m_assinaturaMic);
    disconnect(m_assinaturaQuedaMic);
    rodarSolto(m_microfone->parar(), u"voz"_s);
    _fecharWs();
    fila.clear();
    m_altoFalante->calar();
    m_portao.zerar();
}

void SessaoVoz::_fecharWs() {
    QPointer<QWebSocket> ws = m_ws;
    m_ws = nullptr;
    pronto = false;
    if (!ws)
        return;
    // A deliberate close must not reach _aoFechar, which would report it as a lost connection. The
    // deleteLater connections below have the socket itself as receiver and are made after this
    // cut.
    ws->disconnect(this);
    ws->close(fechamentoNormal);
    // Gone once the peer has answered the close, or soon in any case.
    connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
    QTimer::singleShot(std::chrono::seconds(2), ws, &QObject::deleteLater);
}

void SessaoVoz::_aoFechar(QWebSocket* ws) {
    if (ws != m_ws)
        return;
    m_ws = nullptr;
    pronto = false;
    ws->disconnect(this);
    ws->deleteLater();
    if (!encerrada) {
        // A lost connection ends in dormindo, not encerrado, so the next speech opens a new one.
        // The note is set first because the state change notifies.
        m_altoFalante->calar();
        nota = u"caiu"_s;
        _mudarEstado(EstadoVoz::dormindo);
    }
    _notificar();
}

QCoro::Task<> SessaoVoz::encerrar() {
    auto vivo = guarda(this);
    encerrada = true;
    _desligarTudo();
    co_await m_microfone->descartar();
    if (!vivo)
        co_return;
    co_await m_altoFalante->descartar();
    if (!vivo)
        co_return;
    // encerrada stays set, so iniciar still returns at once although the state is desligado again.
    estado = EstadoVoz::desligado;
    _notificar();
}

void SessaoVoz::dispose() {
    // Set first, so the shutdown emits no mudou. Unlike encerrar, this returns without waiting for
    // the devices.
    descartada = true;
    encerrada = true;
    _desligarTudo();
}

void SessaoVoz::_mudarEstado(EstadoVoz novo) {
    // _bater asks for a state on each beat; without this test listeners would be notified every
    // time.
    if (estado == novo)
        return;
    estado = novo;
    _notificar();
}

void SessaoVoz::_notificar() {
    if (!descartada)
        emit mudou();
}
