// ctest-labels: ui
// A block's text view driven as a person does: selecting with the mouse and the keyboard,
// copying, its menu; and laid out only at the width it is given.
#include "nucleo/cores.h"
#include "ui/controles/tema.h"
#include "ui/conversa/texto_rico.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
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

QTEST_MAIN(TestTextoDeBloco)
#include "test_texto_de_bloco.moc"
