/*
 * Builds the usage page: one block for the account's usage, a fixed note on free computation and
 * the statement of past use. The usage comes from SessaoApp; the statement, its load error and the
 * reset in progress live in m_estado. Nothing on the page is updated in place: a change marks
 * m_aviso, whose signal runs _reconstruir, which empties the column and builds it again from those
 * two sources. The coroutines _carregar and _zerar change m_estado, mark before and after their
 * requests, and check that the page still exists before touching it. The statement alone may be
 * very long, so its widget keeps just the rows near the view.
 */
#include "telas/uso/uso.h"

#include "base/assincrono.h"
#include "base/aviso_por_quadro.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "nucleo/api.h"
#include "nucleo/erro_api.h"
#include "nucleo/fmt.h"
#include "nucleo/resultados_api.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "telas/comum/pagina.h"
#include "telas/comum/texto_de_tela.h"
#include "ui/controles/avisos.h"
#include "ui/controles/barra.h"
#include "ui/controles/botao.h"
#include "ui/controles/cartao.h"
#include "ui/controles/controle.h"
#include "ui/controles/esqueleto.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/controles/titulo_secao.h"
#include "ui/controles/vazio.h"
#include "ui/recados/linha_extrato.h"
#include "ui/recados/recado.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kOndeUso = u"uso"_s;

TextoDeTela* _texto(const QString& nome, const QString& texto, PapelDeTexto papel,
                    TextoDeTela::Cor cor, bool quebra = true) {
    auto* t = new TextoDeTela({.texto = texto, .papel = papel, .cor = cor, .quebra = quebra});
    t->setObjectName(nome);
    return t;
}

// Takes no wrapping choice, unlike _texto: a caller whose text may outgrow its line turns word
// wrap on itself, as the rule line of _cartaoGratis does.
TextoDeTela* _mono(const QString& nome, const QString& texto, qreal tamanho, TextoDeTela::Cor cor,
                   int peso = 400) {
    auto* t = new TextoDeTela({.texto = texto, .cor = cor, .mono = tamanho, .pesoMono = peso});
    t->setObjectName(nome);
    return t;
}

// A card of the page around a column of its own, with 18 units inside.
Cartao* _cartao(QVBoxLayout*& coluna, const QString& nome) {
    // `coluna` is handed back through the reference so that the caller can go on filling the card
    // after it exists. The layout belongs to this inner widget, not to the caller.
    auto* miolo = new QWidget;
    coluna = new QVBoxLayout(miolo);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    auto* c = new Cartao({.filho = miolo, .recuo = QMargins(18, 18, 18, 18)});
    c->setObjectName(nome);
    return c;
}

// A large figure with a small word beside it, on one baseline.
QHBoxLayout* _figura(TextoDeTela* grande, TextoDeTela* pequeno) {
    auto* l = new QHBoxLayout;
    l->setSpacing(8);
    l->addWidget(grande, 0, Qt::AlignBottom);
    if (pequeno) {
        // The small word's descent sits a little above the large one's.
        pequeno->setContentsMargins(0, 0, 0, 4);
        l->addWidget(pequeno, 0, Qt::AlignBottom);
    }
    // Takes up the spare width, so both labels stay together at the left. A null `pequeno` leaves
    // the large figure alone.
    l->addStretch();
    return l;
}

