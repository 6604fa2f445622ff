#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QPointer>

class QTimer;

#include <functional>
#include <vector>

// The conversation's message list: a column at most `larguraMaxima` wide, centred, whose rows
// have a view only while they are in or near what is shown. Every row keeps the height it was
// last measured at, or an estimate until it is built, so a long conversation costs what is near
// the view to open, scroll and keep.
//
// The reader's place holds: at the newest end the list stays there as rows grow or come;
// elsewhere the row at the top of the view keeps its place on screen while rows above or below
// it take their real heights. A short conversation sits at the bottom, next to what follows
// the list. The vertical scroll bar is the usual one (its maximum is the newest end). The
// views follow the rows' order among the viewport's children, whichever was made first, so
// that Tab reads them top to bottom.
class ListaDaConversa : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Dados {
        // The view of a row, made in `pai`.
        std::function<QWidget*(qsizetype linha, QWidget* pai)> fazer;
        // The height a row is expected to take at a width, before it is built.
        std::function<int(qsizetype linha, int largura)> estimar;
        // Told just before the view of a row is let go (it went far from what is shown).
        std::function<void(qsizetype linha, QWidget* vista)> soltar;
        int larguraMaxima = 760;
        int lado = 20;
        int acima = 24;
        int abaixo = 16;
        int espaco = 18;
    };

    explicit ListaDaConversa(Dados dados, QWidget* pai = nullptr);

    // The rows changed: row i continues the old row `deOnde[i]`, or is new (-1). A continued
    // row keeps its view and its height; the views of rows that went are destroyed.
    void definirLinhas(const std::vector<qsizetype>& deOnde);
    qsizetype linhas() const { return qsizetype(m_linhas.size()); }
    // The view of a row, or null while it is far from what is shown.
    QWidget* vista(qsizetype linha) const;
    // The views made, in row order.
    QList<QWidget*> vistas() const;

    // How far above the newest end the view is, in pixels.
    int distanciaDoFim() const;
    bool noFim() const { return m_noFim; }
    // To the newest end, laid out now.
    void irAoFim();
    // Every row near what is shown has its view (those beyond what is shown come one a pass
    // after each frame).
    bool completa() const;
    // Measures the views made, builds those that came near and places them, now.
    void assentar();

signals:
    // The reader moved the list (not the list keeping its place).
    void rolada();

protected:
    bool viewportEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Linha {
        int altura = 0;
        // The width `altura` was measured at; -1 while it is an estimate.
        int largura = -1;
        QWidget* vista = nullptr;
    };

    int _larguraInterna() const;
    int _total() const;
    void _posicoes();
    qsizetype _linhaEm(int y) const;
    void _guardarAncora();
    // Moves the reader's place by how far what it reads moved within the row read; how far.
    int _seguirReferencia();
    void _pedirAssentar();
    void _ordenarVistas();
    int _medir(QWidget* vista, int largura) const;

    Dados m_dados;
    std::vector<Linha> m_linhas;
    // The top of each row in the content, and the content's height.
    std::vector<int> m_topos;
    int m_altura = 0;
    bool m_noFim = true;
    // The row at the top of the view and how far the view's top is into it.
    qsizetype m_ancora = 0;
    int m_desvio = 0;
    // Inside that row, the view at the view's top, and its top within the row.
    QPointer<QWidget> m_referencia;
    int m_desvioDaReferencia = 0;
    bool m_ajustando = false;
    bool m_assentando = false;
    bool m_pedido = false;
    // Builds the next near view in the pass after one that left some.
    QTimer* m_completar;
    bool m_completando = false;
    bool m_faltam = false;
};
