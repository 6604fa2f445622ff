/*
 * Builds monochrome icons from inline SVG and paints them in a colour chosen at paint time. The
 * named functions pass SVG elements to a helper that wraps them in a common 24-unit root, and the
 * result becomes a QIcon whose engine keeps the source and renders it at whatever size is asked.
 * pintarIcone then requests a pixmap in device pixels and replaces its colour, so the black in the
 * drawings serves only as a mask. Nothing is cached here: a call to an icon function makes a new
 * QIcon, and each rendering parses the SVG again.
 */
#include "ui/icones.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cmath>

namespace {

class _MotorSvg : public QIconEngine {
public:
    explicit _MotorSvg(QByteArray svg) : m_svg(std::move(svg)) {}

    // Mode and state are ignored, so a disabled or selected icon looks like a normal one. The
    // drawing is stretched to `caixa`, so a box that is not square distorts it.
    void paint(QPainter* p, const QRect& caixa, QIcon::Mode, QIcon::State) override {
        QSvgRenderer(m_svg).render(p, caixa);
    }
    QPixmap pixmap(const QSize& tamanho, QIcon::Mode modo, QIcon::State estado) override {
        QPixmap px(tamanho);
        // A new pixmap has undefined content; it must start transparent because pintarIcone takes
        // the icon's shape from the alpha.
        px.fill(Qt::transparent);
        QPainter p(&px);
        paint(&p, QRect(QPoint(), tamanho), modo, estado);
        return px;
    }
    QIconEngine* clone() const override { return new _MotorSvg(m_svg); }
    QString key() const override { return QStringLiteral("tolvendo-svg"); }

private:
    QByteArray m_svg;
};

// Every built-in icon is a 24-unit stroke drawing.
QIcon _traco(const char* corpo) {
    return Icones::deSvg(
        QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" )"
                   R"(fill="none" stroke="#000" stroke-width="2" )"
                   R"(stroke-linecap="round" stroke-linejoin="round">)") +
        corpo + "</svg>");
}

} // namespace

namespace Icones {

// The QIcon takes ownership of the engine. Source that does not parse gives an icon that draws
// nothing.
QIcon deSvg(const QByteArray& svg) {
    return QIcon(new _MotorSvg(svg));
}

QIcon deTraco(const char* corpo) {
    return _traco(corpo);
}

QIcon atualizar() {
    return _traco(R"(<path d="M20 11a8 8 0 1 0-2.3 5.7"/><path d="M20 4v7h-7"/>)");
}
// The lines stop where the knobs begin, as the circles are hollow: the upper knob spans 14 to 18,
// between a line ending at 14 and one starting at 18.
QIcon controles() {
    return _traco(R"(<path d="M4 7h10M18 7h2M4 17h2M10 17h10"/>)"
                  R"(<circle cx="16" cy="7" r="2"/><circle cx="8" cy="17" r="2"/>)");
}
// The dot is a stroke 0.01 long, which the round caps turn into a disc 2 units wide. The robot's
// eyes in android() work the same way.
QIcon erro() {
    return _traco(R"(<circle cx="12" cy="12" r="9"/><path d="M12 7.5v5.5M12 16.5v.01"/>)");
}
QIcon marcado() {
    return _traco(R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)");
}
QIcon circulo() {
    return _traco(R"(<circle cx="12" cy="12" r="8"/>)");
}
// Fills the same box as chevronAcima, 6 to 18 across and 9 to 15 down, so swapping the two does
// not shift the icon.
QIcon chevronAbaixo() {
    return _traco(R"(<path d="M6 9l6 6 6-6"/>)");
}
QIcon chevronAcima() {
    return _traco(R"(<path d="M6 15l6-6 6 6"/>)");
}
QIcon checklist() {
    return _traco(R"(<path d="M3 6.5l2 2 3.5-3.5M3 16.5l2 2 3.5-3.5M12 7h9M12 17h9"/>)");
}
QIcon checkCheio() {
    // The check is a hole in the disc (even-odd), so that one colour draws both.
    return _traco(R"(<path fill="#000" stroke="none" fill-rule="evenodd" )"
                  R"(d="M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20z)"
                  R"(M8.2 11.8L10.5 14.1L15.8 8.8L17.2 10.2L10.5 16.9L6.8 13.2z"/>)");
}
QIcon cruz() {
    return _traco(R"(<path d="M6 6l12 12M18 6L6 18"/>)");
}

