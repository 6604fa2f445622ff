/*
 * Shows the sign-in screen and runs its three ways in: e-mail with password, the browser, and an
 * access key. The screen keeps the typed texts, the busy flags and the last error in its members,
 * and montarForma builds a fresh form from them after every change. An attempt checks its input,
 * marks the screen busy, rebuilds, and starts a detached coroutine on the session. When that ends,
 * _falhou or _semFalha turns the outcome into state and, on failure, into another rebuild. Since
 * the screen can be gone by then, the coroutines and the controls' actions reach it through a
 * QPointer.
 */
#include "telas/entrar/tela_entrar.h"

#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "nucleo/analytics.h"
#include "nucleo/config_remota.h"
#include "nucleo/erro_api.h"
#include "nucleo/implantacao.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "plataforma/abrir_endereco.h"
#include "ui/controles/aurora.h"
#include "ui/controles/botao.h"
#include "ui/controles/campo_texto.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/tema.h"

#include <QEnterEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::Literals::StringLiterals;

namespace {

// The widest the column gets; in a narrower window it shrinks with the page.
constexpr int kLarguraDaEntrada = 412;

QLabel* _rotuloDaEntrada(const QString& texto, bool quebra = true) {
    auto* l = new QLabel(texto);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(quebra);
    return l;
}

// A label in a typeface of its own, coloured from the palette on every change.
class _TextoDaEntrada : public QLabel {
public:
    using Cor = QColor Cores::*;
    // The colour is kept as a pointer to a member of Cores, so the same label can look it up again
    // in a new palette.
    _TextoDaEntrada(const QString& texto, QFont fonte, Cor cor, qreal alturaDaLinha = 1)
        : m_fonte(std::move(fonte)), m_cor(cor), m_alturaDaLinha(alturaDaLinha) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setText(texto);
        ler();
    }

protected:
    bool event(QEvent* e) override {
        if (temaPodeTerMudado(e))
            ler();
        return QLabel::event(e);
    }

private:
    void ler() {
        setFont(m_fonte);
        // Starts from the label's present palette and changes only the text colour, leaving its
        // other roles as they were.
        QPalette p = palette();
        p.setColor(QPalette::WindowText, Tema::de(this).*m_cor);
        setPalette(p);
    }
    QFont m_fonte;
    Cor m_cor;
    qreal m_alturaDaLinha;
};

// A sign-in form's column on `forma`, begun with its title and the text under it.
QVBoxLayout* _colunaDaForma(QWidget* forma, const QString& titulo, const QString& texto,
                            const Cores& c) {
    auto* v = new QVBoxLayout(forma);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // The palette holder `c` is needed only for the title's font here; both labels look up their
    // own colours.
    v->addWidget(new _TextoDaEntrada(titulo, Tipografia::de(c)[PapelDeTexto::tituloGrande].fonte(),
                                     &Cores::texto));
    v->addSpacing(6);
    v->addWidget(new _TextoDaEntrada(texto, fonteDosControles(13.5), &Cores::texto2, 1.5));
    v->addSpacing(20);
    return v;
}

// A 1-px line across the form.
class _Risco : public QWidget {
public:
    _Risco() {
        setObjectName(u"risco"_s);
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Tema::de(this).linha);
    }
};

// "ou" between two 1-px lines.
class _Ou : public QWidget {
public:
    _Ou() { setFixedHeight(20); }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont f = fonteDosControles(11.5);
        p.setFont(f);
        const QString ou = T::x(u"entrar_ou"_s);
        // The word's width plus 12 px of air on each side. In a form 360 wide with a word of 16,
        // the gap is 40 and starts at 160, so the lines run from 0 to 160 and from 200 to 360.
        const int largura = QFontMetrics(f).horizontalAdvance(ou) + 24;
        const int meio = height() / 2;
        const int esquerda = (width() - largura) / 2;
        p.fillRect(QRect(0, meio, esquerda, 1), c.linha);
        // This width is what remains after the left line and the gap, so an odd pixel lost in the
        // halving lands here and the line still reaches the edge.
        p.fillRect(QRect(esquerda + largura, meio, width() - esquerda - largura, 1), c.linha);
        p.setPen(c.texto3);
        p.drawText(QRect(esquerda, 0, largura, height()), Qt::AlignCenter, ou);
    }
};

