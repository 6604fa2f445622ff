/*
 * Draws the application's icons from SVG text and paints them in a colour chosen at paint time.
 * Each built-in function hands the inside of a drawing to `_traco`, which wraps it in a common
 * frame; `deSvg` puts the whole text in a `_MotorSvg` engine, which renders it when a size is
 * asked for. `pintarIcone` then uses the result as a stencil: only its opacity counts, and the
 * colour comes from the caller. Each call to an icon function makes a new engine with an empty
 * cache, so a view that repaints often gains from keeping its QIcon.
 */
#include "ui/controles/icones.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cmath>

namespace {

// Renders one SVG at whatever size is asked for. The QIcon built on it owns it and deletes it.
class _MotorSvg : public QIconEngine {
public:
    explicit _MotorSvg(QByteArray svg) : m_svg(std::move(svg)) {}

    void paint(QPainter* p, const QRect& caixa, QIcon::Mode, QIcon::State) override {
        // Parses the text anew at each call and stretches the drawing to the box, so a box that is
        // not square distorts it. Text that does not parse draws nothing.
        QSvgRenderer(m_svg).render(p, caixa);
    }
    // Kept by size (mode and state draw alike): views that animate repaint their icons every
    // frame, and parsing and drawing the SVG each time cost more than the rest of such a frame.
    // A caller that paints on the pixmap it gets paints on its own copy.
    QPixmap pixmap(const QSize& tamanho, QIcon::Mode modo, QIcon::State estado) override {
        // Only an exact size matches: a 24-pixel pixmap is not scaled to serve a request for 48.
        for (const QPixmap& px : std::as_const(m_prontos))
            if (px.size() == tamanho)
                return px;
        QPixmap px(tamanho);
        // A new pixmap's contents are undefined, and the strokes cover only part of it; without
        // this the rest would show noise.
        px.fill(Qt::transparent);
        {
            // The inner block ends this painter before the pixmap is copied into the list and
            // returned.
            QPainter p(&px);
            paint(&p, QRect(QPoint(), tamanho), modo, estado);
        }
        // An icon is drawn at a few sizes; a view resized step by step must not grow this.
        if (m_prontos.size() >= 4)
            m_prontos.removeFirst();
        // The list is in order of creation, and a hit does not move its entry. With 16, 20, 24 and
        // 32 held, a request for 48 drops 16 even if it was the last one used.
        m_prontos.append(px);
        return px;
    }
    // The copy gets the same SVG and starts with no pixmaps of its own.
    QIconEngine* clone() const override { return new _MotorSvg(m_svg); }
    QString key() const override { return QStringLiteral("tolvendo-svg"); }

private:
    // Not changed after construction, which is what keeps the pixmaps below valid without ever
    // clearing them.
    QByteArray m_svg;
    QList<QPixmap> m_prontos;
};

// Every built-in icon is a 24-unit stroke drawing.
QIcon _traco(const char* corpo) {
    // The body goes in as it is, so it must be well-formed SVG in 0 to 24 coordinates. Shapes
    // inherit the frame's stroke and lack of fill unless they carry their own attributes. Black is
    // just a placeholder for the colour that `pintarIcone` lays over it.
    return Icones::deSvg(
        QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" )"
                   R"(fill="none" stroke="#000" stroke-width="2" )"
                   R"(stroke-linecap="round" stroke-linejoin="round">)") +
        corpo + "</svg>");
}

} // namespace

