/*
 * Shows a project's processes and their output, and starts new ones from a typed line. Control
 * comes in by two paths. Registry changes mark m_aviso, whose notice runs _atualizar to pick the
 * empty or the output body and rebuild the top row if its signature changed. The shown process's
 * own signal runs _aoFluxo, which edits the text in place. m_linhas and m_ultima describe the text
 * on screen and tie the two together: _seguir resets them and reads the whole output before any
 * chunk can be appended.
 */
#include "telas/projeto/aba_terminal.h"

#include "base/assincrono.h"
#include "maquina/maquina.h"
#include "nucleo/textos.h"
#include "telas/projeto/pecas_das_abas.h"
#include "ui/controles/botao.h"
#include "ui/controles/campo_texto.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/controles/vazio.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The layout installs itself on `dono`, so `dono` must not have a layout yet.
QVBoxLayout* _colunaDoTerminal(QWidget* dono) {
    auto* l = new QVBoxLayout(dono);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return l;
}

// The chips' row: it scrolls sideways without a bar; the wheel moves it sideways and the
// keyboard's focus brings a chip into view.
class _FaixaDeChips : public QScrollArea {
public:
    _FaixaDeChips() {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
    }

    QSize sizeHint() const override {
        // The vertical policy is Fixed, so this height is the strip's real one: that of the chip
        // row, or 0 before setWidget gives it a row.
        return QSize(QScrollArea::sizeHint().width(), widget() ? widget()->sizeHint().height() : 0);
    }
    // A least width of 0 lets the strip become narrower than its chips, which then scroll instead
    // of widening the tab.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void wheelEvent(QWheelEvent* e) override {
        const QPoint d = e->angleDelta();
        // A sideways delta wins and the vertical one is used only without it, so a plain wheel
        // works too. A notch of 120 moves the row 60 px; turning up moves it left, and the bar
        // clamps the value at both ends.
        const int passo = d.x() != 0 ? d.x() : d.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - passo / 2);
        e->accept();
    }
};

} // namespace

// ---- _ChipDeProcesso ----

_ChipDeProcesso::_ChipDeProcesso(ProcessoVivoPtr processo, bool mostrado,
                                 std::function<void()> aoTocar, QWidget* pai)
    : _Tocavel(pai), m_processo(std::move(processo)), m_aoTocar(std::move(aoTocar)) {
    // The colour is settled here once. A chip follows a change of selection or an exit only by
    // being built again, which _atualizar arranges through its signature.
    const bool azul = mostrado && !m_processo->exitCode().has_value();
    m_selo = new Selo({.texto = rotuloCurto(m_processo->rotulo()),
                       .cor = azul ? CorSelo::azul : CorSelo::neutro,
                       .mono = true},
                      this);
    // Clicks on the pill pass through to the chip beneath it, which is what handles them.
    m_selo->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(m_selo);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Assistive tools get the whole label, even where the pill shows it cut.
    setAccessibleName(m_processo->rotulo());
}

QString _ChipDeProcesso::rotuloCurto(const QString& rotulo) {
    if (rotulo.size() <= maximoDoRotulo)
        return rotulo;
    // A label of 28 characters stays whole; one of 40 becomes its first 28 plus the ellipsis, 29
    // in all.
    return rotulo.left(maximoDoRotulo) + u"…"_s;
}

QSize _ChipDeProcesso::sizeHint() const {
    // The extra 4 px each way are the layout's 2 px margins on both sides; change them together.
    return m_selo->sizeHint() + QSize(4, 4);
}

void _ChipDeProcesso::tocado() {
    if (m_aoTocar)
        m_aoTocar();
}

void _ChipDeProcesso::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The box is inset 1 px per side, so its height is height() - 2 and half of that gives fully
    // round ends: a chip 26 px high gets a radius of 12.
    if (sobre())
        pintarCaixa(p, QRectF(rect()).adjusted(1, 1, -1, -1), (height() - 2) / 2.0,
                    QColor(0, 0, 0, 0), Tema::de(this).linhaForte);
    pintarFoco(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0);
}

// ---- _Terminal ----

