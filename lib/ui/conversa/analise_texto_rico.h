#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The small Markdown subset the agent's texts are drawn with, as plain values: no widget here,
// so the grammar can be checked on its own.

enum class TipoDeTrecho { simples, negrito, codigo };

// A run of one paragraph or list item, its marks taken away.
struct Trecho {
    TipoDeTrecho tipo = TipoDeTrecho::simples;
    QString texto;
    bool operator==(const Trecho&) const = default;
};

enum class TipoDeBloco { paragrafo, titulo, lista, codigo };

struct BlocoRico {
    TipoDeBloco tipo = TipoDeBloco::paragrafo;
    // Paragraph: its lines joined with single blanks; heading: the captured text, marks and
    // all; code: the raw lines joined with "\n"; list: empty.
    QString texto;
    QStringList itens;            // list: each item's text, marks and all
    QList<QList<Trecho>> trechos; // paragraph: one entry; list: one per item; else none
    bool operator==(const BlocoRico&) const = default;
};

// The runs of one paragraph or item: the leftmost match of bold ("**x**", shortest inner
// run) or inline code ("`x`"), bold tried first at each position, matches not overlapping;
// everything else plain. Empty plain runs are left out.
QList<Trecho> trechosDaLinha(const QString& texto);

// The blocks of `texto`, line by line: fences, blank lines, headings, list items and
// paragraph lines; an open fence at the end makes the rest one code block.
QList<BlocoRico> analisarTextoRico(const QString& texto);

// The blocks of `texto` from the line that starts at `desde`, each with the offset in `texto`
// of the line it starts on. Every block starts where nothing is open, so parsing again from a
// block's start gives the same blocks from there on: a text that grows at its end is parsed
// again from its last block only.
struct BlocosDoTexto {
    QList<BlocoRico> blocos;
    QList<qsizetype> inicios;
};
BlocosDoTexto analisarTextoRicoDesde(const QString& texto, qsizetype desde = 0);
