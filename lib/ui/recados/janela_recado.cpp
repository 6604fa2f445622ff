/*
 * Builds the body of a dialog from a Recado and runs a usage reset from its buttons. A tap goes to
 * _tocar, which either emits fechar or starts _zerar; that coroutine keeps its progress in
 * m_zerando and m_erro and calls _montar around the wait, so the buttons are rebuilt from those
 * two fields instead of being edited. mostrarRecado puts the widget in a Dialogo and waits on a
 * Completador that the closing signals complete. The button row and Paragrafo both derive height
 * from width, and the code that places or paints them uses the same arithmetic, so the two must
 * change together.
 */
#include "ui/recados/janela_recado.h"

#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/diagnostico.h"
#include "nucleo/erro_api.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/tema.h"

#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QSpacerItem>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kEntreBotoes = 8;
constexpr int kSobTitulo = 12;
constexpr int kSobTexto = 10; // above the error
constexpr int kAcimaDosBotoes = 20;

// The buttons: side by side at the right when they fit, else stacked, each the whole width.
class _Fileira : public QWidget {
public:
    _Fileira() {
        QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
        p.setHeightForWidth(true);
        setSizePolicy(p);
    }

    // Replaces the buttons; the old ones go once control returns to the loop, since the one
    // that was pressed is still in its own click handler.
    void trocar(const QList<Botao*>& novos) {
        // Hidden at once: until the deferred delete runs they are still children and would show
        // among the new ones.
        for (Botao* b : std::as_const(m_botoes)) {
            b->hide();
            b->deleteLater();
        }
        m_botoes = novos;
        for (Botao* b : novos) {
            // Changing the parent hides a widget, hence the show() after it.
            b->setParent(this);
            b->show();
        }
        // The layout may answer with the size the row already has, and then no resize event comes,
        // so the new buttons are placed here directly.
        updateGeometry();
        _dispor();
    }
    const QList<Botao*>& botoes() const { return m_botoes; }

    bool hasHeightForWidth() const override { return true; }
    // Buttons 100 and 120 wide and 36 high need 100 + 120 + 8 = 228 side by side: at width 300 the
    // row is 36 high, at 200 it stacks to 36 + 36 + 8 = 80.
    int heightForWidth(int largura) const override {
        if (m_botoes.isEmpty())
            return 0;
        if (_cabe(largura))
            return _maisAlto();
        int altura = kEntreBotoes * int(m_botoes.size() - 1);
        for (Botao* b : m_botoes)
            altura += b->sizeHint().height();
        return altura;
    }
    QSize sizeHint() const override { return {_larguraLado(), _maisAlto()}; }
    // Width 0 lets the row shrink below its buttons; asked at that width they cannot fit side by
    // side, so the minimum height is that of the whole stack.
    QSize minimumSizeHint() const override { return {0, heightForWidth(0)}; }

protected:
    void resizeEvent(QResizeEvent*) override { _dispor(); }

private:
    int _larguraLado() const {
        // Without the max an empty row would count -1 gaps and report a width of -8.
        int largura = kEntreBotoes * int(std::max<qsizetype>(0, m_botoes.size() - 1));
        for (Botao* b : m_botoes)
            largura += b->sizeHint().width();
        return largura;
    }
    int _maisAlto() const {
        int altura = 0;
        for (Botao* b : m_botoes)
            altura = std::max(altura, b->sizeHint().height());
        return altura;
    }
    bool _cabe(int largura) const { return _larguraLado() <= largura; }

    void _dispor() {
        // Right-aligned: in a width of 300 the 228 of the example start at x = 72, the second
        // button at 72 + 100 + 8 = 180, and the row ends exactly at 300.
        if (_cabe(width())) {
            int x = width() - _larguraLado();
            for (Botao* b : m_botoes) {
                const QSize s = b->sizeHint();
                b->setGeometry(x, (height() - s.height()) / 2, s.width(), s.height());
                x += s.width() + kEntreBotoes;
            }
            return;
        }
        int y = 0;
        for (Botao* b : m_botoes) {
            const int altura = b->sizeHint().height();
            b->setGeometry(0, y, width(), altura);
            y += altura + kEntreBotoes;
        }
    }

    QList<Botao*> m_botoes;
};

// Takes the name by value: a coroutine keeps its own copy across the wait, where a reference could
// outlive the caller's string.
QCoro::Task<> _zerarPelaSessao(QString janela) {
    if (janela == u"semana"_s)
        co_await SessaoApp::eu().zerarSemana();
    else
        co_await SessaoApp::eu().zerar5h();
}

} // namespace

QCoro::Task<> zerarJanela(QString janela) {
    if (costuras().zerarJanela)
        return costuras().zerarJanela(std::move(janela));
    return _zerarPelaSessao(std::move(janela));
}

// ---- Paragrafo

Paragrafo::Paragrafo(QWidget* pai) : QLabel(pai) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

// The style is kept as well as applied, because measuring and painting read m_estilo directly. A
// new size or line height changes heightForWidth, so the layout is told before the repaint.
void Paragrafo::definirEstilo(const EstiloDeTexto& estilo) {
    m_estilo = estilo;
    m_estilo.aplicar(this);
    updateGeometry();
    update();
}

