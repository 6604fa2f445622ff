// ctest-labels: ui
// A block's text view driven as a person does: selecting with the mouse and the keyboard,
// copying, its menu; read by a screen reader; laid out only at the width it is given; and its
// document laid out only where it is drawn, to the very pixels of Qt's own layout, a paragraph of
// megabytes included.
#include "base/relogio.h"
#include "nucleo/cores.h"
#include "support/costuras_teste.h"
#include "ui/controles/controle.h"
#include "ui/controles/fontes.h"
#include "ui/controles/tema.h"
#include "ui/conversa/disposicao_sob_demanda.h"
#include "ui/conversa/texto_rico.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString _texto = u"Primeiro parágrafo com algumas palavras"_s;
// Three paragraphs (lines of a code block, say).
const QString _linhas = u"Linha um aqui\nSegunda linha com palavras\nTerceira"_s;

// One view on screen (offscreen) under a palette holder. The clock stands still: a press right
// after a double click is a triple click however slowly the test runs.
struct Cena {
    std::unique_ptr<Tema> tema = std::make_unique<Tema>(Cores::escuras());
    TextoDeBloco* t;

    explicit Cena(bool selecionavel, const QString& texto = _texto) {
        Relogio::fixar(QDateTime::fromMSecsSinceEpoch(1'800'000'000'000));
        t = new TextoDeBloco(selecionavel, tema.get());
        t->setPlainText(texto);
        t->setGeometry(10, 10, 400, t->heightForWidth(400));
        tema->resize(420, t->height() + 20);
        tema->show();
        QVERIFY(QTest::qWaitForWindowExposed(tema.get()));
    }
    ~Cena() { Relogio::soltar(); }

    // A double click as the system delivers it: a click, then the second press as a double
    // click, the button still down.
    void duploClique(int pos) const {
        QTest::mouseClick(t, Qt::LeftButton, {}, ponto(pos));
        QTest::mousePress(t, Qt::LeftButton, {}, ponto(pos));
        QTest::mouseDClick(t, Qt::LeftButton, {}, ponto(pos));
    }

    // The middle of the line at character `pos`, where its cursor would stand.
    QPoint ponto(int pos) const {
        const QTextBlock b = t->document()->findBlock(pos);
        const QTextLine linha = b.layout()->lineForTextPosition(pos - b.position());
        const QRectF caixa = t->document()->documentLayout()->blockBoundingRect(b);
        return QPointF(linha.cursorToX(pos - b.position()) + 0.5,
                       caixa.top() + linha.y() + linha.height() / 2)
            .toPoint();
    }

    QAccessibleInterface* acessivel() const { return QAccessible::queryAccessibleInterface(t); }
    QAccessibleTextInterface* leitor() const { return acessivel()->textInterface(); }
    // The selection as copied: paragraphs end in "\n".
    QString selecionado() const { return t->textCursor().selection().toPlainText(); }
};

// What a screen reader is told of a view, one line per text event.
QString _aviso(QAccessibleEvent* e) {
    switch (e->type()) {
    case QAccessible::TextInserted: {
        auto* i = static_cast<QAccessibleTextInsertEvent*>(e);
        return u"inserido %1: %2"_s.arg(i->changePosition()).arg(i->textInserted());
    }
    case QAccessible::TextRemoved: {
        auto* r = static_cast<QAccessibleTextRemoveEvent*>(e);
        return u"removido %1: %2"_s.arg(r->changePosition()).arg(r->textRemoved().size());
    }
    case QAccessible::TextUpdated: {
        auto* u = static_cast<QAccessibleTextUpdateEvent*>(e);
        return u"trocado %1: %2 por %3"_s.arg(u->changePosition())
            .arg(u->textRemoved().size())
            .arg(u->textInserted());
    }
    case QAccessible::TextSelectionChanged: {
        auto* s = static_cast<QAccessibleTextSelectionEvent*>(e);
        return s->selectionStart() < 0
                   ? u"seleção nenhuma"_s
                   : u"seleção %1-%2"_s.arg(s->selectionStart()).arg(s->selectionEnd());
    }
    case QAccessible::TextCaretMoved:
        return u"cursor %1"_s.arg(static_cast<QAccessibleTextCursorEvent*>(e)->cursorPosition());
    default:
        return {};
    }
}

// Records the text events sent for `objeto`. Qt 6.4 hands events to an update handler
// (QAccessible::installUpdateHandler) only while an assistive technology is active, which
// the offscreen platform never is: they are heard through the seam the views tell them to.
struct Ouvinte {
    CosturasDeTeste costuras;
    QStringList avisos;

    explicit Ouvinte(QObject* objeto) {
        costuras->aoAvisarLeitor = [this, objeto](QAccessibleEvent* e) {
            const QString aviso = _aviso(e);
            if (e->object() == objeto && !aviso.isEmpty())
                avisos.append(aviso);
        };
    }
};