// The error line: an error-outline icon of 15 px and the message, both red.
class _Erro : public QWidget {
public:
    // Both labels must exist before ler() runs, because it fills the icon and colours the text
    // through them.
    explicit _Erro(const QString& mensagem) {
        auto* linha = new QHBoxLayout(this);
        linha->setContentsMargins(0, 0, 0, 0);
        linha->setSpacing(7);
        m_icone = new QLabel;
        m_icone->setFixedSize(15, 15);
        m_texto = _rotuloDaEntrada(mensagem);
        m_texto->setObjectName(u"erro"_s);
        linha->addWidget(m_icone, 0, Qt::AlignTop);
        linha->addWidget(m_texto, 1);
        ler();
    }

protected:
    bool event(QEvent* e) override {
        if (temaPodeTerMudado(e))
            ler();
        return QWidget::event(e);
    }

private:
    void ler() {
        const Cores& c = Tema::de(this);
        // The pixmap is made in device pixels and then told its ratio, so the drawing below can
        // use the logical 15 by 15: at ratio 2 it holds 30 by 30 pixels. The icon is a picture in
        // a fixed colour, which is why a theme change has to draw it again.
        QPixmap px(15 * devicePixelRatio(), 15 * devicePixelRatio());
        px.setDevicePixelRatio(devicePixelRatio());
        px.fill(Qt::transparent);
        QPainter p(&px);
        pintarIcone(p, Icones::erro(), QRectF(0, 0, 15, 15), c.vermelho);
        // The painter lets go of the pixmap before the label takes it.
        p.end();
        m_icone->setPixmap(px);
        m_texto->setFont(fonteDosControles(13));
        QPalette pal = m_texto->palette();
        pal.setColor(QPalette::WindowText, c.vermelho);
        m_texto->setPalette(pal);
    }
    QLabel* m_icone;
    QLabel* m_texto;
};

// A text link: secondary colour, main colour and underlined while hovered, a hand pointer.
class _Link : public QAbstractButton {
public:
    _Link(const QString& texto, std::function<void()> aoTocar) {
        setText(texto);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        connect(this, &QAbstractButton::clicked, this, std::move(aoTocar));
        setFont(fonteDosControles(12.5));
        setAccessibleName(texto);
    }
    // Two pixels wider and four taller than the text, which leaves room for the underline below
    // the baseline.
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(text()) + 2, m.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        // Keyboard focus gets the same look as the pointer, so the link shows where Tab has
        // landed.
        const bool realce = underMouse() || hasFocus();
        p.setFont(font());
        p.setPen(realce ? c.texto : c.texto2);
        const QFontMetrics m(font());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (realce) {
            // For vertically centred text the baseline is at (height + ascent - descent) / 2, and
            // the line goes 2 px below it. With a height of 20, an ascent of 12 and a descent of 4
            // that is 14 + 2 = 16.
            const int y = (height() + m.ascent() - m.descent()) / 2 + 2;
            p.fillRect(QRect(0, y, m.horizontalAdvance(text()), 1), c.texto2);
        }
    }
    void enterEvent(QEnterEvent* e) override {
        // The colour and underline depend on underMouse(), so entering and leaving must each ask
        // for a repaint.
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        update();
        QAbstractButton::leaveEvent(e);
    }
};

