#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>

struct Cores;
class QEvent;
class QPainter;
class QRectF;
class QVariantAnimation;
class QWidget;

// What the shared controls have in common: their transition curve, durations that reduced
// motion turns to 0, colour mixing and their fonts.

// Cubic(0.2, 0.7, 0.2, 1.0): quick start, long soft landing.
QEasingCurve curvaDosControles();
// `duracao`, or 0 when the desktop asks `contexto` for reduced motion.
std::chrono::milliseconds duracaoPara(QWidget* contexto, std::chrono::milliseconds duracao);

QColor misturar(const QColor& de, const QColor& para, qreal t);
QColor comOpacidade(QColor cor, qreal alfa);
// Geist (or Geist Mono) at a size in device-independent pixels and a CSS weight.
QFont fonteDosControles(qreal tamanho, int peso = 400, bool mono = false);

// A rounded box filling `caixa` with `fundo` and, when `borda` is not transparent, a border
// of `largura` drawn inside its edge. Antialiased.
void pintarCaixa(QPainter& p, const QRectF& caixa, qreal raio, const QColor& fundo,
                 const QColor& borda = QColor(0, 0, 0, 0), qreal largura = 1);

// The focus ring every control shows while the keyboard is on it: a 2-unit line in the
// palette's blue along the inside of `caixa`, rounded by `raio`. A control whose fill reaches
// its edge draws the fill `recuoDoAnel` further in while the ring shows, so that the ring
// stands apart from a fill of any colour (the blue gradient's included).
inline constexpr qreal recuoDoAnel = 3;
void pintarAnelDeFoco(QPainter& p, const QRectF& caixa, qreal raio, const Cores& c);
// Whether a view that got the focus for `motivo` shows its ring: for every reason but a click,
// as the ring tells a keyboard user where they are and would only be noise under the mouse.
bool anelPeloMotivo(Qt::FocusReason motivo);

// The Tab stops shown in `raiz` (itself included), in the order its layouts place them: a
// widget's layout items first, then its other children (overlays, views placed by hand) in
// the order they were made. Visible, enabled stops without a focus proxy; scroll areas of
// views (their views are the stops) and windows of their own (menus, dialogs) are left out.
// Unlike Qt's order, which is the order the widgets joined the window, it does not change
// when part of a view is built again.
struct OpcoesDeParadas {
    // Also the views about to show: put into the layout of a shown view since the last pass of
    // the event loop (Qt shows them on the next), and what they hold.
    bool tambemPorMostrar = false;
    // Also the views disabled for now, whatever their focus policy: a disabled control may
    // have given up its Tab stop until it is enabled again.
    bool tambemDesligadas = false;
};
QList<QWidget*> paradasPeloLayout(QWidget* raiz, OpcoesDeParadas opcoes = {});

// Puts the brand glow (0xFF2F7BFF at 35 %) below `w`, `abaixo` down with a blur of
// `desfoque`, or takes it away; an existing glow is kept.
void definirBrilho(QWidget* w, bool ligado, qreal abaixo, qreal desfoque);

// Whether `e` may have given the view another palette holder or another palette: a view that
// keeps colours in child widgets reads `Tema::de` again on it.
bool temaPodeTerMudado(const QEvent* e);

// An animation from 0 to `fim` over `periodo`, looping; owned by `dono` and not started.
QVariantAnimation* animacaoEmLaco(QObject* dono, qreal fim, std::chrono::milliseconds periodo);

// A spinner's turn: 0 to 360 degrees in `duracao`, looping, repainting `vista` at every step;
// owned by `vista` and not started.
QVariantAnimation* novoGiro(QWidget* vista,
                            std::chrono::milliseconds duracao = std::chrono::milliseconds(900));

// Starts the spinner `giro` of `vista`, made by novoGiro on first need; under reduced motion
// it is left as it is and the spinner stands still.
void girar(QVariantAnimation*& giro, QWidget* vista);

// A share from 0 to 1 that moves toward a target over a duration read when each move starts,
// repainting its view at every step; with a duration of 0 it jumps at once.
class Transicao : public QObject {
    Q_OBJECT
public:
    Transicao(QWidget* vista, std::chrono::milliseconds duracao);
    void irPara(qreal alvo);
    qreal valor() const { return m_valor; }
    // Read when the next move starts.
    void definirDuracao(std::chrono::milliseconds duracao) { m_duracao = duracao; }
    std::chrono::milliseconds duracao() const { return m_duracao; }

private:
    QPointer<QWidget> m_vista;
    std::chrono::milliseconds m_duracao;
    qreal m_valor = 0;
    QVariantAnimation* m_animacao = nullptr;
};
