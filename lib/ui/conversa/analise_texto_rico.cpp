/*
 * Reads a text in a small Markdown subset into blocks, and the blocks into plain, bold and code
 * runs. The work has two steps: lerBlocos walks the lines and records where each block lies and
 * how much it holds, and blocoEm later reads one block's contents back from those offsets. Both
 * walk the lines with _cadaLinha and recognise headings, items and fences with the same helpers,
 * so the second step finds in a line what the first one saw there. analisarTextoRico runs both
 * steps over a whole text.
 */
#include "ui/conversa/analise_texto_rico.h"

#include <QRegularExpression>

namespace {

// Compiled on the first call and shared by the later ones. Bold fills group 1 and code group 2,
// which is how trechosDaLinha tells them apart; the lazy ".+?" ends bold at the nearest closing
// pair, so "**a** b **c**" gives two bold runs and not one.
const QRegularExpression& _marcas() {
    static const QRegularExpression re(QStringLiteral("\\*\\*(.+?)\\*\\*|`([^`]+)`"));
    return re;
}

// The grammar's \s: any Unicode blank, as trimmed() removes.
bool _branco(QChar c) {
    return c.isSpace();
}

// The result is a view into the same characters, not a copy: it is valid only as long as the text
// behind `v` is.
QStringView _semBrancosNoInicio(QStringView v) {
    qsizetype i = 0;
    while (i < v.size() && _branco(v[i]))
        ++i;
    return v.mid(i);
}

QStringView _semBrancosNoFim(QStringView v) {
    qsizetype fim = v.size();
    while (fim > 0 && _branco(v[fim - 1]))
        --fim;
    return v.left(fim);
}

// "^#{1,4}\s+(.*)$" on the trimmed line: its title, or a null view.
QStringView _titulo(QStringView t) {
    // Counting goes up to five so that "#####" is told from "####" and refused. "## Alvo" gives n
    // = 2, finds a blank at t[2] and returns "Alvo"; "##Alvo" has no blank there and "##" has
    // nothing after the marks, so both give a null view and are read as paragraph lines.
    qsizetype n = 0;
    while (n < t.size() && n < 5 && t[n] == u'#')
        ++n;
    if (n < 1 || n > 4 || n >= t.size() || !_branco(t[n]))
        return {};
    // Not empty: the line is trimmed, so something follows the blanks.
    return _semBrancosNoInicio(t.mid(n));
}

// "^\s*(?:[-*•]|[0-9]+[.)])\s+(.*)$" on the line without its trailing blanks: the item's text,
// or a null view.
QStringView _item(QStringView d) {
    // The blank required after the marker keeps ordinary text out of lists: "**x** y" fails
    // because a second "*" follows the first, and "3.5 kg" because "5" follows the point. "12)
    // abc" passes over both digits and the parenthesis and returns "abc".
    qsizetype i = 0;
    while (i < d.size() && _branco(d[i]))
        ++i;
    if (i >= d.size())
        return {};
    const QChar c = d[i];
    if (c == u'-' || c == u'*' || c == QChar(0x2022)) {
        ++i;
    } else if (c >= u'0' && c <= u'9') {
        while (i < d.size() && d[i] >= u'0' && d[i] <= u'9')
            ++i;
        if (i >= d.size() || (d[i] != u'.' && d[i] != u')'))
            return {};
        ++i;
    } else {
        return {};
    }
    if (i >= d.size() || !_branco(d[i]))
        return {};
    return _semBrancosNoInicio(d.mid(i));
}

// Whatever follows the three backticks, such as a language name, is accepted. The same test opens
// and closes a code block.
bool _cerca(QStringView t) {
    return t.startsWith(QLatin1String("```"));
}

// The lines of `texto` from `de` to `ate`, split at "\n", each without the "\r" of a "\r\n":
// the same as replacing every "\r\n" by "\n" first, with offsets into the text as given.
template <typename F>
void _cadaLinha(const QString& texto, qsizetype de, qsizetype ate, F&& f) {
    // `f` receives the line's offset, the line, and whether it is the last one; returning false
    // ends the walk. With "a\r\nb" from 0 to 4 it gets "a" at 0 and "b" at 3. A range that ends
    // just after a line break is followed by no extra line only when `ate` lies on the break
    // itself; a text ending in "\n" read to its size gives a last, empty line.
    qsizetype pos = de;
    while (true) {
        qsizetype quebra = texto.indexOf(QLatin1Char('\n'), pos);
        // A break at or past `ate` is outside the range, so the current line is the last and ends
        // at `ate`.
        if (quebra >= ate)
            quebra = -1;
        qsizetype fim = quebra < 0 ? ate : quebra;
        if (quebra >= 0 && fim > pos && texto.at(fim - 1) == QLatin1Char('\r'))
            --fim;
        if (!f(pos, QStringView(texto).mid(pos, fim - pos), quebra < 0))
            return;
        if (quebra < 0)
            return;
        pos = quebra + 1;
    }
}

} // namespace