_Terminal::_Terminal(ProjetoLocalPtr projeto, QWidget* pai)
    : QWidget(pai), m_projeto(std::move(projeto)), m_aviso(this), m_raiz(_colunaDoTerminal(this)) {
    // A placeholder for index 0 of the column: the _atualizar call that ends this constructor
    // finds neither body built and replaces it.
    m_corpo = new QWidget;
    m_raiz->addWidget(m_corpo, 1);
    m_raiz->addWidget(new _LinhaDaAba(Qt::Horizontal));

    auto* comando = new QHBoxLayout;
    comando->setContentsMargins(16, 10, 12, 12);
    comando->setSpacing(10);
    auto* cifrao = new _Texto(fonteDosControles(14, 500, true), &Cores::texto3);
    cifrao->definirTexto(u"$"_s);
    cifrao->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    comando->addWidget(cifrao);
    m_campo = new CampoTexto({.dica = T::x(u"term_lugar"_s),
                              .mono = true,
                              .aoEnviar = [this](const QString&) { _rodar(); }});
    comando->addWidget(m_campo, 1);
    m_enviar = new Botao({.texto = T::x(u"enviar"_s),
                          .aoTocar = [this] { _rodar(); },
                          .tipo = TipoBotao::contorno,
                          .compacto = true});
    comando->addWidget(m_enviar);
    m_raiz->addLayout(comando);

    // The registry tells every output chunk of every process, synchronously: the chips and the
    // exit state follow at most once a frame.
    connect(&Maquina::eu(), &Maquina::mudou, &m_aviso, &AvisoPorQuadro::marcar);
    connect(&m_aviso, &AvisoPorQuadro::avisou, this, &_Terminal::_atualizar);
    _atualizar();
}

QList<ProcessoVivoPtr> _Terminal::processos() const {
    QList<ProcessoVivoPtr> r;
    for (const ProcessoVivoPtr& p : Maquina::eu().todos())
        if (p->pasta() == m_projeto->pasta)
            r << p;
    return r;
}

// The choice may name a process that is no longer in the list; the first of the list is then
// shown, while m_mostrado keeps its id.
ProcessoVivoPtr _Terminal::processoMostrado() const {
    const QList<ProcessoVivoPtr> lista = processos();
    if (m_mostrado)
        for (const ProcessoVivoPtr& p : lista)
            if (p->id() == *m_mostrado)
                return p;
    return lista.isEmpty() ? nullptr : lista.constFirst();
}

void _Terminal::_rodar() {
    const QString linha = m_campo->texto().trimmed();
    if (linha.isEmpty())
        return;
    // The text was copied into `linha` above, so the field is free for the next command before
    // this one has started.
    m_campo->controle()->clear();
    rodarSolto(_rodarLinha(linha), u"terminal"_s);
}

// `linha` is taken by value because the coroutine outlives the caller's string. The tab may be
// destroyed during the wait, so `vivo` is checked before any member is touched again.
QCoro::Task<> _Terminal::_rodarLinha(QString linha) {
    auto vivo = guarda(this);
    const ProcessoVivoPtr p = co_await Maquina::eu().rodarLinha(linha, m_projeto->pasta);
    if (!vivo)
        co_return;
    _mostrar(p->id());
}

void _Terminal::_mostrar(const QString& id) {
    m_mostrado = id;
    // Through the notice: the chip that was tapped is rebuilt, never inside its own click.
    m_aviso.marcar();
}

