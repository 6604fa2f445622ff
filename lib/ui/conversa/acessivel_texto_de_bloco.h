#pragma once

#include <QAccessibleWidget>

class QTextDocument;
class TextoDeBloco;

// What a screen reader has of a block text, as it had of the read-only text editor the block
// texts replaced: a read-only text (editable text in role, as that editor's, when it can be
// selected; a label when not) whose text interface gives the caret, the selection, the text by
// characters, words, sentences, lines and paragraphs, and where each character lies; and events
// when the text grows or changes, the selection changes or the caret moves.
class AcessivelTextoDeBloco : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AcessivelTextoDeBloco(TextoDeBloco* texto);

    // Makes Qt build this interface for every block text (once; later calls do nothing).
    static void registrar();
    // The text, `antes` characters long, changed at `de`: `tirados` characters went and
    // `postos` came, as QTextDocument::contentsChange tells it (counting the document's closing
    // paragraph end when the whole text goes or comes).
    static void avisarTexto(TextoDeBloco* texto, int antes, int de, int tirados, int postos);
    // The cursor was at (posicao, ancora) and is now where the view's cursor is.
    static void avisarCursor(TextoDeBloco* texto, int posicao, int ancora);
    // The plain text between two positions of a document, each paragraph ended by "\n" as
    // QTextDocument::toPlainText ends it; only that stretch is read.
    static QString textoEntre(QTextDocument* doc, int de, int ate);

    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    void* interface_cast(QAccessible::InterfaceType tipo) override;

    void selection(int indice, int* de, int* ate) const override;
    int selectionCount() const override;
    void addSelection(int de, int ate) override;
    void removeSelection(int indice) override;
    void setSelection(int indice, int de, int ate) override;
    int cursorPosition() const override;
    void setCursorPosition(int posicao) override;
    QString text(int de, int ate) const override;
    QString textBeforeOffset(int posicao, QAccessible::TextBoundaryType tipo, int* de,
                             int* ate) const override;
    QString textAfterOffset(int posicao, QAccessible::TextBoundaryType tipo, int* de,
                            int* ate) const override;
    QString textAtOffset(int posicao, QAccessible::TextBoundaryType tipo, int* de,
                         int* ate) const override;
    int characterCount() const override;
    QRect characterRect(int posicao) const override;
    int offsetAtPoint(const QPoint& ponto) const override;
    void scrollToSubstring(int de, int ate) override;
    QString attributes(int posicao, int* de, int* ate) const override;

private:
    // A stretch of the text, [de, ate). Moving by words steps over the stretches between words
    // (blanks, punctuation, line ends), which are no word.
    struct Item {
        int de = 0;
        int ate = 0;
        bool palavra = true;
    };

    TextoDeBloco* _texto() const;
    QTextDocument* _doc() const;
    bool _selecionavel() const;
    // The item of kind `tipo` that holds the character at `posicao` (0 <= posicao < count).
    Item _itemEm(int posicao, QAccessible::TextBoundaryType tipo) const;
    // The item where the caret at `posicao` stands: after the last character, the last line
    // (none after a final line end, nor for smaller items).
    Item _itemDoCaret(int posicao, QAccessible::TextBoundaryType tipo) const;
    // Where the character at `posicao` lies, in the view's coordinates.
    QRectF _caixaDe(int posicao) const;
    QString _devolver(const Item& item, int* de, int* ate) const;
};
