/*
 * Shared painting, focus and motion helpers for the controls. Colour mixing and the box painter
 * are plain functions, and the focus ring is drawn through the box painter. The Tab stop search
 * walks layouts and children recursively, gathering its result in one search record. Everything
 * that moves asks semMovimento when it starts, not while it runs, so a change of that setting
 * takes effect at the next start.
 */
#include "ui/controles/controle.h"

#include "ui/controles/montar_tema.h"
#include "ui/controles/tema.h"

#include <QAbstractScrollArea>
#include <QGraphicsDropShadowEffect>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

QEasingCurve curvaDosControles() {
    QEasingCurve curva(QEasingCurve::BezierSpline);
    curva.addCubicBezierSegment(QPointF(0.2, 0.7), QPointF(0.2, 1.0), QPointF(1, 1));
    return curva;
}

std::chrono::milliseconds duracaoPara(QWidget* contexto, std::chrono::milliseconds duracao) {
    return semMovimento(contexto) ? std::chrono::milliseconds(0) : duracao;
}

QColor misturar(const QColor& de, const QColor& para, qreal t) {
    t = std::clamp<qreal>(t, 0, 1);
    // Premultiplied, so that a transparent end fades the colour instead of blending to black.
    const QColor a = de.toRgb(), b = para.toRgb();
    // Halfway from fully transparent to opaque white, alfa is 0.5 and each channel is (0 + 1 *
    // 0.5) / 0.5 = 1: white at half strength, not grey.
    const qreal alfa = a.alphaF() + (b.alphaF() - a.alphaF()) * t;
    // The channels are divided by alfa, so two transparent ends must leave here.
    if (alfa <= 0)
        return QColor(0, 0, 0, 0);
    auto canal = [&](qreal ca, qreal cb) {
        return std::clamp<qreal>((ca * a.alphaF() + (cb * b.alphaF() - ca * a.alphaF()) * t) / alfa,
                                 0, 1);
    };
    return QColor::fromRgbF(canal(a.redF(), b.redF()), canal(a.greenF(), b.greenF()),
                            canal(a.blueF(), b.blueF()), alfa);
}

QColor comOpacidade(QColor cor, qreal alfa) {
    // Scales the alpha the colour already has: 0.5 with an `alfa` of 0.35 gives 0.175.
    cor.setAlphaF(cor.alphaF() * alfa);
    return cor;
}

QFont fonteDosControles(qreal tamanho, int peso, bool mono) {
    EstiloDeTexto e;
    e.familia = mono ? QStringLiteral("Geist Mono") : QStringLiteral("Geist");
    e.tamanho = tamanho;
    e.peso = peso;
    return e.fonte();
}

void pintarCaixa(QPainter& p, const QRectF& caixa, qreal raio, const QColor& fundo,
                 const QColor& borda, qreal largura) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const bool comBorda = borda.alpha() > 0 && largura > 0;
    // A pen paints half its width on either side of the path, so the path moves in by that half: a
    // line of 2 runs at 1 from the edge and covers 0 to 2. The radius is not reduced to match.
    const qreal m = comBorda ? largura / 2 : 0;
    QPainterPath forma;
    forma.addRoundedRect(caixa.adjusted(m, m, -m, -m), raio, raio);
    if (fundo.alpha() > 0)
        p.fillPath(forma, fundo);
    if (comBorda) {
        p.setPen(QPen(borda, largura));
        p.setBrush(Qt::NoBrush);
        p.drawPath(forma);
    }
    p.restore();
}

void pintarAnelDeFoco(QPainter& p, const QRectF& caixa, qreal raio, const Cores& c) {
    // The line of 2 ends 1 unit short of a fill drawn in by recuoDoAnel (3).
    pintarCaixa(p, caixa, raio, Qt::transparent, c.azul, 2);
}

bool anelPeloMotivo(Qt::FocusReason motivo) {
    return motivo != Qt::MouseFocusReason;
}

namespace {
// A scroll area whose viewport holds views (a page, a list of messages), unlike a text or an
// item view, which draws its own content.
bool _areaDeVistas(const QWidget* w) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(w);
    if (!area)
        return false;
    const QObjectList& filhos = area->viewport()->children();
    return std::any_of(filhos.cbegin(), filhos.cend(),
                       [](const QObject* o) { return o->isWidgetType(); });
}

struct _Busca {
    QList<QWidget*> saida;
    // A widget in a layout is normally also among its parent's children; this keeps the second
    // encounter from listing it again.
    QSet<QWidget*> vistos;
    OpcoesDeParadas opcoes;
};

void _paradasPeloLayout(QWidget* w, bool paiPorMostrar, _Busca& b);

// Looks through nested layouts, but not into the layouts of the widgets they hold.
bool _noLayout(const QLayout* l, const QWidget* w) {
    if (!l)
        return false;
    for (int i = 0; i < l->count(); ++i) {
        QLayoutItem* item = l->itemAt(i);
        if (item->widget() == w || (item->layout() && _noLayout(item->layout(), w)))
            return true;
    }
    return false;
}

void _paradasPeloLayout(QLayout* l, bool porMostrar, _Busca& b) {
    for (int i = 0; i < l->count(); ++i) {
        QLayoutItem* item = l->itemAt(i);
        if (QWidget* w = item->widget())
            _paradasPeloLayout(w, porMostrar, b);
        else if (QLayout* dentro = item->layout())
            _paradasPeloLayout(dentro, porMostrar, b);
    }
}

