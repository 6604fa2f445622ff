#pragma once

#include <QByteArray>
#include <QList>

#include <vector>

// Cuts the microphone's stream into the 40 ms frames (640 samples, 1280 bytes) that the voice
// gate and the service take, averaging input samples per output sample at the given ratio.
// Samples left over wait for the next chunk, so every frame is whole whatever the chunk sizes.
class Reamostrador {
public:
    // The frames completed by this chunk, in order (often none). An odd last byte is ignored.
    QList<QByteArray> alimentar(const QByteArray& bytes);
    // Each value clamped to -1..1, times 32767, rounded half away from zero, as s16le.
    static QByteArray paraPcm16(const std::vector<double>& valores);

    int quadro = 640;
    // Input samples per output sample: the microphone already delivers 16 kHz.
    double razao = 1.0;
    std::vector<double> entrada;
    double posicao = 0;
    std::vector<double> saida;
};