// Google's button in Google's own light style, whatever the app's appearance.
class _BotaoGoogle : public QAbstractButton {
public:
    // An empty aoTocar means the button can't be used now: it is disabled, drawn faded and keeps
    // the arrow pointer. The function is tested for all of that before it is moved into the
    // connection, since a moved-from function no longer tells whether there was an action.
    _BotaoGoogle(const QString& texto, std::function<void()> aoTocar, bool esperando)
        : m_hover(new Transicao(this, std::chrono::milliseconds(160))), m_esperando(esperando) {
        setObjectName(u"google"_s);
        setText(texto);
        setAccessibleName(texto);
        setProperty("esperando", esperando);
        setFixedHeight(42);
        setFont(fonteDosControles(14, 500));
        setEnabled(bool(aoTocar));
        setCursor(aoTocar ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setFocusPolicy(Qt::StrongFocus);
        if (aoTocar)
            connect(this, &QAbstractButton::clicked, this, std::move(aoTocar));
        // Read from the resources once, when the first button is made, and shared by later ones,
        // as each form rebuild makes a new button. If the file can't be opened the array is empty
        // and the button simply has no mark.
        static const QByteArray marca = [] {
            QFile f(u":/assets/marca/google.svg"_s);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        m_marca.load(marca);
    }
    QSize sizeHint() const override { return {280, 42}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.6);
        // The hover transition's value, sent towards 1 on entering and 0 on leaving, blends the
        // two fills.
        const QColor fundo =
            misturar(QColor(0xFF, 0xFF, 0xFF), QColor::fromRgb(0xF1F3F4), m_hover->valor());
        pintarCaixa(p, QRectF(rect()), 11, fundo, QColor::fromRgb(0xDADCE0));
        const QColor tinta = QColor::fromRgb(0x3C4043);
        const QFontMetrics m(font());
        // What is left for the label after 16 px of padding on each side, the 17 px mark and the
        // 11 px gap: 220 at a width of 280. Longer labels are cut with an ellipsis, and a very
        // narrow button gives 0 rather than a negative width.
        const int espacoDoTexto = width() - 2 * 16 - 17 - 11;
        const QString rotulo = m.elidedText(text(), Qt::ElideRight, qMax(0, espacoDoTexto));
        const int largura = 17 + 11 + m.horizontalAdvance(rotulo);
        // Mark, gap and label are centred together as one block. At width 280 with a label of 100
        // the block is 128, so the mark starts at 76 and the text at 104.
        qreal x = (width() - largura) / 2.0;
        const QRectF caixaMarca(x, (height() - 17) / 2.0, 17, 17);
        if (m_esperando) {
            const qreal giro = m_giro ? m_giro->currentValue().toReal() : 0;
            p.setPen(QPen(tinta, 2, Qt::SolidLine, Qt::RoundCap));
            // drawArc counts in sixteenths of a degree, counter-clockwise, so the negative start
            // turns the three-quarter arc clockwise. The box is taken in by 1 px, half the pen's
            // width, to keep the stroke inside the mark's place.
            p.drawArc(caixaMarca.adjusted(1, 1, -1, -1), int(-giro * 16), 270 * 16);
        } else {
            m_marca.render(&p, caixaMarca);
        }
        x += 17 + 11;
        p.setPen(tinta);
        p.setFont(font());
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, rotulo);
        if (hasFocus()) {
            // Undoes the fading of a disabled button, so the ring is drawn at full strength.
            p.setOpacity(1);
            pintarAnelDeFoco(p, QRectF(rect()), 11, Tema::de(this));
        }
    }
    void enterEvent(QEnterEvent* e) override {
        // A disabled button does not light up, but leaving always returns the fill to rest, even
        // if the button was disabled while the pointer was over it.
        if (isEnabled())
            m_hover->irPara(1);
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        m_hover->irPara(0);
        QAbstractButton::leaveEvent(e);
    }
    void showEvent(QShowEvent* e) override {
        QAbstractButton::showEvent(e);
        // The spinner turns only while the button is shown; hiding stops it. m_giro stays null in
        // a button that never waited, hence the tests before it is used.
        if (m_esperando)
            girar(m_giro, this);
    }
    void hideEvent(QHideEvent* e) override {
        if (m_giro)
            m_giro->stop();
        QAbstractButton::hideEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // QAbstractButton itself clicks on Space; this adds Return and Enter. When disabled, the
        // key goes on to the base class.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && isEnabled()) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }

private:
    Transicao* m_hover;
    bool m_esperando;
    QSvgRenderer m_marca;
    QVariantAnimation* m_giro = nullptr;
};

// The card around a form: surface fill, 1-px line border, radius 18.
class _CartaoDaEntrada : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        pintarCaixa(p, QRectF(rect()), 18, c.superficie, c.linha);
    }
};

// The app symbol at 32 × 32.
QLabel* _simboloDaMarca() {
    auto* l = new QLabel;
    l->setFixedSize(32, 32);
    QPixmap px(u":/assets/marca/simbolo.png"_s);
    l->setPixmap(px.scaled(QSize(32, 32) * l->devicePixelRatio(), Qt::KeepAspectRatio,
                           Qt::SmoothTransformation));
    l->pixmap().setDevicePixelRatio(l->devicePixelRatio());
    return l;
}

QFont _fonteDaEntrada(const QString& familia, qreal px, int peso, qreal espacamento = 0) {
    QFont f(familia);
    // Sizes here are given in pixels but set in points, so they go through the conversion first.
    f.setPointSizeF(pontosDePixels(px));
    f.setWeight(QFont::Weight(peso));
    if (espacamento != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, espacamento);
    return f;
}

} // namespace

