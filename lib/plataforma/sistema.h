#pragma once

#include <QString>
#include <QStringList>

// Facts of the operating system the build runs on: where per-user data lives, how a folder
// is shown, what a missing tool is installed with. One implementation per system.
namespace Plataforma {

// The system's name as a tool record writes it ("linux", "macos").
QString sistema();

// The per-user data folder under which the application keeps its support folder, given the
// home folder.
QString pastaDeDados(const QString& casa);

// Where an IDE puts the Android SDK when no variable names it, given the home folder.
QString pastaPadraoDoAndroid(const QString& casa);

// The program that shows a folder in the desktop's file manager; the folder is its argument.
QString abridorDePastas();

// How a person installs a missing tool of the tool-chain check, by the tool's id; empty
// when the system has no hint for it.
QString comoInstalar(const QString& idDaFerramenta);

} // namespace Plataforma
