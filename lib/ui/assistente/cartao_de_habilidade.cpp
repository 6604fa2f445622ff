/*
 * Paints a card with an animated art above an elided title and up to two lines of text, and opens
 * its Habilidade on a click or key press. The art's looping phase moves its gradient and glow,
 * while the mock window and the icon come from a cached pixmap. In the card, the pointer entering
 * or leaving drives m_t between 0 and 1; aplicarSobre turns it into the art's place and the glow,
 * and paintEvent reads the same value for the box and border. Mouse and keyboard both end in
 * tocar, where m_ocupado lets one opening run at a time.
 */
#include "ui/assistente/cartao_de_habilidade.h"

#include "base/assincrono.h"
#include "ui/assistente/entrada_do_assistente.h"
#include "ui/controles/controle.h"
#include "ui/controles/em_vista.h"
#include "ui/controles/icones.h"
#include "ui/controles/tema.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qreal kRecuo = 10;     // the card's padding
constexpr qreal kRecuoTexto = 4; // title and text sit a little further in
constexpr qreal kLinhaDoTexto = 1.4;
constexpr qreal kRaioDaArte = 14;
// The device rows of one band of the art's frame between its corners: fewer than the 96 spans
// from which Qt's raster engine splits a fill over its thread pool.
constexpr int kFaixaDaArte = 80;

QFont _fonteDoTitulo() {
    return fonteDosControles(13.5, 600);
}
QFont _fonteDoTexto() {
    return fonteDosControles(11.5);
}

// The mock window of an art: three dots, three bars (the middle one 72, 80 or 88 % wide by
// index, so neighbouring cards differ), and a wider bar at the bottom.
struct _Janelinha {
    QColor cor = Qt::white;
    int indice = 0;

    static constexpr qreal recuo = 7;

    // The three bars run down from the top and end 30.5 below it, while the last bar hangs from
    // the bottom, 6 high. They stay apart if the box is at least 50.5 high, its two margins of 7
    // included.
    void pintar(QPainter& p, const QRectF& caixa) const {
        pintarCaixa(p, caixa, 7, comOpacidade(cor, 0.14), comOpacidade(cor, 0.22));
        const QRectF dentro = caixa.adjusted(recuo, recuo, -recuo, -recuo);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(comOpacidade(cor, 0.55));
        constexpr qreal ponto = 3.5;
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QRectF(dentro.left() + i * (ponto + 3), dentro.top(), ponto, ponto));
        const qreal larguras[3] = {1.0, 0.72 + 0.08 * (indice % 3), 0.86};
        qreal y = dentro.top() + ponto + 7;
        p.setBrush(comOpacidade(cor, 0.5));
        for (qreal parte : larguras) {
            p.drawRoundedRect(QRectF(dentro.left(), y, dentro.width() * parte, 4), 2, 2);
            y += 4 + 4;
        }
        p.setBrush(comOpacidade(cor, 0.75));
        p.drawRoundedRect(QRectF(dentro.left(), dentro.bottom() - 6, dentro.width() / 2, 6), 3, 3);
        p.restore();
    }
};

// The first line of `texto` that fits `largura`, and the rest on a second line, elided.
QStringList _duasLinhas(const QString& texto, const QFont& fonte, qreal largura) {
    QTextLayout layout(texto, fonte);
    QTextOption opcao;
    // A word wider than the line is broken inside instead of running past the edge.
    opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opcao);
    layout.beginLayout();
    QTextLine linha = layout.createLine();
    QStringList linhas;
    if (linha.isValid()) {
        linha.setLineWidth(largura);
        const int fim = linha.textStart() + linha.textLength();
        linhas << texto.left(fim).trimmed();
        // Just the first line is laid out; all that remains goes through elidedText as one string.
        // A text that fits in one line gives a list of one.
        const QString resto = texto.mid(fim).trimmed();
        if (!resto.isEmpty())
            linhas << QFontMetricsF(fonte).elidedText(resto, Qt::ElideRight, largura);
    }
    layout.endLayout();
    return linhas;
}

} // namespace

// ---- ArteDaHabilidade ----

