/*
 * Draws the projects page and the dialog that brings site projects to this machine. The page shows
 * local projects in a card grid, then a section for site projects with no local copy; both grids
 * make cards from a factory as scrolling brings them near. A change in Projetos goes through an
 * AvisoPorQuadro to _reconstruir, which throws the old body away and builds a new one from current
 * state. Network work runs in coroutines started with rodarSolto, which take a guard before
 * waiting and check it before touching their widget again.
 */
#include "telas/projetos/tela_projetos.h"

#include "agente/navegacao.h"
#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "dados/projetos.h"
#include "dados/sincronizacao.h"
#include "nucleo/api.h"
#include "nucleo/erro_api.h"
#include "nucleo/fmt.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "telas/casca/casca.h"
#include "telas/casca/pecas_da_casca.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/esqueleto.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/controles/texto_de_fora.h"
#include "ui/controles/vazio.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Upper limits, not fixed sizes: in a narrower window the column and the subtitle shrink with it,
// and the grid then works out fewer or narrower cards.
constexpr int kLarguraDaPagina = 1020;
constexpr int kLarguraDoSubtitulo = 620;
// Cards a grid makes before it knows where its page shows it: a screenful at most widths.
constexpr int kCartoesAntesDaPagina = 24;

// "Web", "Flutter", "—", "Assistente": fixed labels, not looked up.
QString rotuloDoTipo(TipoProjeto tipo) {
    // There is no default, so a compiler can warn when a new kind has no case. TipoProjeto::outro
    // breaks out to the dash, which also covers a value outside the enum.
    switch (tipo) {
    case TipoProjeto::web:
        return u"Web"_s;
    case TipoProjeto::flutter:
        return u"Flutter"_s;
    case TipoProjeto::pessoal:
        return u"Assistente"_s;
    case TipoProjeto::outro:
        break;
    }
    return u"—"_s;
}

// An icon drawn in a palette colour, following palette changes.
class _IconeDaSecao : public QWidget {
public:
    _IconeDaSecao(QIcon icone, int lado, QColor Cores::*cor)
        : m_icone(std::move(icone)), m_cor(cor) {
        setFixedSize(lado, lado);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The member pointer is resolved against the current palette at each paint; a stored
        // QColor would keep the old colour after a change.
        pintarIcone(p, m_icone, rect(), Tema::de(this).*m_cor);
    }

private:
    QIcon m_icone;
    QColor Cores::*m_cor;
};

// The inside of a card: a name line with an optional badge, a mono line, and the time at the
// bottom.
QWidget* corpoDoCartao(const QString& nome, Selo* selo, const QString& linha, qint64 atualizado) {
    // Made without a parent: the Cartao that receives it as its filho takes it from here. The same
    // holds for the badge, which joins the layout below.
    auto* corpo = new QWidget;
    auto* coluna = new QVBoxLayout(corpo);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(4);
    auto* topo = new QHBoxLayout;
    topo->setSpacing(8);
    auto* titulo = new _Texto(fonteDosControles(14, 600), &Cores::texto);
    titulo->definirTexto(nomeParaMostrar(nome));
    titulo->setObjectName(u"nome"_s);
    topo->addWidget(titulo, 1);
    // A null badge leaves the whole line to the title. With one, the title's stretch of 1 still
    // takes the width the badge doesn't need.
    if (selo)
        topo->addWidget(selo, 0, Qt::AlignVCenter);
    coluna->addLayout(topo);
    auto* mono = new _Texto(fonteDosControles(11, 400, true), &Cores::texto3);
    mono->definirTexto(linha);
    mono->setObjectName(u"linha"_s);
    coluna->addWidget(mono);
    coluna->addStretch(1);
    auto* quando = new _Texto(fonteDosControles(11.5), &Cores::texto3);
    quando->definirTexto(Fmt::relativo(atualizado));
    quando->setObjectName(u"quando"_s);
    coluna->addWidget(quando);
    return corpo;
}

// The first match wins: a project that is both published and missing from disk gets the green
// badge, not the amber one. An empty published address counts as unpublished. Null means no badge,
// which corpoDoCartao accepts.
Selo* seloDoProjeto(const ProjetoLocal& p) {
    if (p.urlPublicada && !p.urlPublicada->isEmpty())
        return new Selo({.texto = u"no ar"_s, .cor = CorSelo::verde});
    if (!p.existeNoDisco())
        return new Selo({.texto = T::x(u"maq_falta"_s), .cor = CorSelo::ambar});
    return nullptr;
}