// `w` under a parent that is shown, or about to be (`paiPorMostrar`).
void _paradasPeloLayout(QWidget* w, bool paiPorMostrar, _Busca& b) {
    if (b.vistos.contains(w))
        return;
    bool porMostrar = false;
    if (!w->isVisible()) {
        if (!b.opcoes.tambemPorMostrar)
            return;
        // Put into the layout of a shown view, Qt shows it on the next pass of the event loop;
        // inside a view about to show, it shows with it unless hidden on purpose.
        const bool escondido = w->isHidden();
        // isHidden() is also true for a new widget nobody has shown yet; the attribute tells that
        // apart from an explicit hide(). Left out are widgets hidden on purpose, new ones neither
        // in their parent's layout nor under a parent about to show, and ones not hidden
        // themselves whose parent is not about to show.
        const bool deProposito = escondido && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
        if (deProposito ||
            (escondido && !paiPorMostrar && !_noLayout(w->parentWidget()->layout(), w)) ||
            (!escondido && !paiPorMostrar))
            return;
        porMostrar = true;
    }
    b.vistos.insert(w);
    // A scroll area of views is no stop (it would show nothing): its views are. A disabled
    // control may have given up its Tab stop until enabled again.
    const bool parada =
        w->isEnabled() ? bool(w->focusPolicy() & Qt::TabFocus) : b.opcoes.tambemDesligadas;
    if (parada && !w->focusProxy() && !_areaDeVistas(w))
        b.saida << w;
    // Layout items go before the other children, which fixes the order of the stops; the loop
    // after it then adds only what the layout did not reach.
    if (QLayout* l = w->layout())
        _paradasPeloLayout(l, porMostrar, b);
    for (QObject* o : w->children())
        if (o->isWidgetType() && !static_cast<QWidget*>(o)->isWindow())
            _paradasPeloLayout(static_cast<QWidget*>(o), porMostrar, b);
}
} // namespace

QList<QWidget*> paradasPeloLayout(QWidget* raiz, OpcoesDeParadas opcoes) {
    // The root has to be visible even with `tambemPorMostrar`, which applies only to what is
    // inside it.
    if (!raiz || !raiz->isVisible())
        return {};
    _Busca b{.saida = {}, .vistos = {}, .opcoes = opcoes};
    _paradasPeloLayout(raiz, false, b);
    return b.saida;
}

void definirBrilho(QWidget* w, bool ligado, qreal abaixo, qreal desfoque) {
    // Only a drop shadow counts as the glow: another kind of effect survives switching off, but is
    // replaced on switching on, as a widget has one effect at a time. A kept glow ignores new
    // `abaixo` and `desfoque` values.
    auto* atual = qobject_cast<QGraphicsDropShadowEffect*>(w->graphicsEffect());
    if (!ligado) {
        if (atual)
            w->setGraphicsEffect(nullptr);
        return;
    }
    if (atual)
        return;
    auto* brilho = new QGraphicsDropShadowEffect(w);
    brilho->setColor(comOpacidade(QColor::fromRgba(0xFF2F7BFF), 0.35));
    brilho->setOffset(0, abaixo);
    brilho->setBlurRadius(desfoque);
    w->setGraphicsEffect(brilho);
}

bool temaPodeTerMudado(const QEvent* e) {
    return e->type() == EventoDeTema::tipo() || e->type() == QEvent::ParentChange ||
           e->type() == QEvent::Polish;
}

QVariantAnimation* animacaoEmLaco(QObject* dono, qreal fim, std::chrono::milliseconds periodo) {
    auto* a = new QVariantAnimation(dono);
    a->setStartValue(0.0);
    a->setEndValue(fim);
    a->setDuration(int(periodo.count()));
    // -1 loops until stopped.
    a->setLoopCount(-1);
    return a;
}

QVariantAnimation* novoGiro(QWidget* vista, std::chrono::milliseconds duracao) {
    auto* giro = animacaoEmLaco(vista, 360.0, duracao);
    QObject::connect(giro, &QVariantAnimation::valueChanged, vista, qOverload<>(&QWidget::update));
    return giro;
}

void girar(QVariantAnimation*& giro, QWidget* vista) {
    if (semMovimento(vista))
        return;
    if (!giro)
        giro = novoGiro(vista);
    // Has no effect on a spinner already turning, so repeated calls do not jump the angle back to
    // 0.
    giro->start();
}

Transicao::Transicao(QWidget* vista, std::chrono::milliseconds duracao)
    : QObject(vista), m_vista(vista), m_duracao(duracao) {}

void Transicao::irPara(qreal alvo) {
    const auto duracao = duracaoPara(m_vista, m_duracao);
    // Stopped first, or a move still running would go on overwriting the value set below.
    if (m_animacao)
        m_animacao->stop();
    // qFuzzyCompare is relative and of no use against 0, so both sides are shifted by 1.
    if (duracao.count() <= 0 || qFuzzyCompare(1 + m_valor, 1 + alvo)) {
        m_valor = alvo;
        if (m_vista)
            m_vista->update();
        return;
    }
    if (!m_animacao) {
        m_animacao = new QVariantAnimation(this);
        m_animacao->setEasingCurve(curvaDosControles());
        connect(m_animacao, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_valor = v.toReal();
            if (m_vista)
                m_vista->update();
        });
    }
    m_animacao->setDuration(int(duracao.count()));
    // A move cut short goes on from where it stands: turned back at 0.4, it runs from 0.4 to 0,
    // over the full duration.
    m_animacao->setStartValue(m_valor);
    m_animacao->setEndValue(alvo);
    m_animacao->start();
}