namespace Icones {

// Takes a complete SVG document and does not check it: one that cannot be parsed still gives a
// non-null icon, which draws as empty.
QIcon deSvg(const QByteArray& svg) {
    return QIcon(new _MotorSvg(svg));
}

// Gives callers outside this namespace the same frame as the built-in icons; they pass just the
// shapes, without the svg element.
QIcon deTraco(const char* corpo) {
    return _traco(corpo);
}

// The arrowhead's corner is at (20, 11), the very point where the arc starts, so moving one means
// moving the other.
QIcon atualizar() {
    return _traco(R"(<path d="M20 11a8 8 0 1 0-2.3 5.7"/><path d="M20 4v7h-7"/>)");
}
// Each track is broken around its knob: the upper one stops at 14 and resumes at 18, the edges of
// a circle of radius 2 centred at 16.
QIcon controles() {
    return _traco(R"(<path d="M4 7h10M18 7h2M4 17h2M10 17h10"/>)"
                  R"(<circle cx="16" cy="7" r="2"/><circle cx="8" cy="17" r="2"/>)");
}
// The .01 segment is a dot: its round caps make it as wide as the stroke, 2 units. `info`,
// `alerta`, `android` and `varinha` draw their dots in the same way.
QIcon erro() {
    return _traco(R"(<circle cx="12" cy="12" r="9"/><path d="M12 7.5v5.5M12 16.5v.01"/>)");
}
QIcon marcado() {
    return _traco(R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)");
}
QIcon circulo() {
    return _traco(R"(<circle cx="12" cy="12" r="8"/>)");
}
// Fills the same box as `chevronAcima` (6 to 18 across, 9 to 15 down), so swapping the two does
// not shift the drawing.
QIcon chevronAbaixo() {
    return _traco(R"(<path d="M6 9l6 6 6-6"/>)");
}
QIcon chevronAcima() {
    return _traco(R"(<path d="M6 15l6-6 6 6"/>)");
}
QIcon checklist() {
    return _traco(R"(<path d="M3 6.5l2 2 3.5-3.5M3 16.5l2 2 3.5-3.5M12 7h9M12 17h9"/>)");
}
// The disc is made of two half-circle arcs because an SVG arc that ends where it starts draws
// nothing.
QIcon checkCheio() {
    // The check is a hole in the disc (even-odd), so that one colour draws both.
    return _traco(R"(<path fill="#000" stroke="none" fill-rule="evenodd" )"
                  R"(d="M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20z)"
                  R"(M8.2 11.8L10.5 14.1L15.8 8.8L17.2 10.2L10.5 16.9L6.8 13.2z"/>)");
}
QIcon cruz() {
    return _traco(R"(<path d="M6 6l12 12M18 6L6 18"/>)");
}

// The corner radius of 3 is half the body's width of 6, which turns its ends into half circles.
QIcon microfone() {
    return _traco(R"(<rect x="9" y="2" width="6" height="12" rx="3"/>)"
                  R"(<path d="M5 10a7 7 0 0 0 14 0"/><path d="M12 17v4"/><path d="M8 21h8"/>)");
}

// The bars are 4, 12, 18, 10 and 4 units tall, and each is centred on y = 12.
QIcon ondaSonora() {
    return _traco(R"(<path d="M3 10v4M7 6v12M11 3v18M15 7v10M19 10v4"/>)");
}
QIcon email() {
    return _traco(
        R"(<rect x="3" y="5" width="18" height="14" rx="2"/><path d="M3.5 6.5l8.5 6.5 8.5-6.5"/>)");
}
QIcon conversa() {
    return _traco(
        R"(<path d="M20 11.5a7.5 7.5 0 0 1-11 6.6L4 19.5l1.4-4.6A7.5 7.5 0 1 1 20 11.5z"/>)");
}
QIcon pesquisaWeb() {
    return _traco(
        R"(<circle cx="10" cy="10" r="7"/><path d="M3 10h14M10 3c-2.5 2.5-2.5 11.5 0 14"/>)"
        R"(<path d="M10 3c2.5 2.5 2.5 11.5 0 14"/><path d="M16 16l5 5"/>)");
}
QIcon pastaAberta() {
    return _traco(R"(<path d="M3 18V6a1 1 0 0 1 1-1h5l2 2h7a1 1 0 0 1 1 1v2"/>)"
                  R"(<path d="M3 18l2.6-7.3a1 1 0 0 1 .9-.7H21l-2.8 7.3a1 1 0 0 1-.9.7z"/>)");
}
QIcon documento() {
    return _traco(R"(<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/>)"
                  R"(<path d="M14 3v5h5M9 13h6M9 17h6"/>)");
}
// The line ends at (19, 6), the centre of the dot. A radius of .5 under a 2-unit stroke leaves no
// hole, giving a solid dot of radius 1.5.
QIcon grafico() {
    return _traco(R"(<path d="M3 3v18h18"/><path d="M7 15l4-5 3 3 5-7"/>)"
                  R"(<circle cx="19" cy="6" r=".5"/>)");
}
QIcon brilhos() {
    return _traco(R"(<path d="M10 3l1.8 5.2L17 10l-5.2 1.8L10 17l-1.8-5.2L3 10l5.2-1.8z"/>)"
                  R"(<path d="M18 14l.9 2.1L21 17l-2.1.9L18 20l-.9-2.1L15 17l2.1-.9z"/>)");
}

