/*
 * Shows the styles of one family as a horizontal strip of cells and keeps it in step with an
 * EscolhaDeEstilo. Its changes reach _atualizar through m_aviso; a different family rebuilds the
 * strip in _montarFamilia, otherwise the existing cells are just marked anew. _fazerCelulas makes
 * cells as scrolling, resizing or showing brings them near, so places in m_celulas may be null. A
 * tap goes the other way: _marcar writes to the choice, and the marks follow from its change
 * signal. An event filter on the strip and its cells turns wheel and drag into scrolling.
 */
#include "ui/estilos/galeria_estilos.h"

#include "base/aviso_por_quadro.h"
#include "nucleo/escolha_de_estilo.h"
#include "nucleo/textos.h"
#include "ui/controles/controle.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/tema.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Cell width plus this gap is the step used for cell positions, the content's width, the range of
// cells to make and the scroll target; they have to agree.
constexpr int kEntreCelulas = 10;

// Games use the bare key and other families append their name: "modelo_titulo" for "jogo",
// "modelo_titulo_site" for "site".
QString _chave(const QString& base, const QString& tipo) {
    return tipo == u"jogo"_s ? base : base + u'_' + tipo;
}

// A paragraph of plain text with a line height of its own, wrapped to its width.
class _Paragrafo : public QWidget {
public:
    _Paragrafo(qreal tamanho, qreal alturaDaLinha, QWidget* pai = nullptr)
        : QWidget(pai), m_alturaDaLinha(alturaDaLinha) {
        setFont(fonteDosControles(tamanho));
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    // Also used to change the colour alone, by passing the present text back in. The geometry is
    // renewed because another text may wrap into another number of lines.
    void definir(const QString& texto, const QColor& cor) {
        m_texto = texto;
        m_cor = cor;
        setAccessibleName(texto);
        updateGeometry();
        update();
    }
    const QString& texto() const { return m_texto; }
    bool hasHeightForWidth() const override { return true; }
    // Rounded up so that the last line is not cut: three lines with a step of 16.8 need 50.4, so
    // 51.
    int heightForWidth(int largura) const override {
        return int(std::ceil(qreal(_linhas(largura).size()) * _passo()));
    }
    QSize sizeHint() const override {
        const int largura = width() > 0 ? width() : 400;
        return QSize(largura, heightForWidth(largura));
    }
    // One line: the height for the width given comes from heightForWidth, and a minimum taken
    // at a narrow width would leave a gap below the gallery in a wide column.
    QSize minimumSizeHint() const override { return QSize(0, int(std::ceil(_passo()))); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(m_cor);
        const QFontMetricsF m(font());
        // The step's extra height is shared above and below the letters: with a step of 16.8 and a
        // font height of 15, the first line starts at 0.9. drawText takes the baseline, hence the
        // ascent added below.
        qreal y = (_passo() - m.height()) / 2;
        for (const QString& l : _linhas(width())) {
            p.drawText(QPointF(0, y + m.ascent()), l);
            y += _passo();
        }
    }

private:
    qreal _passo() const { return pixelsDaFonte(font()) * m_alturaDaLinha; }
    // Measuring and painting both wrap here, so for one width the height asked for matches the
    // lines drawn.
    QStringList _linhas(int largura) const {
        QStringList saida;
        QTextLayout layout(m_texto, font());
        QTextOption opcao;
        opcao.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(opcao);
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            // setLineWidth is what fills the line, so its start and length are read after it, and
            // the next createLine goes on from there. The width is kept at 1 or more for a widget
            // that has none yet.
            l.setLineWidth(std::max(1, largura));
            // The space at which a line was broken belongs to that line's text; trimming drops it.
            saida << m_texto.mid(l.textStart(), l.textLength()).trimmed();
        }
        layout.endLayout();
        return saida;
    }

    QString m_texto;
    QColor m_cor;
    qreal m_alturaDaLinha;
};

