/*
 * Builds the stores screen: three credential tiles, a warning and a box of project rows. The
 * constructor lays out empty slots, fills them from the default state and then starts `_conferir`,
 * which reads the vault and the settings, stores the result in `m_estado` and rebuilds tiles and
 * rows. Changes of the project list reach only `_montarProjetos`, through a once-per-frame
 * notifier. That method compares what each row would show with the widgets already in the box,
 * which it tells apart by object name: a row carries its project's id, a divider has none.
 */
#include "telas/lojas/lojas.h"

#include "agente/lojas/lojas.h"
#include "agente/navegacao.h"
#include "base/assincrono.h"
#include "base/aviso_por_quadro.h"
#include "dados/projetos.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "nucleo/textos.h"
#include "telas/comum/pagina.h"
#include "telas/comum/texto_de_tela.h"
#include "ui/controles/botao.h"
#include "ui/controles/cartao.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/controles/texto_de_fora.h"
#include "ui/controles/titulo_secao.h"
#include "ui/controles/vazio.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kOndeLojas = u"lojas"_s;

// One kept credential: its icon, its name and whether this machine holds it.
class _Credencial : public QWidget {
public:
    _Credencial(const QIcon& icone, const QString& rotulo, bool ok) {
        auto* miolo = new QWidget;
        auto* coluna = new QVBoxLayout(miolo);
        coluna->setContentsMargins(0, 0, 0, 0);
        coluna->setSpacing(0);
        coluna->addWidget(new IconeDeTela(icone, 18, &Cores::texto2));
        coluna->addSpacing(12);
        auto* titulo = new TextoDeTela(
            {.texto = rotulo, .papel = PapelDeTexto::tituloPequeno, .quebra = true});
        titulo->setObjectName(u"rotulo"_s);
        coluna->addWidget(titulo);
        coluna->addSpacing(8);
        // `ok` is fixed at construction: a changed credential gets a new tile, not an updated
        // badge.
        m_selo = new Selo({.texto = T::x(ok ? u"pub_guardado"_s : u"pub_falta"_s),
                           .cor = ok ? CorSelo::verde : CorSelo::ambar});
        m_selo->setObjectName(u"selo"_s);
        m_selo->setWordWrap(true);
        m_selo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        coluna->addWidget(m_selo, 0, Qt::AlignLeft);
        coluna->addStretch();
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new Cartao({.filho = miolo, .recuo = QMargins(15, 14, 15, 14)}));
    }

protected:
    // A long badge wraps only in a tile too narrow for its one line, instead of widening the
    // tile: the three stay equal.
    void resizeEvent(QResizeEvent* e) override {
        const QMargins m = m_selo->contentsMargins();
        // The width the badge needs on one line: its text, its own side margins and 2 pixels to
        // spare.
        const int linha =
            m_selo->fontMetrics().horizontalAdvance(m_selo->text()) + m.left() + m.right() + 2;
        // 30 is the card's left and right padding, 15 + 15, and must follow it if that changes. In
        // a tile 200 wide, 170 is left: a badge needing 180 wraps, one needing 160 stays on one
        // line.
        const bool quebrar = linha > width() - 30;
        // Set only when the answer changes, so an ordinary resize does not disturb the badge's
        // layout again.
        if (quebrar != m_selo->wordWrap())
            m_selo->setWordWrap(quebrar);
        QWidget::resizeEvent(e);
    }

private:
    Selo* m_selo;
};

// Three views side by side of one width, 14 apart. A box layout hands the pixels that do not
// divide by three to some of them; here they stay unused at the right instead.
class _TresIguais : public QWidget {
public:
    static constexpr int kVao = 14;

    // Takes ownership of the widgets through Qt parenting; their order in the list is their order
    // from left to right.
    explicit _TresIguais(QList<QWidget*> filhos) : m_filhos(std::move(filhos)) {
        for (QWidget* f : m_filhos)
            f->setParent(this);
        QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
        politica.setHeightForWidth(true);
        setSizePolicy(politica);
    }
    const QList<QWidget*>& filhos() const { return m_filhos; }

