#pragma once

#include "base/erro.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>

// A sound device that could not be made ready or started ("microfone", "audio").
class ErroDeAudio : public Erro {
public:
    using Erro::Erro;
    QString tipo() const override { return QStringLiteral("audio"); }
};

// Where the voice session hears the person: 16-bit signed little-endian mono PCM at 16 kHz.
class EntradaDeAudio : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the microphone may be used.
    virtual QCoro::Task<bool> pedirPermissao() = 0;
    // Starts capture; from then on the chunks arrive through `pedaco`. Throws when it cannot.
    virtual QCoro::Task<> comecar() = 0;
    virtual QCoro::Task<> parar() = 0;
    // Releases the device.
    virtual QCoro::Task<> descartar() = 0;

signals:
    void pedaco(const QByteArray& bytes);
    // The running capture broke off.
    void caiu(const QString& erro);
};

// Where the voice session speaks: 16-bit signed little-endian mono PCM at 24 kHz, queued on
// one stream per stretch of speech.
class SaidaDeAudio : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Throws when there is nothing to play on.
    virtual QCoro::Task<> preparar() = 0;
    virtual void tocarAbertura() = 0;
    virtual void tocar(const QByteArray& bytes) = 0;
    // Closes a turn of speech with 180 ms of silence.
    virtual void encerrarTurno() = 0;
    // Stops the speech at once and forgets what is queued.
    virtual void calar() = 0;
    virtual QCoro::Task<> descartar() = 0;
    // Speech is still queued to be heard.
    virtual bool tocando() = 0;
    // Loudness 0..1 of the speech being heard now.
    virtual double nivel() = 0;
};