// A button at its own size at the left while the card is wide enough for it, its label's font
// scaled down until it fits when not: three cards side by side leave little room for the
// longer languages' reset labels.
class _Encolhivel : public QWidget {
public:
    // The font is copied before any scaling. Each resize starts again from this copy, so a label
    // that was shrunk grows back when the card widens.
    explicit _Encolhivel(Botao* botao) : m_botao(botao), m_fonte(botao->font()) {
        botao->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return m_botao->sizeHint(); }
    // A minimum width of zero lets the layout make this narrower than the button. With the
    // button's own width as minimum, the card could not shrink to the point where the label has to
    // scale.
    QSize minimumSizeHint() const override { return {0, m_botao->sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        QFont fonte = m_fonte;
        m_botao->setFont(fonte);
        // A QFont is sized in pixels or in points, and pixelSize() is -1 for one sized in points.
        // The loop must change the same unit the font came with.
        const bool emPixels = m_fonte.pixelSize() > 0;
        qreal tamanho = emPixels ? m_fonte.pixelSize() : m_fonte.pointSizeF();
        // Half a unit at a time: the button's padding does not scale with its label.
        while (m_botao->sizeHint().width() > width() && tamanho > 7) {
            // Pixel sizes are whole, so the half step is cut: from 13 the label gets 12, 12, 11,
            // 11 and so on. Points keep the half. The shrinking stops once the size is 7 or less,
            // even if the button is still too wide.
            tamanho -= 0.5;
            if (emPixels)
                fonte.setPixelSize(int(tamanho));
            else
                fonte.setPointSizeF(tamanho);
            m_botao->setFont(fonte);
        }
        // Asked again because the last font change altered it. A button still too wide at the
        // smallest font is held to the width available, and its own height is centred in this
        // widget's.
        const QSize s = m_botao->sizeHint();
        m_botao->setGeometry(0, (height() - s.height()) / 2, std::min(s.width(), width()),
                             s.height());
    }

private:
    Botao* m_botao;
    QFont m_fonte;
};

// What one usage window card is made of.
struct _Janela {
    QString titulo{};
    // Empty when the account's usage carries no such window: the card then shows a dash, an empty
    // bar and a blank reset line.
    std::optional<JanelaDeUso> janela{};
    Botao* botao = nullptr; // taken over
    std::optional<QString> nota{};
    // For a window without an end time: the reset line then says that it starts with a request. An
    // end time, when there is one, takes precedence.
    bool comecaNoPedido = false;
};

// Stacks title, figure, bar and reset line in the same order for each window, then the optional
// button and note. Those two come last so that their absence does not shift the lines shared with
// the neighbouring cards.
Cartao* _cartaoDaJanela(const QString& nome, _Janela d) {
    QVBoxLayout* l = nullptr;
    Cartao* c = _cartao(l, nome);
    l->addWidget(_texto(u"titulo"_s, d.titulo, PapelDeTexto::tituloPequeno, &Cores::texto2));
    l->addSpacing(10);
    const QString pct =
        d.janela ? Fmt::usoPct(d.janela->usadoMilli, d.janela->limiteMilli) : u"—"_s;
    // Stays null without a window, and _figura then leaves the small word out. The percentage in
    // the translated text is filled with nothing and the ends trimmed, because the number already
    // stands in the large label.
    TextoDeTela* usado = nullptr;
    if (d.janela)
        usado = _mono(u"usado"_s, T::x(u"usado_pct"_s, {{u"p"_s, QString()}}).trimmed(), 11.5,
                      &Cores::texto3);
    l->addLayout(_figura(_mono(u"pct"_s, pct, 26, &Cores::texto, 600), usado));
    l->addSpacing(12);
    auto* barra = new Barra({.fracao = d.janela ? d.janela->fracao() : 0.0, .aurora = true});
    barra->setObjectName(u"barra"_s);
    l->addWidget(barra);
    l->addSpacing(10);
    // A blank line rather than none keeps the three cards' lines level.
    QString reinicio = u" "_s;
    if (d.janela && d.janela->fim)
        reinicio = Fmt::reinicio(*d.janela->fim);
    else if (d.janela && d.comecaNoPedido)
        reinicio = T::x(u"comeca_no_pedido"_s);
    l->addWidget(_texto(u"reinicio"_s, reinicio, PapelDeTexto::corpoPequeno, &Cores::texto2));
    if (d.botao) {
        l->addSpacing(14);
        l->addWidget(new _Encolhivel(d.botao));
    }
    if (d.nota) {
        l->addSpacing(8);
        l->addWidget(_texto(u"nota"_s, *d.nota, PapelDeTexto::corpoPequeno, &Cores::texto3));
    }
    // The row gives its cards one height, so the spare room of a shorter card is gathered here,
    // below its content, instead of being spread between the lines.
    l->addStretch();
    // Equal widths whatever each card's content asks for.
    c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return c;
}

// The ceiling of the free balance's bar and "de {n}".
qint64 _teto(const Gratis& g) {
    // The base is the initial grant for `umaObra` and the daily one otherwise, but a balance above
    // it raises the ceiling. With diarioMilli 5000 and saldoMilli 8000 the result is 8000, so the
    // figure never reads as more than its own "de {n}".
    return std::max(g.umaObra ? g.inicialMilli : g.diarioMilli, g.saldoMilli);
}

// One card for two kinds of free use, chosen by `umaObra`: a single initial grant, or a daily one
// that is refilled. Texts, badge, refill line and inactivity line all branch on it, so a change to
// one kind should be checked against the other.
Cartao* _cartaoGratis(const Gratis& g) {
    QVBoxLayout* l = nullptr;
    Cartao* c = _cartao(l, u"gratis"_s);
    auto* topo = new QHBoxLayout;
    topo->setSpacing(10);
    topo->addWidget(
        _texto(u"titulo"_s, T::x(u"g_plano"_s), PapelDeTexto::tituloGrande, &Cores::texto, false),
        0, Qt::AlignVCenter);
    auto* selo = new Selo({.texto = T::x(u"g_selo"_s), .cor = CorSelo::verde});
    selo->setObjectName(u"selo_gratis"_s);
    topo->addWidget(selo, 0, Qt::AlignVCenter);
    topo->addStretch();
    l->addLayout(topo);
    l->addSpacing(6);
    const QString regra =
        g.umaObra ? T::x(u"g1_teto"_s) + u" · "_s +
                        T::x(u"g1_teto_v"_s, {{u"n"_s, Fmt::creditos(g.inicialMilli)}})
                  : T::x(u"g_recarga"_s) + u" · "_s +
                        T::x(u"g_recarga_v"_s, {{u"n"_s, Fmt::creditos(g.diarioMilli)}});
    auto* linhaRegra = _mono(u"regra"_s, regra, 11.5, &Cores::texto2);
    linhaRegra->setWordWrap(true);
    l->addWidget(linhaRegra);
    l->addSpacing(18);

    auto* cabecaSaldo = new QHBoxLayout;
    cabecaSaldo->addWidget(_texto(u"titulo_saldo"_s, T::x(g.umaObra ? u"g1_saldo"_s : u"g_saldo"_s),
                                  PapelDeTexto::tituloPequeno, &Cores::texto2),
                           1, Qt::AlignVCenter);
    // At most one badge, and the order of the tests matters: a delivered `umaObra` shows the green
    // one even if its balance has also run out. With balance left and nothing delivered there is
    // no badge.
    std::optional<std::pair<QString, CorSelo>> estado;
    if (g.umaObra && g.entregue)
        estado = {T::x(u"g1_selo_entregue"_s), CorSelo::verde};
    else if (g.umaObra && g.acabou())
        estado = {T::x(u"g1_selo_limite"_s), CorSelo::vermelho};
    else if (!g.umaObra && g.acabou())
        estado = {T::x(u"g_vazio"_s), CorSelo::vermelho};
    if (estado) {
        auto* s = new Selo({.texto = estado->first, .cor = estado->second});
        s->setObjectName(u"selo_saldo"_s);
        cabecaSaldo->addWidget(s, 0, Qt::AlignVCenter);
    }
    l->addLayout(cabecaSaldo);
    l->addSpacing(8);
    // Once delivered, the figure reads zero whatever saldoMilli still holds. The ceiling beside it
    // is still computed from the unchanged values.
    const bool entregue = g.umaObra && g.entregue;
    const qint64 teto = _teto(g);
    l->addLayout(_figura(
        _mono(u"saldo"_s, Fmt::creditos(entregue ? 0 : g.saldoMilli), 28, &Cores::texto, 600),
        _mono(u"de"_s, T::x(u"g_de"_s, {{u"n"_s, Fmt::creditos(teto)}}), 12, &Cores::texto3)));
    l->addSpacing(12);
    // The test on the ceiling avoids a division by zero when the grant and the balance are both
    // zero; the bar is then empty.
    auto* barra = new Barra({.fracao = teto > 0 ? qreal(g.restanteMilli()) / qreal(teto) : 0.0,
                             .altura = 8,
                             .aurora = true,
                             .semAlerta = true});
    barra->setObjectName(u"barra"_s);
    l->addWidget(barra);
    if (!g.umaObra && g.liberaEm) {
        l->addSpacing(10);
        const QString quando = Fmt::dataHora(*g.liberaEm);
        // The time left is optional. With it the line reads as the time left followed by the date
        // in brackets; without it, another text says that the refill is pending and gives the date
        // alone.
        const std::optional<QString> falta = Fmt::ateReiniciarEm(*g.liberaEm);
        l->addWidget(_texto(u"proxima"_s,
                            falta
                                ? T::x(u"g_proxima"_s) + u" "_s + *falta + u" ("_s + quando + u")"_s
                                : T::x(u"g_recarga_pendente"_s, {{u"d"_s, quando}}),
                            PapelDeTexto::corpoPequeno, &Cores::texto2));
    }
    l->addSpacing(14);
    l->addWidget(
        _texto(u"texto_gratis"_s, textoDoGratis(g), PapelDeTexto::corpoPequeno, &Cores::texto2));
    l->addSpacing(18);
    l->addWidget(_texto(u"inclui_titulo"_s, T::x(u"g_inclui_t"_s), PapelDeTexto::tituloPequeno,
                        &Cores::texto));
    // A single translated text holds the whole list, one item per line, so a translation can have
    // more or fewer items without a change here. The database item is added apart because it
    // depends on `banco`.
    QStringList itens = T::x(g.umaObra ? u"g1_inclui"_s : u"g_inclui"_s).split(u'\n');
    if (g.umaObra && g.banco)
        itens << T::x(u"g1_inclui_banco"_s);
    for (const QString& item : itens) {
        l->addSpacing(8);
        auto* fila = new QHBoxLayout;
        fila->setSpacing(8);
        fila->addWidget(new IconeDeTela(Icones::marcado(), 14, &Cores::verde), 0, Qt::AlignTop);
        fila->addWidget(_texto(u"inclui"_s, item, PapelDeTexto::corpoPequeno, &Cores::texto), 1);
        l->addLayout(fila);
    }
    if (g.umaObra && g.inativoDias) {
        l->addSpacing(14);
        // The second number is optional on its own; when absent, its place in the text is filled
        // with nothing.
        const QString prazo = g.inativoPrazoDias ? QString::number(*g.inativoPrazoDias) : QString();
        l->addWidget(_texto(
            u"parado"_s,
            T::x(u"g1_parado"_s, {{u"n"_s, QString::number(*g.inativoDias)}, {u"p"_s, prazo}}),
            PapelDeTexto::corpoPequeno, &Cores::texto3));
    }
    return c;
}

// The card for an account with neither a plan nor a free grant. With visible credit it shows the
// share used and a bar; otherwise it shows three fixed texts and no figures.
Cartao* _cartaoTeste(const Uso& uso) {
    QVBoxLayout* l = nullptr;
    Cartao* c = _cartao(l, u"teste"_s);
    if (uso.creditoVisivel) {
        const qint64 total = uso.totalMilli.value_or(0);
        const qint64 saldo = uso.saldoMilli.value_or(0);
        // Keeps the amount used between zero and the total: with a total of 1000, a balance of
        // 1200 gives 0 and one of -50 gives 1000. The inner max is needed because std::clamp is
        // undefined when its upper bound lies below the lower one, as a negative total would make
        // it.
        const qint64 usado = std::clamp<qint64>(total - saldo, 0, std::max<qint64>(total, 0));
        auto* topo = new QHBoxLayout;
        topo->addWidget(
            _texto(u"titulo"_s, T::x(u"teste"_s), PapelDeTexto::tituloGrande, &Cores::texto), 1,
            Qt::AlignVCenter);
        topo->addWidget(_mono(u"usado"_s,
                              T::x(u"usado_pct"_s, {{u"p"_s, Fmt::usoPct(usado, total)}}), 12,
                              &Cores::texto2),
                        0, Qt::AlignVCenter);
        l->addLayout(topo);
        l->addSpacing(14);
        // The share spent, not the share left: a balance of 250 out of 1000 fills 0.75 of the bar.
        // A total of zero gives an empty bar instead of a division by zero.
        auto* barra = new Barra({.fracao = total > 0 ? 1.0 - qreal(saldo) / qreal(total) : 0.0,
                                 .altura = 8,
                                 .aurora = true});
        barra->setObjectName(u"barra"_s);
        l->addWidget(barra);
    } else {
        l->addWidget(_texto(u"novo_titulo"_s, T::x(u"novo_titulo"_s), PapelDeTexto::tituloGrande,
                            &Cores::texto));
        l->addSpacing(8);
        l->addWidget(_texto(u"novo_texto"_s, T::x(u"novo_texto"_s), PapelDeTexto::corpoPequeno,
                            &Cores::texto));
        l->addSpacing(10);
        l->addWidget(_texto(u"novo_nota"_s, T::x(u"novo_nota"_s), PapelDeTexto::corpoPequeno,
                            &Cores::texto2));
    }
    return c;
}

// A box of the page, filled and bordered in two palette colours.
class _Caixa : public QWidget {
public:
    // The colours are given as members of Cores rather than as values. Each paint looks them up in
    // the palette then in force for this widget, so the box holds no colour that could go stale.
    _Caixa(TextoDeTela::Cor fundo, TextoDeTela::Cor borda, qreal opacidadeDaBorda)
        : m_fundo(fundo), m_borda(borda), m_opacidade(opacidadeDaBorda) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        pintarCaixa(p, QRectF(rect()), 14, c.*m_fundo, comOpacidade(c.*m_borda, m_opacidade));
    }

private:
    TextoDeTela::Cor m_fundo;
    TextoDeTela::Cor m_borda;
    qreal m_opacidade;
};

