/*
 * Keeps the gallery's tab and the chosen template consistent, and signals after each call, even an
 * unchanged one.
 */
#include "nucleo/escolha_de_estilo.h"

std::optional<QString> EscolhaDeEstilo::codigo() const {
    if (!m_tipo || !m_id)
        return std::nullopt;
    return *m_tipo + u':' + *m_id;
}

void EscolhaDeEstilo::escolher(const std::optional<QString>& tipo,
                               const std::optional<QString>& id) {
    m_tipo = id ? tipo : std::nullopt;
    m_id = id;
    emit mudou();
}

void EscolhaDeEstilo::trocarAba(const std::optional<QString>& aba) {
    m_aba = aba;
    // An empty tab differs from any chosen kind, so it clears the choice too.
    if (m_tipo && m_tipo != aba) {
        m_tipo.reset();
        m_id.reset();
    }
    emit mudou();
}