ArteDaHabilidade::ArteDaHabilidade(Habilidade habilidade, int indice, QWidget* pai)
    : QWidget(pai), m_habilidade(std::move(habilidade)), m_indice(indice),
      m_ar(new LacoEmVista(this, periodoPara(indice), quadro)) {
    // Presses and hover over the art reach the card beneath it, which handles them for its whole
    // area.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Each index loops 260 ms longer than the one before (5200 ms for 0, 5980 ms for 3), so arts side
// by side drift out of step.
std::chrono::milliseconds ArteDaHabilidade::periodoPara(int indice) {
    return std::chrono::milliseconds(5200 + 260 * indice);
}

// The opaque attribute promises Qt that the widget paints all its pixels. That holds because
// pintarFaixa, under this same flag, fills the surface colour before the rounded clip; without
// that fill the corners would show stale pixels.
void ArteDaHabilidade::definirNaSuperficie(bool naSuperficie) {
    m_naSuperficie = naSuperficie;
    setAttribute(Qt::WA_OpaquePaintEvent, naSuperficie);
    update();
}

void ArteDaHabilidade::definirSobre(bool sobre) {
    if (m_sobre == sobre)
        return;
    m_sobre = sobre;
    update();
}

void ArteDaHabilidade::definirFase(qreal fase) {
    m_ar->definirFase(fase);
    update();
}

// When semMovimento holds, a fixed phase replaces the loop's, so the art is drawn in one still
// pose.
qreal ArteDaHabilidade::valor() const {
    return semMovimento(const_cast<ArteDaHabilidade*>(this)) ? valorParado : m_ar->fase();
}

bool ArteDaHabilidade::animando() const {
    return m_ar->animando();
}

bool ArteDaHabilidade::emPausa() const {
    return m_ar->emPausa();
}

QSize ArteDaHabilidade::sizeHint() const {
    return QSize(200, int(alturaPadrao));
}

void ArteDaHabilidade::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    m_ar->seguir(true);
}

void ArteDaHabilidade::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    m_ar->seguir(false);
}

void ArteDaHabilidade::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (temaPodeTerMudado(e)) {
        // The check in camadaParada compares size, hover and pixel ratio but not the theme, so the
        // layer has to be dropped here to be drawn again.
        m_camada = QPixmap();
        update();
    }
}

// Rebuilds the layer when one of its keys changed and otherwise returns it as it is, so a frame of
// the loop costs one pixmap draw for the window and icon. The pixmap is sized in device pixels: a
// width of 200 at a ratio of 2 takes 400.
const QPixmap& ArteDaHabilidade::camadaParada() {
    const qreal razao = devicePixelRatioF();
    if (!m_camada.isNull() && m_tamanhoDaCamada == size() && m_camadaSobre == m_sobre &&
        m_camada.devicePixelRatio() == razao)
        return m_camada;
    m_camada = QPixmap((QSizeF(size()) * razao).toSize());
    m_camada.setDevicePixelRatio(razao);
    m_camada.fill(Qt::transparent);
    m_tamanhoDaCamada = size();
    m_camadaSobre = m_sobre;
    const QRectF caixa(rect());
    QPainter p(&m_camada);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_sobre ? 0.95 : 0.75);
    _Janelinha{Qt::white, m_indice}.pintar(
        p, QRectF(caixa.right() - 12 - 84, caixa.top() + 14, 84, caixa.height() - 28));
    p.setOpacity(1);
    // The icon's square starts 48 above the bottom and is 54 high, so its last 6 units fall
    // outside the layer and are cut off.
    pintarIcone(p, m_habilidade.icone, QRectF(12, caixa.bottom() - 54 + 6, 54, 54),
                comOpacidade(Qt::white, m_sobre ? 0.95 : 0.82));
    return m_camada;
}

