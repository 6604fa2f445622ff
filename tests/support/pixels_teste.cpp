/*
 * Answers questions about colour from what a widget really drew. The widget's rectangle is grabbed
 * from its top-level window, and its pixels are compared with blends of a foreground over a
 * background, within a per-channel tolerance. The expected foreground can come from a palette,
 * looked up by field name.
 */
#include "pixels_teste.h"

#include "nucleo/cores.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <utility>

using namespace Qt::Literals::StringLiterals;

bool coresPerto(const QColor& a, const QColor& b, int tolerancia) {
    return std::abs(a.red() - b.red()) <= tolerancia &&
           std::abs(a.green() - b.green()) <= tolerancia &&
           std::abs(a.blue() - b.blue()) <= tolerancia;
}

bool pintaCom(QWidget* w, const QColor& cor, const QColor& fundo, qreal minimo, int tolerancia) {
    QWidget* janela = w->window();
    const QImage foto = janela->grab(QRect(w->mapTo(janela, QPoint()), w->size()))
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < foto.height(); ++y)
        for (int x = 0; x < foto.width(); ++x) {
            const QColor p = foto.pixelColor(x, y);
            // Antialiasing leaves partial coverage, so blends are tried in steps: with `minimo`
            // 0.5 they run 0.50, 0.52 up to 1.00. The bound of 1.0001 keeps the last one despite
            // accumulated rounding.
            for (qreal t = minimo; t <= 1.0001; t += 0.02) {
                const QColor m =
                    QColor::fromRgbF(fundo.redF() + (cor.redF() - fundo.redF()) * t,
                                     fundo.greenF() + (cor.greenF() - fundo.greenF()) * t,
                                     fundo.blueF() + (cor.blueF() - fundo.blueF()) * t);
                if (coresPerto(p, m, tolerancia))
                    return true;
            }
        }
    return false;
}

QColor corDaPaleta(const QString& nome, const Cores& c) {
    // Pointers to members let the table be built once and still read whichever palette is passed.
    static const std::pair<QString, QColor Cores::*> campos[] = {
        {u"texto"_s, &Cores::texto},       {u"texto2"_s, &Cores::texto2},
        {u"texto3"_s, &Cores::texto3},     {u"azul"_s, &Cores::azul},
        {u"verde"_s, &Cores::verde},       {u"ambar"_s, &Cores::ambar},
        {u"vermelho"_s, &Cores::vermelho},
    };
    for (const auto& [campo, cor] : campos)
        if (campo == nome)
            return c.*cor;
    return {};
}
