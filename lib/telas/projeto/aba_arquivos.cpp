/*
 * Shows a project's files in two panes, the list on the left and one file's text on the right. The
 * constructor draws a spinner and starts a coroutine that fetches the list; when the list arrives
 * the whole body is rebuilt around a list model and its row painter. A click or Enter reads the
 * chosen file on the spot, stores either its text or a notice, marks its row and rebuilds only the
 * right pane. The optionals hold the state and the widgets are thrown away at each rebuild, so the
 * pointers to them are cleared every time before new ones are made.
 */
#include "telas/projeto/aba_arquivos.h"

#include "base/assincrono.h"
#include "base/erro.h"
#include "dados/projetos.h"
#include "maquina/ambiente.h"
#include "nucleo/fmt.h"
#include "nucleo/textos.h"
#include "plataforma/arquivo_confinado.h"
#include "telas/casca/pecas_da_casca.h"
#include "telas/projeto/pecas_das_abas.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/tema.h"
#include "ui/controles/texto_de_fora.h"
#include "ui/controles/vazio.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QStringDecoder>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

// The file list as a model: one row per file, the path as its text, and whether it is the
// file shown.
class _ModeloDeArquivos : public QAbstractListModel {
public:
    // The size role carries the raw byte count and the row painter turns it into text; the other
    // role is worked out from the row number on each request.
    enum Papel { tamanho = Qt::UserRole + 1, aberto };

    explicit _ModeloDeArquivos(QList<ArquivoDoProjeto> arquivos, QObject* pai)
        : QAbstractListModel(pai), m_arquivos(std::move(arquivos)) {}

    // A valid parent is a row of this flat list, and rows have no children, so the count for it
    // must be zero.
    int rowCount(const QModelIndex& pai = {}) const override {
        return pai.isValid() ? 0 : int(m_arquivos.size());
    }

    // An index past the end, or a role not handled here, gets an empty variant, which Qt's views
    // take as "no value for this role".
    QVariant data(const QModelIndex& i, int papel) const override {
        if (!i.isValid() || i.row() >= m_arquivos.size())
            return {};
        const ArquivoDoProjeto& a = m_arquivos[i.row()];
        switch (papel) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return a.caminho;
        case tamanho:
            return a.tamanho;
        case aberto:
            return i.row() == m_aberto;
        default:
            return {};
        }
    }

    // Moves the mark to the first row with this path and announces the rows it touched. Going from
    // row 2 to row 5 gives antes = 2 and m_aberto = 5, so rows 2 and 5 are repainted. A path that
    // is not in the list leaves -1, and only the old row is repainted.
    void definirAberto(const QString& caminho) {
        const int antes = m_aberto;
        m_aberto = -1;
        for (int r = 0; r < m_arquivos.size(); ++r)
            if (m_arquivos[r].caminho == caminho) {
                m_aberto = r;
                break;
            }
        // Announcing single rows instead of resetting the model lets the view keep its scroll
        // position and its keyboard row.
        for (const int r : {antes, m_aberto})
            if (r >= 0)
                emit dataChanged(index(r), index(r), {aberto});
    }

private:
    QList<ArquivoDoProjeto> m_arquivos;
    // -1 while no row is marked; the loop above skips it, as it is not a valid row.
    int m_aberto = -1;
};