using Acao = std::function<void(Cena&)>;
// A document of one of the shapes the views make, written as they write theirs.
void escrever(QTextDocument* doc, const QString& forma, qsizetype tamanho) {
    doc->setDocumentMargin(0);
    QTextCursor c(doc);
    QTextCharFormat base;
    base.setFont(fonteDosControles(14.5), QTextCharFormat::FontPropertiesAll);
    QTextCharFormat negrito = base;
    negrito.setFontWeight(600);
    QTextCharFormat codigo;
    codigo.setFont(fonteDosControles(13, 400, true), QTextCharFormat::FontPropertiesAll);
    codigo.setForeground(Qt::blue);
    if (forma != u"semAlturaFixa"_s) {
        QTextBlockFormat linhas;
        linhas.setLineHeight(22, QTextBlockFormat::FixedHeight);
        c.setBlockFormat(linhas);
    }
    // One edit: Qt's cursor would otherwise look for its place in the paragraph after each run.
    c.beginEditBlock();
    for (int n = 0; doc->characterCount() < tamanho; ++n) {
        const QString k = QString::number(n);
        if (forma == u"semBrancos"_s) {
            // No place to break a line but between graphemes, each a letter and its accents.
            c.insertText(u"xe\u0301a\u0300\u0323"_s + k, base);
        } else if (forma == u"linhas"_s) {
            c.insertText(u"  const x"_s + k + u" = f("_s + k + u");"_s, codigo);
            c.insertText(u"\n"_s);
        } else {
            // Runs long enough to cross the places a long paragraph is cut at.
            c.insertText(u"palavra "_s + k + u" com texto comum "_s, base);
            if (n % 40 == 7)
                c.insertText(QString(u"negrito que atravessa "_s).repeated(20), negrito);
            if (n % 13 == 5)
                c.insertText(u"codigo("_s + k + u") "_s, codigo);
        }
    }
    c.endEditBlock();
}

// The document drawn at its whole height; `selecao` a range drawn selected.
QImage pintado(QTextDocument* doc, int largura, std::pair<int, int> selecao = {0, 0}) {
    doc->setTextWidth(largura);
    // Qt's own layout draws only what it laid out, and ours lays out what it draws: all of it,
    // first.
    doc->documentLayout()->blockBoundingRect(doc->lastBlock());
    {
        QImage rascunho(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&rascunho);
        doc->documentLayout()->draw(&p, {});
    }
    QImage foto(largura, int(std::ceil(doc->size().height())), QImage::Format_ARGB32_Premultiplied);
    foto.fill(Qt::white);
    QPainter p(&foto);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, Qt::black);
    if (selecao.second > selecao.first) {
        QAbstractTextDocumentLayout::Selection s;
        s.cursor = QTextCursor(doc);
        s.cursor.setPosition(selecao.first);
        s.cursor.setPosition(selecao.second, QTextCursor::KeepAnchor);
        s.format.setBackground(Qt::darkBlue);
        s.format.setForeground(Qt::white);
        ctx.selections.append(s);
    }
    doc->documentLayout()->draw(&p, ctx);
    return foto;
}

// A paragraph of 40,000 characters in a block text shown in a small window, and the same
// document laid out whole by Qt's own layout at the view's width, to compare with.
struct ParagrafoEnorme {
    Tema tema{Cores::escuras()};
    TextoDeBloco* t = new TextoDeBloco(true, &tema);
    QTextDocument doQt;

    ParagrafoEnorme() {
        tema.resize(520, 400);
        escrever(t->document(), u"prosa"_s, 40000);
        t->setGeometry(10, 10, 500, 380);
        tema.show();
        escrever(&doQt, u"prosa"_s, 40000);
        doQt.setTextWidth(t->contentsRect().width());
        doQt.documentLayout()->blockBoundingRect(doQt.lastBlock());
    }
};

} // namespace

Q_DECLARE_METATYPE(Acao)

class TestTextoDeBloco : public QObject {
    Q_OBJECT
private slots:
    void oMouseSelecionaECopia();
    void duploCliqueEscolheAPalavra();
    void cliquesEArrastos_data();
    void cliquesEArrastos();
    void tecladoSeleciona_data();
    void tecladoSeleciona();
    void naoSelecionavelDeixaOsEventos();
    void menuDeCopiar();
    void lidoPorLeitorDeTela_data();
    void lidoPorLeitorDeTela();
    void leitorSegueCursorESelecao();
    void textoPorUnidades_data();
    void textoPorUnidades();
    void unidadesCobremOTexto_data();
    void unidadesCobremOTexto();
    void ondeEstaCadaCaractere();
    void leitorRolaAteOTrecho();
    void atributosDoTrecho();
    void avisosAoLeitor_data();
    void avisosAoLeitor();
    void dispostoSoNaLarguraDada();
    void comoOLayoutDoQt_data();
    void comoOLayoutDoQt();
    void paragrafoEnormeSoOQueAparece();
    void copiaOBlocoInteiro_data();
    void copiaOBlocoInteiro();
    void setasNoParagrafoEnorme();
    void leitorNoParagrafoEnorme();
};

void TestTextoDeBloco::oMouseSelecionaECopia() {
    Cena c(true);
    QTest::mousePress(c.t, Qt::LeftButton, {}, c.ponto(0));
    QTest::mouseMove(c.t, c.ponto(4));
    QTest::mouseMove(c.t, c.ponto(8));
    QTest::mouseRelease(c.t, Qt::LeftButton, {}, c.ponto(8));
    QCOMPARE(c.t->textCursor().selectedText(), u"Primeiro"_s);
    // Shift stretches it.
    QTest::mouseClick(c.t, Qt::LeftButton, Qt::ShiftModifier, c.ponto(18));
    QCOMPARE(c.t->textCursor().selectedText(), u"Primeiro parágrafo"_s);
    QApplication::clipboard()->clear();
    QTest::keySequence(c.t, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), u"Primeiro parágrafo"_s);
}

void TestTextoDeBloco::duploCliqueEscolheAPalavra() {
    Cena c(true);
    QTest::mouseDClick(c.t, Qt::LeftButton, {}, c.ponto(12));
    QCOMPARE(c.t->textCursor().selectedText(), u"parágrafo"_s);
}

