/*
 * Shows the work in progress in a bar with a moving strip, a pulsing dot, a title, a detail, a
 * clock and a stop button, and, separately, a meter of the context used. BarraTrabalho keeps the
 * step and its start time; definir replaces them and _aplicar turns them into labels through
 * _oQue. One looping animation, started when the bar is shown, gives the same phase to the strip
 * and the dot, and both are drawn still when motion is off. The clock has a timer of its own.
 * MedidorDeContexto works apart from the bar and sets its own visibility.
 */
#include "ui/conversa/barra_trabalho.h"

#include "base/relogio.h"
#include "nucleo/cores.h"
#include "nucleo/fmt.h"
#include "nucleo/textos.h"
#include "ui/controles/aurora.h"
#include "ui/conversa/barra_do_plano.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/tema.h"
#include "ui/conversa/textos_da_conversa.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QRgb _verdeDaMarca = 0xFF19D3A2;
constexpr QRgb _azulDaMarca = 0xFF2F7BFF;
constexpr QRgb _violetaDoMedidor = 0xFF7C5CFF;
// The dot's glow reaches this far around it (blur 9, spread 1).
constexpr int _brilhoDoPulso = 6;

void _corDoRotulo(QLabel* l, const QColor& cor) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, cor);
    l->setPalette(p);
}

qint64 _arredondarMetade(double x) {
    return qint64(std::llround(x)); // halves away from zero
}

} // namespace

// ---- _FioCorrendo

_FioCorrendo::_FioCorrendo(QWidget* pai) : QWidget(pai) {
    setFixedHeight(3);
    // Mouse events pass through to the widget below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void _FioCorrendo::definirFase(qreal fase) {
    // The same phase again costs no repaint. While the strip is still, a new phase is stored but
    // neither painted nor counted in _repinturas.
    if (fase == _fase)
        return;
    _fase = fase;
    if (!_parado) {
        ++_repinturas;
        update();
    }
}

void _FioCorrendo::definirParado(bool parado) {
    _parado = parado;
    update();
}

void _FioCorrendo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // Clipped to the block's rounded top corners (radius 12 inside its border).
    QPainterPath cantos;
    // The rectangle is 24 px taller than the strip so that only its top corners cut into it: at a
    // height of 3 it is 27 tall, and its lower corners begin to curve at 15, well below the strip.
    cantos.addRoundedRect(QRectF(0, 0, r.width(), r.height() + 24), 12, 12);
    p.setClipPath(cantos);
    if (_parado) {
        p.fillRect(r, Aurora().para(r));
        return;
    }
    // One cycle of the colours per strip width, repeated, so that phase 1 meets phase 0 and
    // the loop has no seam.
    const qreal w = r.width();
    // The gradient is one strip wide and slides right with the phase: for a width of 400 it spans
    // -400 to 0 at phase 0, -300 to 100 at 0.25 and 0 to 400 at 1. RepeatSpread fills the rest,
    // and equal first and last colours hide the joins.
    QLinearGradient g(QPointF(_fase * w - w, 0), QPointF(_fase * w, 0));
    g.setStops({{0, QColor::fromRgba(_verdeDaMarca)},
                {0.35, QColor::fromRgba(_azulDaMarca)},
                {0.7, QColor::fromRgba(_violetaDoMedidor)},
                {1, QColor::fromRgba(_verdeDaMarca)}});
    g.setSpread(QGradient::RepeatSpread);
    p.fillRect(r, g);
}

// ---- _Pulso