    bool hasHeightForWidth() const override { return true; }
    // The tallest child at the column width decides the height, and `resizeEvent` then gives that
    // height to all three. A child without height-for-width counts with its size hint.
    int heightForWidth(int largura) const override {
        const int cada = larguraDeCada(largura);
        int altura = 0;
        for (QWidget* f : m_filhos)
            altura = std::max(altura, f->hasHeightForWidth() ? f->heightForWidth(cada)
                                                             : f->sizeHint().height());
        return altura;
    }
    // Three times the widest child, so that none is squeezed at the preferred size: hints of 200,
    // 220 and 210 give 3 * 220 + 28 = 688.
    QSize sizeHint() const override {
        int cada = 0;
        for (QWidget* f : m_filhos)
            cada = std::max(cada, f->sizeHint().width());
        const int largura = 3 * cada + 2 * kVao;
        return {largura, heightForWidth(largura)};
    }
    QSize minimumSizeHint() const override {
        int cada = 0;
        for (QWidget* f : m_filhos)
            cada = std::max(cada, f->minimumSizeHint().width());
        const int largura = 3 * cada + 2 * kVao;
        return {largura, heightForWidth(largura)};
    }

protected:
    // At a width of 700 each child gets (700 - 28) / 3 = 224 and they start at 0, 238 and 476. At
    // 701 the division still gives 224 and one pixel is left over at the right.
    void resizeEvent(QResizeEvent*) override {
        const int cada = larguraDeCada(width());
        for (qsizetype i = 0; i < m_filhos.size(); ++i)
            m_filhos[i]->setGeometry(int(i) * (cada + kVao), 0, cada, height());
    }
    // No layout manages the children, so Qt posts the request here when the size hint of one
    // changes. Passing it on with `updateGeometry` makes the outer layout ask for the height
    // again.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QWidget::event(e);
    }

private:
    // Below 28, the two gaps alone, the division would go negative; the width stops at 0 instead.
    static int larguraDeCada(int largura) { return std::max(0, (largura - 2 * kVao) / 3); }

    QList<QWidget*> m_filhos;
};

// The review warning: a soft amber box with an amber warning icon.
class _AvisoDeLojas : public QWidget {
public:
    _AvisoDeLojas() {
        auto* linha = new QHBoxLayout(this);
        linha->setContentsMargins(14, 12, 14, 12);
        linha->setSpacing(10);
        auto* icone = new IconeDeTela(Icones::alerta(), 16, &Cores::ambar);
        icone->setObjectName(u"icone"_s);
        // Kept at the top so that the icon stays beside the first line when the text wraps.
        linha->addWidget(icone, 0, Qt::AlignTop);
        auto* texto = new TextoDeTela({.texto = T::x(u"lojas_aviso_iterar"_s),
                                       .papel = PapelDeTexto::corpoPequeno,
                                       .quebra = true});
        texto->setObjectName(u"texto"_s);
        linha->addWidget(texto, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        pintarCaixa(p, QRectF(rect()), 13, c.ambarSuave, comOpacidade(c.ambar, 0.3));
    }
};

// The box of the project rows: the surface with a line-coloured border.
class _CaixaDeLinhas : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        pintarCaixa(p, QRectF(rect()), 14, c.superficie, c.linha);
    }
};

// The 1-unit line between two rows.
class _Divisoria : public QWidget {
public:
    // The object name is left empty on purpose: `linhas` and `_montarProjetos` take a box widget
    // without a name for a divider.
    _Divisoria() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Tema::de(this).linha);
    }
};

// What a project row shows: a row is kept across rebuilds while this stays the same.
struct _DadosDaLinha {
    // Becomes the row's object name and the key for finding it again, so it must be unique and not
    // empty.
    QString id;
    QString nome;
    TipoProjeto tipo = TipoProjeto::outro;
    std::optional<QString> pacote;
    std::optional<QString> aab;
    // Compares every field. Whatever else a row comes to show must be added to this struct, or a
    // change in it would leave the old row on screen.
    bool operator==(const _DadosDaLinha&) const = default;
};

