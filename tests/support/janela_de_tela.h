#pragma once

#include "ui/controles/tema.h"

#include <QSize>

#include <memory>

class HospedeDeAvisos;
namespace Plataforma {
class PreferenciasDoDesktop;
}

// A screen's host window as the root view gives it: a dark palette holder following `desktop`,
// a layout without margins for the screen, and the notices' host (`avisos`, when asked for);
// resized and shown.
std::unique_ptr<Tema> janelaDeTela(Plataforma::PreferenciasDoDesktop& desktop, QSize tamanho,
                                   HospedeDeAvisos** avisos = nullptr);
