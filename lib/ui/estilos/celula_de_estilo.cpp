/*
 * Draws one selectable style card, with its thumbnail, name and optional zoom button, and the
 * larger reference picture of a style. The card takes its fixed size from the family string and
 * then requests the thumbnail; receber decodes the reply and sets the state that paintEvent draws
 * from. A click runs the callbacks in m_dados, while definirSelecionado lets the owner set the
 * mark. ReferenciaDeEstilo follows the same path of loading, state and repaint, but its height
 * depends on the picture, so it also renews its geometry when loading ends.
 */
#include "ui/estilos/galeria_estilos.h"

#include "nucleo/textos.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/imagem_da_rede.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/tema.h"
#include "ui/controles/texto_de_fora.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBuffer>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qreal kRaioDaCelula = 14;
// Both the border's pen width and the inset of the picture, so the size sums and the painting move
// together.
constexpr int kBorda = 2;
constexpr int kTamanhoDoAmpliar = 32;

QFont _fonteDoNome() {
    return fonteDosControles(13, 600);
}

// A cell reached with the keyboard scrolls into view in the strip or grid that holds it (in
// the strip, the cells beyond it are then made).
void _mostrarNaRolagem(QWidget* celula) {
    for (QWidget* w = celula->parentWidget(); w; w = w->parentWidget())
        if (auto* rolagem = qobject_cast<QScrollArea*>(w)) {
            // With zero margins the nearest scroll area moves just far enough; scroll areas
            // further out stay where they are.
            rolagem->ensureWidgetVisible(celula, 0, 0);
            return;
        }
}

// The round zoom button over a thumbnail: black at 55 % with a white magnifier.
class _BotaoAmpliar : public QAbstractButton {
public:
    explicit _BotaoAmpliar(QWidget* pai) : QAbstractButton(pai) {
        setFixedSize(kTamanhoDoAmpliar, kTamanhoDoAmpliar);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Enter clicks at once; other keys, Space among them, keep the press and release handling
        // of QAbstractButton.
        if (!apertarComEnter(this, e))
            QAbstractButton::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override {
        QAbstractButton::focusInEvent(e);
        // The parent is the cell, so focus on the button brings the whole cell into view.
        _mostrarNaRolagem(parentWidget());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, isDown() ? 178 : 140));
        p.drawEllipse(rect());
        if (hasFocus()) {
            p.setPen(QPen(Tema::de(this).azul, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        const qreal lado = 19;
        pintarIcone(p, Icones::ampliar(),
                    QRectF((width() - lado) / 2, (height() - lado) / 2, lado, lado), Qt::white);
    }
};

// A picture decoded `largura` pixels wide, keeping its proportions: the reader scales while
// decoding, so the full-size picture never sits in memory.
QImage _decodificar(const QByteArray& bytes, int largura) {
    // QBuffer takes a non-const array, which this implicitly shared copy provides; it has to
    // outlive the reader.
    QByteArray copia = bytes;
    QBuffer buffer(&copia);
    buffer.open(QIODevice::ReadOnly);
    QImageReader leitor(&buffer);
    const QSize original = leitor.size();
    if (original.isValid() && original.width() > 0) {
        // The height follows the proportions and is at least 1, so a very flat picture keeps a
        // row: at 292 wide, 1200 x 1800 is read as 292 x 438.
        leitor.setScaledSize(QSize(
            largura,
            std::max(1, int(std::lround(qreal(largura) * original.height() / original.width())))));
        return leitor.read();
    }
    // When the size is not known before decoding, the picture is read whole and then scaled. A
    // failed read is returned as the null image.
    const QImage img = leitor.read();
    return img.isNull() ? img : img.scaledToWidth(largura, Qt::SmoothTransformation);
}

// The part of `imagem` that fills `alvo` once scaled, cut evenly on the longer side.
QRectF _recorteParaPreencher(const QImage& imagem, const QSizeF& alvo) {
    // The larger ratio makes the picture cover both sides. For 300 x 600 in 146 x 225 the ratios
    // are 0.487 and 0.375, so about 300 x 462 of the source is shown, starting 69 down. The sides
    // are divisors, so the image must not be null.
    const qreal escala = std::max(alvo.width() / imagem.width(), alvo.height() / imagem.height());
    const QSizeF visto(alvo.width() / escala, alvo.height() / escala);
    return QRectF(
        QPointF((imagem.width() - visto.width()) / 2, (imagem.height() - visto.height()) / 2),
        visto);
}

// Qt announces a checkable button as a check box; a cell is a button that shows whether it
// is selected.
class _CelulaAcessivel : public QAccessibleWidget {
public:
    explicit _CelulaAcessivel(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<QAbstractButton*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<QAbstractButton*>(widget())->isChecked();
        return s;
    }
    // A press is the one action offered, and it goes through click(), so it emits the same signal
    // as a mouse click.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& acao) override {
        if (acao == pressAction())
            static_cast<QAbstractButton*>(widget())->click();
    }
};

// Answers for the cell's class alone; null leaves other objects to Qt's remaining factories.
QAccessibleInterface* _fabricaAcessivel(const QString& classe, QObject* objeto) {
    if (classe == u"CelulaDeEstilo"_s && objeto && objeto->isWidgetType())
        return new _CelulaAcessivel(static_cast<QWidget*>(objeto));
    return nullptr;
}

} // namespace

