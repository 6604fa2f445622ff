/*
 * Builds the start screen: a greeting, a request box with a microphone, a pairing notice and a
 * grid of skill cards in one scrolling column. A typed request from the box and a spoken one from
 * the voice overlay both end in _comecar, a coroutine that marks the screen busy, runs the work
 * and frees the screen again even if it threw. m_ocupado is the shared gate: while it is set,
 * neither another request nor the overlay starts. The notice runs on its own, following the
 * session's change signal. A pending wish to open the overlay is collected after the first show
 * and on navigation changes while visible.
 */
#include "telas/inicio/tela_inicio.h"

#include "agente/navegacao.h"
#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "dados/projetos.h"
#include "nucleo/cofre.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "telas/projeto/voz_da_tela.h"
#include "ui/assistente/cartao_de_habilidade.h"
#include "ui/assistente/entrada_do_assistente.h"
#include "ui/assistente/habilidade.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/tema.h"
#include "ui/conversa/caixa_pedido.h"
#include "ui/voz/botao_microfone.h"
#include "ui/voz/camada_orvi.h"
#include "voz/abertura_voz.h"
#include "voz/sessao_voz.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// A monochrome icon in a colour of the palette, picked when it paints.
class _Icone : public QWidget {
public:
    // The colour comes as a function of the palette, not as a fixed value, so a repaint after a
    // theme change picks the new one without rebuilding the icon.
    _Icone(QIcon icone, int lado, std::function<QColor(const Cores&)> cor)
        : m_icone(std::move(icone)), m_cor(std::move(cor)) {
        setFixedSize(lado, lado);
        // Clicks pass through to the widget underneath; the icon is decoration only.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        pintarIcone(p, m_icone, QRectF(rect()), m_cor(Tema::de(this)));
    }

private:
    QIcon m_icone;
    std::function<QColor(const Cores&)> m_cor;
};

QLabel* _rotulo() {
    auto* l = new QLabel;
    // Plain text, since QLabel would otherwise guess the format and could render markup found in a
    // string.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Takes the whole style of the role from the current palette and replaces only its colour, and
// only when `cor` is given; without it the role's own colour stays.
void _aplicar(QLabel* l, const Cores& c, PapelDeTexto papel, std::optional<QColor> cor = {}) {
    EstiloDeTexto e = Tipografia::de(c)[papel];
    if (cor)
        e.cor = *cor;
    e.aplicar(l);
}

} // namespace

namespace tela_inicio_detalhe {

// The 13-pixel progress ring beside the skills title; still under reduced motion.
class Anel : public QWidget {
public:
    Anel() : m_giro(new QVariantAnimation(this)) {
        setFixedSize(13, 13);
        m_giro->setStartValue(0.0);
        m_giro->setEndValue(360.0);
        m_giro->setDuration(1000);
        // Loops without end, so only hideEvent stops it.
        m_giro->setLoopCount(-1);
        connect(m_giro, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Tema::de(this).tinta, 2, Qt::SolidLine, Qt::RoundCap));
        const qreal inicio = m_giro->currentValue().toReal();
        // Qt counts arc angles in sixteenths of a degree, anticlockwise; the negated start makes
        // the ring turn clockwise. A quarter of a second in, the value is 90, so the arc starts at
        // -1440 and spans 4320, three quarters of the circle. The 1.5 px inset keeps the 2 px pen
        // inside the widget.
        p.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), int(-inicio * 16), 270 * 16);
    }
    // Reduced motion is asked at each show; when it is on, the animation is not started and a
    // still arc is painted.
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        if (!semMovimento(this))
            m_giro->start();
    }
    void hideEvent(QHideEvent* e) override {
        QWidget::hideEvent(e);
        m_giro->stop();
    }

private:
    QVariantAnimation* m_giro;
};

// The notice that this machine is not paired with the service, or that the vault keeps
// credentials only for this run. Follows the session; hidden when all is well, the focus on
// its button then going to `reserva`.
class AvisoPareamento : public QWidget {
public:
    static constexpr int abaixo = 20; // the gap below the card goes and comes with it

