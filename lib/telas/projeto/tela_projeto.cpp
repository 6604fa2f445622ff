#include "telas/projeto/tela_projeto.h"

#include "telas/projeto/aba_arquivos.h"
#include "telas/projeto/aba_previa.h"
#include "telas/projeto/aba_terminal.h"
#include "telas/projeto/conversa_do_projeto.h"
#include "telas/projeto/publicar.h"
#include "telas/projeto/voz_da_tela.h"

#include "agente/motor/motor.h"
#include "agente/motor/perguntas.h"
#include "agente/navegacao.h"
#include "agente/previa.h"
#include "agente/trabalhos/trabalho_do_projeto.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "base/pastas.h"
#include "dados/projetos.h"
#include "dados/sincronizacao.h"
#include "maquina/ambiente.h"
#include "nucleo/erro_api.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "telas/casca/pecas_da_casca.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/campo_texto.h"
#include "ui/controles/confirmar.h"
#include "ui/controles/controle.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/tema.h"
#include "ui/controles/texto_de_fora.h"
#include "ui/conversa/caixa_pedido.h"
#include "ui/conversa/texto_rico.h"
#include "ui/voz/botao_microfone.h"
#include "ui/voz/camada_orvi.h"
#include "voz/abertura_voz.h"
#include "voz/entrega_do_orvi.h"
#include "voz/sessao_voz.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <utility>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kAlturaDoCabecalho = 58;
constexpr int kLarguraDoCartao = 480;
constexpr int kLarguraDoNome = 340;
// The menu entries' text inset, the same for the plain entries and the red one.
constexpr int kRecuoDoMenu = 16;

// A 1 px line across in the line colour.
class _Linha : public QWidget {
public:
    _Linha() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Tema::de(this).linha);
    }
};

// What a tab shows until its real body comes in.
QWidget* _vazio(AbaProjeto aba) {
    static const char* const nomes[] = {"conversa", "arquivos", "terminal", "previa", "publicar"};
    auto* w = new QWidget;
    w->setObjectName(u"corpo_"_s + QLatin1String(nomes[static_cast<int>(aba)]));
    return w;
}

// The menu entry drawn in the red text colour: a menu cannot colour one plain entry, so it is
// a widget entry that draws itself and triggers its action on a click (the menu's own keys
// trigger it too, as it takes no focus).
class _EntradaVermelha : public QWidget {
public:
    _EntradaVermelha(QWidgetAction* acao, QMenu* menu) : m_acao(acao), m_menu(menu) {
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(fonteDosControles(13));
        return {fm.horizontalAdvance(m_acao->text()) + 2 * kRecuoDoMenu, fm.height() + 14};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        if (m_menu->activeAction() == m_acao || underMouse())
            pintarCaixa(p, QRectF(rect()), 6, c.fundoElevado);
        p.setFont(fonteDosControles(13));
        p.setPen(c.vermelho);
        p.drawText(rect().adjusted(kRecuoDoMenu, 0, -kRecuoDoMenu, 0),
                   Qt::AlignVCenter | Qt::AlignLeft, m_acao->text());
    }
    void enterEvent(QEnterEvent*) override {
        m_menu->setActiveAction(m_acao);
        update();
    }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (rect().contains(e->position().toPoint())) {
            m_menu->close();
            m_acao->trigger();
        }
    }

private:
    QWidgetAction* m_acao;
    QMenu* m_menu;
};

// Texts with their values, built outside the coroutines (GCC cannot keep a braced list in a
// coroutine frame).
QString _comValor(const QString& chave, const QString& nome, const QString& valor) {
    return T::x(chave, {{nome, valor}});
}

QString _textoDaVersao(const QString& nome, qint64 versao) {
    return T::x(u"sinc_mandado_versao"_s, {{u"nome"_s, nome}, {u"v"_s, QString::number(versao)}});
}

// The project menu's entries: their values and the keys of their texts, in order.
const QList<std::pair<QString, QString>>& _entradasDoMenu() {
    static const QList<std::pair<QString, QString>> entradas{{u"site"_s, u"sinc_enviar"_s},
                                                             {u"pasta"_s, u"proj_abrir_pasta"_s},
                                                             {u"renomear"_s, u"proj_renomear"_s},
                                                             {u"apagar"_s, u"proj_apagar"_s}};
    return entradas;
}

QString _nomeDaAba(AbaProjeto aba) {
    switch (aba) {
    case AbaProjeto::conversa:
        return u"aba_conversa"_s;
    case AbaProjeto::arquivos:
        return u"aba_arquivos"_s;
    case AbaProjeto::terminal:
        return u"aba_terminal"_s;
    case AbaProjeto::previa:
        return u"aba_previa"_s;
    case AbaProjeto::publicar:
        return u"aba_publicar"_s;
    }
    return {};
}

} // namespace

// ---- CorposDaTelaProjeto ----

CorposDaTelaProjeto::Fabrica& CorposDaTelaProjeto::de(AbaProjeto aba) {
    switch (aba) {
    case AbaProjeto::conversa:
        return conversa;
    case AbaProjeto::arquivos:
        return arquivos;
    case AbaProjeto::terminal:
        return terminal;
    case AbaProjeto::previa:
        return previa;
    case AbaProjeto::publicar:
        return publicar;
    }
    return conversa;
}

