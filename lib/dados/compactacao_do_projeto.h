#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// The project zip sent to the site (Sincronizacao::compactarProjeto), built without holding
// the window: deflating a project near the zip's cap takes seconds, all of it inside
// one libzip call that cannot be cut into slices between turns of the event loop.
//
// The one exception to the single event loop: the packing runs on one worker thread of its
// own, which touches nothing but the project's files and its own result; everything it tells
// (progress, the end) reaches the caller as queued signals on the caller's loop.
class CompactacaoDoProjeto {
public:
    // The zip of `pasta`, the same bytes compactarProjeto gives, awaited. `progresso` is called
    // on the caller's thread with the share done, 0 to 1 (at most about a hundred times). Its
    // failures (ProjetoGrandeDemais, a file that cannot be read, ErroZip) are thrown here.
    // When the awaiting frame goes away first (the program ends), the packing is cancelled and
    // its thread joined before the frame is gone. Setting `cancelar` (when given) cancels it
    // too, from the caller's side: the packing stops at the next file or block and ErroZip
    // "zip_cancelado" is thrown here.
    static QCoro::Task<QByteArray>
    compactarProjeto(QString pasta, std::function<void(double)> progresso = {},
                     std::shared_ptr<std::atomic<bool>> cancelar = nullptr);
};
