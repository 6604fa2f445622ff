#pragma once

#include "atualizacao/atualizador.h"

// The phases a running download or install sets, for tests of what the updater's other
// operations do meanwhile; the verified application a download left for the install; and
// whole states for the views.
class AtualizadorPorDentro {
public:
    explicit AtualizadorPorDentro(Atualizador& a) : m_a(a) {}

    void entrarEm(FaseAtualizacao fase) { m_a.m_fase = fase; }
    bool cancelado() const { return m_a.m_cancelado; }
    std::optional<QString> appPronto() const { return m_a.m_appPronto; }
    void ficarPronto(const QString& app) {
        m_a.m_appPronto = app;
        m_a.m_fase = FaseAtualizacao::pronto;
    }
    qint64 pidDoScript() const { return m_a.m_pidDoScript; }
    // The one application updater outlives a test's support folder.
    void esquecerPasta() { m_a.m_pasta.reset(); }
    // Any state the views show, as checks and downloads leave it.
    void definir(FaseAtualizacao fase, std::optional<Oferta> oferta = std::nullopt,
                 std::optional<QString> codigo = std::nullopt,
                 std::optional<double> progresso = std::nullopt, bool obrigatoria = false,
                 std::optional<QString> notas = std::nullopt) {
        m_a.m_fase = fase;
        m_a.m_oferta = std::move(oferta);
        m_a.m_codigo = std::move(codigo);
        m_a.m_progresso = progresso;
        m_a.m_obrigatoria = obrigatoria;
        m_a.m_notas = std::move(notas);
        emit m_a.mudou();
    }

private:
    Atualizador& m_a;
};