// Reads a project's row, with its package and bundle looked up only when its folder exists.
_DadosDaLinha dadosDaLinha(const ProjetoLocal& projeto, QStringList& consultadas) {
    _DadosDaLinha d{.id = projeto.id, .nome = projeto.nome, .tipo = projeto.tipo};
    if (projeto.existeNoDisco()) {
        // Only folders really looked up are recorded; a project missing from the disk adds nothing
        // and keeps both optionals empty.
        consultadas << projeto.pasta;
        d.pacote = Lojas::pacoteAndroid(projeto);
        d.aab = Lojas::acharAab(projeto);
    }
    return d;
}

// One project: its name, its Android package, a badge when a bundle is built, and the button
// that opens it.
class _LinhaProjeto : public QWidget {
public:
    // The texts are set once, from `dados`, which is kept so that the next rebuild can tell
    // whether this row still holds.
    explicit _LinhaProjeto(_DadosDaLinha dados) : m_dados(std::move(dados)) {
        setObjectName(m_dados.id);
        auto* linha = new QHBoxLayout(this);
        linha->setContentsMargins(16, 12, 12, 12);
        linha->setSpacing(0);
        auto* coluna = new QVBoxLayout;
        coluna->setSpacing(0);
        auto* nome = new TextoDeTela(
            {.texto = nomeParaMostrar(m_dados.nome), .papel = PapelDeTexto::tituloPequeno});
        nome->setObjectName(u"nome"_s);
        // An explicit minimum replaces the one the label derives from its text, so a long name
        // cannot force the row wider.
        nome->setMinimumWidth(40);
        coluna->addWidget(nome);
        coluna->addSpacing(3);
        // The package wins over the type: a web project that has one shows it, a web project
        // without one shows the web label, and any other project shows a dash.
        const QString segunda = m_dados.pacote                     ? *m_dados.pacote
                                : m_dados.tipo == TipoProjeto::web ? T::x(u"pub_web"_s)
                                                                   : u"—"_s;
        auto* detalhe =
            new TextoDeTela({.texto = segunda, .cor = &Cores::texto3, .mono = qreal(10.5)});
        detalhe->setObjectName(u"pacote"_s);
        coluna->addWidget(detalhe);
        linha->addLayout(coluna, 1);
        linha->addSpacing(12);
        if (m_dados.aab) {
            auto* selo = new Selo({.texto = u".aab"_s, .cor = CorSelo::verde, .mono = true});
            selo->setObjectName(u"aab"_s);
            linha->addWidget(selo, 0, Qt::AlignVCenter);
            linha->addSpacing(10);
        }
        // The click holds its own copy of the id and does not reach into the row, which a rebuild
        // may drop.
        const QString id = m_dados.id;
        auto* publicar = new Botao({.texto = T::x(u"aba_publicar"_s),
                                    .aoTocar = [id] { Navegacao::eu().abrirProjeto(id); },
                                    .tipo = TipoBotao::contorno,
                                    .compacto = true});
        publicar->setObjectName(u"publicar"_s);
        linha->addWidget(publicar, 0, Qt::AlignVCenter);
    }
    const _DadosDaLinha& dados() const { return m_dados; }

private:
    _DadosDaLinha m_dados;
};

} // namespace

