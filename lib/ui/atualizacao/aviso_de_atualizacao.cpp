/*
 * Draws the updater's state twice: as a banner that comes and goes, and as a card that stays in
 * place. Neither keeps a copy of that state: when Atualizador emits mudou, or the theme may have
 * changed, each throws its content away and builds it anew from the current phase. The buttons
 * only start routines of the updater or cancel them, and what follows comes back through mudou. A
 * rebuild can therefore run inside the click of a button it replaces, so old content is hidden and
 * deleted later. The wrapped and shortened texts of both come from TextoLimitado.
 */
#include "ui/atualizacao/aviso_de_atualizacao.h"

#include "atualizacao/atualizador.h"
#include "base/assincrono.h"
#include "nucleo/config_remota.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "ui/controles/barra.h"
#include "ui/controles/botao.h"
#include "ui/controles/cartao.h"
#include "ui/controles/confirmar.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/tema.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kOnde = u"atualização"_s;

QIcon _iconeDoSistema() {
    return Icones::deTraco(
        R"(<rect x="3" y="4" width="18" height="13" rx="2"/><path d="M8 21h8M12 17v4"/>)"
        R"(<path d="M12 7v6M9 10l3 3 3-3"/>)");
}
QIcon _iconeInfo() {
    return Icones::deTraco(R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v5M12 8v.01"/>)");
}
QIcon _iconeBaixar() {
    return Icones::deTraco(R"(<path d="M12 4v11M7 10l5 5 5-5M5 20h14"/>)");
}
QIcon _iconeAbrirFora() {
    return Icones::deTraco(
        R"(<path d="M14 4h6v6M20 4l-9 9"/>)"
        R"(<path d="M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"/>)");
}
QIcon _iconeReiniciar() {
    return Icones::deTraco(R"(<path d="M4 12a8 8 0 1 0 2.3-5.7"/><path d="M4 4v5h5"/>)");
}
QIcon _iconeFechar() {
    return Icones::deTraco(R"(<path d="M6 6l12 12M18 6L6 18"/>)");
}

// An icon drawn in one palette colour.
class _Icone : public QWidget {
public:
    using Cor = QColor Cores::*;
    // The colour is a pointer to a member of Cores, not a colour value, so each paint reads it
    // from the palette then in force.
    _Icone(QIcon icone, Cor cor, int lado) : m_icone(std::move(icone)), m_cor(cor) {
        setFixedSize(lado, lado);
    }
    Cor cor() const { return m_cor; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        pintarIcone(p, m_icone, rect(), Tema::de(this).*m_cor);
    }

private:
    QIcon m_icone;
    Cor m_cor;
};

// A small circular spinner: a turning arc in the working colour, still under reduced motion.
class _Giro : public QWidget {
public:
    _Giro() {
        setFixedSize(18, 18);
        m_relogio.setInterval(16);
        connect(&m_relogio, &QTimer::timeout, this, [this] {
            // 8 degrees every 16 ms make a full turn in 45 ticks, or 720 ms; the remainder keeps
            // the angle within 0 to 359.
            m_angulo = (m_angulo + 8) % 360;
            update();
        });
    }

protected:
    // Reduced motion is read here only, so a change of that setting while the spinner is visible
    // takes effect the next time it is shown.
    void showEvent(QShowEvent*) override {
        if (!semMovimento(this))
            m_relogio.start();
    }
    void hideEvent(QHideEvent*) override { m_relogio.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen caneta(Tema::de(this).tinta, 2);
        caneta.setCapStyle(Qt::RoundCap);
        p.setPen(caneta);
        // drawArc counts in sixteenths of a degree, counterclockwise when positive: the negated
        // start makes the arc turn clockwise, and the span is three quarters of the circle. The
        // inset of 2 px keeps the 2 px pen inside the widget.
        p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angulo * 16, 270 * 16);
    }

private:
    QTimer m_relogio;
    int m_angulo = 0;
};