_Pulso::_Pulso(QWidget* pai) : QWidget(pai) {
    // Larger than the dot by the glow on each side, since a widget cannot paint outside itself.
    // BarraTrabalho takes the same amount off the space around it.
    setFixedSize(lado + 2 * _brilhoDoPulso, lado + 2 * _brilhoDoPulso);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void _Pulso::definirOnda(qreal valor) {
    if (valor == _onda)
        return;
    _onda = valor;
    // When still, the opacity does not depend on the wave, so there is nothing to repaint.
    if (!_parado)
        update();
}

void _Pulso::definirParado(bool parado) {
    _parado = parado;
    update();
}

qreal _Pulso::opacidade() const {
    if (_parado)
        return 1;
    // A triangle wave between 0.4 and 1: 0.4 at 0, 0.7 at 0.25, 1 at 0.5 and 0.4 again at 1. The
    // equal ends let the animation start over without a jump.
    return 0.4 + 0.6 * (1 - 2 * std::abs(_onda - 0.5));
}

void _Pulso::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centro(width() / 2.0, height() / 2.0);
    const QColor verde = QColor::fromRgba(_verdeDaMarca);
    const qreal a = opacidade();
    if (!_parado) {
        // The glow: the dot's colour at 0.45 of its opacity, fading out past its edge.
        QColor brilho = verde;
        brilho.setAlphaF(0.45 * a);
        QColor fora = verde;
        fora.setAlphaF(0);
        const qreal raio = lado / 2.0 + 1 + _brilhoDoPulso;
        QRadialGradient g(centro, raio);
        // Stops are fractions of the radius. This one lies 1 px past the dot's edge: up to it the
        // glow has its full strength, and from there it fades to nothing at the rim.
        g.setColorAt((lado / 2.0 + 1) / raio, brilho);
        g.setColorAt(1, fora);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(centro, raio, raio);
    }
    QColor ponto = verde;
    ponto.setAlphaF(a);
    p.setPen(Qt::NoPen);
    p.setBrush(ponto);
    p.drawEllipse(centro, lado / 2.0, lado / 2.0);
}

// ---- _Relogio

_Relogio::_Relogio(QDateTime desde, QWidget* pai) : QLabel(pai), _desde(std::move(desde)) {
    setTextFormat(Qt::PlainText);
    setFont(fonteDosControles(11.5, 400, true));
    // The timer is only set up here; showEvent starts it and hideEvent stops it.
    _tique.setInterval(1000);
    connect(&_tique, &QTimer::timeout, this, &_Relogio::atualizar);
    atualizar();
}

void _Relogio::definirDesde(const QDateTime& desde) {
    _desde = desde;
    atualizar();
}

void _Relogio::atualizar() {
    // Worked out from the start time at each tick and not by adding seconds, so late ticks do not
    // add up to an error. A start later than now shows zero, and so does the invalid date the bar
    // builds the clock with, for which msecsTo gives 0.
    const qint64 ms = std::max<qint64>(0, _desde.msecsTo(Relogio::agora()));
    setText(Fmt::cronometro(std::chrono::milliseconds(ms)));
}

void _Relogio::showEvent(QShowEvent* e) {
    QLabel::showEvent(e);
    // The text stood still while the clock was hidden, so it is brought up to date before the
    // first tick, a second away.
    atualizar();
    _tique.start();
}

void _Relogio::hideEvent(QHideEvent* e) {
    _tique.stop();
    QLabel::hideEvent(e);
}

// ---- _BarraTrabalhoState

QString _BarraTrabalhoState::_curto(const QString& texto) {
    QString r = texto;
    // The pair goes first: otherwise "\r\n" would become two blanks in place of one.
    r.replace(u"\r\n"_s, u" "_s);
    r.replace(u'\n', u' ');
    r.replace(u'\r', u' ');
    r = r.trimmed();
    // A text of 90 units stays whole; one of 91 or more keeps its first 90 and gains the ellipsis.
    if (r.size() >= 91) {
        r.truncate(90);
        // Never half a character outside the basic plane.
        if (r.back().isHighSurrogate())
            r.chop(1);
        r += u"…"_s;
    }
    return r;
}

