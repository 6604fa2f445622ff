#pragma once

#include "dados/projeto_local.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "support/ambiente_teste.h"

#include <QString>

// A world for project jobs over the program the application runs: node and the bundled copy of
// the agent program in front of the real agent (pinned in tools/), offline. Temporary folders,
// the fake service with its model endpoint as the only peer (no way out but loopback), the
// engine's start as the application's, and a session signed in with the fake's account. The
// model answers anything unscripted (the session titles) with "Título". The test checks
// `falta()` first (TV_EXIGIR) and closes the settings store (Guardar::fechar) in its cleanup.
struct BancadaOpencode {
    // What this bench needs and the machine lacks (the agent, node), or "" when nothing.
    static QString falta();

    AmbienteTeste amb;
    ServicoFalso servico;
    ModeloFalso modelo{servico};

    BancadaOpencode();
    // Closes every job (their agents stop) and waits for the detached work.
    ~BancadaOpencode();
    BancadaOpencode(const BancadaOpencode&) = delete;
    BancadaOpencode& operator=(const BancadaOpencode&) = delete;

    // The project of the folder `pasta` (made when missing), adopted under `nome`.
    ProjetoLocalPtr adotar(const QString& nome, const QString& pasta);
};
