/*
 * Implements a push button whose look and behaviour come from a Dados fixed at construction. The
 * constructor derives the enabled state, cursor and focus policy from the action and the loading
 * flag, and both mouse and keyboard presses end in the clicked signal, which runs the action.
 * Pointer and focus events only move the hover transition or set m_anel; paintEvent reads them,
 * together with the theme, and draws everything from scratch. The size hints and paintEvent share
 * the same padding, mark and gap measures, so a change to one must be matched in the other or
 * labels get cut.
 */
#include "ui/controles/botao.h"

#include "base/costuras.h"
#include "ui/controles/aurora.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/tema.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {
constexpr qreal kOpacidadeDesligado = 0.55;
// A disabled primary or gradient button: its fill this faint under a label in the text
// colour. At 55 % the whole button was a mid tone under a faded label of its own light or dark
// (2.5:1 to 3.2:1 in either palette); a faint fill keeps the label readable and still says
// "off" beside an enabled one.
constexpr qreal kFundoDesligado = 0.3;
constexpr qreal kIcone = 16;
constexpr qreal kAnel = 14;
constexpr qreal kEspaco = 8;

qreal alturaDe(bool compacto) {
    return compacto ? 32 : 40;
}
qreal raioDe(bool compacto) {
    return compacto ? 9 : 11;
}
qreal recuoDe(bool compacto) {
    return compacto ? 12 : 16;
}

// The colours of one look. paintEvent skips a fill or border whose alpha is 0.
struct Visual {
    QColor fundo;
    QColor texto;
    QColor borda; // transparent: none
};

// Rest and hover looks of a kind; the aurora fill is painted apart.
std::pair<Visual, Visual> visuaisDe(TipoBotao tipo, const Cores& c) {
    const QColor nada(0, 0, 0, 0);
    switch (tipo) {
    case TipoBotao::primario:
        return {{c.tinta, c.sobreTinta, nada}, {c.tinta, c.sobreTinta, nada}};
    case TipoBotao::aurora:
        // No fill colour here: paintEvent recognises this kind and paints the gradient over the
        // box itself.
        return {{nada, Qt::white, nada}, {nada, Qt::white, nada}};
    case TipoBotao::contorno:
        return {{c.superficie, c.texto, c.linha}, {c.fundoElevado, c.texto, c.linhaForte}};
    case TipoBotao::fantasma:
        return {{nada, c.texto2, nada}, {c.fundoElevado, c.texto2, nada}};
    case TipoBotao::perigo: {
        const QColor borda = comOpacidade(c.vermelho, 0.4);
        return {{nada, c.vermelho, borda}, {c.vermelhoSuave, c.vermelho, borda}};
    }
    }
    // Reached only with a value outside the enumerators; the switch has no default.
    return {};
}
} // namespace

Botao::Botao(Dados dados, QWidget* pai)
    : QAbstractButton(pai), m_dados(std::move(dados)),
      m_hover(new Transicao(this, costuras().transicaoDoBotao)) {
    setText(m_dados.texto);
    setIcon(m_dados.icone);
    setFont(fonteDosControles(m_dados.compacto ? 13 : 14, 500));
    const bool ligado = m_dados.aoTocar && !m_dados.carregando;
    setEnabled(ligado);
    setCursor(ligado ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(ligado ? Qt::StrongFocus : Qt::NoFocus);
    setSizePolicy(m_dados.largo ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The condition is checked again at the click because setEnabled is public: a caller could
    // enable a button that has no action, and calling an empty std::function throws.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_dados.aoTocar && !m_dados.carregando)
            m_dados.aoTocar();
    });
    // Must come after setEnabled above, since the glow depends on isEnabled().
    atualizarBrilho();
}

// Padding on both sides, the label, and the mark with its gap. A normal button with an icon and a
// 50 px label asks for 2 * 16 + 50 + 16 + 8 = 106 by 40; a compact loading one without a label for
// 2 * 12 + 14 = 38 by 32.
QSize Botao::sizeHint() const {
    const bool compacto = m_dados.compacto;
    qreal largura = 2 * recuoDe(compacto) + QFontMetricsF(font()).horizontalAdvance(text());
    if (m_dados.carregando || !m_dados.icone.isNull())
        largura += (m_dados.carregando ? kAnel : kIcone) + (text().isEmpty() ? 0 : kEspaco);
    return QSize(int(std::ceil(largura)), int(alturaDe(compacto)));
}

// A wide button may shrink to a square, with paintEvent eliding its label; the others refuse to go
// below their full hint.
QSize Botao::minimumSizeHint() const {
    return m_dados.largo ? QSize(int(alturaDe(m_dados.compacto)), int(alturaDe(m_dados.compacto)))
                         : sizeHint();
}

