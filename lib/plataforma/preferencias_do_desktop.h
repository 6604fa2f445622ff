#pragma once

#include <QObject>

#include <chrono>
#include <memory>

namespace Plataforma {

// The desktop settings the look follows: its colour scheme now, its reduced-motion flag
// later. Read once when built, then followed while the object lives. The variable named by
// `variavelDoEsquema` ("claro" or "escuro") overrides the desktop, for tests and desktops
// that cannot say; with neither the scheme is dark.
class PreferenciasDoDesktop : public QObject {
    Q_OBJECT
public:
    static constexpr const char* variavelDoEsquema = "TOLVENDO_ESQUEMA_DE_CORES";

    // `limite` bounds the first read of the desktop's settings.
    explicit PreferenciasDoDesktop(std::chrono::milliseconds limite = std::chrono::seconds(5),
                                   QObject* pai = nullptr);
    ~PreferenciasDoDesktop() override;

    // The application's reader, made on first use and kept for the run.
    static PreferenciasDoDesktop& eu();

    // Whether the desktop asks for a light colour scheme.
    bool esquemaClaro() const;
    // Whether the first read has ended (answered, failed or had nothing to ask): until then
    // the defaults hold.
    bool lido() const;

signals:
    // A setting changed its value.
    void mudou();

private:
    struct Estado;
    std::unique_ptr<Estado> m_estado;
};

} // namespace Plataforma
