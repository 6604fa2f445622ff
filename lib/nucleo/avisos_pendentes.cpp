#include "nucleo/avisos_pendentes.h"

AvisosPendentes& AvisosPendentes::eu() {
    static auto* unico = new AvisosPendentes;
    return *unico;
}

void AvisosPendentes::publicar(AvisoPendente aviso) {
    // A bound against a cause that repeats with no window to show it: the oldest go first.
    constexpr qsizetype limite = 20;
    if (m_fila.size() >= limite)
        m_fila.removeFirst();
    m_fila.append(std::move(aviso));
    emit mudou();
}

std::optional<AvisoPendente> AvisosPendentes::tirar() {
    if (m_fila.isEmpty())
        return std::nullopt;
    return m_fila.takeFirst();
}