// Positions in _linhas: "Linha"0-5 "um"6-8 "aqui"9-13, "\n"13, "Segunda"14-21 "linha"22-27
// "com"28-31 "palavras"32-40, "\n"40, "Terceira"41-49.
void TestTextoDeBloco::cliquesEArrastos_data() {
    QTest::addColumn<int>("cliques");
    QTest::addColumn<int>("em");
    // Milliseconds between the double click and the third press.
    QTest::addColumn<int>("espera");
    // Where the drag goes, -1: none.
    QTest::addColumn<int>("ate");
    QTest::addColumn<QString>("selecionado");
    const int intervalo = QApplication::doubleClickInterval();
    QTest::newRow("duplo: a palavra") << 2 << 16 << 0 << -1 << u"Segunda"_s;
    QTest::newRow("duplo e arrasto adiante: palavras inteiras")
        << 2 << 16 << 0 << 34 << u"Segunda linha com palavras"_s;
    QTest::newRow("duplo e arrasto para trás") << 2 << 35 << 0 << 24 << u"linha com palavras"_s;
    QTest::newRow("duplo e arrasto à linha de cima") << 2 << 16 << 0 << 7 << u"um aqui\nSegunda"_s;
    QTest::newRow("duplo e arrasto dentro da palavra") << 2 << 16 << 0 << 19 << u"Segunda"_s;
    QTest::newRow("triplo: o parágrafo e sua quebra")
        << 3 << 17 << 0 << -1 << u"Segunda linha com palavras\n"_s;
    QTest::newRow("triplo no último parágrafo") << 3 << 44 << 0 << -1 << u"Terceira"_s;
    QTest::newRow("triplo no fim do intervalo")
        << 3 << 17 << intervalo - 1 << -1 << u"Segunda linha com palavras\n"_s;
    QTest::newRow("triplo e arrasto adiante: parágrafos inteiros")
        << 3 << 17 << 0 << 44 << u"Segunda linha com palavras\nTerceira"_s;
    QTest::newRow("triplo e arrasto para trás")
        << 3 << 17 << 0 << 3 << u"Linha um aqui\nSegunda linha com palavras\n"_s;
    // Too late, or too far from the double click: a plain press, which only places the caret.
    QTest::newRow("terceiro clique tarde") << 3 << 17 << intervalo << -1 << QString();
    QTest::newRow("terceiro clique longe") << 3 << -44 << 0 << -1 << QString();
}

void TestTextoDeBloco::cliquesEArrastos() {
    QFETCH(int, cliques);
    QFETCH(int, em);
    QFETCH(int, espera);
    QFETCH(int, ate);
    QFETCH(QString, selecionado);
    Cena c(true, _linhas);
    // A negative place: the third press lands there, away from the double click at 17.
    const int duplo = em < 0 ? 17 : em;
    c.duploClique(duplo);
    QPoint ultimo = c.ponto(duplo);
    if (cliques == 3) {
        QTest::mouseRelease(c.t, Qt::LeftButton, {}, ultimo);
        Relogio::avancar(espera);
        ultimo = c.ponto(std::abs(em));
        QTest::mousePress(c.t, Qt::LeftButton, {}, ultimo);
    }
    if (ate >= 0) {
        // Through a point on the way, as a hand moves.
        QTest::mouseMove(c.t, (ultimo + c.ponto(ate)) / 2);
        ultimo = c.ponto(ate);
        QTest::mouseMove(c.t, ultimo);
    }
    QTest::mouseRelease(c.t, Qt::LeftButton, {}, ultimo);
    QCOMPARE(c.selecionado(), selecionado);
    if (!selecionado.isEmpty()) {
        QApplication::clipboard()->clear();
        QTest::keySequence(c.t, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), selecionado);
    }
}

void TestTextoDeBloco::tecladoSeleciona_data() {
    QTest::addColumn<QList<QKeySequence>>("teclas");
    QTest::addColumn<QString>("selecionado");
    const QKeySequence direita(Qt::SHIFT | Qt::Key_Right);
    QTest::newRow("shift e setas") << QList{direita, direita, direita} << u"Pri"_s;
    QTest::newRow("tudo") << QList{QKeySequence(QKeySequence::SelectAll)} << _texto;
    QTest::newRow("até o fim da linha")
        << QList{QKeySequence(QKeySequence::SelectEndOfLine)} << _texto;
    QTest::newRow("anda sem selecionar")
        << QList{QKeySequence(Qt::Key_Right), QKeySequence(QKeySequence::SelectNextWord)}
        << u"rimeiro "_s;
}

void TestTextoDeBloco::tecladoSeleciona() {
    QFETCH(QList<QKeySequence>, teclas);
    QFETCH(QString, selecionado);
    Cena c(true);
    c.t->setFocus(Qt::TabFocusReason);
    QVERIFY(c.t->hasFocus());
    for (const QKeySequence& k : teclas)
        QTest::keySequence(c.t, k);
    QCOMPARE(c.t->textCursor().selectedText(), selecionado);
    QTest::keySequence(c.t, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), selecionado);
}

// A heading: nothing to select, no Tab stop, and the clicks and keys go on to the views around.
void TestTextoDeBloco::naoSelecionavelDeixaOsEventos() {
    Cena c(false);
    QCOMPARE(c.t->focusPolicy(), Qt::NoFocus);
    QMouseEvent aperto(QEvent::MouseButtonPress, c.ponto(0), c.t->mapToGlobal(c.ponto(0)),
                       Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(c.t, &aperto);
    QVERIFY(!aperto.isAccepted());
    QKeyEvent tecla(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(c.t, &tecla);
    QVERIFY(!tecla.isAccepted());
    QVERIFY(!c.t->textCursor().hasSelection());
}

void TestTextoDeBloco::menuDeCopiar() {
    Cena c(true);
    QTest::mouseDClick(c.t, Qt::LeftButton, {}, c.ponto(2));
    QContextMenuEvent e(QContextMenuEvent::Mouse, c.ponto(2), c.t->mapToGlobal(c.ponto(2)));
    QApplication::sendEvent(c.t, &e);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = c.t->findChild<QMenu*>()) && menu->isVisible());
    const QList<QAction*> acoes = menu->actions();
    QCOMPARE(acoes.size(), 3); // copy, a separator, select all
    QVERIFY(acoes.first()->isEnabled());
    QApplication::clipboard()->clear();
    acoes.first()->trigger();
    QCOMPARE(QApplication::clipboard()->text(), u"Primeiro"_s);
    acoes.last()->trigger();
    QCOMPARE(c.t->textCursor().selectedText(), _texto);
    menu->close();
}