// The action keeps contexto as a bare pointer, so contexto must live at least as long as the
// button. Both callers pass the widget whose layout holds the button, which ensures it;
// botaoImportar relies on the same.
Botao* botaoAbrirPasta(QWidget* contexto, bool compacto) {
    return new Botao(
        {.texto = T::x(u"abrir_pasta"_s),
         .aoTocar = [contexto] { rodarSolto(abrirPastaDoComputador(contexto), u"abrir pasta"_s); },
         .tipo = TipoBotao::contorno,
         .icone = Icones::pastaAberta(),
         .compacto = compacto});
}

Botao* botaoImportar(QWidget* contexto, bool compacto) {
    return new Botao(
        {.texto = T::x(u"inicio_importar"_s),
         .aoTocar =
             [contexto] { rodarSolto(mostrarProjetosDoSite(contexto), u"trazer do site"_s); },
         .tipo = TipoBotao::contorno,
         .icone = Icones::nuvemBaixar(),
         .compacto = compacto});
}

// A rounded box behind a row of the import dialog: raised fill, line border, radius 12.
class _CaixaDaLinha : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        pintarCaixa(p, rect(), 12, c.fundoElevado, c.linha);
    }
};

// The dialog's header: title, close button, and the line under it.
class _CabecalhoDoDialogo : public QWidget {
public:
    _CabecalhoDoDialogo(std::function<void()> fechar) {
        auto* linha = new QHBoxLayout(this);
        linha->setContentsMargins(20, 14, 12, 14);
        auto* titulo = new _Texto(fonteDosControles(15, 600), &Cores::texto);
        titulo->definirTexto(T::x(u"sinc_titulo"_s));
        linha->addWidget(titulo, 1);
        auto* fechar_ = new Botao({.aoTocar = std::move(fechar),
                                   .tipo = TipoBotao::fantasma,
                                   .icone = Icones::cruz(),
                                   .compacto = true});
        fechar_->setObjectName(u"fechar"_s);
        fechar_->setAccessibleName(T::x(u"fechar"_s));
        linha->addWidget(fechar_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        // The last pixel row lies inside the layout's 14 px bottom margin, so the line never runs
        // under the title or the button.
        p.fillRect(QRect(0, height() - 1, width(), 1), c.linha);
    }
};

} // namespace

// ---- GradeDeCartoes ----

GradeDeCartoes::GradeDeCartoes(QWidget* pai) : QWidget(pai) {
    // The grid has no layout of its own, so a layout around it calls heightForWidth only if the
    // size policy says so. Without the flag it would get the sizeHint height, wrong as soon as the
    // cards per row differ.
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
}

// Takes ownership of ready-made cards. The old ones are deleted before the new ones are adopted,
// so the list must not contain a card the grid already holds.
void GradeDeCartoes::definirCartoes(const QList<QWidget*>& cartoes) {
    for (const auto& [i, c] : m_cartoes)
        delete c;
    m_cartoes.clear();
    // Must be cleared before _dispor: with a factory left from an earlier call, _dispor would
    // discard the given cards that are out of view and make others in their place.
    m_fazer = nullptr;
    m_quantos = int(cartoes.size());
    for (int i = 0; i < m_quantos; ++i) {
        m_cartoes.emplace(i, cartoes[i]);
        cartoes[i]->setParent(this);
        cartoes[i]->show();
    }
    _dispor();
    updateGeometry();
}

// Replaces the cards by a count and a way to make them. Old cards are deleted at once, not later,
// so this must not be called from inside an event of one of them. A negative count becomes zero,
// and the grid is then empty.
void GradeDeCartoes::definirFabrica(int quantos, Fabrica fazer) {
    for (const auto& [i, c] : m_cartoes)
        delete c;
    m_cartoes.clear();
    m_quantos = std::max(0, quantos);
    m_fazer = std::move(fazer);
    _dispor();
    updateGeometry();
}

QList<QWidget*> GradeDeCartoes::cartoes() const {
    QList<QWidget*> r;
    r.reserve(qsizetype(m_cartoes.size()));
    for (const auto& [i, c] : m_cartoes)
        r << c;
    return r;
}

// Returns the card at i, making it if needed, so focusNextPrevChild can ask for one out of view.
// Null for an index out of range, or for one not held when there is no factory. A card made far
// from the view lasts until the next _dispor unless it has the keyboard focus by then.
QWidget* GradeDeCartoes::cartao(int i) {
    if (i < 0 || i >= m_quantos)
        return nullptr;
    if (auto it = m_cartoes.find(i); it != m_cartoes.end())
        return it->second;
    if (!m_fazer)
        return nullptr;
    QWidget* c = m_fazer(i);
    m_cartoes.emplace(i, c);
    c->setParent(this);
    c->setGeometry(_geometria(i));
    c->show();
    return c;
}

