// ctest-labels: ui
// A block's text view driven as a person does: selecting with the mouse and the keyboard,
// copying, its menu; laid out only at the width it is given; and its document laid out only where
// it is drawn, to the very pixels of Qt's own layout, a paragraph of megabytes included.
#include "nucleo/cores.h"
#include "ui/controles/fontes.h"
#include "ui/controles/controle.h"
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
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString _texto = u"Primeiro parágrafo com algumas palavras"_s;

// One view on screen (offscreen) under a palette holder.
struct Cena {
    std::unique_ptr<Tema> tema = std::make_unique<Tema>(Cores::escuras());
    TextoDeBloco* t;

    explicit Cena(bool selecionavel, const QString& texto = _texto) {
        t = new TextoDeBloco(selecionavel, tema.get());
        t->setPlainText(texto);
        t->setGeometry(10, 10, 400, t->heightForWidth(400));
        tema->resize(420, t->height() + 20);
        tema->show();
        QVERIFY(QTest::qWaitForWindowExposed(tema.get()));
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
};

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

} // namespace

class TestTextoDeBloco : public QObject {
    Q_OBJECT
private slots:
    void oMouseSelecionaECopia();
    void duploCliqueEscolheAPalavra();
    void tecladoSeleciona_data();
    void tecladoSeleciona();
    void naoSelecionavelDeixaOsEventos();
    void menuDeCopiar();
    void lidoPorLeitorDeTela();
    void dispostoSoNaLarguraDada();
    void comoOLayoutDoQt_data();
    void comoOLayoutDoQt();
    void paragrafoEnormeSoOQueAparece();
    void copiaOBlocoInteiro_data();
    void copiaOBlocoInteiro();
    void setasNoParagrafoEnorme();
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

// A screen reader reads the block's text, as it did from a text editor.
void TestTextoDeBloco::lidoPorLeitorDeTela() {
    Cena c(true);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.t);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::StaticText);
    QCOMPARE(a->text(QAccessible::Name), _texto);
    c.t->setPlainText(u"Outro"_s);
    QCOMPARE(a->text(QAccessible::Name), u"Outro"_s);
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
    Tema tema(Cores::escuras());
    tema.resize(520, 400);
    auto* t = new TextoDeBloco(true, &tema);
    escrever(t->document(), u"prosa"_s, 40000);
    t->setGeometry(10, 10, 500, 380);
    tema.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tema));
    t->setFocus(Qt::TabFocusReason);
    QTextDocument doQt;
    escrever(&doQt, u"prosa"_s, 40000);
    doQt.setTextWidth(t->contentsRect().width());
    doQt.documentLayout()->blockBoundingRect(doQt.lastBlock());
    QTextCursor esperado(&doQt);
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

QTEST_MAIN(TestTextoDeBloco)
#include "test_texto_de_bloco.moc"