CorposDaTelaProjeto CorposDaTelaProjeto::padrao() {
    // Each body carries the name of its tab, as the placeholders do.
    const auto nomeado = [](AbaProjeto aba, QWidget* corpo) {
        corpo->setObjectName(_nomeDaAba(aba).replace(u"aba_"_s, u"corpo_"_s));
        return corpo;
    };
    return {.conversa =
                [nomeado](const ProjetoLocalPtr& projeto, TrabalhoDoProjeto&, Previa&) {
                    // The screen places its microphone in it, follows its end of turn, and then
                    // has it take the request parked for this project.
                    auto* conversa = new ConversaDoProjeto(projeto, Trabalhos::eu().de(projeto));
                    return nomeado(AbaProjeto::conversa, conversa);
                },
            .arquivos =
                [nomeado](const ProjetoLocalPtr& projeto, TrabalhoDoProjeto&, Previa&) {
                    return nomeado(AbaProjeto::arquivos, new _Arquivos(projeto));
                },
            .terminal =
                [nomeado](const ProjetoLocalPtr& projeto, TrabalhoDoProjeto&, Previa&) {
                    return nomeado(AbaProjeto::terminal, new _Terminal(projeto));
                },
            .previa =
                [nomeado](const ProjetoLocalPtr&, TrabalhoDoProjeto&, Previa& previa) {
                    return nomeado(AbaProjeto::previa, new _PainelPrevia(&previa));
                },
            .publicar =
                [nomeado](const ProjetoLocalPtr& projeto, TrabalhoDoProjeto&, Previa&) {
                    return nomeado(AbaProjeto::publicar, new PainelPublicar(projeto));
                }};
}

// ---- _Aba ----

_Aba::_Aba(AbaProjeto aba, QString rotulo, bool selecionada, std::function<void()> aoTocar,
           QWidget* pai)
    : QWidget(pai), m_aba(aba), m_rotulo(std::move(rotulo)), m_selecionada(selecionada),
      m_aoTocar(std::move(aoTocar)), m_transicao(new Transicao(this, 150ms)) {
    setObjectName(u"aba_"_s + _nomeDaAba(aba).mid(4));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(m_rotulo);
    setFixedHeight(30);
    m_transicao->definirDuracao(0ms);
    m_transicao->irPara(m_selecionada ? 1 : 0);
}

void _Aba::definirRotulo(const QString& rotulo) {
    if (rotulo == m_rotulo)
        return;
    m_rotulo = rotulo;
    setAccessibleName(m_rotulo);
    updateGeometry();
    update();
}

void _Aba::definirSelecionada(bool sim) {
    if (sim == m_selecionada)
        return;
    m_selecionada = sim;
    m_transicao->definirDuracao(duracaoPara(this, 150ms));
    m_transicao->irPara(sim ? 1 : 0);
}

QSize _Aba::sizeHint() const {
    const QFontMetrics fm(fonteDosControles(13, 500));
    return {fm.horizontalAdvance(m_rotulo) + 28, 30};
}

void _Aba::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    const qreal t = m_transicao->valor();
    QPainter p(this);
    const QRectF caixa = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    pintarCaixa(p, caixa, 8, comOpacidade(c.superficie, t), comOpacidade(c.linha, t));
    if (m_focoDoTeclado)
        pintarCaixa(p, caixa, 8, Qt::transparent, c.azul, 1.5);
    p.setFont(fonteDosControles(13, 500));
    p.setPen(misturar(c.texto2, c.texto, t));
    p.drawText(rect(), Qt::AlignCenter, m_rotulo);
}

void _Aba::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_aoTocar)
        m_aoTocar();
}

void _Aba::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        m_aoTocar) {
        m_aoTocar();
        return;
    }
    QWidget::keyPressEvent(e);
}

void _Aba::focusInEvent(QFocusEvent* e) {
    m_focoDoTeclado = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    update();
    QWidget::focusInEvent(e);
}

void _Aba::focusOutEvent(QFocusEvent* e) {
    m_focoDoTeclado = false;
    update();
    QWidget::focusOutEvent(e);
}

// ---- _Abas ----

_Abas::_Abas(const ProjetoLocalPtr& projeto, AbaProjeto aba,
             std::function<void(AbaProjeto)> aoTrocar, QWidget* pai)
    : QWidget(pai) {
    setObjectName(u"abas"_s);
    auto* linha = new QHBoxLayout(this);
    linha->setContentsMargins(0, 0, 0, 0);
    linha->setSpacing(4);
    for (AbaProjeto a : mostradas(projeto)) {
        auto* vista = new _Aba(
            a, TelaProjeto::rotulo(a), a == aba, [aoTrocar, a] { aoTrocar(a); }, this);
        m_abas << vista;
        linha->addWidget(vista);
    }
}

QList<AbaProjeto> _Abas::mostradas(const ProjetoLocalPtr& projeto) {
    QList<AbaProjeto> r{AbaProjeto::conversa, AbaProjeto::arquivos, AbaProjeto::terminal};
    if (Projetos::eu().tipoAtual(*projeto) != TipoProjeto::pessoal)
        r << AbaProjeto::previa << AbaProjeto::publicar;
    return r;
}

void _Abas::definirAba(AbaProjeto aba) {
    for (_Aba* a : std::as_const(m_abas))
        a->definirSelecionada(a->aba() == aba);
}

void _Abas::traduzir() {
    for (_Aba* a : std::as_const(m_abas))
        a->definirRotulo(TelaProjeto::rotulo(a->aba()));
}

// ---- _MenuProjeto ----

