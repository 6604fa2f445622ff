/*
 * Stands in for a microphone and a speaker by counting or listing calls and keeping public flags
 * that a test sets or reads. No coroutine here awaits anything, so each one finishes, or fails,
 * without going back to the event loop.
 */
#include "fakes/audio_falso_voz.h"

QCoro::Task<bool> MicrofoneFalso::pedirPermissao() {
    ++pedidosDePermissao;
    const bool resposta = permitir;
    co_return resposta;
}

QCoro::Task<> MicrofoneFalso::comecar() {
    // Counted before the failure check, so a failed start still shows in comecos, while capturando
    // keeps its value.
    ++comecos;
    if (falharAoComecar)
        throw ErroDeAudio(QStringLiteral("microfone"), QStringLiteral("falha de teste"));
    capturando = true;
    co_return;
}

QCoro::Task<> MicrofoneFalso::parar() {
    ++paradas;
    capturando = false;
    co_return;
}

QCoro::Task<> MicrofoneFalso::descartar() {
    ++descartes;
    capturando = false;
    descartado = true;
    co_return;
}

bool MicrofoneFalso::falar(const QByteArray& bytes) {
    if (!capturando)
        return false;
    emit pedaco(bytes);
    return true;
}

bool MicrofoneFalso::falarEmPedacos(const QByteArray& bytes, int tamanho) {
    // With 5000 bytes and a tamanho of 2048 the chunks are 2048, 2048 and 904 bytes. tamanho must
    // be positive for pos to advance.
    for (qsizetype pos = 0; pos < bytes.size(); pos += tamanho)
        if (!falar(bytes.mid(pos, tamanho)))
            return false;
    return true;
}

QCoro::Task<> AltoFalanteFalso::preparar() {
    chamadas << QStringLiteral("preparar");
    if (falharAoPreparar)
        throw ErroDeAudio(QStringLiteral("audio"), QStringLiteral("falha de teste"));
    co_return;
}

void AltoFalanteFalso::tocarAbertura() {
    chamadas << QStringLiteral("tocarAbertura");
}

void AltoFalanteFalso::tocar(const QByteArray& bytes) {
    chamadas << QStringLiteral("tocar");
    tocados << bytes;
}

void AltoFalanteFalso::encerrarTurno() {
    chamadas << QStringLiteral("encerrarTurno");
}

void AltoFalanteFalso::calar() {
    chamadas << QStringLiteral("calar");
}

QCoro::Task<> AltoFalanteFalso::descartar() {
    chamadas << QStringLiteral("descartar");
    descartado = true;
    co_return;
}