// "Ver todas (n)" with a chevron: bold 13 in blue.
class _Link : public QAbstractButton {
public:
    explicit _Link(QWidget* pai = nullptr) : QAbstractButton(pai) {
        setFont(fonteDosControles(13, 700));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        // Room for the focus ring around the words.
        return QSize(_folga + m.horizontalAdvance(text()) + 2 + 14 + _folga,
                     std::max(m.height(), 16) + 10);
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
        p.setFont(font());
        p.setPen(c.azul);
        const int largura = QFontMetrics(font()).horizontalAdvance(text());
        p.drawText(QRect(_folga, 0, largura + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
        pintarIcone(p, Icones::chevronDireita(),
                    QRectF(_folga + largura + 2, (height() - 14) / 2.0, 14, 14), c.azul);
        if (hasFocus())
            pintarAnelDeFoco(p, QRectF(rect()), 8, c);
    }

private:
    static constexpr int _folga = 7;
};

// One segment of the tab switch.
class _Segmento : public QAbstractButton {
public:
    _Segmento(const QString& texto, QWidget* pai) : QAbstractButton(pai) {
        setText(texto);
        setCheckable(true);
        setFont(fonteDosControles(13, 600));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return QSize(m.horizontalAdvance(text()) + 28, m.height() + 10);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!apertarComEnter(this, e))
            QAbstractButton::keyPressEvent(e);
    }
    // A click must not toggle the segment by itself, or clicking the current tab would uncheck it.
    // The checked state is set by definirAtual instead.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal raio = height() / 2.0;
        if (isChecked()) {
            // With the ring, the fill steps in so that the ring stands apart from it.
            const qreal recuo = hasFocus() ? recuoDoAnel : 0;
            p.setPen(Qt::NoPen);
            p.setBrush(c.azul);
            p.drawRoundedRect(QRectF(rect()).adjusted(recuo, recuo, -recuo, -recuo), raio - recuo,
                              raio - recuo);
        }
        if (hasFocus())
            pintarAnelDeFoco(p, QRectF(rect()), raio, c);
        p.setFont(font());
        p.setPen(isChecked() ? QColor(Qt::white) : c.texto3);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

// The tab switch between the app and site families: a pill with two segments.
class _AbasDaGaleria : public QWidget {
public:
    _AbasDaGaleria(std::function<void(const QString&)> aoTrocar, QWidget* pai)
        : QWidget(pai), m_aoTrocar(std::move(aoTrocar)) {
        setObjectName(u"abas"_s);
        auto* linha = new QHBoxLayout(this);
        linha->setContentsMargins(3, 3, 3, 3);
        linha->setSpacing(0);
        for (const QString& tipo : {u"app"_s, u"site"_s}) {
            auto* s = new _Segmento(T::x(u"modelo_aba_"_s + tipo), this);
            // definirAtual finds the segment by this name, so both places have to build it alike.
            s->setObjectName(u"aba_"_s + tipo);
            connect(s, &QAbstractButton::clicked, this, [this, tipo] {
                // The current segment does nothing.
                if (tipo != m_atual && m_aoTrocar)
                    m_aoTrocar(tipo);
            });
            linha->addWidget(s);
            m_segmentos << s;
        }
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // A family without a tab, such as "jogo", matches no segment and leaves both unchecked.
    void definirAtual(const QString& atual) {
        m_atual = atual;
        for (QAbstractButton* s : m_segmentos)
            s->setChecked(s->objectName() == u"aba_"_s + atual);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        pintarCaixa(p, rect(), height() / 2.0, c.superficieAlta, c.linha);
    }

private:
    std::function<void(const QString&)> m_aoTrocar;
    QString m_atual;
    QList<QAbstractButton*> m_segmentos;
};

// Builds the parts that stay for the gallery's whole life; what depends on the family is filled in
// by _atualizar. escolha may be null: the strip is still shown with the automatic cell marked, but
// taps and tabs then change no choice.
GaleriaDeEstilos::GaleriaDeEstilos(EscolhaDeEstilo* escolha, QString ultimoPlano,
                                   QStringList pedidos, std::optional<QString> familia,
                                   bool valeProximo, QWidget* pai)
    : QWidget(pai), m_escolha(escolha), m_ultimoPlano(std::move(ultimoPlano)),
      m_pedidos(std::move(pedidos)), m_familia(std::move(familia)), m_valeProximo(valeProximo),
      m_aviso(new AvisoPorQuadro(this)) {
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 14);
    coluna->setSpacing(0);

    auto* cabecalho = new QHBoxLayout;
    cabecalho->setSpacing(12);
    m_titulo = new QLabel;
    m_titulo->setObjectName(u"titulo"_s);
    m_titulo->setTextFormat(Qt::PlainText);
    m_titulo->setFont(fonteDosControles(15, 700));
    cabecalho->addWidget(m_titulo, 1);
    m_todos = new _Link;
    m_todos->setObjectName(u"ver_todas"_s);
    // The family is read when the link is clicked, so after a change of tab it opens the grid of
    // the family then on show.
    connect(m_todos, &QAbstractButton::clicked, this, [this] {
        if (m_tipo)
            _abrirGrade(*m_tipo);
    });
    cabecalho->addWidget(m_todos, 0, Qt::AlignVCenter);
    coluna->addLayout(cabecalho);

    // The tabs, 4 below the header, only where both families have styles.
    m_linhaDasAbas = new QWidget;
    auto* linhaDasAbas = new QHBoxLayout(m_linhaDasAbas);
    linhaDasAbas->setContentsMargins(0, 4, 0, 0);
    m_abas = new _AbasDaGaleria(
        [this](const QString& tipo) {
            if (m_escolha)
                m_escolha->trocarAba(tipo);
        },
        m_linhaDasAbas);
    linhaDasAbas->addWidget(m_abas, 0, Qt::AlignLeft);
    coluna->addWidget(m_linhaDasAbas);

    coluna->addSpacing(4);
    auto* nota = new _Paragrafo(12, 1.4);
    nota->setObjectName(u"nota"_s);
    m_nota = nota;
    coluna->addWidget(m_nota);
    coluna->addSpacing(10);

    m_faixa = new QScrollArea;
    m_faixa->setObjectName(u"faixa"_s);
    m_faixa->setFrameShape(QFrame::NoFrame);
    m_faixa->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_faixa->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_faixa->setWidgetResizable(false);
    m_faixa->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_faixa->viewport()->setAutoFillBackground(false);
    m_faixa->setFocusPolicy(Qt::NoFocus);
    m_conteudo = new QWidget;
    m_faixa->setWidget(m_conteudo);
    // setWidget turns the fill on: the strip lies on whatever surface holds the gallery.
    m_conteudo->setAutoFillBackground(false);
    // Events are delivered to the widget under the pointer, so the strip, its viewport and its
    // content all need the filter. Cells and zoom buttons get it as they are made.
    m_faixa->installEventFilter(this);
    m_faixa->viewport()->installEventFilter(this);
    m_conteudo->installEventFilter(this);
    // Bar, wheel, drag and animation all end in a change of this value, so cells are made along
    // the way whatever moves the strip.
    connect(m_faixa->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { _fazerCelulas(); });
    coluna->addWidget(m_faixa);

    m_rodape = new QLabel;
    m_rodape->setObjectName(u"rodape"_s);
    m_rodape->setTextFormat(Qt::PlainText);
    m_rodape->setWordWrap(true);
    m_rodape->setFont(fonteDosControles(13, 600));
    coluna->addWidget(m_rodape);
    // Given more height than it needs, the gallery keeps its gaps and leaves the rest below.
    coluna->addStretch(1);

    m_rolagem = new QPropertyAnimation(m_faixa->horizontalScrollBar(), "value", this);
    m_rolagem->setEasingCurve(curvaDosControles());

    if (m_escolha)
        connect(m_escolha, &EscolhaDeEstilo::mudou, m_aviso, &AvisoPorQuadro::marcar);
    connect(m_aviso, &AvisoPorQuadro::avisou, this, &GaleriaDeEstilos::_atualizar);
    // These come last because they use the widgets built above, and _montarFamilia also stops
    // m_rolagem.
    _aplicarCores();
    _atualizar();
}

// The list holds guarded pointers: a dialog already deleted reads as null, and deleting null does
// nothing.
GaleriaDeEstilos::~GaleriaDeEstilos() {
    // Its dialogs act on this gallery: they go with it.
    for (const QPointer<Dialogo>& d : m_dialogos)
        delete d.data();
}

// The family to show, or none. A given m_familia that has styles decides, except that outside
// games an open tab with styles takes its place: "app" with the tab on "site" gives "site", while
// "jogo" stays "jogo". Without such a family, the last plan, the requests and the tab decide.
std::optional<QString> GaleriaDeEstilos::_tipo() const {
    const std::optional<QString> aba = m_escolha ? m_escolha->aba() : std::nullopt;
    if (m_familia && !Estilos::lista(*m_familia).isEmpty()) {
        if (*m_familia != u"jogo"_s && aba && *aba != u"jogo"_s && !Estilos::lista(*aba).isEmpty())
            return aba;
        return m_familia;
    }
    return Estilos::tipoDoPlano(m_ultimoPlano, m_pedidos, aba);
}

// A choice made for another family counts as none here, so this strip then marks its automatic
// cell.
std::optional<QString> GaleriaDeEstilos::_idEscolhido(const QString& tipo) const {
    if (!m_escolha || m_escolha->tipo() != tipo)
        return std::nullopt;
    return m_escolha->id();
}

// Places not made yet are left out, so an index in this list is not an index in m_celulas.
QList<CelulaDeEstilo*> GaleriaDeEstilos::celulasFeitas() const {
    QList<CelulaDeEstilo*> l;
    for (const QPointer<CelulaDeEstilo>& c : m_celulas)
        if (c)
            l << c.data();
    return l;
}

void GaleriaDeEstilos::_atualizar() {
    const std::optional<QString> tipo = _tipo();
    // m_montada marks the first run. Without it, a gallery that starts with no family would find
    // m_tipo unchanged and would not be hidden.
    if (!m_montada || tipo != m_tipo) {
        m_montada = true;
        m_tipo = tipo;
        _montarFamilia();
    }
    if (!m_tipo)
        return;
    const QString& f = *m_tipo;
    const std::optional<QString> id = _idEscolhido(f);
    // Place 0 is the automatic choice and place i is style i - 1, so when the chosen id is that of
    // lista[2], cell 3 is marked.
    const QList<EstiloDeModelo>& lista = Estilos::lista(f);
    // The cells change in place: only a new family makes new ones.
    for (size_t i = 0; i < m_celulas.size(); ++i)
        if (m_celulas[i])
            m_celulas[i]->definirSelecionado(i == 0 ? !id : id == lista[qsizetype(i) - 1].id);
    m_abas->definirAtual(f);
    // An unknown id names no style: the AI chooses.
    const std::optional<EstiloDeModelo> modelo = Estilos::achar(f, id);
    QString rodape = modelo ? T::x(u"modelo_escolhido"_s, {{u"nome"_s, modelo->nome(T::idioma)}})
                            : T::x(u"modelo_auto"_s);
    if (m_valeProximo)
        rodape += u" — "_s + T::x(u"modelo_vale_proximo"_s);
    m_rodape->setText(rodape);
}

// A new family: new title, note, tabs and cells; the old cells go.
void GaleriaDeEstilos::_montarFamilia() {
    ManterFoco foco(this);
    // Stopped before anything else, as a running animation would go on moving the new strip
    // towards a target worked out for the old one.
    m_rolagem->stop();
    for (const QPointer<CelulaDeEstilo>& c : m_celulas)
        delete c.data();
    m_celulas.clear();
    if (!m_tipo) {
        // Hidden, it takes no space in its layout.
        hide();
        // Remembers that the hiding was done here, so that a later family shows the gallery again,
        // while one hidden by its owner is left hidden.
        m_semFamilia = true;
        return;
    }
    const QString& f = *m_tipo;
    const QList<EstiloDeModelo>& lista = Estilos::lista(f);
    m_titulo->setText(T::x(_chave(u"modelo_titulo"_s, f)));
    // The number counts the styles alone; the automatic cell, which makes m_celulas one longer, is
    // not in it.
    m_todos->setText(T::x(u"modelo_todos"_s, {{u"n"_s, QString::number(lista.size())}}));
    m_todos->setAccessibleName(m_todos->text());
    m_todos->updateGeometry();
    m_linhaDasAbas->setVisible(f != u"jogo"_s && !Estilos::lista(u"app"_s).isEmpty() &&
                               !Estilos::lista(u"site"_s).isEmpty());
    static_cast<_Paragrafo*>(m_nota)->definir(T::x(_chave(u"modelo_nota"_s, f)),
                                              Tema::de(this).texto3);
    // One place for the automatic choice and one for every style, all null until _fazerCelulas
    // fills them.
    m_celulas.resize(size_t(lista.size()) + 1);
    const int largura = CelulaDeEstilo::larguraDe(f);
    // The content has its full width before any cell exists, so the scroll range is right from the
    // start. Five app cells take 5 * 160 - 10 = 790; the last one has no gap after it.
    m_conteudo->setFixedSize(int(m_celulas.size()) * (largura + kEntreCelulas) - kEntreCelulas,
                             CelulaDeEstilo::alturaDe(f));
    // Of the 58, alturaDe uses 18 for borders and gaps plus the name's line; the rest is left for
    // the horizontal bar.
    m_faixa->setFixedHeight(CelulaDeEstilo::alturaDaImagemDe(f) + 58);
    m_faixa->horizontalScrollBar()->setValue(0);
    if (m_semFamilia) {
        m_semFamilia = false;
        // Shown again; one without a parent yet is only no longer hidden on purpose, so that
        // its layout shows it, rather than shown as a window of its own.
        if (parentWidget())
            show();
        else
            setAttribute(Qt::WA_WState_ExplicitShowHide, false);
    }
    // Called outright because a bar already at 0 reports no change. If the reset above did move
    // it, the cells made then are passed over here.
    _fazerCelulas();
}

// Makes the cells that lie within one strip width of the visible part, each once.
void GaleriaDeEstilos::_fazerCelulas() {
    if (!m_tipo || m_celulas.empty())
        return;
    const QString f = *m_tipo;
    const int passo = CelulaDeEstilo::larguraDe(f) + kEntreCelulas;
    const int visto = m_faixa->viewport()->width();
    const int valor = m_faixa->horizontalScrollBar()->value();
    // The margin is one visible width on either side. With a step of 160, 600 visible and the bar
    // at 1000, cells 6 to 10 are in view and cells 2 to 13 are made. Near the ends the range is
    // cut to the strip.
    const int primeira = std::max(0, (valor - visto) / passo);
    const int ultima = std::min(int(m_celulas.size()) - 1, (valor + 2 * visto) / passo);
    const QList<EstiloDeModelo>& lista = Estilos::lista(f);
    const std::optional<QString> id = _idEscolhido(f);
    // The callbacks hold this guarded pointer and their own copies of family and style, so one
    // that runs after the gallery is gone does nothing, and a rebuilt strip leaves them no
    // dangling reference.
    QPointer<GaleriaDeEstilos> vivo(this);
    for (int i = primeira; i <= ultima; ++i) {
        // Scrolling calls this function again and again; a cell once made is kept until the family
        // changes.
        if (m_celulas[size_t(i)])
            continue;
        CelulaDeEstilo::Dados d{.tipo = f};
        if (i == 0) {
            d.selecionado = !id;
            d.aoEscolher = [vivo, f] {
                if (vivo)
                    vivo->_marcar(f, std::nullopt);
            };
        } else {
            const EstiloDeModelo m = lista[i - 1];
            d.modelo = m;
            d.selecionado = id == m.id;
            d.aoEscolher = [vivo, f, id = m.id] {
                if (vivo)
                    vivo->_marcar(f, id);
            };
            d.aoAmpliar = [vivo, f, m] {
                if (vivo)
                    vivo->_ampliar(f, m);
            };
        }
        auto* celula = new CelulaDeEstilo(std::move(d), m_conteudo);
        celula->move(i * passo, 0);
        celula->installEventFilter(this);
        if (celula->botaoAmpliar())
            celula->botaoAmpliar()->installEventFilter(this);
        // Keep the keyboard order of the strip's order, whatever order cells are made in.
        for (int j = i - 1; j >= 0; --j)
            if (CelulaDeEstilo* antes = m_celulas[size_t(j)]) {
                // The nearest earlier cell that exists is the anchor, after its zoom button if it
                // has one. If cell 4 is made while 3 is missing, it follows 2; when 3 is made
                // later, it is put after 2 and so before 4.
                QWidget::setTabOrder(antes->botaoAmpliar() ? antes->botaoAmpliar() : antes, celula);
                break;
            }
        if (celula->botaoAmpliar())
            QWidget::setTabOrder(celula, celula->botaoAmpliar());
        // A child added to a parent that is already visible stays hidden until it is shown.
        celula->show();
        m_celulas[size_t(i)] = celula;
    }
}

// The cells are not marked here, since the choice object holds the selection. With rolar, the
// strip also moves to the chosen cell.
void GaleriaDeEstilos::_marcar(const QString& tipo, const std::optional<QString>& id, bool rolar) {
    if (!m_escolha)
        return;
    m_escolha->escolher(tipo, id);
    if (rolar)
        _rolarPara(tipo, id);
}

void GaleriaDeEstilos::_rolarPara(const QString& tipo, const std::optional<QString>& id) {
    if (!m_faixa->isVisible())
        return;
    // Place 0 is the automatic cell and also the target for an id that is not in the list; styles
    // sit one place further on than in the list.
    int indice = 0;
    if (id) {
        const QList<EstiloDeModelo>& lista = Estilos::lista(tipo);
        for (qsizetype i = 0; i < lista.size(); ++i)
            if (lista[i].id == *id) {
                indice = int(i) + 1;
                break;
            }
    }
    QScrollBar* barra = m_faixa->horizontalScrollBar();
    // The chosen cell goes to the left edge, or as near as the bar allows: place 5 of an app strip
    // aims at 800, but stops at 650 if that is the bar's maximum.
    const int alvo =
        std::clamp(indice * (CelulaDeEstilo::larguraDe(tipo) + kEntreCelulas), 0, barra->maximum());
    m_rolagem->stop();
    const auto duracao = duracaoPara(this, 280ms);
    if (duracao.count() == 0) {
        barra->setValue(alvo);
        return;
    }
    m_rolagem->setDuration(int(duracao.count()));
    // Starting from the bar's present value lets a new target take over from an interrupted scroll
    // without a jump.
    m_rolagem->setStartValue(barra->value());
    m_rolagem->setEndValue(alvo);
    m_rolagem->start();
}

void GaleriaDeEstilos::_aplicarCores() {
    const Cores& c = Tema::de(this);
    // The address tells one theme from another: event() applies the colours again only when
    // Tema::de gives a different one.
    m_cores = &c;
    auto pintar = [](QWidget* w, const QColor& cor) {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, cor);
        p.setColor(QPalette::Text, cor);
        w->setPalette(p);
    };
    pintar(m_titulo, c.texto);
    pintar(m_rodape, c.texto);
    auto* nota = static_cast<_Paragrafo*>(m_nota);
    // The paragraph paints with a colour of its own and not from the palette, so it gets the new
    // one together with its unchanged text.
    nota->definir(nota->texto(), c.texto3);
}

bool GaleriaDeEstilos::event(QEvent* e) {
    if (temaPodeTerMudado(e) && &Tema::de(this) != m_cores)
        _aplicarCores();
    if (e->type() == QEvent::Show || e->type() == QEvent::Resize ||
        e->type() == QEvent::LayoutRequest) {
        // These events can change the visible width and with it the range of cells wanted, so
        // cells are made once the base class has dealt with the event.
        const bool r = QWidget::event(e);
        _fazerCelulas();
        return r;
    }
    return QWidget::event(e);
}

bool GaleriaDeEstilos::eventFilter(QObject* alvo, QEvent* e) {
    if (alvo == m_faixa->viewport() && e->type() == QEvent::Resize)
        _fazerCelulas();
    // The scroll area would hand a vertical wheel to its hidden vertical bar, which takes it.
    if ((alvo == m_faixa->viewport() || alvo == m_faixa) && e->type() == QEvent::Wheel)
        return _rodar(static_cast<QWheelEvent*>(e));
    // Set by _arrastar while a drag is under way: true keeps the move or release from the cell,
    // which would otherwise take it as part of a click.
    bool consumir = false;
    _arrastar(alvo, e, consumir);
    return consumir || QWidget::eventFilter(alvo, e);
}

// Horizontal wheel and trackpad scroll the strip; vertical ones go on to the view around it
// (the conversation).
bool GaleriaDeEstilos::_rodar(QWheelEvent* e) {
    // Pixel deltas, as trackpads send them, come first; the wheel's angle is used when there are
    // none. The sideways part has to be the larger, so an equal move of 5 across and 5 down counts
    // as vertical.
    const QPoint pixels = e->pixelDelta();
    const QPoint angulo = e->angleDelta();
    const bool horizontal = !pixels.isNull() ? std::abs(pixels.x()) > std::abs(pixels.y())
                                             : std::abs(angulo.x()) > std::abs(angulo.y());
    if (!horizontal) {
        // Not taken here: the event travels on to the views around the strip.
        e->ignore();
        // True keeps the event from the widget it was sent to, and its ignored state makes Qt
        // offer it to the parent. From the viewport it therefore meets this filter once more at
        // m_faixa before it leaves the strip.
        return true;
    }
    // The user's hand takes over: a running animation would overwrite the value set below.
    m_rolagem->stop();
    // A wheel notch moves one cell's worth; a trackpad moves by its pixels.
    const int passo = !pixels.isNull() ? pixels.x() : angulo.x() * 160 / 120;
    // A notch has an angle of 120, which gives 160 pixels, an app cell and its gap. Positive
    // deltas lead back towards the start, hence the minus; the bar itself keeps the value within
    // its range.
    m_faixa->horizontalScrollBar()->setValue(m_faixa->horizontalScrollBar()->value() - passo);
    e->accept();
    return true;
}

// A drag of the strip with the mouse or a finger (Qt turns touches the views do not take into
// mouse events), anywhere on it or its cells: once it moves past the drag distance it
// scrolls, and the press is never taken as a tap.
void GaleriaDeEstilos::_arrastar(QObject* alvo, QEvent* e, bool& consumir) {
    const auto tipo = e->type();
    if (tipo != QEvent::MouseButtonPress && tipo != QEvent::MouseMove &&
        tipo != QEvent::MouseButtonRelease)
        return;
    auto* m = static_cast<QMouseEvent*>(e);
    // The cells move under the pointer during a drag, so positions local to them would shift as
    // well; global ones do not.
    const QPoint onde = m->globalPosition().toPoint();
    if (tipo == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) {
        m_rolagem->stop();
        m_inicioDoArrasto = onde;
        m_valorNoInicio = m_faixa->horizontalScrollBar()->value();
        m_arrastando = false;
        return;
    }
    // Without a press recorded by this filter there is no drag to continue, and the event goes on
    // untouched.
    if (!m_inicioDoArrasto)
        return;
    if (tipo == QEvent::MouseMove && (m->buttons() & Qt::LeftButton)) {
        if (!m_arrastando &&
            std::abs(onde.x() - m_inicioDoArrasto->x()) >= QApplication::startDragDistance()) {
            // From here until the release it stays a drag, even if the pointer returns to where it
            // began. Only sideways distance counts. The pressed look is taken back, since no click
            // will follow.
            m_arrastando = true;
            if (auto* b = qobject_cast<QAbstractButton*>(alvo))
                b->setDown(false);
        }
        if (m_arrastando) {
            // Reckoned from the press and not from the last move, so nothing adds up over many
            // moves: pressed at x = 500 with the bar at 200, a pointer at 440 gives 260.
            m_faixa->horizontalScrollBar()->setValue(m_valorNoInicio -
                                                     (onde.x() - m_inicioDoArrasto->x()));
            consumir = true;
        }
        return;
    }
    if (tipo == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton) {
        // Only the release that ends a drag is held back; that of a plain tap passes on and clicks
        // the cell. In both cases the state is cleared for the next press.
        consumir = m_arrastando;
        if (m_arrastando)
            if (auto* b = qobject_cast<QAbstractButton*>(alvo))
                b->setDown(false);
        m_inicioDoArrasto.reset();
        m_arrastando = false;
    }
}
