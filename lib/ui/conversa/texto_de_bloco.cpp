#include "ui/conversa/texto_de_bloco.h"

#include "base/relogio.h"
#include "ui/conversa/disposicao_sob_demanda.h"
#include "ui/controles/controle.h"
#include "ui/controles/tema.h"
#include "ui/conversa/acessivel_texto_de_bloco.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace {

struct Movimento {
    QKeySequence::StandardKey mover;
    QKeySequence::StandardKey selecionar;
    QTextCursor::MoveOperation para;
};

// The keys that move the cursor or stretch the selection, as a read-only text editor has them.
constexpr std::array _movimentos{
    Movimento{QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, QTextCursor::Right},
    Movimento{QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
              QTextCursor::Left},
    Movimento{QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, QTextCursor::NextWord},
    Movimento{QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
              QTextCursor::PreviousWord},
    Movimento{QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, QTextCursor::Down},
    Movimento{QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine,
              QTextCursor::Up},
    Movimento{QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine,
              QTextCursor::StartOfLine},
    Movimento{QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine,
              QTextCursor::EndOfLine},
    Movimento{QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock,
              QTextCursor::StartOfBlock},
    Movimento{QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock,
              QTextCursor::EndOfBlock},
    Movimento{QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
              QTextCursor::Start},
    Movimento{QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
              QTextCursor::End},
};

// Where the key moves the cursor, and whether it stretches the selection.
std::optional<std::pair<QTextCursor::MoveOperation, QTextCursor::MoveMode>>
_movimentoDe(const QKeyEvent* e) {
    for (const Movimento& m : _movimentos) {
        if (e->matches(m.mover))
            return std::pair{m.para, QTextCursor::MoveAnchor};
        if (e->matches(m.selecionar))
            return std::pair{m.para, QTextCursor::KeepAnchor};
    }
    return std::nullopt;
}

// A selection this long is copied as plain text only: a document fragment of it (what its
// formats come from) costs seconds for a paragraph of megabytes.
constexpr int _comFormatosAte = 64 * 1024;

std::unique_ptr<QMimeData> _mimeDe(const QTextCursor& c) {
    auto mime = std::make_unique<QMimeData>();
    if (c.selectionEnd() - c.selectionStart() > _comFormatosAte) {
        // As a fragment's plain text reads: its breaks as line ends, no-break spaces as blanks.
        QString texto = c.selectedText();
        texto.replace(QChar::ParagraphSeparator, u'\n');
        texto.replace(QChar::LineSeparator, u'\n');
        texto.replace(QChar::Nbsp, u' ');
        mime->setText(texto);
        return mime;
    }
    const QTextDocumentFragment trecho = c.selection();
    mime->setText(trecho.toPlainText());
    mime->setHtml(trecho.toHtml());
    return mime;
}

} // namespace

TextoDeBloco::TextoDeBloco(bool selecionavel, QWidget* pai)
    : QWidget(pai), _doc(new QTextDocument(this)), _cursor(_doc) {
    setObjectName(QStringLiteral("textoDoBloco"));
    AcessivelTextoDeBloco::registrar();
    // Laid out only where it is drawn: a block of megabytes costs what shows of it.
    QAbstractTextDocumentLayout* disposicao = disporSobDemanda(_doc);
    connect(disposicao, &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        _medidas.clear();
        updateGeometry();
    });
    connect(disposicao, &QAbstractTextDocumentLayout::update, this, [this] { update(); });
    _doc->setUndoRedoEnabled(false);
    _doc->setDocumentMargin(0);
    _doc->setDefaultFont(font());
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Whoever writes the document, the view shows it and measures it again.
    connect(_doc, &QTextDocument::contentsChanged, this, &TextoDeBloco::medirDeNovo);
    connect(_doc, &QTextDocument::contentsChange, this, [this](int de, int tirados, int postos) {
        const int antes = std::exchange(_caracteres, _doc->characterCount() - 1);
        AcessivelTextoDeBloco::avisarTexto(this, antes, de, tirados, postos);
    });
    setTextInteractionFlags(selecionavel
                                ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                : Qt::NoTextInteraction);
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
}