QIcon chip() {
    return _traco(R"(<rect x="6" y="6" width="12" height="12" rx="2"/><rect x="9.5" y="9.5" )"
                  R"(width="5" height="5" rx="0.5"/><path d="M9.5 2.5v3.5M14.5 2.5v3.5M9.5 18v3.5)"
                  R"(M14.5 18v3.5M2.5 9.5h3.5M2.5 14.5h3.5M18 9.5h3.5M18 14.5h3.5"/>)");
}
QIcon nuvem() {
    return _traco(
        R"(<path d="M7 18.5h10.5a4 4 0 0 0 .6-7.95A6 6 0 0 0 6.4 9.6 4.5 4.5 0 0 0 7 18.5z"/>)");
}
// The outline is left open along the bottom, between x = 7 and x = 17.5, to let the arrow come
// through.
QIcon nuvemBaixar() {
    return _traco(
        R"(<path d="M7 17.5h-.5a4.5 4.5 0 0 1-.1-9A6 6 0 0 1 18 9.55a4 4 0 0 1-.5 7.95"/>)"
        R"(<path d="M12 11v9M9 17l3 3 3-3"/>)");
}
QIcon laptop() {
    return _traco(R"(<rect x="4.5" y="5" width="15" height="10.5" rx="1.5"/>)"
                  R"(<path d="M2 19h20"/>)");
}