// A screen reader reads a block as it read the read-only text editor: a text it can move through
// (a heading, which cannot be selected, as a label).
void TestTextoDeBloco::lidoPorLeitorDeTela_data() {
    QTest::addColumn<bool>("selecionavel");
    QTest::addColumn<QAccessible::Role>("papel");
    QTest::addColumn<QAccessible::Text>("textoEm");
    QTest::newRow("selecionável") << true << QAccessible::EditableText << QAccessible::Value;
    QTest::newRow("título") << false << QAccessible::StaticText << QAccessible::Name;
}

void TestTextoDeBloco::lidoPorLeitorDeTela() {
    QFETCH(bool, selecionavel);
    QFETCH(QAccessible::Role, papel);
    QFETCH(QAccessible::Text, textoEm);
    Cena c(selecionavel);
    QAccessibleInterface* a = c.acessivel();
    QVERIFY(a);
    QCOMPARE(a->role(), papel);
    const QAccessible::State estado = a->state();
    QVERIFY(estado.readOnly);
    QVERIFY(!estado.editable);
    QCOMPARE(bool(estado.selectableText), selecionavel);
    QCOMPARE(bool(estado.focusable), selecionavel);
    QCOMPARE(a->text(textoEm), _texto);
    QAccessibleTextInterface* t = a->textInterface();
    QVERIFY(t);
    QCOMPARE(t->characterCount(), _texto.size());
    QCOMPARE(t->text(0, t->characterCount()), _texto);
    QCOMPARE(t->text(9, 18), u"parágrafo"_s);
    c.t->setPlainText(_linhas);
    QCOMPARE(a->text(textoEm), _linhas);
    QCOMPARE(t->characterCount(), _linhas.size());
    // Paragraph ends read as line breaks.
    QCOMPARE(t->text(0, -1), _linhas);
}

// The caret and the selection the keyboard makes are the screen reader's, and the reader's are
// the view's.
void TestTextoDeBloco::leitorSegueCursorESelecao() {
    Cena c(true);
    QAccessibleTextInterface* t = c.leitor();
    QVERIFY(t);
    c.t->setFocus(Qt::TabFocusReason);
    QTest::keySequence(c.t, QKeySequence(Qt::Key_Right));
    QCOMPARE(t->cursorPosition(), 1);
    QCOMPARE(t->selectionCount(), 0);
    QTest::keySequence(c.t, QKeySequence::SelectNextWord);
    QCOMPARE(t->selectionCount(), 1);
    int de = -1;
    int ate = -1;
    t->selection(0, &de, &ate);
    QCOMPARE(std::pair(de, ate), std::pair(1, 9));
    QCOMPARE(t->cursorPosition(), 9);
    // Backwards: the caret is at the start.
    QTest::keySequence(c.t, QKeySequence(Qt::SHIFT | Qt::Key_Home));
    t->selection(0, &de, &ate);
    QCOMPARE(std::pair(de, ate), std::pair(0, 1));
    QCOMPARE(t->cursorPosition(), 0);

    t->setSelection(0, 23, 30);
    QCOMPARE(c.t->textCursor().selectedText(), u"algumas"_s);
    QApplication::clipboard()->clear();
    QTest::keySequence(c.t, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), u"algumas"_s);
    t->removeSelection(0);
    QVERIFY(!c.t->textCursor().hasSelection());
    t->setCursorPosition(4);
    QCOMPARE(c.t->textCursor().position(), 4);
    QCOMPARE(t->cursorPosition(), 4);
}

