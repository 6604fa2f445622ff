#pragma once

#include "voz/audio.h"

#include <QList>
#include <QStringList>

// A microphone the test speaks into: `falar` hands a chunk on while capture runs. It can
// refuse permission or fail to start, and counts what was asked of it.
class MicrofoneFalso : public EntradaDeAudio {
    Q_OBJECT
public:
    using EntradaDeAudio::EntradaDeAudio;

    QCoro::Task<bool> pedirPermissao() override;
    QCoro::Task<> comecar() override;
    QCoro::Task<> parar() override;
    QCoro::Task<> descartar() override;

    // Hands the bytes on as one chunk when capturing; false (and nothing) otherwise.
    bool falar(const QByteArray& bytes);
    // The bytes in chunks of `tamanho`, as a recorder's buffer would.
    bool falarEmPedacos(const QByteArray& bytes, int tamanho = 2048);

    bool permitir = true;
    bool falharAoComecar = false;

    bool capturando = false;
    bool descartado = false;
    int pedidosDePermissao = 0;
    int comecos = 0;
    int paradas = 0;
    int descartes = 0;
};

// A speaker that records the buffers and calls it is given; the test sets what it answers for
// `tocando` and `nivel`, and whether `preparar` fails.
class AltoFalanteFalso : public SaidaDeAudio {
    Q_OBJECT
public:
    using SaidaDeAudio::SaidaDeAudio;

    QCoro::Task<> preparar() override;
    void tocarAbertura() override;
    void tocar(const QByteArray& bytes) override;
    void encerrarTurno() override;
    void calar() override;
    QCoro::Task<> descartar() override;
    bool tocando() override { return tocandoAgora; }
    double nivel() override { return nivelAgora; }

    bool falharAoPreparar = false;
    bool tocandoAgora = false;
    double nivelAgora = 0;

    // Every buffer given to `tocar`, in order.
    QList<QByteArray> tocados;
    // Every call by name ("preparar", "tocarAbertura", "tocar", "encerrarTurno", "calar",
    // "descartar"), in order.
    QStringList chamadas;
    bool descartado = false;

    int contar(const QString& chamada) const { return int(chamadas.count(chamada)); }
};
