/*
 * Builds a scrolling page about the computer: the engine and tools found on it, the browser
 * extension, the work folder and the running processes. State lives in a few members
 * (m_ferramentas, m_progresso, m_pasta, m_ocupado); the coroutines change them and then call
 * _montar, which deletes the affected widgets and creates new ones from that state. The browser
 * card does the same on its own and announces it with remontado, and the process list is refreshed
 * separately when Maquina changes. Because widgets are replaced so often, focusable controls carry
 * keys that let the focus return, and the Tab order is chained again after a rebuild.
 */
#include "telas/maquina/tela_maquina.h"

#include "base/assincrono.h"
#include "base/costuras.h"
#include "dados/projetos.h"
#include "maquina/maquina.h"
#include "nucleo/analytics.h"
#include "nucleo/fmt.h"
#include "nucleo/textos.h"
#include "telas/casca/casca.h"
#include "telas/casca/pecas_da_casca.h"
#include "telas/comum/texto_de_tela.h"
#include "ui/controles/avisos.h"
#include "ui/controles/barra.h"
#include "ui/controles/botao.h"
#include "ui/controles/cartao.h"
#include "ui/controles/controle.h"
#include "ui/controles/esqueleto.h"
#include "ui/controles/icones.h"
#include "ui/controles/interruptor.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/controles/titulo_secao.h"
#include "ui/controles/vazio.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The dot of a running process keeps this one colour in light and dark alike, since it does not
// come from the palette.
const QColor kVerdeDoProcesso = QColor::fromRgba(0xFF19D3A2);

// With an owner the layout is installed on it at once; with null it stays loose, and the caller
// has to add it to another layout or set it on a widget.
QVBoxLayout* _colunaDaMaquina(QWidget* dono, int espaco = 0) {
    auto* l = new QVBoxLayout(dono);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(espaco);
    return l;
}

QHBoxLayout* _linhaDaMaquina(QWidget* dono = nullptr, int espaco = 0) {
    auto* l = dono ? new QHBoxLayout(dono) : new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(espaco);
    return l;
}

QFont _monoDaMaquina(qreal tamanho, int peso = 400) {
    return fonteDosControles(tamanho, peso, true);
}

_Texto* _textoDaMaquina(const QString& texto, const QFont& fonte, QColor Cores::*cor,
                        int linhas = 1) {
    auto* t = new _Texto(fonte, cor, linhas, 1.45);
    t->definirTexto(texto);
    return t;
}

// An icon of the palette drawn at a fixed size; clicks go to what holds it.
IconeDeTela* _iconeDaMaquina(QIcon icone, int lado, QColor Cores::*cor) {
    auto* i = new IconeDeTela(std::move(icone), lado, cor);
    i->setAttribute(Qt::WA_TransparentForMouseEvents);
    return i;
}

// The scrolled page: as tall as its layout needs at the width it is given. Its own minimum sums
// each wrapped text's height at the narrowest card, which would leave a tall blank at the end.
class _ColunaRolada : public QWidget {
public:
    QSize minimumSizeHint() const override { return {QWidget::minimumSizeHint().width(), 0}; }
};

// Tab order of a rebuilt page: its focusable controls chained in the order its layouts hold
// them, top to bottom. Rebuilt controls are otherwise appended at the end of the window's chain.
void _emOrdemDeLayout(QWidget* w, QList<QWidget*>& saida);

// Nested layouts are followed too, so a row inside a column keeps its place in the order. Spacers
// are neither widget nor layout and fall through both tests.
void _emOrdemDeLayout(QLayout* l, QList<QWidget*>& saida) {
    for (int i = 0; i < l->count(); ++i) {
        QLayoutItem* item = l->itemAt(i);
        if (QWidget* w = item->widget())
            _emOrdemDeLayout(w, saida);
        else if (QLayout* dentro = item->layout())
            _emOrdemDeLayout(dentro, saida);
    }
}

// The widget half of the walk, calling the layout half and being called by it. Controls are found
// through layouts alone, so a child placed by hand, outside a layout, would not be chained.
void _emOrdemDeLayout(QWidget* w, QList<QWidget*>& saida) {
    // Only what was hidden on purpose: a control just added is shown on a later turn.
    if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
        return;
    if (auto* rolagem = qobject_cast<QScrollArea*>(w)) {
        // Its controls only: chaining the scroll area before what it holds would loop the
        // chain. It brings each control into view as the control takes the focus.
        if (rolagem->widget())
            _emOrdemDeLayout(rolagem->widget(), saida);
        // Without this return the scroll area would go on to the test below and could be listed
        // after its own contents.
        return;
    }
    // A holder that takes Tab itself is listed before what it holds, as its parent position comes
    // first on screen.
    if (w->focusPolicy() & Qt::TabFocus)
        saida << w;
    if (w->layout())
        _emOrdemDeLayout(w->layout(), saida);
}

// Links neighbours in pairs: controls A, B, C give A→B and then B→C, while a list of none or one
// makes no call. It has to run after the new controls are in their layouts, because the walk sees
// nothing else.
void _ordenarFoco(QWidget* raiz) {
    QList<QWidget*> ordem;
    _emOrdemDeLayout(raiz, ordem);
    for (qsizetype i = 1; i < ordem.size(); ++i)
        QWidget::setTabOrder(ordem[i - 1], ordem[i]);
}

// A control that the keyboard focus follows across rebuilds: the new one of the same key gets
// it back.
void _chaveDeFoco(QWidget* w, const QString& chave) {
    // The key is kept in the object name, so a keyed control must not be given another name later,
    // and two controls alive on the page at once need different keys.
    w->setObjectName(u"foco:"_s + chave);
}

// A card's first row: an icon, the title in bold and, at the right, `direita` (may be null).
QHBoxLayout* _topoDoCartaoDaMaquina(const QIcon& icone, const QString& titulo, QWidget* direita) {
    // The title takes the whole stretch, which is what pushes `direita` to the right edge.
    auto* l = _linhaDaMaquina(nullptr, 10);
    l->addWidget(_iconeDaMaquina(icone, 18, &Cores::texto2), 0, Qt::AlignVCenter);
    l->addWidget(_textoDaMaquina(titulo, fonteDosControles(14, 600), &Cores::texto), 1);
    if (direita)
        l->addWidget(direita, 0, Qt::AlignVCenter);
    return l;
}

