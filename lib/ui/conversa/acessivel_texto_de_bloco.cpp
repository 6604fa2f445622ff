#include "ui/conversa/acessivel_texto_de_bloco.h"

#include "base/costuras.h"
#include "ui/conversa/disposicao_sob_demanda.h"
#include "ui/conversa/texto_de_bloco.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// Events are built only for a listener: Qt hands them on only while an assistive technology is
// active, and a change's text costs what the change does.
bool _haQuemOuca() {
    return QAccessible::isActive() || costuras().aoAvisarLeitor;
}

void _avisarLeitor(QAccessibleEvent* e) {
    if (const auto& ao = costuras().aoAvisarLeitor)
        ao(e);
    QAccessible::updateAccessibility(e);
}

QAccessibleInterface* _fabricaDoTextoDeBloco(const QString& classe, QObject* o) {
    if (classe == "TextoDeBloco"_L1)
        if (auto* texto = qobject_cast<TextoDeBloco*>(o))
            return new AcessivelTextoDeBloco(texto);
    return nullptr;
}

// How far `de`..`ate` lies outside `vistaDe`..`vistaAte` along one axis: what brings it in
// (its start, when it is longer than the view).
int _foraDaVista(int de, int ate, int vistaDe, int vistaAte) {
    if (de < vistaDe || ate - de > vistaAte - vistaDe)
        return de - vistaDe;
    return ate > vistaAte ? ate - vistaAte : 0;
}

// A text attribute value: the characters that divide attributes are escaped.
QString _valorDeAtributo(QString valor) {
    for (const QChar c : {u'\\', u':', u';', u',', u'='})
        valor.replace(c, QString(u'\\') + c);
    return valor;
}

} // namespace

AcessivelTextoDeBloco::AcessivelTextoDeBloco(TextoDeBloco* texto)
    : QAccessibleWidget(texto, QAccessible::EditableText) {}

void AcessivelTextoDeBloco::registrar() {
    static const bool feito = (QAccessible::installFactory(_fabricaDoTextoDeBloco), true);
    Q_UNUSED(feito);
}

QString AcessivelTextoDeBloco::textoEntre(QTextDocument* doc, int de, int ate) {
    QTextCursor c(doc);
    c.setPosition(de);
    c.setPosition(ate, QTextCursor::KeepAnchor);
    QString texto = c.selectedText();
    texto.replace(QChar::ParagraphSeparator, u'\n');
    texto.replace(QChar::LineSeparator, u'\n');
    return texto;
}

void AcessivelTextoDeBloco::avisarTexto(TextoDeBloco* texto, int antes, int de, int tirados,
                                        int postos) {
    if (!_haQuemOuca())
        return;
    QTextDocument* doc = texto->document();
    const int total = doc->characterCount() - 1;
    de = std::clamp(de, 0, total);
    const int ate = std::min(total, de + postos);
    tirados = std::clamp(tirados, 0, std::max(0, antes - de));
    const QString novo = textoEntre(doc, de, ate);
    // What went is no longer in the document: its length is told, in blanks.
    const QString velho(tirados, u' ');
    if (tirados == 0 && novo.isEmpty())
        return;
    if (tirados == 0) {
        QAccessibleTextInsertEvent e(texto, de, novo);
        _avisarLeitor(&e);
    } else if (novo.isEmpty()) {
        QAccessibleTextRemoveEvent e(texto, de, velho);
        _avisarLeitor(&e);
    } else {
        QAccessibleTextUpdateEvent e(texto, de, velho, novo);
        _avisarLeitor(&e);
    }
}

void AcessivelTextoDeBloco::avisarCursor(TextoDeBloco* texto, int posicao, int ancora) {
    if (!_haQuemOuca())
        return;
    const QTextCursor c = texto->textCursor();
    using Faixa = std::pair<int, int>;
    const Faixa antes = posicao == ancora ? Faixa{-1, -1} : Faixa(std::minmax(posicao, ancora));
    const Faixa agora =
        c.hasSelection() ? Faixa{c.selectionStart(), c.selectionEnd()} : Faixa{-1, -1};
    if (antes != agora) {
        QAccessibleTextSelectionEvent e(texto, agora.first, agora.second);
        e.setCursorPosition(c.position());
        _avisarLeitor(&e);
    }
    if (posicao != c.position()) {
        QAccessibleTextCursorEvent e(texto, c.position());
        _avisarLeitor(&e);
    }
}

TextoDeBloco* AcessivelTextoDeBloco::_texto() const {
    return static_cast<TextoDeBloco*>(widget());
}

