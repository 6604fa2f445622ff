#pragma once

#include "dados/passo.h"

#include <QList>
#include <QString>

#include <optional>

// Words for the codes the agent engine writes into a conversation (quality and note steps, the
// error of a failed turn, the style note), and the split of an answer around its tool steps.
// Pure apart from the text table: no widget is involved, so the message view, the step line
// and the work bar share them and tests call them directly.

// "qc_" and the first part of a pipe-separated quality code, with its further parts as {n} and
// {total}; the codes that carry a zero or nothing where a count belongs take their own words.
QString textoDaQualidade(const QString& codigo);
// "skill:" and a name becomes the saved-skill note; any other code is shown unchanged.
QString textoDaNota(const QString& codigo);
// The words for the error code of a failed turn; an unknown code gets the general error.
QString textoDoErro(const QString& codigo);
// The words for a style note ("modelo_app:id" and the like), the style named in the UI
// language; none when the note is not a style note.
std::optional<QString> textoDoModelo(const QString& nota);

// An answer split around its steps: the answer's text before them, its last run after them.
struct PartesDaFala {
    QString inicio;      // shown above the steps
    QString fim;         // shown below the steps; "" when the answer is not split
    QList<Passo> passos; // every step but the texto ones, in order

    bool operator==(const PartesDaFala&) const = default;
};

// The agent speaks its answer in runs between tool steps and each run is also a texto step:
// when the answer ends with a run spoken after some tool work, that run is split off as `fim`.
PartesDaFala partesDaFala(const QString& texto, const QList<Passo>& passos);
