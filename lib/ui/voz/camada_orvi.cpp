/*
 * Covers its parent with a blurred, tinted picture of what lies beneath and sets a figure,
 * captions, a microphone toggle and a close button over it. Session changes arrive through
 * SessaoVoz::mudou at _atualizar, which refreshes the children and ends in _dispor, where the
 * height is shared out. The picture is cached in _fundo: a resize or theme event marks it old, it
 * is remade from the event loop or at the next show, and it is then measured under the captions so
 * they can adapt to it. The application-wide event filter is in place from showEvent to hideEvent.
 */
#include "ui/voz/camada_orvi.h"

#include "nucleo/textos.h"
#include "ui/controles/botao_redondo.h"
#include "ui/controles/icones.h"
#include "ui/controles/tema.h"
#include "ui/voz/legendas_da_camada.h"
#include "ui/voz/orvi.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using camada_orvi_detalhe::Legendas;

namespace {

constexpr int margemDoOrvi = 32;
constexpr qreal alturaDoOrvi = 0.62;
constexpr int larguraDasLegendas = 640;
constexpr int respiroDasLegendas = 24;
constexpr int tamanhoDoMic = 44;
constexpr int tamanhoDoFechar = 36;
constexpr int cantoDoFechar = 14;

QIcon iconeMicDesligado() {
    return Icones::deTraco(R"(<path d="M9 9v1a3 3 0 0 0 5.1 2.1M15 9.3V5a3 3 0 0 0-5.7-1.3"/>)"
                           R"(<path d="M19 10a7 7 0 0 1-1.1 3.8M5 10a7 7 0 0 0 11.3 5.5"/>)"
                           R"(<path d="M12 17v4M8 21h8M3 3l18 18"/>)");
}

QIcon iconeFechar() {
    return Icones::deTraco(R"(<path d="M6 6l12 12M18 6L6 18"/>)");
}

// One pass of a separable Gaussian over premultiplied ARGB32, along rows (`passo` 1) or
// columns (`passo` the row length); edges repeat their last pixel.
void passar(const quint32* de, quint32* para, int n, int linhas, int passo, int entreLinhas,
            const std::vector<int>& pesos) {
    // The weights are odd in number, 2 * raio + 1, with the middle one on the pixel itself.
    const int raio = int(pesos.size() / 2);
    for (int l = 0; l < linhas; ++l) {
        const quint32* origem = de + qsizetype(l) * entreLinhas;
        quint32* destino = para + qsizetype(l) * entreLinhas;
        for (int i = 0; i < n; ++i) {
            // 32 bits are enough: the weights add up to 65536, so a channel reaches at most 255 *
            // 65536 = 16711680, which rounds back to 255.
            quint32 a = 0, r = 0, g = 0, b = 0;
            for (int k = -raio; k <= raio; ++k) {
                const int j = std::clamp(i + k, 0, n - 1);
                const quint32 px = origem[qsizetype(j) * passo];
                const quint32 w = quint32(pesos[size_t(k + raio)]);
                a += (px >> 24) * w;
                r += ((px >> 16) & 0xff) * w;
                g += ((px >> 8) & 0xff) * w;
                b += (px & 0xff) * w;
            }
            // Weights add up to 1 << 16; round to nearest.
            const auto canal = [](quint32 v) { return (v + 0x8000) >> 16; };
            destino[qsizetype(i) * passo] =
                (canal(a) << 24) | (canal(r) << 16) | (canal(g) << 8) | canal(b);
        }
    }
}

// Blurs along rows and then along columns, which gives the two-dimensional Gaussian at a cost per
// pixel that grows with the radius and not with its square.
QImage borrar(QImage imagem, qreal sigma) {
    imagem = imagem.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (imagem.isNull() || sigma <= 0)
        return imagem;
    // Three sigmas hold nearly all of the curve: sigma 2 gives a radius of 6 and 13 weights.
    const int raio = int(std::ceil(3 * sigma));
    std::vector<double> brutos(size_t(2 * raio + 1));
    double soma = 0;
    for (int k = -raio; k <= raio; ++k)
        soma += brutos[size_t(k + raio)] = std::exp(-(k * k) / (2 * sigma * sigma));
    std::vector<int> pesos(brutos.size());
    int total = 0;
    for (size_t i = 0; i < brutos.size(); ++i)
        total += pesos[i] = int(std::lround(brutos[i] / soma * 65536));
    // Rounding can leave the sum a little off, say 65534; the middle weight takes the missing 2,
    // so a flat colour comes out unchanged.
    pesos[size_t(raio)] += 65536 - total; // exactly 1 in all
    // Same size and format as the image, so one row length in pixels serves both buffers.
    QImage meio(imagem.size(), imagem.format());
    const int w = imagem.width();
    const int h = imagem.height();
    const int porLinha = int(imagem.bytesPerLine() / 4);
    passar(reinterpret_cast<const quint32*>(imagem.constBits()),
           reinterpret_cast<quint32*>(meio.bits()), w, h, 1, porLinha, pesos);
    // Width and height trade places and the step becomes a whole row, so this pass runs down the
    // columns. It can write over the image because it reads from `meio`.
    passar(reinterpret_cast<const quint32*>(meio.constBits()),
           reinterpret_cast<quint32*>(imagem.bits()), h, w, porLinha, 1, pesos);
    return imagem;
}

} // namespace

