#include "ui/voz/orbe_do_orvi.h"

#include "ui/controles/aurora.h"
#include "ui/controles/controle.h"
#include "ui/controles/em_vista.h"
#include "ui/controles/tema.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// Rows of one band of the orb's frame: few enough that a smoothed circle's spans over them stay
// under the 96 from which Qt's raster engine splits a fill over its thread pool.
constexpr int kFaixaDoOrbe = 8;
} // namespace

OrbeDoOrvi::OrbeDoOrvi(qreal tamanho, QWidget* pai)
    : QWidget(pai), m_tamanho(tamanho), m_giro(new LacoEmVista(this, periodo, quadro)) {
    const int lado = int(std::ceil(tamanho));
    setFixedSize(lado, lado);
}

void OrbeDoOrvi::definirFase(qreal fase) {
    m_giro->definirFase(fase);
    update();
}

qreal OrbeDoOrvi::valor() const {
    return semMovimento(const_cast<OrbeDoOrvi*>(this)) ? 0 : m_giro->fase();
}

bool OrbeDoOrvi::animando() const {
    return m_giro->animando();
}

bool OrbeDoOrvi::emPausa() const {
    return m_giro->emPausa();
}

QSize OrbeDoOrvi::sizeHint() const {
    const int lado = int(std::ceil(m_tamanho));
    return QSize(lado, lado);
}

void OrbeDoOrvi::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    m_giro->seguir(true);
}

void OrbeDoOrvi::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    m_giro->seguir(false);
}

void OrbeDoOrvi::paintEvent(QPaintEvent* e) {
    m_giro->pintada();
    QPainter p(this);
    // Qt's raster engine hands a fill of 96 spans or more to its thread pool and waits for it:
    // a smoothed circle gives several spans a row, so at each frame every ring of the orb woke
    // the pool. Painted in bands of a few rows, no fill reaches that.
    // The bands count the device's rows: at a pixel ratio of 2 a row is two.
    const int faixa = std::max(1, int(kFaixaDoOrbe / std::max<qreal>(1, devicePixelRatioF())));
    for (int y = e->rect().top(); y <= e->rect().bottom(); y += faixa) {
        p.save();
        p.setClipRect(QRect(e->rect().left(), y, e->rect().width(),
                            std::min(faixa, e->rect().bottom() + 1 - y)));
        pintar(p);
        p.restore();
    }
}

void OrbeDoOrvi::pintar(QPainter& p) {
    const Cores& c = Tema::de(this);
    const qreal v = valor();
    const qreal angulo = 360 * v;
    const qreal L = m_tamanho;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.translate(QRectF(rect()).center());

    // The glow breathes a little with the turn.
    p.save();
    const qreal escala = 1 + 0.06 * std::sin(2 * std::numbers::pi * v);
    p.scale(escala, escala);
    QRadialGradient brilho(QPointF(0, 0), L / 2);
    brilho.setColorAt(0, comOpacidade(QColor::fromRgba(0xFF19D3A2), 0.45));
    brilho.setColorAt(0.5, comOpacidade(QColor::fromRgba(0xFF2F7BFF), 0.18));
    brilho.setColorAt(1, comOpacidade(QColor::fromRgba(0xFF2F7BFF), 0));
    p.setBrush(brilho);
    p.drawEllipse(QPointF(0, 0), L / 2, L / 2);
    p.restore();

    struct Anel {
        qreal parte;
        QRgb cor;
        int sentido; // 1 clockwise
    };
    for (const Anel& anel : {Anel{0.86, 0xFF2F7BFF, 1}, Anel{0.66, 0xFF7C5CFF, -1}}) {
        const qreal raio = L * anel.parte / 2;
        const QColor cor = comOpacidade(QColor::fromRgba(anel.cor), 0.9);
        p.save();
        p.rotate(angulo * anel.sentido);
        // Qt's conical gradient runs counter-clockwise; mirrored, it sweeps clockwise.
        p.scale(1, -1);
        QConicalGradient varredura(QPointF(0, 0), 0);
        varredura.setColorAt(0, cor);
        varredura.setColorAt(0.55, comOpacidade(cor, 0));
        varredura.setColorAt(1, cor);
        p.setBrush(varredura);
        p.drawEllipse(QPointF(0, 0), raio, raio);
        p.setBrush(c.fundo);
        p.drawEllipse(QPointF(0, 0), raio * 0.72, raio * 0.72);
        p.restore();
    }

    const qreal ponto = L * 0.34 / 2;
    const QRectF centro(-ponto, -ponto, 2 * ponto, 2 * ponto);
    p.setBrush(Aurora().para(centro));
    p.drawEllipse(centro);
}