TelaLojas::TelaLojas(QWidget* pai) : QWidget(pai) {
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    m_pagina = new PaginaDeTela({.larguraMaxima = 780, .recuo = QMargins(40, 44, 40, 60)});
    raiz->addWidget(m_pagina);
    QVBoxLayout* coluna = m_pagina->coluna();

    m_conferir = new Botao({.texto = T::x(u"maq_conferir"_s),
                            .aoTocar = [this] { rodarSolto(_conferir(), kOndeLojas); },
                            .tipo = TipoBotao::contorno,
                            .icone = Icones::atualizar(),
                            .compacto = true});
    coluna->addWidget(new TituloSecao({.titulo = T::x(u"nav_lojas"_s),
                                       .subtitulo = T::x(u"pub_aab_texto"_s),
                                       .acao = m_conferir}));

    // This layout and `m_projetos` stay in the column for good; rebuilds swap only their contents,
    // so the order of the page never shifts.
    m_credenciais = new QVBoxLayout;
    m_credenciais->setContentsMargins(0, 0, 0, 0);
    coluna->addLayout(m_credenciais);
    coluna->addSpacing(16);
    m_aviso = new _AvisoDeLojas;
    coluna->addWidget(m_aviso);
    coluna->addSpacing(32);
    m_tituloDosProjetos =
        new TextoDeTela({.texto = T::x(u"nav_projetos"_s), .papel = PapelDeTexto::tituloGrande});
    coluna->addWidget(m_tituloDosProjetos);
    coluna->addSpacing(14);
    m_projetos = new QVBoxLayout;
    m_projetos->setContentsMargins(0, 0, 0, 0);
    m_projetos->setSpacing(0);
    coluna->addLayout(m_projetos);
    coluna->addStretch();

    // `m_estado` still has its defaults here, so all three tiles show as missing until the first
    // read ends.
    _montarCredenciais();
    _montarProjetos();

    // The list notifies once per change; a burst of changes is one rebuild per frame.
    m_avisoDaLista = new AvisoPorQuadro(this);
    connect(&Projetos::eu(), &Projetos::mudou, m_avisoDaLista, &AvisoPorQuadro::marcar);
    connect(m_avisoDaLista, &AvisoPorQuadro::avisou, this, &TelaLojas::_montarProjetos);

    rodarSolto(_conferir(), kOndeLojas);
}

QList<QWidget*> TelaLojas::credenciais() const {
    // The cast holds because `_montarCredenciais` is the only place that sets this pointer, and it
    // sets a `_TresIguais`.
    auto* tres =
        m_linhaDeCredenciais ? static_cast<_TresIguais*>(m_linhaDeCredenciais.data()) : nullptr;
    return tres ? tres->filhos() : QList<QWidget*>();
}

// Reads the rows from the layout itself, skipping the dividers; with no box, as in the empty
// state, the list is empty.
QList<QWidget*> TelaLojas::linhas() const {
    QList<QWidget*> r;
    if (!m_caixa)
        return r;
    QLayout* l = m_caixa->layout();
    for (int i = 0; i < l->count(); ++i)
        if (QWidget* w = l->itemAt(i)->widget(); w && !w->objectName().isEmpty())
            r << w;
    return r;
}

// The three reads run one after another into locals, and the state is replaced in one step after
// the last, so the tiles never show a half-read mix.
QCoro::Task<> TelaLojas::_conferir() {
    auto vivo = guarda(this);
    const bool conta = co_await Cofre::tem(u"play_service_account"_s);
    const bool chave = co_await Cofre::tem(u"asc_chave_p8"_s);
    std::optional<QString> keystore = co_await Guardar::lerTexto(u"keystore_caminho"_s);
    // The screen may have been destroyed during the waits, so no member may be touched between the
    // first wait and this check.
    if (!vivo)
        co_return;
    // An empty path counts as no keystore, since the tile only asks whether the optional has a
    // value.
    if (keystore && keystore->isEmpty())
        keystore.reset();
    m_estado = {.temConta = conta, .temChave = chave, .keystore = std::move(keystore)};
    _montarCredenciais();
    // A bundle built elsewhere since the rows were made shows now.
    _montarProjetos();
    // Counted last, so whoever sees the number rise finds tiles and rows already rebuilt.
    ++m_conferencias;
}

void TelaLojas::_montarCredenciais() {
    ManterFoco foco(this);
    esvaziarLayout(m_credenciais);
    // The upload key tile follows the `keystore` setting, while `temChave` belongs to the App
    // Store tile on the right.
    m_linhaDeCredenciais = new _TresIguais(
        {new _Credencial(Icones::android(), T::x(u"pub_conta_play"_s), m_estado.temConta),
         new _Credencial(Icones::chave(), T::x(u"pub_chave_upload"_s),
                         m_estado.keystore.has_value()),
         new _Credencial(Icones::apple(), T::x(u"pub_asc"_s), m_estado.temChave)});
    m_credenciais->addWidget(m_linhaDeCredenciais);
}