QString TextoDeBloco::toPlainText() const {
    return _doc->toPlainText();
}

void TextoDeBloco::setPlainText(const QString& texto) {
    const int posicao = _cursor.position();
    const int ancora = _cursor.anchor();
    _doc->setPlainText(texto);
    _cursor = QTextCursor(_doc);
    _moveuDe(posicao, ancora);
}

void TextoDeBloco::setWordWrapMode(QTextOption::WrapMode modo) {
    QTextOption opcao = _doc->defaultTextOption();
    opcao.setWrapMode(modo);
    _doc->setDefaultTextOption(opcao);
    medirDeNovo();
}

void TextoDeBloco::setTextInteractionFlags(Qt::TextInteractionFlags flags) {
    _interacao = flags;
    const bool selecionavel =
        flags & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A Tab stop where the keyboard selects and copies.
    setFocusPolicy(selecionavel ? Qt::StrongFocus : Qt::NoFocus);
    setCursor((flags & Qt::TextSelectableByMouse) ? Qt::IBeamCursor : Qt::ArrowCursor);
    if (!selecionavel && _cursor.hasSelection()) {
        const int ancora = _cursor.anchor();
        _cursor.clearSelection();
        _moveuDe(_cursor.position(), ancora);
    }
}

void TextoDeBloco::setTextCursor(const QTextCursor& cursor) {
    if (cursor.document() != _doc)
        return;
    const int posicao = _cursor.position();
    const int ancora = _cursor.anchor();
    _cursor = cursor;
    _moveuDe(posicao, ancora);
}

void TextoDeBloco::copy() {
    if (_cursor.hasSelection())
        QGuiApplication::clipboard()->setMimeData(_mimeDe(_cursor).release());
}

void TextoDeBloco::selectAll() {
    const int posicao = _cursor.position();
    const int ancora = _cursor.anchor();
    _cursor.select(QTextCursor::Document);
    _paraSelecaoDoSistema();
    _moveuDe(posicao, ancora);
}

void TextoDeBloco::_moveuDe(int posicao, int ancora) {
    if (posicao == _cursor.position() && ancora == _cursor.anchor())
        return;
    update();
    AcessivelTextoDeBloco::avisarCursor(this, posicao, ancora);
}

void TextoDeBloco::_paraSelecaoDoSistema() const {
    QClipboard* c = QGuiApplication::clipboard();
    if (_cursor.hasSelection() && c->supportsSelection())
        c->setMimeData(_mimeDe(_cursor).release(), QClipboard::Selection);
}

void TextoDeBloco::_deLargura(int largura) const {
    if (_doc->textWidth() != largura)
        _doc->setTextWidth(largura);
}

QRect TextoDeBloco::_naLarguraQueTem() const {
    const QRect dentro = contentsRect();
    _deLargura(std::max(1, dentro.width()));
    return dentro;
}

int TextoDeBloco::heightForWidth(int largura) const {
    for (const auto& [medida, altura] : _medidas)
        if (medida == largura)
            return altura;
    const QMargins m = contentsMargins();
    const int w = std::max(1, largura - m.left() - m.right());
    int altura = 0;
    if (_doc->textWidth() == w || !isVisible()) {
        // The width shown, or a view not shown yet: the document's own layout, which painting
        // needs anyway (a new view is most often asked the width it then gets), and which only
        // lays out again what changed (a streamed paragraph's end).
        _deLargura(w);
        altura = int(std::ceil(_doc->size().height()));
    } else {
        // Measured apart: laying out the shown document at another width would move it.
        altura = int(std::ceil(disporSobDemanda(_doc)->alturaNaLargura(w)));
    }
    altura += m.top() + m.bottom();
    ++_medicoes;
    if (_medidas.size() >= _larguras)
        _medidas.removeFirst();
    _medidas.append({largura, altura});
    return altura;
}

QSize TextoDeBloco::sizeHint() const {
    // At the width it has: holders that know the width a new view will get give it before it
    // shows, so that it is laid out once.
    const int largura = width() > 0 ? width() : 400;
    return {largura, heightForWidth(largura)};
}

QSize TextoDeBloco::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void TextoDeBloco::medirDeNovo() {
    _medidas.clear();
    updateGeometry();
    update();
}

