#pragma once

#include "fakes/audio_falso_voz.h"
#include "fakes/servico_falso.h"
#include "fakes/servidor_de_voz_falso.h"
#include "support/ambiente_teste.h"
#include "voz/sessao_voz.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <memory>

// The recorded spoken sentence: 16 kHz mono 16-bit, between stretches of faint noise.
QByteArray falaGravada();
// Loud noise, `quadros` frames long: the gate opens on it and stays open.
QByteArray barulhoAlto(int quadros);
// What the voice gate releases from a stream with the speaker silent: what a session sends.
QList<QByteArray> quadrosDoPortao(const QByteArray& pcm);
QJsonObject objetoJson(const QByteArray& json);

// A voice session on its own HOME: the fake service (its "voz.php" answering the fake voice
// server's address, overridable through `endereco`), the fake voice server, the fake
// microphone and speaker (owned by the session), and the screens' open function.
struct PalcoDeVoz {
    PalcoDeVoz();
    ~PalcoDeVoz();

    AmbienteTeste amb;
    ServicoFalso servico;
    ServidorDeVozFalso voz;
    QString endereco;
    MicrofoneFalso* mic = nullptr;
    AltoFalanteFalso* falante = nullptr;
    std::unique_ptr<SessaoVoz> sessao;
    int notificacoes = 0;

    int aberturas() const;
    // Started, connected, and the first setup completed by the server.
    void pronto();
    // Sends a marker (a resumption handle) after the scripted frames and waits until it was
    // handled, so that everything before it was.
    void esperarProcessar(int conexao);
    // Waits until the server holds everything the session had sent on that connection (its
    // answers are written while it handles what came, and reach the server later).
    void esperarRecebido(int conexao);
};
