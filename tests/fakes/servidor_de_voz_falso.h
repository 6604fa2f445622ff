#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>
#include <optional>

// The service's voice server on 127.0.0.1: a real WebSocket server that records every
// connection and every frame it receives, and that the test scripts per connection (text or
// binary frames, goAway, a close, a dropped connection).
class ServidorDeVozFalso : public QObject {
    Q_OBJECT
public:
    struct Conexao {
        QPointer<QWebSocket> socket;
        QList<QByteArray> recebidos;  // every text frame, as sent
        QList<QJsonObject> mensagens; // those that were JSON objects
        bool fechada = false;
        std::optional<int> codigoDeFechamento; // the close code the client sent
        int pongs = 0;                         // answers to sondar()

        // The "setup" object of the first message, or empty.
        QJsonObject setup() const;
        // The decoded "realtimeInput" audio frames, in order (mimeType checked by the caller).
        QList<QJsonObject> audios() const;
    };

    explicit ServidorDeVozFalso(QObject* pai = nullptr);
    ~ServidorDeVozFalso() override;

    QUrl url() const; // ws://127.0.0.1:PORT/voz

    // Answers every setup with {"setupComplete": {}} by itself.
    bool completarSetupSozinho = false;
    // Told of each new connection (its index) and of each JSON message received.
    std::function<void(int)> aoConectar;
    std::function<void(int, const QJsonObject&)> aoReceber;

    int conexoes() const { return int(m_conexoes.size()); }
    Conexao& conexao(int i) { return *m_conexoes.at(std::size_t(i)); }
    Conexao& ultima() { return *m_conexoes.back(); }

    void enviar(int i, const QJsonObject& mensagem);
    void enviarTexto(int i, const QByteArray& texto);
    void enviarBinario(int i, const QByteArray& dados);
    void completarSetup(int i);
    void goAway(int i);
    // A WebSocket ping: the client answers it after every frame it sent before, so once
    // `pongs` grows, everything it had sent is in `recebidos`.
    void sondar(int i);
    void fechar(int i, int codigo = 1000);
    // Drops the TCP connection without a close frame.
    void derrubar(int i);

private:
    QWebSocketServer m_servidor;
    std::vector<std::unique_ptr<Conexao>> m_conexoes;
};