QList<Trecho> trechosDaLinha(const QString& texto) {
    QList<Trecho> trechos;
    // Adjacent matches, or a match at either end of the text, leave an empty stretch between them,
    // which is dropped here.
    const auto simples = [&](qsizetype de, qsizetype ate) {
        if (ate > de)
            trechos.append({TipoDeTrecho::simples, texto.mid(de, ate - de)});
    };
    qsizetype pos = 0;
    auto it = _marcas().globalMatch(texto);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        simples(pos, m.capturedStart());
        // A group that took no part in the match starts at -1, so a start of 0 or more means bold.
        // "a **b** `c`" gives plain "a ", bold "b", plain " " and code "c".
        if (m.capturedStart(1) >= 0)
            trechos.append({TipoDeTrecho::negrito, m.captured(1)});
        else
            trechos.append({TipoDeTrecho::codigo, m.captured(2)});
        pos = m.capturedEnd();
    }
    simples(pos, texto.size());
    return trechos;
}

BlocosLidos lerBlocos(const QString& texto, qsizetype desde, qsizetype ate) {
    BlocosLidos r;
    // The block being gathered (a paragraph, a list or a code block), if any.
    bool aberto = false;
    BlocoLido atual;
    // Does nothing when no block is open, so callers need not check first.
    const auto fechar = [&] {
        // A fence closed at once shows nothing.
        if (aberto && !(atual.tipo == TipoDeBloco::codigo && atual.linhas == 0))
            r.blocos.append(atual);
        aberto = false;
    };
    // A line of the kind already open joins that block; another kind closes it first. `fim` is
    // provisional: the caller moves it to the end of the line just read.
    const auto abrir = [&](TipoDeBloco tipo, qsizetype pos) {
        if (aberto && atual.tipo == tipo)
            return;
        fechar();
        atual = {.tipo = tipo, .inicio = pos, .fim = pos};
        aberto = true;
    };
    bool parou = false;
    _cadaLinha(texto, std::clamp<qsizetype>(desde, 0, texto.size()), texto.size(),
               [&](qsizetype pos, QStringView linha, bool) {
                   // Tested before the line is read and only with nothing open, so a block that
                   // crosses `ate` is still read whole. `lido` is then a line start that can be
                   // given as the next `desde`.
                   if (ate >= 0 && pos >= ate && !aberto) {
                       r.lido = pos;
                       parou = true;
                       return false;
                   }
                   const qsizetype fimDaLinha = pos + linha.size();
                   const QStringView t = linha.trimmed();
                   const bool emCodigo = aberto && atual.tipo == TipoDeBloco::codigo;
                   // The fence comes before the other tests and the code case right after it:
                   // inside a code block, blank lines, "# x" and "- x" are raw lines.
                   if (_cerca(t)) {
                       if (emCodigo) {
                           atual.fim = fimDaLinha;
                           fechar();
                       } else {
                           abrir(TipoDeBloco::codigo, pos);
                           atual.fim = fimDaLinha;
                       }
                   } else if (emCodigo) {
                       ++atual.linhas;
                       atual.caracteres += linha.size();
                       atual.fim = fimDaLinha;
                   } else if (t.isEmpty()) {
                       fechar();
                   } else if (const QStringView titulo = _titulo(t); !titulo.isNull()) {
                       fechar();
                       // A heading is complete in its one line, so it goes straight to the result
                       // and is not left open for the next line to join.
                       r.blocos.append({.tipo = TipoDeBloco::titulo,
                                        .inicio = pos,
                                        .fim = fimDaLinha,
                                        .linhas = 1,
                                        .caracteres = titulo.size()});
                   } else if (const QStringView item = _item(_semBrancosNoFim(linha));
                              !item.isNull()) {
                       abrir(TipoDeBloco::lista, pos);
                       ++atual.linhas;
                       atual.caracteres += item.size();
                       atual.fim = fimDaLinha;
                   } else {
                       abrir(TipoDeBloco::paragrafo, pos);
                       ++atual.linhas;
                       // The added one stands for the blank that will join this line to the next:
                       // "ab" and "cd" count 3 + 3 = 6 for the five characters of "ab cd", near
                       // enough for an estimate.
                       atual.caracteres += t.size() + 1;
                       atual.fim = fimDaLinha;
                   }
                   return true;
               });
    if (parou)
        return r;
    // An open fence at the end makes the rest one code block.
    if (aberto && atual.tipo == TipoDeBloco::codigo)
        atual.fim = texto.size();
    fechar();
    r.lido = texto.size();
    return r;
}