_MenuProjeto::_MenuProjeto(QWidget* pai) : QWidget(pai), m_botao(new QToolButton(this)) {
    setObjectName(u"menuProjeto"_s);
    auto* linha = new QHBoxLayout(this);
    linha->setContentsMargins(0, 0, 0, 0);
    linha->addWidget(m_botao);
    m_botao->setObjectName(u"tresPontos"_s);
    m_botao->setIcon(Icones::tresPontos());
    m_botao->setIconSize(QSize(18, 18));
    m_botao->setFixedSize(32, 32);
    m_botao->setAutoRaise(true);
    m_botao->setCursor(Qt::PointingHandCursor);
    m_botao->setFocusPolicy(Qt::StrongFocus);
    m_botao->setPopupMode(QToolButton::InstantPopup);
    m_botao->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0px; }"_s);
    auto* menu = new QMenu(m_botao);
    menu->setObjectName(u"menu"_s);
    menu->setFont(fonteDosControles(13));
    // The menu is a window of its own: it takes the screen's palette each time it opens.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        const Cores& c = Tema::de(this);
        menu->setStyleSheet(
            u"QMenu { background-color: %1; border: 1px solid %2; border-radius: 10px; "
            "padding: 6px; }"
            "QMenu::item { color: %3; padding: 7px %5px; border-radius: 6px; }"
            "QMenu::item:selected { background-color: %4; }"_s
                .arg(c.superficie.name(), c.linha.name(), c.texto.name(), c.fundoElevado.name())
                .arg(kRecuoDoMenu));
    });
    for (const auto& [valor, chave] : _entradasDoMenu()) {
        QAction* a = nullptr;
        if (valor == u"apagar"_s) {
            auto* vermelha = new QWidgetAction(menu);
            vermelha->setDefaultWidget(new _EntradaVermelha(vermelha, menu));
            menu->addAction(vermelha);
            a = vermelha;
        } else {
            a = menu->addAction(QString());
        }
        a->setData(valor);
        connect(a, &QAction::triggered, this, [this, valor] { emit escolhido(valor); });
    }
    m_botao->setMenu(menu);
    traduzir();
}

void _MenuProjeto::traduzir() {
    m_botao->setAccessibleName(T::x(u"mais"_s));
    for (const auto& [valor, chave] : _entradasDoMenu())
        if (QAction* a = acao(valor))
            a->setText(T::x(chave));
}

QAction* _MenuProjeto::acao(const QString& valor) const {
    for (QAction* a : m_botao->menu()->actions())
        if (a->data().toString() == valor)
            return a;
    return nullptr;
}

void _MenuProjeto::escolher(const QString& valor) {
    if (QAction* a = acao(valor))
        a->trigger();
}

// ---- _Cabecalho ----

_Cabecalho::_Cabecalho(const ProjetoLocalPtr& projeto, AbaProjeto aba,
                       std::function<void(AbaProjeto)> aoTrocar, QWidget* pai)
    : QWidget(pai), m_aoTrocar(std::move(aoTrocar)) {
    setObjectName(u"cabecalho"_s);
    setFixedHeight(kAlturaDoCabecalho);
    m_linha = new QHBoxLayout(this);
    m_linha->setContentsMargins(24, 0, 16, 0);
    m_linha->setSpacing(0);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(3);
    textos->addStretch(1);
    m_nome = new _Texto(fonteDaMarca(16), &Cores::texto);
    m_nome->setObjectName(u"nome"_s);
    textos->addWidget(m_nome);
    m_pasta = new _Texto(fonteDosControles(11, 400, true), &Cores::texto3);
    m_pasta->setObjectName(u"pasta"_s);
    textos->addWidget(m_pasta);
    textos->addStretch(1);
    // The texts take their whole width while the row has room and give way first when it
    // has not: the tabs and the menu always fit. Only the free space after the tabs stretches,
    // so the name is never cut while the header has room for it.
    auto* caixaDosTextos = new QWidget;
    caixaDosTextos->setLayout(textos);
    caixaDosTextos->setMinimumWidth(60);
    caixaDosTextos->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_linha->addWidget(caixaDosTextos, 0);
    m_linha->addSpacing(20);
    m_linha->addStretch(0);
    m_menu = new _MenuProjeto;
    m_linha->addStretch(1);
    m_linha->addWidget(m_menu, 0, Qt::AlignVCenter);
    atualizar(projeto, aba);
}

void _Cabecalho::atualizar(const ProjetoLocalPtr& projeto, AbaProjeto aba) {
    m_nome->definirTexto(nomeParaMostrar(projeto->nome));
    m_pasta->definirTexto(_encurtar(projeto->pasta));
    m_menu->traduzir();
    QList<AbaProjeto> agora;
    if (m_abas)
        for (const _Aba* a : m_abas->abas())
            agora << a->aba();
    // The same tabs are told what changed: a tab with the focus keeps it untouched.
    if (m_abas && agora == _Abas::mostradas(projeto)) {
        m_abas->traduzir();
        m_abas->definirAba(aba);
        return;
    }
    // Other tabs: the focus on one goes to the new tab of the same kind, else to the stop now at
    // its place in the header, never out of the screen.
    ManterFoco foco(this);
    const QList<_Aba*> antigas = m_abas ? m_abas->abas() : QList<_Aba*>();
    const int lugar = m_abas ? m_linha->indexOf(m_abas) : 3;
    if (m_abas) {
        m_linha->removeWidget(m_abas);
        // Possibly inside the click of one of its tabs: deleted once that returns.
        m_abas->hide();
        m_abas->deleteLater();
    }
    m_abas = new _Abas(projeto, aba, m_aoTrocar);
    m_linha->insertWidget(lugar, m_abas, 0, Qt::AlignVCenter);
    // Qt puts new views at the end of the window's Tab chain: the new tabs take the old ones'
    // place in it, before the menu.
    QWidget* antes = antigas.isEmpty() ? nullptr : antigas.constLast();
    for (_Aba* a : m_abas->abas()) {
        if (antes)
            QWidget::setTabOrder(antes, a);
        antes = a;
    }
}