// A row holding `w` alone, at its left.
QHBoxLayout* _aEsquerdaDaLinha(QWidget* w) {
    auto* l = _linhaDaMaquina();
    l->addWidget(w);
    l->addStretch(1);
    return l;
}

// The button that installs what is missing by itself; busy, it turns and does nothing.
Botao* _botaoInstalarSozinho(bool ocupado, std::function<void()> instalar) {
    return new Botao({.texto = T::x(u"maq_instalar_sozinho"_s),
                      .aoTocar = ocupado ? std::function<void()>() : std::move(instalar),
                      .tipo = TipoBotao::contorno,
                      .icone = Icones::baixar(),
                      .carregando = ocupado,
                      .compacto = true});
}

// Removes and deletes what a holder shows.
void _esvaziarCaixa(QWidget* caixa) {
    // findChildren answers a list of its own, so deleting while looping does not disturb it.
    // Direct children are enough, as each one takes its descendants along; a deeper search would
    // list widgets already deleted by their parent. The holder's layout stays for the next
    // filling, but members pointing at the old contents are left dangling until the caller resets
    // them.
    for (QWidget* w : caixa->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete w;
}

// What a tool is for, in the person's language; the check's own Portuguese for a tool the
// text table does not know.
QString _paraQue(const Ferramenta& f) {
    // A tool with the id "node" looks up "maq_para_node". The fallback relies on the text table
    // giving back the key itself when it has no entry for it.
    const QString chave = u"maq_para_"_s + f.id;
    const QString texto = T::x(chave);
    return texto == chave ? f.paraQue : texto;
}

// The hint for a missing tool as the person reads and copies it.
QString _dica(const Ferramenta& f) {
    // A hint without a key is literal text, the same in whatever language; one with a key is
    // looked up and its values are filled in.
    const Plataforma::DicaDeInstalacao& d = f.comoInstalar;
    return d.chave.isEmpty() ? d.texto : T::x(d.chave, d.valores);
}

// The optional weight breaks out to the last return, so the function still has an answer after the
// switch. The platform names are the same in each language and skip the text table.
QString _textoDoPeso(Peso peso) {
    switch (peso) {
    case Peso::necessario:
        return T::x(u"maq_obrigatorio"_s);
    case Peso::paraAndroid:
        return u"Android"_s;
    case Peso::paraIos:
        return u"iOS"_s;
    case Peso::paraFlutter:
        return u"Flutter"_s;
    case Peso::opcional:
        break;
    }
    return T::x(u"maq_opcional"_s);
}

// A box with a bold title, its text and a switch at the right.
QWidget* _caixaDoInterruptorDaMaquina(const QString& titulo, const QString& texto,
                                      Interruptor* chave) {
    // The box comes back without a parent, for the caller to place. The switch is aligned to the
    // top so that it stays beside the title when the text below wraps onto more lines.
    auto* caixa = new QWidget;
    auto* l = _linhaDaMaquina(caixa, 14);
    auto* textos = _colunaDaMaquina(nullptr, 3);
    textos->addWidget(_textoDaMaquina(titulo, fonteDosControles(13, 600), &Cores::texto));
    textos->addWidget(_textoDaMaquina(texto, fonteDosControles(12), &Cores::texto2, 8));
    l->addLayout(textos, 1);
    l->addWidget(chave, 0, Qt::AlignTop);
    return caixa;
}

} // namespace

// ---- _Comando ----

_Comando::_Comando(const QString& texto, const QString& chave, QWidget* pai)
    : QWidget(pai), m_texto(new QLabel(texto)),
      m_copiar(
          new Botao({.texto = T::x(u"copiar"_s),
                     .aoTocar = [this] { rodarSolto(copiar(this, m_texto->text()), u"copiar"_s); },
                     .tipo = TipoBotao::fantasma,
                     .compacto = true})) {
    // Plain text keeps a command with angle brackets or ampersands as written; the label's
    // automatic format could take it for markup.
    m_texto->setTextFormat(Qt::PlainText);
    // The focus key belongs to the copy button, not to the box: "motor:comando" becomes
    // "foco:motor:comando:copiar". An empty key leaves the button out of the focus keeping.
    if (!chave.isEmpty())
        _chaveDeFoco(m_copiar, chave + u":copiar"_s);
    m_texto->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_texto->setWordWrap(true);
    m_texto->setFont(_monoDaMaquina(12));
    // Any width, and the height of the lines at the width given: a policy set by hand drops
    // the height-for-width flag that word wrap set, and the label then asks for four lines.
    QSizePolicy politica(QSizePolicy::Ignored, QSizePolicy::Preferred);
    politica.setHeightForWidth(true);
    m_texto->setSizePolicy(politica);
    auto* l = _linhaDaMaquina(this, 10);
    l->setContentsMargins(12, 8, 8, 8);
    l->addWidget(m_texto, 1);
    l->addWidget(m_copiar, 0, Qt::AlignVCenter);
}

// Read from the label, the same source the copy button uses, so what is shown and what is copied
// cannot differ.
QString _Comando::texto() const {
    return m_texto->text();
}

void _Comando::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    // The label follows the palette it is drawn in.
    QPalette paleta = m_texto->palette();
    // The palette is replaced only when the colour has changed, so an ordinary repaint leaves the
    // label alone.
    if (paleta.color(QPalette::WindowText) != c.texto) {
        paleta.setColor(QPalette::WindowText, c.texto);
        m_texto->setPalette(paleta);
    }
    QPainter p(this);
    // The half-pixel inset puts the outline on pixel centres: a box 100 wide is drawn from 0.5 to
    // 99.5, so a line one pixel thick is not cut at the edge.
    pintarCaixa(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10,
                c.escuro ? c.fundoElevado : c.superficieAlta, c.linha);
}

// ---- _CartaoCura ----

