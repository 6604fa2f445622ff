#pragma once

#include <chrono>

class QGuiApplication;
class QWidget;

namespace Inicio {

// Builds the application's root view for the launcher's main window.
QWidget* criarRaiz(QWidget* pai);

// Ties the run's start-up and exit duties to the application; call once, before exec().
// Start-up, in the background: sweeps the process groups of earlier runs that are gone
// (Processos::varrerSobras, one diagnostic line saying what it did), then records our own
// group (Processos::anotarOApp). Exit, when the last window closes or SIGTERM or SIGINT
// arrives: kills every program of the registry (Maquina::matarTodos), waits up to
// `limiteDaSaida` for detached work, deletes the owner file, then quits.
void ligar(QGuiApplication& app,
           std::chrono::milliseconds limiteDaSaida = std::chrono::seconds(10));

} // namespace Inicio
