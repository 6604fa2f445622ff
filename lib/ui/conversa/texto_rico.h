#pragma once

#include "ui/conversa/analise_texto_rico.h"
#include "ui/controles/aos_poucos.h"
#include "ui/controles/coluna_em_grupos.h"
#include "ui/conversa/texto_de_bloco.h"

#include <QList>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

class Botao;
struct Cores;

// The agent's texts (answers, plans) drawn with a small Markdown subset: headings, paragraphs,
// bullet and numbered lists, fenced code, and bold and inline code inside paragraphs and items.
// A column of blocks, each aligned to the start. A new text is given in place: only the blocks
// that differ from the ones shown are built again, so a streamed answer re-lays out its last
// blocks and a selection in an unchanged block survives; a text that only grew at its end is
// parsed again from its last block on, and its new views come a few milliseconds' worth a pass
// of the event loop, as a first build's do, each pass laying out what it made at once; the views
// are kept in groups (`ColunaEmGrupos`), so laying out a change does not go over every block.
// A long text (a reply of megabytes) is read and built only as far as its first page; a
// "show more" button under it builds the next page, so opening it, and resizing it, cost what
// is shown. Long blocks come in pieces (`BlocoRico::continua`), drawn as one.
class TextoRico : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal tamanhoPadrao = 14.5;
    // The characters of text read and built at first, and at each "show more".
    static constexpr qsizetype porPagina = 48 * 1024;
    // And at most this many text views (a list item is one): short blocks cost a view each.
    static constexpr qsizetype vistasPorPagina = 256;
    // The views made in one pass of the event loop: the rest of a page's views are made in the
    // passes that follow, so opening a reply of megabytes never holds the window for a page.
    static constexpr qsizetype vistasPorPasso = 16;
    // And the milliseconds of one pass spent making views, but for a first build's pass (at
    // least one is made): a text that grows by many paragraphs at once gets their views over
    // the passes that follow as well.
    static constexpr qint64 msPorPasso = 4;

    explicit TextoRico(const QString& texto = {}, qreal tamanho = tamanhoPadrao,
                       QWidget* pai = nullptr);

    const QString& texto() const { return _texto; }
    qreal tamanho() const { return _tamanho; }
    void definirTexto(const QString& texto);
    void definirTamanho(qreal tamanho);

    // The blocks shown, and for each the view that draws it, in order.
    const QList<BlocoRico>& blocos() const { return _blocos; }
    const QList<QWidget*>& vistas() const { return _vistas.itens(); }
    // The text views of block `i` in order: one for a paragraph, heading or code block, one
    // per item for a list.
    QList<TextoDeBloco*> textosDoBloco(int i) const;
    // Where the text shown ends: the text's size when it is all shown.
    qsizetype mostradoAte() const { return _lido; }
    // Whether every block shown has its view (the last ones are made in later passes).
    bool completo() const { return _vistas.tamanho() >= _aMostrar; }
    bool dobrado() const;
    // The "show more" button, while part of the text is not shown; null otherwise.
    Botao* botaoMais() const;
    void mostrarMais();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override;

protected:
    bool event(QEvent* e) override;

private:
    QWidget* _vista(qsizetype i, const Cores& cores);
    TextoDeBloco* _linha(const QList<Trecho>& trechos, const Cores& cores);
    // Writes a paragraph's runs into `texto`; `antes`, the runs it shows, when known.
    void _preencher(TextoDeBloco* texto, const QList<Trecho>* antes, const QList<Trecho>& trechos,
                    const Cores& cores);
    // Tells the view of block `i` its new text in place, when it can take it.
    bool _emLugar(qsizetype i, const BlocoRico& antigo, const Cores& cores);
    void _reconstruir(bool tudo, const QString& anterior = {});
    void _atualizarBotao();
    // Makes views for the blocks shown that have none, a pass's worth, and asks for the next
    // pass while some are left.
    void _acrescentarVistas(const Cores& cores, bool porTempo);
    void _continuar();

    QString _texto;
    qreal _tamanho;
    const Cores* _cores = nullptr;
    QList<BlocoRico> _blocos;
    // Where each block starts in the text.
    QList<qsizetype> _inicios;
    // How far the text is read and built: blocks that start before `_limite`; `_lido` is where
    // the first block not shown starts.
    qsizetype _limite = porPagina;
    qsizetype _limiteDeVistas = vistasPorPagina;
    qsizetype _textosMostrados = 0;
    qsizetype _lido = 0;
    // How many blocks are shown: the views past `_vistas.tamanho()` are still to be made.
    qsizetype _aMostrar = 0;
    QVBoxLayout* _colunaDosBlocos;
    ColunaEmGrupos _vistas;
    AosPoucos _aosPoucos;
    Botao* _mais = nullptr;
};
