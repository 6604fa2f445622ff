#pragma once

class QWidget;

namespace Inicio {
// Builds the application's root view for the launcher's main window.
QWidget* criarRaiz(QWidget* pai);
} // namespace Inicio
