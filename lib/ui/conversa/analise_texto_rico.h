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
    QString texto{};
    QStringList itens{};            // list: each item's text, marks and all
    QList<QList<Trecho>> trechos{}; // paragraph: one entry; list: one per item; else none
    bool operator==(const BlocoRico&) const = default;
};

// Where a block lies in the text and what its height is estimated from: a text of megabytes is
// read as these, and a block's contents (`BlocoRico`) are read from its lines when it is shown.
struct BlocoLido {
    TipoDeBloco tipo = TipoDeBloco::paragrafo;
    // From the start of its first line (a code block's opening fence) to the end of its last
    // line (a code block's closing fence, or the text's end when the fence is left open).
    qsizetype inicio = 0;
    qsizetype fim = 0;
    // Paragraph: its lines; list: its items; code: its lines; heading: one.
    qsizetype linhas = 0;
    // The characters it shows, about (marks are counted).
    qsizetype caracteres = 0;
    bool operator==(const BlocoLido&) const = default;
};

// The runs of one paragraph or item: the leftmost match of bold ("**x**", shortest inner
// run) or inline code ("`x`"), bold tried first at each position, matches not overlapping;
// everything else plain. Empty plain runs are left out.
QList<Trecho> trechosDaLinha(const QString& texto);

// The blocks of `texto`, line by line: fences, blank lines, headings, list items and
// paragraph lines; an open fence at the end makes the rest one code block. However long, a
// paragraph, a list or a code block is one block.
QList<BlocoRico> analisarTextoRico(const QString& texto);

// The blocks of `texto` from the line that starts at `desde`, where no block is open (the
// start of a block read before, or of the text). With `ate` >= 0 the reading stops at the first
// line start at or after `ate` where no block is open, so a text of megabytes is read a part at
// a time; `lido` says where it stopped (the text's size once all is read). Every block starts
// where nothing is open, so reading again from a block's start gives the same blocks from there
// on: a text that grows at its end is read again from its last block only.
struct BlocosLidos {
    QList<BlocoLido> blocos;
    qsizetype lido = 0;
};
BlocosLidos lerBlocos(const QString& texto, qsizetype desde = 0, qsizetype ate = -1);

// The contents of block `b` of `texto`, as `analisarTextoRico` gives them.
BlocoRico blocoEm(const QString& texto, const BlocoLido& b);
