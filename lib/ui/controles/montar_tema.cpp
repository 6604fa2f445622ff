#include "ui/controles/montar_tema.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QToolTip>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kUnbounded = u"Unbounded"_s;
const QString kGeist = u"Geist"_s;

// Letter spacing tightens with size: more for the display face, a touch for the text face.
EstiloDeTexto estilo(const QString& familia, qreal tamanho, int peso, qreal altura,
                     const QColor& cor) {
    const qreal fator = familia == kUnbounded ? -0.035 : -0.005;
    return EstiloDeTexto{familia, tamanho, peso, altura, fator * tamanho, cor};
}

Tipografia _tipografia(const Cores& cores) {
    const QColor& t = cores.texto;
    const QColor& t2 = cores.texto2;
    return Tipografia{{
        estilo(kUnbounded, 32, 500, 1.15, t), // display, small
        estilo(kUnbounded, 26, 500, 1.15, t), // headline, medium
        estilo(kUnbounded, 21, 500, 1.15, t), // headline, small
        estilo(kUnbounded, 17, 500, 1.15, t), // title, large
        estilo(kGeist, 15, 600, 1.35, t),     // title, medium
        estilo(kGeist, 13.5, 600, 1.35, t),   // title, small
        estilo(kGeist, 15, 400, 1.55, t),     // body, large
        estilo(kGeist, 14, 400, 1.55, t),     // body, medium
        estilo(kGeist, 12.5, 400, 1.5, t2),   // body, small
        estilo(kGeist, 14, 500, 1.2, t),      // label, large
        estilo(kGeist, 13, 500, 1.2, t),      // label, medium
        estilo(kGeist, 11.5, 400, 1.2, t2),   // label, small
    }};
}

QColor comAlfa(QColor cor, qreal fator) {
    cor.setAlphaF(cor.alphaF() * fator);
    return cor;
}

QString css(const QColor& c) {
    return u"rgba(%1, %2, %3, %4)"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Scrollbars: an 8-pixel thumb 2 pixels from the edge, so the bar is 12 wide.
constexpr int kEspessuraDoPolegar = 8;
constexpr int kMargemDoPolegar = 2;

// What Qt keeps in the style rather than in the palette or the style sheet.
class EstiloDoTema : public QProxyStyle {
public:
    EstiloDoTema(int tamanhoDoIcone, int esperaDaDica)
        : QProxyStyle(QStyleFactory::create(u"Fusion"_s)), m_icone(tamanhoDoIcone),
          m_esperaDaDica(esperaDaDica) {}

    int pixelMetric(PixelMetric metrica, const QStyleOption* opcao,
                    const QWidget* widget) const override {
        switch (metrica) {
        case PM_SmallIconSize:
        case PM_ButtonIconSize:
        case PM_ToolBarIconSize:
        case PM_ListViewIconSize:
        case PM_TabBarIconSize:
            return m_icone;
        case PM_ScrollBarExtent:
            return kEspessuraDoPolegar + 2 * kMargemDoPolegar;
        default:
            return QProxyStyle::pixelMetric(metrica, opcao, widget);
        }
    }

    int styleHint(StyleHint dica, const QStyleOption* opcao, const QWidget* widget,
                  QStyleHintReturn* volta) const override {
        if (dica == SH_ToolTip_WakeUpDelay)
            return m_esperaDaDica;
        return QProxyStyle::styleHint(dica, opcao, widget, volta);
    }

private:
    int m_icone;
    int m_esperaDaDica;
};

QString folhaDeEstilo(const Cores& c) {
    const QColor fundoDaDica = c.escuro ? c.superficieAlta : c.texto;
    const QColor textoDaDica = c.escuro ? c.texto : c.fundo;
    const QString polegar = css(comAlfa(c.linhaForte, 0.7));
    // An 8-pixel radius on an 8-pixel thumb is a fully round end; Qt does not clamp radii
    // to half the size as browsers do, so the effective value is written.
    const QString raio = QString::number(kEspessuraDoPolegar / 2);
    const QString margem = QString::number(kMargemDoPolegar);
    return QStringList{
        // Dividers: one pixel of `linha`, taking no further space.
        u"QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { border: none; background-color: %1; }"_s
            .arg(css(c.linha)),
        u"QFrame[frameShape=\"4\"] { min-height: 1px; max-height: 1px; }"_s,
        u"QFrame[frameShape=\"5\"] { min-width: 1px; max-width: 1px; }"_s,
        // Hover takes the raised background; a press adds no highlight of its own.
        u"QAbstractItemView::item:hover, QToolButton:hover, QToolButton:pressed, QMenu::item:selected { background-color: %1; }"_s
            .arg(css(c.fundoElevado)),
        u"QToolTip { background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 4px 8px; }"_s
            .arg(css(fundoDaDica), css(textoDaDica), css(c.linha)),
        u"QScrollBar { background: transparent; border: none; margin: 0px; }"_s,
        u"QScrollBar::handle { background-color: %1; border-radius: %2px; margin: %3px; }"_s.arg(
            polegar, raio, margem),
        u"QScrollBar::handle:vertical { min-height: 24px; }"_s,
        u"QScrollBar::handle:horizontal { min-width: 24px; }"_s,
        u"QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }"_s,
        u"QScrollBar::add-page, QScrollBar::sub-page { background: none; }"_s,
        u"QProgressBar { background-color: %1; border: none; border-radius: 3px; min-height: 6px; color: transparent; }"_s
            .arg(css(c.superficieAlta)),
        u"QProgressBar::chunk { background-color: %1; border-radius: 3px; }"_s.arg(css(c.azul)),
    }
        .join(u'\n');
}

} // namespace