// Free computation: green because it costs nothing.
QWidget* _notaGratis() {
    // Depends on no account data, so _reconstruir adds it even while usage and statement are still
    // loading.
    auto* caixa = new _Caixa(&Cores::verdeSuave, &Cores::verde, 0.3);
    caixa->setObjectName(u"computacao_gratis"_s);
    auto* linha = new QHBoxLayout(caixa);
    linha->setContentsMargins(16, 14, 16, 14);
    linha->setSpacing(12);
    auto* icone = new IconeDeTela(Icones::chip(), 18, &Cores::verde);
    icone->setObjectName(u"icone"_s);
    linha->addWidget(icone, 0, Qt::AlignTop);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(4);
    textos->addWidget(_texto(u"titulo"_s, T::x(u"uso_computacao_gratis"_s),
                             PapelDeTexto::tituloPequeno, &Cores::verde));
    textos->addWidget(_texto(u"texto"_s, T::x(u"uso_computacao_texto"_s),
                             PapelDeTexto::corpoPequeno, &Cores::texto2));
    linha->addLayout(textos, 1);
    return caixa;
}

// The 1-unit line between two statement rows.
class _Divisoria : public QWidget {
public:
    explicit _Divisoria(QWidget* pai = nullptr) : QWidget(pai) {
        setObjectName(u"divisoria"_s);
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Tema::de(this).linha);
    }
};

