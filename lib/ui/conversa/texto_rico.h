#pragma once

#include "ui/conversa/analise_texto_rico.h"
#include "ui/controles/aos_poucos.h"
#include "ui/conversa/texto_de_bloco.h"
#include "ui/conversa/topos_da_coluna.h"

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <set>
#include <vector>

class Botao;
class QScrollArea;
struct Cores;

// The agent's texts (answers, plans) drawn with a small Markdown subset: headings, paragraphs,
// bullet and numbered lists, fenced code, and bold and inline code inside paragraphs and items.
// A column of blocks, each aligned to the start, every one within reach by scrolling.
//
// Only what is near the view costs anything: the text is read as blocks (where each lies and
// how long it is), and a block gets its view only while it is in or near the visible part of the
// scroll area that holds this view (one view's height above and below; those in sight at once,
// the rest a pass's worth at a time); until then it stands at a height estimated from its
// length, which its view's height replaces. Views far from what is shown are let go, their
// heights kept. A long text is read a part a pass. A new text is given in place: blocks equal to
// the ones shown keep their views, and a streamed paragraph or code block that grew takes only
// what it gained.
//
// A text beyond what a widget can hold (Qt's widgets are at most 16,777,215 px tall) shows a
// page of it, megabytes long, and a "show more" button for the next; a text that grows at its
// end while all of it shows (a streamed reply) shows all it gains.
class TextoRico : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal tamanhoPadrao = 14.5;
    // A page: the characters shown before a "show more" (4 MiB), and the height its blocks may
    // be estimated at, well within a widget's.
    static constexpr qsizetype porPagina = 4 * 1024 * 1024;
    static constexpr qint64 alturaPorPagina = 12'000'000;
    // The characters read at a time: a pass of the event loop reads for `msPorPasso`.
    static constexpr qsizetype lidosDeUmaVez = 32 * 1024;
    // The views near what is shown made in one pass, and the milliseconds a pass spends reading
    // or making them.
    static constexpr qsizetype vistasPorPasso = 16;
    static constexpr qint64 msPorPasso = 4;
    // The characters of the text folded away that a pass counts the bytes of, for the button.
    static constexpr qsizetype contadosPorPasso = 1024 * 1024;

    explicit TextoRico(const QString& texto = {}, qreal tamanho = tamanhoPadrao,
                       QWidget* pai = nullptr);

    const QString& texto() const { return _texto; }
    qreal tamanho() const { return _tamanho; }
    void definirTexto(const QString& texto);
    void definirTamanho(qreal tamanho);

    // The blocks read, in order: where each lies, and its contents read from the text.
    qsizetype quantosBlocos() const { return qsizetype(_blocos.size()); }
    const BlocoLido& blocoLido(qsizetype i) const { return _blocos.at(size_t(i)).lido; }
    BlocoRico bloco(qsizetype i) const;
    QList<BlocoRico> blocos() const;
    // The view of block `i`: null while it is far from what is shown.
    QWidget* vista(qsizetype i) const;
    // The views made, in block order.
    QList<QWidget*> vistas() const;
    // The text views of block `i` in order: one for a paragraph, heading or code block, one
    // per item for a list; none while the block has no view.
    QList<TextoDeBloco*> textosDoBloco(qsizetype i) const;
    // Where block `i` starts in this view, at its width (estimated heights above it included).
    int topoDoBloco(qsizetype i) const;
    // Where the text shown ends: the text's size when it is all shown.
    qsizetype mostradoAte() const;
    // Read through what is shown, and every block near the view has its view.
    bool completo() const;
    bool dobrado() const;
    // The "show more" button, while part of the text is not shown; null otherwise.
    Botao* botaoMais() const;
    void mostrarMais();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    struct Bloco {
        BlocoLido lido;
        // Its height at `largura` (measured there, or estimated when `largura` is -1).
        int altura = 0;
        int largura = -1;
        QWidget* vista = nullptr;
    };
    struct Regioes {
        QRect visivel; // what shows of this view, in its coordinates
        QRect perto;   // and the views' heights above and below it
        int alturaDaVista = 0;
    };

    void _reconstruir(bool tudo, const QString& anterior = {});
    // Reads `quanto` characters more of the text (to a block's end); false once all the page
    // is read. `_ler`: a pass's worth of time of it; whether it read.
    bool _lerPasso(qsizetype quanto);
    bool _ler();
    void _fimDaPagina(qsizetype onde);
    int _estimar(const BlocoLido& b, int largura) const;
    int _alturaEm(qsizetype i, int largura) const;
    // The height of the page's part still to read, at `largura`.
    int _alturaDoResto(int largura) const;
    int _larguraDeReferencia() const;
    // The blocks' tops at its width, all summed.
    const std::vector<int>& _topos() const;
    qsizetype _blocoEm(int y) const;
    Regioes _regioes() const;
    // Builds the views in sight, measures and places the views made, lets go of those far away,
    // and asks for the views near the view; `medir`: the views made are measured again;
    // `porTempo`: the views in sight made for a pass's worth of time, the rest in later passes.
    void _assentar(bool medir, bool porTempo = false);
    void _fazerVista(qsizetype i);
    void _primeirasVistas();
    void _soltarVista(qsizetype i);
    // The next block near the view without a view, or -1.
    qsizetype _proximaPerto() const;
    void _continuar();
    void _pedirContinuar();
    // Runs `fazer` in a later pass of the event loop, `pedido` telling it is asked.
    void _noPassoSeguinte(bool& pedido, const std::function<void()>& fazer);
    // What the reader reads moved down by `desvio` within this view: its scroll area follows.
    void _manterOQueSeLe(int desvio);
    void _compensar();
    // The plain scroll area this view scrolls in, if it is one.
    QScrollArea* _areaQueSegura() const;
    void _observar();
    // What an event of this view (`proprio`) or of a holder asks of it.
    void _aoMudarAVolta(QEvent::Type tipo, bool proprio);
    void _atualizarBotao();
    void _mudou();

    QWidget* _vista(const BlocoRico& bloco, const Cores& cores, int largura);
    TextoDeBloco* _linha(const QList<Trecho>& trechos, const Cores& cores);
    // Writes a paragraph's runs into `texto`; `antes`, the runs it shows, when known.
    void _preencher(TextoDeBloco* texto, const QList<Trecho>* antes, const QList<Trecho>& trechos,
                    const Cores& cores);
    // Tells the view of block `i` its new contents in place, when it can take them.
    bool _emLugar(qsizetype i, const BlocoRico& antigo, const BlocoRico& novo,
                  const Cores& cores);

    QString _texto;
    qreal _tamanho;
    const Cores* _cores = nullptr;
    std::vector<Bloco> _blocos;
    // How far the text is read (the next block starts there or later), and whether the page is.
    qsizetype _lido = 0;
    bool _leituraCompleta = false;
    // The page: blocks that start before `_limite`, as long as their estimated heights stay
    // within `_alturaLimite`; where the first block not shown starts.
    qsizetype _limite = porPagina;
    qint64 _alturaLimite = alturaPorPagina;
    qint64 _alturaLida = 0;
    qsizetype _mostradoAte = 0;
    // The tops of the blocks at `_larguraDosTopos`; one past the last block, the end of the
    // blocks read.
    mutable ToposDaColuna<int> _toposDosBlocos;
    mutable int _larguraDosTopos = -1;
    // The advances the estimates are made with, for `tamanho`.
    struct Avancos {
        qreal tamanho = -1;
        qreal texto = 7;
        qreal titulo = 8;
        qreal codigo = 7.5;
    };
    mutable Avancos _avancos;
    // Heights asked at other widths, and the last ones.
    mutable QList<std::pair<int, int>> _medidas;
    // The height last told to the holder.
    int _alturaAvisada = -1;
    int _aCompensar = 0;
    // The width its least height was last told at.
    int _larguraDoMinimo = -1;
    bool _compensacaoPedida = false;
    bool _assentando = false;
    bool _denovo = false;
    bool _continuarPedido = false;
    // The blocks that have views.
    std::set<qsizetype> _comVista;
    AosPoucos _aosPoucos;
    QList<QPointer<QWidget>> _observados;
    Botao* _mais = nullptr;
    // The bytes of the text folded away (from `de` to `ate`), counted as far as `contado`.
    struct Resto {
        qsizetype de = -1;
        qsizetype ate = -1;
        qsizetype contado = 0;
        qsizetype bytes = 0;
    };
    Resto _resto;
};

// How many bytes `texto` takes in UTF-8, without converting it.
qsizetype bytesEmUtf8(QStringView texto);