namespace {

constexpr int kAlturaDoArquivo = 30;
constexpr int kRecuoDoArquivo = 10;

// One row: the path in the monospaced font, cut with an ellipsis, and 8 units on its size;
// the file shown on the surface colour with a line border, the row under the mouse raised,
// and the focus ring on the keyboard's row while the list has the focus (the file shown too:
// Tab onto the list after opening a row must still show where the keyboard is).
class _DesenhoDoArquivo : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& opcao,
               const QModelIndex& i) const override {
        auto* vista = const_cast<QWidget*>(opcao.widget);
        const Cores& c = Tema::de(vista);
        const bool aberto = i.data(_ModeloDeArquivos::aberto).toBool();
        const bool sobre = opcao.state.testFlag(QStyle::State_MouseOver);
        const bool foco =
            opcao.state.testFlag(QStyle::State_HasFocus) && vista && vista->hasFocus();
        // The half units put a one-unit outline on pixel centres, so it stays sharp. A row 292
        // wide and 30 high gets a box of 275 by 27, which also leaves a gap between neighbouring
        // boxes.
        const QRectF caixa = QRectF(opcao.rect).adjusted(8.5, 1.5, -8.5, -1.5);
        // The view uses the same painter for the other rows, so the hint, font and pen set here
        // must be undone at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (aberto)
            pintarCaixa(*p, caixa, 8, c.superficie, c.linha);
        else if (sobre)
            pintarCaixa(*p, caixa, 8, c.fundoElevado);
        if (foco)
            pintarAnelDeFoco(*p, caixa, 8, c);

        const QString tamanho = Fmt::bytes(i.data(_ModeloDeArquivos::tamanho).toLongLong());
        const QFont fonteDoTamanho = fonteDosControles(11, 400, true);
        const int larguraDoTamanho = QFontMetrics(fonteDoTamanho).horizontalAdvance(tamanho);
        const QRect miolo = caixa.toRect().adjusted(kRecuoDoArquivo, 0, -kRecuoDoArquivo, 0);
        // QRect::right() is the last column inside the rectangle, hence the + 1. With
        // miolo.right() at 273 and a size 40 wide, the area runs from 234 to 273.
        const QRect areaDoTamanho(miolo.right() - larguraDoTamanho + 1, miolo.top(),
                                  larguraDoTamanho, miolo.height());
        QRect areaDoCaminho = miolo;
        // Continuing those numbers, the path ends at 225, which leaves columns 226 to 233, exactly
        // 8, free before the size.
        areaDoCaminho.setRight(areaDoTamanho.left() - 8 - 1);

        const QFont fonteDoCaminho = fonteDosControles(12, aberto ? 500 : 400, true);
        p->setFont(fonteDoCaminho);
        p->setPen(aberto ? c.texto : c.texto2);
        // The text is converted for display before it is cut, so the width measured is that of
        // what is drawn; the model keeps the path as listed, which opening the file needs. The
        // floor of 0 covers a row too narrow for the size and the gap.
        const QString caminho = QFontMetrics(fonteDoCaminho)
                                    .elidedText(nomeParaMostrar(i.data().toString()),
                                                Qt::ElideRight, std::max(0, areaDoCaminho.width()));
        p->drawText(areaDoCaminho, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caminho);
        p->setFont(fonteDoTamanho);
        p->setPen(c.texto3);
        p->drawText(areaDoTamanho, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, tamanho);
        p->restore();
    }

    // The height is the same for every row; the list's uniform item sizes depend on that.
    QSize sizeHint(const QStyleOptionViewItem& opcao, const QModelIndex&) const override {
        return QSize(opcao.rect.width(), kAlturaDoArquivo);
    }
};

// The layout is installed on `dono` and belongs to it, so callers never delete it.
QVBoxLayout* _colunaDosArquivos(QWidget* dono) {
    auto* l = new QVBoxLayout(dono);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return l;
}

} // namespace

// The first _montar runs while there is no list yet and so draws the spinner; the coroutine starts
// after it, when there is already a body to replace.
_Arquivos::_Arquivos(ProjetoLocalPtr projeto, QWidget* pai)
    : QWidget(pai), m_projeto(std::move(projeto)), m_raiz(_colunaDosArquivos(this)) {
    _montar();
    rodarSolto(_carregar(), u"arquivos"_s);
}

QCoro::Task<> _Arquivos::_carregar() {
    // The tab can be destroyed while the list is being read. The guard is taken before the
    // suspension and tested after it, before any member is touched.
    auto vivo = guarda(this);
    QList<ArquivoDoProjeto> lista = co_await Projetos::eu().arquivos(m_projeto);
    if (!vivo)
        co_return;
    m_arquivos = std::move(lista);
    _montar();
}