// The shell's icons.
QIcon mais() {
    return _traco(R"(<path d="M12 5v14M5 12h14"/>)");
}
QIcon casa() {
    return _traco(R"(<path d="M4 10.5L12 4l8 6.5V20h-5.5v-5.5h-5V20H4z"/>)");
}
QIcon pastas() {
    return _traco(R"(<rect x="4" y="4" width="7" height="7" rx="1.5"/>)"
                  R"(<rect x="13" y="4" width="7" height="7" rx="1.5"/>)"
                  R"(<rect x="4" y="13" width="7" height="7" rx="1.5"/>)"
                  R"(<rect x="13" y="13" width="7" height="7" rx="1.5"/>)");
}
QIcon medidor() {
    return _traco(R"(<path d="M4.5 17a8 8 0 1 1 15 0"/><path d="M12 13l3.5-4"/>)");
}
QIcon loja() {
    return _traco(R"(<path d="M5 8h14l-1 12H6z"/><path d="M9 8V6.5a3 3 0 0 1 6 0V8"/>)");
}
QIcon seta() {
    return _traco(R"(<path d="M5 12h14M13 6l6 6-6 6"/>)");
}
QIcon baixar() {
    return _traco(R"(<path d="M12 4v11M7 10l5 5 5-5M5 20h14"/>)");
}
QIcon android() {
    return _traco(R"(<path d="M3.5 18a8.5 8.5 0 0 1 17 0z"/><path d="M7 8L5 5M17 8l2-3"/>)"
                  R"(<path d="M8.5 14v.01M15.5 14v.01"/>)");
}
QIcon apple() {
    return _traco(
        R"(<path d="M12 7.5c-1-.6-2.5-1.5-4.2-1.5C5.4 6 3.5 8 3.5 11c0 4.5 3 10 5.5 10 )"
        R"(1.2 0 1.8-.8 3-.8s1.8.8 3 .8c2.5 0 5.5-5.5 5.5-10 0-3-1.9-5-4.3-5-1.7 0-3.2.9-4.2 )"
        R"(1.5z"/><path d="M12 7.5c0-2.5 1-4 3-5"/>)");
}
QIcon chave() {
    return _traco(R"(<circle cx="8" cy="15.5" r="4.5"/><path d="M11.2 12.3L20 3.5M17 6.5l2.5 2.5)"
                  R"(M14.5 9l2 2"/>)");
}
QIcon alerta() {
    return _traco(R"(<path d="M10.3 4.2L2.6 17.5a2 2 0 0 0 1.7 3h15.4a2 2 0 0 0 1.7-3L13.7 4.2a2 )"
                  R"(2 0 0 0-3.4 0z"/><path d="M12 9.5v4M12 17v.01"/>)");
}
QIcon link() {
    return _traco(
        R"(<path d="M10 13.5a4.5 4.5 0 0 0 6.8.5l3-3a4.5 4.5 0 0 0-6.4-6.4l-1.6 1.6"/>)"
        R"(<path d="M14 10.5a4.5 4.5 0 0 0-6.8-.5l-3 3a4.5 4.5 0 0 0 6.4 6.4l1.6-1.6"/>)");
}
QIcon abrirFora() {
    return _traco(R"(<path d="M18 13.5V19a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h5.5"/>)"
                  R"(<path d="M15 3h6v6M10 14L21 3"/>)");
}
QIcon pessoa() {
    return _traco(R"(<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>)");
}

// The kinds of an agent's steps, and what the step list and attachment chips add.
QIcon tresPontos() {
    // The fill and the stroke add up: each dot reaches 1.6 + 1 = 2.6 units from its centre. With
    // centres 7 apart, 1.8 units stay clear between them.
    return _traco(R"(<circle cx="5" cy="12" r="1.6" fill="#000"/><circle cx="12" cy="12" )"
                  R"(r="1.6" fill="#000"/><circle cx="19" cy="12" r="1.6" fill="#000"/>)");
}
QIcon olho() {
    return _traco(R"(<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/>)"
                  R"(<circle cx="12" cy="12" r="3"/>)");
}
QIcon lapis() {
    return _traco(
        R"(<path d="M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4z"/><path d="M14.5 5.5l3 3"/>)");
}
QIcon terminal() {
    return _traco(R"(<rect x="2.5" y="4" width="19" height="16" rx="2"/>)"
                  R"(<path d="M6.5 9.5l3 2.5-3 2.5M12 15h5"/>)");
}
QIcon chaveInglesa() {
    return _traco(R"(<path d="M14.7 6.3a1 1 0 0 0 0 1.4l1.6 1.6a1 1 0 0 0 1.4 0l3.8-3.8a6 6 0 0 1)"
                  R"(-7.9 7.9l-6.9 6.9a2.1 2.1 0 0 1-3-3l6.9-6.9a6 6 0 0 1 7.9-7.9z"/>)");
}
// The shackle's legs end at y = 10.5, the top edge of the body, and have to follow it if it moves.
QIcon cadeado() {
    return _traco(R"(<rect x="4.5" y="10.5" width="15" height="10.5" rx="2"/>)"
                  R"(<path d="M8 10.5V7a4 4 0 0 1 8 0v3.5"/>)");
}
QIcon seloVerificado() {
    return _traco(
        R"(<path d="M12 2.5l2.4 1.9 3-.3.8 2.9 2.6 1.6-1.1 2.9 1.1 2.9-2.6 1.6-.8 2.9)"
        R"(-3-.3L12 21.5l-2.4-1.9-3 .3-.8-2.9-2.6-1.6 1.1-2.9-1.1-2.9 2.6-1.6.8-2.9 3 .3z"/>)"
        R"(<path d="M8.5 12l2.5 2.5 4.5-5"/>)");
}
// The spokes run from edge to edge, not from centre to centre, since the circles are hollow: the
// upper one goes from 12 - 2.5 = 9.5 to 4 + 1.8 = 5.8.
QIcon hub() {
    return _traco(R"(<circle cx="12" cy="12" r="2.5"/><circle cx="12" cy="4" r="1.8"/>)"
                  R"(<circle cx="5" cy="18" r="1.8"/><circle cx="19" cy="18" r="1.8"/>)"
                  R"(<path d="M12 9.5V5.8M9.8 13.3l-3.3 3.5M14.2 13.3l3.3 3.5"/>)");
}
QIcon marcadorCheck() {
    return _traco(R"(<path d="M6 3.5h12a1 1 0 0 1 1 1V21l-7-4.5L5 21V4.5a1 1 0 0 1 1-1z"/>)"
                  R"(<path d="M9 9.5l2 2 4-4"/>)");
}
QIcon info() {
    return _traco(R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v5.5M12 7.5v.01"/>)");
}
QIcon imagem() {
    return _traco(R"(<rect x="3" y="3" width="18" height="18" rx="2"/>)"
                  R"(<circle cx="8.5" cy="8.5" r="1.5"/><path d="M21 15l-5-5L5 21"/>)");
}