    AvisoPareamento(QWidget* reserva, QWidget* pai) : QWidget(pai), m_reserva(reserva) {
        setObjectName(u"avisoPareamento"_s);
        auto* l = new QHBoxLayout(this);
        // The bottom margin includes the outer gap, and paintEvent leaves the same 20 px
        // unpainted, so the column needs no spacing of its own after the notice and closes up when
        // it hides.
        l->setContentsMargins(14, 12, 14, 12 + abaixo);
        l->setSpacing(10);
        l->addWidget(new _Icone(Icones::chaveRiscada(), 18, [](const Cores& c) { return c.ambar; }),
                     0, Qt::AlignTop);
        m_texto = _rotulo();
        m_texto->setObjectName(u"texto"_s);
        m_texto->setWordWrap(true);
        l->addWidget(m_texto, 1);
        m_lugarDoBotao = new QHBoxLayout;
        m_lugarDoBotao->setContentsMargins(0, 0, 0, 0);
        l->addLayout(m_lugarDoBotao);
        connect(&SessaoApp::eu(), &SessaoApp::mudou, this, [this] { atualizar(); });
        // Has to come last: it writes to m_texto and may put a button in m_lugarDoBotao.
        atualizar();
    }

    Botao* botao() const { return m_botao; }

    // Brings the notice in line with the session and the vault. It can run at any time, also while
    // a repair is waiting, because the session's signal calls it.
    void atualizar() {
        const bool pareado = SessaoApp::eu().pareado();
        const bool volatil = Cofre::volatil();
        if (pareado && !volatil) {
            // Its repair worked while the keyboard was on it: on to the request box, where a
            // key types, rather than where Qt would hand it (the side bar).
            ManterFoco foco(parentWidget(), m_reserva);
            hide();
            // Forgets the last report, so the same problem coming back later is noted again.
            m_relatado.reset();
            return;
        }
        const auto erro = Cofre::ultimoErro();
        const QString linha = u"banner: pareado=%1 cofreVolatil=%2 erroCofre=%3"_s.arg(
            pareado ? u"true"_s : u"false"_s, volatil ? u"true"_s : u"false"_s,
            erro ? erro->texto() : u"null"_s);
        // Once when the notice appears and once per change of what it reports.
        if (m_relatado != linha) {
            anotarDiagnostico(linha);
            m_relatado = linha;
        }
        // Being unpaired takes precedence: the vault's text shows only when the machine is paired,
        // even if both conditions hold.
        m_texto->setText(T::x(pareado ? u"cofre_volatil"_s : u"ia_erro_motor"_s));
        // A retry helps only with pairing, so the vault's notice has no button. During a repair
        // the loading button is left alone; otherwise a session signal would swap it for one that
        // looks ready to press.
        if (pareado)
            montarBotao(false, false);
        else if (!m_reparando)
            montarBotao(true, false);
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The box stops `abaixo` pixels above the widget's bottom edge: a widget 70 px high paints
        // a card of 50.
        pintarCaixa(p, QRectF(rect()).adjusted(0, 0, 0, -abaixo), 12, c.ambarSuave,
                    comOpacidade(c.ambar, 0.35));
    }
    // Only the label stores its colours and must be styled again; the card's box reads the theme
    // whenever it paints.
    bool event(QEvent* e) override {
        if (temaPodeTerMudado(e)) {
            const Cores& c = Tema::de(this);
            EstiloDeTexto estilo = Tipografia::de(c)[PapelDeTexto::corpoPequeno];
            estilo.cor = c.ambar;
            estilo.aplicar(m_texto);
        }
        return QWidget::event(e);
    }

private:
    // Replaces the button instead of changing it; with `mostrar` false it only removes the old
    // one.
    void montarBotao(bool mostrar, bool carregando) {
        ManterFoco foco(this);
        if (m_botao) {
            m_botao->hide();
            m_botao->setParent(nullptr);
            // Deleted later, not at once: tentar() gets here from this very button's tap handler,
            // which is still running.
            m_botao->deleteLater();
            m_botao = nullptr;
        }
        if (!mostrar)
            return;
        m_botao = new Botao({.texto = T::x(u"tentar"_s),
                             .aoTocar = [this] { rodarSolto(tentar(), u"pareamento"_s); },
                             .tipo = TipoBotao::contorno,
                             .carregando = carregando,
                             .compacto = true});
        m_botao->setObjectName(u"tentar"_s);
        m_lugarDoBotao->addWidget(m_botao, 0, Qt::AlignVCenter);
    }