TelaEntrar::TelaEntrar(QWidget* pai) : QWidget(pai) {
    auto* rolagem = new QScrollArea(this);
    rolagem->setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own (it would show nothing): Tab scrolls to the control it reaches.
    rolagem->setFocusPolicy(Qt::NoFocus);
    rolagem->setWidgetResizable(true);
    // The page shows through: the band and the background are painted by the screen. No style
    // sheet of its own: one would keep the holder's palette from the scroll bar.
    rolagem->viewport()->setAutoFillBackground(false);
    auto* externo = new QVBoxLayout(this);
    externo->setContentsMargins(0, 0, 0, 0);
    externo->addWidget(rolagem);

    auto* pagina = new QWidget;
    rolagem->setWidget(pagina);
    // Must come after setWidget, which turns the automatic background fill on for the widget it
    // receives; set earlier, it would be undone and the page would cover the band painted by the
    // screen.
    pagina->setAutoFillBackground(false);
    rolagem->viewport()->setAutoFillBackground(false);
    auto* vertical = new QVBoxLayout(pagina);
    vertical->setContentsMargins(24, 40, 24, 40);
    vertical->addStretch(1);
    auto* linha = new QHBoxLayout;
    auto* coluna = new QWidget;
    coluna->setMaximumWidth(kLarguraDaEntrada);
    coluna->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    linha->addStretch(1);
    // The large factor gives the column nearly all the width until it reaches its maximum, and
    // then the two stretches share the rest. In a window 1048 wide the margins leave 1000, so the
    // column takes 412 and each side gets 294.
    linha->addWidget(coluna, 1000);
    linha->addStretch(1);
    vertical->addLayout(linha);
    vertical->addStretch(1);

    auto* lista = new QVBoxLayout(coluna);
    lista->setContentsMargins(0, 0, 0, 0);
    lista->setSpacing(0);
    auto* marca = new QHBoxLayout;
    marca->setSpacing(10);
    marca->addStretch(1);
    marca->addWidget(_simboloDaMarca());
    m_marca = new _TextoDaEntrada(ConfigRemota::atual().marca(),
                                  _fonteDaEntrada(u"Unbounded"_s, 23, 500, -0.8), &Cores::texto);
    m_marca->setWordWrap(false);
    marca->addWidget(m_marca);
    marca->addStretch(1);
    lista->addLayout(marca);
    lista->addSpacing(8);
    m_slogan = new _TextoDaEntrada(T::x(u"entrar_marca"_s),
                                   _fonteDaEntrada(u"Geist Mono"_s, 11.5, 400), &Cores::texto2);
    m_slogan->setAlignment(Qt::AlignHCenter);
    lista->addWidget(m_slogan);
    lista->addSpacing(22);

    m_cartao = new _CartaoDaEntrada;
    m_noCartao = new QVBoxLayout(m_cartao);
    m_noCartao->setContentsMargins(26, 26, 26, 24);
    lista->addWidget(m_cartao);
    // Comes last because the form is put into m_noCartao, which has to exist by then.
    montarForma();
}

