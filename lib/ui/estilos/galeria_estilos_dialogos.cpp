// The gallery's two dialogs: every style of a family in a grid, and one style's large preview.
#include "base/aviso_por_quadro.h"
#include "nucleo/escolha_de_estilo.h"
#include "nucleo/textos.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/dialogo.h"
#include "ui/estilos/galeria_estilos.h"
#include "ui/controles/icones.h"
#include "ui/controles/tema.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kEntreNaGrade = 12;

// The family `jogo` uses the bare key and any other adds its own name: `modelo_titulo` stays as it
// is for `jogo` and becomes `modelo_titulo_site` for `site`. A new family needs its own title and
// note texts under such keys.
QString _chaveDaFamilia(const QString& base, const QString& tipo) {
    return tipo == u"jogo"_s ? base : base + u'_' + tipo;
}

// Plain text is forced so that a name holding `<` or `&` shows as written, where QLabel would
// otherwise guess at rich text. The label is made without a parent; the layout it is added to
// supplies one.
QLabel* _rotuloDoDialogo(const QString& texto, qreal tamanho, int peso, const QColor& cor) {
    auto* l = new QLabel(texto);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(fonteDosControles(tamanho, peso));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, cor);
    l->setPalette(p);
    return l;
}

// A round close button with the close icon.
class _BotaoFechar : public QAbstractButton {
public:
    _BotaoFechar() {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The text is not painted: it feeds the tooltip and the name that accessibility tools
        // read.
        setText(T::x(u"fechar"_s));
        setToolTip(text());
        setObjectName(u"fechar"_s);
        // Makes Qt repaint the button when the pointer enters or leaves; paintEvent relies on that
        // to show and drop the disc.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!apertarComEnter(this, e))
            QAbstractButton::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.superficieAlta);
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        if (hasFocus())
            pintarAnelDeFoco(p, QRectF(rect()), width() / 2.0, c);
        // Tied to the fixed size of 32: 7 + 18 + 7 keeps the cross centred.
        pintarIcone(p, Icones::cruz(), QRectF(7, 7, 18, 18), c.texto2);
    }
};

// Cells wrapped into rows, `kEntreNaGrade` apart both ways, as many per row as the width holds;
// the rows are centred as one block, so the space a row cannot use is shared by both sides.
class _Grade : public QWidget {
public:
    // `largura` is the width of one cell, not of the grid. The grid has no layout, so the scroll
    // area looks at this size policy to learn that the height depends on the width; without the
    // flag it would not ask heightForWidth and the lower rows could not be scrolled to.
    explicit _Grade(int largura) : m_largura(largura) {
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    // Only reparents and records the cell. Positions are set in resizeEvent, so cells must be
    // added before the grid gets its size and is shown.
    void acrescentar(CelulaDeEstilo* c) {
        c->setParent(this);
        m_celulas << c;
    }
    const QList<CelulaDeEstilo*>& celulas() const { return m_celulas; }
    bool hasHeightForWidth() const override { return true; }
    // Rounds the rows up: 10 cells at 4 per row give (10 + 3) / 4 = 3 rows, so three cell heights
    // and two gaps. The first cell's height stands for the others, so the cells must be equally
    // tall. An empty grid returns early, as there is no first cell to measure.
    int heightForWidth(int largura) const override {
        if (m_celulas.isEmpty())
            return 0;
        const int porLinha = _colunas(largura);
        const int linhas = int((m_celulas.size() + porLinha - 1) / porLinha);
        return linhas * m_celulas.first()->height() + (linhas - 1) * kEntreNaGrade;
    }
    QSize sizeHint() const override { return QSize(800, heightForWidth(800)); }

protected:
    void resizeEvent(QResizeEvent*) override {
        // With cells 200 wide in a width of 1000, 4 fit: the block is 4 * 212 - 12 = 836 and
        // starts at (1000 - 836) / 2 = 82. Cell 5 then lands in column 1 of row 1. The block is
        // measured for a full row, so a shorter last row stays aligned to its left edge. When not
        // even one cell fits, the max keeps the column starting at 0.
        const int porLinha = _colunas(width());
        const int bloco = porLinha * (m_largura + kEntreNaGrade) - kEntreNaGrade;
        const int esquerda = std::max(0, (width() - bloco) / 2);
        for (qsizetype i = 0; i < m_celulas.size(); ++i)
            m_celulas[i]->move(esquerda + int(i % porLinha) * (m_largura + kEntreNaGrade),
                               int(i / porLinha) * (m_celulas[i]->height() + kEntreNaGrade));
    }

private:
    // n cells need only n - 1 gaps, so one gap is added to the width before dividing: cells of 200
    // fit four times in 836 (848 / 212) but three times in 835. The minimum of 1 also protects the
    // callers, which divide by the result.
    int _colunas(int largura) const {
        return std::max(1, (largura + kEntreNaGrade) / (m_largura + kEntreNaGrade));
    }
    int m_largura;
    QList<CelulaDeEstilo*> m_celulas;
};

} // namespace