// The statement's rows, each a LinhaExtrato with the 1-unit line above all but the first.
// Only the rows in or near the view of the page are made; the others are known by their height
// alone (a row with the "deleted" badge may stand taller), so ten thousand rows cost what a
// screenful does.
class _LinhasDoExtrato : public QWidget {
public:
    // Measures at once so that the column has its full height before any row is made, and the
    // scroll range counts all the rows from the start. No row is created here; that waits for the
    // first _dispor.
    explicit _LinhasDoExtrato(QList<LinhaUso> linhas) : m_linhas(std::move(linhas)) {
        setObjectName(u"extrato_linhas"_s);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        _medir();
    }

protected:
    void showEvent(QShowEvent*) override {
        // Now under the page's palette and type: the heights are taken again.
        _medir();
        _dispor();
    }
    // The made rows are placed by hand, with no layout, so a new width reaches them just through
    // this call.
    void resizeEvent(QResizeEvent*) override { _dispor(); }
    void moveEvent(QMoveEvent*) override { _dispor(); }
    bool eventFilter(QObject*, QEvent* evento) override {
        // A holder between the rows and the view moved or changed size: so did what is seen.
        if (evento->type() == QEvent::Move || evento->type() == QEvent::Resize)
            _dispor();
        // False lets the event go on to the holder itself: this filter listens and takes nothing
        // away.
        return false;
    }

private:
    struct _Feita {
        LinhaExtrato* linha;
        // Null for row 0, which has no line above it. Each use has to test it.
        _Divisoria* divisoria;
    };

