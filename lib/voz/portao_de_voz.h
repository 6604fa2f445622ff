#pragma once

#include <QByteArray>
#include <QList>

#include <deque>

// What one frame given to the gate yields: the frames to send now, in order, and whether the
// gate opened with this frame.
struct PassoDoPortao {
    QList<QByteArray> quadros;
    bool abriuAgora = false;

    // The step that sends nothing, shared so that a closed gate allocates no list.
    static const PassoDoPortao& vazio();
};

// Decides frame by frame whether the person is speaking, so that microphone audio goes out
// only during speech. It follows the room's noise, keeps the assistant's own voice coming
// back from the speakers below its threshold, keeps a short pre-roll so that the first
// syllable is not lost, and ends each utterance with digital silence the service reads as
// the end of speech. A frame is 640 samples of signed 16-bit little-endian mono PCM at
// 16 kHz: 1280 bytes, 40 ms.
class PortaoDeVoz {
public:
    static constexpr int quadrosDePreRoll = 8;
    static constexpr int quietosParaFechar = 23;
    static constexpr int quadrosDeSilencio = 18;
    static constexpr int amostrasPorQuadro = 640;
    static constexpr int bytesPorQuadro = amostrasPorQuadro * 2;
    static constexpr double limiarMinimo = 0.012;
    static constexpr double fatorDeRuido = 3;
    static constexpr double fatorDeEco = 4;
    static constexpr double margemDeEco = 2.5;
    static constexpr int altosParaAbrir = 3;
    static constexpr int altosParaAbrirComEco = 5;
    static constexpr int historicoDoAltoFalante = 10;
    static constexpr int historicoEnquantoAberto = 50;

    // One frame, whether the speaker is playing now and its current level (RMS of what it
    // plays).
    PassoDoPortao alimentar(const QByteArray& quadro, bool altoFalanteTocando,
                            double nivelDoAltoFalante);
    // Closes the gate and forgets the utterance; the noise floor and echo ratio are kept.
    void zerar();

    // RMS of signed 16-bit little-endian samples over full scale; an odd last byte is ignored.
    static double rmsDe(const QByteArray& bytes);

    bool aberto() const { return m_aberto; }
    double piso() const { return m_piso; }
    double suavizado() const { return m_suavizado; }
    double razaoEco() const { return m_razaoEco; }
    int quietos() const { return m_quietos; }
    int altos() const { return m_altos; }
    const std::deque<QByteArray>& preRoll() const { return m_preRoll; }
    const std::deque<double>& historicoAltoFalante() const { return m_historicoAltoFalante; }
    const std::deque<double>& historicoAberto() const { return m_historicoAberto; }

private:
    bool m_aberto = false;
    double m_piso = 0.004;
    double m_suavizado = 0;
    double m_razaoEco = 0.6;
    int m_quietos = 0;
    int m_altos = 0;
    std::deque<QByteArray> m_preRoll;
    std::deque<double> m_historicoAltoFalante;
    std::deque<double> m_historicoAberto;
};
