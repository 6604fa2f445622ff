#pragma once

#include "fakes/audio_falso_voz.h"
#include "fakes/servico_falso.h"
#include "fakes/servidor_de_voz_falso.h"
#include "support/ambiente_teste.h"
#include "voz/dispositivos_de_voz.h"
#include "voz/sessao_voz.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

// The recorded spoken sentence: 16 kHz mono 16-bit, between stretches of faint noise.
QByteArray falaGravada();
// Loud noise, `quadros` frames long: the gate opens on it and stays open.
QByteArray barulhoAlto(int quadros);
// What the voice gate releases from a stream with the speaker silent: what a session sends.
QList<QByteArray> quadrosDoPortao(const QByteArray& pcm);
QJsonObject objetoJson(const QByteArray& json);

// The service's "voz.php" answers with the address `endereco` gives at that moment.
void servirAberturaDeVoz(ServicoFalso& servico, std::function<QString()> endereco);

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

// The voice side of a voice screen's test, over the test's own voice server: fake devices for
// every session a screen makes (kept to be read back, in order), and the voice server's steps
// as a screen's session meets them.
struct VozNaTela {
    explicit VozNaTela(ServidorDeVozFalso& servidor);

    ServidorDeVozFalso& servidor;
    QList<QPointer<MicrofoneFalso>> mics;
    QList<QPointer<AltoFalanteFalso>> falantes;
    bool proximoMicRecusa = false; // the next microphone made refuses its permission

    // The session `sessao` gives connected as connection `conexao`, and its setup completed.
    void conectar(const std::function<SessaoVoz*()>& sessao, int conexao);
    // The service's model hands `pedido` on through the tool `ferramenta` ("gerar_app",
    // "pedir_mudanca") on connection `conexao`, at once.
    void falar(SessaoVoz* sessao, int conexao, const QString& ferramenta, const QString& pedido);
    // Waits until the microphone and the speaker of session number `i` were let go.
    void esperarSoltos(int i);

private:
    TrocaDeDispositivosDeVoz m_troca;
};
