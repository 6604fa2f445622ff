/*
 * Draws the divider, the wrapped label and the read-only text box in the palette's colours. The
 * label and the text box each read the palette while they are built and again when an event may
 * have changed it, before the base class handles that event. The divider keeps no colour and asks
 * for it at each paint.
 */
#include "telas/projeto/pecas_das_abas.h"

#include "ui/controles/controle.h"
#include "ui/controles/tema.h"

#include <QPainter>
#include <QScrollBar>

_LinhaDaAba::_LinhaDaAba(Qt::Orientation orientacao, QWidget* pai) : QWidget(pai) {
    if (orientacao == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
}

void _LinhaDaAba::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Tema::de(this).linha);
}

_RotuloDaAba::_RotuloDaAba(const QString& texto, PapelDeTexto papel, QColor Cores::*cor,
                           QWidget* pai)
    : QLabel(pai), m_papel(papel), m_cor(cor) {
    // Set before the text, so that a text holding markup is shown letter for letter.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(texto);
    lerTema();
}

void _RotuloDaAba::lerTema() {
    const Cores& c = Tema::de(this);
    EstiloDeTexto estilo = Tipografia::de(c)[m_papel];
    estilo.cor = c.*m_cor;
    estilo.aplicar(this);
}

bool _RotuloDaAba::event(QEvent* e) {
    if (temaPodeTerMudado(e))
        lerTema();
    return QLabel::event(e);
}

_TextoDeCodigo::_TextoDeCodigo(bool quebrar, QWidget* pai) : QPlainTextEdit(pai) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(quebrar ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFont(fonteDosControles(12.5, 400, true));
    // Measured with the font set just above, so the order of the two calls matters.
    setTabStopDistance(4 * fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    document()->setDocumentMargin(0);
    setViewportMargins(0, 0, 0, 0);
    lerTema();
}

bool _TextoDeCodigo::noFim() const {
    const QScrollBar* b = verticalScrollBar();
    // With a maximum of 500, 498 already counts as the end; a text that fits has a maximum of 0
    // and is at its end too.
    return b->value() >= b->maximum() - 2;
}

void _TextoDeCodigo::irParaOFim() {
    QScrollBar* b = verticalScrollBar();
    b->setValue(b->maximum());
}

void _TextoDeCodigo::lerTema() {
    const Cores& c = Tema::de(this);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Window, Qt::transparent);
    p.setColor(QPalette::Text, c.texto);
    p.setColor(QPalette::Highlight, comOpacidade(c.azul, 0.28));
    // Selected text keeps its usual colour, as the highlight behind it is a translucent tint.
    p.setColor(QPalette::HighlightedText, c.texto);
    setPalette(p);
    viewport()->setAutoFillBackground(false);
}

bool _TextoDeCodigo::event(QEvent* e) {
    if (temaPodeTerMudado(e))
        lerTema();
    return QPlainTextEdit::event(e);
}
