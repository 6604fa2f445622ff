#pragma once

#include "nucleo/modelos.h"

#include <QList>
#include <QString>

#include <optional>

// One button of a service-reply dialog.
struct AcaoRecado {
    QString rotulo;
    // "5h" or "semana": the button resets that usage window; none: it only closes the dialog.
    std::optional<QString> zerar;
    bool principal = false; // the primario kind; else contorno
    bool operator==(const AcaoRecado&) const = default;
};

// What a service-reply dialog says, and its buttons in order.
struct Recado {
    QString titulo;
    QString texto;
    QList<AcaoRecado> acoes;
    bool operator==(const Recado&) const = default;
};

// The dialog for a reply that a usage window is full: `janela` "5h", "semana", anything else
// the month; `liberaEm` (epoch seconds) when usage is released. Without a time that can be said
// (none, in the past, beyond a year) the text says it frees when the window resets.
Recado recadoDoLimite(const QString& janela, std::optional<qint64> liberaEm);

// The explanation of the free tier, in T::idioma.
QString textoDoGratis(const Gratis& gratis);
