#include "ui/controles/interruptor.h"

#include "ui/controles/anel_de_foco.h"
#include "ui/controles/controle.h"
#include "ui/controles/tema.h"

#include <QPainter>

namespace {
constexpr std::chrono::milliseconds kDuracao{160};
constexpr qreal kLarguraDoTrilho = 36;
constexpr qreal kAlturaDoTrilho = 20;
// The track sits as far inside the switch as a button's fill does while its ring shows: the
// ring runs along the switch's edge with a gap before the track, which is the same blue when on.
constexpr qreal kMargem = recuoDoAnel;
} // namespace

Interruptor::Interruptor(const QString& titulo, QWidget* pai)
    : QAbstractButton(pai), m_transicao(new Transicao(this, kDuracao)) {
    setCheckable(true);
    setAccessibleName(titulo);
    setToolTip(titulo);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    new AnelDeFoco(this, kAlturaDoTrilho / 2 + kMargem);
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
    return QSize(int(kLarguraDoTrilho + 2 * kMargem), int(kAlturaDoTrilho + 2 * kMargem));
}

void Interruptor::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    const qreal t = posicao();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF trilho(kMargem, kMargem, kLarguraDoTrilho, kAlturaDoTrilho);
    QColor fundo = misturar(c.linhaForte, c.destaque, t);
    if (!isEnabled())
        fundo = comOpacidade(fundo, 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fundo);
    p.drawRoundedRect(trilho, kAlturaDoTrilho / 2, kAlturaDoTrilho / 2);
    const qreal lado = 16;
    const QPointF centro(trilho.left() + 2 + lado / 2 + t * (trilho.width() - 4 - lado),
                         trilho.center().y());
    p.setBrush(Qt::white);
    p.drawEllipse(centro, lado / 2, lado / 2);
}