// The fill replaces the frame's "none", while the inherited stroke still rounds the corners and
// widens the triangle by 1 unit on each side.
QIcon play() {
    return _traco(R"(<path fill="#000" d="M8 5.5v13l10-6.5z"/>)");
}
QIcon prancheta() {
    return _traco(
        R"(<path d="M9 4H6.5a1.5 1.5 0 0 0-1.5 1.5v14A1.5 1.5 0 0 0 6.5 21h11a1.5 1.5 0 0 0 )"
        R"(1.5-1.5v-14A1.5 1.5 0 0 0 17.5 4H15"/><rect x="9" y="2.5" width="6" height="3.5" )"
        R"(rx="1"/><path d="M9 11h6M9 15h6"/>)");
}
QIcon foguete() {
    return _traco(R"(<path d="M12 15l-3-3c1.5-4.5 4.8-8.2 10.5-8.5-.3 5.7-4 9-8.5 10.5z"/>)"
                  R"(<path d="M9 12H5l2.5-3.5H11M12 15v4l3.5-2.5V13"/>)"
                  R"(<path d="M6.5 16.5c-1.5.5-2.5 2-2.5 3.5 1.5 0 3-1 3.5-2.5"/>)");
}
QIcon retorno() {
    return _traco(R"(<path d="M9 14l-5-5 5-5"/><path d="M4 9h10.5a5.5 5.5 0 0 1 0 11H11"/>)");
}
QIcon relogio() {
    return _traco(R"(<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>)");
}
// A stroke of 4 on a radius of 8 gives a ring from 6 to 10 units from the centre.
QIcon rosca() {
    return _traco(R"(<circle cx="12" cy="12" r="8" stroke-width="4"/>)");
}
QIcon chevronDireita() {
    return _traco(R"(<path d="M9 6l6 6-6 6"/>)");
}
QIcon varinha() {
    return _traco(R"(<path d="M4 20L15 9"/><path d="M15 9l2-2 2 2-2 2z"/>)"
                  R"(<path d="M8 3v3M6.5 4.5h3M19 13v3M17.5 14.5h3M12 3.5v.01M20.5 8.5v.01"/>)");
}
QIcon ampliar() {
    return _traco(R"(<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.5 15.5L20 20"/>)"
                  R"(<path d="M10.5 7.5v6M7.5 10.5h6"/>)");
}
// The frame is two open strokes, with gaps at the upper left and lower right corners, where the
// slash from (3, 3) to (21, 21) crosses it.
QIcon imagemRiscada() {
    return _traco(R"(<path d="M8 4h10a2 2 0 0 1 2 2v10M20 20H6a2 2 0 0 1-2-2V6"/>)"
                  R"(<path d="M4 16l5-5 3 3M14.5 11.5l1.5-1.5 4 4"/><path d="M3 3l18 18"/>)");
}
QIcon imagemQuebrada() {
    return _traco(R"(<path d="M20 12V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8l4-4 4 4 2-2"/>)"
                  R"(<path d="M4 17v1a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-2l-3 2-3-3-3 3-3-2z"/>)");
}

