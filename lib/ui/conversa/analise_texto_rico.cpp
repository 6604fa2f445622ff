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

BlocosDoTexto analisarTextoRicoDesde(const QString& texto, qsizetype desde, qsizetype ate,
                                     bool emCodigo) {
    BlocosDoTexto r;
    QList<BlocoRico>& blocos = r.blocos;
    QStringList paragrafo;
    QStringList itens;
    QStringList codigo;
    // The characters gathered in the open paragraph, list or code block: past a piece's worth
    // the block is given out as a piece that goes on in the next one.
    qsizetype juntos = 0;
    // Where the block being gathered started, and where the open code block (or its current
    // piece) did.
    qsizetype inicio = -1;
    qsizetype inicioDoCodigo = emCodigo ? desde : -1;
    const auto emitir = [&](BlocoRico b) {
        blocos.append(std::move(b));
        r.inicios.append(inicio);
        juntos = 0;
    };

    const auto fecharParagrafo = [&](bool continua = false) {
        if (paragrafo.isEmpty())
            return;
        BlocoRico b = _paragrafo(paragrafo);
        b.continua = continua;
        emitir(std::move(b));
        paragrafo.clear();
    };
    const auto fecharLista = [&](bool continua = false) {
        if (itens.isEmpty())
            return;
        BlocoRico b{.tipo = TipoDeBloco::lista, .itens = itens, .continua = continua};
        for (const QString& item : itens)
            b.trechos.append(trechosDaLinha(item));
        emitir(std::move(b));
        itens.clear();
    };
    const auto fecharCodigo = [&](bool continua = false) {
        if (codigo.isEmpty()) {
            // A fence closed right after a piece: that piece was the block's end.
            if (!continua && !blocos.isEmpty() && blocos.last().tipo == TipoDeBloco::codigo)
                blocos.last().continua = false;
            return;
        }
        inicio = inicioDoCodigo;
        emitir({.tipo = TipoDeBloco::codigo,
                .texto = codigo.join(QLatin1Char('\n')),
                .continua = continua});
        codigo.clear();
    };
    // A stop is only where nothing is open, or right after a code piece: parsing again from
    // there gives the same blocks.
    const auto podeParar = [&](qsizetype pos) {
        if (!paragrafo.isEmpty() || !itens.isEmpty() || !codigo.isEmpty())
            return false;
        if (!emCodigo)
            return true;
        if (blocos.isEmpty() || blocos.last().tipo != TipoDeBloco::codigo ||
            !blocos.last().continua)
            return false;
        // Not right before the closing fence: the piece before it is the block's end.
        const QStringView resto = QStringView(texto).mid(pos);
        const qsizetype quebra = resto.indexOf(QLatin1Char('\n'));
        return !resto.left(quebra < 0 ? resto.size() : quebra)
                    .trimmed()
                    .startsWith(QLatin1String("```"));
    };

    // Lines split at "\n", each without the "\r" of a "\r\n": the same as replacing every
    // "\r\n" by "\n" first, with offsets into the text as given. A line longer than a piece is
    // read in segments (cut after a blank where there is one): the later segments go on with
    // whatever the line began.
    qsizetype pos = std::clamp<qsizetype>(desde, 0, texto.size());
    bool segmento = false;
    while (true) {
        if (ate >= 0 && pos >= ate && !segmento && podeParar(pos)) {
            r.lido = pos;
            r.emCodigo = emCodigo;
            return r;
        }
        qsizetype quebra = texto.indexOf(QLatin1Char('\n'), pos);
        qsizetype fim = quebra < 0 ? texto.size() : quebra;
        qsizetype proximo = quebra < 0 ? -1 : quebra + 1;
        bool cortada = false;
        if (fim - pos > pedacoDoBloco) {
            const qsizetype limite = pos + pedacoDoBloco;
            qsizetype corte = texto.lastIndexOf(QLatin1Char(' '), limite - 1);
            corte = corte > pos + pedacoDoBloco / 2 ? corte : limite;
            // Never between the halves of a surrogate pair.
            if (texto.at(corte - 1).isHighSurrogate())
                --corte;
            proximo = texto.at(corte) == QLatin1Char(' ') ? corte + 1 : corte;
            fim = corte;
            quebra = corte;
            cortada = true;
        }
        const qsizetype corte =
            !cortada && quebra >= 0 && fim > pos && texto.at(fim - 1) == QLatin1Char('\r') ? fim - 1
                                                                                           : fim;
        const QString linha = texto.mid(pos, corte - pos);
        if (segmento) {
            // The rest of a long line: no mark of its own.
            if (emCodigo) {
                codigo.append(linha);
                juntos += linha.size() + 1;
            } else if (!itens.isEmpty()) {
                itens.last() += QLatin1Char(' ') + linha.trimmed();
                juntos += linha.size() + 1;
            } else if (!linha.trimmed().isEmpty()) {
                if (paragrafo.isEmpty())
                    inicio = pos;
                paragrafo.append(linha.trimmed());
                juntos += linha.size() + 1;
            }
        } else {
            const QString d = _semBrancosNoFim(linha);
            const QString t = linha.trimmed();
            if (t.startsWith(QLatin1String("```"))) {
                if (!emCodigo) {
                    fecharParagrafo();
                    fecharLista();
                    emCodigo = true;
                    inicioDoCodigo = pos;
                } else {
                    fecharCodigo();
                    emCodigo = false;
                }
            } else if (emCodigo) {
                codigo.append(linha);
                juntos += linha.size() + 1;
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
                juntos += itens.last().size() + 1;
            } else {
                fecharLista();
                if (paragrafo.isEmpty())
                    inicio = pos;
                paragrafo.append(t);
                juntos += t.size() + 1;
            }
        }
        // A long block goes out in pieces, each cut at a line's (or segment's) end.
        if (juntos >= pedacoDoBloco || itens.size() >= itensPorPedaco) {
            if (emCodigo) {
                fecharCodigo(true);
                inicioDoCodigo = proximo < 0 ? texto.size() : proximo;
            } else {
                fecharParagrafo(true);
                fecharLista(true);
            }
        }
        segmento = cortada;
        if (proximo < 0)
            break;
        pos = proximo;
    }
    fecharCodigo();
    fecharParagrafo();
    fecharLista();
    r.lido = texto.size();
    r.emCodigo = false;
    return r;
}