// The status dot of the card.
class _Ponto : public QWidget {
public:
    // The pointer must not be null, since painting dereferences it; the card makes a dot only once
    // a colour has been chosen.
    explicit _Ponto(_Icone::Cor cor) : m_cor(cor) { setFixedSize(8, 8); }
    _Icone::Cor cor() const { return m_cor; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Tema::de(this).*m_cor);
        p.drawEllipse(QRectF(rect()));
    }

private:
    _Icone::Cor m_cor;
};

QString _textoDoCodigo(const Atualizador& a) {
    // The updater's error code is itself the key of the text to show; without a code the general
    // error text stands in.
    return T::x(a.codigo().value_or(u"atual_erro_geral"_s), _variaveisDoErro(a));
}

// Texts go through here so that any of them may use the folder, address and version placeholders.
QString _texto(const Atualizador& a, const QString& chave) {
    return T::x(chave, _variaveisDoErro(a));
}

// The text of a running download, with a whole percentage once the progress is known. The progress
// is a fraction: 0.426 becomes 42.6 and is shown as 43. With `limitar`, 1.02 is shown as 100
// instead of 102.
QString _baixando(const Atualizador& a, bool limitar) {
    if (!a.progresso())
        return _texto(a, u"atual_baixando_sem"_s);
    double p = *a.progresso() * 100;
    if (limitar)
        p = std::clamp(p, 0.0, 100.0);
    // The usual variables are kept and "p" is added, so the translation may still name the
    // version.
    QMap<QString, QString> vars = _variaveisDoErro(a);
    vars[u"p"_s] = QString::number(std::llround(p));
    return T::x(u"atual_baixando"_s, vars);
}

// The button is made without a parent; the layout it is added to gives it one. `nome` becomes the
// object name, by which the button can be found among the children.
Botao* _botao(const QString& nome, QString texto, TipoBotao tipo, QIcon icone,
              std::function<void()> aoTocar, bool carregando = false) {
    auto* b = new Botao({.texto = std::move(texto),
                         .aoTocar = std::move(aoTocar),
                         .tipo = tipo,
                         .icone = std::move(icone),
                         .carregando = carregando,
                         .compacto = true});
    b->setObjectName(nome);
    return b;
}

// The manual check, the download (or the download page) and the install: never awaited here.
void _conferir(Atualizador& a) {
    rodarSolto(a.conferir(true), kOnde);
}
void _baixar(Atualizador& a) {
    rodarSolto(a.baixar(), kOnde);
}
void _abrirPagina(Atualizador& a) {
    rodarSolto(a.abrirPaginaDeDownload(), kOnde);
}

} // namespace

QString _pastaDoApp() {
    return Atualizador::eu().pastaDoApp();
}

// Serves ordinary texts as well as errors. Without an offer "v" is empty, so a text that names the
// version has a gap there. The map is made at each call, so it follows the current offer and
// remote configuration.
QMap<QString, QString> _variaveisDoErro(const Atualizador& a) {
    return {{u"pasta"_s, a.pastaDoApp()},
            {u"url"_s, ConfigRemota::atual().enderecoEfetivo() + u"/baixar/"_s},
            {u"v"_s, a.oferta() ? a.oferta()->versao().texto() : QString()}};
}

// A free coroutine, so its frame holds the window pointer and the updater reference themselves and
// not the captures of the clicked button's lambda. That button may be deleted by a rebuild while
// the question is still open. Answering no leaves the updater as it was.
QCoro::Task<> _instalarComAviso(QWidget* contexto, Atualizador& a) {
    const bool sim =
        co_await confirmar(contexto, T::x(u"atual_instalar"_s), T::x(u"atual_confirmar_texto"_s),
                           _texto(a, u"atual_confirmar_titulo"_s));
    if (sim)
        co_await a.instalar();
}

// ---- TextoLimitado