Dialogo* GaleriaDeEstilos::_novoDialogo(QWidget* conteudo, int largura, int altura,
                                        int alturaMaxima, QMargins recuo) {
    auto* dialogo = new Dialogo(this, {.conteudo = conteudo,
                                       .largura = largura,
                                       .altura = altura,
                                       .alturaMaxima = alturaMaxima,
                                       .recuo = recuo,
                                       .raio = 16,
                                       .margem = 24,
                                       .fundo = &Cores::fundoElevado});
    // The list holds QPointers, which turn null when their dialog is destroyed; dropping those
    // here keeps it from growing with each dialog opened.
    m_dialogos.removeAll(nullptr);
    m_dialogos << dialogo;
    return dialogo;
}

// Builds the content first, since the dialog takes it on construction, and then wires up whatever
// has to close that dialog. The handlers hold the dialog and the gallery through QPointers, as
// either may be gone by the time one runs.
void GaleriaDeEstilos::_abrirGrade(const QString& tipo) {
    const Cores& c = Tema::de(this);
    auto* conteudo = new QWidget;
    auto* coluna = new QVBoxLayout(conteudo);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    auto* cabecalho = new QHBoxLayout;
    auto* titulo =
        _rotuloDoDialogo(T::x(_chaveDaFamilia(u"modelo_titulo"_s, tipo)), 17, 700, c.texto);
    titulo->setObjectName(u"titulo"_s);
    cabecalho->addWidget(titulo, 1);
    auto* fechar = new _BotaoFechar;
    cabecalho->addWidget(fechar, 0, Qt::AlignTop);
    coluna->addLayout(cabecalho);
    coluna->addSpacing(2);
    coluna->addWidget(
        _rotuloDoDialogo(T::x(_chaveDaFamilia(u"modelo_nota"_s, tipo)), 12.5, 400, c.texto3));
    coluna->addSpacing(12);

    auto* rolagem = new QScrollArea;
    rolagem->setFrameShape(QFrame::NoFrame);
    rolagem->setWidgetResizable(true);
    rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rolagem->viewport()->setAutoFillBackground(false);
    // Keeps the scroll area itself from being a Tab stop between the close button and the cells.
    rolagem->setFocusPolicy(Qt::NoFocus);
    auto* grade = new _Grade(CelulaDeEstilo::larguraDe(tipo));
    coluna->addWidget(rolagem, 1);

    Dialogo* dialogo = _novoDialogo(conteudo, 1180, 820, 0, QMargins(20, 18, 20, 8));
    dialogo->setObjectName(u"grade"_s);
    QPointer<Dialogo> vivo(dialogo);
    connect(fechar, &QAbstractButton::clicked, dialogo, [vivo] {
        if (vivo)
            vivo->fechar();
    });

    QPointer<GaleriaDeEstilos> galeria(this);
    const std::optional<QString> id = _idEscolhido(tipo);
    const QList<EstiloDeModelo>& lista = Estilos::lista(tipo);
    // Runs one past the list, because index 0 is the auto cell and style i sits at lista[i - 1]:
    // five styles make six cells, and an empty list still offers the auto cell.
    for (qsizetype i = 0; i <= lista.size(); ++i) {
        CelulaDeEstilo::Dados d{.tipo = tipo};
        std::optional<QString> esteId;
        if (i > 0) {
            d.modelo = lista[i - 1];
            esteId = lista[i - 1].id;
            // The style is copied into the handler, so the preview does not depend on the list
            // staying unchanged.
            d.aoAmpliar = [galeria, tipo, m = lista[i - 1]] {
                if (galeria)
                    galeria->_ampliar(tipo, m);
            };
        }
        // No chosen id means that the choice is left to the AI, which selects the auto cell.
        d.selecionado = i == 0 ? !id : id == esteId;
        // For the auto cell `esteId` is empty, and that is what clears the family's style in
        // _marcar.
        d.aoEscolher = [galeria, vivo, tipo, esteId] {
            if (vivo)
                vivo->fechar();
            if (galeria)
                galeria->_marcar(tipo, esteId, true);
        };
        grade->acrescentar(new CelulaDeEstilo(std::move(d)));
    }
    // Set after the loop, so that the first resize already places all the cells.
    rolagem->setWidget(grade);
    // setWidget turns the fill on: the cells lie on the panel's own colour.
    grade->setAutoFillBackground(false);

    // The grid follows the choice while it is open, with the strip's frame-paced notice.
    connect(m_aviso, &AvisoPorQuadro::avisou, grade, [galeria, grade, tipo] {
        if (!galeria)
            return;
        const std::optional<QString> agora = galeria->_idEscolhido(tipo);
        for (CelulaDeEstilo* cel : grade->celulas())
            cel->definirSelecionado(cel->dados().modelo ? agora == cel->dados().modelo->id
                                                        : !agora);
    });
    dialogo->mostrar();
}

