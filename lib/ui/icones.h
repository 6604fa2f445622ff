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

// The publish panel's icons.
QIcon globo();            // a globe: the website
QIcon foguete();          // a rocket: publish
QIcon android();          // the Android robot's head
QIcon maca();             // an apple: the App Store
QIcon cadeado();          // a closed padlock: a stored credential
QIcon adicionarCirculo(); // a plus in a circle: a credential still to add
QIcon camadas();          // stacked layers: a release track
} // namespace Icones

// Paints `icone` into `caixa` in `cor`.
void pintarIcone(QPainter& p, const QIcon& icone, const QRectF& caixa, const QColor& cor);