QString _CartaoCura::textoDe(const QString& etapa) {
    // "conferindo" has no test of its own: it and a stage not listed here both reach the last
    // text, so a new stage shows as checking until it gets its own line.
    if (etapa == u"instalando_node"_s)
        return T::x(u"maq_cura_node"_s);
    if (etapa == u"instalando_flutter"_s)
        return T::x(u"maq_cura_flutter"_s);
    if (etapa == u"baixando_node"_s)
        return T::x(u"maq_cura_baixando_node"_s);
    return T::x(u"maq_cura_conferindo"_s);
}

// Without progress the card stands at fraction 0 in the checking stage. It has no way to be
// updated: the page builds a new card for each progress event.
_CartaoCura::_CartaoCura(std::optional<ProgressoCura> progresso, QWidget* pai)
    : QWidget(pai), m_fracao(progresso ? progresso->fracao : 0) {
    auto* l = _colunaDaMaquina(this, 10);
    l->setContentsMargins(16, 14, 16, 16);
    auto* topo = _linhaDaMaquina(nullptr, 10);
    topo->addWidget(new _Anel(16, 2, &Cores::texto2), 0, Qt::AlignVCenter);
    topo->addWidget(
        _textoDaMaquina(T::x(u"maq_cura_titulo"_s), fonteDosControles(14, 600), &Cores::texto), 1);
    l->addLayout(topo);
    m_fase = _textoDaMaquina(textoDe(progresso ? progresso->etapa : u"conferindo"_s),
                             fonteDosControles(12.5), &Cores::texto2);
    l->addWidget(m_fase);
    l->addWidget(new Barra({.fracao = m_fracao, .altura = 6, .aurora = true}));
}

QString _CartaoCura::textoDaFase() const {
    return m_fase->texto();
}

qreal _CartaoCura::fracao() const {
    return m_fracao;
}

void _CartaoCura::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    pintarCaixa(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, c.superficie, c.linhaForte);
}

// ---- _LinhaFerramenta ----

bool _LinhaFerramenta::instalavel(const QString& id) {
    // Decides what a missing tool's row offers: these ids get the install button, the others a
    // button that copies the hint. The button gets no id and starts one general install, so an id
    // belongs here only if AutoCura deals with it.
    return id == u"motor"_s || id == u"node"_s || id == u"npm"_s || id == u"flutter"_s;
}

// Whether `caminho` has a value decides the whole row: icon, second line, and what stands at the
// right. `instalar` is used only for a missing tool that can be installed.
_LinhaFerramenta::_LinhaFerramenta(Ferramenta ferramenta, bool ocupado,
                                   std::function<void()> instalar, QWidget* pai)
    : QWidget(pai), m_ferramenta(std::move(ferramenta)) {
    // Bound to the member, since the parameter has already been moved from.
    const Ferramenta& f = m_ferramenta;
    const bool achada = f.caminho.has_value();
    auto* l = _linhaDaMaquina(this, 12);
    l->setContentsMargins(16, 12, 16, 12);
    // Found is green. Missing is red only for a tool that is necessary; for the other weights it
    // is the faint text colour, so an optional tool does not look like an error.
    QColor Cores::*corDoIcone = achada                       ? &Cores::verde
                                : f.peso == Peso::necessario ? &Cores::vermelho
                                                             : &Cores::texto3;
    l->addWidget(
        _iconeDaMaquina(achada ? Icones::checkCirculo() : Icones::menosCirculo(), 16, corDoIcone),
        0, Qt::AlignVCenter);
    auto* textos = _colunaDaMaquina(nullptr, 3);
    auto* primeira = _linhaDaMaquina(nullptr, 8);
    auto* nome = _textoDaMaquina(f.nome, fonteDosControles(13, 500), &Cores::texto);
    // The fixed size keeps the name at its own width, with the badge right beside it; the stretch
    // after them takes the rest of the line.
    nome->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    primeira->addWidget(nome);
    primeira->addWidget(new Selo({.texto = _textoDoPeso(f.peso)}), 0, Qt::AlignVCenter);
    primeira->addStretch(1);
    textos->addLayout(primeira);
    // A found tool shows its path; a missing one shows what it is for and how to install it,
    // joined by a dot.
    m_segunda = _textoDaMaquina(achada ? *f.caminho : _paraQue(f) + u" · "_s + _dica(f),
                                _monoDaMaquina(10.5), &Cores::texto3);
    textos->addWidget(m_segunda);
    l->addLayout(textos, 1);
    if (achada) {
        // A tool can be found without its version being known; the right side then stays empty and
        // versao() answers an empty string.
        if (f.versao) {
            m_versao = _textoDaMaquina(*f.versao, _monoDaMaquina(11.5), &Cores::texto2);
            m_versao->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            l->addWidget(m_versao, 0, Qt::AlignVCenter);
        }
    } else if (instalavel(f.id)) {
        m_botao = _botaoInstalarSozinho(ocupado, std::move(instalar));
        l->addWidget(m_botao, 0, Qt::AlignVCenter);
    } else {
        // Only the hint is copied, without the purpose that precedes it on the second line. The
        // lambda holds its own copy of the text.
        const QString dica = _dica(f);
        m_botao =
            new Botao({.texto = T::x(u"copiar"_s),
                       .aoTocar = [this, dica] { rodarSolto(copiar(this, dica), u"copiar"_s); },
                       .tipo = TipoBotao::fantasma,
                       .compacto = true});
        l->addWidget(m_botao, 0, Qt::AlignVCenter);
    }
}

QString _LinhaFerramenta::segundaLinha() const {
    return m_segunda->texto();
}

// Empty both for a missing tool and for a found one whose version is unknown.
QString _LinhaFerramenta::versao() const {
    return m_versao ? m_versao->texto() : QString();
}

// Nothing is painted by the row itself: the rows share one card, which draws the background, and
// the page puts the separators between them.
void _LinhaFerramenta::paintEvent(QPaintEvent*) {}

// ---- _LinhaProcesso ----

