/*
 * Supplies the small building blocks of the shell: a text label, a tappable base with a wrapper
 * around any content, and a progress ring. The label keeps its font, a pointer to a palette member
 * and a line limit; its size hints, its height for a width and its painting all go through the
 * same line-breaking method, so the room asked for matches what is drawn. The tappable base turns
 * mouse and key events into one virtual call, which the wrapper forwards to a callback. The ring's
 * animation follows its show and hide events.
 */
#include "telas/casca/pecas_da_casca.h"

#include "ui/controles/anel_de_foco.h"
#include "ui/controles/controle.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/tema.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

// ---- _Texto ----

_Texto::_Texto(const QFont& fonte, QColor Cores::*cor, int linhas, qreal alturaDaLinha,
               QWidget* pai)
    : QWidget(pai), m_fonte(fonte), m_cor(cor), m_linhas(std::max(1, linhas)),
      m_alturaDaLinha(alturaDaLinha) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Text that may wrap gets taller as it gets narrower, so layouts must ask for its height at a
    // given width; a one-line label has the same height at any width.
    politica.setHeightForWidth(m_linhas > 1);
    setSizePolicy(politica);
}

void _Texto::definirTexto(const QString& texto) {
    if (texto == m_texto)
        return;
    m_texto = texto;
    setAccessibleName(texto);
    updateGeometry();
    update();
}

void _Texto::definirCor(QColor Cores::*cor) {
    m_cor = cor;
    update();
}

void _Texto::definirCorFixa(std::optional<QColor> cor) {
    m_corFixa = cor;
    update();
}

void _Texto::definirFonte(const QFont& fonte) {
    m_fonte = fonte;
    updateGeometry();
    update();
}

QColor _Texto::cor() const {
    // The member pointer is resolved against the theme on each call, so after a palette change a
    // repaint is enough. Clearing the fixed colour brings the palette one back.
    return m_corFixa ? *m_corFixa : Tema::de(const_cast<_Texto*>(this)).*m_cor;
}

int _Texto::alturaDaLinha() const {
    // The font's own height wins when it exceeds the requested line height, so glyphs are not cut.
    // A 10.5 px font with a factor of 1.35 gives 14.175, rounded up to 15 if the font's own height
    // is no more than that.
    return int(std::ceil(
        std::max(QFontMetricsF(m_fonte).height(), pixelsDaFonte(m_fonte) * m_alturaDaLinha)));
}

QStringList _Texto::linhasEm(int largura) const {
    const QFontMetricsF medida(m_fonte);
    // Empty text has no lines to draw, yet heightForWidth still counts one, so an empty label
    // keeps its place in a column.
    if (m_texto.isEmpty() || largura <= 0)
        return {};
    if (m_linhas == 1)
        return {medida.elidedText(m_texto, Qt::ElideRight, largura)};
    QTextLayout layout(m_texto, m_fonte);
    QTextOption opcao;
    opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opcao);
    layout.beginLayout();
    QStringList linhas;
    while (true) {
        QTextLine linha = layout.createLine();
        if (!linha.isValid())
            break;
        // Setting the width is what breaks the line: textLength is meaningful only afterwards, and
        // the next createLine starts where this one ended.
        linha.setLineWidth(largura);
        // The last permitted line takes all the remaining text, not just what fits, so that the
        // ellipsis shows something was cut. With a limit of 2 this happens once one line is
        // stored; a remainder that fits comes back unchanged.
        if (linhas.size() == m_linhas - 1) {
            linhas << medida.elidedText(m_texto.mid(linha.textStart()).trimmed(), Qt::ElideRight,
                                        largura);
            break;
        }
        linhas << m_texto.mid(linha.textStart(), linha.textLength()).trimmed();
    }
    layout.endLayout();
    return linhas;
}

int _Texto::heightForWidth(int largura) const {
    return std::max<qsizetype>(1, linhasEm(largura).size()) * alturaDaLinha();
}

QSize _Texto::sizeHint() const {
    // The spare pixel keeps rounding from making the text a hair too wide for its own hint, which
    // would elide it.
    const int largura = int(std::ceil(QFontMetricsF(m_fonte).horizontalAdvance(m_texto))) + 1;
    // Its height is fixed, and a fixed height is capped at the hint's: once laid out, the
    // height its lines take at its own width.
    if (m_linhas > 1)
        return QSize(std::min(largura, 200),
                     heightForWidth(testAttribute(Qt::WA_Resized) ? width() : 200));
    return QSize(largura, alturaDaLinha());
}

void _Texto::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_linhas == 1)
        return;
    const int altura = heightForWidth(width());
    // updateGeometry can lead the layout to resize this widget again. Comparing with the height
    // last asked for ends that cycle once the wrapping settles.
    if (altura != m_alturaPedida) {
        m_alturaPedida = altura;
        updateGeometry();
    }
}