QString _Cabecalho::_encurtar(const QString& pasta) {
    QString casa = pastaCasa();
    while (casa.size() > 1 && casa.endsWith(u'/'))
        casa.chop(1);
    if (casa.isEmpty() || casa == u"/"_s)
        return pasta;
    if (pasta == casa)
        return u"~"_s;
    if (pasta.startsWith(casa + u'/'))
        return u"~"_s + pasta.mid(casa.size());
    return pasta;
}

// ---- _JanelaPermissao ----

_JanelaPermissao::_JanelaPermissao(PedidoPermissaoPtr pedido, QWidget* pai)
    : QWidget(pai), m_pedido(std::move(pedido)) {
    setObjectName(u"janelaPermissao"_s);
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
    // No layout of its own: a layout would hide the height-for-width the dialog sizes it by.
    m_rolagem = new QScrollArea(this);
    m_rolagem->setObjectName(u"rolagem"_s);
    // Sized here by its height for the width, not by its size hints.
    m_rolagem->setWidgetResizable(false);
    m_rolagem->setFrameShape(QFrame::NoFrame);
    m_rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rolagem->viewport()->setAutoFillBackground(false);
    m_rolagem->setFocusPolicy(Qt::NoFocus);
    m_dentro = new QWidget;
    m_dentro->setAutoFillBackground(false);
    auto* coluna = new QVBoxLayout(m_dentro);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(12);

    // The lock and the title.
    auto* topo = new QHBoxLayout;
    topo->setSpacing(10);
    auto* cadeado = new QWidget;
    cadeado->setFixedSize(20, 20);
    cadeado->installEventFilter(this);
    cadeado->setObjectName(u"cadeado"_s);
    topo->addWidget(cadeado, 0, Qt::AlignVCenter);
    auto* titulo = new _Texto(fonteDosControles(15, 600), &Cores::texto, 2);
    titulo->setObjectName(u"tituloDoCartao"_s);
    titulo->definirTexto(T::x(u"permissao_titulo"_s));
    topo->addWidget(titulo, 1);
    coluna->addLayout(topo);

    // The command, whole, or the question's title.
    if (m_pedido->comando()) {
        m_comando = new TextoDeBloco(true);
        m_comando->setObjectName(u"comando"_s);
        m_comando->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_comando->setFont(fonteDosControles(12.5, 400, true));
        m_comando->document()->setDocumentMargin(0);
        m_comando->setPlainText(*m_pedido->comando());
        m_comando->medirDeNovo();
        auto* caixa = new QWidget;
        caixa->setObjectName(u"caixaDoComando"_s);
        caixa->installEventFilter(this);
        auto* l = new QVBoxLayout(caixa);
        l->setContentsMargins(12, 10, 12, 10);
        l->addWidget(m_comando);
        coluna->addWidget(caixa);
    } else {
        m_titulo = new _Texto(fonteDosControles(14), &Cores::texto, 8, 1.45);
        m_titulo->setObjectName(u"tituloDaPergunta"_s);
        m_titulo->definirTexto(m_pedido->titulo());
        coluna->addWidget(m_titulo);
    }

    // The description, when it says something.
    if (m_pedido->descricao() && !m_pedido->descricao()->trimmed().isEmpty()) {
        m_descricao = new _Texto(fonteDosControles(12.5), &Cores::texto2, 12, 1.45);
        m_descricao->setObjectName(u"descricao"_s);
        m_descricao->definirTexto(*m_pedido->descricao());
        coluna->addWidget(m_descricao);
    }

    // The options: refusals first, then allows, right-aligned, 8 px apart.
    QList<OpcaoPermissao> ordem;
    for (const OpcaoPermissao& o : m_pedido->opcoes())
        if (!o.permite())
            ordem << o;
    for (const OpcaoPermissao& o : m_pedido->opcoes())
        if (o.permite())
            ordem << o;
    auto* botoes = new QHBoxLayout;
    botoes->setSpacing(8);
    botoes->addStretch(1);
    std::weak_ptr<PedidoPermissao> fraco = m_pedido;
    for (const OpcaoPermissao& o : ordem) {
        const TipoBotao tipo = !o.permite() ? TipoBotao::fantasma
                               : o.sempre() ? TipoBotao::contorno
                                            : TipoBotao::primario;
        auto* b = new Botao({.texto = o.nome,
                             .aoTocar =
                                 [fraco, id = o.id] {
                                     if (auto p = fraco.lock())
                                         p->responder(id);
                                 },
                             .tipo = tipo});
        b->setObjectName(o.id);
        // No default button: Enter never approves (Space on a focused button does).
        b->installEventFilter(this);
        m_botoes << b;
        botoes->addWidget(b);
    }
    coluna->addSpacing(4);
    coluna->addLayout(botoes);

    // The note.
    auto* nota = new _Texto(fonteDosControles(11.5), &Cores::texto3, 4, 1.45);
    nota->setObjectName(u"nota"_s);
    nota->definirTexto(T::x(u"permissao_auto_aviso"_s));
    coluna->addWidget(nota);
    m_rolagem->setWidget(m_dentro);
    // The scroll area fills its content by default; the card's own fill shows through.
    m_dentro->setAutoFillBackground(false);
}