// `b` must hold offsets that are valid for this same text, as lerBlocos gives them: the lines are
// parsed again according to b.tipo, without testing again which kind they are.
BlocoRico blocoEm(const QString& texto, const BlocoLido& b) {
    BlocoRico r{.tipo = b.tipo};
    QStringList linhas;
    QStringList itens;
    bool primeira = true;
    _cadaLinha(texto, b.inicio, std::min(b.fim, texto.size()),
               [&](qsizetype, QStringView linha, bool) {
                   switch (b.tipo) {
                   case TipoDeBloco::paragrafo:
                       linhas.append(linha.trimmed().toString());
                       break;
                   case TipoDeBloco::titulo:
                       r.texto = _titulo(linha.trimmed()).toString();
                       break;
                   case TipoDeBloco::lista:
                       itens.append(_item(_semBrancosNoFim(linha)).toString());
                       break;
                   case TipoDeBloco::codigo:
                       // Past the opening fence.
                       if (!primeira)
                           linhas.append(linha.toString());
                       break;
                   }
                   primeira = false;
                   return true;
               });
    switch (b.tipo) {
    case TipoDeBloco::paragrafo:
        r.texto = linhas.join(QLatin1Char(' '));
        // Runs are looked for after the lines are joined, so bold may begin on one line and end on
        // the next: "**a" and "b**" become the bold run "a b".
        r.trechos.append(trechosDaLinha(r.texto));
        break;
    case TipoDeBloco::lista:
        for (const QString& item : itens)
            r.trechos.append(trechosDaLinha(item));
        // Moved only after the loop above has read the items.
        r.itens = std::move(itens);
        break;
    case TipoDeBloco::codigo:
        // Before the closing fence, when there is one: no line inside starts as a fence.
        if (!linhas.isEmpty() && _cerca(QStringView(linhas.last()).trimmed()))
            linhas.removeLast();
        r.texto = linhas.join(QLatin1Char('\n'));
        break;
    case TipoDeBloco::titulo:
        break;
    }
    return r;
}

QList<BlocoRico> analisarTextoRico(const QString& texto) {
    QList<BlocoRico> blocos;
    for (const BlocoLido& b : lerBlocos(texto).blocos)
        blocos.append(blocoEm(texto, b));
    return blocos;
}