void TestTextoDeBloco::textoPorUnidades_data() {
    QTest::addColumn<QString>("texto");
    // "em", "antes" or "depois".
    QTest::addColumn<QString>("onde");
    QTest::addColumn<int>("posicao");
    QTest::addColumn<QAccessible::TextBoundaryType>("tipo");
    QTest::addColumn<QString>("esperado");
    QTest::addColumn<int>("de");
    QTest::addColumn<int>("ate");
    const auto palavra = QAccessible::WordBoundary;
    const auto linha = QAccessible::LineBoundary;
    QTest::newRow("palavra") << _linhas << u"em"_s << 3 << palavra << u"Linha"_s << 0 << 5;
    QTest::newRow("no começo da palavra")
        << _linhas << u"em"_s << 22 << palavra << u"linha"_s << 22 << 27;
    QTest::newRow("entre palavras") << _linhas << u"em"_s << 5 << palavra << u" "_s << 5 << 6;
    QTest::newRow("palavra antes, sobre a quebra")
        << _linhas << u"antes"_s << 16 << palavra << u"aqui"_s << 9 << 13;
    QTest::newRow("palavra depois")
        << _linhas << u"depois"_s << 16 << palavra << u"linha"_s << 22 << 27;
    QTest::newRow("palavra depois, de um espaço")
        << _linhas << u"depois"_s << 5 << palavra << u"um"_s << 6 << 8;
    QTest::newRow("palavra depois, sobre a quebra")
        << _linhas << u"depois"_s << 10 << palavra << u"Segunda"_s << 14 << 21;
    QTest::newRow("palavra antes do fim")
        << _linhas << u"antes"_s << 49 << palavra << u"Terceira"_s << 41 << 49;
    QTest::newRow("nenhuma palavra antes")
        << _linhas << u"antes"_s << 2 << palavra << QString() << 0 << 0;
    QTest::newRow("palavra com pontuação")
        << u"Fim. Outro, e mais"_s << u"depois"_s << 1 << palavra << u"Outro"_s << 5 << 10;
    QTest::newRow("linha com sua quebra")
        << _linhas << u"em"_s << 17 << linha << u"Segunda linha com palavras\n"_s << 14 << 41;
    QTest::newRow("última linha") << _linhas << u"em"_s << 44 << linha << u"Terceira"_s << 41 << 49;
    QTest::newRow("linha do cursor no fim")
        << _linhas << u"em"_s << 49 << linha << u"Terceira"_s << 41 << 49;
    QTest::newRow("linha antes") << _linhas << u"antes"_s << 17 << linha << u"Linha um aqui\n"_s
                                 << 0 << 14;
    QTest::newRow("linha depois") << _linhas << u"depois"_s << 17 << linha << u"Terceira"_s << 41
                                  << 49;
    QTest::newRow("nenhuma linha depois da última")
        << _linhas << u"depois"_s << 44 << linha << QString() << 49 << 49;
    QTest::newRow("parágrafo") << _linhas << u"em"_s << 3 << QAccessible::ParagraphBoundary
                               << u"Linha um aqui\n"_s << 0 << 14;
    QTest::newRow("frase") << u"Uma frase. Outra frase aqui."_s << u"em"_s << 13
                           << QAccessible::SentenceBoundary << u"Outra frase aqui."_s << 11 << 28;
    QTest::newRow("frase antes") << u"Uma frase. Outra frase aqui."_s << u"antes"_s << 13
                                 << QAccessible::SentenceBoundary << u"Uma frase. "_s << 0 << 11;
    QTest::newRow("letra") << _linhas << u"em"_s << 2 << QAccessible::CharBoundary << u"n"_s << 2
                           << 3;
    QTest::newRow("letra com acento que a segue")
        << u"cafe\u0301 forte"_s << u"em"_s << 3 << QAccessible::CharBoundary << u"e\u0301"_s << 3
        << 5;
    QTest::newRow("quebra de linha")
        << _linhas << u"em"_s << 13 << QAccessible::CharBoundary << u"\n"_s << 13 << 14;
    QTest::newRow("tudo") << _linhas << u"em"_s << 20 << QAccessible::NoBoundary << _linhas << 0
                          << 49;
}

void TestTextoDeBloco::textoPorUnidades() {
    QFETCH(QString, texto);
    QFETCH(QString, onde);
    QFETCH(int, posicao);
    QFETCH(QAccessible::TextBoundaryType, tipo);
    QFETCH(QString, esperado);
    QFETCH(int, de);
    QFETCH(int, ate);
    Cena c(true, texto);
    QAccessibleTextInterface* t = c.leitor();
    int inicio = -2;
    int fim = -2;
    const QString achado = onde == u"em"_s      ? t->textAtOffset(posicao, tipo, &inicio, &fim)
                           : onde == u"antes"_s ? t->textBeforeOffset(posicao, tipo, &inicio, &fim)
                                                : t->textAfterOffset(posicao, tipo, &inicio, &fim);
    QCOMPARE(achado, esperado);
    QCOMPARE(std::pair(inicio, fim), std::pair(de, ate));
}

// Walking from one item to the next reads the whole text once, in order, whatever the unit: a
// wrapped paragraph line by line as it is shown, a letter with its marks as one character.
void TestTextoDeBloco::unidadesCobremOTexto_data() {
    QTest::addColumn<QAccessible::TextBoundaryType>("tipo");
    QTest::newRow("letras") << QAccessible::CharBoundary;
    QTest::newRow("frases") << QAccessible::SentenceBoundary;
    QTest::newRow("linhas") << QAccessible::LineBoundary;
    QTest::newRow("parágrafos") << QAccessible::ParagraphBoundary;
}

void TestTextoDeBloco::unidadesCobremOTexto() {
    QFETCH(QAccessible::TextBoundaryType, tipo);
    QString longo;
    for (int i = 0; i < 12; ++i)
        longo += u"Frase número %1 do parágrafo, longa o bastante para quebrar. "_s.arg(i);
    const QString texto = longo + u"\nA\u0301gua\n\nfim"_s;
    Cena c(true, texto);
    QAccessibleTextInterface* t = c.leitor();
    QStringList itens;
    int de = 0;
    int ate = 0;
    QString item = t->textAtOffset(0, tipo, &de, &ate);
    while (!item.isEmpty()) {
        QCOMPARE(de, itens.join(QString()).size());
        itens.append(item);
        item = t->textAfterOffset(de, tipo, &de, &ate);
    }
    QCOMPARE(itens.join(QString()), texto);
    const int linhasMostradas = c.t->document()->firstBlock().layout()->lineCount();
    QVERIFY2(linhasMostradas > 3, qPrintable(QString::number(linhasMostradas)));
    if (tipo == QAccessible::LineBoundary)
        QCOMPARE(itens.size(), linhasMostradas + 3); // "Água", the empty line, "fim"
    if (tipo == QAccessible::CharBoundary)
        QVERIFY(itens.contains(u"A\u0301"_s));
    // Back from the end, the same items.
    QStringList deTras;
    item = t->textBeforeOffset(texto.size(), tipo, &de, &ate);
    while (!item.isEmpty()) {
        deTras.prepend(item);
        item = t->textBeforeOffset(de, tipo, &de, &ate);
    }
    // Lines: the caret at the very end is on the last line, which "before" steps over.
    if (tipo == QAccessible::LineBoundary || tipo == QAccessible::ParagraphBoundary)
        deTras.append(itens.last());
    QCOMPARE(deTras, itens);
}

