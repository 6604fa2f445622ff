#pragma once

#include <QString>

// The Google Play track a bundle is put on, in the order the publish panel offers them.
enum class FaixaPlay {
    interna,  // internal testing
    fechada,  // closed testing
    aberta,   // open testing
    producao, // production
};

// The track's name in the Play API: "internal", "alpha", "beta" or "production".
QString trilhaNaPlay(FaixaPlay faixa);