TextoLimitado::TextoLimitado(QString texto, int linhas, QWidget* pai)
    : QWidget(pai), m_texto(std::move(texto)), m_linhas(linhas) {
    // With the Maximum policy the hinted height is also the upper limit, so spare height in a
    // layout goes elsewhere; the height itself depends on the width given.
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Maximum);
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
    // The accessible name is the whole text, even where the drawn one is cut with an ellipsis.
    setAccessibleName(m_texto);
}

void TextoLimitado::definirFonte(const QFont& fonte, const QColor& cor) {
    setFont(fonte);
    m_cor = cor;
    // Another font can change both the wrapping and the line height, so the layout has to ask for
    // the size again.
    updateGeometry();
    update();
}

// Splits the text into the lines to draw at this width. Both the height and the painting come from
// this result, so the space asked for matches what is drawn. Empty text or a width of zero gives
// no lines.
QStringList TextoLimitado::linhasEm(int largura) const {
    if (m_texto.isEmpty() || largura <= 0)
        return {};
    QString corrido = m_texto;
    // QTextLayout breaks at a line separator, not at a newline. One character replaces one, so
    // positions in the layout are also positions in m_texto, which the last line relies on.
    corrido.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(corrido, font());
    QTextOption opcao;
    // Words stay whole where possible, but one wider than the line, such as a long folder path, is
    // broken inside.
    opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opcao);
    QStringList r;
    layout.beginLayout();
    for (;;) {
        QTextLine linha = layout.createLine();
        if (!linha.isValid())
            break;
        // The width must be set before the line's length is read or the next line is created,
        // since it decides where this line ends.
        linha.setLineWidth(largura);
        // With a limit of 2 this holds once one line is stored; with 1 it holds at once, so the
        // text is only elided. A shorter text leaves the loop earlier, when createLine has nothing
        // left.
        if (r.size() == m_linhas - 1) {
            // The last line holds the rest, cut with an ellipsis when it does not fit.
            QString resto = m_texto.mid(linha.textStart());
            // A newline in the rest becomes a space, because this line is elided as a single run.
            resto.replace(u'\n', u' ');
            r << QFontMetrics(font()).elidedText(resto, Qt::ElideRight, largura);
            break;
        }
        // The separator that ended the line and the spaces left at the wrap are dropped; an empty
        // line between two newlines still counts as a line.
        r << corrido.mid(linha.textStart(), linha.textLength())
                 .remove(QChar::LineSeparator)
                 .trimmed();
    }
    layout.endLayout();
    return r;
}

int TextoLimitado::heightForWidth(int largura) const {
    return int(linhasEm(largura).size()) * QFontMetrics(font()).lineSpacing();
}

QSize TextoLimitado::sizeHint() const {
    // The natural width plus 2 px, at most 320: text 100 px wide asks for 102, while text 500 px
    // wide asks for 320 and the height it needs when wrapped there.
    const int largura = std::min(QFontMetrics(font()).horizontalAdvance(m_texto) + 2, 320);
    return {largura, heightForWidth(largura)};
}

// One line high only as a starting value: resizeEvent raises the minimum to the height needed once
// the real width is known.
QSize TextoLimitado::minimumSizeHint() const {
    return {40, QFontMetrics(font()).lineSpacing()};
}

void TextoLimitado::resizeEvent(QResizeEvent*) {
    // Layouts nested in rows do not always ask for the height at the width given: asking for
    // it as the minimum makes them give room for every line shown.
    const int altura = heightForWidth(width());
    // Setting a minimum can cause another resize; the comparison ends that cycle as soon as the
    // height agrees.
    if (minimumHeight() != altura) {
        setMinimumHeight(altura);
        updateGeometry();
    }
}

void TextoLimitado::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Until definirFonte gives a colour, m_cor is invalid and the widget palette's text colour is
    // used.
    p.setPen(m_cor.isValid() ? m_cor : palette().color(QPalette::WindowText));
    p.setFont(font());
    const QFontMetrics m(font());
    // drawText takes the baseline, so the first line starts one ascent below the top.
    int y = m.ascent();
    for (const QString& linha : linhasEm(width())) {
        p.drawText(0, y, linha);
        y += m.lineSpacing();
    }
}

