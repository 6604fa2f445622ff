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
QIcon nuvemBaixar();   // a cloud with an arrow down: bring from the site
QIcon laptop();        // this computer

// The style gallery's icons.
QIcon chevronDireita(); // a link that opens more
QIcon varinha();        // a magic wand: the choice left to the AI
QIcon ampliar();        // a magnifier with a plus: a larger view
QIcon imagemRiscada();  // a crossed-out picture: a thumbnail that could not be loaded
QIcon imagemQuebrada(); // a torn picture: a large picture that could not be loaded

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
QIcon mais();    // add: a new project
QIcon casa();    // the home screen
QIcon pastas();  // four tiles: the projects
QIcon medidor(); // a gauge: usage and limits
QIcon loja();    // a shopping bag: the stores
QIcon seta();    // an arrow to the right: goes somewhere
QIcon baixar();  // an arrow into a tray: install

// The screens' icons.
QIcon android();   // the Android robot's head: Google Play
QIcon apple();     // an apple: the App Store
QIcon chave();     // a key: a signing key
QIcon alerta();    // a triangle with an exclamation mark: a warning
QIcon link();      // two chain links: pairing
QIcon abrirFora(); // a box with an arrow out of it: opens in the browser
QIcon pessoa();    // a head and shoulders: the person's message

// The kinds of an agent's steps, and what the step list and attachment chips add.
QIcon tresPontos();     // thinking; also "more"
QIcon olho();           // reading
QIcon lapis();          // writing a file
QIcon terminal();       // running a command; also the agent's commands
QIcon chaveInglesa();   // a build
QIcon cadeado();        // a permission question
QIcon seloVerificado(); // a quality check
QIcon hub();            // a task given to a sub-agent
QIcon marcadorCheck();  // a bookmark with a check: a note kept
QIcon info();           // a circle with an "i": a warning worth a look
QIcon imagem();         // a picture file

// The conversation's messages and the work bar.
QIcon play();      // a small play arrow: a system note
QIcon prancheta(); // a clipboard: the plan card
QIcon foguete();   // a rocket: a new product
QIcon retorno();   // a return arrow: carry on here
QIcon relogio();   // a clock: a queued request
QIcon rosca();     // a donut: how full the agent's context is

// The machine screen's icons.
QIcon raio();         // a bolt: the agent's engine
QIcon globo();        // a globe: the browser
QIcon extensao();     // a puzzle piece: a browser extension
QIcon pasta();        // a closed folder: the work folder
QIcon checkCirculo(); // a check in a circle: found
QIcon menosCirculo(); // a minus in a circle: missing

// The request box's and the home screen's icons.
QIcon clipe();        // a paperclip: attach a file
QIcon parar();        // a rounded square: stop the agent's turn
QIcon setaAcima();    // an upward arrow: send
QIcon mapa();         // a folded map: plan first
QIcon maoLevantada(); // a raised hand: ask first
QIcon automatico();   // a circle with an "A": the automatic choice
QIcon engrenagens();  // a head with gears: deep thinking
QIcon lampada();      // a light bulb: a tip
QIcon grade();        // four squares: the skill grid
QIcon chaveRiscada(); // a key struck through: credentials not kept
// The project tabs' icons.
QIcon codigo(); // angle brackets and a slash: source code

// The publish panel's icons.
QIcon adicionarCirculo(); // a plus in a circle: a credential still to add
QIcon camadas();          // stacked layers: a release track
} // namespace Icones

// Paints `icone` into `caixa` in `cor`.
void pintarIcone(QPainter& p, const QIcon& icone, const QRectF& caixa, const QColor& cor);