std::pair<QString, QString> _BarraTrabalhoState::_oQue(const std::optional<Passo>& passo) {
    // The first value is the title and the second the detail; an empty detail makes _aplicar hide
    // that label. With no step yet, the bar says that work is starting.
    if (!passo)
        return {T::x(u"trab_comecando"_s), QString()};
    const Passo& p = *passo;
    // A step's file is preferred to its text and is given whole; the detail label cuts it to the
    // width there is.
    const auto arquivoOuTexto = [&p] { return p.arquivo ? *p.arquivo : _curto(p.texto); };
    switch (p.tipo) {
    case TipoPasso::pensando:
        // A thinking step with no text yet reads as waiting, which also leaves no detail to show.
        if (p.texto.trimmed().isEmpty())
            return {T::x(u"trab_esperando"_s), QString()};
        return {T::x(u"trab_pensando"_s), _curto(p.texto)};
    case TipoPasso::lendo:
        return {T::x(u"trab_lendo"_s), arquivoOuTexto()};
    case TipoPasso::escrevendo:
        return {T::x(u"trab_escrevendo"_s), arquivoOuTexto()};
    case TipoPasso::comando:
        return {T::x(u"trab_comando"_s), _curto(p.texto)};
    case TipoPasso::build:
        return {T::x(u"trab_build"_s), _curto(p.texto)};
    case TipoPasso::texto:
        return {T::x(u"trab_texto"_s), QString()};
    case TipoPasso::erro:
        return {T::x(u"trab_erro"_s), _curto(p.texto)};
    case TipoPasso::permissao:
        return {T::x(u"trab_permissao"_s), _curto(p.texto)};
    case TipoPasso::qualidade:
        return {T::x(u"trab_qualidade"_s), textoDaQualidade(p.texto)};
    case TipoPasso::agente:
        return {T::x(u"trab_agente"_s), _curto(p.texto)};
    case TipoPasso::nota:
        return {T::x(u"trab_nota"_s), textoDaNota(p.texto)};
    }
    // Reached only by a value that matches no case; it reads like no step at all.
    return {T::x(u"trab_comecando"_s), QString()};
}

// ---- BarraTrabalho

BarraTrabalho::BarraTrabalho(Dados dados, QWidget* pai) : QWidget(pai), _dados(std::move(dados)) {
    auto* externo = new QVBoxLayout(this);
    externo->setContentsMargins(0, 0, 0, 10);
    externo->setSpacing(0);
    _caixa = new QWidget(this);
    externo->addWidget(_caixa);
    auto* coluna = new QVBoxLayout(_caixa);
    coluna->setContentsMargins(1, 1, 1, 1);
    coluna->setSpacing(0);
    _fio = new _FioCorrendo(_caixa);
    coluna->addWidget(_fio);

    auto* linha = new QHBoxLayout;
    // The dot's glow takes _brilhoDoPulso px on each side of it.
    linha->setContentsMargins(14 - _brilhoDoPulso, 9, 10, 10);
    linha->setSpacing(0);
    _pulso = new _Pulso(_caixa);
    linha->addWidget(_pulso, 0, Qt::AlignVCenter);
    linha->addSpacing(10 - _brilhoDoPulso);
    _titulo = new QLabel(_caixa);
    _titulo->setTextFormat(Qt::PlainText);
    _titulo->setFont(fonteDosControles(13, 600));
    linha->addWidget(_titulo, 0, Qt::AlignVCenter);
    linha->addSpacing(9);
    _detalhe = new RotuloCortado(_caixa);
    _detalhe->setFont(fonteDosControles(11.5, 400, true));
    linha->addWidget(_detalhe, 1, Qt::AlignVCenter);
    // Takes the stretch in place of the detail when that is hidden, which keeps the clock and the
    // button at the right end.
    _folga = new QWidget(_caixa);
    _folga->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    linha->addWidget(_folga, 1);
    // A widget and not a layout spacing, because it has to disappear together with the clock.
    _antesDoRelogio = new QWidget(_caixa);
    _antesDoRelogio->setFixedWidth(10);
    linha->addWidget(_antesDoRelogio);
    // Built without a start time; _aplicar, at the end of this constructor, either gives it one or
    // hides it.
    _relogio = new _Relogio(QDateTime(), _caixa);
    linha->addWidget(_relogio, 0, Qt::AlignVCenter);
    linha->addSpacing(10);
    _parar = new Botao({.texto = T::x(u"parar"_s),
                        .aoTocar =
                            [this] {
                                // A copy: the action may delete the bar.
                                if (auto acao = _dados.aoParar)
                                    acao();
                            },
                        .tipo = TipoBotao::contorno,
                        .compacto = true},
                       _caixa);
    linha->addWidget(_parar, 0, Qt::AlignVCenter);
    coluna->addLayout(linha);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    _aplicar();
}