// ---- _Faixa

_Faixa::_Faixa(Atualizador& a, std::function<void()> aoFechar, QWidget* pai)
    : QWidget(pai), m_atualizador(a) {
    // The banner is a snapshot of one phase: nothing here updates it later, and BarraDeAtualizacao
    // replaces it when the updater changes. Its buttons capture the updater by reference, so the
    // updater must outlive them.
    const Cores& c = Tema::de(this);
    const Tipografia& tipos = Tipografia::de(c);
    const FaseAtualizacao fase = a.fase();
    const bool erro = fase == FaseAtualizacao::erro;

    auto* coluna = new QVBoxLayout(this);
    // The 1 px at the bottom is kept free for the dividing line that paintEvent draws there.
    coluna->setContentsMargins(0, 0, 0, 1);
    coluna->setSpacing(0);
    auto* linha = new QHBoxLayout;
    linha->setContentsMargins(20, 10, 12, 10);
    linha->setSpacing(12);
    coluna->addLayout(linha);

    auto* icone = erro ? new _Icone(_iconeInfo(), &Cores::ambar, 18)
                       : new _Icone(_iconeDoSistema(), &Cores::texto2, 18);
    icone->setObjectName(u"icone"_s);
    linha->addWidget(icone, 0, Qt::AlignVCenter);

    QString titulo;
    QString subtitulo;
    QWidget* acao = nullptr;
    // Each case must set `acao`, since it is added to the row below without a test; an empty
    // subtitle just leaves out its label.
    switch (fase) {
    case FaseAtualizacao::disponivel:
        titulo = _texto(a, u"atual_nova"_s);
        subtitulo = a.notas().value_or(QString());
        // An offer that cannot be downloaded from here leads to the download page instead, with an
        // outlined button.
        if (a.oferta() && a.oferta()->baixavel())
            acao = _botao(u"acao"_s, T::x(u"atual_atualizar"_s), TipoBotao::primario,
                          _iconeBaixar(), [&a] { _baixar(a); });
        else
            acao = _botao(u"acao"_s, T::x(u"atual_baixar_pagina"_s), TipoBotao::contorno,
                          _iconeAbrirFora(), [&a] { _abrirPagina(a); });
        break;
    case FaseAtualizacao::baixando:
        titulo = _texto(a, u"atual_nova"_s);
        subtitulo = _baixando(a, true);
        acao =
            _botao(u"acao"_s, T::x(u"cancelar"_s), TipoBotao::contorno, {}, [&a] { a.cancelar(); });
        break;
    case FaseAtualizacao::pronto:
        titulo = _texto(a, u"atual_pronto"_s);
        // window() is read at the click. The window is passed, not the banner, because a rebuild
        // during the question deletes the banner.
        acao = _botao(u"acao"_s, T::x(u"atual_instalar"_s), TipoBotao::primario, _iconeReiniciar(),
                      [this, &a] { rodarSolto(_instalarComAviso(window(), a), kOnde); });
        break;
    case FaseAtualizacao::instalando:
        titulo = _texto(a, u"atual_instalando"_s);
        // While installing there is nothing to press: the spinner takes the button's place and the
        // close button is left out below.
        acao = new _Giro;
        acao->setObjectName(u"giro"_s);
        break;
    default: // erro; the banner shows nothing in the other phases
        titulo = _textoDoCodigo(a);
        if (a.obrigatoria())
            subtitulo = T::x(u"atual_obrigatoria"_s);
        // Where no retry can get past the failure, the way out is offered instead of a loop
        // through another download back to the same refusal.
        if (a.falhaDoLugar())
            acao = _botao(u"acao"_s, T::x(u"atual_baixar_pagina"_s), TipoBotao::contorno,
                          _iconeAbrirFora(), [&a] { _tentarDeNovo(a); });
        else
            acao = _botao(u"acao"_s, T::x(u"tentar"_s), TipoBotao::contorno, Icones::atualizar(),
                          [&a] { _tentarDeNovo(a); });
        break;
    }

    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    auto* rotulo = new TextoLimitado(titulo);
    rotulo->setObjectName(u"titulo"_s);
    EstiloDeTexto estilo = tipos[PapelDeTexto::tituloPequeno];
    rotulo->definirFonte(estilo.fonte(), c.texto);
    textos->addWidget(rotulo);
    if (!subtitulo.isEmpty()) {
        auto* sub = new TextoLimitado(subtitulo);
        sub->setObjectName(u"subtitulo"_s);
        sub->definirFonte(tipos[PapelDeTexto::corpoPequeno].fonte(), c.texto3);
        textos->addWidget(sub);
    }
    // Extra height goes around the texts, never between title and subtitle.
    textos->insertItem(0, new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Preferred));
    textos->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Preferred));
    linha->addLayout(textos, 1);
    linha->addWidget(acao, 0, Qt::AlignVCenter);

    // A mandatory update cannot be closed while available, downloading or ready, but its error can
    // be, so a failure does not pin the banner to the window.
    const bool podeFechar = fase != FaseAtualizacao::instalando && (!a.obrigatoria() || erro);
    if (podeFechar) {
        auto* fechar = _botao(u"fechar"_s, {}, TipoBotao::fantasma, _iconeFechar(),
                              [&a, fase, aoFechar = std::move(aoFechar)] {
                                  // Closing during a download means cancelling it. It returns
                                  // before dispensar(), so the offer is not dismissed along with
                                  // the download.
                                  if (fase == FaseAtualizacao::baixando) {
                                      a.cancelar();
                                      return;
                                  }
                                  // For an available offer dispensar() is enough, as the bar hides
                                  // that phase when dispensada() holds. The other phases have no
                                  // such test, so the bar is told through aoFechar to remember
                                  // what was closed.
                                  if (aoFechar && fase != FaseAtualizacao::disponivel)
                                      aoFechar();
                                  a.dispensar();
                              });
        fechar->setToolTip(T::x(u"atual_agora_nao"_s));
        fechar->setAccessibleName(T::x(u"atual_agora_nao"_s));
        linha->addWidget(fechar, 0, Qt::AlignVCenter);
    }

    // Until the progress is known the bar stands at 0, while the subtitle uses the text without a
    // percentage.
    if (fase == FaseAtualizacao::baixando) {
        auto* barra =
            new Barra({.fracao = a.progresso().value_or(0.0), .altura = 3, .aurora = false});
        barra->setObjectName(u"progresso"_s);
        coluna->addWidget(barra);
    }
}

