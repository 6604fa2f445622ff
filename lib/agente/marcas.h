#pragma once

#include "agente/fala.h"

#include <QString>

#include <optional>

// The marks the agent ends a reply with ("[[construir]]", "[[plano-pronto]]", "[[sem-plano]]",
// "[[projeto: title]]", ...). They tell the app what the agent decided and are never shown to
// the person: every reader here returns the text without them, tidied.

struct MarcasDoPlano {
    bool construir = false;   // the build mark occurs
    bool planoPronto = false; // a plan mark occurs and the build mark does not
    bool semPlano = false;    // the no-plan mark occurs
    QString texto;            // without these marks, tidied

    bool operator==(const MarcasDoPlano&) const = default;
};

struct MarcaDeProjeto {
    std::optional<QString> titulo; // of the first project mark, trimmed; none when empty
    bool temMarca = false;         // a project mark occurs
    QString texto;                 // without any project mark, tidied

    bool operator==(const MarcaDeProjeto&) const = default;
};

MarcasDoPlano lerMarcasDoPlano(const QString& texto);
MarcaDeProjeto lerMarcaDeProjeto(const QString& texto);

// Streaming text without a mark that is still being written at its end ("… [[constr"), so that
// half a mark never flashes on screen. A "[[" followed by anything else (a link, code) stays.
QString semMarcaPelaMetade(const QString& texto);

// What a reply shows: the project mark, then the plan marks removed and the blanks tidied.
QString textoSemMarcas(const QString& resposta);

// The block added to a request while a plan waits on the person's screen: a header in the
// engine's language ("en", "es", anything else Portuguese) teaching the three plan marks, then
// the newest non-blank "plano" entry of the history between "<<<" and ">>>" lines.
QString blocoDoPlanoNaTela(const QString& idioma, const Historico& historico);