void ArteDaHabilidade::paintEvent(QPaintEvent* e) {
    m_ar->pintada();
    QPainter p(this);
    // Qt's raster engine hands every fill of 96 spans or more (a span a row, more where a
    // smoothed edge crosses it) to its thread pool, in pieces the painting thread waits for: at
    // each frame of each art in sight that wake-up and wait cost more than the fill. So the art
    // is painted in bands of fewer rows, its rounded clip only over the bands of its corners
    // (the rows between are whole). The bands count the device's rows: at a ratio of 2 a row
    // is two.
    const qreal razao = std::max<qreal>(1, devicePixelRatioF());
    const int canto = int(std::ceil(kRaioDaArte));
    const int altura = height();
    for (int y = 0; y < altura;) {
        const bool arredondar = y < canto || y >= altura - canto;
        // With a height of 100, a ratio of 1 gives the bands 0-14, 14-86 and 86-100; a ratio of 2
        // gives 0-7, 7-14, 14-54, 54-86, 86-93 and 93-100. The lower bound of 1 keeps the loop
        // advancing if the division comes to 0.
        const int passo = std::max(1, int((arredondar ? kRaioDaArte : kFaixaDaArte) / razao));
        int fim = std::min(altura, y + passo);
        // Whether a band is rounded is decided by its first row, so a band must not run from
        // corner rows into plain ones or the other way round.
        if (y < canto)
            fim = std::min(fim, canto);
        else if (!arredondar)
            fim = std::min(fim, altura - canto);
        const QRect faixa = QRect(0, y, width(), fim - y) & e->rect();
        if (!faixa.isEmpty()) {
            p.save();
            p.setClipRect(faixa);
            pintarFaixa(p, arredondar);
            p.restore();
        }
        y = fim;
    }
}

// Lays out the whole art at each call and leaves it to the caller's clip to pick the band. The
// gradients are thus placed from the full box and meet without a seam between bands.
void ArteDaHabilidade::pintarFaixa(QPainter& p, bool arredondar) {
    const Cores& c = Tema::de(this);
    const auto& cores = m_habilidade.cores;
    const QRectF caixa(rect());
    // What the card paints below: the gradient's first stops are translucent over it.
    if (m_naSuperficie)
        p.fillRect(rect(), c.superficie);
    p.setRenderHint(QPainter::Antialiasing);
    if (arredondar) {
        QPainterPath forma;
        forma.addRoundedRect(caixa, kRaioDaArte, kRaioDaArte);
        // Intersecting keeps the band's rectangle set by paintEvent; replacing it would paint the
        // whole art again for each corner band.
        p.setClipPath(forma, Qt::IntersectClip);
    }

    // The sine swings between -0.35 and 0.35 and has the same value at phases 0 and 1, so the loop
    // closes without a jump. At phase 0.25 the gradient runs from x -0.65 to 0.65 and the glow's
    // left edge is at -8.9; at 0.75 that edge is at -27.1.
    const qreal s = 0.35 * std::sin(2 * std::numbers::pi * valor());
    // A point of the box in coordinates from -1 to 1 on both axes.
    auto ponto = [&](qreal x, qreal y) {
        return QPointF(caixa.left() + (x + 1) / 2 * caixa.width(),
                       caixa.top() + (y + 1) / 2 * caixa.height());
    };
    QLinearGradient fundo(ponto(s - 1, -0.7), ponto(1 - s, 0.9));
    fundo.setColorAt(0, comOpacidade(cores[0], 0.92));
    fundo.setColorAt(0.55, comOpacidade(cores[1], 0.78));
    fundo.setColorAt(1, c.escuro ? QColor::fromRgba(0xFF0D1116) : QColor(Qt::white));
    p.fillRect(caixa, fundo);

    const QRectF circulo(26 * s - 18, -22, 130, 130);
    QRadialGradient brilho(circulo.center(), circulo.width() / 2);
    brilho.setColorAt(0, comOpacidade(cores[2], 0.55 * (m_sobre ? 0.85 : 0.55)));
    brilho.setColorAt(1, comOpacidade(cores[2], 0));
    // The glow fades to nothing at its circle's edge, so the whole pixels around the circle
    // show the same: one span a row, where the circle's smoothed edge gives several.
    p.fillRect(circulo.toAlignedRect(), brilho);

    p.drawPixmap(QPointF(0, 0), camadaParada());
}

// ---- CartaoDeHabilidade ----

