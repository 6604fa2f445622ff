#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The monochrome icons the shared controls draw themselves. An icon is drawn in one colour
// (Qt does not tint icons): its shape is kept, its colour replaced.
namespace Icones {
// An icon from SVG source, drawn sharp at any size.
QIcon deSvg(const QByteArray& svg);
// A 24-unit drawing of round-capped 2-unit strokes, from the SVG elements in `corpo`.
QIcon deTraco(const char* corpo);

QIcon atualizar();     // retry
QIcon controles();     // sliders: a choice menu without an icon of its own
QIcon erro();          // a circle with an exclamation mark
QIcon marcado();       // check mark
QIcon circulo();       // empty circle
QIcon chevronAbaixo(); // opens a menu
QIcon microfone();     // opens a voice session
QIcon chip();          // a processor: machine time
QIcon nuvem();         // the service's web site
QIcon laptop();        // this computer
} // namespace Icones

// Paints `icone` into `caixa` in `cor`.
void pintarIcone(QPainter& p, const QIcon& icone, const QRectF& caixa, const QColor& cor);