// Returns true when it clicked, so that callers pass the key on only otherwise. Keypad Enter
// carries the keypad modifier, which is therefore allowed; a key held down does not click again.
bool apertarComEnter(QAbstractButton* botao, QKeyEvent* e) {
    if ((e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) ||
        (e->modifiers() & ~Qt::KeypadModifier) || e->isAutoRepeat() || !botao->isEnabled())
        return false;
    botao->click();
    return true;
}

// Any type but "site" gets the width of apps and games; alturaDaImagemDe splits the types the same
// way.
int CelulaDeEstilo::larguraDe(const QString& tipo) {
    return tipo == u"site"_s ? 240 : 150;
}

int CelulaDeEstilo::alturaDaImagemDe(const QString& tipo) {
    // Two thirds of the width for sites, one and a half times for apps and games.
    return tipo == u"site"_s ? 160 : 225;
}

// From the top: border, picture, gap, one line of name, gap, border. paintEvent places the name by
// the same sums.
int CelulaDeEstilo::alturaDe(const QString& tipo) {
    return kBorda + alturaDaImagemDe(tipo) + 7 + QFontMetrics(_fonteDoNome()).height() + 7 + kBorda;
}

CelulaDeEstilo::CelulaDeEstilo(Dados dados, QWidget* pai)
    : QAbstractButton(pai), m_dados(std::move(dados)) {
    // A local static is initialised once, so the factory is installed with the first cell and not
    // again for later ones.
    static const bool fabrica = (QAccessible::installFactory(_fabricaAcessivel), true);
    Q_UNUSED(fabrica);
    setCheckable(true);
    setChecked(m_dados.selecionado);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(_fonteDoNome());
    const QString nome = m_dados.modelo ? m_dados.modelo->nome(T::idioma) : T::x(u"modelo_auto"_s);
    // The label is the accessible name; it is drawn as plain text by paintEvent.
    setText(nomeParaMostrar(nome));
    // The size depends on the type and the name's font, not on the picture, so it is final here
    // and the zoom button can be placed from it.
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_dados.aoEscolher)
            m_dados.aoEscolher();
    });
    // As a child widget the button takes its own clicks, so zooming does not select the cell. In a
    // cell 150 wide it sits at x = 150 - 8 - 32 = 110.
    if (m_dados.aoAmpliar && m_dados.modelo) {
        m_ampliar = new _BotaoAmpliar(this);
        m_ampliar->move(width() - 8 - kTamanhoDoAmpliar, 8);
        const QString ampliar = T::x(u"modelo_ampliar"_s) + u": "_s + nomeParaMostrar(nome);
        m_ampliar->setToolTip(dicaComoTexto(ampliar));
        m_ampliar->setAccessibleName(ampliar);
        connect(m_ampliar, &QAbstractButton::clicked, this, [this] {
            if (m_dados.aoAmpliar)
                m_dados.aoAmpliar();
        });
    }
    // The automatic choice has no picture to fetch. It counts as ready while m_miniatura stays
    // null, which is why paintEvent tests modelo before the state.
    if (!m_dados.modelo) {
        m_estado = EstadoDaImagem::pronta;
        return;
    }
    m_imagem = new ImagemDaRede(Estilos::urlMiniatura(m_dados.tipo, m_dados.modelo->id), this);
    connect(m_imagem, &ImagemDaRede::chegou, this, &CelulaDeEstilo::receber);
    connect(m_imagem, &ImagemDaRede::falhou, this, [this] {
        m_estado = EstadoDaImagem::falhou;
        update();
        emit imagemMudou();
    });
    // Requested once both signals are connected, so that even an immediate answer would find its
    // listener.
    m_imagem->pedir();
}

