/*
 * Scrolls up step by step and checks that the text being read does not jump. Each step notes the
 * text's position right after the scroll, lets the layout settle and compares.
 */
#include "support/ler_para_cima.h"

#include "ui/conversa/texto_de_bloco.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

void _passo(QScrollBar* barra, QWidget* viewport, const std::function<bool()>& assentado,
            int passo) {
    barra->setValue(barra->value() - 120);
    // What the step shows at the point read, before the blocks near it settle.
    const QPoint ponto(viewport->width() / 2, 40);
    // Settling may delete the widget; the guarded pointer then turns null and the step fails
    // cleanly instead of reading freed memory.
    const QPointer<QWidget> lido = viewport->childAt(ponto);
    if (!lido || !qobject_cast<TextoDeBloco*>(lido.data()))
        return;
    const int onde = lido->mapTo(viewport, QPoint()).y();
    for (int i = 0; i < 6; ++i)
        QCoreApplication::processEvents();
    QTRY_VERIFY(assentado());
    QVERIFY2(lido, qPrintable(u"step %1: the view read went"_s.arg(passo)));
    QCOMPARE(lido->mapTo(viewport, QPoint()).y(), onde);
}

} // namespace

int lerParaCima(QScrollBar* barra, QWidget* viewport, const std::function<bool()>& assentado) {
    int passos = 0;
    // A failed check only returns from the step, so the loop has to look for the failure itself.
    while (barra->value() > 0 && passos < 150 && !QTest::currentTestFailed())
        _passo(barra, viewport, assentado, ++passos);
    return passos;
}
