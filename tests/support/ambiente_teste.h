#pragma once

#include "support/costuras_teste.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// Gives a test its own HOME, XDG folders, support folder and TMPDIR under one temporary
// folder, points the session bus at nothing (so no keychain is reachable), and puts every
// variable it touched back as it was when it goes away, with the record of test seams.
class AmbienteTeste {
public:
    AmbienteTeste();
    ~AmbienteTeste();
    AmbienteTeste(const AmbienteTeste&) = delete;
    AmbienteTeste& operator=(const AmbienteTeste&) = delete;

    QString raiz() const { return m_dir.path(); }
    QString casa() const;
    QString suporte() const; // the application support folder inside it (not yet created)
    QString tmp() const;

    // Sets or unsets a variable for the rest of this fixture's life.
    void definir(const char* nome, const QString& valor);
    void remover(const char* nome);

private:
    void lembrar(const char* nome);
    CosturasDeTeste m_costuras;
    QTemporaryDir m_dir;
    QHash<QByteArray, std::optional<QByteArray>> m_antes;
};

// Writes a file (creating parent folders); `executavel` sets mode 755.
void escreverArquivo(const QString& caminho, const QByteArray& conteudo, bool executavel = false);
QByteArray lerArquivo(const QString& caminho);
// The first file under `pasta` (hidden ones included) that holds `bytes`, or "" when none.
QString arquivoQueContem(const QString& pasta, const QByteArray& bytes);