_LinhaProcesso::_LinhaProcesso(ProcessoVivoPtr processo, QWidget* pai)
    : QWidget(pai), m_processo(std::move(processo)),
      m_duracao(new _Texto(_monoDaMaquina(11), &Cores::texto2)), m_direita(new QWidget) {
    auto* l = _linhaDaMaquina(this, 12);
    // The left margin leaves room for the dot drawn in paintEvent: 14 of space, 6 of dot and 12 of
    // gap, 32 in all. Change both places together.
    l->setContentsMargins(14 + 6 + 12, 10, 12, 10);
    auto* textos = _colunaDaMaquina(nullptr, 3);
    textos->addWidget(_textoDaMaquina(m_processo->comando(), _monoDaMaquina(11.5), &Cores::texto));
    textos->addWidget(_textoDaMaquina(m_processo->rotulo() + u"  ·  "_s + m_processo->pasta(),
                                      _monoDaMaquina(10), &Cores::texto3));
    l->addLayout(textos, 1);
    m_duracao->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    l->addWidget(m_duracao, 0, Qt::AlignVCenter);
    // A small holder at the right, so that the kill button can give way to the exit badge without
    // touching the rest of the row.
    _linhaDaMaquina(m_direita);
    l->addWidget(m_direita, 0, Qt::AlignVCenter);
    m_rodando = !m_processo->exitCode().has_value();
    if (m_rodando) {
        // The callback holds a guarded pointer instead of a shared one: it does not prolong the
        // life of the process object, and a click after that object is gone does nothing.
        const QPointer<ProcessoVivo> vivo(m_processo.get());
        m_matar = new Botao({.texto = T::x(u"term_matar"_s),
                             .aoTocar =
                                 [vivo] {
                                     if (vivo)
                                         vivo->matar();
                                 },
                             .tipo = TipoBotao::perigo,
                             .compacto = true});
        // Keyed by process id, so after a rebuild the focus returns to the button of the same
        // process even if its row has moved.
        _chaveDeFoco(m_matar, u"processo:"_s + m_processo->id());
        m_direita->layout()->addWidget(m_matar);
    }
    // Fills in the duration for the first time and, for a process that had already ended, puts the
    // exit badge in place. It needs m_direita to have its layout by now.
    atualizar();
}

// Brings an existing row up to date without rebuilding it; the page calls it when the list still
// holds the same processes.
void _LinhaProcesso::atualizar() {
    // A negative duration is shown as zero: -5 ms becomes 0.
    m_duracao->definirTexto(
        Fmt::cronometro(std::chrono::milliseconds(std::max<qint64>(0, m_processo->duracaoMs()))));
    const std::optional<int> codigo = m_processo->exitCode();
    // The test on m_selo makes the swap happen once, however often the row is updated. For a
    // process that had ended before the row was built there is no button, and deleting null does
    // nothing.
    if (codigo && !m_selo) {
        delete m_matar;
        m_matar = nullptr;
        m_selo = new Selo({.texto = T::x(u"term_saiu"_s, {{u"codigo"_s, QString::number(*codigo)}}),
                           .cor = *codigo == 0 ? CorSelo::verde : CorSelo::vermelho,
                           .mono = true});
        m_direita->layout()->addWidget(m_selo);
    }
    // The dot's colour depends on the exit code and is chosen while painting, so the row has to be
    // painted again.
    update();
}

// Three cases: still running gives the fixed green, exit code 0 the faint text colour, and another
// code red.
QColor _LinhaProcesso::corDoPonto() const {
    const std::optional<int> codigo = m_processo->exitCode();
    if (!codigo)
        return kVerdeDoProcesso;
    const Cores& c = Tema::de(const_cast<_LinhaProcesso*>(this));
    return *codigo == 0 ? c.texto3 : c.vermelho;
}

QString _LinhaProcesso::duracao() const {
    return m_duracao->texto();
}

void _LinhaProcesso::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    pintarCaixa(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, c.superficie, c.linha);
    p.setPen(Qt::NoPen);
    p.setBrush(corDoPonto());
    // Centre at 17 with radius 3: the dot spans 14 to 20, inside the left margin set by the
    // constructor, and is centred on the row's height.
    p.drawEllipse(QPointF(14 + 3, height() / 2.0), 3, 3);
}

// ---- _CartaoChrome ----

_CartaoChrome::_CartaoChrome(QWidget* pai)
    : QWidget(pai), m_estatisticas(Analytics::ligado()), m_corpo(_colunaDaMaquina(this)) {
    // The timer only gets its period here; it starts when the card is shown. The first build
    // therefore has no browser state yet and shows no badge.
    m_relogio.setInterval(periodoPadrao);
    connect(&m_relogio, &QTimer::timeout, this, &_CartaoChrome::_perguntar);
    _montar();
}

void _CartaoChrome::definirPeriodo(std::chrono::milliseconds periodo) {
    m_relogio.setInterval(periodo);
}

// Asks at once, so the card does not wait a whole period for its first answer. The test on the
// timer keeps a second show event without a hide between them from asking again.
void _CartaoChrome::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!m_relogio.isActive()) {
        _perguntar();
        m_relogio.start();
    }
}

// No polling while the card is out of sight. A question already under way still gets its answer
// applied.
void _CartaoChrome::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    m_relogio.stop();
}

void _CartaoChrome::_perguntar() {
    rodarSolto(_conferir(), u"navegador"_s);
}

// Rebuilds only when the answer differs from what is shown; otherwise the controls would be
// deleted and created again at each tick of the timer.
QCoro::Task<> _CartaoChrome::_conferir() {
    // The card may be destroyed while the question is pending, so the guard is tested before a
    // member is touched after the wait.
    auto vivo = guarda(this);
    const SituacaoDoNavegador s = co_await Navegador::situacao();
    if (!vivo)
        co_return;
    // Counts the answers received, including those that change nothing.
    ++m_respostas;
    bool mudou = false;
    if (m_estado != s.estado) {
        m_estado = s.estado;
        mudou = true;
    }
    if (m_seguir != s.seguir) {
        m_seguir = s.seguir;
        mudou = true;
    }
    if (mudou)
        _montar();
}

// Shows the new value before the browser confirms it, with the switch disabled until the answer
// arrives so that two changes cannot overlap.
void _CartaoChrome::_alternarSeguir(bool valor) {
    m_seguir = valor;
    m_mudandoSeguir = true;
    _montar();
    rodarSolto(_seguir(valor), u"seguir"_s);
}

