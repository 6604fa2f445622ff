#pragma once

#include "voz/audio.h"

#include <functional>
#include <memory>

// The microphone and the speaker a screen hands to a new voice session.
struct DispositivosDeVoz {
    std::unique_ptr<EntradaDeAudio> microfone;
    std::unique_ptr<SaidaDeAudio> altoFalante;
};

// What every voice screen calls to get its devices: the real microphone and speaker, unless a
// replacement is in force.
DispositivosDeVoz criarDispositivosDeVoz();

// Puts another maker of devices in force while it lives (tests hand fake ones), and the one
// before back when it goes away.
class TrocaDeDispositivosDeVoz {
public:
    using Fabrica = std::function<DispositivosDeVoz()>;
    explicit TrocaDeDispositivosDeVoz(Fabrica fabrica);
    ~TrocaDeDispositivosDeVoz();
    TrocaDeDispositivosDeVoz(const TrocaDeDispositivosDeVoz&) = delete;
    TrocaDeDispositivosDeVoz& operator=(const TrocaDeDispositivosDeVoz&) = delete;

private:
    Fabrica m_antes;
};
