#pragma once

#include "voz/audio.h"

#include <QByteArray>
#include <QPointer>

#include <memory>

class QAudioSource;
class QIODevice;

// The microphone over Qt Multimedia: the default input, 16 kHz mono 16-bit, handed on in
// whole samples. Echo cancellation is asked of the sound server, which may not give it; the
// voice gate's echo guard is the defence that always holds.
class MicrofoneReal : public EntradaDeAudio {
    Q_OBJECT
public:
    explicit MicrofoneReal(QObject* pai = nullptr);
    ~MicrofoneReal() override;

    // Qt 6.4 has no permission API: the answer is whether a default input exists.
    QCoro::Task<bool> pedirPermissao() override;
    QCoro::Task<> comecar() override;
    QCoro::Task<> parar() override;
    QCoro::Task<> descartar() override;

    // Asks the sound server for echo cancellation on every stream of this process made from
    // now on; it must run before the first use of the sound devices (the speaker calls it too).
    static void pedirCancelamentoDeEco();

    // The recorder of the running capture, or null.
    const QAudioSource* gravador() const { return m_gravador.get(); }

private:
    void _abrir();
    void _ler();

    std::unique_ptr<QAudioSource> m_gravador;
    QPointer<QIODevice> m_leitura;
    // An odd byte of the last read, waiting for its other half.
    QByteArray m_resto;
};