QCoro::Task<> _CartaoChrome::_seguir(bool valor) {
    auto vivo = guarda(this);
    const std::optional<bool> resposta = co_await Navegador::definirSeguir(valor);
    if (!vivo)
        co_return;
    m_mudandoSeguir = false;
    // The answer wins over the value chosen. Without one, the chosen value stays on screen until a
    // poll reports a different one.
    if (resposta)
        m_seguir = *resposta;
    _montar();
}

// The switch shows the new value at once; saving it goes on in the background and the card does
// not wait for it.
void _CartaoChrome::_alternarEstatisticas(bool valor) {
    m_estatisticas = valor;
    _montar();
    rodarSolto(_estatisticasPara(valor), u"estatisticas"_s);
}

QCoro::Task<> _CartaoChrome::_estatisticasPara(bool valor) {
    // The choice is saved before anything is sent, and a send follows only when it was turned on.
    // No member is used after the wait, which is why there is no guard here.
    co_await Analytics::definirLigado(valor);
    if (valor)
        rodarSolto(Analytics::enviarAgora(), u"estatisticas"_s);
}

// Three steps in order: install the bridge, write the extension to a folder, open the
// installation. An exception in one skips the rest.
QCoro::Task<> _CartaoChrome::_instalar() {
    auto vivo = guarda(this);
    // Set and drawn before the first wait, so the button already turns and ignores clicks during
    // the whole install.
    m_instalando = true;
    _montar();
    std::optional<QString> pasta;
    try {
        co_await Navegador::instalarPonte();
        pasta = co_await Navegador::gravarExtensao();
        co_await Navegador::abrirInstalacao();
    } catch (const std::exception&) {
        // Nothing is shown: the button is enabled again.
        pasta.reset();
    }
    if (!vivo)
        co_return;
    // A failure leaves `pasta` empty, even if the folder was written and only the last step
    // failed; a folder known from an earlier run then stays on the card.
    if (pasta)
        m_pastaExtensao = pasta;
    m_instalando = false;
    _montar();
}

// Rebuilds the card's contents from its members. Deleting m_conteudo destroys the old controls, so
// the pointers into it are cleared right after; the statistics switch needs no clearing because it
// is created again in each run.
void _CartaoChrome::_montar() {
    // Made before the delete, while the control with the focus still exists, and kept to the end
    // of the function, when its replacement is in place.
    ManterFoco foco(this);
    delete m_conteudo;
    m_selo = nullptr;
    m_interruptorSeguir = nullptr;
    m_botaoInstalar = nullptr;
    m_comandoDaPasta = nullptr;

    auto* l = _colunaDaMaquina(nullptr, 12);
    // Until the first answer there is no state: m_selo stays null, which the title row accepts,
    // and no badge is shown.
    if (m_estado) {
        switch (*m_estado) {
        case EstadoChrome::semExtensao:
            m_selo = new Selo({.texto = T::x(u"maq_chrome_desligado"_s)});
            break;
        case EstadoChrome::ligado:
            m_selo = new Selo({.texto = T::x(u"maq_chrome_ligado"_s), .cor = CorSelo::verde});
            break;
        case EstadoChrome::pausado:
            m_selo = new Selo({.texto = T::x(u"maq_chrome_pausado"_s), .cor = CorSelo::ambar});
            break;
        }
    }
    l->addLayout(_topoDoCartaoDaMaquina(Icones::globo(), T::x(u"maq_chrome"_s), m_selo));
    l->addWidget(
        _textoDaMaquina(T::x(u"maq_chrome_texto"_s), fonteDosControles(12.5), &Cores::texto2, 8));
    // Paused still counts as connected, so it keeps the follow switch. An unknown state counts as
    // not connected and offers the install button.
    const bool ligado =
        m_estado && (*m_estado == EstadoChrome::ligado || *m_estado == EstadoChrome::pausado);
    if (ligado) {
        m_interruptorSeguir = new Interruptor(T::x(u"maq_chrome_seguir"_s));
        // Shown as off while the browser has not said whether it follows.
        m_interruptorSeguir->setChecked(m_seguir.value_or(false));
        m_interruptorSeguir->setEnabled(!m_mudandoSeguir);
        _chaveDeFoco(m_interruptorSeguir, u"chrome:seguir"_s);
        // `clicked` answers the person's action and not setChecked, so putting the stored value on
        // a new switch does not send it back to the browser.
        connect(m_interruptorSeguir, &QAbstractButton::clicked, this,
                [this](bool valor) { _alternarSeguir(valor); });
        l->addWidget(_caixaDoInterruptorDaMaquina(
            T::x(u"maq_chrome_seguir"_s), T::x(u"maq_chrome_seguir_texto"_s), m_interruptorSeguir));
    }
    m_interruptorEstatisticas = new Interruptor(T::x(u"maq_estatisticas"_s));
    m_interruptorEstatisticas->setChecked(m_estatisticas);
    _chaveDeFoco(m_interruptorEstatisticas, u"chrome:estatisticas"_s);
    connect(m_interruptorEstatisticas, &QAbstractButton::clicked, this,
            [this](bool valor) { _alternarEstatisticas(valor); });
    l->addWidget(_caixaDoInterruptorDaMaquina(
        T::x(u"maq_estatisticas"_s), T::x(u"maq_estatisticas_texto"_s), m_interruptorEstatisticas));
    if (!ligado) {
        m_botaoInstalar =
            new Botao({.texto = T::x(u"maq_chrome_instalar"_s),
                       .aoTocar = m_instalando ? std::function<void()>()
                                               : [this] { rodarSolto(_instalar(), u"extensão"_s); },
                       .tipo = TipoBotao::contorno,
                       .icone = Icones::extensao(),
                       .carregando = m_instalando,
                       .compacto = true});
        _chaveDeFoco(m_botaoInstalar, u"chrome:instalar"_s);
        l->addLayout(_aEsquerdaDaLinha(m_botaoInstalar));
        // The steps and the folder belong to the branch without a connection, so they leave the
        // card once the extension answers.
        if (m_pastaExtensao) {
            l->addWidget(_textoDaMaquina(T::x(u"maq_chrome_passos"_s), fonteDosControles(12.5),
                                         &Cores::texto2, 8));
            m_comandoDaPasta = new _Comando(*m_pastaExtensao, u"chrome:pasta"_s);
            l->addWidget(m_comandoDaPasta);
        }
    }
    // The layout was filled without an owner; setting it here makes the widgets in it children of
    // `conteudo`, so that deleting the card removes them all.
    auto* conteudo = new QWidget;
    conteudo->setLayout(l);
    m_conteudo = new Cartao({.filho = conteudo});
    m_corpo->addWidget(m_conteudo);
    // Sent last, with the new controls already in the layout, since the page answers by walking
    // the layouts to chain the Tab order.
    emit remontado();
}

