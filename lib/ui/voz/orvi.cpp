#include "ui/voz/orvi.h"

#include "base/relogio.h"
#include "ui/controles/em_vista.h"
#include "voz/orvi_pintor.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

// About one tick per displayed frame.
constexpr int intervaloDoQuadro = 16;
constexpr double passoInicial = 1.0 / 60;
// A long stall is simulated as one short step.
constexpr double passoMaximo = 0.05;

} // namespace

Orvi::Orvi(Fonte fonte, bool animar, double adiantar, QWidget* pai)
    : QWidget(pai), _fonte(std::move(fonte)), _animar(animar),
      _anima(std::make_unique<AnimaOrvi>()), _atlas(AtlasDeGlifos::criar()),
      _pintor(std::make_unique<OrviPintor>(*_anima, _atlas)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _ler();
    if (adiantar > 0)
        _anima->avancar(adiantar);
    if (_animar) {
        _quadros = new QTimer(this);
        _quadros->setTimerType(Qt::PreciseTimer);
        _quadros->setInterval(intervaloDoQuadro);
        _inicio = Relogio::epochMs();
        connect(_quadros, &QTimer::timeout, this, [this] {
            // Out of sight it waits for its next paint (see paintEvent).
            if (!emVista(this)) {
                _quadros->stop();
                return;
            }
            _tique(Relogio::epochMs() - _inicio);
        });
    }
}

Orvi::~Orvi() {
    // The painter reads the atlas and the motion: it goes first.
    _pintor.reset();
    _atlas.descartar();
}

void Orvi::atualizar(Fonte fonte) {
    _fonte = std::move(fonte);
    if (_animar)
        return;
    _ler();
    _repintarAgora();
}

void Orvi::_ler() {
    const LeituraDoOrvi leitura = _fonte ? _fonte() : LeituraDoOrvi{};
    _anima->estado = leitura.estado;
    _anima->nivelOrvi = leitura.nivelOrvi;
    _anima->nivelVoce = leitura.nivelVoce;
}

// dt is the elapsed time since the last tick clamped to 0..0.05 s (a clock that goes back
// counts as 0), or exactly 1/60 while no elapsed time has been seen yet.
void Orvi::_tique(qint64 decorridoMs) {
    const double dt = _ultimo == 0 ? passoInicial
                                   : std::clamp((decorridoMs - _ultimo) / 1000.0, 0.0, passoMaximo);
    _ultimo = decorridoMs;
    _ler();
    _anima->passo(dt);
    _repintarAgora();
}

void Orvi::_repintarAgora() {
    ++_repintar;
    update();
}

// The frame is painted in device pixels, so glyphs stay sharp on a dense screen; the image
// carries the screen's ratio, so the painter lays the figure out in logical pixels.
void Orvi::paintEvent(QPaintEvent*) {
    // Painted means in sight again: the motion goes on (its step after a pause is clamped).
    if (_quadros && !_quadros->isActive())
        _quadros->start();
    const qreal razao = devicePixelRatioF();
    const QSize tamanho = (QSizeF(size()) * razao).toSize();
    if (_imagem.size() != tamanho)
        _imagem = QImage(tamanho, QImage::Format_ARGB32_Premultiplied);
    _imagem.setDevicePixelRatio(razao);
    _imagem.fill(Qt::transparent);
    _pintor->pintar(_imagem);
    QPainter(this).drawImage(QPointF(0, 0), _imagem);
}

// The ticker runs only while the view is shown, and pauses while it is out of sight.
void Orvi::showEvent(QShowEvent* evento) {
    QWidget::showEvent(evento);
    if (_quadros)
        _quadros->start();
}

void Orvi::hideEvent(QHideEvent* evento) {
    QWidget::hideEvent(evento);
    if (_quadros)
        _quadros->stop();
}