// The machine screen's icons.
QIcon raio() {
    return _traco(R"(<path d="M13 3L5 13.5h6L10 21l8-10.5h-6z"/>)");
}
// The meridians are two arcs of radius 14 over a height of 18; each bulges about 3.3 units from
// the centre line, which makes a narrow lens inside the circle.
QIcon globo() {
    return _traco(R"(<circle cx="12" cy="12" r="9"/><path d="M3 12h18"/>)"
                  R"(<path d="M12 3a14 14 0 0 1 0 18a14 14 0 0 1 0-18z"/>)");
}
QIcon extensao() {
    return _traco(R"(<path d="M5 8h3.5a2 2 0 1 1 4 0H16v3.5a2 2 0 1 1 0 4V19H5v-3.5)"
                  R"(a2 2 0 1 0 0-4z"/>)");
}
QIcon pasta() {
    return _traco(R"(<path d="M3 7a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1H4)"
                  R"(a1 1 0 0 1-1-1z"/>)");
}
QIcon checkCirculo() {
    return _traco(R"(<circle cx="12" cy="12" r="9"/><path d="M8.5 12.2l2.4 2.4 4.6-4.8"/>)");
}
QIcon menosCirculo() {
    return _traco(R"(<circle cx="12" cy="12" r="9"/><path d="M8.5 12h7"/>)");
}

// The request box's and the home screen's icons.
QIcon clipe() {
    return _traco(R"(<path d="M20.5 11.5l-8.2 8.2a5.2 5.2 0 0 1-7.4-7.4l8.6-8.6a3.5 3.5 0 0 1 5 5)"
                  R"(l-8.6 8.6a1.8 1.8 0 0 1-2.5-2.5l7.9-7.9"/>)");
}
QIcon parar() {
    return _traco(R"(<rect x="6" y="6" width="12" height="12" rx="2"/>)");
}
QIcon setaAcima() {
    return _traco(R"(<path d="M12 19V5M6 11l6-6 6 6"/>)");
}
// The folds start and end on the outline's own corners at x = 9 and x = 15, so a change to the
// outline has to be carried over to them.
QIcon mapa() {
    return _traco(R"(<path d="M3 6.5l6-2.5 6 2.5 6-2.5v13.5l-6 2.5-6-2.5-6 2.5z"/>)"
                  R"(<path d="M9 4v13.5M15 6.5V20"/>)");
}
QIcon maoLevantada() {
    return _traco(R"(<path d="M8 12V5.5a1.5 1.5 0 0 1 3 0V11M11 10.5V4a1.5 1.5 0 0 1 3 0v6.5)"
                  R"(M14 10.5V5.5a1.5 1.5 0 0 1 3 0V14a7 7 0 0 1-7 7h-.5a6 6 0 0 1-4.9-2.6L3.6 )"
                  R"(15a1.5 1.5 0 0 1 2.4-1.8L8 15.5V12"/>)");
}
// The letter A is drawn as strokes, so it depends on no font.
QIcon automatico() {
    return _traco(
        R"(<circle cx="12" cy="12" r="9"/><path d="M8.5 16.5L12 7.5l3.5 9M9.7 13.5h4.6"/>)");
}
// The eight short segments around the small circle are the gear's teeth; each begins under the
// circle's stroke, so no gap shows.
QIcon engrenagens() {
    // A head in profile with a gear where the thinking happens.
    return _traco(R"(<path d="M19 21v-3.5a7.5 7.5 0 1 0-13.2-4.9L4 16h2v2.5a2 2 0 0 0 2 2h2V21"/>)"
                  R"(<circle cx="12.5" cy="10" r="2"/>)"
                  R"(<path d="M12.5 6.5V7.6M12.5 12.4v1.1M9 10h1.1M14.9 10H16M10 7.5l.8.8M14.2 )"
                  R"(11.7l.8.8M10 12.5l.8-.8M14.2 8.3l.8-.8"/>)");
}
QIcon lampada() {
    return _traco(
        R"(<path d="M9 18h6M10 21h4"/>)"
        R"(<path d="M12 3a6 6 0 0 0-3.5 10.9c.6.5 1 1.2 1 2V16h5v-.1c0-.8.4-1.5 1-2A6 6 0 0 0 )"
        R"(12 3z"/>)");
}
// The squares are 3 units apart; the strokes take 1 from each side and leave 1 clear.
QIcon grade() {
    return _traco(R"(<rect x="4" y="4" width="6.5" height="6.5" rx="1.5"/>)"
                  R"(<rect x="13.5" y="4" width="6.5" height="6.5" rx="1.5"/>)"
                  R"(<rect x="4" y="13.5" width="6.5" height="6.5" rx="1.5"/>)"
                  R"(<rect x="13.5" y="13.5" width="6.5" height="6.5" rx="1.5"/>)");
}
QIcon chaveRiscada() {
    return _traco(R"(<circle cx="8" cy="15" r="4"/><path d="M10.8 12.2L19 4M16 7l2.5 2.5)"
                  R"(M14 9l1.5 1.5M3 3l18 18"/>)");
}
QIcon codigo() {
    return _traco(R"(<path d="M8.5 7L3.5 12l5 5M15.5 7l5 5-5 5M13.5 4.5l-3 15"/>)");
}

