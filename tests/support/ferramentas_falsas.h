#pragma once

#include "support/ambiente_teste.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The fake build and upload tools of tests/fakes/ferramentas on a PATH that holds nothing
// else, with their control folder (TOLVENDO_FALSOS: what each tool prints, leaves, waits for
// and exits with, and the call it recorded). Made after the fixture's AmbienteTeste and gone
// before it: it kills what the tools left running and forgets the PATH (programs found through
// Ambiente::caminhoDe stay remembered until the next Ambiente::conferir).
class FerramentasFalsas {
public:
    explicit FerramentasFalsas(AmbienteTeste& amb);
    ~FerramentasFalsas();
    FerramentasFalsas(const FerramentasFalsas&) = delete;
    FerramentasFalsas& operator=(const FerramentasFalsas&) = delete;

    // Puts the fake tool on the PATH, or at `caminho` (a project's gradlew).
    void instalar(const QString& nome);
    void instalarEm(const QString& nome, const QString& caminho);
    // A program named `nome` on the PATH that is found but cannot start.
    void instalarQuebrado(const QString& nome);
    // Ambiente::caminhoDe remembers what it found: ask again after changing the PATH.
    void reconferir();

    // A control file: "<tool>.saida", ".deixa", ".espera" or ".codigo".
    void controlar(const QString& arquivo, const QByteArray& conteudo);
    void soltar(const QString& arquivo); // removes a control file
    // The working folder and then the arguments of the tool's last call; empty when none.
    QStringList chamada(const QString& nome) const;
    QByteArray lido(const QString& arquivo) const; // a file the tool wrote there

    QString bin() const { return m_bin; }

private:
    QString m_bin;
    QString m_controle;
};