    // One repair at a time. The flag is raised before the first suspension, so a second tap
    // returns at once.
    QCoro::Task<> tentar() {
        if (m_reparando)
            co_return;
        m_reparando = true;
        montarBotao(true, true);
        // Must be taken before the wait: the notice may be destroyed meanwhile, and then no member
        // may be touched.
        auto vivo = guarda(this);
        const bool ok = co_await SessaoApp::eu().repararPareamento();
        if (!vivo)
            co_return;
        // Lowered before atualizar(), which would otherwise keep the loading button after a failed
        // repair.
        m_reparando = false;
        if (!ok)
            Avisos::mostrar(this, T::x(u"erro_geral"_s), true);
        atualizar();
    }

    QLabel* m_texto;
    QHBoxLayout* m_lugarDoBotao;
    Botao* m_botao = nullptr;
    // Not owned; the QPointer turns null if the request field is destroyed first.
    QPointer<QWidget> m_reserva;
    bool m_reparando = false;
    // The last line noted; empty while the notice is hidden.
    std::optional<QString> m_relatado;
};

// The eight skill cards in rows of 4, 3 or 2 by the width, 16 px apart both ways.
class Grade : public QWidget {
public:
    Grade() {
        setObjectName(u"grade"_s);
        QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
        politica.setHeightForWidth(true);
        setSizePolicy(politica);
        const QList<Habilidade> todas = Habilidade::todas();
        for (int i = 0; i < todas.size(); ++i)
            m_cartoes << new CartaoDeHabilidade(todas[i], i, this);
    }

    const QList<CartaoDeHabilidade*>& cartoes() const { return m_cartoes; }

    bool hasHeightForWidth() const override { return true; }
    // Rounds the rows up. With eight cards at width 800 there are three columns, (8 + 2) / 3 = 3
    // rows, so three card heights plus two gaps.
    int heightForWidth(int largura) const override {
        const int colunas = TelaInicio::colunasPara(largura);
        const int filas = int((m_cartoes.size() + colunas - 1) / colunas);
        return filas * alturaDoCartao() + std::max(0, filas - 1) * TelaInicio::espacoDaGrade;
    }
    // 900 still counts as three columns; the 901 used below is the first width with four.
    QSize sizeHint() const override { return QSize(900, heightForWidth(900)); }
    // The least height it can take (four columns): the layouts ask heightForWidth for the
    // real one, and a larger minimum would make the page scroll where nothing is hidden.
    QSize minimumSizeHint() const override { return QSize(300, heightForWidth(901)); }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        dispor();
    }

private:
    // The first card's hint stands for the whole grid, so heightForWidth and dispor agree on the
    // row height; an empty grid gives 0.
    int alturaDoCartao() const {
        return m_cartoes.isEmpty() ? 0 : m_cartoes.first()->sizeHint().height();
    }
    // Places the cards by hand, as the grid has no layout. At width 800 with 16 px gaps, three
    // columns are (800 - 32) / 3 = 256 wide, and card 4 lands in row 1, column 1, at x = 272.
    // Pixels lost in the division stay free at the right.
    void dispor() {
        const int colunas = TelaInicio::colunasPara(width());
        const int espaco = TelaInicio::espacoDaGrade;
        const int largura = (width() - (colunas - 1) * espaco) / colunas;
        const int altura = alturaDoCartao();
        for (int i = 0; i < m_cartoes.size(); ++i) {
            const int fila = i / colunas;
            const int coluna = i % colunas;
            m_cartoes[i]->setGeometry(coluna * (largura + espaco), fila * (altura + espaco),
                                      largura, altura);
        }
    }

    QList<CartaoDeHabilidade*> m_cartoes;
};

} // namespace tela_inicio_detalhe

using tela_inicio_detalhe::Anel;
using tela_inicio_detalhe::AvisoPareamento;
using tela_inicio_detalhe::Grade;