// ---- TelaMaquina ----

TelaMaquina::TelaMaquina(QWidget* pai)
    : QWidget(pai), m_aviso(this), m_caixaCura(new QWidget), m_caixaMotor(new QWidget),
      m_chrome(new _CartaoChrome), m_textoPasta(new _Texto(_monoDaMaquina(11.5), &Cores::texto2)),
      m_botoesPasta(new QWidget), m_caixaFerramentas(new QWidget),
      m_fechar(new Botao({.texto = T::x(u"fechar"_s),
                          .aoTocar = [] { Maquina::eu().limparTerminados(); },
                          .tipo = TipoBotao::fantasma,
                          .compacto = true})),
      m_caixaProcessos(new QWidget) {
    // These holders are created once and stay in the column for good. A rebuild empties and
    // refills them through their layout, so each needs one from the start and each section keeps
    // its position.
    _colunaDaMaquina(m_caixaCura);
    _colunaDaMaquina(m_caixaMotor);
    _linhaDaMaquina(m_botoesPasta, 8);
    _colunaDaMaquina(m_caixaFerramentas, 0);
    _colunaDaMaquina(m_caixaProcessos, 8);

    auto* externo = _colunaDaMaquina(this);
    auto* rolagem = new QScrollArea;
    rolagem->setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own (it would show nothing): Tab scrolls to the control it reaches.
    rolagem->setFocusPolicy(Qt::NoFocus);
    rolagem->setWidgetResizable(true);
    rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    externo->addWidget(rolagem);
    auto* fora = new _ColunaRolada;
    fora->setAutoFillBackground(false);
    auto* centro = _linhaDaMaquina(fora);
    centro->setContentsMargins(32, 28, 32, 40);
    // The content takes the width up to 860, and the two stretches share what is left. On a page
    // 1200 wide, less the margins of 32, there are 1136, so 138 stays free on each side.
    auto* conteudo = new QWidget;
    conteudo->setMaximumWidth(860);
    centro->addStretch(0);
    centro->addWidget(conteudo, 1);
    centro->addStretch(0);
    m_coluna = _colunaDaMaquina(conteudo, 16);
    m_coluna->addSpacing(0); // the heading goes first (index 0)
    m_coluna->addWidget(m_caixaCura);
    m_coluna->addWidget(m_caixaMotor);
    m_coluna->addWidget(m_chrome);

    auto* pasta = new QWidget;
    auto* lp = _linhaDaMaquina(pasta, 12);
    lp->addWidget(_iconeDaMaquina(Icones::pasta(), 18, &Cores::texto2), 0, Qt::AlignVCenter);
    auto* textos = _colunaDaMaquina(nullptr, 3);
    textos->addWidget(
        _textoDaMaquina(T::x(u"maq_pasta_trabalho"_s), fonteDosControles(14, 600), &Cores::texto));
    m_textoPasta->definirTexto(u"…"_s);
    textos->addWidget(m_textoPasta);
    lp->addLayout(textos, 1);
    lp->addWidget(m_botoesPasta, 0, Qt::AlignVCenter);
    m_coluna->addWidget(new Cartao({.filho = pasta}));

    m_coluna->addWidget(m_caixaFerramentas);

    auto* titulo = _linhaDaMaquina(nullptr, 8);
    titulo->addWidget(
        _textoDaMaquina(T::x(u"maq_processos"_s), fonteDosControles(15, 600), &Cores::texto), 1);
    titulo->addWidget(m_fechar);
    m_coluna->addSpacing(8);
    m_coluna->addLayout(titulo);
    m_coluna->addWidget(m_caixaProcessos);
    m_coluna->addStretch(1);
    rolagem->setWidget(fora);
    // Repeated on purpose: QScrollArea::setWidget turns the background fill of its widget on, so
    // the earlier call alone would not leave the page transparent.
    fora->setAutoFillBackground(false);
    rolagem->viewport()->setAutoFillBackground(false);

    // This button is not rebuilt, which lets it serve as the fallback for the focus when a process
    // row loses its kill button.
    _chaveDeFoco(m_fechar, u"fechar"_s);
    // The card rebuilds on its own; its new controls take their place in the page's Tab order.
    connect(m_chrome, &_CartaoChrome::remontado, this, [this] { _ordenarFoco(this); });
    connect(&Maquina::eu(), &Maquina::mudou, &m_aviso, &AvisoPorQuadro::marcar);
    connect(&m_aviso, &AvisoPorQuadro::avisou, this, &TelaMaquina::_montarProcessos);
    _montar();
    _montarProcessos();
}

// The reading waits for the first show and happens once; showing the page again repeats nothing,
// and the check button is there for a fresh look.
void TelaMaquina::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (m_aberta)
        return;
    m_aberta = true;
    connect(AutoCura::eu(), &AutoCura::progresso, this, &TelaMaquina::_aoProgresso);
    // The last snapshot fills the list right away, instead of placeholders, while the reading
    // below is under way.
    if (!Ambiente::ultimoRetrato.isEmpty())
        m_ferramentas = Ambiente::ultimoRetrato;
    // The cure already run at start-up answers its stored check, empty when it had none.
    rodarSolto(_lerFerramentas([] { return AutoCura::curar(false); }, false), u"máquina"_s);
    rodarSolto(_lerPasta(), u"máquina"_s);
    _montar();
}

