#pragma once

#include <QMap>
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

// How a person installs a missing tool by hand. A command, an address or a menu path is the
// same in every language and comes as it is shown (`texto`); a hint with words comes as the
// key of its text in the UI text table and the values of its placeholders, for the screen to
// word in the person's language (this floor knows no texts).
struct DicaDeInstalacao {
    QString texto{};
    QString chave{};
    QMap<QString, QString> valores{};

    bool vazia() const { return texto.isEmpty() && chave.isEmpty(); }
    bool operator==(const DicaDeInstalacao&) const = default;
};

// The hint for a missing tool of the tool-chain check, by the tool's id; empty when the
// system has none for it.
DicaDeInstalacao comoInstalar(const QString& idDaFerramenta);

} // namespace Plataforma
