#pragma once

// Names and texts that come from outside (the agent, the service, the disk) shown as what they
// are: never as markup, never reordered by a hidden direction control, never on two lines where
// one is meant.

#include <QString>

// The one-line display form of a name from outside (a project, a file, a style): line breaks
// and other control characters become one space, and bidirectional controls (overrides,
// embeddings, isolates, marks) are dropped, so "a\u202Egnp.exe" cannot pose as "a.exe.png".
// An ordinary name comes back unchanged.
QString nomeParaMostrar(const QString& nome);

// A tooltip that shows `texto` as written. Qt reads a tooltip as rich text when
// Qt::mightBeRichText says so; such a text is escaped into a paragraph of its own.
QString dicaComoTexto(const QString& texto);