// An empty event means the cure has ended: its card goes away and the list takes the snapshot it
// left. During the cure the list stays as it was.
void TelaMaquina::_aoProgresso(std::optional<ProgressoCura> evento) {
    m_progresso = evento;
    if (!evento && !Ambiente::ultimoRetrato.isEmpty())
        m_ferramentas = Ambiente::ultimoRetrato;
    _montar();
}

QCoro::Task<> TelaMaquina::_lerPasta() {
    auto vivo = guarda(this);
    const QString pasta = co_await Projetos::eu().pastaTrabalho();
    if (!vivo)
        co_return;
    m_pasta = pasta;
    _montar();
}

// The page is busy while `olhar` looks at the tools; the list takes what it answers (an
// empty answer only when `aceitarVazia`). A failure shows nothing: the list stays as it was.
QCoro::Task<> TelaMaquina::_lerFerramentas(std::function<QCoro::Task<QList<Ferramenta>>()> olhar,
                                           bool aceitarVazia) {
    // `olhar` is taken by value so that the function lives in the coroutine as long as the wait
    // lasts.
    auto vivo = guarda(this);
    m_ocupado = true;
    _montar();
    // Empty means that the look failed, which is different from a list with nothing in it; the
    // test after the wait treats the two apart.
    std::optional<QList<Ferramenta>> resultado;
    try {
        resultado = co_await olhar();
    } catch (const std::exception&) {
    }
    if (!vivo)
        co_return;
    // With `aceitarVazia` false an empty answer leaves the previous list, or the placeholders if
    // there was none. With it true, an empty answer shows a card without rows.
    if (resultado && (aceitarVazia || !resultado->isEmpty()))
        m_ferramentas = *resultado;
    // Reached after a failure as well, so an exception does not leave the page busy.
    m_ocupado = false;
    _montar();
}

// The person asked for this look, so its result replaces the list even when it is empty.
void TelaMaquina::_conferir() {
    rodarSolto(_lerFerramentas([] { return Ambiente::conferir(); }, true), u"máquina"_s);
}

// One install serves the engine card and the tool rows alike: whichever button is pressed, the
// cure runs as a whole and the list takes its answer.
void TelaMaquina::_instalarTudo() {
    rodarSolto(_lerFerramentas([] { return AutoCura::curar(true); }, true), u"máquina"_s);
}

void TelaMaquina::_trocarPasta() {
    rodarSolto(_trocarPastaAgora(), u"máquina"_s);
}

QCoro::Task<> TelaMaquina::_trocarPastaAgora() {
    auto vivo = guarda(this);
    // The picker opens at the current work folder, or at the home folder while the current one has
    // not been read yet.
    const std::optional<QString> escolhida =
        co_await escolherPasta(this, m_pasta.value_or(Ambiente::pastaCasa()));
    if (!escolhida || !vivo)
        co_return;
    co_await Projetos::eu().trocarPastaTrabalho(*escolhida);
    if (!vivo)
        co_return;
    // The page shows the new folder only after the change has gone through; until then the old one
    // stays on screen.
    m_pasta = *escolhida;
    _montar();
}

bool TelaMaquina::semProcessos() const {
    return m_vazio && !m_vazio->isHidden();
}

