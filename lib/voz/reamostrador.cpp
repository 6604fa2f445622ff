/*
 * Input samples wait in entrada until they cover the next output sample; their averages gather in
 * saida, which leaves as PCM whenever it holds quadro samples.
 */
#include "voz/reamostrador.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

QList<QByteArray> Reamostrador::alimentar(const QByteArray& bytes) {
    const qsizetype amostras = bytes.size() / 2;
    entrada.reserve(entrada.size() + std::size_t(amostras));
    for (qsizetype i = 0; i < amostras; ++i)
        entrada.push_back(qFromLittleEndian<qint16>(bytes.constData() + 2 * i) / 32768.0);

    QList<QByteArray> quadros;
    std::size_t i0 = 0;
    for (;;) {
        i0 = std::size_t(std::floor(posicao));
        // With a ratio of 1.5 the windows start at 0, 1 and 3 and take 1, 2 and 1 samples. A ratio
        // below 1 still gets one sample, so the mean never divides by zero.
        std::size_t i1 = std::size_t(std::floor(posicao + razao));
        if (i1 <= i0)
            i1 = i0 + 1;
        if (entrada.size() < i1)
            break;
        double soma = 0;
        for (std::size_t i = i0; i < i1; ++i)
            soma += entrada[i];
        saida.push_back(std::clamp(soma / double(i1 - i0), -1.0, 1.0));
        posicao += razao;
        if (int(saida.size()) == quadro) {
            quadros.append(paraPcm16(saida));
            saida.clear();
        }
    }
    // The position moves back by as many samples as are dropped and keeps its fraction, so the
    // next chunk continues exactly there.
    if (i0 > 0) {
        entrada.erase(entrada.begin(), entrada.begin() + std::ptrdiff_t(i0));
        posicao -= double(i0);
    }
    return quadros;
}

QByteArray Reamostrador::paraPcm16(const std::vector<double>& valores) {
    QByteArray bytes(qsizetype(valores.size()) * 2, Qt::Uninitialized);
    for (std::size_t i = 0; i < valores.size(); ++i) {
        // std::round takes halves away from zero.
        const auto s = qint16(std::round(std::clamp(valores[i], -1.0, 1.0) * 32767.0));
        qToLittleEndian<qint16>(s, bytes.data() + 2 * i);
    }
    return bytes;
}