int _JanelaPermissao::heightForWidth(int largura) const {
    QLayout* l = m_dentro->layout();
    return l->hasHeightForWidth() ? l->totalHeightForWidth(largura) : l->totalSizeHint().height();
}

void _JanelaPermissao::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_rolagem->setGeometry(rect());
    _assentar();
}

void _JanelaPermissao::_assentar() {
    int largura = width();
    int altura = heightForWidth(largura);
    // Taller than the room: the scroll bar takes its width and the text wraps again.
    if (altura > height()) {
        largura -= m_rolagem->verticalScrollBar()->sizeHint().width() + 4;
        altura = heightForWidth(largura);
    }
    m_dentro->resize(largura, altura);
    if (m_comando)
        m_comando->medirDeNovo();
}

bool _JanelaPermissao::event(QEvent* e) {
    if (temaPodeTerMudado(e) && m_comando) {
        const Cores& c = Tema::de(this);
        QPalette paleta = m_comando->palette();
        paleta.setColor(QPalette::Text, c.texto);
        m_comando->setPalette(paleta);
    }
    return QWidget::event(e);
}

bool _JanelaPermissao::eventFilter(QObject* alvo, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent*>(e)->key();
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter)
            return true;
    }
    if (e->type() == QEvent::Paint) {
        auto* w = static_cast<QWidget*>(alvo);
        const Cores& c = Tema::de(this);
        QPainter p(w);
        if (w->objectName() == u"cadeado"_s)
            pintarIcone(p, Icones::cadeado(), QRectF(1, 1, 18, 18), c.ambar);
        else
            pintarCaixa(p, QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, c.fundo, c.linha);
        return false;
    }
    return QWidget::eventFilter(alvo, e);
}

// ---- TelaProjeto ----

CorposDaTelaProjeto& TelaProjeto::corpos() {
    static CorposDaTelaProjeto tabela = CorposDaTelaProjeto::padrao();
    return tabela;
}

QString TelaProjeto::rotulo(AbaProjeto aba) {
    return T::x(_nomeDaAba(aba));
}

TelaProjeto::TelaProjeto(ProjetoLocalPtr projeto, QWidget* pai)
    : QWidget(pai), m_projeto(std::move(projeto)) {
    setObjectName(u"TelaProjeto"_s);
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    m_cabecalho = new _Cabecalho(m_projeto, m_aba, [this](AbaProjeto a) { escolherAba(a); });
    connect(m_cabecalho->menu(), &_MenuProjeto::escolhido, this, &TelaProjeto::_escolhidoNoMenu);
    m_voz = new VozDaTela(this, u"voz_pedindo"_s);
    connect(m_voz, &VozDaTela::mudou, this, &TelaProjeto::_aoMudarVoz);
    m_entrega = new QTimer(this);
    m_entrega->setSingleShot(true);
    connect(m_entrega, &QTimer::timeout, this, [this] {
        if (m_trabalho && !m_trabalho->trabalhando())
            rodarSolto(_abrirOrvi(u"entrega"_s, m_resultadoDaEntrega), u"voz"_s);
    });
    coluna->addWidget(m_cabecalho);
    coluna->addWidget(new _Linha);
    // A rename, or any change of the list: the header shows the name as it is now; another
    // language: its texts in it.
    const auto atualizarCabecalho = [this] {
        if (Projetos::eu().porId(m_projeto->id))
            m_cabecalho->atualizar(m_projeto, m_aba);
    };
    connect(&Projetos::eu(), &Projetos::mudou, this, atualizarCabecalho);
    connect(&SessaoApp::eu(), &SessaoApp::mudou, this, atualizarCabecalho);
    _montar();
}

TelaProjeto::~TelaProjeto() {
    // The session first: its spoken request must never reach a screen being taken apart.
    delete std::exchange(m_voz, nullptr);
    _soltar();
}

SessaoVoz* TelaProjeto::voz() const {
    return m_voz ? m_voz->sessao() : nullptr;
}

CamadaOrvi* TelaProjeto::camada() const {
    return m_voz ? m_voz->camada() : nullptr;
}

BotaoMicrofone* TelaProjeto::microfone() const {
    // The kept conversation holds it while another tab shows.
    return m_corpo && m_corpo == m_conversa ? m_microfone.data() : nullptr;
}

QTimer* TelaProjeto::entrega() const {
    return m_entrega->isActive() ? m_entrega : nullptr;
}

void TelaProjeto::definirProjeto(ProjetoLocalPtr projeto) {
    if (!projeto || projeto->id == m_projeto->id)
        return;
    // The focus in the body goes to the same control of the new one, else it waits on the screen
    // while the conversation loads, as when the screen opens (a focus in the header stays there).
    std::optional<ManterFoco> foco;
    if (const QWidget* focado = window()->focusWidget();
        focado && m_corpo && m_corpo->isAncestorOf(focado))
        foco.emplace(this, this);
    rodarSolto(_fecharOrvi(), u"voz"_s);
    _soltar();
    m_projeto = std::move(projeto);
    m_cabecalho->atualizar(m_projeto, m_aba);
    _montar();
}

