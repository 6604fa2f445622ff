/*
 * Draws the rail that reports what the machine is running and opens the machine screen on a click
 * or key press. A change in Maquina marks m_aviso, and its avisou signal first settles the pulse
 * animation and then refreshes the labels; the order matters because the refresh reads whether the
 * pulse is running. The animation's value goes to the dot, which turns it into opacity, while the
 * stopwatch keeps its own timer for as long as it is shown. Language changes come separately, from
 * the session.
 */
#include "telas/casca/trilho_da_maquina.h"

#include "agente/navegacao.h"
#include "base/relogio.h"
#include "maquina/ambiente.h"
#include "maquina/maquina.h"
#include "nucleo/fmt.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "telas/casca/pecas_da_casca.h"
#include "ui/controles/controle.h"
#include "ui/controles/tema.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {
// A constant rather than a member of Cores, so the active dot looks the same in every theme.
const QColor kVerdeDaMarca = QColor::fromRgba(0xFF19D3A2);

QFont _mono(qreal tamanho, int peso = 400) {
    return fonteDosControles(tamanho, peso, true);
}
} // namespace

// ---- _Pontinho ----

_Pontinho::_Pontinho(QWidget* pai) : QWidget(pai) {
    // folga is room on each side for the glow. The rail takes it off the margin and spacing around
    // this widget, so the dot itself stays where the plain distances would put it.
    setFixedSize(lado + 2 * folga, lado + 2 * folga);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void _Pontinho::definir(bool ativo, qreal pulso) {
    // This runs for animation steps as well as rebuilds, so repeated values must not cost a
    // repaint.
    if (ativo == m_ativo && pulso == m_pulso)
        return;
    m_ativo = ativo;
    m_pulso = pulso;
    update();
}

qreal _Pontinho::opacidade() const {
    if (!m_ativo || semMovimento(const_cast<_Pontinho*>(this)))
        return 1;
    // The pulse moves opacity between 0.45 and 1: 0 gives 0.45, 0.5 gives 0.725 and 1 gives full
    // strength. An idle dot, or reduced motion, stays at 1.
    return 0.45 + 0.55 * m_pulso;
}

void _Pontinho::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centro = QRectF(rect()).center();
    if (!m_ativo) {
        p.setBrush(c.linhaForte);
        p.drawEllipse(centro, lado / 2.0, lado / 2.0);
        return;
    }
    const qreal alfa = opacidade();
    // The glow: blur 8 and spread 1 around the dot, as a radial fade.
    const qreal raioDoBrilho = lado / 2.0 + 1 + 4;
    QRadialGradient brilho(centro, raioDoBrilho);
    brilho.setColorAt(0, comOpacidade(kVerdeDaMarca, alfa / 2));
    // The glow holds its strength up to one pixel beyond the dot and fades from there to the rim.
    // If lado were 6, the radius would be 8 and this stop would fall at 0.5.
    brilho.setColorAt((lado / 2.0 + 1) / raioDoBrilho, comOpacidade(kVerdeDaMarca, alfa / 2));
    brilho.setColorAt(1, comOpacidade(kVerdeDaMarca, 0));
    p.setBrush(brilho);
    p.drawEllipse(centro, raioDoBrilho, raioDoBrilho);
    // Painted after the glow, so the dot lies on top of it.
    p.setBrush(comOpacidade(kVerdeDaMarca, alfa));
    p.drawEllipse(centro, lado / 2.0, lado / 2.0);
}

// ---- _Divisor ----

_Divisor::_Divisor(QWidget* pai) : QWidget(pai) {
    // The row's layout has no spacing, so the divider brings its own: one pixel of line at x = 10
    // with ten empty pixels on each side.
    setFixedSize(21, 11);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void _Divisor::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(QRect(10, 0, 1, height()), Tema::de(this).linha);
}

// ---- _Cronometro ----

_Cronometro::_Cronometro(QWidget* pai) : QWidget(pai) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tique.setInterval(std::chrono::seconds(1));
    connect(&m_tique, &QTimer::timeout, this, &_Cronometro::atualizar);
}

void _Cronometro::definirInicio(const QDateTime& inicio) {
    m_inicio = inicio;
    atualizar();
}

QString _Cronometro::texto() const {
    return m_texto;
}