    // Index 1 is the height of a row with the "deleted" badge, index 0 that of the others.
    int _altura(int i) const { return m_alturas[m_linhas.at(i).projetoApagado ? 1 : 0]; }

    // Measures one sample row of each kind and derives all positions from the two heights. This
    // rests on rows of one kind being equally tall: if a row's content could change its height,
    // the positions here would no longer fit.
    void _medir() {
        std::array<int, 2> alturas{0, 0};
        for (int tipo = 0; tipo < 2; ++tipo) {
            // The first row serves as the sample, or a default one when the list is empty.
            // `medida` is a child of this widget so that it is measured under the same palette and
            // font, and it is destroyed at the end of each turn.
            LinhaUso amostra = m_linhas.isEmpty() ? LinhaUso{} : m_linhas.first();
            amostra.projetoApagado = tipo == 1;
            LinhaExtrato medida(amostra, this);
            alturas[tipo] = medida.sizeHint().height();
        }
        // Equal heights mean equal positions, so there is nothing to redo. The test on m_topos
        // makes sure the positions are built at least once.
        if (alturas == m_alturas && !m_topos.isEmpty())
            return;
        m_alturas = alturas;
        // One entry more than there are rows, the last being the end of the column. With heights
        // 40 and 48 and three rows of which the second is deleted, the tops are 0, 41, 90 and 131:
        // each row adds its height and 1 for the line.
        m_topos.resize(m_linhas.size() + 1);
        m_topos[0] = 0;
        for (qsizetype i = 0; i < m_linhas.size(); ++i)
            m_topos[i + 1] = m_topos[i] + _altura(int(i)) + 1;
        // The last entry counts a line below the final row that is not drawn, hence the 1 taken
        // off: 131 gives a height of 130. An empty list would give -1 and is held at zero.
        setFixedHeight(std::max(0, m_topos.last() - 1));
        for (auto& [i, f] : m_feitas) {
            f.linha->setGeometry(0, m_topos[i], width(), _altura(i));
            if (f.divisoria)
                f.divisoria->setGeometry(0, m_topos[i] - 1, width(), 1);
        }
    }