TelaInicio::TelaInicio(QWidget* pai) : QWidget(pai) {
    setObjectName(u"telaInicio"_s);
    m_voz = new VozDaTela(this, u"voz_trabalhando"_s);
    auto* fora = new QVBoxLayout(this);
    fora->setContentsMargins(0, 0, 0, 0);
    auto* rolagem = new QScrollArea;
    rolagem->setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own (it would show nothing): Tab scrolls to the control it reaches.
    rolagem->setFocusPolicy(Qt::NoFocus);
    rolagem->setWidgetResizable(true);
    rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rolagem->viewport()->setAutoFillBackground(false);
    fora->addWidget(rolagem);

    auto* pagina = new QWidget;
    pagina->setAutoFillBackground(false);
    auto* linha = new QHBoxLayout(pagina);
    linha->setContentsMargins(32, 40, 32, 48);
    // The column, with the larger stretch factor, grows first; the two stretches share only what
    // is left beyond larguraMaxima and so centre it.
    linha->addStretch(0);
    auto* coluna = new QWidget;
    coluna->setMaximumWidth(larguraMaxima);
    coluna->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    linha->addWidget(coluna, 1);
    linha->addStretch(0);
    rolagem->setWidget(pagina);

    auto* v = new QVBoxLayout(coluna);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    m_ola = _rotulo();
    m_ola->setObjectName(u"ola"_s);
    m_ola->setText(T::x(u"inicio_ola"_s));
    m_ola->setWordWrap(true);
    v->addWidget(m_ola);
    v->addSpacing(10);

    m_sub = _rotulo();
    m_sub->setObjectName(u"sub"_s);
    m_sub->setText(T::x(u"inicio_menu_sub"_s));
    m_sub->setWordWrap(true);
    m_sub->setMaximumWidth(660);
    // In a row of its own: the column measures a text's height at its own width, wider than
    // the text's limit, and would keep a line too few for it.
    auto* linhaDoSub = new QHBoxLayout;
    linhaDoSub->setContentsMargins(0, 0, 0, 0);
    linhaDoSub->addWidget(m_sub, 1);
    linhaDoSub->addStretch(0);
    v->addLayout(linhaDoSub);
    v->addSpacing(24);

    m_microfone = new BotaoMicrofone(
        {.aoTocar = [this] { _abrirOrvi(); }, .ocupado = false, .chaveDica = u"voz_botao"_s});
    m_microfone->setObjectName(u"microfone"_s);
    m_caixa = new CaixaPedido(
        {.aoEnviar =
             [this](QString texto, QString nivel, QString esforco, QList<Anexo> anexos) {
                 rodarSolto(_comecar(texto, nivel, esforco, anexos), u"inicio"_s);
             },
         .autofoco = true,
         .mostrarAnexar = true,
         .extra = m_microfone});
    v->addWidget(m_caixa);
    v->addSpacing(12);

    auto* dica = new QHBoxLayout;
    dica->setSpacing(8);
    dica->addWidget(new _Icone(Icones::lampada(), 14, [](const Cores& c) { return c.texto3; }), 0,
                    Qt::AlignTop);
    m_dica = _rotulo();
    m_dica->setObjectName(u"dica"_s);
    m_dica->setText(T::x(u"inicio_assistente_dica"_s));
    m_dica->setWordWrap(true);
    dica->addWidget(m_dica, 1);
    v->addLayout(dica);
    v->addSpacing(20);

    // Built after the request box, whose field it needs as the focus reserve. The parent is given
    // at once because the constructor may call show(), which on a parentless widget would open a
    // separate window.
    m_aviso = new AvisoPareamento(m_caixa->campo(), coluna);
    v->addWidget(m_aviso);

    auto* titulo = new QHBoxLayout;
    titulo->setSpacing(10);
    titulo->addWidget(new _Icone(Icones::grade(), 18, [](const Cores& c) { return c.texto2; }), 0,
                      Qt::AlignVCenter);
    m_titulo = _rotulo();
    m_titulo->setObjectName(u"titulo"_s);
    m_titulo->setText(T::x(u"inicio_menu_titulo"_s));
    titulo->addWidget(m_titulo, 0, Qt::AlignVCenter);
    m_anel = new Anel;
    m_anel->setObjectName(u"anel"_s);
    m_anel->hide();
    titulo->addWidget(m_anel, 0, Qt::AlignVCenter);
    titulo->addStretch(1);
    v->addLayout(titulo);
    v->addSpacing(14);

    m_grade = new Grade;
    v->addWidget(m_grade);
    v->addStretch(1);

    // While hidden, the screen leaves the flag untaken.
    connect(&Navegacao::eu(), &Navegacao::mudou, this, [this] {
        if (isVisible())
            _tomarOrvi();
    });
    _lerTema();
}

// m_voz is emptied before its object is destroyed, so voz() and camada() return null if called
// during the teardown.
TelaInicio::~TelaInicio() {
    // Leaving the screen ends an open session without waiting for it; its spoken request
    // never reaches a screen being taken apart.
    delete std::exchange(m_voz, nullptr);
}

SessaoVoz* TelaInicio::voz() const {
    return m_voz ? m_voz->sessao() : nullptr;
}

CamadaOrvi* TelaInicio::camada() const {
    return m_voz ? m_voz->camada() : nullptr;
}

QWidget* TelaInicio::avisoDePareamento() const {
    return m_aviso;
}

