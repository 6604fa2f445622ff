#pragma once

#include <QString>

// `tamanho` letters and digits drawn from the system's secure random source: codes and
// tokens that a peer must not guess.
QString sorteioAlfanumerico(qsizetype tamanho);