CamadaOrvi::CamadaOrvi(Dados dados, QWidget* pai)
    : QWidget(pai), _dados(std::move(dados)), _sessao(_dados.sessao) {
    Q_ASSERT(pai);
    setObjectName(u"camadaOrvi"_s);
    // Keeps mouse events the overlay does not handle from reaching the screen beneath.
    setAttribute(Qt::WA_NoMousePropagation);
    _semMovimento = semMovimento(pai);

    _coluna = new QWidget(this);
    _coluna->setObjectName(u"coluna"_s);
    // The column must accept focus: showEvent gives it the keyboard on the first show.
    _coluna->setFocusPolicy(Qt::StrongFocus);
    auto* coluna = new QVBoxLayout(_coluna);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);

    // Under reduced motion a still figure, drawn 4 s into its motion.
    _orvi = new Orvi(_fonte(), !_semMovimento, _semMovimento ? 4 : 0, _coluna);
    coluna->addWidget(_orvi, 0, Qt::AlignHCenter);

    auto* caixa = new QWidget(_coluna);
    caixa->setObjectName(u"caixaDasLegendas"_s);
    auto* layoutCaixa = new QVBoxLayout(caixa);
    layoutCaixa->setContentsMargins(respiroDasLegendas, 0, respiroDasLegendas, 0);
    _legendas = new Legendas({.sessao = _dados.sessao,
                              .chaveTrabalhando = _dados.chaveTrabalhando,
                              .aoFechar = [this] { _fechar(); },
                              .aoTentarDeNovo = [this] { _tentarDeNovo(); }},
                             caixa);
    _legendas->setObjectName(u"legendasDaCamada"_s);
    // The plate behind the captions is painted by this widget, in paintEvent, so a change of plate
    // has to repaint the overlay.
    connect(_legendas, &Legendas::placaMudou, this, qOverload<>(&QWidget::update));
    layoutCaixa->addWidget(_legendas);
    coluna->addWidget(caixa);
    coluna->addSpacing(22);

    _mic = new BotaoRedondo({.icone = Icones::microfone(),
                             .rotulo = T::x(u"voz_mic_desligar"_s),
                             .aoTocar =
                                 [s = _sessao] {
                                     if (s)
                                         s->alternarMic();
                                 },
                             .tamanho = tamanhoDoMic,
                             .cheio = true},
                            _coluna);
    _mic->setObjectName(u"mic"_s);
    coluna->addWidget(_mic, 0, Qt::AlignHCenter);
    coluna->addSpacing(28);

    auto* centro = new QVBoxLayout(this);
    centro->setContentsMargins(0, 0, 0, 0);
    centro->addStretch(1);
    centro->addWidget(_coluna);
    centro->addStretch(1);

    _botaoFechar = new BotaoRedondo({.icone = iconeFechar(),
                                     .rotulo = T::x(u"fechar"_s),
                                     .aoTocar = [this] { _fechar(); },
                                     .tamanho = tamanhoDoFechar,
                                     .cheio = false},
                                    this);
    _botaoFechar->setObjectName(u"fechar"_s);

    if (_sessao)
        connect(_sessao, &SessaoVoz::mudou, this, &CamadaOrvi::_atualizar);
    // No layout of the parent places the overlay; eventFilter copies the parent's size on each of
    // its resizes.
    pai->installEventFilter(this);
    // The captions' colours follow the backdrop behind wherever they lie.
    _legendas->installEventFilter(this);
    caixa->installEventFilter(this);
    _coluna->installEventFilter(this);
    setGeometry(pai->rect());
    raise();
    // Comes last, since through _dispor it reaches the children made above, the close button
    // included. Without a session it returns at once and showEvent does the first placing.
    _atualizar();
}

