#include "conferencia.h"

#include "nucleo/cores.h"
#include "nucleo/textos.h"
#include "ui/controles/aurora.h"
#include "ui/conversa/texto_de_bloco.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGraphicsEffect>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QTextEdit>
#include <QTextItem>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const char* const kLegenda = "legendaDaGaleria";

// One run of text as a widget drew it, in the picture's coordinates.
struct TextoGravado {
    QPointer<QWidget> vista;
    QString texto;
    QFont fonte;
    QRectF caixa;        // the run's advance box: what lies behind it is its background
    QRectF tinta;        // where its glyphs are
    QRectF recorte;      // the painter's clip, when it had one
    QList<QColor> cores; // a solid pen's colour, or a gradient's stops
    qreal opacidade = 1;
    int ordem = 0;
};

// Something a widget filled: what it covers of the texts drawn before it.
struct Preenchimento {
    QPointer<QWidget> vista;
    QRectF caixa;
    int ordem = 0;
};

// A paint engine that draws nothing and notes what was drawn where: the texts with their pen,
// and the areas filled, in the order they came.
class Gravador : public QPaintEngine {
public:
    Gravador() : QPaintEngine(QPaintEngine::AllFeatures) {}

    std::vector<TextoGravado> textos;
    std::vector<Preenchimento> preenchimentos;
    QPoint deslocamento; // where the window being drawn lies in the picture

