#pragma once

#include "ui/conversa/topos_da_coluna.h"

#include <QAbstractTextDocumentLayout>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

class QTextBlock;

// A document layout that lays out only what is drawn or asked for, for the plain documents of
// the block texts (paragraphs of character formats, no frames, tables or lists). A short
// document is laid out whole when it is measured, as Qt's own layout does, to the same lines and
// heights; in a long one (a pasted file, a code block of megabytes) the blocks not drawn yet
// stand at a height estimated from their length and font, and take their real one when drawn,
// hit or met by the cursor. A block too long to lay out at once (a paragraph of megabytes) is
// laid out in pieces, in order from its start: each piece ends where a line of the whole
// paragraph would start, so the lines are those of one layout; the pieces far from what was
// drawn last give their glyphs back and are laid out again when needed.
class DisposicaoSobDemanda : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    // A block longer than this is laid out in pieces of about `porPedaco` characters.
    static constexpr int longo = 8192;
    static constexpr int porPedaco = 4096;
    // A document at most this long is laid out whole whenever it is measured.
    static constexpr int curto = 16384;
    // The pieces that keep their glyphs.
    static constexpr int pedacosGuardados = 48;
    // The milliseconds of one paint spent laying out what comes before what is drawn (a long
    // paragraph shown from its middle): the rest comes in the paints that follow.
    static constexpr qint64 msPorPintura = 12;

    explicit DisposicaoSobDemanda(QTextDocument* doc);
    ~DisposicaoSobDemanda() override;

    void draw(QPainter* pintor, const PaintContext& contexto) override;
    int hitTest(const QPointF& ponto, Qt::HitTestAccuracy precisao) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* quadro) const override;
    QRectF blockBoundingRect(const QTextBlock& bloco) const override;

    // The height the document would take at `largura`, without laying it out there: exact for a
    // short document, estimated for the rest of a long one.
    qreal alturaNaLargura(qreal largura) const;
    // Moves `cursor` a line up or down, or to its line's start or end, inside a block laid out in
    // pieces, where Qt's cursor finds no lines; false elsewhere (the cursor moves itself).
    bool moverNaLinha(QTextCursor& cursor, QTextCursor::MoveOperation para,
                      QTextCursor::MoveMode modo) const;
    // The shown line that holds document place `posicao`, laid out if it was not: the layout it
    // is a line of, where that layout's text starts in the document, whether it is its
    // paragraph's last line, and the layout's origin in the document.
    struct LinhaMostrada {
        const QTextLayout* layout = nullptr;
        QTextLine linha;
        int inicio = 0;
        bool ultima = false;
        QPointF origem;
    };
    LinhaMostrada linhaEm(int posicao) const;
    // The characters laid out now, and the blocks laid out in pieces: what the laziness saves.
    qsizetype caracteresDispostos() const;

protected:
    void documentChanged(int de, int tirados, int postos) override;

private:
    using Fixo = qint64; // 1/64 px, as Qt's own layout counts
    struct Pedaco {
        int inicio = 0; // in the block's text
        int fim = 0;    // where the next piece starts
        int ate = 0;    // the end of the text laid out (beyond `fim` but for the last piece)
        Fixo y = 0;     // its first line's top, from the block's top
        Fixo altura = 0;
        std::unique_ptr<QTextLayout> layout; // null once its glyphs are given back
    };
    struct Bloco {
        Fixo altura = 0;
        // `altura` comes from a layout at the document's width (for a long block: of all its
        // pieces), not from an estimate.
        bool medido = false;
        // A height measured at another width, which scales the estimates at this one.
        Fixo alturaAntes = -1;
        qreal larguraAntes = -1;
        bool emPedacos = false;
        bool pedacosCompletos = false;
        std::vector<Pedaco> pedacos{};
        QString texto{};                          // a long block's text, while in pieces
        QList<QTextLayout::FormatRange> formatos{}; // and its runs' formats
    };

    void _sincronizar() const;
    QTextBlock _blocoNo(qsizetype i) const;
    qreal _larguraDasLinhas() const;
    Fixo _margem() const;
    Fixo _estimar(const QTextBlock& b, qreal largura) const;
    Fixo _estimado(qsizetype i, const QTextBlock& b) const;
    // Lays block `i` out (a long block, its pieces up to `ateY` from its top).
    void _dispor(qsizetype i, Fixo ateY = -1) const;
    void _disporInteiro(qsizetype i, const QTextBlock& b) const;
    bool _disporPedaco(qsizetype i, const QTextBlock& b) const;
    void _refazerLayout(Bloco& bloco, Pedaco& p, const QTextBlock& b) const;
    std::unique_ptr<QTextLayout> _layoutDoPedaco(const Bloco& bloco, const Pedaco& p,
                                                 const QTextBlock& b) const;
    void _usar(qsizetype i, qsizetype pedaco) const;
    void _mudouAltura(qsizetype i, Fixo altura) const;
    // Tells of a height changed by laying out.
    void _avisar() const;
    Fixo _topo(qsizetype i) const;
    Fixo _total() const;
    qsizetype _blocoEm(Fixo y) const;
    void _drawBloco(QPainter* pintor, const PaintContext& contexto, qsizetype i,
                    const QTextBlock& b, const QRectF& recorte) const;
    int _posicaoNoBloco(qsizetype i, const QTextBlock& b, const QPointF& ponto,
                        Qt::HitTestAccuracy precisao) const;

    mutable std::vector<Bloco> _blocos;
    // The top of each block from the document's top (the margin's end); one past the last
    // block, the end.
    mutable ToposDaColuna<Fixo> _topos;
    mutable bool _sincronizado = false;
    qreal _largura = -1;
    // The pieces holding glyphs, oldest use first: (block, piece).
    mutable std::vector<std::pair<qsizetype, qsizetype>> _emUso;
    mutable bool _continuarPedido = false;
    // The estimates' metrics for the last char and block formats met.
    struct MedidasGuardadas {
        int formato = -1;
        int bloco = -1;
        qreal avanco = 0;
        Fixo linha = 0;
    };
    mutable MedidasGuardadas _medidasGuardadas;
    mutable Fixo _totalAvisado = -1;
};

// Gives `doc` a layout that lays it out only where it is drawn; `doc`'s owner draws it.
DisposicaoSobDemanda* disporSobDemanda(QTextDocument* doc);