CartaoDeHabilidade::CartaoDeHabilidade(Habilidade habilidade, int indice, QWidget* pai)
    : QWidget(pai), m_habilidade(std::move(habilidade)), m_indice(indice),
      m_arte(new ArteDaHabilidade(m_habilidade, indice, this)),
      m_transicao(new QVariantAnimation(this)) {
    m_arte->definirNaSuperficie(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(m_habilidade.titulo());
    setAccessibleDescription(m_habilidade.texto());
    m_transicao->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_transicao, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_t = v.toReal();
        aplicarSobre();
    });
    aplicarSobre();
}

int CartaoDeHabilidade::alturaDoTitulo() const {
    return int(std::ceil(QFontMetricsF(_fonteDoTitulo()).height()));
}

int CartaoDeHabilidade::alturaDoTexto() const {
    // Room for two lines is kept even if the text fills one, so the height does not depend on the
    // text: 2 * 11.5 * 1.4 is 32.2, rounded up to 33.
    return int(std::ceil(2 * 11.5 * kLinhaDoTexto));
}

QSize CartaoDeHabilidade::sizeHint() const {
    // The sum mirrors the offsets used in paintEvent (padding, art, gap of 10, title, gap of 3,
    // text), so both must change together. subida is the free strip that lets the card rise inside
    // its own widget without moving the layout.
    const int altura = subida + int(2 * kRecuo + ArteDaHabilidade::alturaPadrao + 10 + 3) +
                       alturaDoTitulo() + alturaDoTexto();
    return QSize(220, altura);
}

QSize CartaoDeHabilidade::minimumSizeHint() const {
    return QSize(140, sizeHint().height());
}

// Starts from the current m_t, so a pointer that leaves halfway turns the card back from where it
// is. Without a positive duration the target is applied at once; the earlier stop keeps an old run
// from overwriting it.
void CartaoDeHabilidade::irPara(qreal alvo) {
    m_transicao->stop();
    const auto duracao = duracaoPara(this, duracaoDoSobre);
    if (duracao.count() <= 0) {
        m_t = alvo;
        aplicarSobre();
        return;
    }
    m_transicao->setDuration(int(duracao.count()));
    m_transicao->setStartValue(m_t);
    m_transicao->setEndValue(alvo);
    m_transicao->start();
}

// The free strip above the card shrinks from subida at m_t 0 to nothing at 1; at 0.25 three
// quarters of it are left. The art is a child widget and must be moved here, with the same formula
// paintEvent uses for the box, or the two would part.
void CartaoDeHabilidade::aplicarSobre() {
    const qreal topo = subida - subida * m_t;
    m_arte->setGeometry(int(kRecuo), int(std::round(topo + kRecuo)),
                        std::max(0, width() - int(2 * kRecuo)),
                        int(ArteDaHabilidade::alturaPadrao));
    // The glow spills around the card as a shadow does, outside the layout.
    auto* brilho = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
    if (m_t <= 0) {
        // Removing the effect also deletes it, which is why it is looked up at each call and not
        // kept in a member. At rest the card is then painted directly, without the effect's
        // offscreen pass.
        if (brilho)
            setGraphicsEffect(nullptr);
    } else {
        if (!brilho) {
            brilho = new QGraphicsDropShadowEffect(this);
            brilho->setOffset(0, 0);
            brilho->setBlurRadius(18);
            setGraphicsEffect(brilho);
        }
        brilho->setColor(comOpacidade(m_habilidade.cores[1], 0.16 * m_t));
    }
    update();
}

// A card 220 wide leaves 192 for the text; the lower bound avoids a negative width on a very
// narrow card.
qreal CartaoDeHabilidade::larguraDoTexto() const {
    return std::max<qreal>(0, width() - 2 * (kRecuo + kRecuoTexto));
}

QString CartaoDeHabilidade::tituloMostrado() const {
    return QFontMetricsF(_fonteDoTitulo())
        .elidedText(m_habilidade.titulo(), Qt::ElideRight, larguraDoTexto());
}

QString CartaoDeHabilidade::textoMostrado() const {
    return _duasLinhas(m_habilidade.texto(), _fonteDoTexto(), larguraDoTexto()).join(u'\n');
}