void _Terminal::_atualizar() {
    const QList<ProcessoVivoPtr> lista = processos();
    ProcessoVivoPtr atual = processoMostrado();
    // The body made again (the processes came, or were all cleared away) takes the focus of its
    // chips, its button and its output along: it goes to their new ones, else to the command
    // line, where a key types; never out of the tab.
    std::optional<ManterFoco> foco;
    if (lista.isEmpty() ? !m_vazio : !m_texto)
        foco.emplace(this, m_campo);

    if (lista.isEmpty()) {
        if (!m_vazio) {
            // Deleting the body deletes all its children, so each pointer into it must be cleared
            // here; the accessors and the checks on m_texto rely on null meaning not shown.
            delete m_corpo;
            m_corpo = new QWidget;
            m_raiz->insertWidget(0, m_corpo, 1);
            m_topo = nullptr;
            m_linhaDoTopo = nullptr;
            m_chips.clear();
            m_encerrar = nullptr;
            m_saida = nullptr;
            m_texto = nullptr;
            m_vazio = new Vazio({.titulo = T::x(u"term_vazio"_s),
                                 .texto = T::x(u"term_lugar"_s),
                                 .icone = Icones::terminal()});
            _colunaDoTerminal(m_corpo)->addWidget(m_vazio);
        }
        m_assinatura.clear();
        // Drops the connection and the reference to the last process, so no later chunk of its
        // output is handled.
        _seguir(nullptr);
        return;
    }

    if (!m_texto) {
        delete m_corpo;
        m_corpo = new QWidget;
        m_raiz->insertWidget(0, m_corpo, 1);
        m_vazio = nullptr;
        auto* coluna = _colunaDoTerminal(m_corpo);
        m_topo = new QWidget;
        m_linhaDoTopo = new QHBoxLayout(m_topo);
        m_linhaDoTopo->setContentsMargins(12, 8, 12, 8);
        m_linhaDoTopo->setSpacing(12);
        coluna->addWidget(m_topo);
        coluna->addWidget(new _LinhaDaAba(Qt::Horizontal));
        m_texto = new _TextoDeCodigo(true);
        m_texto->definirRecuo(QMargins(16, 12, 12, 12));
        coluna->addWidget(m_texto, 1);
        // The new row and text are blank. Clearing the signature forces _montarTopo below, and
        // resetting m_atual forces _seguir, which fills the text.
        m_assinatura.clear();
        m_atual.reset();
    }

    // Rebuilt only when a chip, the shown process or its exit changed, not per output chunk.
    QString assinatura;
    // With b running and shown and a already ended, the signature is "br;ax;|b|-"; when b exits
    // with 0 it becomes "bx;ax;|b|0" and the row is rebuilt.
    for (qsizetype i = 0; i < std::min<qsizetype>(maximoDeChips, lista.size()); ++i)
        assinatura += lista[i]->id() + (lista[i]->exitCode() ? u"x;"_s : u"r;"_s);
    // The shown process has its own part because it can lie beyond the first 8: it then has no
    // chip, yet its exit must still refresh the row.
    assinatura += u'|' + atual->id() + u'|' +
                  (atual->exitCode() ? QString::number(*atual->exitCode()) : u"-"_s);
    if (assinatura != m_assinatura) {
        m_assinatura = assinatura;
        _montarTopo(lista, atual);
    }
    // Only for a different process: _seguir reads the whole output again and jumps to its end,
    // which would disturb a reader on every notice.
    if (atual != m_atual)
        _seguir(atual);
}