// The fewest cards of at most the largest width that fill the row: whole cards of that width
// would leave up to one card's width empty at the right.
int GradeDeCartoes::porLinha(int largura) {
    // A division rounded up. If larguraMaxima were 300 and espaco 12, passo would be 312: a width
    // of 924 gives 1247 / 312 = 3 cards of exactly 300, and 925 gives 1248 / 312 = 4 narrower
    // ones. The added espaco stands for the gap the last card doesn't have.
    const int passo = larguraMaxima + espaco;
    return std::max(1, (largura + espaco + passo - 1) / passo);
}

int GradeDeCartoes::heightForWidth(int largura) const {
    // Without this, zero rows would give a height of minus one gap.
    if (m_quantos == 0)
        return 0;
    // Rows rounded up: 7 cards at 3 per row give (7 + 2) / 3 = 3 rows, hence three card heights
    // and two gaps.
    const int linhas = (m_quantos + porLinha(largura) - 1) / porLinha(largura);
    return linhas * altura + (linhas - 1) * espaco;
}

QSize GradeDeCartoes::sizeHint() const {
    const int n = std::min(m_quantos, 3);
    // The width at which porLinha gives back exactly n cards of the largest width, so the height
    // beside it matches. An empty grid still asks for one card's width, with height 0.
    const int largura = std::max(1, n) * (larguraMaxima + espaco) - espaco;
    return {largura, heightForWidth(largura)};
}

// No minimum of its own, so the grid never stops the window from shrinking: porLinha falls to one
// card per row and _geometria narrows that card.
QSize GradeDeCartoes::minimumSizeHint() const {
    return {0, 0};
}

void GradeDeCartoes::resizeEvent(QResizeEvent*) {
    _dispor();
}

// Before this, isVisible() was false and, without a scroll area, _dispor made just the first
// cards. Now the grid is normally under its page, so the cards can follow what is seen.
void GradeDeCartoes::showEvent(QShowEvent*) {
    _dispor();
}

// A move inside the parent changes which rows fall in the view even when the grid's size stays the
// same.
void GradeDeCartoes::moveEvent(QMoveEvent*) {
    _dispor();
}

bool GradeDeCartoes::eventFilter(QObject*, QEvent* evento) {
    // A holder between the grid and the view moved or changed size: so did what is seen.
    if (evento->type() == QEvent::Move || evento->type() == QEvent::Resize)
        _dispor();
    return false;
}

QRect GradeDeCartoes::_geometria(int i) const {
    // Index to cell, row by row: at 3 per row, card 7 goes to column 1 of row 2, both counted from
    // 0. The division drops a remainder of up to n - 1 pixels, left at the right edge.
    const int n = porLinha(width());
    const int largura = std::min(larguraMaxima, (width() - (n - 1) * espaco) / n);
    return {(i % n) * (largura + espaco), (i / n) * (altura + espaco), largura, altura};
}

// Finds the scroll area around the grid and listens to it once. _dispor calls this on every pass
// because the grid gets its factory before it is put in a page; until an area is found the search
// is simply repeated.
void GradeDeCartoes::_seguirRolagem() {
    if (m_rolagem)
        return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* a = qobject_cast<QAbstractScrollArea*>(w);
        if (!a || !a->viewport()->isAncestorOf(this))
            continue;
        m_rolagem = a;
        // Scrolling moves the page, not the grid: the bar says when other rows come into view.
        connect(a->verticalScrollBar(), &QScrollBar::valueChanged, this, &GradeDeCartoes::_dispor);
        connect(a->verticalScrollBar(), &QScrollBar::rangeChanged, this, &GradeDeCartoes::_dispor);
        // The grid gets no move event when a widget further up moves, so each holder below the
        // viewport is watched through eventFilter.
        for (QWidget* acima = parentWidget(); acima && acima != a->viewport();
             acima = acima->parentWidget())
            acima->installEventFilter(this);
        return;
    }
}

