/*
 * Draws a screen's text and icons in palette colours. Each widget keeps a pointer to a member of
 * Cores instead of a colour, so it looks the colour up afresh in whatever palette is in force.
 * TextoDeTela pushes the result into its QLabel and repeats that on theme events; the paragraph
 * and the icon look it up while painting. The paragraph derives its height and its drawing from
 * the same line breaking, so the two agree.
 */
#include "telas/comum/texto_de_tela.h"

#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/tema.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

TextoDeTela::TextoDeTela(Dados dados, QWidget* pai) : QLabel(pai), m_dados(std::move(dados)) {
    setTextFormat(Qt::PlainText);
    setText(m_dados.texto);
    setWordWrap(m_dados.quebra);
    if (m_dados.quebra)
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    lerTema();
}

// The chosen colour replaces the style's own before the style is applied. The monospaced font is
// set last, because aplicar would otherwise put the style's font back over it.
void TextoDeTela::lerTema() {
    const Cores& c = Tema::de(this);
    EstiloDeTexto estilo = Tipografia::de(c)[m_dados.papel];
    estilo.cor = c.*m_dados.cor;
    estilo.aplicar(this);
    if (m_dados.mono)
        setFont(fonteDosControles(*m_dados.mono, m_dados.pesoMono, true));
}

bool TextoDeTela::event(QEvent* e) {
    if (temaPodeTerMudado(e))
        lerTema();
    return QLabel::event(e);
}

ParagrafoDeTela::ParagrafoDeTela(Dados dados, QWidget* pai)
    : QWidget(pai), m_dados(std::move(dados)) {
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
    m_fonte = Tipografia::de(Tema::de(this))[m_dados.papel].fonte();
}

qreal ParagrafoDeTela::passo() const {
    // Rounded up so that lines advance by whole pixels: 13 px times 1.5 is 19.5, which becomes 20.
    return std::ceil(pixelsDaFonte(m_fonte) * m_dados.alturaDaLinha);
}

QStringList ParagrafoDeTela::linhasEm(int largura) const {
    QStringList linhas;
    for (const QString& bloco : m_dados.texto.split(u'\n')) {
        QTextLayout layout(bloco, m_fonte);
        QTextOption opcao;
        opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opcao);
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            // A width of zero or less is raised to 1, so the layout still gets a positive width.
            l.setLineWidth(std::max(1, largura));
            linhas << bloco.mid(l.textStart(), l.textLength());
        }
        layout.endLayout();
        if (bloco.isEmpty())
            linhas << QString();
    }
    return linhas;
}

int ParagrafoDeTela::heightForWidth(int largura) const {
    return int(linhasEm(largura).size() * passo());
}

QSize ParagrafoDeTela::sizeHint() const {
    const int largura = QFontMetrics(m_fonte).horizontalAdvance(m_dados.texto);
    return {std::min(largura, 480), heightForWidth(std::min(largura, 480))};
}

QSize ParagrafoDeTela::minimumSizeHint() const {
    return {40, int(passo())};
}

void ParagrafoDeTela::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(m_fonte);
    p.setPen(Tema::de(this).*m_dados.cor);
    const QFontMetricsF m(m_fonte);
    const qreal h = passo();
    // The first baseline, with the font's box centred in its line: for a step of 20, a height of
    // 16 and an ascent of 12, y is 2 + 12 = 14.
    qreal y = (h - m.height()) / 2 + m.ascent();
    for (const QString& linha : linhasEm(width())) {
        p.drawText(QPointF(0, y), linha.trimmed().isEmpty() ? QString() : linha);
        y += h;
    }
}

bool ParagrafoDeTela::event(QEvent* e) {
    if (temaPodeTerMudado(e)) {
        m_fonte = Tipografia::de(Tema::de(this))[m_dados.papel].fonte();
        // The new font may break the lines elsewhere, so the layout must ask for the height again
        // besides the repaint.
        updateGeometry();
        update();
    }
    return QWidget::event(e);
}

IconeDeTela::IconeDeTela(QIcon icone, int lado, TextoDeTela::Cor cor, QWidget* pai)
    : QWidget(pai), m_icone(std::move(icone)), m_cor(cor) {
    setFixedSize(lado, lado);
    // Read once so that this view is told of its holder's palette changes.
    Tema::de(this);
}

void IconeDeTela::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    pintarIcone(p, m_icone, QRectF(rect()), Tema::de(this).*m_cor);
}