    bool begin(QPaintDevice*) override {
        m_caneta = QPen();
        m_pincel = QBrush();
        m_opacidade = 1;
        m_matriz = QTransform();
        return true;
    }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& s) override {
        const DirtyFlags f = s.state();
        if (f & DirtyPen)
            m_caneta = s.pen();
        if (f & DirtyBrush)
            m_pincel = s.brush();
        if (f & DirtyOpacity)
            m_opacidade = s.opacity();
        if (f & DirtyTransform)
            m_matriz = s.transform();
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        const QString texto = item.text();
        if (texto.trimmed().isEmpty() || m_caneta.style() == Qt::NoPen)
            return;
        TextoGravado t;
        t.vista = vistaAtual();
        t.texto = texto;
        t.fonte = item.font();
        t.caixa = mapear(
            QRectF(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        t.tinta = mapear(QFontMetricsF(item.font()).tightBoundingRect(texto).translated(p));
        if (painter() && painter()->hasClipping())
            t.recorte = mapear(painter()->clipBoundingRect());
        const QBrush pincel = m_caneta.brush();
        if (const QGradient* g = pincel.gradient()) {
            for (const QGradientStop& parada : g->stops())
                t.cores << parada.second;
        } else if (pincel.style() == Qt::SolidPattern) {
            t.cores << pincel.color();
        }
        t.opacidade = m_opacidade;
        t.ordem = m_ordem++;
        textos.push_back(std::move(t));
    }

    void drawRects(const QRectF* r, int n) override {
        for (int i = 0; i < n; ++i)
            preencher(r[i], false);
    }
    void drawRects(const QRect* r, int n) override {
        for (int i = 0; i < n; ++i)
            preencher(QRectF(r[i]), false);
    }
    void drawEllipse(const QRectF& r) override { preencher(r, false); }
    void drawPath(const QPainterPath& caminho) override {
        preencher(caminho.boundingRect(), false);
    }
    void drawPolygon(const QPointF* pontos, int n, PolygonDrawMode modo) override {
        if (modo == PolylineMode)
            return;
        preencher(QPolygonF(QList<QPointF>(pontos, pontos + n)).boundingRect(), false);
    }
    void drawPolygon(const QPoint* pontos, int n, PolygonDrawMode modo) override {
        if (modo == PolylineMode)
            return;
        preencher(QPolygonF(QPolygon(QList<QPoint>(pontos, pontos + n))).boundingRect(), false);
    }
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { preencher(r, true); }
    void drawImage(const QRectF& r, const QImage&, const QRectF&,
                   Qt::ImageConversionFlags) override {
        preencher(r, true);
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap&, const QPointF&) override {
        preencher(r, true);
    }

private:
    QWidget* vistaAtual() const {
        // The painter keeps the widget it was opened on while its output comes here.
        return painter() ? dynamic_cast<QWidget*>(painter()->device()) : nullptr;
    }
    QRectF mapear(const QRectF& r) const { return m_matriz.mapRect(r).translated(deslocamento); }
    void preencher(const QRectF& r, bool imagem) {
        if (!imagem && (m_pincel.style() == Qt::NoBrush ||
                        (m_pincel.style() == Qt::SolidPattern && m_pincel.color().alpha() == 0)))
            return;
        if (m_opacidade <= 0)
            return;
        preenchimentos.push_back({vistaAtual(), mapear(r), m_ordem++});
    }

    QPen m_caneta;
    QBrush m_pincel;
    qreal m_opacidade = 1;
    QTransform m_matriz;
    int m_ordem = 0;
};

// A paint device of the window's size and resolution whose painting goes to the recorder.
class Dispositivo : public QPaintDevice {
public:
    Dispositivo(QWidget* modelo, Gravador* gravador) : m_modelo(modelo), m_gravador(gravador) {}
    QPaintEngine* paintEngine() const override { return m_gravador; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return m_modelo->width();
        case PdmHeight:
            return m_modelo->height();
        case PdmWidthMM:
            return m_modelo->widthMM();
        case PdmHeightMM:
            return m_modelo->heightMM();
        case PdmNumColors:
            return m_modelo->colorCount();
        case PdmDepth:
            return m_modelo->depth();
        case PdmDpiX:
            return m_modelo->logicalDpiX();
        case PdmDpiY:
            return m_modelo->logicalDpiY();
        case PdmPhysicalDpiX:
            return m_modelo->physicalDpiX();
        case PdmPhysicalDpiY:
            return m_modelo->physicalDpiY();
        case PdmDevicePixelRatio:
            return int(m_modelo->devicePixelRatio());
        case PdmDevicePixelRatioScaled:
            return int(m_modelo->devicePixelRatioF() * QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QWidget* m_modelo;
    Gravador* m_gravador;
};

double luminancia(QRgb c) {
    const auto canal = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * canal(qRed(c)) + 0.7152 * canal(qGreen(c)) + 0.0722 * canal(qBlue(c));
}

QRgb sobre(const QColor& frente, qreal alfa, QRgb fundo) {
    const auto mistura = [alfa](int a, int b) {
        return int(std::lround(a * alfa + b * (1 - alfa)));
    };
    return qRgb(mistura(frente.red(), qRed(fundo)), mistura(frente.green(), qGreen(fundo)),
                mistura(frente.blue(), qBlue(fundo)));
}

int distancia(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// The dominant colour of the pixels around and behind a text that are not its own: the most
// frequent of coarse colour bins, averaged over that bin. Pixels near the text's colour are left
// out, unless they are most of the area: then the text is about the colour of its background.
std::optional<QRgb> fundoDe(const QImage& foto, const QRect& area, QRgb tinta) {
    const auto dominante = [&](bool semATinta) -> std::optional<QRgb> {
        QHash<int, std::array<qint64, 4>> caixas;
        qint64 contados = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto* linha = reinterpret_cast<const QRgb*>(foto.constScanLine(y));
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb c = linha[x];
                if (semATinta && distancia(c, tinta) < 40)
                    continue;
                auto& s = caixas[(qRed(c) >> 4) << 8 | (qGreen(c) >> 4) << 4 | (qBlue(c) >> 4)];
                s[0] += qRed(c);
                s[1] += qGreen(c);
                s[2] += qBlue(c);
                ++s[3];
                ++contados;
            }
        }
        if (contados * 2 < qint64(area.width()) * area.height() / (semATinta ? 1 : 2))
            return std::nullopt;
        const std::array<qint64, 4>* melhor = nullptr;
        for (const auto& s : caixas)
            if (!melhor || s[3] > (*melhor)[3])
                melhor = &s;
        const qint64 n = (*melhor)[3];
        return qRgb(int((*melhor)[0] / n), int((*melhor)[1] / n), int((*melhor)[2] / n));
    };
    if (const auto fundo = dominante(true))
        return fundo;
    return dominante(false);
}

QString nomeDaCor(QRgb c) {
    return u"#%1"_s.arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// A widget as the report names it: its class, its object name or its nearest named ancestor's,
// and the text drawn.
QString descrever(QWidget* w, const QString& texto) {
    QString nome = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) {
        nome += u'#' + w->objectName();
    } else {
        for (QWidget* a = w->parentWidget(); a; a = a->parentWidget())
            if (!a->objectName().isEmpty()) {
                nome += u" in "_s + QString::fromLatin1(a->metaObject()->className()) + u'#' +
                        a->objectName();
                break;
            }
    }
    QString t = texto.simplified();
    if (t.size() > 48)
        t = t.left(47) + u'…';
    return nome + u" \""_s + t + u'"';
}

bool ehLegenda(QWidget* w) {
    for (; w; w = w->parentWidget())
        if (w->property(kLegenda).toBool())
            return true;
    return false;
}

bool ehAncestral(const QWidget* a, const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (w == a)
            return true;
    return false;
}

// Where a widget shows within the picture (`visivel`), and the part of it beyond which its
// text counts as cut (`limite`): the same, except that a scrolling area's viewport lets its
// content run past it in the direction it scrolls.
struct Area {
    QRectF visivel;
    QRectF limite;
    bool rola = false; // inside content that scrolls
};

Area areaDe(QWidget* w, QWidget* raiz, QPoint deslocamento) {
    constexpr qreal infinito = 1e7;
    QRectF visivel(-infinito, -infinito, 2 * infinito, 2 * infinito);
    QRectF limite = visivel;
    // Once inside content that scrolls along an axis, what lies past the viewport and its
    // ancestors along it is out of sight, not cut.
    bool rolaX = false, rolaY = false;
    for (QWidget* a = w; a; a = a->parentWidget()) {
        const QRectF r(QRectF(a->mapTo(a->window(), QPoint(0, 0)) + deslocamento, a->size()));
        visivel &= r;
        if (auto* rolagem = qobject_cast<QAbstractScrollArea*>(a->parentWidget());
            rolagem && rolagem->viewport() == a) {
            rolaX = rolaX || rolagem->horizontalScrollBar()->maximum() > 0;
            rolaY = rolaY || rolagem->verticalScrollBar()->maximum() > 0;
        }
        QRectF corte = r;
        if (rolaX)
            corte.setLeft(-infinito), corte.setRight(infinito);
        if (rolaY)
            corte.setTop(-infinito), corte.setBottom(infinito);
        limite &= corte;
        if (a == raiz || a->isWindow())
            break;
    }
    return {visivel, limite, rolaX || rolaY};
}

// How far `dentro` runs out of `fora`, per side, over a pixel of slack for antialiasing.
QString quantoSai(const QRectF& dentro, const QRectF& fora) {
    constexpr qreal folga = 1.0;
    QStringList lados;
    if (dentro.right() > fora.right() + folga)
        lados << u"%1 px right"_s.arg(std::ceil(dentro.right() - fora.right()));
    if (dentro.left() < fora.left() - folga)
        lados << u"%1 px left"_s.arg(std::ceil(fora.left() - dentro.left()));
    if (dentro.bottom() > fora.bottom() + folga)
        lados << u"%1 px below"_s.arg(std::ceil(dentro.bottom() - fora.bottom()));
    if (dentro.top() < fora.top() - folga)
        lados << u"%1 px above"_s.arg(std::ceil(fora.top() - dentro.top()));
    return lados.join(u", "_s);
}

// The table's texts that end a phrase with an ellipsis of their own ("Escolher…"): drawn so,
// they are whole.
const QStringList& textosComReticencias() {
    static QHash<QString, QStringList> porIdioma;
    QStringList& lista = porIdioma[T::idioma];
    if (lista.isEmpty()) {
        for (const QString& t : T::tabela(T::idioma))
            if (t.contains(u'…'))
                lista << t;
        lista << u"…"_s;
    }
    return lista;
}

// The views made to shorten their text with an ellipsis to the room they are given, each used
// where the design cuts a text so: the screens' one- or few-line texts, the usage statement's
// and the plan's labels, the step details and captions that keep to a number of lines, the skill
// cards, a message's attached file, the updater's notices.
bool cortaDeProposito(const QWidget* w) {
    static const QSet<QString> classes{u"_Texto"_s,
                                       u"TextoCortado"_s,
                                       u"RotuloCortado"_s,
                                       u"TextoDigitando"_s,
                                       u"TextoLimitado"_s,
                                       u"camada_orvi_detalhe::TextoLimitado"_s,
                                       u"CartaoDeHabilidade"_s,
                                       u"_ArquivoDaBolha"_s};
    if (classes.contains(QString::fromLatin1(w->metaObject()->className())))
        return true;
    // A list's rows, whose paths and names the design cuts.
    return qobject_cast<QAbstractItemView*>(w->parentWidget()) != nullptr;
}

bool reticenciasDoTexto(QWidget* w, const QString& desenhado) {
    const QString ate = desenhado.left(desenhado.indexOf(u'…') + 1).trimmed();
    if (auto* l = qobject_cast<QLabel*>(w); l && l->text().contains(ate))
        return true;
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text().contains(ate))
        return true;
    if (auto* e = qobject_cast<QLineEdit*>(w);
        e && (e->text().contains(ate) || e->placeholderText().contains(ate)))
        return true;
    // A text editor draws through its viewport.
    if (auto* e = qobject_cast<QPlainTextEdit*>(w->parentWidget());
        e && e->toPlainText().contains(ate))
        return true;
    if (auto* e = qobject_cast<QTextEdit*>(w->parentWidget());
        e && (e->toPlainText().contains(ate) || e->placeholderText().contains(ate)))
        return true;
    if (auto* t = qobject_cast<TextoDeBloco*>(w); t && t->toPlainText().contains(ate))
        return true;
    for (const QString& t : textosComReticencias())
        if (t.contains(ate))
            return true;
    return false;
}

qreal opacidadeDosEfeitos(QWidget* w, const QHash<QWidget*, qreal>& efeitos) {
    qreal o = 1;
    for (; w; w = w->parentWidget())
        o *= efeitos.value(w, 1.0);
    return o;
}

// Whether a text colour over a background is a pair the palette gives: faint text, or a
// signal colour's text (green, amber, red, blue, and the violet of sub-agent steps), on the page
// or a surface, bare or under a soft tint of a signal colour; white on the brand gradient or on
// the blue fill.
bool parDaPaleta(QRgb frente, QRgb fundo, const Cores& c) {
    constexpr int tolFrente = 3, tolFundo = 6;
    const QList<QColor> bases{c.fundo, c.fundoElevado, c.superficie, c.superficieAlta};
    const QList<QColor> tons{c.verde, c.ambar, c.vermelho, c.azul, QColor::fromRgb(0xFF7C5CFF)};
    const QList<QColor> suaves{c.verdeSuave, c.ambarSuave, c.vermelhoSuave, c.azulSuave};
    const auto sobreUmaBase = [&] {
        for (const QColor& b : bases) {
            if (distancia(fundo, b.rgb()) <= tolFundo)
                return true;
            // A soft fill: a signal colour, or a soft colour of the palette, at up to about a
            // fifth of its strength (twice the soft colour's own).
            for (const QColor& tom : tons)
                for (int i = 1; i <= 30; ++i)
                    if (distancia(fundo, sobre(tom, i / 100.0, b.rgb())) <= tolFundo)
                        return true;
            for (const QColor& suave : suaves)
                for (int i = 1; i <= 20; ++i)
                    if (distancia(fundo, sobre(suave, suave.alphaF() * i / 10.0, b.rgb())) <=
                        tolFundo)
                        return true;
        }
        return false;
    };
    if (distancia(frente, c.texto3.rgb()) <= tolFrente)
        return sobreUmaBase();
    for (const QColor& tom : tons)
        if (distancia(frente, tom.rgb()) <= tolFrente)
            return sobreUmaBase();
    if (distancia(frente, qRgb(255, 255, 255)) <= tolFrente) {
        // A chosen segment: white on the blue fill.
        if (distancia(fundo, c.azul.rgb()) <= tolFundo)
            return true;
        const auto& a = Aurora::cores();
        for (int i = 0; i <= 64; ++i) {
            const qreal t = i / 64.0;
            const QColor& de = t <= 0.52 ? a[0] : a[1];
            const QColor& para = t <= 0.52 ? a[1] : a[2];
            const qreal u = t <= 0.52 ? t / 0.52 : (t - 0.52) / 0.48;
            if (distancia(fundo, sobre(para, u, de.rgb())) <= 2 * tolFundo)
                return true;
        }
    }
    return false;
}

} // namespace