CamadaOrvi::~CamadaOrvi() {
    // For destruction while still shown: once this destructor is done, a hide by the base class no
    // longer reaches this class's hideEvent.
    if (_filtrando)
        qApp->removeEventFilter(this);
}

qreal CamadaOrvi::entrada() const {
    // 0 until the first show, then the progress of the fade, which stays at 1 once it is over.
    return _entrada ? _entrada->currentValue().toReal() : 0;
}

// The switch has no default, so the compiler can point out a new state left unmapped; the return
// after it covers values outside the enumeration.
EstadoOrvi CamadaOrvi::estadoDoOrvi(EstadoVoz estado) {
    switch (estado) {
    case EstadoVoz::desligado:
        return EstadoOrvi::desligado;
    case EstadoVoz::conectando:
        return EstadoOrvi::conectando;
    case EstadoVoz::parado:
        return EstadoOrvi::parado;
    case EstadoVoz::ouvindo:
        return EstadoOrvi::ouvindo;
    case EstadoVoz::falando:
        return EstadoOrvi::falando;
    case EstadoVoz::trabalhando:
        return EstadoOrvi::trabalhando;
    case EstadoVoz::dormindo:
    case EstadoVoz::encerrado:
        return EstadoOrvi::dormindo;
    }
    return EstadoOrvi::dormindo;
}

void CamadaOrvi::_atualizar() {
    if (!_sessao)
        return;
    const SessaoVoz& s = *_sessao;
    _legendas->atualizar();
    // A hidden toggle also gives its 44 px back, as _dispor counts it only while visible.
    _mic->setVisible(s.estado != EstadoVoz::encerrado);
    _mic->definirCheio(s.micLigado);
    _mic->setIcon(s.micLigado ? Icones::microfone() : iconeMicDesligado());
    _mic->definirRotulo(T::x(s.micLigado ? u"voz_mic_desligar"_s : u"voz_mic_ligar"_s));
    // A still figure reads its inputs only when told; a moving one on its next frame.
    _orvi->atualizar(_fonte());
    // Runs after the captions and the toggle are updated, since both decide how much height is
    // left for the figure.
    _dispor();
}

// Gives the figure a function and not a snapshot: each call reads the session as it is then, and
// without one reports sleep at zero levels.
Orvi::Fonte CamadaOrvi::_fonte() const {
    return [s = _sessao] {
        if (!s)
            return LeituraDoOrvi{EstadoOrvi::dormindo, 0, 0};
        return LeituraDoOrvi{estadoDoOrvi(s->estado), s->nivelOrvi(), s->nivelVoce()};
    };
}

void CamadaOrvi::_fechar() {
    // Called through a local copy: the handler may destroy the overlay, and _dados with it, while
    // it is still running.
    if (auto f = _dados.aoFechar)
        f();
}

void CamadaOrvi::_tentarDeNovo() {
    if (auto f = _dados.aoTentarDeNovo)
        f();
}

void CamadaOrvi::_dispor() {
    // On a short screen the character gives up height so that the captions and the toggle
    // stay whole.
    // The captions' box spans the column, its margins keeping the text at most 640 wide and
    // centred: a layout asks a widget's height for the width it has, not its maximum width.
    QWidget* caixa = _legendas->parentWidget();
    // At a width of 1000 each side gets (1000 - 640) / 2 + 24 = 204; below 640 the first term is 0
    // and 24 remain.
    const int lado = std::max(0, (width() - larguraDasLegendas) / 2) + respiroDasLegendas;
    caixa->layout()->setContentsMargins(lado, 0, lado, 0);
    int legendas = caixa->heightForWidth(width());
    // A negative answer means that the height does not depend on the width, so the size hint
    // stands in.
    if (legendas < 0)
        legendas = caixa->sizeHint().height();
    // 22 and 28 repeat the spacings set in the constructor and must change with them. isVisibleTo
    // answers for the toggle even before the overlay itself is shown, when isVisible would say
    // false.
    const int resto = legendas + 22 + (_mic->isVisibleTo(this) ? tamanhoDoMic : 0) + 28;
    // With captions 100 high, resto is 100 + 22 + 44 + 28 = 194. At a height of 800 the figure
    // gets its 62 percent, 496; at 400 that would be 248, but only 206 are left and it gets those.
    const int altura = std::min(int(std::lround(height() * alturaDoOrvi)), height() - resto);
    _orvi->setFixedSize(std::max(0, width() - margemDoOrvi), std::max(0, altura));
    // Placed by hand, as it belongs to no layout, and raised because the column spans the full
    // width and could cover it.
    _botaoFechar->move(width() - cantoDoFechar - tamanhoDoFechar, cantoDoFechar);
    _botaoFechar->raise();
}