// Where each character is shown, and which character is at a point, agree with each other.
void TestTextoDeBloco::ondeEstaCadaCaractere() {
    Cena c(true, _linhas);
    QAccessibleTextInterface* t = c.leitor();
    const QRect vista(c.t->mapToGlobal(QPoint(0, 0)), c.t->size());
    int linhaAnterior = -1;
    for (int i = 0; i < t->characterCount(); ++i) {
        if (_linhas.at(i) == u'\n')
            continue;
        const QRect caixa = t->characterRect(i);
        QVERIFY2(vista.contains(caixa), qPrintable(u"%1"_s.arg(i)));
        QVERIFY(caixa.width() > 0);
        QCOMPARE(t->offsetAtPoint(caixa.center()), i);
        // The next paragraph is lower.
        if (i > 0 && _linhas.at(i - 1) == u'\n')
            QVERIFY(caixa.top() > linhaAnterior);
        linhaAnterior = caixa.top();
    }
    QCOMPARE(t->characterRect(t->characterCount()), QRect());
}

// A screen reader asks for a stretch to be shown: the block never scrolls, the page it lies
// in does.
void TestTextoDeBloco::leitorRolaAteOTrecho() {
    Tema tema(Cores::escuras());
    tema.resize(420, 200);
    auto* area = new QScrollArea(&tema);
    area->setGeometry(0, 0, 420, 200);
    auto* t = new TextoDeBloco(true);
    QStringList linhas;
    for (int i = 0; i < 60; ++i)
        linhas.append(u"Linha %1 do bloco"_s.arg(i));
    t->setPlainText(linhas.join(u'\n'));
    t->setFixedSize(380, t->heightForWidth(380));
    area->setWidget(t);
    tema.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tema));
    QCOMPARE(area->verticalScrollBar()->value(), 0);
    QAccessibleTextInterface* a = QAccessible::queryAccessibleInterface(t)->textInterface();
    const int onde = int(linhas.join(u'\n').indexOf(u"Linha 45 "_s));
    a->scrollToSubstring(onde, onde + 8);
    const QRect caixa = a->characterRect(onde);
    const QRect vista(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
    QVERIFY2(vista.contains(caixa),
             qPrintable(u"%1 bar %2"_s.arg(caixa.top()).arg(area->verticalScrollBar()->value())));
    // Back to the top.
    a->scrollToSubstring(0, 5);
    QCOMPARE(area->verticalScrollBar()->value(), 0);
}

// A run's look, which a screen reader tells on asking (bold, code).
void TestTextoDeBloco::atributosDoTrecho() {
    Cena c(true, QString());
    QTextCursor cursor(c.t->document());
    QTextCharFormat base;
    base.setFontWeight(400);
    cursor.insertText(u"um "_s, base);
    QTextCharFormat negrito;
    negrito.setFontWeight(600);
    cursor.insertText(u"forte"_s, negrito);
    cursor.insertText(u" fim"_s, base);
    QAccessibleTextInterface* t = c.leitor();
    int de = -1;
    int ate = -1;
    QVERIFY(t->attributes(5, &de, &ate).contains(u"font-weight:600;"_s));
    QCOMPARE(std::pair(de, ate), std::pair(3, 8));
    QVERIFY(t->attributes(1, &de, &ate).contains(u"font-weight:400;"_s));
    QCOMPARE(std::pair(de, ate), std::pair(0, 3));
}