void CelulaDeEstilo::receber(const QByteArray& bytes) {
    // Two image pixels for each logical pixel across the picture area: 2 * (150 - 4) = 292 for an
    // app, 2 * (240 - 4) = 472 for a site. The 4 is twice kBorda. Bytes that do not decode end as
    // a failed load.
    m_miniatura = _decodificar(bytes, int(std::lround(2.0 * (larguraDe(m_dados.tipo) - 4))));
    m_estado = m_miniatura.isNull() ? EstadoDaImagem::falhou : EstadoDaImagem::pronta;
    update();
    emit imagemMudou();
}

// setChecked does not emit clicked, so marking a cell from outside does not run aoEscolher and
// cannot feed back into the choice.
void CelulaDeEstilo::definirSelecionado(bool sim) {
    setChecked(sim);
    update();
}

QRect CelulaDeEstilo::areaDaImagem() const {
    return QRect(kBorda, kBorda, larguraDe(m_dados.tipo) - 2 * kBorda,
                 alturaDaImagemDe(m_dados.tipo));
}

QSize CelulaDeEstilo::sizeHint() const {
    return QSize(larguraDe(m_dados.tipo), alturaDe(m_dados.tipo));
}

bool CelulaDeEstilo::event(QEvent* e) {
    if (e->type() == EventoDeTema::tipo())
        update();
    // The reason for the focus is not looked at, so a click that gives focus also scrolls a
    // half-hidden cell into view.
    if (e->type() == QEvent::FocusIn)
        _mostrarNaRolagem(this);
    return QAbstractButton::event(e);
}

void CelulaDeEstilo::keyPressEvent(QKeyEvent* e) {
    if (!apertarComEnter(this, e))
        QAbstractButton::keyPressEvent(e);
}

void CelulaDeEstilo::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF caixa = QRectF(rect());
    QPainterPath forma;
    forma.addRoundedRect(caixa, kRaioDaCelula, kRaioDaCelula);
    p.fillPath(forma, c.superficieAlta);

    p.save();
    // The clip gives the picture the card's rounded upper corners; restore() lifts it before the
    // name and the border are drawn.
    p.setClipPath(forma);
    const QRect area = areaDaImagem();
    if (!m_dados.modelo) {
        p.fillRect(area, c.fundoElevado);
        const qreal lado = 40;
        // QRect::center() rounds down: for a picture 146 wide from x = 2 it gives 74 while the
        // middle is 75, hence the + 1.
        pintarIcone(
            p, Icones::varinha(),
            QRectF(area.center().x() + 1 - lado / 2, area.center().y() + 1 - lado / 2, lado, lado),
            c.texto2);
    } else if (m_estado == EstadoDaImagem::pronta) {
        // With a modelo, this state is set only after a successful decode, so the crop gets an
        // image with real sides.
        p.drawImage(QRectF(area), m_miniatura, _recorteParaPreencher(m_miniatura, area.size()));
    } else {
        p.fillRect(area, c.fundoElevado);
        if (m_estado == EstadoDaImagem::falhou) {
            const qreal lado = 28;
            pintarIcone(p, Icones::imagemRiscada(),
                        QRectF(area.center().x() + 1 - lado / 2, area.center().y() + 1 - lado / 2,
                               lado, lado),
                        c.texto3);
        }
    }
    p.restore();

    // The name, one line, cut with an ellipsis, as plain text.
    p.setFont(font());
    p.setPen(c.texto);
    // QRect::bottom() is the last row inside the area, so 1 is added before the gap: 226 + 1 + 7 =
    // 234 in an app cell.
    const QRect nome(8, area.bottom() + 1 + 7, width() - 16, QFontMetrics(font()).height());
    p.drawText(nome, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font()).elidedText(text(), Qt::ElideRight, nome.width()));

    // The border inside the edge; selected, blue with a soft blue ring inside it.
    const QColor borda = isChecked() ? c.azul : c.linha;
    // A pen is centred on its path: moved in by 1, the 2-wide line covers the outermost 2 pixels,
    // and the radius shrinks by the same 1.
    p.setPen(QPen(borda, kBorda));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(caixa.adjusted(1, 1, -1, -1), kRaioDaCelula - 1, kRaioDaCelula - 1);
    if (isChecked()) {
        // Centred 2.75 in and 1.5 wide, this ring spans 2 to 3.5, right against the inner edge of
        // the border.
        p.setPen(QPen(comOpacidade(c.azul, 0.35), 1.5));
        p.drawRoundedRect(caixa.adjusted(2.75, 2.75, -2.75, -2.75), kRaioDaCelula - 2.75,
                          kRaioDaCelula - 2.75);
    }
    // The keyboard's ring inside the border, apart from the selection's.
    if (hasFocus())
        pintarAnelDeFoco(p, caixa.adjusted(4, 4, -4, -4), kRaioDaCelula - 4, c);
}