    // Finds the scroll area around this widget and listens to it, once. When built, the widget has
    // no parent yet, so _dispor calls this each time until the search succeeds. Should the area be
    // destroyed, the QPointer turns null and the search starts again.
    void _seguirRolagem() {
        if (m_rolagem)
            return;
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* a = qobject_cast<QAbstractScrollArea*>(w);
                a && a->viewport()->isAncestorOf(this)) {
                m_rolagem = a;
                // Scrolling moves the page, not this column: the bar tells.
                connect(a->verticalScrollBar(), &QScrollBar::valueChanged, this,
                        [this] { _dispor(); });
                connect(a->verticalScrollBar(), &QScrollBar::rangeChanged, this,
                        [this] { _dispor(); });
                // Stops short of the viewport: the filters go on the widgets in between, whose
                // moves shift the rows within the view without any event reaching this widget.
                for (QWidget* acima = parentWidget(); acima && acima != a->viewport();
                     acima = acima->parentWidget())
                    acima->installEventFilter(this);
                return;
            }
    }

    // Works out which rows should exist, drops the made ones outside that range, makes the missing
    // ones and places all of them. Calling it again with nothing changed makes and drops nothing,
    // so every event that may shift the view can call it freely.
    void _dispor() {
        _seguirRolagem();
        // The range starts as the whole list and stays so if the widget is visible outside any
        // scroll area: all the rows are then made.
        int primeira = 0;
        int ultima = int(m_linhas.size()) - 1;
        if (m_rolagem) {
            QWidget* vista = m_rolagem->viewport();
            // The view's rectangle in this column's own coordinates, the ones m_topos uses. Its
            // top is negative while the column begins below the top edge of the view.
            const QRect visto(mapFrom(vista, QPoint(0, 0)), vista->size());
            // Half a view beyond each edge, made before it scrolls in.
            const int folga = vista->height() / 2;
            // The row at a height is the one before the first top greater than it. With tops 0, 41
            // and 90, height 50 finds index 2 and so row 1. The end entry is left out of the
            // search, or a height past the end would name a row that does not exist. Above the
            // first row this gives -1, raised to 0 further down.
            primeira =
                int(std::upper_bound(m_topos.cbegin(), m_topos.cend() - 1, visto.top() - folga) -
                    m_topos.cbegin()) -
                1;
            // Not raised to 0 like the first: while the column lies wholly below the view and its
            // margin, this stays -1, the range is empty and no row is made.
            ultima =
                int(std::upper_bound(m_topos.cbegin(), m_topos.cend() - 1, visto.bottom() + folga) -
                    m_topos.cbegin()) -
                1;
            primeira = std::max(0, primeira);
        } else if (!isVisible()) {
            // Not yet under its page: the first rows, as a page opened at its top shows them.
            ultima = std::min(int(m_linhas.size()), 24) - 1;
        }
        // The iterator comes from erase() when a row is dropped and is advanced by hand otherwise;
        // advancing an erased one would be undefined.
        for (auto it = m_feitas.begin(); it != m_feitas.end();) {
            if (it->first < primeira || it->first > ultima) {
                // Later: this may run inside an event of the row (a wheel turn over it).
                for (QWidget* w : {static_cast<QWidget*>(it->second.linha),
                                   static_cast<QWidget*>(it->second.divisoria)})
                    if (w) {
                        // Deletion waits for the event loop, so the row is hidden now. It has
                        // already left m_feitas, and scrolling back makes a new one.
                        w->hide();
                        w->deleteLater();
                    }
                it = m_feitas.erase(it);
            } else {
                ++it;
            }
        }
        for (int i = primeira; i <= ultima; ++i) {
            auto it = m_feitas.find(i);
            if (it == m_feitas.end()) {
                _Feita f{new LinhaExtrato(m_linhas.at(i), this),
                         i > 0 ? new _Divisoria(this) : nullptr};
                // A child added to a parent that is already visible stays hidden until it is shown
                // explicitly.
                f.linha->show();
                if (f.divisoria)
                    f.divisoria->show();
                it = m_feitas.emplace(i, f).first;
            }
            // Placed on every pass, not just when made, since the width may have changed. The
            // dividing line takes the unit left free above the row: for a top of 41 it lies at 40,
            // right below a first row 40 high.
            it->second.linha->setGeometry(0, m_topos[i], width(), _altura(i));
            if (it->second.divisoria)
                it->second.divisoria->setGeometry(0, m_topos[i] - 1, width(), 1);
        }
    }

    QList<LinhaUso> m_linhas;
    std::array<int, 2> m_alturas{0, 0};
    // Top of each row plus the end of the column, in ascending order, which the binary search of
    // _dispor depends on.
    QList<int> m_topos;
    // The rows that exist now, by their index in m_linhas. The widgets are children of this one,
    // so they go with it.
    std::map<int, _Feita> m_feitas;
    // Null until the search succeeds, and again if the area is destroyed first.
    QPointer<QAbstractScrollArea> m_rolagem;
};

} // namespace

// Wires the cycle before starting it: a change in SessaoApp marks m_aviso, and its signal rebuilds
// the page. The first build runs directly, so the page has its placeholders before the load brings
// anything.
TelaUso::TelaUso(QWidget* pai) : QWidget(pai) {
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    m_pagina = new PaginaDeTela({.larguraMaxima = 860, .recuo = QMargins(40, 44, 40, 60)});
    raiz->addWidget(m_pagina);
    m_aviso = new AvisoPorQuadro(this);
    connect(&SessaoApp::eu(), &SessaoApp::mudou, m_aviso, &AvisoPorQuadro::marcar);
    connect(m_aviso, &AvisoPorQuadro::avisou, this, &TelaUso::_reconstruir);
    _reconstruir();
    rodarSolto(_carregar(), kOndeUso);
}