void _Cronometro::atualizar() {
    // A missing start, or one later than the current clock, shows as zero rather than a negative
    // time.
    const qint64 ms =
        m_inicio.isValid() ? std::max<qint64>(0, m_inicio.msecsTo(Relogio::agora())) : 0;
    const QString texto = Fmt::cronometro(std::chrono::milliseconds(ms));
    if (texto == m_texto)
        return;
    // Only the number of characters is compared, which relies on the font giving them equal
    // widths. The layout is therefore disturbed when the text gains or loses a character, not on
    // every tick.
    const bool outraLargura = texto.size() != m_texto.size();
    m_texto = texto;
    setAccessibleName(texto);
    if (outraLargura)
        updateGeometry();
    update();
}

QSize _Cronometro::sizeHint() const {
    // Must be the font paintEvent uses, or the text would not fit the width asked for here.
    const QFontMetricsF m(_mono(11.5));
    return QSize(int(std::ceil(m.horizontalAdvance(m_texto))) + 1, int(std::ceil(m.height())));
}

void _Cronometro::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(_mono(11.5));
    p.setPen(Tema::de(this).texto2);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_texto);
}

void _Cronometro::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The timer stands still while hidden, so the text may be old; it is brought up to date before
    // the first tick, a second later.
    atualizar();
    m_tique.start();
}

void _Cronometro::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    m_tique.stop();
}

// ---- TrilhoDaMaquina ----

TrilhoDaMaquina::TrilhoDaMaquina(QWidget* pai)
    : QWidget(pai), m_aviso(this), m_pulso(new QVariantAnimation(this)), m_pontinho(new _Pontinho),
      m_rotulo(new _Texto(_mono(11.5, 500), &Cores::texto)), m_divisor1(new _Divisor),
      m_comando(new _Texto(_mono(11.5), &Cores::texto2)), m_divisor2(new _Divisor),
      m_cronometro(new _Cronometro), m_parado(new _Texto(_mono(11.5), &Cores::texto3)),
      m_contagem(new _Texto(_mono(11), &Cores::texto3)), m_depoisDaContagem(new QWidget),
      m_sistema(new _Texto(_mono(11), &Cores::texto3)) {
    setFixedHeight(altura);
    setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, but a click does not give it the focus.
    setFocusPolicy(Qt::TabFocus);

    // Linear from 0 to 1 and back, each way one period.
    m_pulso->setDuration(int(2 * periodoDoPulso.count()));
    m_pulso->setKeyValueAt(0, 0.0);
    m_pulso->setKeyValueAt(0.5, 1.0);
    m_pulso->setKeyValueAt(1, 0.0);
    // Loops without end; _conferirPulso is what stops it.
    m_pulso->setLoopCount(-1);
    // An animation step changes the pulse alone and hands back the active state the dot already
    // has.
    connect(m_pulso, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { m_pontinho->definir(m_pontinho->ativo(), v.toReal()); });

    auto* l = new QHBoxLayout(this);
    // The pixel at the top keeps the row clear of the border line that paintEvent draws there.
    l->setContentsMargins(14 - _Pontinho::folga, 1, 14, 0);
    l->setSpacing(0);
    l->addWidget(m_pontinho);
    l->addSpacing(9 - _Pontinho::folga);
    l->addWidget(m_rotulo);
    l->addWidget(m_divisor1);
    // Only the command gives way when the row is short: it is cut with an ellipsis.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_rotulo, m_cronometro, m_parado, m_contagem, m_sistema})
        w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // This policy may shrink, and _Texto allows a minimum width of zero.
    m_comando->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    l->addWidget(m_comando);
    l->addWidget(m_divisor2);
    l->addWidget(m_cronometro);
    l->addWidget(m_parado);
    l->addStretch(1);
    l->addWidget(m_contagem);
    // A widget instead of layout spacing, so the gap can be hidden together with the count.
    m_depoisDaContagem->setFixedWidth(10);
    l->addWidget(m_depoisDaContagem);
    l->addWidget(m_sistema);
    m_sistema->definirTexto(Ambiente::nomeDoSistema());
    _traduzir();

    // The session sets the language: the rail's own words follow it at once.
    connect(&SessaoApp::eu(), &SessaoApp::mudou, this, &TrilhoDaMaquina::_traduzir);
    connect(&Maquina::eu(), &Maquina::mudou, &m_aviso, &AvisoPorQuadro::marcar);
    connect(&m_aviso, &AvisoPorQuadro::avisou, this, [this] {
        _conferirPulso();
        _reconstruir();
    });
    _reconstruir();
}