// The publish panel's icons.
QIcon adicionarCirculo() {
    return _traco(R"(<circle cx="12" cy="12" r="9"/><path d="M12 8v8M8 12h8"/>)");
}
// The lower line repeats the bottom edges of the diamond, moved down by 5 units.
QIcon camadas() {
    return _traco(R"(<path d="M12 3l9 5l-9 5l-9-5z"/><path d="M3 13l9 5l9-5"/>)");
}

} // namespace Icones

// Draws `icone` over `caixa` in `cor`, keeping only the icon's shape: an SVG with several colours
// comes out in one. A null icon or an empty box draws nothing.
void pintarIcone(QPainter& p, const QIcon& icone, const QRectF& caixa, const QColor& cor) {
    if (icone.isNull() || caixa.isEmpty())
        return;
    // The box is in logical units, so the pixmap is asked for in device pixels to stay sharp: 20
    // by 20 at a ratio of 1.5 asks for 30 by 30. Fractions round up, so 25.6 becomes 26.
    const qreal escala = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize tamanho(int(std::ceil(caixa.width() * escala)),
                        int(std::ceil(caixa.height() * escala)));
    // This may share its pixels with the engine's cached pixmap. Painting on it below detaches it
    // first, so the cached one keeps its black strokes for the next colour.
    QPixmap px = icone.pixmap(tamanho);
    if (px.isNull())
        return;
    {
        QPainter tinta(&px);
        // SourceIn takes the colour from the fill and multiplies its opacity by the pixmap's: an
        // edge pixel at half opacity gets `cor` at half its opacity, and an empty one stays empty.
        // This keeps the edges smooth.
        tinta.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tinta.fillRect(px.rect(), cor);
    }
    // The painter is the caller's, so the hint set here must not outlast the call.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Maps the whole pixmap to the exact box, which may have a fractional position or size; the
    // smooth hint covers the slight scaling left by the rounding up.
    p.drawPixmap(caixa, px, QRectF(px.rect()));
    p.restore();
}
