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

    void paint(QPainter* p, const QRect& caixa, QIcon::Mode, QIcon::State) override {
        QSvgRenderer(m_svg).render(p, caixa);
    }
    QPixmap pixmap(const QSize& tamanho, QIcon::Mode modo, QIcon::State estado) override {
        QPixmap px(tamanho);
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

QIcon deSvg(const QByteArray& svg) {
    return QIcon(new _MotorSvg(svg));
}

QIcon deTraco(const char* corpo) {
    return _traco(corpo);
}

QIcon atualizar() {
    return _traco(R"(<path d="M20 11a8 8 0 1 0-2.3 5.7"/><path d="M20 4v7h-7"/>)");
}
QIcon controles() {
    return _traco(R"(<path d="M4 7h10M18 7h2M4 17h2M10 17h10"/>)"
                  R"(<circle cx="16" cy="7" r="2"/><circle cx="8" cy="17" r="2"/>)");
}
QIcon erro() {
    return _traco(R"(<circle cx="12" cy="12" r="9"/><path d="M12 7.5v5.5M12 16.5v.01"/>)");
}
QIcon marcado() {
    return _traco(R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)");
}
QIcon circulo() {
    return _traco(R"(<circle cx="12" cy="12" r="8"/>)");
}
QIcon chevronAbaixo() {
    return _traco(R"(<path d="M6 9l6 6 6-6"/>)");
}

QIcon microfone() {
    return _traco(R"(<rect x="9" y="2" width="6" height="12" rx="3"/>)"
                  R"(<path d="M5 10a7 7 0 0 0 14 0"/><path d="M12 17v4"/><path d="M8 21h8"/>)");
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
QIcon laptop() {
    return _traco(R"(<rect x="4.5" y="5" width="15" height="10.5" rx="1.5"/>)"
                  R"(<path d="M2 19h20"/>)");
}

} // namespace Icones

void pintarIcone(QPainter& p, const QIcon& icone, const QRectF& caixa, const QColor& cor) {
    if (icone.isNull() || caixa.isEmpty())
        return;
    const qreal escala = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize tamanho(int(std::ceil(caixa.width() * escala)),
                        int(std::ceil(caixa.height() * escala)));
    QPixmap px = icone.pixmap(tamanho);
    if (px.isNull())
        return;
    {
        QPainter tinta(&px);
        tinta.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tinta.fillRect(px.rect(), cor);
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(caixa, px, QRectF(px.rect()));
    p.restore();
}