void _Terminal::_montarTopo(const QList<ProcessoVivoPtr>& lista, const ProcessoVivoPtr& atual) {
    ManterFoco foco(this);
    // takeAt hands over the item, and deleting an item does not delete its widget, so both are
    // deleted. The strip takes its chips with it.
    while (QLayoutItem* item = m_linhaDoTopo->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_chips.clear();
    m_encerrar = nullptr;
    m_saida = nullptr;

    auto* faixa = new _FaixaDeChips;
    auto* chips = new QWidget;
    chips->setAutoFillBackground(false);
    auto* linha = new QHBoxLayout(chips);
    linha->setContentsMargins(0, 0, 0, 0);
    linha->setSpacing(6);
    for (qsizetype i = 0; i < std::min<qsizetype>(maximoDeChips, lista.size()); ++i) {
        const QString id = lista[i]->id();
        auto* chip = new _ChipDeProcesso(lista[i], lista[i] == atual, [this, id] { _mostrar(id); });
        // Named by process id, so a rebuilt chip carries the same name as the one it replaces.
        chip->setObjectName(u"processo:"_s + id);
        m_chips << chip;
        linha->addWidget(chip);
    }
    linha->addStretch(1);
    faixa->setWidget(chips);
    // setWidget fills the row with the window colour; the bar's own background shows instead.
    chips->setAutoFillBackground(false);
    m_linhaDoTopo->addWidget(faixa, 1);

    if (const std::optional<int> codigo = atual->exitCode()) {
        m_saida =
            new Selo({.texto = T::x(u"term_saiu"_s, {{u"codigo"_s, QString::number(*codigo)}}),
                      .cor = *codigo == 0 ? CorSelo::verde : CorSelo::vermelho,
                      .mono = true});
        m_linhaDoTopo->addWidget(m_saida, 0, Qt::AlignVCenter);
    } else {
        // The button holds no share in the process: it does not prolong its life, and a tap after
        // it is gone does nothing.
        const std::weak_ptr<ProcessoVivo> fraco = atual;
        m_encerrar = new Botao({.texto = T::x(u"term_matar"_s),
                                .aoTocar =
                                    [fraco] {
                                        if (const ProcessoVivoPtr p = fraco.lock())
                                            p->matar();
                                    },
                                .tipo = TipoBotao::perigo,
                                .compacto = true});
        m_linhaDoTopo->addWidget(m_encerrar, 0, Qt::AlignVCenter);
    }
}

void _Terminal::_seguir(const ProcessoVivoPtr& atual) {
    // Must come before the new connection, or chunks of the previous process would be appended to
    // this one's text.
    disconnect(m_fluxo);
    m_atual = atual;
    m_linhas = 0;
    m_ultima.clear();
    if (!m_atual)
        return;
    m_fluxo = connect(m_atual.get(), &ProcessoVivo::fluxo, this, &_Terminal::_aoFluxo);
    _lerSaidaInteira();
}

void _Terminal::_lerSaidaInteira() {
    if (!m_texto || !m_atual)
        return;
    const QStringList linhas = m_atual->linhas();
    m_linhas = linhas.size();
    m_ultima = linhas.isEmpty() ? QString() : linhas.constLast();
    // The ellipsis stands in for empty output and is not counted: m_linhas stays 0, which tells
    // _aoFluxo to replace it rather than append after it.
    m_texto->setPlainText(linhas.isEmpty() ? u"…"_s : linhas.join(u'\n'));
    m_texto->irParaOFim();
}

void _Terminal::_aoFluxo(const QString& trecho) {
    if (!m_texto || !m_atual)
        return;
    // The registry has already kept this chunk: the same rule gives the lines it added, so
    // only those are appended (and the oldest it let go removed), never the whole text again.
    const QStringList guardadas = m_atual->linhas();
    QStringList novas;
    QString ultima = m_ultima;
    bool alguma = m_linhas > 0;
    // Repeated empty pieces collapse into one, counting the last line already shown, and trailing
    // spaces are cut. "a\n\n\nb" thus gives three lines: a, an empty one and b.
    for (const QString& peca : trecho.split(u'\n')) {
        if (peca.isEmpty() && alguma && ultima.isEmpty())
            continue;
        QString linha = peca;
        while (!linha.isEmpty() && linha.back().isSpace())
            linha.chop(1);
        novas << linha;
        ultima = linha;
        alguma = true;
    }
    // How many lines the registry let go from the front: with 10 shown, 3 new and 12 kept, it is
    // 1. A negative count, nothing kept or a different last line means the texts do not match.
    const qsizetype excesso = m_linhas + novas.size() - guardadas.size();
    if (guardadas.isEmpty() || excesso < 0 || excesso > m_linhas + novas.size() - 1 ||
        guardadas.constLast() != ultima) {
        // Out of step (a chunk missed): read the kept lines again.
        _lerSaidaInteira();
        return;
    }
    // Read before the edits, since appended text moves the end; a reader who had scrolled up is
    // left there.
    const bool noFim = m_texto->noFim();
    if (m_linhas == 0) {
        m_texto->setPlainText(novas.join(u'\n'));
    } else if (!novas.isEmpty()) {
        QTextCursor c(m_texto->document());
        c.movePosition(QTextCursor::End);
        c.insertText(u'\n' + novas.join(u'\n'));
    }
    if (excesso > 0) {
        QTextCursor c(m_texto->document());
        c.movePosition(QTextCursor::Start);
        // Selects from the start through `excesso` line breaks, so whole lines go. The check above
        // leaves at least one line, so there is always a next block to reach.
        c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, int(excesso));
        c.removeSelectedText();
    }
    // Both must match the text just edited, as the next chunk is measured against them.
    m_linhas = guardadas.size();
    m_ultima = ultima;
    if (noFim)
        m_texto->irParaOFim();
}