// What a screen reader is told as the text changes (a streamed paragraph grows), as the
// selection changes and as the caret moves.
void TestTextoDeBloco::avisosAoLeitor_data() {
    QTest::addColumn<Acao>("acao");
    QTest::addColumn<QStringList>("avisos");
    const auto teclas = [](QList<QKeySequence> lista) {
        return [lista](Cena& c) {
            for (const QKeySequence& k : lista)
                QTest::keySequence(c.t, k);
        };
    };
    QTest::newRow("o parágrafo cresce") << Acao([](Cena& c) {
        QTextCursor cursor(c.t->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(u" e mais"_s);
    }) << QStringList{u"inserido 39:  e mais"_s};
    QTest::newRow("um trecho é trocado") << Acao([](Cena& c) {
        QTextCursor cursor(c.t->document());
        cursor.setPosition(9);
        cursor.setPosition(18, QTextCursor::KeepAnchor);
        cursor.insertText(u"capítulo"_s);
    }) << QStringList{u"trocado 9: 9 por capítulo"_s};
    QTest::newRow("o texto todo é trocado")
        << Acao([](Cena& c) { c.t->setPlainText(u"Outro"_s); })
        << QStringList{u"removido 0: 39"_s, u"inserido 0: Outro"_s};
    QTest::newRow("o texto é apagado") << Acao([](Cena& c) {
        QTextCursor cursor(c.t->document());
        cursor.setPosition(8);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }) << QStringList{u"removido 8: 31"_s};
    QTest::newRow("o cursor anda")
        << Acao(teclas({QKeySequence(Qt::Key_Right)})) << QStringList{u"cursor 1"_s};
    QTest::newRow("o teclado seleciona")
        << Acao(teclas({QKeySequence(Qt::Key_Right), QKeySequence::SelectNextWord}))
        << QStringList{u"cursor 1"_s, u"seleção 1-9"_s, u"cursor 9"_s};
    QTest::newRow("a seleção desfeita")
        << Acao(teclas({QKeySequence::SelectAll, QKeySequence(Qt::Key_Left)}))
        << QStringList{u"seleção 0-39"_s, u"cursor 39"_s, u"seleção nenhuma"_s, u"cursor 0"_s};
    QTest::newRow("o duplo clique escolhe") << Acao([](Cena& c) {
        c.duploClique(12);
        QTest::mouseRelease(c.t, Qt::LeftButton, {}, c.ponto(12));
    }) << QStringList{u"cursor 12"_s, u"seleção 9-18"_s, u"cursor 18"_s};
}

void TestTextoDeBloco::avisosAoLeitor() {
    QFETCH(Acao, acao);
    QFETCH(QStringList, avisos);
    Cena c(true);
    QVERIFY(c.leitor());
    c.t->setFocus(Qt::TabFocusReason);
    Ouvinte ouvinte(c.t);
    acao(c);
    // As one line each, so a failure shows all that was told.
    QCOMPARE(ouvinte.avisos.join(u" | "_s), avisos.join(u" | "_s));
}

// A rich text shown at 600 px lays each paragraph out at its own width only: laid out first at a
// widget's first width and then again, every view of a streamed reply cost twice its text.
void TestTextoDeBloco::dispostoSoNaLarguraDada() {
    Tema tema(Cores::escuras());
    tema.resize(620, 400);
    auto* v = new TextoRico(QString(), TextoRico::tamanhoPadrao, &tema);
    v->setGeometry(10, 10, 600, 380);
    tema.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tema));
    // Views made by growth, as a streamed reply makes them.
    QString texto;
    for (int i = 0; i < 6; ++i) {
        texto += u"Parágrafo %1 com texto bastante para quebrar a linha em algumas larguras "
                 u"menores do que a coluna.\n\n"_s.arg(i);
        v->definirTexto(texto);
    }
    QTRY_VERIFY(v->completo());
    QCOMPARE(v->vistas().size(), 6);
    for (int i = 0; i < v->vistas().size(); ++i) {
        for (TextoDeBloco* t : v->textosDoBloco(i)) {
            QCOMPARE(t->document()->textWidth(), qreal(t->width()));
            QCOMPARE(t->width(), 600);
            // Measured at the width it has, not at a guessed one first.
            QCOMPARE(t->medicoes(), 1);
        }
    }
}

void TestTextoDeBloco::comoOLayoutDoQt_data() {
    QTest::addColumn<QString>("forma");
    QTest::addColumn<int>("tamanho");
    QTest::addColumn<int>("largura");
    // Pixels that may differ: stacked accents reach past their line's box, where Qt's selection
    // drawing clips them by the lines of the layout that draws them (a piece's, or the whole's).
    QTest::addColumn<int>("toleradas");
    QTest::newRow("curto") << u"prosa"_s << 300 << 137 << 0;
    QTest::newRow("curto sem altura fixa") << u"semAlturaFixa"_s << 600 << 250 << 0;
    // Laid out in pieces: the lines, runs and selection across the cuts as in one layout.
    QTest::newRow("parágrafo em pedaços") << u"prosa"_s << 26000 << 420 << 0;
    QTest::newRow("sem altura fixa, em pedaços") << u"semAlturaFixa"_s << 20000 << 500 << 0;
    QTest::newRow("sem brancos, com acentos") << u"semBrancos"_s << 20000 << 333 << 16;
    QTest::newRow("muitas linhas") << u"linhas"_s << 30000 << 260 << 0;
}

// The layout that lays out only what is drawn draws the same pixels as Qt's own, selection
// included, at the same height; a grapheme split at a piece's cut would show its marks apart.
void TestTextoDeBloco::comoOLayoutDoQt() {
    QFETCH(QString, forma);
    QFETCH(int, tamanho);
    QFETCH(int, largura);
    QFETCH(int, toleradas);
    QTextDocument doQt;
    QTextDocument nosso;
    disporSobDemanda(&nosso);
    escrever(&doQt, forma, tamanho);
    escrever(&nosso, forma, tamanho);
    QVERIFY(qobject_cast<DisposicaoSobDemanda*>(nosso.documentLayout()));
    QVERIFY(!qobject_cast<DisposicaoSobDemanda*>(doQt.documentLayout()));
    const std::pair<int, int> selecao{tamanho / 7, tamanho / 2};
    const QImage esperado = pintado(&doQt, largura, selecao).convertToFormat(QImage::Format_RGB32);
    const QImage foto = pintado(&nosso, largura, selecao).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(foto.size(), esperado.size());
    int diferentes = 0;
    for (int y = 0; y < foto.height(); ++y)
        for (int x = 0; x < foto.width(); ++x)
            if (foto.pixel(x, y) != esperado.pixel(x, y) && ++diferentes > toleradas)
                QFAIL(qPrintable(u"o pixel %1,%2 de %3 de altura difere"_s.arg(x).arg(y).arg(
                    foto.height())));
    // Measured at another width without laying the document out there: exact while short.
    if (tamanho <= DisposicaoSobDemanda::curto) {
        doQt.setTextWidth(largura + 50);
        QCOMPARE(disporSobDemanda(&nosso)->alturaNaLargura(largura + 50), doQt.size().height());
    }
}

