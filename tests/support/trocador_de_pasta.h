#pragma once

#include <QProcess>
#include <QString>

// A helper process that swaps a folder for a symbolic link to another folder and back, as fast
// as it can, until it is stopped: the race that code opening files beneath a folder must win.
// Every step may fail (the code under test can make a fresh folder in the gap of a swap); each
// round ends with the original folder back in place, so the swapper never gets stuck.
class TrocadorDePasta {
public:
    // Swaps `pasta`/`nome` for a link to `alvo`.
    TrocadorDePasta(QString pasta, QString nome, QString alvo);
    ~TrocadorDePasta();
    TrocadorDePasta(const TrocadorDePasta&) = delete;
    TrocadorDePasta& operator=(const TrocadorDePasta&) = delete;

    // Starts it and waits until it swaps; false when it did not start.
    bool iniciar();
    // Kills it and waits for its end.
    void parar();

private:
    const QString m_pasta;
    const QString m_nome;
    const QString m_alvo;
    QProcess m_processo;
};