void GradeDeCartoes::_dispor() {
    if (m_fazer) {
        _seguirRolagem();
        int primeiro = 0;
        // The range starts as the whole list, and stays so for a visible grid with no scroll area:
        // there is nothing to limit it by.
        int ultimo = m_quantos - 1;
        if (m_rolagem) {
            QWidget* vista = m_rolagem->viewport();
            // The viewport's rectangle in the grid's own coordinates. Its top is negative while
            // the grid starts below the top of the view. mapFrom needs the viewport to be an
            // ancestor, which _seguirRolagem checked.
            const QRect visto(mapFrom(vista, QPoint(0, 0)), vista->size());
            // One row beyond each edge, so that Tab and a small scroll find their card made.
            const int passo = altura + espaco;
            const int n = porLinha(width());
            // Division rounded down for negatives too: with a passo of 100, -50 gives -1, where
            // C++ division gives 0 and would count one row too many for a grid just below the
            // view.
            const auto piso = [](int a, int b) { return a >= 0 ? a / b : -((b - 1 - a) / b); };
            // With a passo of 100, 3 per row and a view from 430 to 679, the seen rows are 4 to 6;
            // primeiro becomes 3 * 3 = 9 and ultimo 8 * 3 - 1 = 23, rows 3 to 7. For a grid far
            // below the view ultimo is negative and nothing is made.
            primeiro = std::max(0, piso(visto.top(), passo) - 1) * n;
            ultimo = std::min(m_quantos - 1, (piso(visto.bottom(), passo) + 2) * n - 1);
        } else if (!isVisible()) {
            // Not yet under its page: the first rows, as a page opened at its top shows them.
            ultimo = std::min(m_quantos, kCartoesAntesDaPagina) - 1;
        }
        QWidget* comFoco = QApplication::focusWidget();
        for (auto it = m_cartoes.begin(); it != m_cartoes.end();) {
            QWidget* c = it->second;
            // The card with the keyboard stays, or the focus would jump elsewhere.
            if ((it->first < primeiro || it->first > ultimo) && !c->isAncestorOf(comFoco) &&
                c != comFoco) {
                // Later: this may run inside an event of the card (a wheel turn over it).
                c->hide();
                c->deleteLater();
                // Dropped from the map at once, though the widget dies later, so cartao(i) makes a
                // fresh card if the row returns before then. erase gives the next valid iterator.
                it = m_cartoes.erase(it);
            } else {
                ++it;
            }
        }
        // cartao returns the cards already held untouched, so a scroll step costs just the rows
        // that come in.
        for (int i = primeiro; i <= ultimo; ++i)
            cartao(i);
    }
    // Runs for both kinds of grid, and includes a focused card kept outside the range: after a
    // width change its cell has moved as well.
    for (const auto& [i, c] : m_cartoes)
        c->setGeometry(_geometria(i));
}

