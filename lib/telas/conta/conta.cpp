/*
 * Builds the account page as one column of cards from the session's current state, and throws the
 * whole column away to build it again whenever that state changes. The session's and the updater's
 * signals only mark a frame notice, and the notice triggers the rebuild. Controls never alter the
 * page themselves: a tap starts a detached task on the session, and the new state comes back
 * through the same signals. The small builders at the top give the cards, titles and choice
 * buttons their common shape.
 */
#include "telas/conta/conta.h"

#include "atualizacao/atualizador.h"
#include "base/assincrono.h"
#include "base/aviso_por_quadro.h"
#include "maquina/ambiente.h"
#include "nucleo/config_remota.h"
#include "nucleo/fmt.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "telas/comum/pagina.h"
#include "telas/comum/texto_de_tela.h"
#include "ui/atualizacao/aviso_de_atualizacao.h"
#include "ui/controles/aurora.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/cartao.h"
#include "ui/controles/confirmar.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/controles/titulo_secao.h"
#include "ui/recados/recado.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The label handed to rodarSolto with each task started from this page.
const QString kOndeConta = u"conta"_s;

// The account's initial in a 44-unit circle of the brand gradient.
class _Inicial : public QWidget {
public:
    // The size must be fixed before the label takes rect() as its geometry, since no layout places
    // the label later. The letter is white whatever the palette, because it sits on the gradient
    // and not on a themed surface.
    explicit _Inicial(const QString& letra) {
        setFixedSize(44, 44);
        auto* l = new QLabel(letra, this);
        l->setObjectName(u"inicial"_s);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(fonteDosControles(17, 700));
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        l->setPalette(p);
        l->setGeometry(rect());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath circulo;
        circulo.addEllipse(QRectF(rect()));
        p.fillPath(circulo, Aurora().para(QRectF(rect())));
    }
};

// A card of the page: the shared card with 18 units inside around a column.
QWidget* _cartaoDaConta(QVBoxLayout*& coluna, const QString& nome) {
    auto* miolo = new QWidget;
    // The column is handed back through the reference, so the caller goes on filling it after the
    // card around it has been made.
    coluna = new QVBoxLayout(miolo);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    auto* c = new Cartao({.filho = miolo, .recuo = QMargins(18, 18, 18, 18)});
    c->setObjectName(nome);
    return c;
}

TextoDeTela* _tituloDaConta(const QString& texto) {
    // Titles wrap because their length depends on the language and the page has no horizontal
    // scroll bar to reach an overlong one.
    return new TextoDeTela({.texto = texto, .papel = PapelDeTexto::tituloGrande, .quebra = true});
}

// The option in force is the filled button and the others are outlined. The current one stays
// tappable, and the button keeps no checked state: the mark moves when the page is rebuilt from
// the session.
Botao* _escolha(const QString& nome, const QString& texto, bool atual,
                std::function<void()> aoTocar) {
    auto* b = new Botao({.texto = texto,
                         .aoTocar = std::move(aoTocar),
                         .tipo = atual ? TipoBotao::primario : TipoBotao::contorno,
                         .compacto = true});
    b->setObjectName(nome);
    return b;
}

// A row of compact buttons at the left.
QHBoxLayout* _fileira(const QList<Botao*>& botoes) {
    auto* l = new QHBoxLayout;
    l->setSpacing(8);
    for (Botao* b : botoes)
        l->addWidget(b);
    l->addStretch();
    return l;
}

// The first case that applies wins: a paid plan, then a use whose credit is not visible, then the
// free allowance. An account with a plan therefore never shows the free text. An empty result
// means there is nothing to say, and the caller then leaves out the label and its gap.
QString _linhaDoPlano(const std::optional<Conta>& conta, const std::optional<Uso>& uso) {
    if (conta && conta->plano) {
        // The cycle's words are the same in every language.
        const QString ciclo = conta->plano->ciclo == u"ano"_s ? u"anual"_s : u"mensal"_s;
        return ciclo + u" · "_s +
               T::x(u"libera_em"_s, {{u"quando"_s, Fmt::data(conta->plano->periodoFim)}});
    }
    if (uso && !uso->creditoVisivel)
        return T::x(u"novo_nota"_s);
    if (uso && uso->gratis)
        return textoDoGratis(*uso->gratis);
    return {};
}

} // namespace

