#pragma once

#include <QTextCursor>
#include <QTextOption>
#include <QWidget>

#include <utility>

class QTextDocument;

// One block's text: a read-only view of a document, as tall as its text at its width, that
// never scrolls. It draws the document itself rather than through a text editor (a scroll
// area, its viewport and scroll bars, an editing control): a conversation makes hundreds of
// these, and a streamed reply makes them while the text comes. Its documents are built from
// character formats only, so nothing in the text is ever read as markup. When selectable, the
// mouse and the keyboard select and copy as in a read-only text editor (a double click picks a
// word and a triple click a paragraph, and a drag from either goes on by words or paragraphs),
// and a screen reader reads it as it read that editor (AcessivelTextoDeBloco). Its contents
// margins are room around the text (a block's gap to the next one), inside its height.
class TextoDeBloco : public QWidget {
    Q_OBJECT
public:
    explicit TextoDeBloco(bool selecionavel, QWidget* pai = nullptr);

    QTextDocument* document() const { return _doc; }
    QString toPlainText() const;
    void setPlainText(const QString& texto);
    void setWordWrapMode(QTextOption::WrapMode modo);
    bool isReadOnly() const { return true; }

    Qt::TextInteractionFlags textInteractionFlags() const { return _interacao; }
    void setTextInteractionFlags(Qt::TextInteractionFlags flags);
    QTextCursor textCursor() const { return _cursor; }
    // Moves the caret and the selection (the cursor of another document is ignored).
    void setTextCursor(const QTextCursor& cursor);
    // Copies the selection to the clipboard, as plain text.
    void copy();
    void selectAll();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Laid out at its own width (less its margins): where the text lies.
    QRect areaDoTexto() const { return _naLarguraQueTem(); }

    // The document changed: the height is measured again.
    void medirDeNovo();
    // How many times the text was laid out to measure its height: a block that did not change
    // is measured once per width, however often the layouts around it ask.
    int medicoes() const { return _medicoes; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    // How a drag goes on from where the mouse was pressed.
    enum class Passo { letra, palavra, paragrafo };

    // The width the document is laid out at: the view's own once it has been given one.
    void _deLargura(int largura) const;
    // Laid out at its own width (less its margins); where the text lies.
    QRect _naLarguraQueTem() const;
    // Where `ponto` falls in the text.
    int _posicaoEm(const QPointF& ponto) const;
    // Gives the selection to the desktop's selection clipboard, where it has one.
    void _paraSelecaoDoSistema() const;
    // The word or paragraph around `pos` (per `_passo`) a drag takes whole.
    std::pair<int, int> _unidadeEm(int pos) const;
    // The drag reached `pos`: the selection goes there by the unit of the press.
    void _estenderAte(int pos);
    // The cursor was at (posicao, ancora): repaint and tell a screen reader what moved.
    void _moveuDe(int posicao, int ancora);

    QTextDocument* _doc;
    QTextCursor _cursor;
    Qt::TextInteractionFlags _interacao = Qt::NoTextInteraction;
    bool _arrastando = false;
    Passo _passo = Passo::letra;
    // The word or paragraph the double or triple click chose: a drag keeps it whole.
    QTextCursor _inicial;
    // When and where the last double click was (ms, -1: none): a press soon after and near it
    // is a triple click.
    qint64 _duploEm = -1;
    QPointF _duploOnde;
    // How long the text was when the document last changed (a screen reader is told what
    // went, and the document's own counts take in its closing paragraph end).
    int _caracteres = 0;
    // The keyboard brought focus: the ring shows.
    bool _anel = false;
    // The last widths measured (width, height): layouts ask the same few widths over and over.
    // Nested layouts ask a few widths of their own (the least, the natural one, the one given).
    static constexpr int _larguras = 8;
    mutable QList<std::pair<int, int>> _medidas;
    mutable int _medicoes = 0;
};