void TelaProjeto::_montar() {
    ++m_montagem;
    m_trabalho = Trabalhos::eu().de(m_projeto);
    m_trabalho->entrar();
    m_ouvinte =
        connect(m_trabalho.get(), &TrabalhoDoProjeto::mudou, this, &TelaProjeto::_aoMudarTrabalho);
    m_ouvintePermissao =
        connect(&m_trabalho->motor().base().perguntas(), &PerguntasDePermissao::trocouANaTela, this,
                [this] { _seguirPermissao(); });
    m_estavaTrabalhando = m_trabalho->trabalhando();
    m_previa = std::make_unique<Previa>(m_projeto);
    // While a turn runs the job's conversation in memory is the live one: nothing to load,
    // so the body shows at once, never the spinner.
    m_carregando = !m_estavaTrabalhando;
    _mostrarCorpo();
    _seguirPermissao();
    if (m_carregando)
        rodarSolto(_carregar(), u"projeto"_s);
}

// Leaves the job and lets the runner go: the body first, as it may hold either.
void TelaProjeto::_soltar() {
    m_entrega->stop();
    if (!m_trabalho)
        return;
    if (m_corpo) {
        layout()->removeWidget(m_corpo);
        delete m_corpo;
        m_corpo = nullptr;
    }
    if (m_conversa) {
        layout()->removeWidget(m_conversa);
        delete m_conversa.data();
    }
    if (m_dialogo) {
        delete m_dialogo.data();
    }
    disconnect(m_ouvinte);
    disconnect(m_ouvintePermissao);
    m_previa.reset();
    auto trabalho = std::move(m_trabalho);
    trabalho->sair();
}

QCoro::Task<> TelaProjeto::_carregar() {
    auto vivo = guarda(this);
    const int montagem = m_montagem;
    co_await Projetos::eu().carregarConversa(m_projeto);
    if (!vivo || montagem != m_montagem)
        co_return;
    m_carregando = false;
    _mostrarCorpo();
}

// Run synchronously once per engine event while a reply streams: only cheap reads here. The
// end of a turn is seen here whatever tab shows.
void TelaProjeto::_aoMudarTrabalho() {
    if (!m_trabalho)
        return;
    const bool agora = m_trabalho->trabalhando();
    const bool terminou = m_estavaTrabalhando && !agora;
    m_estavaTrabalhando = agora;
    if (terminou)
        _talvezEntregar();
}

void TelaProjeto::escolherAba(AbaProjeto aba) {
    if (aba == m_aba)
        return;
    m_aba = aba;
    m_cabecalho->atualizar(m_projeto, m_aba);
    if (!m_carregando)
        _mostrarCorpo();
    else
        emit mudou();
}

void TelaProjeto::_mostrarCorpo() {
    QWidget* novo = nullptr;
    const bool guardada = !m_carregando && m_aba == AbaProjeto::conversa && m_conversa;
    if (guardada) {
        novo = m_conversa;
    } else if (m_carregando) {
        novo = new QWidget;
        novo->setObjectName(u"carregando"_s);
        auto* l = new QVBoxLayout(novo);
        l->addStretch(1);
        l->addWidget(new _Anel(20, 2, &Cores::texto3), 0, Qt::AlignHCenter);
        l->addStretch(1);
    } else {
        const CorposDaTelaProjeto::Fabrica& fabrica = corpos().de(m_aba);
        novo = fabrica ? fabrica(m_projeto, *m_trabalho, *m_previa) : nullptr;
        if (!novo)
            novo = _vazio(m_aba);
        if (m_aba == AbaProjeto::conversa)
            m_conversa = novo;
    }
    // Only a conversation made now is bound: a kept one already is.
    auto* conversa = guardada ? nullptr : qobject_cast<ConversaDoProjeto*>(novo);
    // The focus in the old body, or on the screen itself (the shell hands it the focus of the
    // screen it replaced), goes on into the new body.
    const QWidget* focado = window()->focusWidget();
    const bool tinhaFoco = focado && (focado == this || (m_corpo && m_corpo->isAncestorOf(focado)));
    if (m_corpo && m_corpo != novo) {
        if (m_corpo == m_conversa) {
            m_corpo->hide();
        } else {
            layout()->removeWidget(m_corpo);
            delete m_corpo;
        }
    }
    m_corpo = novo;
    if (guardada)
        m_corpo->show();
    else
        static_cast<QVBoxLayout*>(layout())->addWidget(m_corpo, 1);
    if (tinhaFoco)
        _focarCorpo();
    if (m_dialogo)
        m_dialogo->raise();
    if (CamadaOrvi* c = camada())
        c->raise();
    if (conversa)
        _ligarConversa(conversa);
    emit mudou();
}

// In the conversation, its request box: where a person handed on from another screen goes on
// typing; the spinner while loading keeps the focus on the screen until the body comes.
void TelaProjeto::_focarCorpo() {
    if (m_carregando || !m_corpo)
        return;
    auto* conversa = qobject_cast<ConversaDoProjeto*>(m_corpo);
    QWidget* alvo = conversa ? static_cast<QWidget*>(conversa->caixa()) : m_corpo;
    alvo->setFocus(Qt::OtherFocusReason);
}

void TelaProjeto::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // The screen itself has nothing to do with the focus: its body takes it.
    _focarCorpo();
}

