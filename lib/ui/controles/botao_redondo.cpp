/*
 * Implements a circular icon button whose action, fill and label can change after construction.
 * atualizarEstado turns the presence of an action into the enabled state, cursor, focus policy and
 * glow, so it has to run after each change of action. Two transitions, one for hover and one for
 * the gradient fill, hold the progress that paintEvent blends with. The tooltip runs on its own
 * timer, started when the pointer enters and stopped when it leaves.
 */
#include "ui/controles/botao_redondo.h"

#include "ui/controles/aurora.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/tema.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {
constexpr qreal kOpacidadeDoRedondoDesligado = 0.55;
} // namespace

BotaoRedondo::BotaoRedondo(Dados dados, QWidget* pai)
    : QAbstractButton(pai), m_dados(std::move(dados)), m_hover(new Transicao(this, duracaoPadrao)),
      m_cheio(new Transicao(this, duracaoPadrao)) {
    setIcon(m_dados.icone);
    const int lado = int(std::ceil(m_dados.tamanho));
    setFixedSize(lado, lado);
    if (m_dados.cheio) { // filled from the start, without a transition
        // The duration is set to zero just for this jump and then restored; otherwise later calls
        // to definirCheio would not animate.
        const auto d = m_cheio->duracao();
        m_cheio->definirDuracao(std::chrono::milliseconds(0));
        m_cheio->irPara(1);
        m_cheio->definirDuracao(d);
    }
    // Qt's own tooltip delay belongs to the style; this one is fixed.
    m_dica.setSingleShot(true);
    m_dica.setInterval(atrasoDaDica);
    connect(&m_dica, &QTimer::timeout, this, [this] {
        // Checked when the time is up, not when the timer starts: the label may have been changed
        // or emptied meanwhile.
        if (m_sobre && !m_dados.rotulo.isEmpty())
            QToolTip::showText(mapToGlobal(QPoint(width() / 2, height())), m_dados.rotulo, this);
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A copy: the action may replace this button's action or delete its screen.
        if (auto acao = m_dados.aoTocar)
            acao();
    });
    definirRotulo(m_dados.rotulo);
    // Last, because it needs the stored action and ends by setting the glow.
    atualizarEstado();
}

void BotaoRedondo::definirAoTocar(std::function<void()> aoTocar) {
    m_dados.aoTocar = std::move(aoTocar);
    atualizarEstado();
}

void BotaoRedondo::definirCheio(bool cheio) {
    // The same value again leaves a running transition alone.
    if (m_dados.cheio == cheio)
        return;
    m_dados.cheio = cheio;
    m_cheio->irPara(cheio ? 1 : 0);
    // The glow follows the new target at once, not the progress of the fill's transition.
    atualizarBrilho();
}

void BotaoRedondo::definirRotulo(const QString& rotulo) {
    m_dados.rotulo = rotulo;
    setAccessibleName(rotulo);
    setText(QString()); // the label is never drawn: it names the button
}

// Both transitions always get the same duration, which is why duracao can read just one of them.
void BotaoRedondo::definirDuracao(std::chrono::milliseconds duracao) {
    m_hover->definirDuracao(duracao);
    m_cheio->definirDuracao(duracao);
}

std::chrono::milliseconds BotaoRedondo::duracao() const {
    return m_hover->duracao();
}

void BotaoRedondo::atualizarEstado() {
    const bool ligado = bool(m_dados.aoTocar);
    setEnabled(ligado);
    setCursor(ligado ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(ligado ? Qt::StrongFocus : Qt::NoFocus);
    // After setEnabled, because the glow depends on isEnabled().
    atualizarBrilho();
    update();
}

QSize BotaoRedondo::sizeHint() const {
    const int lado = int(std::ceil(m_dados.tamanho));
    return QSize(lado, lado);
}

void BotaoRedondo::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(kOpacidadeDoRedondoDesligado);
    // Kept as the base that the two layers below multiply, so a disabled button stays faint during
    // a cross-fade.
    const qreal opacidade = p.opacity();

    const qreal t = m_hover->valor();
    const qreal cheio = m_cheio->valor();
    QRectF caixa = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // With the ring, the circle steps in so that the ring stands apart from its fill.
    if (m_anel)
        caixa.adjust(recuoDoAnel, recuoDoAnel, -recuoDoAnel, -recuoDoAnel);
    QPainterPath circulo;
    circulo.addEllipse(caixa);

    // The plain and gradient circles cross-fade. With cheio at 0.25 an enabled button draws the
    // plain one at 0.75 and the gradient over it at 0.25; a disabled one at 0.4125 and 0.1375. At
    // either end only one is drawn.
    if (cheio < 1) {
        p.setOpacity(opacidade * (1 - cheio));
        p.fillPath(circulo, misturar(c.superficie, c.fundoElevado, t));
        p.setPen(QPen(misturar(c.linha, c.linhaForte, t), 1));
        p.drawPath(circulo);
    }
    if (cheio > 0) {
        p.setOpacity(opacidade * cheio);
        p.fillPath(circulo, Aurora().para(caixa));
    }
    p.setOpacity(opacidade);

    const qreal lado = m_dados.tamanho / 2;
    // A diameter of 36 gives an 18 px icon at (9, 9).
    const QRectF caixaIcone(QPointF(width() - lado, height() - lado) / 2, QSizeF(lado, lado));
    pintarIcone(p, m_dados.icone, caixaIcone, misturar(c.texto, Qt::white, cheio));
    if (m_anel) {
        // The ring is drawn at full opacity, whatever the button's own.
        p.setOpacity(1);
        pintarAnelDeFoco(p, QRectF(rect()), width() / 2.0, c);
    }
}

// Enter presses it as Space does, as Botao does.
void BotaoRedondo::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        !(e->modifiers() & ~Qt::KeypadModifier) && !e->isAutoRepeat() && isEnabled()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void BotaoRedondo::focusInEvent(QFocusEvent* e) {
    // Set before the base handler, which requests the repaint that shows the ring.
    m_anel = anelPeloMotivo(e->reason());
    QAbstractButton::focusInEvent(e);
}

void BotaoRedondo::focusOutEvent(QFocusEvent* e) {
    m_anel = false;
    QAbstractButton::focusOutEvent(e);
}

void BotaoRedondo::enterEvent(QEnterEvent* e) {
    m_sobre = true;
    m_hover->irPara(1);
    m_dica.start();
    QAbstractButton::enterEvent(e);
}

void BotaoRedondo::leaveEvent(QEvent* e) {
    m_sobre = false;
    m_hover->irPara(0);
    m_dica.stop();
    // Qt has a single tooltip for the whole application, so the text is compared first: another
    // widget's tip must not be closed from here.
    if (QToolTip::isVisible() && QToolTip::text() == m_dados.rotulo)
        QToolTip::hideText();
    QAbstractButton::leaveEvent(e);
}

bool BotaoRedondo::event(QEvent* e) {
    // Returning true ends the event here; passed on, it would reach Qt's own tooltip handling.
    if (e->type() == QEvent::ToolTip)
        return true; // shown by m_dica after its own delay
    if (temaPodeTerMudado(e))
        atualizarBrilho();
    return QAbstractButton::event(e);
}

// The blue glow below a filled, enabled button.
void BotaoRedondo::atualizarBrilho() {
    const bool brilha = m_dados.cheio && isEnabled();
    definirBrilho(this, brilha, 6, 20);
}