// Opened from a cell's zoom button, over the grid when it came from there. Both buttons close this
// preview alone; a grid underneath stays open and follows the new choice through its own notice.
void GaleriaDeEstilos::_ampliar(const QString& tipo, const EstiloDeModelo& modelo) {
    const Cores& c = Tema::de(this);
    auto* conteudo = new QWidget;
    auto* coluna = new QVBoxLayout(conteudo);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    auto* nome = _rotuloDoDialogo(modelo.nome(T::idioma), 16, 700, c.texto);
    nome->setObjectName(u"nome"_s);
    coluna->addWidget(nome);
    coluna->addSpacing(12);
    auto* referencia = new ReferenciaDeEstilo(Estilos::urlReferencia(tipo, modelo.id));
    referencia->setObjectName(u"referencia"_s);
    coluna->addWidget(referencia, 1);
    coluna->addSpacing(14);
    // The row joins the layout empty and gets its buttons after the dialog exists, because their
    // handlers need a pointer to it. The stretch pushes them to the right.
    auto* botoes = new QHBoxLayout;
    botoes->setSpacing(8);
    botoes->addStretch();
    coluna->addLayout(botoes);

    Dialogo* dialogo =
        _novoDialogo(conteudo, tipo == u"site"_s ? 1100 : 560, 0, 820, QMargins(18, 18, 18, 18));
    dialogo->setObjectName(u"previa"_s);
    QPointer<Dialogo> vivo(dialogo);
    QPointer<GaleriaDeEstilos> galeria(this);
    botoes->addWidget(new Botao({.texto = T::x(u"fechar"_s),
                                 .aoTocar =
                                     [vivo] {
                                         if (vivo)
                                             vivo->fechar();
                                     },
                                 .tipo = TipoBotao::fantasma}));
    // `modelo` is a reference that may not last beyond this call, so the handler keeps its own
    // copy of the id.
    auto* escolher = new Botao({.texto = T::x(u"modelo_escolher"_s),
                                .aoTocar =
                                    [vivo, galeria, tipo, id = modelo.id] {
                                        if (vivo)
                                            vivo->fechar();
                                        if (galeria)
                                            galeria->_marcar(tipo, id, true);
                                    },
                                .tipo = TipoBotao::primario});
    escolher->setObjectName(u"escolher"_s);
    botoes->addWidget(escolher);
    dialogo->mostrar();
}
