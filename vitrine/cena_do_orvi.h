#pragma once

#include "voz/anima_orvi.h"

#include <QImage>
#include <QString>

#include <optional>

// One still of the character: view size, state, time into the motion, the seed of its blinks
// and glances, and the two voice levels.
struct CenaDoOrvi {
    int largura = 800;
    int altura = 600;
    EstadoOrvi estado = EstadoOrvi::parado;
    double tempo = 4;
    quint32 semente = 1;
    double fala = 0;
    double voz = 0;
};

std::optional<EstadoOrvi> estadoDoNome(const QString& nome);

// Registers the "Geist Mono" file the app carries among its assets; false when there is none.
bool registrarGeistMono();

// The motion advanced to the scene's time in steps of 1/60 s, the inputs held all along.
AnimaOrvi animarCena(const CenaDoOrvi& cena);

// The background the frame is painted over: the voice overlay's dark veil, opaque. The scene's
// size is logical: at a device pixel ratio of 2 the image has four times the pixels.
QImage quadroVazio(const CenaDoOrvi& cena, double razao = 1);