ReferenciaDeEstilo::ReferenciaDeEstilo(const QString& endereco, QWidget* pai) : QWidget(pai) {
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth, and the picture's proportions would
    // not shape the space it gets.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    auto* imagem = new ImagemDaRede(endereco, this);
    connect(imagem, &ImagemDaRede::chegou, this, [this](const QByteArray& bytes) {
        // Kept at its full size, since the width it will be drawn at is up to the layout.
        m_imagem = QImage::fromData(bytes);
        _fim(m_imagem.isNull() ? EstadoDaImagem::falhou : EstadoDaImagem::pronta);
    });
    connect(imagem, &ImagemDaRede::falhou, this, [this] { _fim(EstadoDaImagem::falhou); });
    imagem->pedir();
}

// Every end of loading passes here. The state is set before updateGeometry because the size
// functions read it when the layout asks again.
void ReferenciaDeEstilo::_fim(EstadoDaImagem estado) {
    m_estado = estado;
    if (m_giro)
        m_giro->stop();
    updateGeometry();
    update();
    emit mudou();
}

int ReferenciaDeEstilo::heightForWidth(int largura) const {
    // A fixed height stands in until there is a picture; then 800 x 600 at a width of 400 gives
    // 300.
    if (m_estado != EstadoDaImagem::pronta || m_imagem.width() <= 0)
        return 160;
    return int(std::lround(qreal(largura) * m_imagem.height() / m_imagem.width()));
}

QSize ReferenciaDeEstilo::sizeHint() const {
    return QSize(400, heightForWidth(400));
}

QSize ReferenciaDeEstilo::minimumSizeHint() const {
    // A loaded picture shrinks to the space the dialog has left; the placeholders keep theirs.
    return QSize(0, m_estado == EstadoDaImagem::pronta ? 0 : 160);
}

void ReferenciaDeEstilo::showEvent(QShowEvent*) {
    // The spinner turns only while loading, and stands still under reduced motion.
    if (m_estado != EstadoDaImagem::carregando || m_giro || semMovimento(this))
        return;
    m_giro = novoGiro(this);
    m_giro->start();
}

void ReferenciaDeEstilo::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_estado == EstadoDaImagem::pronta) {
        // The picture is fitted whole, centred across and held to the top: 800 x 600 in a space of
        // 400 x 200 is drawn about 267 x 200, 67 from the left.
        const QSizeF tamanho = QSizeF(m_imagem.size()).scaled(size(), Qt::KeepAspectRatio);
        const QRectF alvo(QPointF((width() - tamanho.width()) / 2, 0), tamanho);
        QPainterPath forma;
        forma.addRoundedRect(alvo, 12, 12);
        p.setClipPath(forma);
        p.drawImage(alvo, m_imagem);
        return;
    }
    // Both placeholders stay in the top 160 pixels even if the widget is taller.
    const QRectF area(0, 0, width(), std::min(height(), 160));
    if (m_estado == EstadoDaImagem::falhou) {
        const qreal lado = 32;
        pintarIcone(p, Icones::imagemQuebrada(),
                    QRectF(area.center().x() - lado / 2, area.center().y() - lado / 2, lado, lado),
                    c.texto3);
        return;
    }
    const qreal lado = 20;
    const QRectF anel(area.center().x() - lado / 2, area.center().y() - lado / 2, lado, lado);
    p.setPen(QPen(comOpacidade(c.texto3, 0.3), 2.5));
    p.drawEllipse(anel);
    p.setPen(QPen(c.texto2, 2.5, Qt::SolidLine, Qt::RoundCap));
    // Without a spinner, as under reduced motion, the arc stays at angle 0.
    const qreal angulo = m_giro ? m_giro->currentValue().toReal() : 0;
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. 90 is the top,
    // subtracting the angle turns clockwise, and the negative span draws 100 degrees clockwise.
    p.drawArc(anel, int((90 - angulo) * 16), -100 * 16);
}