// What the screen shows beneath: its own background, then each of its other children below
// this one in stacking order, as they would be drawn without the overlay.
void CamadaOrvi::_fazerFundo() {
    QWidget* pai = parentWidget();
    // Leaving here does not clear _fundoVelho, so a picture that was due is still due.
    if (!pai || size().isEmpty())
        return;
    const qreal razao = devicePixelRatioF();
    // Sized in device pixels; with the ratio set, the painter below still works in logical
    // coordinates.
    QImage imagem((QSizeF(size()) * razao).toSize(), QImage::Format_ARGB32_Premultiplied);
    imagem.setDevicePixelRatio(razao);
    imagem.fill(pai->palette().color(pai->backgroundRole()));
    {
        QPainter p(&imagem);
        // The parent's background alone: drawing its children too would include this overlay in
        // its own backdrop.
        pai->render(&p, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
        // children() follows the stacking order, so stopping at this widget leaves out the
        // siblings above it.
        for (QObject* o : pai->children()) {
            if (o == this)
                break;
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow() || !w->isVisible())
                continue;
            // Positions are relative to the parent; taking off this widget's own turns them into
            // places in the picture.
            w->render(&p, w->pos() - pos(), QRegion(),
                      QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
    }
    // The image is in device pixels, so sigma grows with the ratio and the blur looks equally wide
    // on each screen.
    _fundo = borrar(imagem, sigmaDoFundo * razao);
    _fundo.setDevicePixelRatio(razao);
    _fundoVelho = false;
    // Needs the finished picture and its ratio, so it follows both.
    _medirFundoDasLegendas();
    update();
}

// Several requests before the loop runs cost one blur: the first queued call clears the flag and
// the later ones find nothing to do. While hidden just the flag is set, and showEvent does the
// work.
void CamadaOrvi::_refazerFundoDepois() {
    _fundoVelho = true;
    if (isVisible())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (_fundoVelho && isVisible())
                    _fazerFundo();
            },
            Qt::QueuedConnection);
}

void CamadaOrvi::_medirFundoDasLegendas() {
    if (_fundo.isNull() || !_legendas->isVisibleTo(this))
        return;
    const qreal razao = _fundo.devicePixelRatio();
    // The captions' rectangle in picture pixels: at a ratio of 2, a 400 x 80 box at (100, 300)
    // becomes 800 x 160 at (200, 600). It is widened to whole pixels and clipped to the picture,
    // which keeps the reads below in bounds.
    const QRect area =
        QRectF(QRectF(_legendas->mapTo(this, QPoint(0, 0)), _legendas->size()).topLeft() * razao,
               QSizeF(_legendas->size()) * razao)
            .toAlignedRect() &
        _fundo.rect();
    if (area.isEmpty())
        return;
    // As painted: the blurred screen under the barrier.
    const QColor barreira = QColor::fromRgba(corDaBarreira);
    const qreal a = opacidadeDaBarreira;
    // Must blend as paintEvent does, or the captions adapt to a backdrop nobody sees. At an
    // opacity of 0.5, a barrier channel of 0 over 200 gives 100.
    const auto composto = [&](QRgb px) {
        const auto canal = [a](int frente, int atras) {
            return int(std::lround(frente * a + atras * (1 - a)));
        };
        return qRgb(canal(barreira.red(), qRed(px)), canal(barreira.green(), qGreen(px)),
                    canal(barreira.blue(), qBlue(px)));
    };
    // Starts inverted, so the first sample sets both ends; the area is not empty, so there is one.
    double minima = 1, maxima = 0;
    // The blur leaves no detail finer than a couple of pixels.
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        const auto* linha = reinterpret_cast<const QRgb*>(_fundo.constScanLine(y));
        for (int x = area.left(); x <= area.right(); x += 2) {
            const double l = camada_orvi_detalhe::luminanciaRelativa(composto(linha[x]));
            minima = std::min(minima, l);
            maxima = std::max(maxima, l);
        }
    }
    _legendas->definirFundo(minima, maxima);
}

bool CamadaOrvi::event(QEvent* evento) {
    if (evento->type() == EventoDeTema::tipo()) {
        _atualizar();
        // The screen beneath repaints in the new palette: blurred again once it has.
        _refazerFundoDepois();
        return true;
    }
    return QWidget::event(evento);
}