void TrilhoDaMaquina::_traduzir() {
    // The session's signal is not limited to language changes, so the labels are left alone while
    // the language is the same.
    if (m_idioma == T::idioma)
        return;
    m_idioma = T::idioma;
    setAccessibleName(T::x(u"nav_maquina"_s));
    m_parado->definirTexto(T::x(u"nav_maquina"_s).toLower() + u' ' + T::x(u"parado"_s));
}

bool TrilhoDaMaquina::pulsando() const {
    return m_pulso->state() == QAbstractAnimation::Running;
}

void TrilhoDaMaquina::_conferirPulso() {
    const bool ocupada = Maquina::eu().ocupada();
    // Acts on the change between busy and idle only; a call that finds the animation already in
    // the right state leaves it be.
    if (ocupada && !pulsando()) {
        m_pulso->start();
    } else if (!ocupada && pulsando()) {
        m_pulso->stop();
        // Stopping the animation leaves the dot at the last value it was sent, so the pulse is put
        // back to zero by hand.
        m_pontinho->definir(m_pontinho->ativo(), 0);
    }
    update();
}

void TrilhoDaMaquina::_reconstruir() {
    ++m_reconstrucoes;
    const ProcessoVivoPtr destaque = Maquina::eu().emDestaque();
    const qsizetype rodando = Maquina::eu().rodando().size();
    // The current pulse is passed along so that a refresh in the middle of a cycle does not make
    // the dot jump.
    m_pontinho->definir(bool(destaque), pulsando() ? m_pulso->currentValue().toReal() : 0);
    const bool comProcesso = bool(destaque);
    m_rotulo->setVisible(comProcesso);
    m_divisor1->setVisible(comProcesso);
    m_comando->setVisible(comProcesso);
    m_divisor2->setVisible(comProcesso);
    m_cronometro->setVisible(comProcesso);
    m_parado->setVisible(!comProcesso);
    // With no highlighted process the three widgets keep their old contents, which is harmless to
    // the display because they have just been hidden.
    if (destaque) {
        m_rotulo->definirTexto(destaque->rotulo());
        m_comando->definirTexto(destaque->comando());
        m_cronometro->definirInicio(destaque->inicio());
    }
    // The highlighted process is already on show, so the count covers the others: three running
    // gives "+2", while one or none hides both the count and its gap.
    const bool mais = rodando > 1;
    m_contagem->setVisible(mais);
    m_depoisDaContagem->setVisible(mais);
    if (mais)
        m_contagem->definirTexto(u"+"_s + QString::number(rodando - 1));
}

QStringList TrilhoDaMaquina::textos() const {
    QStringList r;
    for (const _Texto* t : {m_rotulo, m_comando})
        if (!t->isHidden())
            r << t->texto();
    if (!m_cronometro->isHidden())
        r << m_cronometro->texto();
    for (const _Texto* t : {m_parado, m_contagem, m_sistema})
        if (!t->isHidden())
            r << t->texto();
    return r;
}

void TrilhoDaMaquina::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.fillRect(rect(), c.escuro ? c.fundoElevado : c.superficieAlta);
    p.fillRect(QRect(0, 0, width(), 1), c.linha);
    // The ring starts one pixel lower at the top than at the other sides, to clear the border
    // line.
    if (hasFocus())
        pintarCaixa(p, QRectF(rect()).adjusted(1, 2, -1, -1), 4, Qt::transparent, c.azul, 2);
}

void TrilhoDaMaquina::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    m_pressionado = true;
    e->accept();
}

void TrilhoDaMaquina::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(e);
    e->accept();
    // The exchange clears the press even when the pointer was released outside, so a later release
    // cannot count as a click on its own.
    if (std::exchange(m_pressionado, false) && rect().contains(e->position().toPoint()))
        Navegacao::eu().ir(Rota::maquina);
}

void TrilhoDaMaquina::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        // Holding the key down navigates once; the repeats are swallowed here.
        if (!e->isAutoRepeat())
            Navegacao::eu().ir(Rota::maquina);
        return;
    }
    QWidget::keyPressEvent(e);
}

void TrilhoDaMaquina::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // The ring is part of paintEvent, so gaining or losing the focus needs a repaint.
    update();
}

void TrilhoDaMaquina::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}