// The card follows the engine's question itself: shown while there is one, gone as soon as
// the engine clears it, replaced when another comes first in line.
void TelaProjeto::_seguirPermissao() {
    const PedidoPermissaoPtr pedido = m_trabalho ? m_trabalho->motor().pedidoPermissao() : nullptr;
    if (m_janela && pedido == m_janela->pedido())
        return;
    if (m_dialogo) {
        m_dialogo->fechar();
        m_dialogo = nullptr;
        m_janela = nullptr;
    }
    if (pedido) {
        m_dialogo = _mostrarPermissao(this, pedido);
        m_janela = qobject_cast<_JanelaPermissao*>(m_dialogo->dados().conteudo);
        if (CamadaOrvi* c = camada())
            c->raise();
    }
    emit mudou();
}

Dialogo* TelaProjeto::_mostrarPermissao(QWidget* sobre, PedidoPermissaoPtr pedido) {
    Dialogo::Dados dados{.conteudo = new _JanelaPermissao(std::move(pedido))};
    dados.largura = kLarguraDoCartao;
    // Only an answer closes it: no stray Escape or click may dismiss the question.
    dados.dispensavel = false;
    dados.barreira = QColor(0, 0, 0, 115);
    dados.sobre = sobre;
    auto* dialogo = new Dialogo(sobre, dados);
    dialogo->setObjectName(u"dialogoPermissao"_s);
    dialogo->mostrar();
    return dialogo;
}

void TelaProjeto::_escolhidoNoMenu(const QString& valor) {
    if (valor == u"site"_s)
        rodarSolto(_mandarParaOSite(), u"projeto: site"_s);
    else if (valor == u"pasta"_s)
        rodarSolto(_abrirPasta(), u"projeto: pasta"_s);
    else if (valor == u"renomear"_s)
        rodarSolto(_renomear(), u"projeto: renomear"_s);
    else if (valor == u"apagar"_s)
        rodarSolto(_apagar(), u"projeto: apagar"_s);
}

QCoro::Task<> TelaProjeto::_mandarParaOSite() {
    if (SessaoApp::eu().modoEntrada() == ModoEntrada::chave) {
        Avisos::mostrar(this, T::x(u"modo_chave_limite"_s));
        co_return;
    }
    auto vivo = guarda(this);
    const ProjetoLocalPtr projeto = m_projeto;
    try {
        const EnvioAoSite envio = co_await Sincronizacao::mandarParaOSite(projeto);
        if (!vivo)
            co_return;
        if (envio.versao)
            Avisos::mostrar(this, _textoDaVersao(nomeParaMostrar(projeto->nome), *envio.versao));
        else
            Avisos::mostrar(
                this, _comValor(u"sinc_mandado"_s, u"nome"_s, nomeParaMostrar(projeto->nome)));
    } catch (const ErroApi& e) {
        if (vivo)
            Avisos::mostrar(this, T::x(chaveDoErroGeral(e)), true);
    } catch (const std::exception& e) {
        // Not a service error (too large to pack, a file error, the upload's own failure):
        // still never unseen.
        anotarDiagnostico(u"sincronizacao: "_s + textoDoErro(e));
        if (vivo)
            Avisos::mostrar(this, T::x(chaveDoErroGeral(e)), true);
    }
}

QCoro::Task<> TelaProjeto::_abrirPasta() {
    co_await Ambiente::abrirPasta(m_projeto->pasta);
}

namespace {
// The rename dialog, shown; `resposta` gets the name or none.
void _mostrarPedidoDeNome(QWidget* contexto, const QString& atual,
                          Completador<std::optional<QString>> resposta) {
    auto* conteudo = new QWidget;
    auto* coluna = new QVBoxLayout(conteudo);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(14);
    auto* titulo = new _Texto(fonteDosControles(16, 600), &Cores::texto);
    titulo->definirTexto(T::x(u"proj_renomear"_s));
    coluna->addWidget(titulo);
    Dialogo::Dados dados{.conteudo = conteudo};
    dados.largura = kLarguraDoNome + dados.recuo.left() + dados.recuo.right();
    auto* dialogo = new Dialogo(contexto, dados);
    dialogo->setObjectName(u"dialogoNome"_s);
    QPointer<Dialogo> vivo(dialogo);
    auto fechar = [vivo, resposta](std::optional<QString> nome) mutable {
        resposta.concluir(std::move(nome));
        if (vivo)
            vivo->fechar();
    };
    auto* campo = new CampoTexto({.texto = atual,
                                  .aoEnviar = [fechar](const QString& t) mutable { fechar(t); },
                                  .autofoco = true});
    campo->setObjectName(u"campoNome"_s);
    campo->setFixedWidth(kLarguraDoNome);
    coluna->addWidget(campo);
    auto* botoes = new QHBoxLayout;
    botoes->setSpacing(8);
    botoes->addStretch(1);
    auto* cancelar = new Botao({.texto = T::x(u"cancelar"_s),
                                .aoTocar = [fechar]() mutable { fechar(std::nullopt); },
                                .tipo = TipoBotao::fantasma});
    cancelar->setObjectName(u"cancelar"_s);
    botoes->addWidget(cancelar);
    auto* salvar = new Botao({.texto = T::x(u"salvar"_s),
                              .aoTocar = [fechar, campo]() mutable { fechar(campo->texto()); },
                              .tipo = TipoBotao::primario});
    salvar->setObjectName(u"salvar"_s);
    botoes->addWidget(salvar);
    coluna->addLayout(botoes);
    QObject::connect(dialogo, &Dialogo::dispensado,
                     [resposta]() mutable { resposta.concluir(std::nullopt); });
    QObject::connect(dialogo, &QObject::destroyed,
                     [resposta]() mutable { resposta.concluir(std::nullopt); });
    dialogo->mostrar();
    campo->controle()->setFocus(Qt::OtherFocusReason);
    campo->controle()->selectAll();
}
} // namespace