namespace {
// Lays `texto` out in lines `largura` wide, each at least the style's line height tall;
// the height of them all.
qreal _dispor(QTextLayout& layout, const EstiloDeTexto& estilo, qreal largura) {
    QTextOption opcao;
    // A word longer than the line is broken inside instead of running past the edge.
    opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opcao);
    const qreal passo = estilo.tamanho * estilo.alturaDaLinha;
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine linha = layout.createLine(); linha.isValid(); linha = layout.createLine()) {
        // The width decides how much text the line takes, so it has to be set before the height is
        // read.
        linha.setLineWidth(largura);
        const qreal altura = std::max(passo, linha.height());
        // Each line in the middle of its line box.
        linha.setPosition(QPointF(0, y + (altura - linha.height()) / 2));
        y += altura;
    }
    layout.endLayout();
    return y;
}
} // namespace

// Rounded up so that a fraction of a pixel does not cut the last line; the width is kept at 1 or
// more, as in paintEvent.
int Paragrafo::heightForWidth(int largura) const {
    if (text().isEmpty())
        return 0;
    QTextLayout layout(text(), m_estilo.fonte());
    return int(std::ceil(_dispor(layout, m_estilo, std::max(1, largura))));
}

// Wants the whole text on one line, up to the maximum width. The extra pixel keeps rounding from
// pushing the last word onto a second line; text 1000 wide under a maximum of 420 asks for 420 and
// the height it wraps to there.
QSize Paragrafo::sizeHint() const {
    const int largura =
        std::min(maximumWidth(),
                 int(std::ceil(QFontMetricsF(m_estilo.fonte()).horizontalAdvance(text()))) + 1);
    return {largura, heightForWidth(largura)};
}

QSize Paragrafo::minimumSizeHint() const {
    return {0, 0};
}

// Lays the text out again exactly as heightForWidth measured it. QLabel's own painting is not
// called, as it would draw the text a second time with its own line spacing.
void Paragrafo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(m_estilo.cor);
    QTextLayout layout(text(), m_estilo.fonte());
    _dispor(layout, m_estilo, std::max(1, width()));
    layout.draw(&p, QPointF(0, 0));
}

// ---- JanelaRecado

JanelaRecado::JanelaRecado(Recado recado, QWidget* pai)
    : QWidget(pai), m_recado(std::move(recado)), m_titulo(new QLabel), m_texto(new Paragrafo),
      m_rotuloDoErro(new Paragrafo), m_fileira(new _Fileira) {
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    m_titulo->setTextFormat(Qt::PlainText);
    m_titulo->setWordWrap(true);
    m_titulo->setMaximumWidth(larguraDoTexto);
    m_titulo->setText(m_recado.titulo);
    coluna->addWidget(m_titulo);
    coluna->addSpacing(kSobTitulo);
    m_texto->setMaximumWidth(larguraDoTexto);
    m_texto->setText(m_recado.texto);
    coluna->addWidget(m_texto);
    // _montar finds this spacer as the item just before the error label, so nothing may come
    // between the two.
    coluna->addSpacing(kSobTexto);
    m_rotuloDoErro->setObjectName(u"erro"_s);
    m_rotuloDoErro->setMaximumWidth(larguraDoTexto);
    coluna->addWidget(m_rotuloDoErro);
    coluna->addSpacing(kAcimaDosBotoes);
    coluna->addWidget(m_fileira);
    // Comes last, since it looks up the error label in the finished layout and fills the button
    // row.
    _montar();
}

QList<Botao*> JanelaRecado::botoes() const {
    // The header knows the row as a plain QWidget because its class is local to this source; the
    // constructor makes it a _Fileira and nothing replaces it.
    return static_cast<_Fileira*>(m_fileira)->botoes();
}

bool JanelaRecado::event(QEvent* e) {
    // Built before it had its holder, or moved under another: the palette is read again.
    if (temaPodeTerMudado(e))
        _pintar();
    return QWidget::event(e);
}

void JanelaRecado::_pintar() {
    const Cores& c = Tema::de(this);
    const Tipografia& tipos = Tipografia::de(c);
    EstiloDeTexto titulo = tipos[PapelDeTexto::tituloGrande];
    titulo.tamanho = 18;
    titulo.cor = c.texto;
    titulo.aplicar(m_titulo);
    EstiloDeTexto texto = tipos[PapelDeTexto::corpoMedio];
    texto.tamanho = 14;
    texto.alturaDaLinha = 1.5;
    texto.cor = c.texto2;
    m_texto->definirEstilo(texto);
    // Starts from the body style as already altered, so whatever is not set again below follows
    // the body text.
    EstiloDeTexto erro = texto;
    erro.tamanho = 13;
    erro.alturaDaLinha = 1.4;
    erro.cor = c.vermelho;
    m_rotuloDoErro->definirEstilo(erro);
}