void _Faixa::_tentarDeNovo(Atualizador& a) {
    // The order matters. A failure tied to the place goes to the download page even if an offer
    // exists. A network error, or having no offer, checks again first; any other error downloads
    // the offer already known.
    if (a.falhaDoLugar())
        _abrirPagina(a);
    else if (a.codigo() == u"atual_erro_rede"_s || !a.oferta())
        _conferir(a);
    else
        _baixar(a);
}

void _Faixa::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.fillRect(rect(), c.superficie);
    // This is the row left free by the layout's bottom margin, so the line is not covered by the
    // progress bar.
    p.fillRect(QRect(0, height() - 1, width(), 1), c.linha);
}

// ---- BarraDeAtualizacao

BarraDeAtualizacao::BarraDeAtualizacao(QWidget* pai) : QWidget(pai) {
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    // mudou tells only of later changes, so the constructor also calls reconstruir() once for the
    // state the updater is already in.
    connect(&Atualizador::eu(), &Atualizador::mudou, this, &BarraDeAtualizacao::reconstruir);
    connect(&SessaoApp::eu(), &SessaoApp::mudou, this, &BarraDeAtualizacao::traduzir);
    reconstruir();
}

void BarraDeAtualizacao::traduzir() {
    // The session also tells of every usage refresh: only a new language rebuilds the banner.
    if (m_idioma != T::idioma)
        reconstruir();
}