bool TextoDeBloco::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::FontChange:
        _doc->setDefaultFont(font());
        [[fallthrough]];
    case QEvent::Polish:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
        // The document's default font and the style's metrics come from here: what was
        // measured before is measured again.
        medirDeNovo();
        break;
    case QEvent::ShortcutOverride: {
        // The keys this view uses are its own while it has focus, not the window's shortcuts.
        auto* k = static_cast<QKeyEvent*>(e);
        const bool teclado = _interacao & Qt::TextSelectableByKeyboard;
        if (teclado && (k->matches(QKeySequence::Copy) || k->matches(QKeySequence::SelectAll) ||
                        _movimentoDe(k))) {
            e->accept();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(e);
}

void TextoDeBloco::paintEvent(QPaintEvent* e) {
    // Laid out at the width it has, whatever width a layout measured it at meanwhile.
    const QRect dentro = _naLarguraQueTem();
    QPainter p(this);
    p.setClipRect(e->rect());
    p.translate(dentro.topLeft());
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = palette();
    ctx.clip = e->rect().translated(-dentro.topLeft());
    if (_cursor.hasSelection()) {
        const QPalette::ColorGroup grupo = hasFocus() ? QPalette::Active : QPalette::Inactive;
        QAbstractTextDocumentLayout::Selection s;
        s.cursor = _cursor;
        s.format.setBackground(ctx.palette.brush(grupo, QPalette::Highlight));
        s.format.setForeground(ctx.palette.brush(grupo, QPalette::HighlightedText));
        ctx.selections.append(s);
    }
    if (hasFocus() && (_interacao & Qt::TextSelectableByKeyboard))
        ctx.cursorPosition = _cursor.position();
    _doc->documentLayout()->draw(&p, ctx);
    if (_anel && hasFocus()) {
        p.resetTransform();
        p.setClipping(false);
        pintarAnelDeFoco(p, QRectF(dentro), 6, Tema::de(this));
    }
}

void TextoDeBloco::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    _naLarguraQueTem();
    // A layout that ignores height-for-width still gets the whole text.
    if (height() < heightForWidth(width()))
        updateGeometry();
}

int TextoDeBloco::_posicaoEm(const QPointF& ponto) const {
    const QRect dentro = _naLarguraQueTem();
    const int pos = _doc->documentLayout()->hitTest(ponto - dentro.topLeft(), Qt::FuzzyHit);
    return std::clamp(pos, 0, std::max(0, _doc->characterCount() - 1));
}

void TextoDeBloco::mousePressEvent(QMouseEvent* e) {
    if (!(_interacao & Qt::TextSelectableByMouse) || e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    const int pos = _posicaoEm(e->position());
    const int posicao = _cursor.position();
    const int ancora = _cursor.anchor();
    // Qt has no triple-click event: a press soon after a double click and near it is one.
    const bool triplo =
        _duploEm >= 0 && Relogio::epochMs() - _duploEm < QApplication::doubleClickInterval() &&
        (e->position() - _duploOnde).manhattanLength() < QApplication::startDragDistance();
    _duploEm = -1;
    if (triplo) {
        _passo = Passo::paragrafo;
        const auto [de, ate] = _unidadeEm(pos);
        _cursor.setPosition(de);
        _cursor.setPosition(ate, QTextCursor::KeepAnchor);
        _inicial = _cursor;
    } else {
        _passo = Passo::letra;
        _cursor.setPosition(pos, (e->modifiers() & Qt::ShiftModifier) ? QTextCursor::KeepAnchor
                                                                      : QTextCursor::MoveAnchor);
    }
    _arrastando = true;
    _moveuDe(posicao, ancora);
}

void TextoDeBloco::mouseMoveEvent(QMouseEvent* e) {
    if (!_arrastando || !(e->buttons() & Qt::LeftButton)) {
        e->ignore();
        return;
    }
    _estenderAte(_posicaoEm(e->position()));
}

void TextoDeBloco::mouseReleaseEvent(QMouseEvent* e) {
    if (!_arrastando) {
        e->ignore();
        return;
    }
    _arrastando = false;
    _paraSelecaoDoSistema();
}

void TextoDeBloco::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!(_interacao & Qt::TextSelectableByMouse) || e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    const int posicao = _cursor.position();
    const int ancora = _cursor.anchor();
    _passo = Passo::palavra;
    _cursor.setPosition(_posicaoEm(e->position()));
    _cursor.select(QTextCursor::WordUnderCursor);
    _inicial = _cursor;
    // The button is still down: a drag from here goes on by words.
    _arrastando = true;
    _duploEm = Relogio::epochMs();
    _duploOnde = e->position();
    _paraSelecaoDoSistema();
    _moveuDe(posicao, ancora);
}