double razaoDeContraste(QRgb a, QRgb b) {
    const double la = luminancia(a), lb = luminancia(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void marcarComoLegenda(QWidget* w) {
    w->setProperty(kLegenda, true);
}

QList<Achado> conferirTextos(QWidget* raiz, const QImage& foto, const Cores& cores) {
    // Effects draw their widget through a picture of their own, out of the recorder's sight:
    // off while it records, their opacity folded into the colours.
    QHash<QWidget*, qreal> opacidades;
    QList<QPointer<QGraphicsEffect>> desligados;
    QList<QWidget*> todos = raiz->findChildren<QWidget*>();
    todos.prepend(raiz);
    for (QWidget* w : todos) {
        QGraphicsEffect* e = w->graphicsEffect();
        if (!e || !e->isEnabled())
            continue;
        if (auto* o = qobject_cast<QGraphicsOpacityEffect*>(e))
            opacidades.insert(w, o->opacity());
        e->setEnabled(false);
        desligados << e;
    }

    Gravador gravador;
    Dispositivo dispositivo(raiz, &gravador);
    raiz->render(&dispositivo, QPoint(), QRegion(),
                 QWidget::DrawWindowBackground | QWidget::DrawChildren);
    // Popups over the window, where the picture shows them.
    QList<QWidget*> janelas{raiz};
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == raiz || !w->isVisible() || !(w->windowFlags() & Qt::Popup))
            continue;
        gravador.deslocamento = raiz->mapFromGlobal(w->mapToGlobal(QPoint(0, 0)));
        Dispositivo d(w, &gravador);
        w->render(&d, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        janelas << w;
    }
    for (const auto& e : desligados)
        if (e)
            e->setEnabled(true);

    const QImage imagem = foto.convertToFormat(QImage::Format_RGB32);
    const QRectF quadro(imagem.rect());
    QList<Achado> achados;
    QSet<QString> vistos;
    const auto achar = [&](Achado::Tipo tipo, QWidget* w, const QString& texto,
                           const QString& detalhe) {
        Achado a{tipo, descrever(w, texto), detalhe};
        const QString chave = QString::number(int(tipo)) + a.vista + a.detalhe;
        if (!vistos.contains(chave)) {
            vistos.insert(chave);
            achados << a;
        }
    };
    for (const TextoGravado& t : gravador.textos) {
        QWidget* w = t.vista;
        if (!w || ehLegenda(w))
            continue;
        QWidget* janela = w->window();
        const QPoint deslocamento =
            janela == raiz ? QPoint() : raiz->mapFromGlobal(janela->mapToGlobal(QPoint(0, 0)));
        const Area area = areaDe(w, janela, deslocamento);
        const QRectF tinta = t.tinta.isEmpty() ? t.caixa : t.tinta;

        // What another widget filled over it afterwards: an overlay over the whole window
        // (a dialog's backdrop, a popup) hides it on purpose; anything else covers it.
        bool sobOverlay = false;
        QString cobertoPor;
        for (const Preenchimento& p : gravador.preenchimentos) {
            if (p.ordem < t.ordem || !p.vista || p.vista == w || ehAncestral(p.vista, w))
                continue;
            // Only where the filling widget shows: content scrolled under a viewport's edge is
            // clipped there, not painted over what lies beside the viewport.
            QRectF caixa = p.caixa;
            if (p.vista->window() == raiz)
                caixa &= areaDe(p.vista, raiz, QPoint()).visivel;
            const QRectF sobra = caixa & tinta;
            if (sobra.width() < 1.5 || sobra.height() < 1.5)
                continue;
            const bool janelaInteira =
                p.vista->window() != raiz ||
                p.caixa.width() * p.caixa.height() >= 0.6 * quadro.width() * quadro.height();
            if (janelaInteira) {
                sobOverlay = true;
                break;
            }
            if (cobertoPor.isEmpty())
                cobertoPor = descrever(p.vista, QString()).chopped(3);
        }
        if (sobOverlay)
            continue;
        if ((area.visivel & tinta).isEmpty() && !(area.limite & tinta).isEmpty())
            continue; // scrolled out of sight

        // Cut: past its widget or an ancestor that does not scroll, past the painter's clip
        // where it shows, under another widget, or shortened with an ellipsis. A view that
        // clips its painter to the part exposed ends a row scrolled partly out of sight at the
        // viewport's edge: out of sight there, not cut.
        QString corte = quantoSai(tinta, area.limite);
        if (corte.isEmpty() && !t.recorte.isNull())
            corte = quantoSai(tinta & area.visivel, t.recorte);
        if (qobject_cast<QLineEdit*>(w))
            corte.clear(); // a line edit scrolls its text
        if (!corte.isEmpty())
            achar(Achado::Tipo::corte, w, t.texto, u"clipped: "_s + corte);
        // Content that scrolls passes under what floats over it (the request box over the
        // conversation) and comes out from under it.
        if (!cobertoPor.isEmpty() && !area.rola)
            achar(Achado::Tipo::corte, w, t.texto, u"covered by "_s + cobertoPor);
        if (t.texto.contains(u'…') && !cortaDeProposito(w) && !reticenciasDoTexto(w, t.texto))
            achar(Achado::Tipo::corte, w, t.texto, u"elided"_s);

        // Contrast of an enabled widget's text over the dominant colour behind it.
        if (!w->isEnabled() || t.cores.isEmpty())
            continue;
        const QRect amostra =
            (t.caixa.adjusted(-2, -2, 2, 2) & area.visivel & quadro).toAlignedRect() &
            imagem.rect();
        if (amostra.width() < 2 || amostra.height() < 2)
            continue;
        const qreal alfa = t.opacidade * opacidadeDosEfeitos(w, opacidades);
        const std::optional<QRgb> fundo = fundoDe(imagem, amostra, t.cores.first().rgb());
        if (!fundo)
            continue;
        double pior = 21;
        QRgb piorCor = 0;
        for (const QColor& c : t.cores) {
            const QRgb frente = sobre(c, c.alphaF() * alfa, *fundo);
            const double r = razaoDeContraste(frente, *fundo);
            if (r < pior)
                pior = r, piorCor = frente;
        }
        const QFontInfo info(t.fonte);
        const qreal px = t.fonte.pixelSize() > 0 ? t.fonte.pixelSize() : info.pixelSize();
        const bool grande = px >= 18 || (t.fonte.weight() >= QFont::Bold && px >= 14);
        const double minimo = grande ? 3.0 : 4.5;
        if (pior < minimo)
            achar(parDaPaleta(piorCor, *fundo, cores) ? Achado::Tipo::paleta
                                                      : Achado::Tipo::contraste,
                  w, t.texto,
                  u"%1:1 < %2:1 (%3 over %4, %5 px%6)"_s.arg(pior, 0, 'f', 2)
                      .arg(minimo, 0, 'f', 1)
                      .arg(nomeDaCor(piorCor), nomeDaCor(*fundo))
                      .arg(px)
                      .arg(t.fonte.weight() >= QFont::Bold ? u" bold"_s : QString()));
    }
    Q_UNUSED(janelas);
    return achados;
}
