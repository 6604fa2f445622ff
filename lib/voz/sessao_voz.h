#pragma once

#include "voz/abertura_voz.h"
#include "voz/audio.h"
#include "voz/portao_de_voz.h"
#include "voz/reamostrador.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

enum class EstadoVoz {
    desligado,
    conectando,
    parado,
    ouvindo,
    falando,
    trabalhando,
    dormindo,
    encerrado
};

// "EstadoVoz." and the value's name.
QString textoDe(EstadoVoz estado);

// The request that a tool call of the service's model started.
struct ObraDeVoz {
    QString pedido;
    QDateTime inicio;
    QString id;
    std::optional<QString> textoFinal; // confirmed by the service; preferred over `pedido`
    int turnos = 0;
    bool entregue = false;
};

// One spoken conversation with the assistant, carried by the service: opens a session through
// the function it is given, sends the gated microphone over a WebSocket, plays the assistant's
// speech, keeps both transcripts and the credits debited. Observable: `mudou` is emitted
// synchronously on every change, never after `dispose`.
class SessaoVoz : public QObject {
    Q_OBJECT
public:
    using Abrir = std::function<QCoro::Task<AberturaVoz>()>;

    // Owns the microphone and the speaker from here on.
    SessaoVoz(Abrir abrir, std::unique_ptr<EntradaDeAudio> microfone,
              std::unique_ptr<SaidaDeAudio> altoFalante, QObject* pai = nullptr);
    ~SessaoVoz() override;

    // Starts the session once (only from desligado, never after the end); completes when the
    // first connection attempt has been made.
    QCoro::Task<> iniciar();
    void alternarMic();
    // Ends the session for good and releases the microphone and the speaker.
    QCoro::Task<> encerrar();
    // Ended and silent from now on: no listener is called again.
    void dispose();

    double nivelVoce() const;
    double nivelOrvi() const;

    EntradaDeAudio* microfone() const { return m_microfone.get(); }
    SaidaDeAudio* altoFalante() const { return m_altoFalante.get(); }
    const PortaoDeVoz& portao() const { return m_portao; }

    std::function<void(const QString&)> aoPedido;

    EstadoVoz estado = EstadoVoz::desligado;
    std::optional<QString> erro;
    std::optional<qint64> liberaEm;
    std::optional<QString> fim;
    std::optional<QString> fimMensagem;
    std::optional<QString> nota;
    QString textoVoce;
    QString textoOrvi;
    bool novoTrechoVoce = true;
    bool novoTrechoOrvi = true;
    bool micLigado = true;
    qint64 creditosMilli = 0;
    qint64 milliPorCredito = 100;
    std::optional<QString> retomar;
    bool jaCumprimentou = false;
    bool pronto = false;
    // Encoded messages waiting for the setup to complete.
    std::deque<QByteArray> fila;
    QDateTime ultimaAtividade;
    std::optional<ObraDeVoz> obra;
    bool encerrada = false;
    bool descartada = false;

    // Messages the queue keeps; the oldest goes first.
    int limiteDaFila = 150;
    std::chrono::milliseconds periodoDoCoracao{100};
    // How long a WebSocket may take to connect.
    std::chrono::milliseconds limiteDeConexao{std::chrono::seconds(15)};
    // A request is handed on once the assistant has finished a turn and this much has passed
    // since the tool call, or in any case after `limiteDaEntrega`.
    std::chrono::milliseconds esperaDaEntrega{1500};
    std::chrono::milliseconds limiteDaEntrega{std::chrono::seconds(20)};
    // Time without activity before the session falls asleep.
    std::chrono::milliseconds ociosoParaDormir{std::chrono::seconds(60)};

signals:
    void mudou();

private:
    QCoro::Task<> _conectarSessao();
    void _escutar(QWebSocket* ws);
    void _enviarSetup(QWebSocket* ws);
    void _enviar(const QJsonObject& mensagem);
    void _enviarAudio(const QByteArray& quadro);
    void _receberWs(QWebSocket* ws, const QByteArray& dados, bool binario);
    void _tratar(const QJsonObject& m);
    void _conteudo(const QJsonObject& c);
    void _extensao(const QJsonObject& qv);
    void _ferramenta(const QJsonObject& chamada);
    void _responder(const QJsonValue& id, const QString& nome, const QString& resultado);
    void _receberMic(const QByteArray& pedaco);
    void _bater();
    void _vigiarObra();
    void _dormir();
    void _falhar(const QString& codigo, std::optional<qint64> liberaEmDaFalha = {});
    void _terminar(const QString& motivo, const QString& mensagem);
    void _desligarTudo();
    void _fecharWs();
    void _aoFechar(QWebSocket* ws);
    void _mudarEstado(EstadoVoz novo);
    void _notificar();

    Abrir m_abrir;
    std::unique_ptr<EntradaDeAudio> m_microfone;
    std::unique_ptr<SaidaDeAudio> m_altoFalante;
    PortaoDeVoz m_portao;
    std::optional<Reamostrador> m_reamostrador;
    QString m_voz;
    QPointer<QWebSocket> m_ws;
    QMetaObject::Connection m_assinaturaMic;
    QMetaObject::Connection m_assinaturaQuedaMic;
    QTimer m_coracao;
};