// A paragraph of megabytes in a view shown in a small window: only what shows is laid out, and
// its height is within reach of its real one. Drawn from its end, a long one is laid out up to
// there a paint's worth at a time, to the height of one layout, and a click there is its end.
void TestTextoDeBloco::paragrafoEnormeSoOQueAparece() {
    Tema tema(Cores::escuras());
    tema.resize(520, 300);
    auto* t = new TextoDeBloco(true, &tema);
    escrever(t->document(), u"prosa"_s, 2 * 1024 * 1024);
    t->setGeometry(10, 10, 500, 280);
    tema.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tema));
    t->repaint();
    auto* disposicao = disporSobDemanda(t->document());
    QVERIFY2(disposicao->caracteresDispostos() < 64 * 1024,
             qPrintable(QString::number(disposicao->caracteresDispostos())));
    const int altura = t->heightForWidth(500);
    QVERIFY2(altura > 2 * 1024 * 1024 / 120 * 22 && altura < 2 * 1024 * 1024 / 40 * 22,
             qPrintable(QString::number(altura)));

    t->document()->clear();
    escrever(t->document(), u"prosa"_s, 160 * 1024);
    const auto noFim = [&] {
        t->resize(500, t->heightForWidth(500));
        t->repaint(0, t->height() - 40, 500, 40);
        return t->document()->documentLayout()->hitTest(QPointF(499, t->height() - 2),
                                                        Qt::FuzzyHit);
    };
    QTRY_COMPARE_WITH_TIMEOUT(noFim(), t->document()->characterCount() - 1, 120000);
    QTextDocument doQt;
    escrever(&doQt, u"prosa"_s, 160 * 1024);
    doQt.setTextWidth(500);
    QCOMPARE(t->heightForWidth(500), int(std::ceil(doQt.size().height())));
}

void TestTextoDeBloco::copiaOBlocoInteiro_data() {
    QTest::addColumn<QString>("forma");
    QTest::addColumn<int>("tamanho");
    QTest::newRow("parágrafo de 2 MB") << u"prosa"_s << 2 * 1024 * 1024;
    QTest::newRow("sem brancos") << u"semBrancos"_s << 300 * 1024;
    QTest::newRow("linhas") << u"linhas"_s << 200 * 1024;
}

// Select all and copy give the whole text, however long.
void TestTextoDeBloco::copiaOBlocoInteiro() {
    QFETCH(QString, forma);
    QFETCH(int, tamanho);
    Tema tema(Cores::escuras());
    tema.resize(520, 300);
    auto* t = new TextoDeBloco(true, &tema);
    escrever(t->document(), forma, tamanho);
    t->setGeometry(10, 10, 500, 280);
    tema.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tema));
    t->setFocus(Qt::TabFocusReason);
    QApplication::clipboard()->clear();
    QTest::keySequence(t, QKeySequence::SelectAll);
    QTest::keySequence(t, QKeySequence::Copy);
    const QString copiado = QApplication::clipboard()->text();
    QCOMPARE(copiado.size(), t->document()->characterCount() - 1);
    QVERIFY(copiado == t->toPlainText());
}

// The arrows move a line up and down in a paragraph laid out in pieces as in one layout.
void TestTextoDeBloco::setasNoParagrafoEnorme() {
    ParagrafoEnorme c;
    QVERIFY(QTest::qWaitForWindowExposed(&c.tema));
    TextoDeBloco* t = c.t;
    t->setFocus(Qt::TabFocusReason);
    QTextCursor esperado(&c.doQt);
    // Keys into the view, the same moves on Qt's own cursor: the same places.
    const auto mover = [&](QKeySequence tecla, QTextCursor::MoveOperation para, int vezes) {
        for (int vez = 0; vez < vezes; ++vez) {
            QTest::keySequence(t, tecla);
            esperado.movePosition(para);
            QCOMPARE(t->textCursor().position(), esperado.position());
        }
    };
    for (const int partida : {10, 4100, 9000, 17000}) {
        QTextCursor c(t->document());
        c.setPosition(partida);
        t->setTextCursor(c);
        esperado.setPosition(partida);
        mover(QKeySequence(Qt::Key_Down), QTextCursor::Down, 6);
        mover(QKeySequence::MoveToEndOfLine, QTextCursor::EndOfLine, 1);
        mover(QKeySequence(Qt::Key_Up), QTextCursor::Up, 9);
        mover(QKeySequence::MoveToStartOfLine, QTextCursor::StartOfLine, 1);
        if (QTest::currentTestFailed())
            return;
    }
}

// A screen reader in a paragraph laid out in pieces hears the lines and places Qt's own layout
// gives, deep into the paragraph too.
void TestTextoDeBloco::leitorNoParagrafoEnorme() {
    ParagrafoEnorme c;
    QVERIFY(QTest::qWaitForWindowExposed(&c.tema));
    TextoDeBloco* t = c.t;
    const QTextDocument& doQt = c.doQt;
    const QTextLayout* l = doQt.firstBlock().layout();
    QAccessibleTextInterface* a = QAccessible::queryAccessibleInterface(t)->textInterface();
    const int n = a->characterCount();
    QCOMPARE(n, doQt.characterCount() - 1);
    for (const int p : {10, 4100, 8191, 9000, 17000, 30000, n - 3}) {
        int de = -1;
        int ate = -1;
        const QString linha = a->textAtOffset(p, QAccessible::LineBoundary, &de, &ate);
        const QTextLine esperada = l->lineForTextPosition(p);
        QCOMPARE(de, esperada.textStart());
        QCOMPARE(ate, esperada.lineNumber() == l->lineCount() - 1
                          ? n
                          : esperada.textStart() + esperada.textLength());
        QCOMPARE(linha, doQt.toPlainText().mid(de, ate - de));
        const QRect caixa = a->characterRect(p);
        QVERIFY2(caixa.width() > 0 && caixa.height() > 0, qPrintable(QString::number(p)));
        const int topo = caixa.top() - t->mapToGlobal(t->contentsRect().topLeft()).y();
        QVERIFY2(std::abs(topo - esperada.y()) < 1, qPrintable(u"%1: %2"_s.arg(p).arg(topo)));
        QCOMPARE(a->offsetAtPoint(caixa.center()), p);
    }
}

QTEST_MAIN(TestTextoDeBloco)
#include "test_texto_de_bloco.moc"
