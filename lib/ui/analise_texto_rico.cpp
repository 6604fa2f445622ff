/*
 * Cuts a text with light markup into title, paragraph, list and code blocks, and a single line
 * into plain, bold and code stretches. analisarTextoRico walks the lines once and gathers them in
 * three buffers; a line of another kind closes the open buffer into one block, so blocks come out
 * in text order. Paragraphs and list items go through trechosDaLinha as they close, while titles
 * and code keep their text alone.
 */
#include "ui/analise_texto_rico.h"

#include <QRegularExpression>

namespace {

// \s as the grammar means it (any Unicode blank, as trimmed() removes); digits stay ASCII.
const QRegularExpression& _titulo() {
    static const QRegularExpression re(QStringLiteral("^#{1,4}\\s+(.*)$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The blank after the marker is required: "1. a" and "2) b" are items, but "1.5 kg" and a line
// opening with "**" are not. The marker is not captured, so the numbers are dropped.
const QRegularExpression& _item() {
    static const QRegularExpression re(QStringLiteral("^\\s*(?:[-*\u2022]|[0-9]+[.)])\\s+(.*)$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& _marcas() {
    static const QRegularExpression re(QStringLiteral("\\*\\*(.+?)\\*\\*|`([^`]+)`"));
    return re;
}

QString _semBrancosNoFim(const QString& linha) {
    qsizetype fim = linha.size();
    while (fim > 0 && linha.at(fim - 1).isSpace())
        --fim;
    return linha.left(fim);
}

// The marks are searched after the lines are joined, so a bold stretch may open on one line and
// close on the next.
BlocoRico _paragrafo(const QStringList& linhas) {
    BlocoRico b{.tipo = TipoDeBloco::paragrafo, .texto = linhas.join(QLatin1Char(' '))};
    b.trechos.append(trechosDaLinha(b.texto));
    return b;
}

} // namespace

QList<Trecho> trechosDaLinha(const QString& texto) {
    QList<Trecho> trechos;
    const auto simples = [&](qsizetype de, qsizetype ate) {
        if (ate > de)
            trechos.append({TipoDeTrecho::simples, texto.mid(de, ate - de)});
    };
    qsizetype pos = 0;
    auto it = _marcas().globalMatch(texto);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        simples(pos, m.capturedStart());
        // A group that took no part in the match starts at -1, which tells code from bold. "a
        // **b** c" gives plain "a ", bold "b" and plain " c"; a mark left unclosed stays in the
        // plain text.
        if (m.capturedStart(1) >= 0)
            trechos.append({TipoDeTrecho::negrito, m.captured(1)});
        else
            trechos.append({TipoDeTrecho::codigo, m.captured(2)});
        pos = m.capturedEnd();
    }
    simples(pos, texto.size());
    return trechos;
}

QList<BlocoRico> analisarTextoRico(const QString& texto) {
    QList<BlocoRico> blocos;
    QStringList paragrafo;
    QStringList itens;
    QStringList codigo;
    bool emCodigo = false;

    const auto fecharParagrafo = [&] {
        if (paragrafo.isEmpty())
            return;
        blocos.append(_paragrafo(paragrafo));
        paragrafo.clear();
    };
    const auto fecharLista = [&] {
        if (itens.isEmpty())
            return;
        BlocoRico b{.tipo = TipoDeBloco::lista, .itens = itens};
        for (const QString& item : itens)
            b.trechos.append(trechosDaLinha(item));
        blocos.append(std::move(b));
        itens.clear();
    };
    const auto fecharCodigo = [&] {
        if (codigo.isEmpty())
            return;
        blocos.append({.tipo = TipoDeBloco::codigo, .texto = codigo.join(QLatin1Char('\n'))});
        codigo.clear();
    };

    QString normal = texto;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList linhas = normal.split(QLatin1Char('\n'));
    for (const QString& linha : linhas) {
        const QString d = _semBrancosNoFim(linha);
        const QString t = linha.trimmed();
        // The fence is tested first, so inside it blank lines and lines with # are kept as they
        // are. What follows the three marks on the fence line is dropped.
        if (t.startsWith(QLatin1String("```"))) {
            if (!emCodigo) {
                fecharParagrafo();
                fecharLista();
                emCodigo = true;
            } else {
                fecharCodigo();
                emCodigo = false;
            }
        } else if (emCodigo) {
            codigo.append(linha);
        } else if (t.isEmpty()) {
            fecharParagrafo();
            fecharLista();
        } else if (const auto m = _titulo().match(t); m.hasMatch()) {
            fecharParagrafo();
            fecharLista();
            blocos.append({.tipo = TipoDeBloco::titulo, .texto = m.captured(1)});
        } else if (const auto m = _item().match(d); m.hasMatch()) {
            fecharParagrafo();
            itens.append(m.captured(1));
        } else {
            fecharLista();
            paragrafo.append(t);
        }
    }
    // At most one buffer still holds lines here, so the order of the three calls is free. A fence
    // left open still gives its block.
    fecharCodigo();
    fecharParagrafo();
    fecharLista();
    return blocos;
}