QCoro::Task<std::optional<QString>> TelaProjeto::_pedirNome(QWidget* contexto, QString atual) {
    if (!contexto)
        co_return std::nullopt;
    Completador<std::optional<QString>> resposta;
    _mostrarPedidoDeNome(contexto, atual, resposta);
    auto nome = co_await resposta;
    co_return nome;
}

QCoro::Task<> TelaProjeto::_renomear() {
    auto vivo = guarda(this);
    const ProjetoLocalPtr projeto = m_projeto;
    const std::optional<QString> nome = co_await _pedirNome(this, projeto->nome);
    if (!vivo || !nome)
        co_return;
    co_await Projetos::eu().renomear(projeto, *nome);
}

QCoro::Task<> TelaProjeto::_apagar() {
    auto vivo = guarda(this);
    const ProjetoLocalPtr projeto = m_projeto;
    const QString texto = _comValor(u"proj_apagar_texto"_s, u"pasta"_s, projeto->pasta);
    const QString titulo =
        _comValor(u"proj_apagar_conf"_s, u"nome"_s, nomeParaMostrar(projeto->nome));
    const bool sim = co_await confirmar(this, T::x(u"proj_apagar"_s), texto, titulo, true);
    if (!vivo || !sim)
        co_return;
    // The removal runs to its end even if the screen goes meanwhile (the route changes).
    co_await Trabalhos::eu().encerrar(projeto->id);
    co_await Projetos::eu().esquecer(projeto);
    Navegacao::eu().ir(Rota::inicio);
}

// ---- Voice ----

void TelaProjeto::_ligarConversa(ConversaDoProjeto* conversa) {
    m_microfone =
        new BotaoMicrofone({.aoTocar = [this] { rodarSolto(_abrirOrvi(u"projeto"_s), u"voz"_s); },
                            .ocupado = m_voz->aberta(),
                            .chaveDica = u"voz_botao_projeto"_s});
    m_microfone->setObjectName(u"microfone"_s);
    conversa->definirMicrofone(m_microfone);
    connect(conversa, &ConversaDoProjeto::fimDoTurno, this, &TelaProjeto::_talvezEntregar);
    // The conversation is loaded: the jump to the end and the parked request follow.
    rodarSolto(conversa->depoisDeCarregar(), u"conversa"_s);
}

QCoro::Task<> TelaProjeto::_enviar(QString texto, QString nivel, QString esforco) {
    if (auto* conversa = qobject_cast<ConversaDoProjeto*>(m_conversa.data()))
        conversa->rolarParaOFim(true);
    // The job keeps what comes next alive for the whole turn, whatever the screen does.
    const std::shared_ptr<TrabalhoDoProjeto> trabalho = m_trabalho;
    const QList<Anexo> semAnexos;
    if (trabalho)
        co_await trabalho->enviar(std::move(texto), std::move(nivel), std::move(esforco),
                                  semAnexos);
}

void TelaProjeto::_talvezEntregar() {
    if (!m_trabalho)
        return;
    const ProjetoLocalPtr& projeto = m_projeto;
    // A project without a site id keeps its mark: the service cannot speak of it.
    if (!EntregaDoOrvi::aguardando(projeto->id) || !projeto->idSite)
        return;
    std::optional<QString> erro;
    for (qsizetype i = projeto->mensagens.size(); i-- > 0;) {
        if (projeto->mensagens[i].papel == u"ia"_s) {
            erro = projeto->mensagens[i].erro;
            break;
        }
    }
    EntregaDoOrvi::soltar(projeto->id);
    if (erro == QString::fromLatin1(Motor::erroInterrompido))
        return;
    m_resultadoDaEntrega = erro ? u"erro"_s : u"pronto"_s;
    m_entrega->start(esperaDaEntrega);
}

QCoro::Task<> TelaProjeto::_abrirOrvi(QString modo, std::optional<QString> resultado) {
    if (m_voz->aberta() || !m_trabalho)
        co_return;
    auto vivo = guarda(this);
    const int montagem = m_montagem;
    const ProjetoLocalPtr projeto = m_projeto;
    co_await Sincronizacao::tentarLigarAoSite(projeto);
    // Closed, given another project, or a session opened by a quicker call meanwhile.
    if (!vivo || montagem != m_montagem || m_voz->aberta())
        co_return;
    const std::optional<qint64> idSite = projeto->idSite;
    // A spoken request may go without a site id; a delivery may not.
    if (!idSite && modo != u"projeto"_s)
        co_return;
    m_modoVoz = modo;
    m_voz->abrir([modo, idSite, resultado] { return abrirVozNoServico(modo, idSite, resultado); },
                 [this, projeto](const VozDaTela::PedidoFalado& pedido) {
                     EntregaDoOrvi::aguardar(projeto->id);
                     rodarSolto(_enviar(pedido.texto, pedido.nivel, pedido.esforco),
                                u"projeto: pedido falado"_s);
                 },
                 [this] { rodarSolto(_abrirOrvi(m_modoVoz), u"voz"_s); });
}

QCoro::Task<> TelaProjeto::_fecharOrvi() {
    co_await m_voz->fechar();
}

void TelaProjeto::_aoMudarVoz() {
    if (m_microfone)
        m_microfone->definirOcupado(m_voz->aberta());
    emit mudou();
}