// Throws the column's content away and builds it anew, so no pointer to a widget inside it may be
// kept across a call. Anything that must outlast a rebuild belongs in m_estado or SessaoApp.
void TelaUso::_reconstruir() {
    // Must stand before the column is emptied: its scope spans both the removal of the old widgets
    // and the making of the new ones.
    ManterFoco foco(this);
    QVBoxLayout* coluna = m_pagina->coluna();
    esvaziarLayout(coluna);
    ++m_reconstrucoes;

    auto* tentar = new Botao({.texto = T::x(u"tentar"_s),
                              .aoTocar = [this] { rodarSolto(_carregar(), kOndeUso); },
                              .tipo = TipoBotao::contorno,
                              .icone = Icones::atualizar(),
                              .compacto = true});
    tentar->setObjectName(u"tentar"_s);
    coluna->addWidget(new TituloSecao(
        {.titulo = T::x(u"uso_titulo"_s), .subtitulo = T::x(u"uso_sub"_s), .acao = tentar}));
    coluna->addSpacing(8);

    _montarUso(SessaoApp::eu().uso());
    coluna->addSpacing(16);
    coluna->addWidget(_notaGratis());
    coluna->addSpacing(32);
    _montarExtrato();
    coluna->addStretch();
}

// Picks one of four forms, in this order: a placeholder while the usage is unknown, the free card,
// the trial card, and the three windows of a plan. A plan wins over a free grant when both are
// present.
void TelaUso::_montarUso(const std::optional<Uso>& uso) {
    QVBoxLayout* coluna = m_pagina->coluna();
    if (!uso) {
        auto* e = new Esqueleto({.altura = 120, .raio = 16});
        e->setObjectName(u"uso_carregando"_s);
        coluna->addWidget(e);
        return;
    }
    if (!uso->plano && uso->gratis) {
        coluna->addWidget(_cartaoGratis(*uso->gratis));
        return;
    }
    if (!uso->plano) {
        coluna->addWidget(_cartaoTeste(*uso));
        return;
    }
    // Makes the reset button of a window, or none when the window is absent or has nothing used.
    // `janela` is the key that _zerar receives and that m_estado.zerando holds meanwhile, so both
    // must use the same text.
    const auto botao = [this](const std::optional<JanelaDeUso>& j, const QString& janela,
                              const QString& texto) -> Botao* {
        if (!j || j->usadoMilli <= 0)
            return nullptr;
        std::function<void()> acao;
        // While a reset runs, neither button gets an action, so a second one cannot be started
        // from the page. The button whose key matches also shows itself as busy.
        if (!m_estado.zerando)
            acao = [this, janela] { rodarSolto(_zerar(janela), kOndeUso); };
        auto* b = new Botao({.texto = texto,
                             .aoTocar = std::move(acao),
                             .tipo = TipoBotao::contorno,
                             .carregando = m_estado.zerando == janela,
                             .compacto = true});
        b->setObjectName(u"zerar"_s);
        return b;
    };
    // The same condition that gives the weekly card its button, so the note about that reset
    // appears just when the button does.
    const bool semanaUsada = uso->janelaSemana && uso->janelaSemana->usadoMilli > 0;
    auto* fila = new QHBoxLayout;
    fila->setSpacing(14);
    fila->addWidget(_cartaoDaJanela(u"janela_5h"_s,
                                    {.titulo = T::x(u"uso_janela_5h"_s),
                                     .janela = uso->janela5h,
                                     .botao = botao(uso->janela5h, u"5h"_s, T::x(u"zerar_agora"_s)),
                                     .comecaNoPedido = true}),
                    1);
    fila->addWidget(
        _cartaoDaJanela(
            u"janela_semana"_s,
            {.titulo = T::x(u"uso_semana"_s),
             .janela = uso->janelaSemana,
             .botao = botao(uso->janelaSemana, u"semana"_s, T::x(u"zerar_agora_semana"_s)),
             .nota = semanaUsada ? std::optional(T::x(u"zerar_semana_nota"_s)) : std::nullopt}),
        1);
    // The monthly window is given no button: _zerar knows the weekly and the 5h reset alone.
    fila->addWidget(
        _cartaoDaJanela(u"janela_mes"_s, {.titulo = T::x(u"uso_mes"_s), .janela = uso->janelaMes}),
        1);
    coluna->addLayout(fila);
}

