/*
 * Builds the device pair through a process-wide maker when one is set, otherwise from the real
 * classes.
 */
#include "voz/dispositivos_de_voz.h"

#include "voz/alto_falante_real.h"
#include "voz/microfone_real.h"

namespace {

// Empty: the real devices.
TrocaDeDispositivosDeVoz::Fabrica& _fabrica() {
    static TrocaDeDispositivosDeVoz::Fabrica f;
    return f;
}

} // namespace

DispositivosDeVoz criarDispositivosDeVoz() {
    if (const auto& f = _fabrica())
        return f();
    return {std::make_unique<MicrofoneReal>(), std::make_unique<AltoFalanteReal>()};
}

TrocaDeDispositivosDeVoz::TrocaDeDispositivosDeVoz(Fabrica fabrica)
    : m_antes(std::exchange(_fabrica(), std::move(fabrica))) {}

// Nested replacements must end in reverse order of creation, or an older maker displaces a newer
// one.
TrocaDeDispositivosDeVoz::~TrocaDeDispositivosDeVoz() {
    _fabrica() = std::move(m_antes);
}
