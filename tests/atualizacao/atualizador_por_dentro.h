#pragma once

#include "atualizacao/atualizador.h"

// The phases a running download or install sets, for tests of what the updater's other
// operations do meanwhile; and the verified application a download left for the install.
class AtualizadorPorDentro {
public:
    explicit AtualizadorPorDentro(Atualizador& a) : m_a(a) {}

    void entrarEm(FaseAtualizacao fase) { m_a.m_fase = fase; }
    bool cancelado() const { return m_a.m_cancelado; }
    std::optional<QString> appPronto() const { return m_a.m_appPronto; }

private:
    Atualizador& m_a;
};