bool GradeDeCartoes::focusNextPrevChild(bool proximo) {
    // Within the grid Tab goes card by card in order, made on the way; the focus chain would
    // otherwise follow the order in which the cards were made.
    QWidget* comFoco = QApplication::focusWidget();
    // Stays -1 when no card holds the focus. The focus may be on a card or on a control inside it.
    int atual = -1;
    for (const auto& [i, c] : m_cartoes)
        if (c == comFoco || c->isAncestorOf(comFoco))
            atual = i;
    const int alvo = atual + (proximo ? 1 : -1);
    if (atual < 0 || alvo < 0 || alvo >= m_quantos) {
        // With no focused card, or with a fixed set of cards, Qt's own focus chain decides.
        if (atual < 0 || !m_fazer)
            return QWidget::focusNextPrevChild(proximo);
        // Leaving the grid: the next stop outside it, skipping cards made later in the chain.
        for (QWidget* w = proximo ? comFoco->nextInFocusChain() : comFoco->previousInFocusChain();
             w && w != comFoco; w = proximo ? w->nextInFocusChain() : w->previousInFocusChain()) {
            // Cards are skipped along with what can't take Tab, is hidden or is disabled. The loop
            // ends when the chain comes back to where it began, and the default handling takes
            // over.
            if (isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() ||
                !w->isEnabled())
                continue;
            w->setFocus(proximo ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        return QWidget::focusNextPrevChild(proximo);
    }
    // Never null: alvo is in range and either the card is held or the factory makes it.
    QWidget* cartao_ = cartao(alvo);
    // The card itself if it takes Tab, otherwise the first child that does. If neither does, Qt's
    // default order is used.
    QWidget* focavel = cartao_->focusPolicy() & Qt::TabFocus ? cartao_ : nullptr;
    if (!focavel)
        for (QWidget* w : cartao_->findChildren<QWidget*>())
            if (w->focusPolicy() & Qt::TabFocus) {
                focavel = w;
                break;
            }
    if (!focavel)
        return QWidget::focusNextPrevChild(proximo);
    // Scrolls before the focus moves. The scroll runs _dispor, which keeps the old card because it
    // still has the focus, and the target because it is now in view.
    if (auto* area = qobject_cast<QScrollArea*>(m_rolagem.data()))
        area->ensureWidgetVisible(cartao_, 0, 0);
    focavel->setFocus(proximo ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// ---- Cards ----

CartaoProjeto::CartaoProjeto(ProjetoLocalPtr projeto, QWidget* pai)
    : Cartao({.filho = corpoDoCartao(projeto->nome, seloDoProjeto(*projeto),
                                     rotuloDoTipo(Projetos::eu().tipoAtual(*projeto)),
                                     projeto->atualizado),
              .recuo = QMargins(16, 14, 16, 14),
              .aoTocar = [id = projeto->id] { Navegacao::eu().abrirProjeto(id); }},
             pai),
      m_projeto(std::move(projeto)) {
    // The key the keyboard focus follows across rebuilds of the grid.
    setObjectName(u"projeto:"_s + m_projeto->id);
    // Read from m_projeto because the parameter has been moved from by now; the base class was
    // built earlier, while it was still full.
    setAccessibleName(m_projeto->nome);
}

_CartaoDoSite::_CartaoDoSite(ProjetoSite site, QWidget* pai)
    : Cartao({.filho = corpoDoCartao(
                  site.nome, new Selo({.texto = T::x(u"sinc_no_site"_s), .cor = CorSelo::azul}),
                  site.subdominio.value_or(u"—"_s), site.atualizado),
              .recuo = QMargins(16, 14, 16, 14),
              .aoTocar = [id = site.id] { Navegacao::eu().abrirProjetoDoSite(id); }},
             pai),
      m_site(std::move(site)) {
    // The prefix keeps this key apart from the "projeto:" ones, as both kinds of card live on the
    // same page and focus is matched by this name.
    setObjectName(u"site:"_s + QString::number(m_site.id));
    setAccessibleName(m_site.nome);
}

// ---- _SemProjetos ----

_SemProjetos::_SemProjetos(QWidget* pai) : QWidget(pai) {
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 24, 0, 24);
    coluna->setSpacing(16);
    coluna->addWidget(new Vazio({.titulo = T::x(u"inicio_vazio_titulo"_s),
                                 .texto = T::x(u"inicio_vazio_texto"_s),
                                 .icone = Icones::pastaAberta()}));
    auto* botoes = new QHBoxLayout;
    botoes->setSpacing(10);
    botoes->addStretch();
    botoes->addWidget(botaoAbrirPasta(this, false));
    botoes->addWidget(botaoImportar(this, false));
    botoes->addStretch();
    coluna->addLayout(botoes);
}

// ---- _SecaoDoSite ----

_SecaoDoSite::_SecaoDoSite(const std::optional<QList<ProjetoSite>>& doSite, QWidget* pai)
    : QWidget(pai) {
    // One pass over the local list, not one per site project.
    QSet<qint64> aqui;
    for (const ProjetoLocalPtr& p : Projetos::eu().lista())
        if (p->idSite)
            aqui.insert(*p->idSite);
    QList<ProjetoSite> semCopia;
    // No value means the site's list hasn't arrived or couldn't be loaded; the section then stays
    // away exactly as it does for an empty list.
    if (doSite)
        for (const ProjetoSite& s : *doSite)
            if (!aqui.contains(s.id))
                semCopia << s;
    if (semCopia.isEmpty()) {
        // The explicit hide() matters: Qt doesn't show an explicitly hidden child when its parent
        // is shown, so no empty heading appears.
        setFixedHeight(0);
        hide();
        return;
    }
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 28, 0, 0);
    coluna->setSpacing(14);
    auto* topo = new QHBoxLayout;
    topo->setSpacing(8);
    topo->addWidget(new _IconeDaSecao(Icones::nuvem(), 18, &Cores::texto2));
    auto* titulo = new _Texto(fonteDosControles(15, 600), &Cores::texto);
    titulo->definirTexto(T::x(u"sinc_titulo"_s));
    topo->addWidget(titulo);
    topo->addSpacing(12);
    auto* nota = new _Texto(fonteDosControles(11), &Cores::texto3, 2);
    nota->definirTexto(T::x(u"sinc_ao_conversar"_s));
    topo->addWidget(nota, 1, Qt::AlignVCenter);
    coluna->addLayout(topo);
    m_grade = new GradeDeCartoes;
    // The factory holds its own copy of the list because semCopia ends with the constructor, while
    // cards are made much later as the page scrolls.
    m_grade->definirFabrica(int(semCopia.size()),
                            [semCopia](int i) { return new _CartaoDoSite(semCopia.at(i)); });
    coluna->addWidget(m_grade);
}

// ---- TelaProjetos ----

TelaProjetos::TelaProjetos(QWidget* pai) : QWidget(pai), m_aviso(this) {
    auto* externo = new QVBoxLayout(this);
    externo->setContentsMargins(0, 0, 0, 0);
    m_rolagem = new QScrollArea;
    m_rolagem->setWidgetResizable(true);
    // Not a Tab stop of its own (it would show nothing): Tab scrolls to the control it reaches.
    m_rolagem->setFocusPolicy(Qt::NoFocus);
    m_rolagem->setFrameShape(QFrame::NoFrame);
    m_rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rolagem->viewport()->setAutoFillBackground(false);
    externo->addWidget(m_rolagem);

    auto* pagina = new QWidget;
    auto* centro = new QHBoxLayout(pagina);
    centro->setContentsMargins(32, 32, 32, 40);
    auto* coluna = new QWidget;
    // In a 1400 px wide view the 32 px side margins leave 1336, and the column stops at 1020.
    coluna->setMaximumWidth(kLarguraDaPagina);
    centro->addWidget(coluna, 1);
    m_coluna = new QVBoxLayout(coluna);
    m_coluna->setContentsMargins(0, 0, 0, 0);
    m_coluna->setSpacing(0);

    auto* titulo = new _Texto(fonteDosControles(24, 600), &Cores::texto);
    titulo->definirTexto(T::x(u"projetos_titulo"_s));
    m_coluna->addWidget(titulo);
    m_coluna->addSpacing(6);
    auto* sub = new _Texto(fonteDosControles(14), &Cores::texto2, 3);
    sub->definirTexto(T::x(u"projetos_sub"_s));
    sub->setMaximumWidth(kLarguraDoSubtitulo);
    m_coluna->addWidget(sub);
    m_coluna->addSpacing(18);
    auto* botoes = new QHBoxLayout;
    botoes->setSpacing(8);
    botoes->addWidget(botaoAbrirPasta(this, true));
    botoes->addWidget(botaoImportar(this, true));
    botoes->addStretch();
    m_coluna->addLayout(botoes);
    m_coluna->addSpacing(22);
    // Must stay the last item, since _reconstruir inserts at count() - 1. There are 7 items at
    // this point (title, gap, subtitle, gap, buttons, gap, stretch), so the body goes in at index
    // 6, below the buttons. Taking the old body out first brings the count back to 7.
    m_coluna->addStretch(1);
    m_rolagem->setWidget(pagina);
    // The page draws the screen's background itself, so that a scroll step moves the pixels
    // already drawn and paints only the strip that comes into sight.
    pagina->setBackgroundRole(QPalette::Window);
    pagina->setAutoFillBackground(true);

    // Connected before the first build, so no later change is missed. The direct _reconstruir
    // below shows local projects at once, without waiting for the site's list.
    connect(&Projetos::eu(), &Projetos::mudou, &m_aviso, &AvisoPorQuadro::marcar);
    connect(&m_aviso, &AvisoPorQuadro::avisou, this, &TelaProjetos::_reconstruir);
    _reconstruir();
    rodarSolto(_carregarDoSite(), u"projetos do site"_s);
}

// Builds the whole body anew instead of patching it. foco is made while the old controls still
// exist and lives until the function returns, when their replacements are in place.
void TelaProjetos::_reconstruir() {
    ManterFoco foco(this);
    if (m_corpo) {
        m_coluna->removeWidget(m_corpo);
        // Not deleted directly, because a control of the old body may still be handling the event
        // that led here. It is hidden so that it isn't drawn until it goes.
        m_corpo->deleteLater();
        m_corpo->hide();
    }
    m_corpo = new QWidget;
    auto* coluna = new QVBoxLayout(m_corpo);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    // Both pointed into the old body. One of them is set again below, depending on whether there
    // are local projects.
    m_grade = nullptr;
    m_semProjetos = nullptr;
    const QList<ProjetoLocalPtr> lista = Projetos::eu().lista();
    if (lista.isEmpty()) {
        m_semProjetos = new _SemProjetos;
        coluna->addWidget(m_semProjetos);
    } else {
        m_grade = new GradeDeCartoes;
        // The copy also fixes the order: index i means the same project until the next rebuild,
        // even if Projetos changes meanwhile.
        m_grade->definirFabrica(int(lista.size()),
                                [lista](int i) { return new CartaoProjeto(lista.at(i)); });
        coluna->addWidget(m_grade);
    }
    m_secao = new _SecaoDoSite(m_doSite);
    coluna->addWidget(m_secao);
    // Above the closing stretch.
    m_coluna->insertWidget(m_coluna->count() - 1, m_corpo);
    emit reconstruida();
}

QCoro::Task<> TelaProjetos::_carregarDoSite() {
    // In other entry modes the request isn't made, m_doSite keeps no value and the section doesn't
    // appear.
    if (SessaoApp::eu().modoEntrada() != ModoEntrada::sessao)
        co_return;
    // Taken before the wait: the page can be closed while the request runs, and touching its
    // members afterwards would then use freed memory.
    auto vivo = guarda(this);
    try {
        QList<ProjetoSite> lista = co_await Api::projetosDoSite();
        if (!vivo)
            co_return;
        m_doSite = std::move(lista);
        _reconstruir();
    } catch (const ErroApi&) {
        // The section stays hidden.
    }
}

// ---- _ListaDoSite ----

_ListaDoSite::_ListaDoSite(QWidget* pai) : QWidget(pai), m_aviso(this) {
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    // The header sits outside m_corpo, so a rebuild never replaces the close button and the dialog
    // can be closed in every state.
    coluna->addWidget(new _CabecalhoDoDialogo([this] { emit fecharPedido(); }));
    m_corpo = new QVBoxLayout;
    m_corpo->setContentsMargins(0, 0, 0, 0);
    coluna->addLayout(m_corpo, 1);
    // Projects brought by anyone change the badges.
    connect(&Projetos::eu(), &Projetos::mudou, &m_aviso, &AvisoPorQuadro::marcar);
    connect(this, &_ListaDoSite::mudou, &m_aviso, &AvisoPorQuadro::marcar);
    connect(&m_aviso, &AvisoPorQuadro::avisou, this, &_ListaDoSite::_reconstruir);
    // With neither an error nor a list yet, this first build shows the placeholders before
    // carregar is even called.
    _reconstruir();
}

void _ListaDoSite::_reconstruir() {
    ManterFoco foco(this);
    if (m_conteudo) {
        m_corpo->removeWidget(m_conteudo);
        m_conteudo->hide();
        m_conteudo->deleteLater();
    }
    m_conteudo = new QWidget;
    auto* coluna = new QVBoxLayout(m_conteudo);
    coluna->setContentsMargins(20, 16, 20, 16);
    coluna->setSpacing(8);
    // The order of the cases matters. A failed load leaves m_lista without a value too, so testing
    // the list first would show placeholders forever instead of the error.
    if (m_erro) {
        coluna->addStretch();
        coluna->addWidget(new CaixaErro({.mensagem = *m_erro, .aoTentar = [this] {
                                             rodarSolto(carregar(), u"projetos do site"_s);
                                         }}));
        coluna->addStretch();
    } else if (!m_lista) {
        for (int i = 0; i < 4; ++i)
            coluna->addWidget(new Esqueleto({.altura = 44, .raio = 12}));
        coluna->addStretch();
    } else if (m_lista->isEmpty()) {
        coluna->addStretch();
        coluna->addWidget(
            new Vazio({.titulo = T::x(u"sinc_vazio"_s), .texto = T::x(u"inicio_vazio_texto"_s)}));
        coluna->addStretch();
    } else {
        auto* rolagem = new QScrollArea;
        rolagem->setWidgetResizable(true);
        rolagem->setFrameShape(QFrame::NoFrame);
        rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        rolagem->viewport()->setAutoFillBackground(false);
        auto* linhas = new QWidget;
        auto* lista = new QVBoxLayout(linhas);
        lista->setContentsMargins(0, 0, 0, 0);
        lista->setSpacing(8);
        for (const ProjetoSite& s : *m_lista) {
            auto* caixa = new _CaixaDaLinha;
            caixa->setObjectName(u"linha"_s);
            caixa->setAccessibleName(s.nome);
            auto* linha = new QHBoxLayout(caixa);
            linha->setContentsMargins(14, 10, 12, 10);
            linha->setSpacing(10);
            auto* textos = new QVBoxLayout;
            textos->setSpacing(2);
            auto* nome = new _Texto(fonteDosControles(13.5, 500), &Cores::texto);
            nome->definirTexto(nomeParaMostrar(s.nome));
            textos->addWidget(nome);
            auto* sub = new _Texto(fonteDosControles(11, 400, true), &Cores::texto3);
            // Falls back to the update time when the project has no subdomain or an empty one, so
            // the second line is never blank for that reason.
            sub->definirTexto(s.subdominio && !s.subdominio->isEmpty()
                                  ? *s.subdominio
                                  : Fmt::relativo(s.atualizado));
            textos->addWidget(sub);
            linha->addLayout(textos, 1);
            // Asked of the local list at every rebuild, so a project brought from another screen
            // loses its button here as well.
            if (Projetos::eu().porIdSite(s.id)) {
                linha->addWidget(
                    new Selo({.texto = T::x(u"sinc_ja_aqui"_s), .cor = CorSelo::verde}), 0,
                    Qt::AlignVCenter);
            } else {
                // Marks just the row being brought: if m_trazendo is "7", only the project with id
                // 7 shows progress. An optional with no value equals no string.
                const bool este = m_trazendo == QString::number(s.id);
                // Stays empty while a bring runs, which leaves every row's button without an
                // action. When set, it captures the project by value, because m_lista may be
                // replaced before the click.
                std::function<void()> acao;
                if (!m_trazendo)
                    acao = [this, s] { rodarSolto(trazer(s), u"trazer do site"_s); };
                auto* b = new Botao({.texto = T::x(u"sinc_baixar"_s),
                                     .aoTocar = std::move(acao),
                                     .tipo = TipoBotao::contorno,
                                     .icone = Icones::nuvemBaixar(),
                                     .carregando = este,
                                     .compacto = true});
                b->setObjectName(u"trazer"_s);
                linha->addWidget(b, 0, Qt::AlignVCenter);
            }
            lista->addWidget(caixa);
        }
        lista->addStretch();
        rolagem->setWidget(linhas);
        // The dialog's panel shows through (the scroll area fills what it holds).
        linhas->setAutoFillBackground(false);
        coluna->addWidget(rolagem, 1);
    }
    m_corpo->addWidget(m_conteudo, 1);
}

// Loads, or loads again from the error box. Clearing both the error and the list first puts the
// placeholders back while the request runs.
QCoro::Task<> _ListaDoSite::carregar() {
    auto vivo = guarda(this);
    m_erro.reset();
    m_lista.reset();
    emit mudou();
    try {
        QList<ProjetoSite> lista = co_await Api::projetosDoSite();
        if (!vivo)
            co_return;
        m_lista = std::move(lista);
        emit mudou();
    } catch (const ErroApi& e) {
        if (!vivo)
            co_return;
        m_erro = T::x(chaveDoErroDoServico(e));
        emit mudou();
    }
}

// Takes the project by value: the coroutine's frame keeps it across the wait, while a reference
// into m_lista would dangle after a reload.
QCoro::Task<> _ListaDoSite::trazer(ProjetoSite site) {
    // One bring at a time. The rows lose their actions only at the next rebuild, so a second click
    // can still reach this point before it.
    if (m_trazendo)
        co_return;
    auto vivo = guarda(this);
    m_trazendo = QString::number(site.id);
    emit mudou();
    try {
        ProjetoLocalPtr projeto = co_await Sincronizacao::trazerDoSite(site);
        if (!vivo)
            co_return;
        // Cleared before trouxe, whose receiver closes the dialog that holds this list; nothing of
        // the object is touched after that signal.
        m_trazendo.reset();
        emit trouxe(projeto->id);
    } catch (const std::exception& e) {
        // Noted before the guard is checked, so a failure is recorded even if the dialog was
        // closed meanwhile. It uses just the frame's own site and the exception.
        anotarDiagnostico(
            u"trazer do site: projeto %1 falhou: %2"_s.arg(site.id).arg(textoDoErro(e)));
        if (!vivo)
            co_return;
        // Has to come before mudou, so that the rebuild gives the buttons their actions back and
        // the user can try again.
        m_trazendo.reset();
        emit mudou();
        Avisos::mostrar(this, T::x(chaveDoErroGeral(e)), true);
    }
}

// ---- mostrarProjetosDoSite ----

QCoro::Task<> mostrarProjetosDoSite(QWidget* contexto) {
    if (!contexto)
        co_return;
    // Key mode gets a notice instead of a dialog. Only that mode is turned away here, while
    // _carregarDoSite goes on only in session mode.
    if (SessaoApp::eu().modoEntrada() == ModoEntrada::chave) {
        Avisos::mostrar(contexto, T::x(u"modo_chave_limite"_s));
        co_return;
    }
    auto* lista = new _ListaDoSite;
    auto* dialogo = new Dialogo(contexto, {.conteudo = lista,
                                           .largura = 520,
                                           .altura = 460,
                                           .recuo = QMargins(0, 0, 0, 0),
                                           .raio = 18});
    // The lambda's copy completes the one awaited at the end. It hangs on destroyed, so closing by
    // the button, by a finished bring or along with the parent all end the wait.
    Completador<> fim;
    QObject::connect(dialogo, &QObject::destroyed, [fim]() mutable { fim.concluir(); });
    QObject::connect(lista, &_ListaDoSite::fecharPedido, dialogo, &Dialogo::fechar);
    // The dialog is the connection's context, so the slot can't run once it is gone. It is closed
    // before the project opens, so it doesn't stay over the new screen.
    QObject::connect(lista, &_ListaDoSite::trouxe, dialogo, [dialogo](const QString& id) {
        dialogo->fechar();
        Navegacao::eu().abrirProjeto(id);
    });
    // Shown before loading starts, so the placeholders are seen during the request and an error
    // has a place to appear.
    dialogo->mostrar();
    rodarSolto(lista->carregar(), u"projetos do site"_s);
    // Keeps the coroutine unfinished until the dialog is destroyed, so a caller that awaits it
    // goes on only after that.
    co_await fim;
}