TelaConta::TelaConta(QWidget* pai) : QWidget(pai) {
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    m_pagina = new PaginaDeTela({.larguraMaxima = 680, .recuo = QMargins(40, 44, 40, 60)});
    raiz->addWidget(m_pagina);
    // Both sources feed one notice, so a burst of changes from the session and the updater in the
    // same frame costs a single rebuild.
    m_aviso = new AvisoPorQuadro(this);
    connect(&SessaoApp::eu(), &SessaoApp::mudou, m_aviso, &AvisoPorQuadro::marcar);
    connect(&Atualizador::eu(), &Atualizador::mudou, m_aviso, &AvisoPorQuadro::marcar);
    connect(m_aviso, &AvisoPorQuadro::avisou, this, &TelaConta::_reconstruir);
    // The first build is made directly, so the page has content without waiting for a signal.
    _reconstruir();
}

void TelaConta::_reconstruir() {
    // Made before the column is emptied, while the control that has the focus still exists. The
    // object names given below stay the same from one build to the next, although the widgets are
    // new.
    ManterFoco foco(this);
    QVBoxLayout* coluna = m_pagina->coluna();
    // The old widgets are hidden at once but deleted only when control is back in the event loop,
    // so a widget still handling an event is not destroyed under its own code.
    esvaziarLayout(coluna);
    ++m_reconstrucoes;
    SessaoApp& s = SessaoApp::eu();
    // There may be no account, so each use below tests it first and falls back to a placeholder or
    // an empty text.
    const std::optional<Conta>& conta = s.conta();

    coluna->addWidget(new TituloSecao({.titulo = T::x(u"conta_titulo"_s)}));

    // Identity.
    {
        auto* miolo = new QWidget;
        auto* linha = new QHBoxLayout(miolo);
        linha->setContentsMargins(0, 0, 0, 0);
        linha->setSpacing(14);
        linha->addWidget(new _Inicial(conta ? conta->inicial() : u"?"_s), 0, Qt::AlignVCenter);
        auto* nomes = new QVBoxLayout;
        nomes->setSpacing(2);
        // Without a name the e-mail takes its place, so it then appears on both lines; without an
        // account both lines are empty.
        const QString nome = !conta                  ? QString()
                             : conta->nome.isEmpty() ? conta->email
                                                     : conta->nome;
        auto* rotuloNome = new TextoDeTela({.texto = nome, .papel = PapelDeTexto::tituloGrande});
        rotuloNome->setObjectName(u"nome"_s);
        // An explicit minimum replaces the label's own, which would be the full width of the text.
        // A long name can then be squeezed down to 40 px instead of pushing the badges out of the
        // card. The e-mail below gets the same treatment.
        rotuloNome->setMinimumWidth(40);
        nomes->addWidget(rotuloNome);
        auto* email = new TextoDeTela({.texto = conta ? conta->email : QString(),
                                       .cor = &Cores::texto3,
                                       .mono = qreal(11.5)});
        email->setObjectName(u"email"_s);
        email->setMinimumWidth(40);
        nomes->addWidget(email);
        // The names take all the spare width, which keeps the badges at the right edge.
        linha->addLayout(nomes, 1);
        if (s.modoEntrada() == ModoEntrada::chave) {
            auto* chave = new Selo({.texto = T::x(u"modo_chave"_s), .cor = CorSelo::azul});
            chave->setObjectName(u"modo_chave"_s);
            linha->addWidget(chave, 0, Qt::AlignVCenter);
        }
        // The wording comes from the session, while the colour depends only on whether the account
        // has a plan: green with one, amber without one or without an account.
        auto* plano = new Selo({.texto = s.rotuloDoPlano(),
                                .cor = conta && conta->plano ? CorSelo::verde : CorSelo::ambar});
        plano->setObjectName(u"plano"_s);
        linha->addWidget(plano, 0, Qt::AlignVCenter);
        auto* c = new Cartao({.filho = miolo, .recuo = QMargins(18, 18, 18, 18)});
        c->setObjectName(u"identidade"_s);
        coluna->addWidget(c);
    }
    coluna->addSpacing(16);

    // Plan.
    {
        QVBoxLayout* l = nullptr;
        QWidget* c = _cartaoDaConta(l, u"cartao_plano"_s);
        l->addWidget(_tituloDaConta(T::x(u"conta_plano"_s)));
        if (const QString texto = _linhaDoPlano(conta, s.uso()); !texto.isEmpty()) {
            l->addSpacing(6);
            auto* p = new TextoDeTela({.texto = texto,
                                       .papel = PapelDeTexto::corpoPequeno,
                                       .cor = &Cores::texto2,
                                       .quebra = true});
            p->setObjectName(u"linha_do_plano"_s);
            l->addWidget(p);
        }
        coluna->addWidget(c);
    }
    coluna->addSpacing(16);

    // This computer.
    {
        QVBoxLayout* l = nullptr;
        QWidget* c = _cartaoDaConta(l, u"este_computador"_s);
        auto* topo = new QHBoxLayout;
        topo->setSpacing(10);
        topo->addWidget(new IconeDeTela(Icones::laptop(), 18, &Cores::texto2), 0, Qt::AlignVCenter);
        topo->addWidget(_tituloDaConta(T::x(u"conta_este_computador"_s)), 0, Qt::AlignVCenter);
        // Text and colour are both chosen by pareado(), the same test that decides further down
        // whether the repair button is made.
        auto* selo = new Selo({.texto = T::x(s.pareado() ? u"maq_pronto"_s : u"pub_falta"_s),
                               .cor = s.pareado() ? CorSelo::verde : CorSelo::ambar});
        selo->setObjectName(u"pareamento"_s);
        topo->addWidget(selo, 0, Qt::AlignVCenter);
        topo->addStretch();
        l->addLayout(topo);
        l->addSpacing(8);
        auto* maquina = new TextoDeTela(
            {.texto = Ambiente::nomeDaMaquina() + u" · "_s + Ambiente::nomeDoSistema(),
             .cor = &Cores::texto3,
             .mono = qreal(11.5),
             .quebra = true});
        maquina->setObjectName(u"maquina"_s);
        l->addWidget(maquina);
        l->addSpacing(8);
        // The same text is shown again by _sair in its confirmation, so a change to it must read
        // well in both places.
        auto* texto = new ParagrafoDeTela({.texto = T::x(u"conta_desligar_texto"_s)});
        texto->setObjectName(u"desligar_texto"_s);
        l->addWidget(texto);
        l->addSpacing(14);
        auto* botoes = new QHBoxLayout;
        botoes->setSpacing(8);
        // The repair is offered only while the computer is not paired; a later build drops the
        // button once the session says it is.
        if (!s.pareado()) {
            auto* reparar = new Botao({.texto = T::x(u"tentar"_s),
                                       .aoTocar = [this] { rodarSolto(_reparar(), kOndeConta); },
                                       .tipo = TipoBotao::contorno,
                                       .icone = Icones::link(),
                                       .compacto = true});
            reparar->setObjectName(u"reparar"_s);
            botoes->addWidget(reparar);
        }
        // The stretch sits between the two buttons, so sign-out stays at the right whether or not
        // the repair button is there.
        botoes->addStretch();
        auto* sair = new Botao({.texto = T::x(u"conta_desligar"_s),
                                .aoTocar = [this] { rodarSolto(_sair(), kOndeConta); },
                                .tipo = TipoBotao::perigo,
                                .compacto = true});
        sair->setObjectName(u"desligar"_s);
        botoes->addWidget(sair);
        l->addLayout(botoes);
        coluna->addWidget(c);
    }
    coluna->addSpacing(16);

    coluna->addWidget(new CartaoDeAtualizacao);
    coluna->addSpacing(16);

    // The agent's commands.
    {
        QVBoxLayout* l = nullptr;
        QWidget* c = _cartaoDaConta(l, u"comandos"_s);
        auto* topo = new QHBoxLayout;
        topo->setSpacing(10);
        topo->addWidget(new IconeDeTela(Icones::terminal(), 18, &Cores::texto2), 0,
                        Qt::AlignVCenter);
        topo->addWidget(_tituloDaConta(T::x(u"perm_titulo"_s)), 1, Qt::AlignVCenter);
        l->addLayout(topo);
        l->addSpacing(12);
        const ModoPermissao atual = s.permissoes();
        // Makes the tap action for one mode. The inner lambda copies the mode, because the outer
        // one's parameter is gone long before the tap. It goes to the session and not to this
        // screen, so it needs no pointer to the page.
        const auto trocar = [](ModoPermissao m) {
            return [m] { rodarSolto(SessaoApp::eu().trocarPermissoes(m), kOndeConta); };
        };
        l->addLayout(_fileira(
            {_escolha(u"perm_perguntar"_s, T::x(u"perm_perguntar"_s),
                      atual == ModoPermissao::perguntar, trocar(ModoPermissao::perguntar)),
             _escolha(u"perm_permitir"_s, T::x(u"perm_permitir"_s),
                      atual == ModoPermissao::permitir, trocar(ModoPermissao::permitir))}));
        l->addSpacing(12);
        // The explanation follows the mode in force, not the button under the pointer: any mode
        // other than permitir gets the text for asking.
        auto* texto = new ParagrafoDeTela(
            {.texto = T::x(atual == ModoPermissao::permitir ? u"perm_permitir_texto"_s
                                                            : u"perm_perguntar_texto"_s)});
        texto->setObjectName(u"perm_texto"_s);
        l->addWidget(texto);
        coluna->addWidget(c);
    }
    coluna->addSpacing(16);

    // Appearance and language.
    {
        QVBoxLayout* l = nullptr;
        QWidget* c = _cartaoDaConta(l, u"aparencia"_s);
        l->addWidget(_tituloDaConta(T::x(u"conta_aparencia"_s)));
        l->addSpacing(12);
        const Aparencia atual = s.aparencia();
        // Works like the maker of the permission actions above: the value is copied into the
        // action and the page is left alone.
        const auto trocar = [](Aparencia a) {
            return [a] { rodarSolto(SessaoApp::eu().trocarAparencia(a), kOndeConta); };
        };
        l->addLayout(_fileira({_escolha(u"tema_escuro"_s, T::x(u"tema_escuro"_s),
                                        atual == Aparencia::escuro, trocar(Aparencia::escuro)),
                               _escolha(u"tema_claro"_s, T::x(u"tema_claro"_s),
                                        atual == Aparencia::claro, trocar(Aparencia::claro)),
                               _escolha(u"tema_sistema"_s, T::x(u"tema_sistema"_s),
                                        atual == Aparencia::sistema, trocar(Aparencia::sistema))}));
        l->addSpacing(18);
        l->addWidget(_tituloDaConta(T::x(u"idioma"_s)));
        l->addSpacing(12);
        // A fixed table: each language is named in itself, whatever the current one.
        static const std::array<std::pair<const char16_t*, const char16_t*>, 3> idiomas{
            {{u"pt", u"Português"}, {u"en", u"English"}, {u"es", u"Español"}}};
        QList<Botao*> botoes;
        for (const auto& [codigo, nome] : idiomas) {
            // Inside the loop this name hides the card's c; the card is the one added to the
            // column after the loop. The action keeps its own copy of the code. For "en" the
            // button is named idioma_en, reads "English" in every language, and is filled when
            // T::idioma is "en".
            const QString c = QString::fromUtf16(codigo);
            botoes << _escolha(u"idioma_"_s + c, QString::fromUtf16(nome), T::idioma == c,
                               [c] { rodarSolto(SessaoApp::eu().trocarIdioma(c), kOndeConta); });
        }
        l->addLayout(_fileira(botoes));
        coluna->addWidget(c);
    }
    coluna->addSpacing(24);

    auto* rodape = new TextoDeTela(
        {.texto = ConfigRemota::atual().marca() + u" · "_s +
                  T::x(u"conta_versao"_s, {{u"v"_s, Atualizador::eu().versaoNaTela()}}),
         .cor = &Cores::texto3,
         .mono = qreal(11)});
    rodape->setObjectName(u"rodape"_s);
    rodape->setAlignment(Qt::AlignHCenter);
    coluna->addWidget(rodape);
    // Takes up spare height at the bottom so that it is not shared out among the cards.
    coluna->addStretch();
}

// The screen may be destroyed while the repair runs, so the guard is taken before the wait and
// tested before `this` is used again. Only the notice depends on the screen; the repair itself
// goes on in the session.
QCoro::Task<> TelaConta::_reparar() {
    auto vivo = guarda(this);
    const bool pareado = co_await SessaoApp::eu().repararPareamento();
    if (!vivo)
        co_return;
    if (pareado)
        Avisos::mostrar(this, T::x(u"maq_pronto"_s));
    else
        Avisos::mostrar(this, T::x(u"erro_geral"_s), true);
}

// Nothing happens unless the user confirms. After the confirmation no member of the screen is
// touched, which is why there is no guard here as there is in _reparar.
QCoro::Task<> TelaConta::_sair() {
    const bool sim = co_await confirmar(this, T::x(u"sair"_s), T::x(u"conta_desligar_texto"_s),
                                        T::x(u"conta_desligar"_s), true);
    if (!sim)
        co_return;
    // The session ends whether or not this screen is still there.
    co_await SessaoApp::eu().sair();
}
