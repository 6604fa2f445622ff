#pragma once

#include <QCoro/QCoroTask>

// Shows the desktop's settings of the microphone: the first settings program found on PATH
// is started, on its own, with the arguments that open its input page. Nothing happens when
// the desktop has none; no failure reaches the caller. Completes once the program has been
// started (it is not waited for: it lives as long as the person keeps its window open).
QCoro::Task<> abrirAjustesDoMicrofone();