// Builds one of three bodies from the state: the spinner with no list, the empty state with a list
// of no files, or the two panes. It can run again at any time, since nothing but the optionals has
// to survive it.
void _Arquivos::_montar() {
    ManterFoco foco(this);
    // Deleting the body deletes the widgets inside it, so each pointer below would dangle until it
    // is cleared; the getters hand these pointers out. On the first call the body is null and the
    // delete does nothing.
    delete m_corpo;
    m_corpo = new QWidget;
    m_anel = nullptr;
    m_vazio = nullptr;
    m_abrirPasta = nullptr;
    m_lista = nullptr;
    m_modelo = nullptr;
    m_direita = nullptr;
    m_painel = nullptr;
    m_nenhumAberto = nullptr;
    m_caminho = nullptr;
    m_copiar = nullptr;
    m_textoDoAviso = nullptr;
    m_texto = nullptr;
    m_raiz->addWidget(m_corpo);

    // No list means still loading, which is not the same as a list that came back empty.
    if (!m_arquivos) {
        auto* l = _colunaDosArquivos(m_corpo);
        m_anel = new _Anel(20, 2, &Cores::tinta);
        l->addWidget(m_anel, 0, Qt::AlignCenter);
        return;
    }
    if (m_arquivos->isEmpty()) {
        auto* l = _colunaDosArquivos(m_corpo);
        // The button's action holds its own copy of the folder, so it needs neither this widget
        // nor the project when it runs.
        const QString pasta = m_projeto->pasta;
        m_abrirPasta = new Botao(
            {.texto = T::x(u"proj_abrir_pasta"_s),
             .aoTocar =
                 [pasta] { rodarSolto(Ambiente::abrirPasta(pasta), u"arquivos: abrir a pasta"_s); },
             .tipo = TipoBotao::contorno,
             .icone = Icones::pastaAberta()});
        m_vazio = new Vazio({.titulo = T::x(u"arq_vazio"_s),
                             .texto = T::x(u"conversa_vazia"_s),
                             .acao = m_abrirPasta,
                             .icone = Icones::documento()});
        l->addWidget(m_vazio);
        return;
    }

    auto* linha = new QHBoxLayout(m_corpo);
    linha->setContentsMargins(0, 0, 0, 0);
    linha->setSpacing(0);
    m_lista = new QListView;
    // A view does not take ownership of its model or its delegate. Making both children of the
    // list ties them to it, so a rebuild frees them too.
    m_modelo = new _ModeloDeArquivos(*m_arquivos, m_lista);
    m_lista->setModel(m_modelo);
    m_lista->setItemDelegate(new _DesenhoDoArquivo(m_lista));
    m_lista->setFrameShape(QFrame::NoFrame);
    // The view may measure one row and reuse the result, which keeps long lists cheap to lay out.
    m_lista->setUniformItemSizes(true);
    m_lista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The file shown is marked through the model's own role, so the view's selection would be a
    // second, competing mark; the keyboard's current row still moves without it.
    m_lista->setSelectionMode(QAbstractItemView::NoSelection);
    m_lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lista->viewport()->setAttribute(Qt::WA_Hover);
    m_lista->viewport()->setCursor(Qt::PointingHandCursor);
    // The view and its viewport paint no background, as the row painter fills a box only for the
    // marked row and the one under the mouse.
    m_lista->viewport()->setAutoFillBackground(false);
    m_lista->setAttribute(Qt::WA_TranslucentBackground);
    {
        QPalette p = m_lista->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        m_lista->setPalette(p);
    }
    // A click opens the row; so does Enter on the keyboard's row (activated also follows a
    // double click, which only reads the same file again).
    connect(m_lista, &QListView::clicked, this,
            [this](const QModelIndex& i) { _abrir(i.data().toString()); });
    connect(m_lista, &QListView::activated, this,
            [this](const QModelIndex& i) { _abrir(i.data().toString()); });
    auto* esquerda = new QWidget;
    esquerda->setFixedWidth(larguraDaLista);
    auto* colunaDaLista = _colunaDosArquivos(esquerda);
    colunaDaLista->setContentsMargins(0, 8, 0, 8);
    colunaDaLista->addWidget(m_lista);
    linha->addWidget(esquerda);
    linha->addWidget(new _LinhaDaAba(Qt::Vertical));
    auto* direita = new QWidget;
    m_direita = _colunaDosArquivos(direita);
    linha->addWidget(direita, 1);
    // A new model starts with no row marked, so the file already chosen has to be marked again.
    if (m_aberto)
        m_modelo->definirAberto(*m_aberto);
    _montarDireita();
}