// The order of the tests decides what is seen: an error hides rows loaded earlier, an empty
// optional means not loaded yet and gives placeholders, and an empty list gives the empty state.
// Just a list with rows reaches _LinhasDoExtrato.
void TelaUso::_montarExtrato() {
    QVBoxLayout* coluna = m_pagina->coluna();
    coluna->addWidget(_texto(u"extrato_titulo"_s, T::x(u"uso_extrato"_s), PapelDeTexto::tituloMedio,
                             &Cores::texto));
    coluna->addSpacing(12);
    if (m_estado.erro) {
        auto* erro = new CaixaErro({.mensagem = *m_estado.erro,
                                    .aoTentar = [this] { rodarSolto(_carregar(), kOndeUso); }});
        erro->setObjectName(u"extrato_erro"_s);
        coluna->addWidget(erro);
        return;
    }
    if (!m_estado.linhas) {
        for (int i = 0; i < 5; ++i) {
            if (i > 0)
                coluna->addSpacing(8);
            auto* e = new Esqueleto({.altura = 40, .raio = 10});
            e->setObjectName(u"extrato_carregando"_s);
            coluna->addWidget(e);
        }
        return;
    }
    if (m_estado.linhas->isEmpty()) {
        auto* v = new Vazio({.titulo = T::x(u"uso_extrato_vazio"_s), .texto = T::x(u"uso_sub"_s)});
        v->setObjectName(u"extrato_vazio"_s);
        coluna->addWidget(v);
        return;
    }
    auto* caixa = new _Caixa(&Cores::superficie, &Cores::linha, 1.0);
    caixa->setObjectName(u"extrato"_s);
    auto* linhas = new QVBoxLayout(caixa);
    linhas->setContentsMargins(16, 4, 16, 4);
    linhas->setSpacing(0);
    // The widget gets a list of its own. QList shares its data until one side writes, so this does
    // not duplicate the rows at each rebuild.
    linhas->addWidget(new _LinhasDoExtrato(*m_estado.linhas));
    coluna->addWidget(caixa);
}

// Refreshes the balance, then fetches the statement. The page may be destroyed during either wait,
// so `vivo` is tested after each one before any member is used. If the balance fails, the
// statement is not requested at all.
QCoro::Task<> TelaUso::_carregar() {
    auto vivo = guarda(this);
    // Clearing the error first makes a retry visible: the error box gives way to the rows of an
    // earlier load, or to the placeholders if there were none.
    m_estado.erro.reset();
    m_aviso->marcar();
    // Held in a local because the handlers may run after the page is gone; it moves to m_estado
    // after the test that follows them.
    std::optional<QString> erro;
    try {
        co_await SessaoApp::eu().atualizarSaldo();
        if (!vivo)
            co_return;
        Extrato extrato = co_await Api::extrato();
        if (!vivo)
            co_return;
        m_estado.linhas = std::move(extrato.itens);
    } catch (const ErroApi& e) {
        erro = T::x(chaveDoErroDoServico(e));
    } catch (const std::exception& e) {
        // An error that is not from the service goes to the log in detail, while the page shows
        // the general text. Rows from an earlier load are kept in m_estado.
        imprimir(u"extrato falhou: "_s + textoDoErro(e));
        erro = T::x(u"erro_geral"_s);
    }
    if (!vivo)
        co_return;
    if (erro)
        m_estado.erro = erro;
    m_aviso->marcar();
}

// Resets the weekly window when the key is "semana" and the 5h one for any other key. The key is
// taken by value because the coroutine still needs it after the caller's string may be gone.
QCoro::Task<> TelaUso::_zerar(QString janela) {
    auto vivo = guarda(this);
    // Set and marked before the request, so the next rebuild shows the busy button and takes the
    // action off both.
    m_estado.zerando = janela;
    m_aviso->marcar();
    const bool semana = janela == u"semana"_s;
    std::exception_ptr outro;
    try {
        // Two statements: GCC 12 mishandles a task temporary chosen by ?: under co_await.
        if (semana)
            co_await SessaoApp::eu().zerarSemana();
        else
            co_await SessaoApp::eu().zerar5h();
        if (vivo)
            Avisos::mostrar(this, T::x(semana ? u"zerado_semana"_s : u"zerado"_s));
    } catch (const ErroApi& e) {
        if (vivo)
            Avisos::mostrar(this, T::x(chaveDoErroGeral(e)), true);
    } catch (...) {
        // Kept rather than left to escape, so that the busy state below is cleared first;
        // otherwise the buttons would stay without action after such a failure. It is thrown again
        // at the end, even if the page is gone, for whoever runs the task.
        outro = std::current_exception();
    }
    if (vivo) {
        m_estado.zerando.reset();
        m_aviso->marcar();
    }
    if (outro)
        std::rethrow_exception(outro);
}
