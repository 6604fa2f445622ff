#include "ui/conversa/analise_texto_rico.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// \s as the grammar means it (any Unicode blank, as trimmed() removes); digits stay ASCII.
const QRegularExpression& _titulo() {
    static const QRegularExpression re(QStringLiteral("^#{1,4}\\s+(.*)$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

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
    return analisarTextoRicoDesde(texto).blocos;
}

BlocosDoTexto analisarTextoRicoDesde(const QString& texto, qsizetype desde) {
    BlocosDoTexto r;
    QList<BlocoRico>& blocos = r.blocos;
    QStringList paragrafo;
    QStringList itens;
    QStringList codigo;
    bool emCodigo = false;
    // Where the block being gathered started.
    qsizetype inicio = -1;
    const auto emitir = [&](BlocoRico b) {
        blocos.append(std::move(b));
        r.inicios.append(inicio);
    };

    const auto fecharParagrafo = [&] {
        if (paragrafo.isEmpty())
            return;
        emitir(_paragrafo(paragrafo));
        paragrafo.clear();
    };
    const auto fecharLista = [&] {
        if (itens.isEmpty())
            return;
        BlocoRico b{.tipo = TipoDeBloco::lista, .itens = itens};
        for (const QString& item : itens)
            b.trechos.append(trechosDaLinha(item));
        emitir(std::move(b));
        itens.clear();
    };
    const auto fecharCodigo = [&] {
        if (codigo.isEmpty())
            return;
        emitir({.tipo = TipoDeBloco::codigo, .texto = codigo.join(QLatin1Char('\n'))});
        codigo.clear();
    };

    // Lines split at "\n", each without the "\r" of a "\r\n": the same as replacing every
    // "\r\n" by "\n" first, with offsets into the text as given.
    qsizetype pos = std::clamp<qsizetype>(desde, 0, texto.size());
    qsizetype fence = -1; // the open fence's line
    while (true) {
        const qsizetype quebra = texto.indexOf(QLatin1Char('\n'), pos);
        const qsizetype fim = quebra < 0 ? texto.size() : quebra;
        const qsizetype corte =
            quebra >= 0 && fim > pos && texto.at(fim - 1) == QLatin1Char('\r') ? fim - 1 : fim;
        const QString linha = texto.mid(pos, corte - pos);
        const QString d = _semBrancosNoFim(linha);
        const QString t = linha.trimmed();
        if (t.startsWith(QLatin1String("```"))) {
            if (!emCodigo) {
                fecharParagrafo();
                fecharLista();
                emCodigo = true;
                fence = pos;
            } else {
                inicio = fence;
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
            inicio = pos;
            emitir({.tipo = TipoDeBloco::titulo, .texto = m.captured(1)});
        } else if (const auto m = _item().match(d); m.hasMatch()) {
            fecharParagrafo();
            if (itens.isEmpty())
                inicio = pos;
            itens.append(m.captured(1));
        } else {
            fecharLista();
            if (paragrafo.isEmpty())
                inicio = pos;
            paragrafo.append(t);
        }
        if (quebra < 0)
            break;
        pos = quebra + 1;
    }
    if (emCodigo)
        inicio = fence;
    fecharCodigo();
    fecharParagrafo();
    fecharLista();
    return r;
}
