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
QIcon chevronAcima();  // closes what chevronAbaixo opened
QIcon checklist();     // two check marks beside two lines: a plan of steps
QIcon checkCheio();    // a filled circle with the check mark cut out: all done
QIcon cruz();          // a cross: cancelled, or close
QIcon microfone();     // opens a voice session
QIcon chip();          // a processor: machine time
QIcon nuvem();         // the service's web site
QIcon laptop();        // this computer

// The skill cards' icons.
QIcon ondaSonora();  // talking by voice
QIcon email();       // an envelope
QIcon conversa();    // a chat bubble
QIcon pesquisaWeb(); // a globe with a magnifier
QIcon pastaAberta(); // an open folder
QIcon documento();   // a page with lines
QIcon grafico();     // an insights chart
QIcon brilhos();     // sparkles
// The shell's icons.
QIcon mais();       // add: a new project
QIcon casa();       // the home screen
QIcon pastas();     // four tiles: the projects
QIcon medidor();    // a gauge: usage and limits
QIcon loja();       // a shopping bag: the stores
QIcon seta();       // an arrow to the right: goes somewhere
QIcon baixar();     // an arrow into a tray: install
QIcon tresPontos(); // more
// The machine screen's icons.
QIcon raio();         // a bolt: the agent's engine
QIcon globo();        // a globe: the browser
QIcon extensao();     // a puzzle piece: a browser extension
QIcon pasta();        // a closed folder: the work folder
QIcon checkCirculo(); // a check in a circle: found
QIcon menosCirculo(); // a minus in a circle: missing
} // namespace Icones

// Paints `icone` into `caixa` in `cor`.
void pintarIcone(QPainter& p, const QIcon& icone, const QRectF& caixa, const QColor& cor);
