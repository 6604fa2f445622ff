/*
 * Measures each frame's level, compares it with a threshold taken from the learned noise floor
 * and, while the speaker has sounded recently, from a learned echo ratio, and opens or closes the
 * gate on runs of loud or quiet frames. Frames that arrive while the gate is closed wait in the
 * pre-roll and leave together when it opens. Everything rests on state carried between calls, so
 * each frame must be fed once and in order.
 */
#include "voz/portao_de_voz.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

const PassoDoPortao& PassoDoPortao::vazio() {
    static const PassoDoPortao passo;
    return passo;
}

double PortaoDeVoz::rmsDe(const QByteArray& bytes) {
    const qsizetype n = bytes.size() / 2;
    if (n == 0)
        return 0;
    const auto* dados = reinterpret_cast<const uchar*>(bytes.constData());
    double soma = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double s = qFromLittleEndian<qint16>(dados + 2 * i) / 32768.0;
        soma += s * s;
    }
    return std::sqrt(soma / double(n));
}

PassoDoPortao PortaoDeVoz::alimentar(const QByteArray& quadro, bool altoFalanteTocando,
                                     double nivelDoAltoFalante) {
    const bool estavaAberto = m_aberto;
    const double a = rmsDe(quadro);
    m_suavizado = 0.7 * m_suavizado + 0.3 * a;

    // A speaker that plays at level 0 still leaves a tiny positive mark, so comEco holds during it
    // and for nine frames (360 ms) after it stops.
    m_historicoAltoFalante.push_back(altoFalanteTocando ? std::max(nivelDoAltoFalante, 0.000001)
                                                        : 0.0);
    while (int(m_historicoAltoFalante.size()) > historicoDoAltoFalante)
        m_historicoAltoFalante.pop_front();
    double eco = 0;
    for (double n : m_historicoAltoFalante)
        eco = std::max(eco, n);
    const bool comEco = eco > 0;

    // The floor learns only from what cannot be speech or echo: it climbs slowly so that
    // a word does not lift it, and drops fast when the room goes quiet.
    if (!estavaAberto && !comEco)
        m_piso = a >= m_piso ? 0.995 * m_piso + 0.005 * a : 0.8 * m_piso + 0.2 * a;

    // With the starting floor 0.004 the base is 0.012. An echo level of 0.1 and the ratio 0.6
    // raise the threshold to max(0.048, 0.15) = 0.15.
    const double base = std::max(fatorDeRuido * m_piso, limiarMinimo);
    const double limiar =
        comEco ? std::max(fatorDeEco * base, m_razaoEco * eco * margemDeEco) : base;

    // Only frames under the threshold teach the ratio, so a person talking over the speaker is not
    // learned as echo. Here eco is above 0.01, so the division is sound.
    if (!estavaAberto && altoFalanteTocando && nivelDoAltoFalante > 0.01 && a <= limiar)
        m_razaoEco = std::clamp(0.95 * m_razaoEco + 0.05 * (a / eco), 0.02, 2.0);

    bool abriuAgora = false;
    if (a > limiar) {
        m_quietos = 0;
        ++m_altos;
        if (!estavaAberto && m_altos >= (comEco ? altosParaAbrirComEco : altosParaAbrir)) {
            m_aberto = true;
            abriuAgora = true;
        }
    } else {
        m_altos = 0;
        if (m_aberto)
            ++m_quietos;
    }

    // A steady noise that keeps the gate open for 2 s with no quiet frame is the room, not a
    // voice: lift the floor toward it until the gate can close.
    if (m_aberto && !comEco) {
        m_historicoAberto.push_back(a);
        while (int(m_historicoAberto.size()) > historicoEnquantoAberto)
            m_historicoAberto.pop_front();
        if (int(m_historicoAberto.size()) == historicoEnquantoAberto) {
            // Steady noise of 0.03 moves the floor from 0.004 to 0.0066, 0.0089 and 0.011; the
            // threshold is then 0.033, and the frames start to count as quiet.
            double menor = 1.0;
            for (double n : m_historicoAberto)
                menor = std::min(menor, n);
            if (menor > std::max(fatorDeRuido * m_piso, limiarMinimo))
                m_piso = 0.9 * m_piso + 0.1 * menor;
        }
    }

    if (!m_aberto) {
        // Loud frames still short of the opening count are kept here too, so they are sent once
        // the gate opens.
        m_preRoll.push_back(quadro);
        while (int(m_preRoll.size()) > quadrosDePreRoll)
            m_preRoll.pop_front();
        return PassoDoPortao::vazio();
    }

    PassoDoPortao passo;
    passo.abriuAgora = abriuAgora;
    if (abriuAgora) {
        for (QByteArray& q : m_preRoll)
            passo.quadros.append(std::move(q));
        m_preRoll.clear();
    }
    passo.quadros.append(quadro);
    if (m_quietos >= quietosParaFechar) {
        m_aberto = false;
        m_quietos = 0;
        m_historicoAberto.clear();
        // One shared zero frame: the copies share its bytes.
        const QByteArray silencio(bytesPorQuadro, '\0');
        for (int i = 0; i < quadrosDeSilencio; ++i)
            passo.quadros.append(silencio);
    }
    return passo;
}

void PortaoDeVoz::zerar() {
    m_aberto = false;
    m_quietos = 0;
    m_altos = 0;
    m_suavizado = 0;
    m_preRoll.clear();
    m_historicoAltoFalante.clear();
    m_historicoAberto.clear();
}