BarraTrabalho::~BarraTrabalho() = default;

void BarraTrabalho::definir(const std::optional<Passo>& passo,
                            const std::optional<QDateTime>& desde) {
    // Both values are replaced: an empty `desde` takes the clock away and an empty `passo` brings
    // back the starting title.
    _dados.passo = passo;
    _dados.desde = desde;
    _aplicar();
}

void BarraTrabalho::_aplicar() {
    const auto [titulo, detalhe] = _BarraTrabalhoState::_oQue(_dados.passo);
    _titulo->setText(titulo);
    _detalhe->setText(detalhe);
    _detalhe->setVisible(!detalhe.isEmpty());
    // Exactly one of the detail and the filler is visible, so one stretching item is left in the
    // row.
    _folga->setVisible(detalhe.isEmpty());
    _antesDoRelogio->setVisible(_dados.desde.has_value());
    if (_dados.desde) {
        // Given before show(), so that the clock does not appear with the time of an earlier step.
        _relogio->definirDesde(*_dados.desde);
        _relogio->show();
    } else {
        _relogio->hide();
    }
    _pintarCores();
}

void BarraTrabalho::_pintarCores() {
    const Cores& c = Tema::de(this);
    // The address of the colours in use; event() compares it to notice another theme.
    _cores = &c;
    _corDoRotulo(_titulo, c.texto);
    _corDoRotulo(_detalhe, c.texto2);
    _corDoRotulo(_relogio, c.texto3);
    update();
}

void BarraTrabalho::definirFase(qreal fase) {
    // Sharing the phase keeps the two in step: the strip moves one whole colour cycle while the
    // dot brightens and dims once.
    _fio->definirFase(fase);
    _pulso->definirOnda(fase);
}

bool BarraTrabalho::animando() const {
    return _onda && _onda->state() == QAbstractAnimation::Running;
}

void BarraTrabalho::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Asked again at each showing, so a changed motion setting is taken up the next time the bar
    // appears.
    const bool parado = semMovimento(this);
    _fio->definirParado(parado);
    _pulso->definirParado(parado);
    // With motion off no animation is made, and one that already exists is not doubled.
    if (parado || _onda)
        return;
    _onda = new QVariantAnimation(this);
    _onda->setStartValue(0.0);
    _onda->setEndValue(1.0);
    _onda->setDuration(int(periodoDaOnda.count()));
    // A count of -1 loops until the animation is stopped or deleted.
    _onda->setLoopCount(-1);
    // Only the strip and the dot follow it; the rest of the bar is not repainted.
    connect(_onda, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { definirFase(v.toReal()); });
    _onda->start();
}

void BarraTrabalho::hideEvent(QHideEvent* e) {
    // Released with the bar's showing: a hidden bar costs no frames.
    delete _onda;
    QWidget::hideEvent(e);
}

bool BarraTrabalho::event(QEvent* e) {
    // Until _pintarCores has run once there are no colours to compare with, and the labels it
    // paints may not have been built yet.
    if (temaPodeTerMudado(e) && _cores && &Tema::de(this) != _cores)
        _pintarCores();
    return QWidget::event(e);
}

void BarraTrabalho::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF caixa = QRectF(_caixa->geometry());
    // The radius of 13 less the border of 1 gives the 12 to which the strip clips its top corners,
    // so the strip follows the inside of the border.
    pintarCaixa(p, caixa, 13, c.escuro ? c.fundoElevado : c.superficie, c.linha, 1);
}