void BarraDeAtualizacao::reconstruir() {
    // Declared before anything is replaced and alive until the function returns, so its destructor
    // runs once the new banner is in the layout, or at the early return.
    ManterFoco foco(this);
    m_idioma = T::idioma;
    if (m_faixa) {
        // Never deleted at once: this may run inside one of its buttons' clicks.
        m_faixa->hide();
        m_faixa->deleteLater();
        m_faixa = nullptr;
    }
    Tema::de(this); // told when the palette changes
    Atualizador& a = Atualizador::eu();
    const FaseAtualizacao fase = a.fase();
    // What a closed banner is remembered by. Closed at "ready", it stays closed through further
    // signals of that phase and code. If the phase becomes an error the pair differs, the mark is
    // dropped and the banner shows again, as it also would on a later return to "ready".
    const auto agora = std::make_pair(fase, a.codigo());
    if (m_fechadaEm && *m_fechadaEm != agora)
        m_fechadaEm.reset();
    // Phases with nothing to act on, an offer already dismissed and a state the person closed
    // leave the bar empty.
    const bool nada = fase == FaseAtualizacao::parado || fase == FaseAtualizacao::conferindo ||
                      fase == FaseAtualizacao::atualizado ||
                      (fase == FaseAtualizacao::disponivel && a.dispensada()) || m_fechadaEm;
    if (nada)
        return;
    m_faixa = new _Faixa(
        a,
        [this, agora] {
            m_fechadaEm = agora;
            // Queued, so that the close button's handler finishes, dispensar() included, before
            // the banner is rebuilt.
            QMetaObject::invokeMethod(this, &BarraDeAtualizacao::reconstruir, Qt::QueuedConnection);
        },
        this);
    layout()->addWidget(m_faixa);
}

bool BarraDeAtualizacao::event(QEvent* e) {
    // The labels were given their colours as values when built, so a repaint alone would leave
    // them in the old palette.
    if (temaPodeTerMudado(e))
        reconstruir();
    return QWidget::event(e);
}

// ---- CartaoDeAtualizacao

CartaoDeAtualizacao::CartaoDeAtualizacao(QWidget* pai) : QWidget(pai) {
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    connect(&Atualizador::eu(), &Atualizador::mudou, this, &CartaoDeAtualizacao::reconstruir);
    reconstruir();
}