QSize _Texto::minimumSizeHint() const {
    // A minimum width of zero lets a layout squeeze the label, and linhasEm then elides or wraps
    // to what is left.
    return QSize(0, alturaDaLinha());
}

void _Texto::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(m_fonte);
    p.setPen(cor());
    const int altura = alturaDaLinha();
    const QStringList linhas = linhasEm(width());
    // A single line sits in the middle of the view's height.
    const int topo = m_linhas == 1 ? (height() - altura) / 2 : 0;
    for (int i = 0; i < linhas.size(); ++i)
        p.drawText(QRectF(0, topo + i * altura, width(), altura), Qt::AlignLeft | Qt::AlignVCenter,
                   linhas[i]);
}

// ---- _Tocavel ----

_Tocavel::_Tocavel(QWidget* pai) : QWidget(pai) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void _Tocavel::pintarFoco(QPainter& p, const QRectF& caixa, qreal raio) {
    if (hasFocus())
        pintarCaixa(p, caixa.adjusted(1, 1, -1, -1), raio, Qt::transparent, Tema::de(this).azul, 2);
}

void _Tocavel::enterEvent(QEnterEvent* e) {
    // The flag changes before the hook runs, so an override of sobreMudou already reads the new
    // state from sobre().
    m_sobre = true;
    sobreMudou();
    QWidget::enterEvent(e);
}

void _Tocavel::leaveEvent(QEvent* e) {
    m_sobre = false;
    sobreMudou();
    QWidget::leaveEvent(e);
}

void _Tocavel::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    // Accepting the left press makes Qt send the matching release here too, even if the pointer
    // has left the widget by then.
    m_pressionado = true;
    e->accept();
}

void _Tocavel::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(e);
    const bool dentro = rect().contains(e->position().toPoint());
    e->accept();
    // The exchange comes first so the flag is cleared even when the release falls outside. tocado
    // is the last step because the action may destroy this widget.
    if (std::exchange(m_pressionado, false) && dentro)
        tocado();
}

void _Tocavel::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        e->accept();
        // A held key acts once; its repeats are still accepted, so they do not travel on to the
        // parent.
        if (!e->isAutoRepeat())
            tocado();
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

void _Tocavel::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    update();
}

void _Tocavel::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

// ---- _Elevavelzinho ----

_Elevavelzinho::_Elevavelzinho(QWidget* conteudo, std::function<void()> aoTocar, qreal raio,
                               QWidget* pai)
    : _Tocavel(pai), m_conteudo(conteudo), m_aoTocar(std::move(aoTocar)), m_raio(raio) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // The layout makes the content a child of this wrapper, so the two are destroyed together.
    l->addWidget(conteudo);
    // The content covers the box: the ring is drawn over it.
    new AnelDeFoco(this, m_raio);
}

void _Elevavelzinho::tocado() {
    if (!m_aoTocar)
        return;
    // A copy: the action may rebuild the view that holds this one.
    auto acao = m_aoTocar;
    acao();
}

// ---- _Anel ----

_Anel::_Anel(qreal lado, qreal traco, QColor Cores::*cor, QWidget* pai)
    : QWidget(pai), m_traco(traco), m_cor(cor),
      m_giro(novoGiro(this, std::chrono::milliseconds(1000))) {
    const int l = int(std::ceil(lado));
    setFixedSize(l, l);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool _Anel::girando() const {
    return m_giro->state() == QAbstractAnimation::Running;
}

void _Anel::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Reduced motion is looked up on each show; the ring is then painted at angle zero.
    if (!semMovimento(this))
        m_giro->start();
}

void _Anel::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    m_giro->stop();
}

void _Anel::paintEvent(QPaintEvent*) {
    const QColor cor = Tema::de(this).*m_cor;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so without this inset of half a stroke the outer half would be
    // clipped at the widget's edge.
    const qreal m = m_traco / 2;
    const QRectF caixa = QRectF(rect()).adjusted(m, m, -m, -m);
    QPen faixa(comOpacidade(cor, 0.22), m_traco);
    p.setPen(faixa);
    p.drawEllipse(caixa);
    QPen arco(cor, m_traco, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arco);
    const qreal giro = girando() ? m_giro->currentValue().toReal() : 0;
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. A giro
    // of 0 starts at twelve o'clock (1440) and one of 90 at three o'clock (0); the negative span
    // sweeps 100 degrees clockwise.
    p.drawArc(caixa, int((90 - giro) * 16), -100 * 16);
}

QFont fonteDaMarca(qreal tamanho) {
    EstiloDeTexto e;
    e.familia = u"Unbounded"_s;
    e.tamanho = tamanho;
    e.peso = 500;
    e.espacamento = -0.5;
    return e.fonte();
}