bool CamadaOrvi::eventFilter(QObject* alvo, QEvent* evento) {
    if (evento->type() == QEvent::KeyPress) {
        auto* tecla = static_cast<QKeyEvent*>(evento);
        // The application filter sees the key before the focused widget does, so Escape closes
        // from wherever the focus is. Repeats of a held key are swallowed too, but do not call the
        // handler again.
        if (tecla->key() == Qt::Key_Escape && isVisible()) {
            if (!tecla->isAutoRepeat())
                _fechar();
            return true;
        }
    } else if (alvo == parentWidget() && evento->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    } else if ((evento->type() == QEvent::Move || evento->type() == QEvent::Resize) &&
               (alvo == _legendas || alvo == _coluna || alvo == _legendas->parentWidget())) {
        // The captions moved over an unchanged picture, so it is measured again without a new
        // blur. A plate has to be repainted at their new place.
        _medirFundoDasLegendas();
        if (_legendas->placa())
            update();
    }
    return QWidget::eventFilter(alvo, evento);
}

void CamadaOrvi::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Scaled to the current size, so after a resize the old picture fills the overlay until the
    // new one is ready.
    if (!_fundo.isNull())
        p.drawImage(rect(), _fundo);
    QColor barreira = QColor::fromRgba(corDaBarreira);
    barreira.setAlphaF(float(opacidadeDaBarreira));
    p.fillRect(rect(), barreira);
    // Painted here and not by the captions, it lies behind them, since children are drawn after
    // their parent. Its area is in the captions' coordinates and is mapped to this widget's.
    if (const auto& placa = _legendas->placa(); placa && _legendas->isVisibleTo(this)) {
        const QRect area = _legendas->areaDaPlaca();
        if (!area.isEmpty()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(*placa);
            p.drawRoundedRect(QRectF(area.translated(_legendas->mapTo(this, QPoint(0, 0)))), 10,
                              10);
        }
    }
}

void CamadaOrvi::resizeEvent(QResizeEvent* evento) {
    QWidget::resizeEvent(evento);
    _dispor();
    // Made once the screen beneath has laid itself out for the new size.
    _refazerFundoDepois();
}

void CamadaOrvi::showEvent(QShowEvent* evento) {
    QWidget::showEvent(evento);
    // A widget can be shown many times; the flag keeps installing and removing the filter in
    // pairs.
    if (!_filtrando) {
        qApp->installEventFilter(this);
        _filtrando = true;
    }
    _dispor();
    // Done now and not queued, so the first frame already has its backdrop.
    if (_fundoVelho)
        _fazerFundo();
    // Focus and fade belong to the first show; later ones stop here.
    if (_mostrada)
        return;
    _mostrada = true;
    _coluna->setFocus(Qt::OtherFocusReason);
    _entrada = new QVariantAnimation(this);
    _entrada->setStartValue(0.0);
    _entrada->setEndValue(1.0);
    _entrada->setDuration(int(duracaoDaEntrada.count()));
    if (_semMovimento) {
        // Jumps to the end without running, so entrada() reads 1 and no opacity effect is ever
        // set.
        _entrada->setCurrentTime(_entrada->duration());
        return;
    }
    auto* opacidade = new QGraphicsOpacityEffect(this);
    opacidade->setOpacity(0);
    // The widget owns the effect and deletes it when the fade ends, so the handler below looks it
    // up each time and keeps no pointer to it.
    setGraphicsEffect(opacidade);
    connect(_entrada, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect()))
            e->setOpacity(v.toReal());
    });
    // Drawn straight once faded in: the effect would cost a copy of every frame.
    connect(_entrada, &QVariantAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    _entrada->start();
}

void CamadaOrvi::hideEvent(QHideEvent* evento) {
    QWidget::hideEvent(evento);
    // A hidden overlay has no need to see the application's events; the next show installs the
    // filter again.
    if (_filtrando) {
        qApp->removeEventFilter(this);
        _filtrando = false;
    }
}

// Every mouse event stops here: a tap on the backdrop does nothing.
void CamadaOrvi::mousePressEvent(QMouseEvent* evento) {
    evento->accept();
}
void CamadaOrvi::mouseReleaseEvent(QMouseEvent* evento) {
    evento->accept();
}
void CamadaOrvi::mouseDoubleClickEvent(QMouseEvent* evento) {
    evento->accept();
}
void CamadaOrvi::wheelEvent(QWheelEvent* evento) {
    // Accepted so that the screen beneath does not scroll.
    evento->accept();
}
