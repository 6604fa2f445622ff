#include "voz/anima_orvi.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using std::numbers::pi;
constexpr double duracaoDaPiscada = 0.14;

} // namespace

AnimaOrvi::AnimaOrvi(std::optional<quint32> semente)
    : _acaso(semente ? QRandomGenerator(*semente) : QRandomGenerator::securelySeeded()) {}

bool AnimaOrvi::_atento() const {
    return _escuta > 0.04 || estado == EstadoOrvi::ouvindo;
}

// Followers move a fixed share per frame, whatever dt is, and the outputs are read from the
// blink value computed this same step: the order matters.
void AnimaOrvi::passo(double dt) {
    tempo += dt;
    _seguir();
    const double piscada = _piscar();
    _moverCabeca(dt);
    _balancarChapeu(dt);
    _saidas(piscada);
}

int AnimaOrvi::avancar(double segundos) {
    int passos = 0;
    double resta = segundos;
    while (resta > 0) {
        const double dt = std::min(resta, 1.0 / 60);
        passo(dt);
        resta -= dt;
        ++passos;
    }
    return passos;
}

double AnimaOrvi::liga() const {
    const double c = relogio;
    if (c > 2.8)
        return 1;
    const double x = std::clamp((c - 2.3) / 0.5, 0.0, 1.0);
    const double suave = x * x * (3 - 2 * x);
    // A pseudo-random bit that changes 22 times a second: the face flickers while it fades in.
    const double ruido = std::sin(std::floor(22 * c)) * 43758.5;
    const double bit = ruido - std::floor(ruido) >= 0.35 ? 1 : 0;
    return suave * bit;
}

void AnimaOrvi::_seguir() {
    _fala += (nivelOrvi - _fala) * 0.35;
    _escuta += (nivelVoce - _escuta) * 0.25;

    // The mouth opens fast and closes slower.
    const double m = std::min(1.6 * nivelOrvi, 1.0);
    _abertura += (m - _abertura) * (m > _abertura ? 0.55 : 0.22);

    double brilho = 1;
    if (estado == EstadoOrvi::desligado)
        brilho = 0.8;
    else if (estado == EstadoOrvi::dormindo)
        brilho = 0.4;
    else if (estado == EstadoOrvi::conectando)
        brilho = 0.65 + 0.25 * std::sin(6 * tempo);
    _brilho += (brilho - _brilho) * 0.06;

    const bool trabalhando = estado == EstadoOrvi::trabalhando;
    const double alvoAgitacao = trabalhando ? 0.8 : std::max(_fala, 0.8 * _escuta);
    agitacao += (alvoAgitacao - agitacao) * 0.05;

    double alvoVelocidade = 1 + 0.6 * _fala;
    if (trabalhando)
        alvoVelocidade = 2.6;
    else if (estado == EstadoOrvi::dormindo)
        alvoVelocidade = 0.35;
    velocidade += (alvoVelocidade - velocidade) * 0.04;
}

// Returns the blink value 0..1 (a blink lasts 0.14 s; the first comes after 2 s).
double AnimaOrvi::_piscar() {
    if (tempo > _proximaPiscada) {
        _piscouEm = tempo;
        _proximaPiscada = tempo + 2.5 + 3.5 * _acaso.generateDouble();
    }
    const double desde = tempo - _piscouEm;
    return desde < duracaoDaPiscada ? std::sin(pi * desde / duracaoDaPiscada) : 0;
}

void AnimaOrvi::_moverCabeca(double dt) {
    const double t = tempo;
    std::array<double, 3> alvo{};
    double k = 9;
    if (estado == EstadoOrvi::dormindo) {
        alvo = {0.06 * std::sin(0.2 * t), 0.22, 0.05};
        k = 5;
    } else if (_atento()) {
        alvo = {0.015 * std::sin(0.7 * t), 0.018 * std::sin(2.3 * t) - 0.02, -0.08};
        k = 30;
        _proximoOlhar = t + 0.9;
    } else if (estado == EstadoOrvi::falando) {
        alvo = {0.08 * std::sin(0.8 * t), 0.025 * std::sin(1.9 * t) - 0.02 - 0.03 * _fala,
                0.035 * std::sin(0.55 * t)};
        k = 14;
        _proximoOlhar = t + 0.6;
    } else if (estado == EstadoOrvi::trabalhando) {
        alvo = {0.22 * std::sin(0.45 * t), 0.1, 0.02};
        k = 8;
    } else {
        if (t > _proximoOlhar) {
            const double r1 = _acaso.generateDouble();
            const double r2 = _acaso.generateDouble();
            const double r3 = _acaso.generateDouble();
            const double r4 = _acaso.generateDouble();
            _alvoOcioso = {(2 * r1 - 1) * 0.6, (2 * r2 - 1) * 0.16 - 0.02, (2 * r3 - 1) * 0.09};
            _proximoOlhar = t + 1.2 + 2.8 * r4;
        }
        alvo = _alvoOcioso;
    }

    // A damped spring (damping ratio 0.9), integrated semi-implicitly.
    const double amortecimento = 1.8 * std::sqrt(k);
    for (std::size_t i = 0; i < 3; ++i) {
        const double v =
            _velAngular[i] + ((alvo[i] - angulos[i]) * k - amortecimento * _velAngular[i]) * dt;
        _velAngular[i] = v;
        angulos[i] += v * dt;
    }

    // The eyes lead the head towards where it is going.
    const std::array<double, 2> ganho{0.3, -0.35};
    const double passoDoOlhar = std::min(14 * dt, 1.0);
    for (std::size_t i = 0; i < 2; ++i) {
        const double d = std::clamp((alvo[i] - angulos[i]) * ganho[i], -0.07, 0.07);
        olhar[i] += (d - olhar[i]) * passoDoOlhar;
    }
}

// The hat lags behind the head's turns and leans against its roll.
void AnimaOrvi::_balancarChapeu(double dt) {
    const double t = tempo;
    const std::array<double, 2> alvo{-0.55 * _velAngular[0] + 0.03 * std::sin(0.9 * t) -
                                         0.6 * angulos[2],
                                     0.45 * _velAngular[1] + 0.025 * std::sin(0.7 * t + 1)};
    for (std::size_t i = 0; i < 2; ++i) {
        const double v = _velChapeu[i] + ((alvo[i] - chapeu[i]) * 22 - 3.2 * _velChapeu[i]) * dt;
        _velChapeu[i] = v;
        chapeu[i] += v * dt;
    }
}

void AnimaOrvi::_saidas(double piscada) {
    const bool dormindo = estado == EstadoOrvi::dormindo;
    const bool atento = _atento();
    chuva = 0.4 * _brilho + 0.6;
    ritmo = estado == EstadoOrvi::trabalhando ? 4 : 2 * _fala + 1;
    luz = _brilho * (1 + 0.2 * _fala);
    relogio = tempo;
    // The reveal line descends from 3.4 at 0.7 s.
    varredura = 3.4 - 6.5 * std::max(0.0, tempo - 0.7) / 1.9;
    fumo = std::min(1.0, tempo / 0.6);
    orelhas = atento ? 1.8 * _escuta + 0.35 : 0;
    // Asleep, the eyes stay almost shut and blinks do not show.
    if (dormindo)
        olho = 0.12;
    else
        olho = (atento ? 1.2 + 0.3 * _escuta : 1) * (1 - 0.85 * piscada);
    boca = dormindo ? 0 : _abertura;
    rosto = dormindo ? _brilho * 0.3 : _brilho * (1 + 0.5 * _escuta);
}