std::pair<int, int> TextoDeBloco::_unidadeEm(int pos) const {
    QTextCursor c(_doc);
    c.setPosition(pos);
    if (_passo == Passo::paragrafo) {
        // The paragraph and the line break after it, as a text editor's triple click takes it.
        c.movePosition(QTextCursor::StartOfBlock);
        const int de = c.position();
        c.movePosition(QTextCursor::EndOfBlock);
        c.movePosition(QTextCursor::NextBlock);
        return {de, c.position()};
    }
    if (_passo == Passo::palavra) {
        c.select(QTextCursor::WordUnderCursor);
        // Between words (the word found is the one before): the drag stops where it is.
        if (c.selectionStart() <= pos && pos <= c.selectionEnd())
            return {c.selectionStart(), c.selectionEnd()};
    }
    return {pos, pos};
}

void TextoDeBloco::_estenderAte(int pos) {
    const int posicao = _cursor.position();
    const int ancora = _cursor.anchor();
    const int de = _inicial.selectionStart();
    const int ate = _inicial.selectionEnd();
    if (_passo == Passo::letra) {
        _cursor.setPosition(pos, QTextCursor::KeepAnchor);
    } else if (pos >= de && pos <= ate) {
        _cursor = _inicial;
    } else {
        // From the far end of what the click chose to the near end of the unit reached.
        const auto [inicio, fim] = _unidadeEm(pos);
        _cursor.setPosition(pos < de ? ate : de);
        _cursor.setPosition(pos < de ? inicio : fim, QTextCursor::KeepAnchor);
    }
    _moveuDe(posicao, ancora);
}

void TextoDeBloco::keyPressEvent(QKeyEvent* e) {
    if (!(_interacao & Qt::TextSelectableByKeyboard)) {
        e->ignore();
        return;
    }
    if (e->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (const auto m = _movimentoDe(e)) {
        const auto [para, modo] = *m;
        _naLarguraQueTem();
        const int posicao = _cursor.position();
        const int ancora = _cursor.anchor();
        // Inside a paragraph laid out in pieces the layout finds the lines.
        if (!disporSobDemanda(_doc)->moverNaLinha(_cursor, para, modo))
            _cursor.movePosition(para, modo);
        if (modo == QTextCursor::MoveAnchor)
            _cursor.clearSelection();
        if (_cursor.position() != posicao || _cursor.anchor() != ancora) {
            if (modo == QTextCursor::KeepAnchor)
                _paraSelecaoDoSistema();
            _moveuDe(posicao, ancora);
            return;
        }
    }
    // At an edge, or a key this view has no use for: the views around it may have one.
    e->ignore();
}

void TextoDeBloco::contextMenuEvent(QContextMenuEvent* e) {
    if (!(_interacao & Qt::TextSelectableByMouse)) {
        e->ignore();
        return;
    }
    // The read-only text editor's menu, in Qt's own words (and translations).
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copiar =
        menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this,
                        &TextoDeBloco::copy);
    copiar->setEnabled(_cursor.hasSelection());
    copiar->setShortcut(QKeySequence::Copy);
    menu->addSeparator();
    QAction* tudo =
        menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this,
                        &TextoDeBloco::selectAll);
    tudo->setEnabled(!_doc->isEmpty());
    tudo->setShortcut(QKeySequence::SelectAll);
    menu->popup(e->globalPos());
}

void TextoDeBloco::focusInEvent(QFocusEvent* e) {
    _anel = anelPeloMotivo(e->reason());
    QWidget::focusInEvent(e);
    update();
}

void TextoDeBloco::focusOutEvent(QFocusEvent* e) {
    _anel = false;
    QWidget::focusOutEvent(e);
    update();
}