// Example: with A, B and C shown and B renamed, A, C and both dividers are reused, a new row takes
// B's place and the old one is removed.
void TelaLojas::_montarProjetos() {
    ManterFoco foco(this);
    m_consultadas.clear();
    const QList<ProjetoLocalPtr> lista = Projetos::eu().lista();
    if (lista.isEmpty()) {
        esvaziarLayout(m_projetos);
        auto* caixa = new QWidget;
        auto* l = new QVBoxLayout(caixa);
        l->setContentsMargins(0, 24, 0, 24);
        m_vazio = new Vazio(
            {.titulo = T::x(u"inicio_vazio_titulo"_s), .texto = T::x(u"inicio_vazio_texto"_s)});
        l->addWidget(m_vazio);
        m_projetos->addWidget(caixa);
        // Cleared by hand because a `QPointer` becomes null only once its widget is destroyed; a
        // null box is also what makes the next non-empty list build a new one.
        m_caixa = nullptr;
        emit linhasRefeitas();
        return;
    }
    // A notification mostly changes nothing a row shows: the rows whose project reads the same
    // are kept, and only the others are made again (making every row took ten times the
    // look-ups).
    QHash<QString, _LinhaProjeto*> antigas;
    QList<QWidget*> divisorias;
    QList<QWidget*> atuais;
    // True on the first build with projects and on the first one after the empty state; otherwise
    // the box already there is reused.
    if (!m_caixa) {
        esvaziarLayout(m_projetos);
        m_vazio = nullptr;
        auto* caixa = new _CaixaDeLinhas;
        auto* l = new QVBoxLayout(caixa);
        // Rows sit inside the border, so the box's edge stays whole.
        l->setContentsMargins(1, 1, 1, 1);
        l->setSpacing(0);
        m_projetos->addWidget(caixa);
        m_caixa = caixa;
    }
    QLayout* l = m_caixa->layout();
    // Sorts the present widgets into reusable dividers and rows by id, and keeps their full order
    // in `atuais` for the comparison below. The cast relies on rows being the only named widgets
    // in the box.
    for (int i = 0; i < l->count(); ++i) {
        QWidget* w = l->itemAt(i)->widget();
        atuais << w;
        if (w->objectName().isEmpty())
            divisorias << w;
        else
            antigas.insert(w->objectName(), static_cast<_LinhaProjeto*>(w));
    }
    QList<QWidget*> novas;
    // Room for each row and its divider; n rows use 2n - 1 places, so three rows fill 5 of 6.
    novas.reserve(2 * lista.size());
    for (qsizetype i = 0; i < lista.size(); ++i) {
        // Dividers are reused from the front, in their old order, so an unchanged list produces
        // exactly the same sequence of pointers.
        if (i > 0)
            novas << (divisorias.isEmpty() ? new _Divisoria : divisorias.takeFirst());
        _DadosDaLinha d = dadosDaLinha(*lista[i], m_consultadas);
        // `take` removes the row from the hash, or gives null for a new project. What is still in
        // `antigas` after the loop is therefore what must go.
        _LinhaProjeto* linha = antigas.take(d.id);
        if (!linha || !(linha->dados() == d)) {
            if (linha)
                antigas.insert(d.id, linha); // dropped below
            linha = new _LinhaProjeto(std::move(d));
        }
        novas << linha;
    }
    // Compares pointers and order: when every row was kept in place the layout is not touched,
    // while a moved, added, removed or remade row lays the whole box out again.
    if (novas != atuais) {
        // Deleting a layout item does not delete its widget, so the kept rows survive as children
        // of the box and can be added again.
        while (QLayoutItem* item = l->takeAt(0))
            delete item;
        auto* coluna = static_cast<QVBoxLayout*>(l);
        for (QWidget* w : std::as_const(novas))
            coluna->addWidget(w);
        for (QWidget* w :
             std::as_const(divisorias) + QList<QWidget*>(antigas.cbegin(), antigas.cend())) {
            // Hidden at once because `deleteLater` acts only when control returns to the event
            // loop, and until then a widget outside the layout would stay painted at its old
            // place.
            w->hide();
            w->deleteLater();
        }
    }
    // Sent even when every row was kept, so it marks the end of a rebuild and not a visible
    // change.
    emit linhasRefeitas();
}