void TelaEntrar::paintEvent(QPaintEvent*) {
    // The brand band across the top, fading out from 45 % of its height down.
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.fillRect(rect(), c.fundo);
    // Half the height of the screen, at most 320 px: a screen 500 tall gets a band of 250, one
    // 1000 tall gets 320.
    const QRectF faixa(0, 0, width(), qMin(320.0, height() * 0.5));
    // The band is composed in an image of its own because the fade below works on everything
    // already drawn; done straight on the screen it would wipe out the background too.
    QImage camada(faixa.size().toSize() * devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    camada.setDevicePixelRatio(devicePixelRatio());
    camada.fill(Qt::transparent);
    {
        QPainter q(&camada);
        q.fillRect(faixa, Aurora::comOpacidade(0.16).para(faixa));
        QLinearGradient sumir(0, 0, 0, faixa.height());
        sumir.setColorAt(0.45, QColor(0, 0, 0, 255));
        sumir.setColorAt(1, QColor(0, 0, 0, 0));
        // DestinationIn keeps the gradient already drawn only as far as the new fill is opaque.
        // The colour of `sumir` does not count, just its alpha: in a band of 320 px the gradient
        // is whole down to 144 px and gone at the bottom.
        q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        q.fillRect(faixa, sumir);
    }
    p.drawImage(QPointF(0, 0), camada);
}

bool TelaEntrar::event(QEvent* e) {
    if (temaPodeTerMudado(e))
        update();
    return QWidget::event(e);
}

// `texto` must be one of the screen's own members: the field starts with its value, and the
// connection keeps a reference to it and writes every edit back. That is how typed text survives a
// rebuild. The field named in m_campoDoErro gets just a space as its error, since the message
// itself appears once, in the error line under the fields.
CampoTexto* TelaEntrar::campo(const QString& nome, const QString& rotulo, QString& texto,
                              bool senha, bool mono, const QString& dica) {
    auto* c = new CampoTexto({.rotulo = rotulo,
                              .dica = dica,
                              .texto = texto,
                              .senha = senha,
                              .mono = mono,
                              .erro = m_campoDoErro == nome ? u" "_s : QString()});
    c->setObjectName(nome);
    c->controle()->setObjectName(nome + u"_linha"_s);
    connect(c->controle(), &QLineEdit::textChanged, this,
            [&texto](const QString& t) { texto = t; });
    // Runs from the event loop, once the new form is in the card, as the field has no window yet
    // while it is being built. end(false) puts the cursor after the text without selecting it, so
    // typing goes on where it was. The field is the timer's context, so the call is dropped if
    // another rebuild removes it first.
    if (m_focoEm == nome) {
        QTimer::singleShot(0, c->controle(), [l = c->controle()] {
            l->setFocus(Qt::OtherFocusReason);
            l->end(false);
        });
    }
    return c;
}

void TelaEntrar::montarForma() {
    ManterFoco foco(this);
    // The field with the focus keeps it across the rebuild.
    m_focoEm.clear();
    // The same form made again (busy, an error line) leaves the focus where the guard gives it
    // back; a form shown anew puts it in its first field.
    const bool nova = !m_forma || m_formaComChave != m_comChave;
    // The focused field has to be found before the old form is hidden, because hiding takes the
    // focus away.
    if (m_forma) {
        for (const QString& nome : {u"email"_s, u"senha"_s, u"chave"_s})
            if (auto* c = m_forma->findChild<CampoTexto*>(nome); c && c->controle()->hasFocus())
                m_focoEm = nome;
        m_forma->hide();
        m_forma->setParent(nullptr);
        // Deleted later, not here: the rebuild is often started by a button or field inside this
        // very form, whose signal is still being delivered. Detaching it first takes it out of the
        // card at once.
        m_forma->deleteLater();
    }
    // Uses m_focoEm, m_erro and the busy flags as they stand, so callers must have set them all
    // before calling montarForma.
    m_forma = m_comChave ? formaDaChave(nova) : formaDaConta(nova);
    m_formaComChave = m_comChave;
    m_noCartao->addWidget(m_forma);
}

// Builds the form for e-mail, password and browser sign-in from the members. `nova` is true when
// it replaces the other form or is the first one shown, and it only decides whether the e-mail
// field may take the focus.
QWidget* TelaEntrar::formaDaConta(bool nova) {
    const Cores& c = Tema::de(this);
    auto* forma = new QWidget;
    auto* v = _colunaDaForma(forma, T::x(u"entrar_titulo"_s), T::x(u"entrar_sub"_s), c);

    // While an attempt is running the sign-in buttons get an empty action, so a second attempt
    // can't be started from them. m_esperandoNavegador decides which one shows the wait: the
    // Google button for either browser route, the main button for the password.
    const bool livre = !m_ocupado;
    // The actions hold this guarded pointer instead of `this` and do nothing once the screen has
    // been destroyed.
    QPointer<TelaEntrar> eu(this);
    v->addWidget(
        new _BotaoGoogle(T::x(m_esperandoNavegador ? u"entrar_esperando"_s : u"entrar_google"_s),
                         livre ? std::function<void()>([eu] {
                             if (eu)
                                 eu->_peloNavegador(true);
                         })
                               : std::function<void()>(),
                         m_ocupado && m_esperandoNavegador));
    v->addSpacing(10);
    auto* navegador = new Botao(
        {.texto = T::x(u"entrar_navegador"_s),
         .aoTocar = livre ? std::function<void()>([eu] {
             if (eu)
                 eu->_peloNavegador(false);
         })
                          : std::function<void()>(),
         .tipo = TipoBotao::fantasma,
         .icone = Icones::deTraco("<path d='M14 4h6v6'/><path d='M20 4l-9 9'/>"
                                  "<path d='M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 "
                                  "1-1h5'/>"),
         .largo = true});
    navegador->setObjectName(u"navegador"_s);
    v->addWidget(navegador);
    v->addSpacing(14);
    v->addWidget(new _Ou);
    v->addSpacing(14);

    CampoTexto* email = campo(u"email"_s, T::x(u"email"_s), m_email, false, false, {});
    CampoTexto* senha = campo(u"senha"_s, T::x(u"senha"_s), m_senha, true, false, {});
    // Enter in the e-mail moves to the password; Enter in the password signs in.
    connect(email->controle(), &QLineEdit::returnPressed, senha,
            [l = senha->controle()] { l->setFocus(Qt::TabFocusReason); });
    connect(senha->controle(), &QLineEdit::returnPressed, this, [eu] {
        // The field can still send Enter during an attempt, so the busy flag is tested here as
        // well as through the buttons' empty actions.
        if (eu && !eu->m_ocupado)
            eu->_pelaConta();
    });
    if (nova && m_focoEm.isEmpty() && !m_ocupado)
        QTimer::singleShot(0, email->controle(), [l = email->controle()] {
            // By the time this runs the user may already be in a field. The e-mail takes the focus
            // only if nothing visible has it, or if what has it is not a line edit.
            if (!l->window()->focusWidget() || !l->window()->focusWidget()->isVisible() ||
                qobject_cast<QLineEdit*>(l->window()->focusWidget()) == nullptr)
                l->setFocus(Qt::OtherFocusReason);
        });
    v->addWidget(email);
    v->addSpacing(12);
    v->addWidget(senha);
    if (m_erro) {
        v->addSpacing(12);
        v->addWidget(new _Erro(*m_erro));
    }
    v->addSpacing(18);
    auto* entrar = new Botao({.texto = T::x(u"entrar"_s),
                              .aoTocar = livre ? std::function<void()>([eu] {
                                  if (eu)
                                      eu->_pelaConta();
                              })
                                               : std::function<void()>(),
                              .tipo = TipoBotao::aurora,
                              .carregando = m_ocupado && !m_esperandoNavegador,
                              .largo = true});
    entrar->setObjectName(u"entrar"_s);
    v->addWidget(entrar);
    v->addSpacing(16);

    auto* links = new QHBoxLayout;
    auto* criar = new _Link(T::x(u"entrar_criar"_s), [eu] {
        if (eu)
            eu->_abrirNoSite(u"/app/#/entrar?modo=criar"_s);
    });
    criar->setObjectName(u"criar"_s);
    auto* esqueci = new _Link(T::x(u"entrar_esqueci"_s), [eu] {
        if (eu)
            eu->_abrirNoSite(u"/app/#/entrar"_s);
    });
    esqueci->setObjectName(u"esqueci"_s);
    links->addWidget(criar);
    // Pushes the two links to opposite edges of the form.
    links->addStretch(1);
    links->addWidget(esqueci);
    v->addLayout(links);
    v->addSpacing(16);
    v->addWidget(new _Risco);
    v->addSpacing(14);
    auto* comChave = new _Link(T::x(u"entrar_chave_titulo"_s), [eu] {
        if (eu)
            eu->_mostrarChave(true);
    });
    comChave->setObjectName(u"comChave"_s);
    v->addWidget(comChave, 0, Qt::AlignHCenter);
    return forma;
}

// Builds the access key form in the same way, with a single field that hides its text and uses the
// monospaced face. Its hint shows the prefix _pelaChave will insist on, followed by an ellipsis.
QWidget* TelaEntrar::formaDaChave(bool nova) {
    auto* forma = new QWidget;
    auto* v = _colunaDaForma(forma, T::x(u"entrar_chave_titulo"_s), T::x(u"entrar_chave_texto"_s),
                             Tema::de(this));
    QPointer<TelaEntrar> eu(this);
    CampoTexto* chave = campo(u"chave"_s, T::x(u"entrar_chave_rotulo"_s), m_chave, true, true,
                              QString::fromUtf16(Implantacao::prefixoChaveAcesso) + u"…"_s);
    connect(chave->controle(), &QLineEdit::returnPressed, this, [eu] {
        if (eu && !eu->m_ocupado)
            eu->_pelaChave();
    });
    // On a form made again, `nova` is false and the field is focused by campo or by the guard in
    // montarForma instead.
    if (nova && m_focoEm.isEmpty())
        QTimer::singleShot(0, chave->controle(),
                           [l = chave->controle()] { l->setFocus(Qt::OtherFocusReason); });
    v->addWidget(chave);
    if (m_erro) {
        v->addSpacing(12);
        v->addWidget(new _Erro(*m_erro));
    }
    v->addSpacing(18);
    auto* entrar = new Botao({.texto = T::x(u"entrar"_s),
                              .aoTocar = !m_ocupado ? std::function<void()>([eu] {
                                  if (eu)
                                      eu->_pelaChave();
                              })
                                                    : std::function<void()>(),
                              .tipo = TipoBotao::aurora,
                              .carregando = m_ocupado,
                              .largo = true});
    entrar->setObjectName(u"entrar"_s);
    v->addWidget(entrar);
    v->addSpacing(10);
    auto* voltar = new Botao({.texto = T::x(u"voltar"_s),
                              .aoTocar =
                                  [eu] {
                                      if (eu)
                                          eu->_mostrarChave(false);
                                  },
                              .tipo = TipoBotao::fantasma,
                              .largo = true});
    voltar->setObjectName(u"voltar"_s);
    v->addWidget(voltar);
    return forma;
}

// The error line belongs to the form being left, so it is dropped. The typed texts stay in their
// members, so going back finds the fields as they were.
void TelaEntrar::_mostrarChave(bool comChave) {
    m_comChave = comChave;
    m_erro.reset();
    montarForma();
}

// Ends an attempt with an error, or refuses one before it starts. Both busy flags are cleared
// before the rebuild, or the new form would come up with its buttons still disabled. An empty
// `campo` shows the message without marking a field.
void TelaEntrar::_falhou(const QString& texto, std::optional<QString> campo) {
    m_ocupado = false;
    m_esperandoNavegador = false;
    m_erro = texto;
    m_campoDoErro = std::move(campo);
    montarForma();
}

// Called when a sign-in returned without throwing, which does not by itself mean the user is in.
// If the session is inside, the form is left as it is, still busy. Otherwise the attempt counts as
// failed, with the session's own text when it reports no network and a general session error when
// it does not.
void TelaEntrar::_semFalha() {
    const SessaoApp& sessao = SessaoApp::eu();
    if (sessao.estado() == EstadoSessao::dentro)
        return;
    _falhou(T::x(sessao.semRede() ? sessao.chaveDoSemRede() : u"erro_sessao"_s));
}

// Chooses the message by the error's code first and by the HTTP status only when no code matched.
// The order matters: a plain 401 blames the credentials, while an unread oversized answer with
// that status must be caught earlier.
QString TelaEntrar::_textoDoErro(const ErroApi& erro) {
    const QString& codigo = erro.codigo();
    if (codigo == u"credencial"_s)
        return T::x(u"entrar_erro_credencial"_s);
    if (codigo == u"campo"_s)
        return T::x(u"entrar_erro_campo"_s);
    // An answer too large may have the status 401: it was never read, so it says nothing of
    // the password.
    if (codigo == u"rede"_s || erro.grandeDemais())
        return T::x(chaveDoErroDoServico(erro));
    if (codigo == u"limite"_s)
        return T::x(u"erro_limite_tent"_s);
    if (erro.status() == 401)
        return T::x(u"entrar_erro_credencial"_s);
    return T::x(u"erro_geral"_s);
}

void TelaEntrar::_pelaConta() {
    // Only the e-mail is trimmed; spaces in a password may be part of it and are sent as typed.
    const QString email = m_email.trimmed();
    const QString senha = m_senha;
    if (email.isEmpty() || senha.isEmpty()) {
        // With both fields empty the e-mail is the one marked, being the first to fill in.
        _falhou(T::x(u"entrar_erro_campo"_s), email.isEmpty() ? u"email"_s : u"senha"_s);
        return;
    }
    // Busy is set before the rebuild and the rebuild comes before the task starts, so the form is
    // already locked if the attempt ends at once.
    m_ocupado = true;
    m_erro.reset();
    m_campoDoErro.reset();
    montarForma();
    rodarSolto(
        [](QPointer<TelaEntrar> eu, QString email, QString senha) -> QCoro::Task<> {
            std::optional<ErroApi> falha;
            bool outra = false;
            try {
                co_await SessaoApp::eu().entrar(email, senha);
            } catch (const ErroApi& e) {
                falha = e;
            } catch (const std::exception&) {
                outra = true;
            }
            if (falha) {
                // Recorded before the screen is checked, so a failure counts even when the user
                // has already left the screen.
                Analytics::evento(u"login_falhou"_s, {{u"codigo"_s, falha->codigo()}});
                if (eu)
                    eu->_falhou(_textoDoErro(*falha), falha->campo());
                co_return;
            }
            if (outra) {
                if (eu)
                    eu->_falhou(T::x(u"erro_geral"_s));
                co_return;
            }
            // The login event needs the session to be really inside, since the call can also
            // return without having signed in.
            if (SessaoApp::eu().estado() == EstadoSessao::dentro)
                Analytics::evento(u"login"_s, {{u"meio"_s, u"senha"_s}});
            if (eu)
                eu->_semFalha();
        }(this, email, senha),
        u"entrar: conta"_s);
}

// `google` chooses the route asked of the session and the name under which a success is recorded.
// The form waits in the same way for both.
void TelaEntrar::_peloNavegador(bool google) {
    m_ocupado = true;
    m_esperandoNavegador = true;
    m_erro.reset();
    montarForma();
    rodarSolto(
        [](QPointer<TelaEntrar> eu, bool google) -> QCoro::Task<> {
            std::optional<QString> falha;
            try {
                co_await SessaoApp::eu().entrarPeloNavegador(google);
            } catch (const ErroPrazo&) {
                // ErroPrazo gets the browser's own message with no detail; other failures get the
                // general text and a second line.
                falha = T::x(u"entrar_navegador_falhou"_s);
            } catch (const std::exception& e) {
                const Erro* erro = dynamic_cast<const Erro*>(&e);
                // The second line is the most specific text available: an Erro's detail, its code
                // if the detail is empty, or what() for any other exception. The full error also
                // goes to the diagnostic output on the next line.
                const QString proprio =
                    erro ? (erro->detalhe().isEmpty() ? erro->codigo() : erro->detalhe())
                         : QString::fromUtf8(e.what());
                imprimir(u"entrar pelo navegador falhou: "_s + textoDoErro(e));
                falha = T::x(u"erro_geral"_s) + u'\n' + proprio;
            }
            if (falha) {
                if (eu)
                    eu->_falhou(*falha);
                co_return;
            }
            if (SessaoApp::eu().estado() == EstadoSessao::dentro)
                Analytics::evento(u"login"_s, {{u"meio"_s, google ? u"google"_s : u"navegador"_s}});
            if (eu)
                eu->_semFalha();
        }(this, google),
        u"entrar: navegador"_s);
}

// Checks the key's shape before asking the service: it must start with the prefix and have at
// least 20 characters, prefix included. Surrounding spaces, common in pasted keys, are removed
// first and don't count. A key that fails is reported on its field without starting an attempt.
void TelaEntrar::_pelaChave() {
    const QString chave = m_chave.trimmed();
    const QString prefixo = QString::fromUtf16(Implantacao::prefixoChaveAcesso);
    if (!chave.startsWith(prefixo) || chave.size() < 20) {
        _falhou(T::x(u"entrar_chave_formato"_s), u"chave"_s);
        return;
    }
    m_ocupado = true;
    m_erro.reset();
    m_campoDoErro.reset();
    montarForma();
    rodarSolto(
        [](QPointer<TelaEntrar> eu, QString chave) -> QCoro::Task<> {
            std::optional<QString> falha;
            try {
                co_await SessaoApp::eu().entrarComChave(chave);
            } catch (const ErroApi& e) {
                // Only an answer the service gave says the key is no good.
                falha = T::x(e.semRede() || e.grandeDemais() ? chaveDoErroDoServico(e)
                                                             : u"entrar_chave_erro"_s);
            } catch (const std::exception&) {
                // Anything other than an ErroApi is reported as a bad key too.
                falha = T::x(u"entrar_chave_erro"_s);
            }
            if (falha) {
                if (eu)
                    eu->_falhou(*falha, u"chave"_s);
                co_return;
            }
            if (SessaoApp::eu().estado() == EstadoSessao::dentro)
                Analytics::evento(u"login"_s, {{u"meio"_s, u"chave"_s}});
            if (eu)
                eu->_semFalha();
        }(this, chave),
        u"entrar: chave"_s);
}

// `caminho` is appended as it stands, so it must bring its own leading slash. The base address is
// read from the configuration at the moment of the tap, not when the form was built.
void TelaEntrar::_abrirNoSite(const QString& caminho) {
    Plataforma::abrirEndereco(QUrl(ConfigRemota::atual().enderecoEfetivo() + caminho));
}
