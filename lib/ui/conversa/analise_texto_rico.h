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
    // A piece of a longer paragraph, list or code block that goes on in the next block: long
    // blocks are cut into pieces so that no single view has to lay out megabytes.
    bool continua = false;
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
// of the line it starts on. Every block starts where nothing is open but a code block it
// continues (`emCodigo`: the previous block is a code piece that `continua`), so parsing again
// from a block's start gives the same blocks from there on: a text that grows at its end is
// parsed again from its last block only.
//
// Paragraphs, lists and code blocks longer than `pedacoDoBloco` characters (lists: every
// `itensPorPedaco` items) are cut into pieces at line ends. With `ate` >= 0 the parse stops at
// the first block end at or after `ate`, so a text of megabytes is read only as far as it is
// shown; `lido` then says where the next block starts, and `emCodigo` whether it goes on in a
// code block.
struct BlocosDoTexto {
    QList<BlocoRico> blocos;
    QList<qsizetype> inicios;
    qsizetype lido = 0;
    bool emCodigo = false;
};
inline constexpr qsizetype pedacoDoBloco = 16 * 1024;
inline constexpr int itensPorPedaco = 64;
BlocosDoTexto analisarTextoRicoDesde(const QString& texto, qsizetype desde = 0, qsizetype ate = -1,
                                     bool emCodigo = false);