// ---- MedidorDeContexto

QString MedidorDeContexto::_emMilhares(qint64 n) {
    // 999 stays "999", 1499 gives "1k" and 1500 gives "2k".
    if (n < 1000)
        return QString::number(n);
    return QString::number(_arredondarMetade(double(n) / 1000.0)) + u"k"_s;
}

MedidorDeContexto::MedidorDeContexto(std::optional<UsoDoContexto> contexto, QWidget* pai)
    : QWidget(pai), _contexto(std::move(contexto)) {
    auto* linha = new QHBoxLayout(this);
    linha->setContentsMargins(2, 0, 0, 7);
    linha->setSpacing(6);
    _rosca = new IconeDoPlano(12, this);
    linha->addWidget(_rosca, 0, Qt::AlignVCenter);
    _texto = new QLabel(this);
    _texto->setTextFormat(Qt::PlainText);
    _texto->setFont(fonteDosControles(10.5, 400, true));
    linha->addWidget(_texto, 0, Qt::AlignVCenter);
    linha->addStretch();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    _aplicar();
}

void MedidorDeContexto::definir(const std::optional<UsoDoContexto>& contexto) {
    // Fed on every notification of the engine: only a new usage is worth a rebuild.
    if (contexto == _contexto && _cores)
        return;
    _contexto = contexto;
    _aplicar();
}

void MedidorDeContexto::_aplicar() {
    const Cores& c = Tema::de(this);
    _cores = &c;
    // Emptied first, so that a usage that went away or fell below the threshold hides the meter.
    _pct.reset();
    // The text follows every usage, also below the threshold while hidden, so that it is never
    // an old one when the meter shows again.
    std::optional<int> pct;
    // The test on the size also keeps the division below from dividing by zero.
    if (_contexto && _contexto->size > 0) {
        const double bruto = double(_contexto->used) / double(_contexto->size) * 100.0;
        // Held to 0 to 100 before rounding, so a usage beyond the size reads as 100.
        pct = int(_arredondarMetade(std::clamp(bruto, 0.0, 100.0)));
        // The percentage is of the full size, but the amount shown beside it is resumirEm when
        // there is one: 99600 used of 200000, with resumirEm at 160000, gives 49.8, rounded to 50,
        // and "160k".
        const qint64 limite = _contexto->resumirEm ? *_contexto->resumirEm : _contexto->size;
        _texto->setText(T::x(u"contexto_medidor"_s, {{u"pct"_s, QString::number(*pct)},
                                                     {u"tokens"_s, _emMilhares(limite)}}));
    } else {
        _texto->clear();
    }
    // The threshold looks at the rounded value, so the 49.8 of that example is already enough to
    // show the meter.
    if (pct && *pct >= 50)
        _pct = pct;
    _corDoRotulo(_texto, c.texto3);
    _rosca->definir(u"rosca"_s, Icones::rosca(),
                    _pct && *_pct >= 80 ? QColor::fromRgba(_violetaDoMedidor) : c.texto3);
    // Comes last because it depends on the new _pct.
    _mostrarSeCabe();
}

void MedidorDeContexto::_mostrarSeCabe() {
    // The meter alone decides whether it shows. Shown before it has a parent it would open as
    // a window of its own: then it only takes the state on when it is placed.
    if (parentWidget() || !_pct)
        setVisible(_pct.has_value());
}

bool MedidorDeContexto::event(QEvent* e) {
    // _aplicar already ends by setting the visibility, so the other branch is needed only for a
    // change of parent: Qt hides a widget when it is given a new one, and a meter that had to wait
    // for its parent can now appear.
    if (temaPodeTerMudado(e) && _cores && &Tema::de(this) != _cores)
        _aplicar();
    else if (e->type() == QEvent::ParentChange)
        _mostrarSeCabe();
    return QWidget::event(e);
}
