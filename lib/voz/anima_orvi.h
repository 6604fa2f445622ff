#pragma once

#include <QRandomGenerator>

#include <array>
#include <optional>

// The voice session's state as the character shows it.
enum class EstadoOrvi { desligado, conectando, parado, ouvindo, falando, trabalhando, dormindo };

// The character's motion: advanced once per displayed frame, it turns the voice state and the two
// voice levels into what the painter draws with (head angles, eyes, hat sway, blink, mouth,
// light) and the clocks of the switch-on sequence. No geometry, no drawing, no allocation.
class AnimaOrvi {
public:
    // Blinks and idle glances differ from run to run unless a seed is given.
    explicit AnimaOrvi(std::optional<quint32> semente = std::nullopt);

    void passo(double dt);
    // Steps of at most 1/60 s until `segundos` are simulated; returns how many steps it took.
    int avancar(double segundos);
    // The switch-on flicker factor 0..1.
    double liga() const;

    // Time of the next idle glance.
    double proximoOlhar() const { return _proximoOlhar; }

    double tempo = 0;

    // Inputs, written before each step.
    EstadoOrvi estado = EstadoOrvi::conectando;
    double nivelOrvi = 0;
    double nivelVoce = 0;

    // Outputs, read by the painter after each step.
    double agitacao = 0;
    double velocidade = 1;
    std::array<double, 3> angulos{0, 0, 0}; // yaw, pitch, roll
    std::array<double, 2> olhar{0, 0};
    std::array<double, 2> chapeu{0, 0}; // tip offset along x and along z
    double ritmo = 1;
    double luz = 0;
    double relogio = 0;
    double varredura = 4;
    double orelhas = 0;
    double olho = 1;
    double boca = 0;
    double rosto = 0;
    double fumo = 0;
    double chuva = 0.6;

private:
    bool _atento() const;
    void _seguir();
    double _piscar();
    void _moverCabeca(double dt);
    void _balancarChapeu(double dt);
    void _saidas(double piscada);

    double _fala = 0;
    double _escuta = 0;
    double _abertura = 0;
    double _brilho = 0;
    double _piscouEm = -1;
    double _proximaPiscada = 2;
    std::array<double, 3> _velAngular{0, 0, 0};
    std::array<double, 3> _alvoOcioso{0, 0, 0};
    double _proximoOlhar = 0;
    std::array<double, 2> _velChapeu{0, 0};
    QRandomGenerator _acaso;
};
