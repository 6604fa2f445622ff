#include "pixels_teste.h"

#include "nucleo/cores.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>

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
    if (nome == u"texto"_s)
        return c.texto;
    if (nome == u"texto2"_s)
        return c.texto2;
    if (nome == u"texto3"_s)
        return c.texto3;
    if (nome == u"azul"_s)
        return c.azul;
    if (nome == u"verde"_s)
        return c.verde;
    if (nome == u"ambar"_s)
        return c.ambar;
    if (nome == u"vermelho"_s)
        return c.vermelho;
    return {};
}