QTextDocument* AcessivelTextoDeBloco::_doc() const {
    return _texto()->document();
}

bool AcessivelTextoDeBloco::_selecionavel() const {
    return _texto()->textInteractionFlags() &
           (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QAccessible::Role AcessivelTextoDeBloco::role() const {
    // A text that cannot be selected (a heading) reads as a label.
    return _selecionavel() ? QAccessible::EditableText : QAccessible::StaticText;
}

QAccessible::State AcessivelTextoDeBloco::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.editable = false;
    if (_selecionavel()) {
        s.selectableText = true;
        s.multiLine = true;
    }
    return s;
}

QString AcessivelTextoDeBloco::text(QAccessible::Text t) const {
    // A text's contents are its value; a label's, its name.
    if (t == QAccessible::Value && _selecionavel())
        return _texto()->toPlainText();
    if (t == QAccessible::Name && !_selecionavel() && widget()->accessibleName().isEmpty())
        return _texto()->toPlainText();
    return QAccessibleWidget::text(t);
}

void* AcessivelTextoDeBloco::interface_cast(QAccessible::InterfaceType tipo) {
    if (tipo == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(tipo);
}

void AcessivelTextoDeBloco::selection(int indice, int* de, int* ate) const {
    *de = *ate = 0;
    const QTextCursor c = _texto()->textCursor();
    if (indice == 0 && c.hasSelection()) {
        *de = c.selectionStart();
        *ate = c.selectionEnd();
    }
}

int AcessivelTextoDeBloco::selectionCount() const {
    return _texto()->textCursor().hasSelection() ? 1 : 0;
}

void AcessivelTextoDeBloco::addSelection(int de, int ate) {
    // One selection only: a new one replaces it.
    setSelection(0, de, ate);
}

void AcessivelTextoDeBloco::removeSelection(int indice) {
    QTextCursor c = _texto()->textCursor();
    if (indice != 0 || !c.hasSelection())
        return;
    c.clearSelection();
    _texto()->setTextCursor(c);
}

void AcessivelTextoDeBloco::setSelection(int indice, int de, int ate) {
    if (indice != 0 || !_selecionavel())
        return;
    const int n = characterCount();
    QTextCursor c = _texto()->textCursor();
    c.setPosition(std::clamp(de, 0, n));
    c.setPosition(std::clamp(ate, 0, n), QTextCursor::KeepAnchor);
    _texto()->setTextCursor(c);
}

int AcessivelTextoDeBloco::cursorPosition() const {
    return _texto()->textCursor().position();
}

void AcessivelTextoDeBloco::setCursorPosition(int posicao) {
    if (!_selecionavel())
        return;
    QTextCursor c = _texto()->textCursor();
    c.setPosition(std::clamp(posicao, 0, characterCount()));
    _texto()->setTextCursor(c);
}

QString AcessivelTextoDeBloco::text(int de, int ate) const {
    const int n = characterCount();
    // An end of -1 is the end of the text.
    if (ate < 0)
        ate = n;
    de = std::clamp(de, 0, n);
    ate = std::clamp(ate, de, n);
    return textoEntre(_doc(), de, ate);
}

int AcessivelTextoDeBloco::characterCount() const {
    // The document ends in a paragraph end of its own, which is no character of the text.
    return _doc()->characterCount() - 1;
}

AcessivelTextoDeBloco::Item
AcessivelTextoDeBloco::_itemEm(int posicao, QAccessible::TextBoundaryType tipo) const {
    const int n = characterCount();
    if (tipo == QAccessible::NoBoundary)
        return {0, n};
    QTextDocument* doc = _doc();
    // Lines are those shown: laid out at the view's width.
    _texto()->areaDoTexto();
    const QTextBlock b = doc->findBlock(posicao);
    const int inicio = b.position();
    // Where the paragraph's line end stands, and where the next paragraph begins.
    const int fim = inicio + b.length() - 1;
    const int seguinte = std::min(n, fim + 1);
    if (tipo == QAccessible::ParagraphBoundary)
        return {inicio, seguinte};
    if (posicao == fim && tipo != QAccessible::LineBoundary)
        return {fim, seguinte, false};
    if (tipo == QAccessible::LineBoundary || tipo == QAccessible::CharBoundary) {
        // A long paragraph is laid out in pieces: its layout knows which one holds the place.
        const auto m = disporSobDemanda(doc)->linhaEm(posicao);
        if (!m.linha.isValid())
            return {inicio, seguinte};
        if (tipo == QAccessible::LineBoundary) {
            const int de = m.inicio + m.linha.textStart();
            // The paragraph's last line takes its line end, as lines of plain text do.
            return {de, m.ultima ? seguinte : de + m.linha.textLength()};
        }
        // A letter with its combining marks is one character.
        int rel = posicao - m.inicio;
        if (!m.layout->isValidCursorPosition(rel))
            rel = m.layout->previousCursorPosition(rel);
        return {m.inicio + rel, m.inicio + m.layout->nextCursorPosition(rel)};
    }
    // Words and sentences follow Unicode's rules, read in a stretch around the position that
    // widens until the item lies inside it: a paragraph can hold megabytes, and a screen reader
    // asks at every move of the caret.
    const auto regra = tipo == QAccessible::SentenceBoundary ? QTextBoundaryFinder::Sentence
                                                             : QTextBoundaryFinder::Word;
    const auto marcas = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
    for (int raio = 256;; raio *= 4) {
        const int de = std::max(inicio, posicao - raio);
        const int ate = std::min(fim, posicao + raio);
        const QString trecho = textoEntre(doc, de, ate);
        QTextBoundaryFinder f(regra, trecho);
        // Back to where an item begins or ends: blanks and punctuation between two words are
        // one item.
        const int aqui = posicao - de;
        f.setPosition(aqui);
        int a = aqui;
        while (a > 0 && !(f.isAtBoundary() && (f.boundaryReasons() & marcas)))
            a = int(f.toPreviousBoundary());
        f.setPosition(a);
        const bool palavra = regra != QTextBoundaryFinder::Word ||
                             (f.boundaryReasons() & QTextBoundaryFinder::StartOfItem);
        f.setPosition(aqui);
        int z = int(f.toNextBoundary());
        while (z > 0 && z < trecho.size() && !(f.boundaryReasons() & marcas))
            z = int(f.toNextBoundary());
        if (z < 0)
            z = int(trecho.size());
        const bool cortadoAntes = a == 0 && de > inicio;
        const bool cortadoDepois = z == trecho.size() && ate < fim;
        if (!cortadoAntes && !cortadoDepois)
            return {de + a, de + z, palavra};
    }
}

AcessivelTextoDeBloco::Item
AcessivelTextoDeBloco::_itemDoCaret(int posicao, QAccessible::TextBoundaryType tipo) const {
    const int n = characterCount();
    if (posicao < n || tipo == QAccessible::NoBoundary)
        return _itemEm(posicao, tipo);
    const bool linha = tipo == QAccessible::LineBoundary || tipo == QAccessible::ParagraphBoundary;
    if (linha && n > 0 && _doc()->characterAt(n - 1) != QChar::ParagraphSeparator)
        return _itemEm(n - 1, tipo);
    return {n, n, false};
}

QString AcessivelTextoDeBloco::_devolver(const Item& item, int* de, int* ate) const {
    *de = item.de;
    *ate = item.ate;
    return text(item.de, item.ate);
}

QString AcessivelTextoDeBloco::textAtOffset(int posicao, QAccessible::TextBoundaryType tipo,
                                            int* de, int* ate) const {
    *de = *ate = -1;
    if (posicao < 0 || posicao > characterCount())
        return {};
    return _devolver(_itemDoCaret(posicao, tipo), de, ate);
}

QString AcessivelTextoDeBloco::textBeforeOffset(int posicao, QAccessible::TextBoundaryType tipo,
                                                int* de, int* ate) const {
    *de = *ate = -1;
    if (posicao < 0 || posicao > characterCount())
        return {};
    const bool porPalavras = tipo == QAccessible::WordBoundary;
    for (int p = _itemDoCaret(posicao, tipo).de; p > 0 && tipo != QAccessible::NoBoundary;) {
        const Item antes = _itemEm(p - 1, tipo);
        if (antes.palavra || !porPalavras)
            return _devolver(antes, de, ate);
        p = antes.de;
    }
    return _devolver({0, 0}, de, ate);
}

QString AcessivelTextoDeBloco::textAfterOffset(int posicao, QAccessible::TextBoundaryType tipo,
                                               int* de, int* ate) const {
    *de = *ate = -1;
    const int n = characterCount();
    if (posicao < 0 || posicao > n)
        return {};
    const bool porPalavras = tipo == QAccessible::WordBoundary;
    const Item aqui = _itemDoCaret(posicao, tipo);
    for (int p = aqui.ate; p < n && aqui.de < aqui.ate && tipo != QAccessible::NoBoundary;) {
        const Item depois = _itemEm(p, tipo);
        if (depois.palavra || !porPalavras)
            return _devolver(depois, de, ate);
        p = depois.ate;
    }
    return _devolver({n, n}, de, ate);
}

QRectF AcessivelTextoDeBloco::_caixaDe(int posicao) const {
    QTextDocument* doc = _doc();
    const QRect area = _texto()->areaDoTexto();
    const QTextBlock b = doc->findBlock(posicao);
    if (!b.isValid())
        return {};
    const auto m = disporSobDemanda(doc)->linhaEm(posicao);
    if (!m.linha.isValid())
        return {};
    const int rel = posicao - m.inicio;
    const qreal x = m.linha.cursorToX(rel);
    qreal largura = 0;
    if (posicao < b.position() + b.length() - 1) {
        const int proximo = m.layout->nextCursorPosition(rel);
        if (proximo <= m.linha.textStart() + m.linha.textLength())
            largura = std::abs(m.linha.cursorToX(proximo) - x);
    }
    // A line end, or a letter whose next place is on the next line.
    if (largura <= 0)
        largura = QFontMetricsF(_texto()->font()).averageCharWidth();
    return QRectF(x, m.linha.y(), largura, m.linha.height())
        .translated(m.origem + QPointF(area.topLeft()));
}

QRect AcessivelTextoDeBloco::characterRect(int posicao) const {
    if (posicao < 0 || posicao >= characterCount())
        return {};
    return _caixaDe(posicao).toAlignedRect().translated(widget()->mapToGlobal(QPoint(0, 0)));
}

int AcessivelTextoDeBloco::offsetAtPoint(const QPoint& ponto) const {
    QTextDocument* doc = _doc();
    const QRect area = _texto()->areaDoTexto();
    const QPointF p = QPointF(widget()->mapFromGlobal(ponto) - area.topLeft());
    // An exact hit is the character under the point, not the caret place nearest to it.
    const int aqui = doc->documentLayout()->hitTest(p, Qt::ExactHit);
    return aqui < 0 ? -1 : std::min(aqui, characterCount() - 1);
}

void AcessivelTextoDeBloco::scrollToSubstring(int de, int ate) {
    const int n = characterCount();
    if (n == 0)
        return;
    de = std::clamp(de, 0, n - 1);
    ate = std::clamp(ate, de + 1, n);
    const QRect alvo = (_caixaDe(de) | _caixaDe(ate - 1)).toAlignedRect();
    // The view never scrolls itself: the scroll areas it lies in bring the stretch into sight,
    // the innermost first.
    QWidget* w = widget();
    for (QWidget* acima = w->parentWidget(); acima; acima = acima->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(acima);
        if (!area || !area->viewport()->isAncestorOf(w))
            continue;
        const QRect r(w->mapTo(area->viewport(), alvo.topLeft()), alvo.size());
        const QRect vista = area->viewport()->rect();
        QScrollBar* v = area->verticalScrollBar();
        v->setValue(v->value() +
                    _foraDaVista(r.top(), r.bottom() + 1, vista.top(), vista.bottom() + 1));
        QScrollBar* h = area->horizontalScrollBar();
        h->setValue(h->value() +
                    _foraDaVista(r.left(), r.right() + 1, vista.left(), vista.right() + 1));
    }
}

QString AcessivelTextoDeBloco::attributes(int posicao, int* de, int* ate) const {
    *de = *ate = -1;
    if (posicao < 0 || posicao >= characterCount())
        return {};
    QTextDocument* doc = _doc();
    const QTextBlock b = doc->findBlock(posicao);
    // The run of one format that holds the position; a line end has its paragraph's.
    QTextCharFormat formato = b.charFormat();
    *de = posicao;
    *ate = posicao + 1;
    for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.contains(posicao)) {
            formato = f.charFormat();
            *de = f.position();
            *ate = f.position() + f.length();
            break;
        }
    }
    const QFont fonte = formato.font().resolve(doc->defaultFont());
    const qreal pontos = fonte.pointSizeF() > 0
                             ? fonte.pointSizeF()
                             : fonte.pixelSize() * 72.0 / widget()->logicalDpiY();
    QString a = u"font-family:%1;font-size:%2pt;font-weight:%3;"_s.arg(
        _valorDeAtributo(fonte.family()), QString::number(pontos, 'g', 4),
        QString::number(int(fonte.weight())));
    if (fonte.italic())
        a += "font-style:italic;"_L1;
    if (formato.foreground().style() != Qt::NoBrush) {
        const QColor cor = formato.foreground().color();
        a += u"color:rgb(%1,%2,%3);"_s.arg(cor.red()).arg(cor.green()).arg(cor.blue());
    }
    return a;
}