// Reads the file and ends with either the text or the notice set. Called before the list arrives,
// it still works: there is no model to mark and no right pane to build, and the later _montar
// picks up the stored path and result.
void _Arquivos::_abrir(const QString& caminho) {
    m_aberto = caminho;
    // Both results of the previous file go first, because the right pane shows the notice whenever
    // one is set, even beside a text.
    m_conteudo.reset();
    m_aviso.reset();
    if (m_modelo)
        m_modelo->definirAberto(caminho);
    // The confined reader opens without blocking and refuses anything but a regular file
    // beneath the folder: a named pipe or a device listed (or swapped in since the list was
    // read) never stalls the loop, and a link never leads outside the project.
    try {
        const QByteArray bytes =
            Plataforma::lerConfinado(m_projeto->pasta, caminho, limiteDoArquivo);
        QStringDecoder utf8(QStringDecoder::Utf8);
        // Text that is not valid UTF-8 is dropped for the notice: a byte 0xFF, for example, never
        // occurs in UTF-8. An empty file decodes without error and gives an empty text, which
        // still counts as content.
        QString texto = utf8.decode(bytes);
        if (utf8.hasError())
            m_aviso = T::x(u"arq_binario"_s);
        else
            m_conteudo = std::move(texto);
    } catch (const ErroArquivo& e) {
        // Only the code for a file above the limit has its own message; the other failures share
        // one.
        m_aviso = T::x(e.codigo() == u"grande_demais"_s ? u"arq_grande"_s : u"arq_binario"_s);
    } catch (const std::exception&) {
        m_aviso = T::x(u"arq_binario"_s);
    }
    _montarDireita();
}

// Rebuilds the right pane alone, so the list keeps its widget, scroll position and keyboard row
// while files are opened.
void _Arquivos::_montarDireita() {
    // There is no right pane while the list loads or when the folder has no files.
    if (!m_direita)
        return;
    ManterFoco foco(this);
    delete m_painel;
    m_painel = new QWidget;
    m_nenhumAberto = nullptr;
    m_caminho = nullptr;
    m_copiar = nullptr;
    m_textoDoAviso = nullptr;
    m_texto = nullptr;
    m_direita->addWidget(m_painel);
    auto* coluna = _colunaDosArquivos(m_painel);

    if (!m_aberto) {
        m_nenhumAberto = new Vazio({.titulo = nomeParaMostrar(m_projeto->nome),
                                    .texto = T::x(u"arq_abrir_editor"_s),
                                    .icone = Icones::codigo()});
        coluna->addWidget(m_nenhumAberto);
        return;
    }

    auto* topo = new QHBoxLayout;
    topo->setContentsMargins(16, 8, 10, 8);
    topo->setSpacing(12);
    m_caminho = new _Texto(fonteDosControles(12, 500, true), &Cores::texto);
    m_caminho->definirTexto(nomeParaMostrar(*m_aberto));
    // Lets a long path give way to the copy button instead of widening the pane.
    m_caminho->setMinimumWidth(0);
    topo->addWidget(m_caminho, 1);
    // Stays empty when a notice takes the place of the text, as there is nothing to copy.
    std::function<void()> copiarTudo;
    if (m_conteudo) {
        // The text is taken from the state at the moment of the click, so it is the whole file and
        // not a selection in the view.
        copiarTudo = [this] {
            if (m_conteudo)
                rodarSolto(copiar(this, *m_conteudo), u"arquivos: copiar"_s);
        };
    }
    m_copiar = new Botao({.texto = T::x(u"copiar"_s),
                          .aoTocar = std::move(copiarTudo),
                          .tipo = TipoBotao::fantasma,
                          .compacto = true});
    topo->addWidget(m_copiar);
    coluna->addLayout(topo);
    coluna->addWidget(new _LinhaDaAba(Qt::Horizontal));

    // The stretches on the four sides centre the notice, and the return leaves the text view null.
    if (m_aviso) {
        m_textoDoAviso = new _Texto(
            Tipografia::de(Tema::de(this))[PapelDeTexto::corpoPequeno].fonte(), &Cores::texto2);
        m_textoDoAviso->definirTexto(*m_aviso);
        coluna->addStretch(1);
        auto* centro = new QHBoxLayout;
        centro->addStretch(1);
        centro->addWidget(m_textoDoAviso);
        centro->addStretch(1);
        coluna->addLayout(centro);
        coluna->addStretch(1);
        return;
    }
    auto* texto = new _TextoDeCodigo(false);
    // Set as plain text, so markup inside a file is shown literally.
    texto->setPlainText(m_conteudo.value_or(QString()));
    texto->definirRecuo(QMargins(16, 12, 12, 12));
    m_texto = texto;
    coluna->addWidget(texto, 1);
}