QWidget* TelaInicio::grade() const {
    return m_grade;
}

QList<CartaoDeHabilidade*> TelaInicio::cartoes() const {
    return m_grade->cartoes();
}

QWidget* TelaInicio::anel() const {
    return m_anel;
}

// The limits are exclusive: 901 gives four columns, 900 and 661 three, 660 two. The width is the
// grid's own, not the window's.
int TelaInicio::colunasPara(int largura) {
    if (largura > 900)
        return 4;
    if (largura > 660)
        return 3;
    return 2;
}

void TelaInicio::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!m_primeiroQuadro) {
        m_primeiroQuadro = true;
        // After the first frame: a voice card tapped elsewhere left the flag set.
        QTimer::singleShot(0, this, [this] { _tomarOrvi(); });
    }
}

bool TelaInicio::event(QEvent* e) {
    if (temaPodeTerMudado(e))
        _lerTema();
    return QWidget::event(e);
}

void TelaInicio::_lerTema() {
    const Cores& c = Tema::de(this);
    _aplicar(m_ola, c, PapelDeTexto::displayPequeno);
    _aplicar(m_sub, c, PapelDeTexto::corpoGrande, c.texto2);
    _aplicar(m_dica, c, PapelDeTexto::corpoPequeno, c.texto3);
    _aplicar(m_titulo, c, PapelDeTexto::tituloGrande);
}

void TelaInicio::_tomarOrvi() {
    // The flag is used up even when the overlay cannot open now.
    if (Navegacao::eu().tomarOrvi())
        _abrirOrvi();
}

// Keeps the box, the microphone and the ring in step with m_ocupado; change the flag only through
// here.
void TelaInicio::_definirOcupado(bool ocupado) {
    if (m_ocupado == ocupado)
        return;
    m_ocupado = ocupado;
    // Changes one field of the box's current data and hands everything back, so its callbacks and
    // options stay as they were.
    CaixaPedido::Dados d = m_caixa->dados();
    d.bloqueado = ocupado;
    m_caixa->atualizar(std::move(d));
    m_microfone->definirOcupado(ocupado);
    m_anel->setVisible(ocupado);
}

// The parameters are taken by value because the coroutine outlives the call; references could
// dangle after the first suspension.
QCoro::Task<> TelaInicio::_comecar(QString pedido, QString nivel, QString esforco,
                                   QList<Anexo> anexos, bool doOrvi) {
    if (m_ocupado)
        co_return;
    // Set before anything is awaited, so a second request sent meanwhile stops at the check above.
    _definirOcupado(true);
    auto vivo = guarda(this);
    try {
        // Arguments built in statements of their own: GCC 12 mishandles temporaries made
        // inside a co_await expression.
        if (doOrvi) {
            // A spoken request creates a project; a typed one opens the assistant in a new
            // conversation titled from its text.
            const OpcoesDoPedido opcoes{.doOrvi = true};
            auto tarefa = criarProjetoComPedido(this, pedido, nivel, esforco, opcoes);
            co_await std::move(tarefa);
        } else {
            PedidoAoAssistente dados{.pedido = pedido,
                                     .nivel = nivel,
                                     .esforco = esforco,
                                     .novaConversa = true,
                                     .titulo = Projetos::nomeDoPedido(pedido),
                                     .anexos = anexos};
            auto tarefa = abrirAssistente(std::move(dados));
            co_await std::move(tarefa);
        }
    } catch (const std::exception& e) {
        // Nothing on the screen: it is usable again.
        imprimir(u"inicio: "_s + QString::fromUtf8(e.what()));
    } catch (...) {
        imprimir(u"inicio: falha desconhecida"_s);
    }
    // The work may have led away from this screen and destroyed it, so the guard is asked before
    // the busy state is lifted.
    if (vivo)
        vivo->_definirOcupado(false);
}

// Does nothing while the overlay is open or a request is running. The last callback comes back
// through here, so a reopening passes the same checks.
void TelaInicio::_abrirOrvi() {
    if (m_voz->aberta() || m_ocupado)
        return;
    m_voz->abrir([] { return abrirVozNoServico(); },
                 [this](const VozDaTela::PedidoFalado& p) {
                     // Speech carries no attachments, hence the empty list; `true` selects the
                     // project branch of _comecar.
                     rodarSolto(_comecar(p.texto, p.nivel, p.esforco, {}, true), u"inicio"_s);
                 },
                 [this] { _abrirOrvi(); });
}