qreal pontosDePixels(qreal pixels) {
    const QScreen* tela = QGuiApplication::primaryScreen();
    const qreal dpi = tela ? tela->logicalDotsPerInchY() : 96.0;
    return pixels * 72.0 / dpi;
}

qreal pixelsDaFonte(const QFont& fonte) {
    if (fonte.pixelSize() > 0)
        return fonte.pixelSize();
    const QScreen* tela = QGuiApplication::primaryScreen();
    const qreal dpi = tela ? tela->logicalDotsPerInchY() : 96.0;
    return fonte.pointSizeF() * dpi / 72.0;
}

QFont EstiloDeTexto::fonte() const {
    QFont f;
    f.setFamilies({familia});
    f.setPointSizeF(pontosDePixels(tamanho));
    f.setWeight(static_cast<QFont::Weight>(peso));
    f.setLetterSpacing(QFont::AbsoluteSpacing, espacamento);
    return f;
}

void EstiloDeTexto::aplicar(QWidget* alvo) const {
    alvo->setFont(fonte());
    QPalette p = alvo->palette();
    p.setColor(QPalette::WindowText, cor);
    p.setColor(QPalette::Text, cor);
    alvo->setPalette(p);
}

const Tipografia& Tipografia::de(const Cores& cores) {
    static const Tipografia escura = _tipografia(Cores::escuras());
    static const Tipografia clara = _tipografia(Cores::claras());
    return &cores == &Cores::claras() ? clara : escura;
}

QPalette paletaDe(const Cores& c) {
    QPalette p;
    p.setColor(QPalette::Window, c.fundo);
    p.setColor(QPalette::WindowText, c.texto);
    p.setColor(QPalette::Base, c.superficie);
    p.setColor(QPalette::AlternateBase, c.superficieAlta);
    p.setColor(QPalette::Text, c.texto);
    p.setColor(QPalette::PlaceholderText, c.texto3);
    p.setColor(QPalette::Button, c.superficie);
    p.setColor(QPalette::ButtonText, c.texto);
    p.setColor(QPalette::BrightText, c.escuro ? QColor::fromRgba(0xFF06070B) : Qt::white);
    // Frames and bevels: raised surfaces light, outlines mid, strong outlines dark.
    p.setColor(QPalette::Light, c.superficieAlta);
    p.setColor(QPalette::Midlight, c.fundoElevado);
    p.setColor(QPalette::Mid, c.linha);
    p.setColor(QPalette::Dark, c.linhaForte);
    p.setColor(QPalette::Shadow, c.linhaForte);
    // Selection: translucent blue under text that keeps its colour. Qt draws the text cursor
    // in the text colour; there is no role for a cursor colour of its own.
    p.setColor(QPalette::Highlight, comAlfa(c.azul, 0.28));
    p.setColor(QPalette::HighlightedText, c.texto);
    p.setColor(QPalette::Link, c.azul);
    p.setColor(QPalette::LinkVisited, c.destaque);
    p.setColor(QPalette::ToolTipBase, c.escuro ? c.superficieAlta : c.texto);
    p.setColor(QPalette::ToolTipText, c.escuro ? c.texto : c.fundo);
    for (const QPalette::ColorRole papel :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, papel, c.texto3);
    return p;
}

TemaDoQt montarTema(const Cores& c) {
    TemaDoQt t;
    t.escuro = c.escuro;
    t.paleta = paletaDe(c);
    const Tipografia& tipos = Tipografia::de(c);
    t.fonte = tipos[PapelDeTexto::corpoMedio].fonte();
    const QColor sobrePrimaria = c.escuro ? QColor::fromRgba(0xFF06070B) : QColor(Qt::white);
    t.esquema = EsquemaDeCores{c.azul,
                               sobrePrimaria,
                               QColor::fromRgba(0xFF19D3A2),
                               QColor::fromRgba(0xFF06070B),
                               c.vermelho,
                               sobrePrimaria,
                               c.superficie,
                               c.texto,
                               c.superficieAlta,
                               c.linha,
                               c.linhaForte};
    t.folhaDeEstilo = folhaDeEstilo(c);
    t.corDoIcone = c.texto2;
    t.fonteDaDica = estilo(kGeist, 12.5, 400, 1.5, t.paleta.color(QPalette::ToolTipText)).fonte();
    return t;
}

void aplicarTema(QApplication& app, const TemaDoQt& tema) {
    // The style first: setting it resets the palette to the style's own.
    QApplication::setStyle(
        new EstiloDoTema(tema.tamanhoDoIcone, static_cast<int>(tema.esperaDaDica.count())));
    QApplication::setPalette(tema.paleta);
    QApplication::setFont(tema.fonte);
    QToolTip::setPalette(tema.paleta);
    QToolTip::setFont(tema.fonteDaDica);
    app.setStyleSheet(tema.folhaDeEstilo);
}
