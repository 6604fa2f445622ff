#include "ui/controles/interruptor.h"

#include "ui/controles/controle.h"
#include "ui/controles/tema.h"

#include <QPainter>

namespace {
constexpr std::chrono::milliseconds kDuracao{160};
}

Interruptor::Interruptor(const QString& titulo, QWidget* pai)
    : QAbstractButton(pai), m_transicao(new Transicao(this, kDuracao)) {
    setCheckable(true);
    setAccessibleName(titulo);
    setToolTip(titulo);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A change made by the program (setChecked) moves the knob too; before it is shown the
    // knob is simply put in place.
    connect(this, &QAbstractButton::toggled, this, [this](bool ligado) {
        m_transicao->definirDuracao(isVisible() ? kDuracao : std::chrono::milliseconds(0));
        m_transicao->irPara(ligado ? 1 : 0);
    });
}

qreal Interruptor::posicao() const {
    return m_transicao->valor();
}

QSize Interruptor::sizeHint() const {
    return QSize(36 + 4, 20 + 4);
}

void Interruptor::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    const qreal t = posicao();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF trilho(2, 2, 36, 20);
    QColor fundo = misturar(c.linhaForte, c.destaque, t);
    if (!isEnabled())
        fundo = comOpacidade(fundo, 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fundo);
    p.drawRoundedRect(trilho, 10, 10);
    const qreal lado = 16;
    const QPointF centro(trilho.left() + 2 + lado / 2 + t * (trilho.width() - 4 - lado),
                         trilho.center().y());
    p.setBrush(Qt::white);
    p.drawEllipse(centro, lado / 2, lado / 2);
    if (hasFocus())
        pintarCaixa(p, trilho.adjusted(-1.5, -1.5, 1.5, 1.5), 11.5, Qt::transparent, c.azul, 2);
}
