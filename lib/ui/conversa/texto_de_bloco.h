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
// mouse and the keyboard select and copy as in a read-only text editor. Its contents margins
// are room around the text (a block's gap to the next one), inside its height.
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
    void setTextCursor(const QTextCursor& cursor);
    // Copies the selection to the clipboard, as plain text.
    void copy();
    void selectAll();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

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
    // The width the document is laid out at: the view's own once it has been given one.
    void _deLargura(int largura) const;
    // Laid out at its own width (less its margins); where the text lies.
    QRect _naLarguraQueTem() const;
    // Where `ponto` falls in the text.
    int _posicaoEm(const QPointF& ponto) const;
    // Gives the selection to the desktop's selection clipboard, where it has one.
    void _paraSelecaoDoSistema() const;

    QTextDocument* _doc;
    QTextCursor _cursor;
    Qt::TextInteractionFlags _interacao = Qt::NoTextInteraction;
    bool _arrastando = false;
    // The keyboard brought focus: the ring shows.
    bool _anel = false;
    // The last widths measured (width, height): layouts ask the same few widths over and over.
    // Nested layouts ask a few widths of their own (the least, the natural one, the one given).
    static constexpr int _larguras = 8;
    mutable QList<std::pair<int, int>> _medidas;
    mutable int _medicoes = 0;
};