// Brings the error line and the buttons in line with m_zerando and m_erro; it has to run after
// either of them changes.
void JanelaRecado::_montar() {
    ManterFoco foco(this);
    _pintar();
    m_rotuloDoErro->setText(m_erro.value_or(QString()));
    // The error's gap shows only with it.
    m_rotuloDoErro->setVisible(m_erro.has_value());
    if (auto* l = static_cast<QVBoxLayout*>(layout())) {
        // Hiding the label does not remove the spacer above it, so the gap is closed by hand. A
        // spacer resized inside a layout takes effect once the layout is invalidated.
        auto* antes = l->itemAt(l->indexOf(m_rotuloDoErro) - 1)->spacerItem();
        antes->changeSize(0, m_erro ? kSobTexto : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        l->invalidate();
    }

    QList<Botao*> botoes;
    for (const AcaoRecado& acao : m_recado.acoes) {
        // The test of m_zerando alone matters when idle: the closing action has no window, and two
        // empty optionals compare equal, so without it that button would show the spinner.
        Botao::Dados d{.texto = acao.rotulo,
                       .tipo = acao.principal ? TipoBotao::primario : TipoBotao::contorno,
                       .carregando = m_zerando && acao.zerar == m_zerando};
        // No handler while a reset runs, so a second one cannot be started from these buttons. The
        // action is captured by value, since the closure outlives this loop.
        if (!m_zerando)
            d.aoTocar = [vivo = QPointer<JanelaRecado>(this), acao] {
                if (vivo)
                    vivo->_tocar(acao);
            };
        botoes << new Botao(std::move(d));
    }
    static_cast<_Fileira*>(m_fileira)->trocar(botoes);
    updateGeometry();
}

// `acao` lives in the closure of the pressed button, which _montar is about to replace; _zerar
// takes the window name by value and so does not depend on it.
void JanelaRecado::_tocar(const AcaoRecado& acao) {
    if (!acao.zerar) {
        emit fechar();
        return;
    }
    rodarSolto(_zerar(*acao.zerar), u"recado"_s);
}

QCoro::Task<> JanelaRecado::_zerar(QString janela) {
    auto vivo = guarda(this);
    // Set before the first wait, so the buttons lose their handlers and the previous error goes
    // away before control returns to the loop.
    m_zerando = janela;
    m_erro.reset();
    _montar();
    // Stays empty on success; otherwise it holds the text key of the message.
    QString falha;
    try {
        co_await zerarJanela(janela);
    } catch (const ErroApi& e) {
        falha = chaveDoErroDoServico(e);
    } catch (const std::exception& e) {
        // Not a service error: worded as the general one, and kept for whoever looks later.
        anotarDiagnostico(u"recado: "_s + QString::fromUtf8(e.what()));
        falha = u"erro_geral"_s;
    } catch (...) {
        anotarDiagnostico(u"recado: unknown failure"_s);
        falha = u"erro_geral"_s;
    }
    // Closed meanwhile: the reset's outcome shows nowhere.
    if (!vivo || !vivo->isVisible())
        co_return;
    if (falha.isEmpty()) {
        // The notice host and the palette are looked up before fechar, whose receiver may take
        // this widget down; after the signal only locals are used.
        QPointer<HospedeDeAvisos> hospede = HospedeDeAvisos::de(this);
        const Cores& cores = Tema::de(this);
        emit fechar();
        if (hospede)
            hospede->mostrar(T::x(janela == u"5h"_s ? u"zerado"_s : u"zerado_semana"_s), false,
                             cores);
        // m_zerando stays set on success, so the buttons do not come back to life while the dialog
        // closes.
        co_return;
    }
    // Cleared before _montar, which gives handlers only when no reset runs.
    m_zerando.reset();
    m_erro = T::x(falha);
    // Replaces the buttons, so the loop below has to fetch them again through botoes().
    _montar();
    // The person pressed that button: it has the focus again, for a retry from the keyboard.
    for (qsizetype i = 0; i < m_recado.acoes.size() && i < botoes().size(); ++i)
        if (m_recado.acoes[i].zerar == janela)
            botoes()[i]->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> mostrarRecado(QWidget* contexto, const Cores& cores, Recado recado) {
    if (!contexto)
        co_return;
    Dialogo::Dados dados;
    // The text column keeps its full 420 inside the dialog's left and right insets.
    dados.largura = JanelaRecado::larguraDoTexto + dados.recuo.left() + dados.recuo.right();
    auto* dialogo = new Dialogo(contexto, dados);
    dialogo->definirCores(cores);
    auto* janela = new JanelaRecado(std::move(recado), dialogo->painel());
    dialogo->painel()->layout()->addWidget(janela);
    Completador<> fim;
    // Each handler carries its own copy of `fim`, and more than one can run for the same dialog: a
    // close from a button is followed by its destruction.
    QObject::connect(janela, &JanelaRecado::fechar, dialogo, [dialogo, fim]() mutable {
        fim.concluir();
        dialogo->fechar();
    });
    QObject::connect(dialogo, &Dialogo::dispensado, dialogo, [fim]() mutable { fim.concluir(); });
    // Gone with its window.
    QObject::connect(dialogo, &QObject::destroyed, [fim]() mutable { fim.concluir(); });
    // Shown after the connections are made, so no way of closing can be missed by the wait below.
    dialogo->mostrar();
    co_await fim;
}
