#pragma once

#include "voz/audio.h"

#include <QPointer>
#include <QSoundEffect>

#include <deque>
#include <functional>
#include <memory>

class QAudioSink;
class QIODevice;
class FluxoDePcm;

// The speaker over Qt Multimedia. Each stretch of speech is one stream: a buffer of ours that
// a new 24 kHz mono 16-bit sink pulls from, so the sink's processed time is the time heard of
// that stream; the marks of the queued buffers turn that time into a level for lip-sync.
class AltoFalanteReal : public SaidaDeAudio {
    Q_OBJECT
public:
    struct Marca {
        double fimS = 0; // queued seconds at the end of the buffer
        double rms = 0;
    };

    // `consumido` stands in for the sink's processed time (seconds of the current stream):
    // with it, no sink is made and no output device is needed.
    explicit AltoFalanteReal(std::function<double()> consumido = {}, QObject* pai = nullptr);
    ~AltoFalanteReal() override;

    // Fails when there is no output device.
    QCoro::Task<> preparar() override;
    void tocarAbertura() override;
    void tocar(const QByteArray& bytes) override;
    void encerrarTurno() override;
    void calar() override;
    QCoro::Task<> descartar() override;
    bool tocando() override;
    double nivel() override;

    bool iniciado() const { return m_iniciado; }
    // The stream of the current stretch of speech, or null.
    const QIODevice* fonte() const;
    const QAudioSink* voz() const { return m_voz.get(); }
    const QSoundEffect* abertura() const { return m_abertura.get(); }
    const QSoundEffect* vozDaAbertura() const { return m_vozDaAbertura.data(); }
    double segundos() const { return m_segundos; }
    const std::deque<Marca>& marcas() const { return m_marcas; }

    // Bytes a stream may hold unplayed.
    qint64 limiteDoFluxo = 64 * 1024 * 1024;
    // Seconds buffered before a new stream starts playing.
    double antesDeTocar = 0.12;

private:
    double _consumido() const;
    void _abrirVoz();

    std::function<double()> m_consumidoFixo;
    bool m_iniciado = false;
    std::unique_ptr<FluxoDePcm> m_fonte;
    std::unique_ptr<QAudioSink> m_voz; // declared after the stream it reads: destroyed first
    std::unique_ptr<QSoundEffect> m_abertura;
    QPointer<QSoundEffect> m_vozDaAbertura;
    double m_segundos = 0;
    std::deque<Marca> m_marcas;
};