void Botao::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool cheio = m_dados.tipo == TipoBotao::primario || m_dados.tipo == TipoBotao::aurora;
    const bool desligado = !isEnabled();
    if (desligado && !cheio)
        p.setOpacity(kOpacidadeDesligado);

    const auto [repouso, hover] = visuaisDe(m_dados.tipo, c);
    const qreal t = m_hover->valor();
    // Only fill and border follow the hover; the text keeps the rest colour, which visuaisDe makes
    // equal in both looks.
    const QColor fundo = misturar(repouso.fundo, hover.fundo, t);
    const QColor borda = misturar(repouso.borda, hover.borda, t);
    const QColor texto = desligado && cheio ? c.texto : repouso.texto;

    const qreal raio = raioDe(m_dados.compacto);
    // Half a pixel in on each side, so the 1 px border is centred on pixel centres and stays
    // inside the widget.
    const QRectF borda0 = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // With the ring, the fill steps in so that the ring stands apart from it.
    const QRectF caixa =
        m_anel ? borda0.adjusted(recuoDoAnel, recuoDoAnel, -recuoDoAnel, -recuoDoAnel) : borda0;
    const qreal raioDaCaixa = m_anel ? std::max<qreal>(raio - recuoDoAnel, 2) : raio;
    QPainterPath forma;
    forma.addRoundedRect(caixa, raioDaCaixa, raioDaCaixa);
    // The faint opacity covers the fill alone and is put back to 1 before the border, ring and
    // label are drawn.
    if (desligado && cheio)
        p.setOpacity(kFundoDesligado);
    if (m_dados.tipo == TipoBotao::aurora)
        p.fillPath(forma, Aurora().para(caixa));
    else if (fundo.alpha() > 0)
        p.fillPath(forma, fundo);
    if (desligado && cheio)
        p.setOpacity(1);
    if (borda.alpha() > 0) {
        p.setPen(QPen(borda, 1));
        p.drawPath(forma);
    }
    if (m_anel)
        pintarAnelDeFoco(p, QRectF(rect()), raio, c);

    // Content centred: ring or icon, then the label.
    const QFontMetricsF fm(font());
    const qreal larguraTexto = fm.horizontalAdvance(text());
    const bool comMarca = m_dados.carregando || !m_dados.icone.isNull();
    const qreal marca = m_dados.carregando ? kAnel : kIcone;
    const qreal conteudo = larguraTexto + (comMarca ? marca + (text().isEmpty() ? 0 : kEspaco) : 0);
    // Content that fits is centred: 74 px in a 200 px button starts at 63. Longer content is
    // capped at the room between the paddings, so it starts at the left padding and the label is
    // elided.
    qreal x = (width() - std::min<qreal>(conteudo, width() - 2 * recuoDe(m_dados.compacto))) / 2;
    x = std::max(x, recuoDe(m_dados.compacto));
    const qreal meio = height() / 2.0;
    if (comMarca) {
        const QRectF caixaMarca(x, meio - marca / 2, marca, marca);
        if (m_dados.carregando) {
            const qreal giro = m_giro ? m_giro->currentValue().toReal() : 0;
            p.setPen(QPen(comOpacidade(texto, 0.25), 1.8));
            p.drawEllipse(caixaMarca.adjusted(1, 1, -1, -1));
            p.setPen(QPen(texto, 1.8, Qt::SolidLine, Qt::RoundCap));
            // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. The
            // negated angle therefore turns the 100 degree arc clockwise as the value grows.
            p.drawArc(caixaMarca.adjusted(1, 1, -1, -1), int(-giro * 16), 100 * 16);
        } else {
            pintarIcone(p, m_dados.icone, caixaMarca, texto);
        }
        x += marca + kEspaco;
    }
    if (!text().isEmpty()) {
        p.setPen(texto);
        p.setFont(font());
        // Only half the padding is kept on the right. At the hinted 106 px, the label above starts
        // at 40 and has 58 px for its 50, so rounding does not elide it.
        const QRectF caixaTexto(x, 0, width() - x - recuoDe(m_dados.compacto) / 2, height());
        p.drawText(caixaTexto, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   fm.elidedText(text(), Qt::ElideRight, caixaTexto.width()));
    }
}

void Botao::enterEvent(QEnterEvent* e) {
    m_sobre = true;
    m_hover->irPara(1);
    QAbstractButton::enterEvent(e);
}

void Botao::leaveEvent(QEvent* e) {
    m_sobre = false;
    m_hover->irPara(0);
    QAbstractButton::leaveEvent(e);
}

void Botao::showEvent(QShowEvent* e) {
    QAbstractButton::showEvent(e);
    // The ring turns only while the button is visible: hideEvent stops it and the next show starts
    // it again.
    if (m_dados.carregando)
        girar(m_giro, this);
}

void Botao::hideEvent(QHideEvent* e) {
    if (m_giro)
        m_giro->stop();
    QAbstractButton::hideEvent(e);
}

// Enter presses a focused button as Space does (Qt's buttons take only Space), as the buttons
// of the toolkits people know do, and as a dialog's keyboard user expects.
void Botao::keyPressEvent(QKeyEvent* e) {
    // The keypad's Enter carries KeypadModifier, so that one is let through; Enter with Ctrl,
    // Shift or Alt goes to the base class. Auto-repeat is left out so that holding the key presses
    // once.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        !(e->modifiers() & ~Qt::KeypadModifier) && !e->isAutoRepeat() && isEnabled()) {
        click();
        // The base class is not called, so the event stays accepted and does not travel on to the
        // parent, where a dialog would act on Enter too.
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void Botao::focusInEvent(QFocusEvent* e) {
    m_anel = anelPeloMotivo(e->reason());
    update();
    QAbstractButton::focusInEvent(e);
}

void Botao::focusOutEvent(QFocusEvent* e) {
    m_anel = false;
    update();
    QAbstractButton::focusOutEvent(e);
}

bool Botao::event(QEvent* e) {
    if (temaPodeTerMudado(e))
        atualizarBrilho();
    return QAbstractButton::event(e);
}

// The aurora button's blue glow below it, while enabled.
void Botao::atualizarBrilho() {
    const bool brilha = m_dados.tipo == TipoBotao::aurora && isEnabled();
    definirBrilho(this, brilha, 8, 24);
}
