#pragma once

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace Plataforma {

// The desktop settings the look follows: its colour scheme and its request for reduced
// motion. Read once when built, then followed while the object lives. The variable named by
// `variavelDoEsquema` ("claro" or "escuro") overrides the desktop's scheme, for tests and
// desktops that cannot say; with neither the scheme is dark. Reduced motion comes from the
// portal's own setting where the desktop has it, else from GNOME's "enable-animations"; the
// program's own choice (fixarMovimentoReduzido) overrides both, and the variable named by
// `variavelDoMovimento` ("reduzido" or "normal") overrides everything, for tests.
class PreferenciasDoDesktop : public QObject {
    Q_OBJECT
public:
    static constexpr const char* variavelDoEsquema = "TOLVENDO_ESQUEMA_DE_CORES";
    static constexpr const char* variavelDoMovimento = "TOLVENDO_MOVIMENTO";

    // `limite` bounds the first read of the desktop's settings.
    explicit PreferenciasDoDesktop(std::chrono::milliseconds limite = std::chrono::seconds(5),
                                   QObject* pai = nullptr);
    ~PreferenciasDoDesktop() override;

    // The application's reader, made on first use and kept for the run.
    static PreferenciasDoDesktop& eu();

    // Whether the desktop asks for a light colour scheme.
    bool esquemaClaro() const;
    // Whether motion is to be reduced; none while nothing says (callers take false).
    std::optional<bool> movimentoReduzido() const;
    // The program's own choice, over the desktop's; none gives the desktop's back.
    void fixarMovimentoReduzido(std::optional<bool> reduzido);
    // Whether the first read has ended (answered, failed or had nothing to ask): until then
    // the defaults hold.
    bool lido() const;

signals:
    // The colour scheme or the reduced-motion request changed its value.
    void mudou();

private:
    struct Estado;
    std::unique_ptr<Estado> m_estado;
};

} // namespace Plataforma