void CartaoDeHabilidade::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal topo = subida - subida * m_t;
    // The height is the same at each m_t, so the box slides up as a whole and does not stretch.
    const QRectF caixa(0, topo, width(), height() - subida);
    const QColor borda = misturar(c.linha, comOpacidade(m_habilidade.cores[0], 0.55), m_t);
    pintarCaixa(p, caixa, 16, c.superficie, borda);
    if (hasFocus() && focusPolicy() != Qt::NoFocus)
        pintarAnelDeFoco(p, caixa, 16, c);

    const qreal x = kRecuo + kRecuoTexto;
    const qreal largura = larguraDoTexto();
    qreal y = caixa.top() + kRecuo + ArteDaHabilidade::alturaPadrao + 10;
    p.setFont(_fonteDoTitulo());
    p.setPen(c.texto);
    p.drawText(QRectF(x, y, largura, alturaDoTitulo()), Qt::AlignLeft | Qt::AlignVCenter,
               tituloMostrado());
    y += alturaDoTitulo() + 3;
    const QFont fonte = _fonteDoTexto();
    p.setFont(fonte);
    p.setPen(c.texto2);
    const qreal linha = 11.5 * kLinhaDoTexto;
    const QStringList linhas = textoMostrado().split(u'\n');
    for (int i = 0; i < linhas.size(); ++i)
        p.drawText(QRectF(x, y + i * linha, largura, linha), Qt::AlignLeft | Qt::AlignVCenter,
                   linhas[i]);
}

void CartaoDeHabilidade::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // No layout holds the art, so its width has to follow the card's here.
    aplicarSobre();
}

void CartaoDeHabilidade::enterEvent(QEnterEvent* e) {
    m_sobre = true;
    m_arte->definirSobre(true);
    irPara(1);
    QWidget::enterEvent(e);
}

void CartaoDeHabilidade::leaveEvent(QEvent* e) {
    m_sobre = false;
    m_arte->definirSobre(false);
    irPara(0);
    QWidget::leaveEvent(e);
}

void CartaoDeHabilidade::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    m_pressionado = true;
    e->accept();
}

void CartaoDeHabilidade::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(e);
    const bool dentro = rect().contains(e->position().toPoint());
    // The flag is cleared wherever the button is released, so dragging out of the card cancels the
    // tap and a later release cannot reuse the old press.
    if (std::exchange(m_pressionado, false) && dentro)
        tocar();
    e->accept();
}

// Qt sends press, release, double click, release; with the flag down, the last release does
// nothing. The base handler is not called, as it forwards to mousePressEvent, which would raise
// the flag again.
void CartaoDeHabilidade::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a double click is no second tap.
    m_pressionado = false;
    e->accept();
}

void CartaoDeHabilidade::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A key held down counts once. Its repeats are still accepted, so they do not travel on to
        // the parent.
        if (!e->isAutoRepeat())
            tocar();
        e->accept();
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

void CartaoDeHabilidade::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    update();
}

void CartaoDeHabilidade::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

bool CartaoDeHabilidade::event(QEvent* e) {
    // The accessible strings were copied in the constructor and need setting again, while the
    // painted ones are read afresh at each paint.
    if (e->type() == QEvent::LanguageChange) {
        setAccessibleName(m_habilidade.titulo());
        setAccessibleDescription(m_habilidade.texto());
        update();
    }
    return QWidget::event(e);
}

void CartaoDeHabilidade::tocar() {
    if (m_ocupado)
        return;
    // Raised before the task starts: a task that finished at once would otherwise lower the flag
    // first and leave the card busy for good.
    m_ocupado = true;
    rodarSolto(rodarToque(), u"habilidade"_s);
}

QCoro::Task<> CartaoDeHabilidade::rodarToque() {
    // The card may be destroyed while the opening is awaited, so afterwards it is reached through
    // this guard and not through this.
    auto vivo = guarda(this);
    Habilidade habilidade = m_habilidade;
    co_await abrirHabilidade(this, std::move(habilidade));
    if (vivo)
        vivo->m_ocupado = false;
}