void CartaoDeAtualizacao::reconstruir() {
    ManterFoco foco(this);
    // The pointer is not cleared as in the banner, because this function has no early return and
    // sets a new card at the end. Hiding the old one takes it out of the layout before its
    // deferred deletion.
    if (m_cartao) {
        m_cartao->hide();
        m_cartao->deleteLater();
    }
    Atualizador& a = Atualizador::eu();
    const Cores& c = Tema::de(this);
    const Tipografia& tipos = Tipografia::de(c);
    const FaseAtualizacao fase = a.fase();

    auto* miolo = new QWidget;
    auto* coluna = new QVBoxLayout(miolo);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(8);

    auto* topo = new QHBoxLayout;
    topo->setSpacing(10);
    topo->addWidget(new _Icone(_iconeDoSistema(), &Cores::texto2, 20), 0, Qt::AlignVCenter);
    auto* titulo = new TextoLimitado(T::x(u"atual_conta_titulo"_s), 1);
    titulo->setObjectName(u"titulo"_s);
    titulo->definirFonte(tipos[PapelDeTexto::tituloGrande].fonte(), c.texto);
    topo->addWidget(titulo, 1, Qt::AlignVCenter);
    Botao* acao = nullptr;
    switch (fase) {
    case FaseAtualizacao::disponivel:
        acao = _botao(u"acao"_s, T::x(u"atual_atualizar"_s), TipoBotao::primario, _iconeBaixar(),
                      [&a] { _baixar(a); });
        break;
    case FaseAtualizacao::pronto:
        acao = _botao(u"acao"_s, T::x(u"atual_instalar"_s), TipoBotao::primario, _iconeReiniciar(),
                      [this, &a] { rodarSolto(_instalarComAviso(window(), a), kOnde); });
        break;
    case FaseAtualizacao::baixando:
        acao =
            _botao(u"acao"_s, T::x(u"cancelar"_s), TipoBotao::contorno, {}, [&a] { a.cancelar(); });
        break;
    default: {
        // The check button serves the phases not named above; during a check it is built in its
        // loading state.
        const bool conferindo = fase == FaseAtualizacao::conferindo;
        acao = _botao(
            u"acao"_s, T::x(u"atual_conta_verificar"_s), TipoBotao::contorno, Icones::atualizar(),
            [&a] { _conferir(a); }, conferindo);
        break;
    }
    }
    topo->addWidget(acao, 0, Qt::AlignVCenter);
    coluna->addLayout(topo);

    QMap<QString, QString> vars = _variaveisDoErro(a);
    // Replaces the offered version with the one the updater gives for display, since this line is
    // not about the offer.
    vars[u"v"_s] = a.versaoNaTela();
    auto* versao = new TextoLimitado(T::x(u"atual_conta_versao"_s, vars), 1);
    versao->setObjectName(u"versao"_s);
    versao->definirFonte(fonteDosControles(12, 400, true), c.texto3);
    coluna->addWidget(versao);

    QString status;
    // A null pointer to member means no status row. Only the idle phase leaves it null here, and a
    // phase added to the enum without a case would show no row either.
    _Icone::Cor cor = nullptr;
    switch (fase) {
    case FaseAtualizacao::parado:
        break;
    case FaseAtualizacao::conferindo:
        status = _texto(a, u"atual_conta_conferindo"_s);
        cor = &Cores::azul;
        break;
    case FaseAtualizacao::atualizado:
        status = _texto(a, u"atual_conta_ultima"_s);
        cor = &Cores::verde;
        break;
    case FaseAtualizacao::disponivel:
        status = _texto(a, u"atual_conta_disponivel"_s);
        cor = &Cores::ambar;
        break;
    case FaseAtualizacao::baixando:
        // Unlike in the banner, the percentage is not limited to 0 to 100 here.
        status = _baixando(a, false);
        cor = &Cores::azul;
        break;
    case FaseAtualizacao::pronto:
        status = _texto(a, u"atual_pronto"_s);
        cor = &Cores::verde;
        break;
    case FaseAtualizacao::instalando:
        status = _texto(a, u"atual_instalando"_s);
        cor = &Cores::azul;
        break;
    case FaseAtualizacao::erro:
        status = _textoDoCodigo(a);
        cor = &Cores::vermelho;
        break;
    }
    if (cor) {
        auto* linha = new QHBoxLayout;
        linha->setSpacing(8);
        auto* ponto = new _Ponto(cor);
        ponto->setObjectName(u"ponto"_s);
        linha->addWidget(ponto, 0, Qt::AlignVCenter);
        auto* texto = new TextoLimitado(status);
        texto->setObjectName(u"status"_s);
        texto->definirFonte(tipos[PapelDeTexto::corpoPequeno].fonte(), c.texto2);
        linha->addWidget(texto, 1);
        coluna->addLayout(linha);
    }

    // Downloading by hand is offered whenever an offer is known, whatever the phase, so it remains
    // available beside an error or a running download.
    if (a.oferta()) {
        auto* naMao = _botao(u"na_mao"_s, T::x(u"atual_na_mao"_s), TipoBotao::fantasma,
                             _iconeAbrirFora(), [&a] { _abrirPagina(a); });
        coluna->addWidget(naMao, 0, Qt::AlignLeft);
    }

    m_cartao = new Cartao({.filho = miolo}, this);
    layout()->addWidget(m_cartao);
}

bool CartaoDeAtualizacao::event(QEvent* e) {
    // The whole card is rebuilt for the same reason as the banner: its texts hold colours of the
    // palette they were built with.
    if (temaPodeTerMudado(e))
        reconstruir();
    return QWidget::event(e);
}