QIcon microfone() {
    return _traco(R"(<rect x="9" y="2" width="6" height="12" rx="3"/>)"
                  R"(<path d="M5 10a7 7 0 0 0 14 0"/><path d="M12 17v4"/><path d="M8 21h8"/>)");
}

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
// The circle sits on the line's last point, (19, 6). Its radius of .5 plus half the stroke makes a
// solid dot of radius 1.5.
QIcon grafico() {
    return _traco(R"(<path d="M3 3v18h18"/><path d="M7 15l4-5 3 3 5-7"/>)"
                  R"(<circle cx="19" cy="6" r=".5"/>)");
}
QIcon brilhos() {
    return _traco(R"(<path d="M10 3l1.8 5.2L17 10l-5.2 1.8L10 17l-1.8-5.2L3 10l5.2-1.8z"/>)"
                  R"(<path d="M18 14l.9 2.1L21 17l-2.1.9L18 20l-.9-2.1L15 17l2.1-.9z"/>)");
}

// The pins are one path split across two literals, which the compiler joins with nothing in
// between; a break is allowed only where the path data still reads correctly.
QIcon chip() {
    return _traco(R"(<rect x="6" y="6" width="12" height="12" rx="2"/><rect x="9.5" y="9.5" )"
                  R"(width="5" height="5" rx="0.5"/><path d="M9.5 2.5v3.5M14.5 2.5v3.5M9.5 18v3.5)"
                  R"(M14.5 18v3.5M2.5 9.5h3.5M2.5 14.5h3.5M18 9.5h3.5M18 14.5h3.5"/>)");
}
QIcon nuvem() {
    return _traco(
        R"(<path d="M7 18.5h10.5a4 4 0 0 0 .6-7.95A6 6 0 0 0 6.4 9.6 4.5 4.5 0 0 0 7 18.5z"/>)");
}
QIcon laptop() {
    return _traco(R"(<rect x="4.5" y="5" width="15" height="10.5" rx="1.5"/>)"
                  R"(<path d="M2 19h20"/>)");
}

// The publish panel's icons.
QIcon globo() {
    return _traco(R"(<circle cx="12" cy="12" r="9"/><path d="M3 12h18"/>)"
                  R"(<path d="M12 3a14 14 0 0 1 0 18a14 14 0 0 1 0-18"/>)");
}
QIcon foguete() {
    return _traco(R"(<path d="M12 15l-3-3c1.5-4.5 4.5-8 10-9c-1 5.5-4.5 8.5-9 10z"/>)"
                  R"(<path d="M9 12H5l2.5-3.5H12M12 15v4l3.5-2.5V12"/>)"
                  R"(<path d="M6.5 16.5c-1.5 1-2 3-2 3s2-.5 3-2"/>)");
}
QIcon android() {
    return _traco(R"(<path d="M4 17a8 8 0 0 1 16 0z"/><path d="M7 8.5L5 5.5M17 8.5l2-3"/>)"
                  R"(<path d="M9 13.5h.01M15 13.5h.01"/>)");
}
QIcon maca() {
    return _traco(R"(<path d="M12 7.5c-1.5-1-4.5-1.5-6 1s-1 7 1.5 10c1.5 1.8 3 1.5 4.5.8)"
                  R"(c1.5.7 3 1 4.5-.8c2.5-3 3-7.5 1.5-10s-4.5-2-6-1z"/>)"
                  R"(<path d="M12 7.5c0-2 1-3.5 3-4.5"/>)");
}
QIcon cadeado() {
    return _traco(R"(<rect x="5" y="11" width="14" height="10" rx="2"/>)"
                  R"(<path d="M8 11V7a4 4 0 0 1 8 0v4"/>)");
}
QIcon adicionarCirculo() {
    return _traco(R"(<circle cx="12" cy="12" r="9"/><path d="M12 8v8M8 12h8"/>)");
}
// The lower layer is the front edge of the upper rhombus moved down by 5 and left open, so it
// seems to lie beneath.
QIcon camadas() {
    return _traco(R"(<path d="M12 3l9 5l-9 5l-9-5z"/><path d="M3 13l9 5l9-5"/>)");
}

} // namespace Icones

void pintarIcone(QPainter& p, const QIcon& icone, const QRectF& caixa, const QColor& cor) {
    if (icone.isNull() || caixa.isEmpty())
        return;
    // Renders at device resolution, rounded up so that no part is lost: a box of 18 at a ratio of
    // 1.25 needs 22.5 pixels and asks for 23.
    const qreal escala = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize tamanho(int(std::ceil(caixa.width() * escala)),
                        int(std::ceil(caixa.height() * escala)));
    QPixmap px = icone.pixmap(tamanho);
    if (px.isNull())
        return;
    {
        // SourceIn keeps the alpha of each pixel and takes the colour from `cor`, so smoothed
        // edges stay smooth. The inner block ends this painter before the pixmap is drawn.
        QPainter tinta(&px);
        tinta.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tinta.fillRect(px.rect(), cor);
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The whole pixmap is mapped onto `caixa`, so the rounding above does not change the painted
    // size.
    p.drawPixmap(caixa, px, QRectF(px.rect()));
    p.restore();
}