// Rebuilds the heading, cure card, engine card, folder buttons and tools from the members, so
// whoever changes one of those members calls it afterwards. The browser card and the process list
// are left alone, as they rebuild themselves.
void TelaMaquina::_montar() {
    // Installing is blocked during a look at the tools and also while a cure runs that this page
    // did not start. The check button depends on m_ocupado alone.
    const bool bloqueado = m_ocupado || AutoCura::instalando;
    const auto instalar = [this] { _instalarTudo(); };

    ManterFoco foco(this);

    // Heading.
    delete m_cabecalho;
    m_conferir =
        new Botao({.texto = T::x(u"maq_conferir"_s),
                   .aoTocar = m_ocupado ? std::function<void()>() : [this] { _conferir(); },
                   .tipo = TipoBotao::contorno,
                   .icone = Icones::atualizar(),
                   .carregando = m_ocupado,
                   .compacto = true});
    m_cabecalho = new TituloSecao(
        {.titulo = T::x(u"maq_titulo"_s), .subtitulo = T::x(u"maq_sub"_s), .acao = m_conferir});
    _chaveDeFoco(m_conferir, u"conferir"_s);
    // The old heading is already deleted, so index 0 is free again and the sections below keep
    // their order.
    m_coluna->insertWidget(0, m_cabecalho);

    // Cure card.
    _esvaziarCaixa(m_caixaCura);
    m_cura = nullptr;
    // A cure may be running before its first event reaches the page; the card then appears with no
    // progress, at fraction 0.
    if (m_progresso || AutoCura::instalando) {
        m_cura = new _CartaoCura(m_progresso);
        m_caixaCura->layout()->addWidget(m_cura);
    }
    // An empty holder left visible would still take the column's spacing of 16 and leave a gap.
    m_caixaCura->setVisible(m_cura != nullptr);

    // Engine card.
    _esvaziarCaixa(m_caixaMotor);
    m_seloMotor = nullptr;
    m_instalarMotor = nullptr;
    m_comandoMotor = nullptr;
    // Three outcomes: no entry for the engine, or no list yet, gives neither badge nor button; an
    // entry without a path gives the red badge, the install button and the command; one with a
    // path gives its version in green, or a general text when the version is unknown.
    std::optional<Ferramenta> motor;
    if (m_ferramentas)
        for (const Ferramenta& f : *m_ferramentas)
            if (f.id == u"motor"_s) {
                motor = f;
                break;
            }
    const bool falta = motor && !motor->caminho;
    if (motor)
        m_seloMotor =
            falta
                ? new Selo({.texto = T::x(u"maq_falta"_s), .cor = CorSelo::vermelho, .mono = true})
                : new Selo({.texto = motor->versao.value_or(T::x(u"maq_pronto"_s)),
                            .cor = CorSelo::verde,
                            .mono = true});
    auto* corpo = new QWidget;
    auto* l = _colunaDaMaquina(corpo, 10);
    l->addLayout(_topoDoCartaoDaMaquina(Icones::raio(), T::x(u"maq_motor"_s), m_seloMotor));
    l->addWidget(_textoDaMaquina(T::x(u"maq_motor_texto"_s, {{u"motor"_s, u"Motor Tolvendo"_s}}),
                                 fonteDosControles(12.5), &Cores::texto2, 6));
    if (falta) {
        m_instalarMotor = _botaoInstalarSozinho(bloqueado, instalar);
        _chaveDeFoco(m_instalarMotor, u"motor:instalar"_s);
        l->addLayout(_aEsquerdaDaLinha(m_instalarMotor));
        m_comandoMotor = new _Comando(_dica(*motor), u"motor:comando"_s);
        l->addWidget(m_comandoMotor);
    }
    m_motorDestacado = falta;
    m_motor = new Cartao({.filho = corpo, .destacado = falta});
    m_caixaMotor->layout()->addWidget(m_motor);

    // Work folder.
    m_textoPasta->definirTexto(m_pasta.value_or(u"…"_s));
    _esvaziarCaixa(m_botoesPasta);
    // The button opens the folder known when it was built and keeps its own copy; a new folder
    // brings a rebuild and so a new button. While the folder is unknown the button has no action.
    const std::optional<QString> pasta = m_pasta;
    auto* abrir = new Botao({.texto = T::x(u"proj_abrir_pasta"_s),
                             .aoTocar = pasta ? std::function<void()>([pasta] {
                                 rodarSolto(Ambiente::abrirPasta(*pasta), u"abrir pasta"_s);
                             })
                                              : std::function<void()>(),
                             .tipo = TipoBotao::fantasma,
                             .compacto = true});
    _chaveDeFoco(abrir, u"pasta:abrir"_s);
    m_botoesPasta->layout()->addWidget(abrir);
    m_trocarPasta = new Botao({.texto = T::x(u"maq_pasta_trocar"_s),
                               .aoTocar = [this] { _trocarPasta(); },
                               .tipo = TipoBotao::contorno,
                               .compacto = true});
    _chaveDeFoco(m_trocarPasta, u"pasta:trocar"_s);
    m_botoesPasta->layout()->addWidget(m_trocarPasta);

    // Tools.
    _esvaziarCaixa(m_caixaFerramentas);
    // The rows were deleted with the holder's contents, so the pointers to them must go as well.
    m_linhas.clear();
    m_placeholders = 0;
    auto* lf = static_cast<QVBoxLayout*>(m_caixaFerramentas->layout());
    // No list yet shows five placeholders; a list that is known but empty shows an empty card.
    if (!m_ferramentas) {
        lf->setSpacing(10);
        for (int i = 0; i < 5; ++i) {
            lf->addWidget(new Esqueleto({.altura = 52, .raio = 12}));
            ++m_placeholders;
        }
    } else {
        lf->setSpacing(0);
        // The card has no inner margin, so the separators run from edge to edge; the rows bring
        // their own margins.
        auto* caixa = new Cartao({.filho = new QWidget, .recuo = QMargins()});
        auto* lista = _colunaDaMaquina(caixa->filho());
        bool primeira = true;
        for (const Ferramenta& f : *m_ferramentas) {
            // The engine has its own card above. Skipping it is why the separators rely on
            // `primeira` and not on the position: engine, node, npm gives one separator, between
            // node and npm.
            if (f.id == u"motor"_s)
                continue;
            if (!primeira) {
                auto* separador = new QWidget;
                separador->setFixedHeight(1);
                separador->setAutoFillBackground(true);
                QPalette paleta = separador->palette();
                paleta.setColor(QPalette::Window, Tema::de(this).linha);
                separador->setPalette(paleta);
                lista->addWidget(separador);
            }
            primeira = false;
            auto* linha =
                new _LinhaFerramenta(f, bloqueado, bloqueado ? std::function<void()>() : instalar);
            // The row of a found tool has no button, so there is nothing to key.
            if (linha->botao())
                _chaveDeFoco(linha->botao(), u"ferramenta:"_s + f.id);
            lista->addWidget(linha);
            m_linhas << linha;
        }
        lf->addWidget(caixa);
    }

    // Last, when the new controls are all in their layouts. The walk covers the whole page,
    // including the browser card and the process rows.
    _ordenarFoco(this);
}

void TelaMaquina::_montarProcessos() {
    // A process that ended takes its kill button along: the focus goes on to "Fechar".
    ManterFoco foco(this, m_fechar);
    // The Tab order needs chaining again only if rows were replaced; updating durations keeps the
    // same widgets.
    if (_remontarProcessos())
        _ordenarFoco(this);
}

// Answers whether widgets were replaced. Rows are kept as long as the processes are the same, so a
// ticking duration does not take the kill button away from under the pointer.
bool TelaMaquina::_remontarProcessos() {
    const QList<ProcessoVivoPtr> todos = Maquina::eu().todos().mid(0, maximoDeProcessos);
    // Compares the process objects and their order, not their state. With rows A, B, the end of A
    // is a mere update, while a list of C, A, B rebuilds the rows.
    bool iguais = todos.size() == m_processos.size();
    for (qsizetype i = 0; iguais && i < todos.size(); ++i)
        iguais = m_processos[i]->processo() == todos[i];
    if (iguais && !todos.isEmpty()) {
        for (_LinhaProcesso* linha : std::as_const(m_processos))
            linha->atualizar();
        return false;
    }
    // At this point equal means that both lists are empty. The empty notice is built the first
    // time, when m_vazio is still null, and left alone afterwards.
    if (iguais && m_vazio)
        return false;
    // The rows and the notice are deleted together, so both members are reset before anything new
    // is added.
    _esvaziarCaixa(m_caixaProcessos);
    m_processos.clear();
    m_vazio = nullptr;
    if (todos.isEmpty()) {
        m_vazio = new Vazio({.titulo = T::x(u"maq_sem_processo"_s), .texto = T::x(u"maq_sub"_s)});
        m_caixaProcessos->layout()->addWidget(m_vazio);
        return true;
    }
    for (const ProcessoVivoPtr& p : todos) {
        auto* linha = new _LinhaProcesso(p);
        m_caixaProcessos->layout()->addWidget(linha);
        m_processos << linha;
    }
    return true;
}
