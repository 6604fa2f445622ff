#include "ui/conversa/caixa_pedido.h"

#include "agente/trabalhos/trabalho_do_projeto.h"
#include "base/assincrono.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "nucleo/textos.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/botao_redondo.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/seletor_menu.h"
#include "ui/controles/tema.h"
#include "ui/conversa/escolher_anexos.h"

#include <QAbstractTextDocumentLayout>
#include <QConicalGradient>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qreal kRaioDaCaixa = 15;
constexpr qreal kRecuoDaCaixa = 1.4;
constexpr qreal kRaioDaBorda = 16;
constexpr qreal kRecuoDaBorda = 0.7;
constexpr int kEspacoDosChips = 6;
constexpr int kAlturaDoChip = 30;
constexpr std::chrono::milliseconds kAtrasoDaDica{500};

// The frame painter: a rounded outline over the box, plain in the line colour when idle, a
// sweep of the brand colours rotated by the angle while working.
struct _BordaViva {
    QColor cor;
    qreal angulo = 0; // radians
    bool trabalhando = false;

    void pintar(QPainter& p, const QRectF& caixa) const {
        const QRectF r =
            caixa.adjusted(kRecuoDaBorda, kRecuoDaBorda, -kRecuoDaBorda, -kRecuoDaBorda);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        if (trabalhando) {
            // Qt's conical gradient runs counter-clockwise from its start angle in degrees;
            // a growing angle turns it clockwise.
            QConicalGradient g(r.center(), -angulo * 180 / std::numbers::pi);
            g.setColorAt(0, QColor(0xFF19D3A2));
            g.setColorAt(1.0 / 3, QColor(0xFF2F7BFF));
            g.setColorAt(2.0 / 3, QColor(0xFF7C5CFF));
            g.setColorAt(1, QColor(0xFF19D3A2));
            p.setPen(QPen(QBrush(g), 1.6));
        } else {
            p.setPen(QPen(cor, 1.2));
        }
        p.drawRoundedRect(r, kRaioDaBorda, kRaioDaBorda);
        p.restore();
    }
};

// A one-line plain-text label that cuts its text with an ellipsis to its width; the whole
// text stays its accessible name.
class _Cortado : public QLabel {
public:
    _Cortado() {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(0);
    }
    void definirTexto(const QString& texto) {
        m_inteiro = texto;
        setAccessibleName(texto);
        cortar();
    }
    const QString& inteiro() const { return m_inteiro; }
    QSize sizeHint() const override {
        return QSize(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_inteiro))) + 1,
                     QFontMetrics(font()).height());
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        cortar();
    }
    void changeEvent(QEvent* e) override {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::FontChange)
            cortar();
    }

private:
    void cortar() {
        const QString cortado =
            QFontMetricsF(font()).elidedText(m_inteiro, Qt::ElideRight, std::max(0, width()));
        if (cortado != text())
            setText(cortado);
    }
    QString m_inteiro;
};

// The small close icon of a chip: hand pointer, its label as a tooltip after 500 ms, Space or
// Enter with the focus.
class _BotaoTirar : public QAbstractButton {
public:
    explicit _BotaoTirar(std::function<void()> acao) : m_acao(std::move(acao)) {
        setObjectName(u"anexo_remover"_s);
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(T::x(u"anexo_remover"_s));
        m_dica.setSingleShot(true);
        m_dica.setInterval(kAtrasoDaDica);
        connect(&m_dica, &QTimer::timeout, this, [this] {
            if (underMouse())
                QToolTip::showText(mapToGlobal(QPoint(width() / 2, height())),
                                   T::x(u"anexo_remover"_s), this);
        });
        connect(this, &QAbstractButton::clicked, this, [this] {
            // A copy: the action deletes this chip.
            if (auto acao = m_acao)
                acao();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hasFocus())
            pintarAnelDeFoco(p, QRectF(rect()), 5, c);
        pintarIcone(p, Icones::cruz(), QRectF(3, 3, 12, 12), underMouse() ? c.texto2 : c.texto3);
    }
    void enterEvent(QEnterEvent* e) override {
        m_dica.start();
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        m_dica.stop();
        update();
        QAbstractButton::leaveEvent(e);
    }
    bool event(QEvent* e) override {
        // Qt's own tooltip timing belongs to the style; this one is fixed.
        if (e->type() == QEvent::ToolTip)
            return true;
        return QAbstractButton::event(e);
    }

private:
    std::function<void()> m_acao;
    QTimer m_dica;
};

// One attached file: its kind's icon, its name cut to fit, and a close icon.
class _ChipDeAnexo : public QWidget {
public:
    _ChipDeAnexo(Anexo anexo, std::function<void()> remover) : m_anexo(std::move(anexo)) {
        setObjectName(u"chip"_s);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(kAlturaDoChip);
        setMaximumWidth(CaixaPedido::larguraMaximaDoChip);
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(8 + 14 + 6, 0, 5, 0);
        l->setSpacing(4);
        m_nome = new _Cortado;
        m_nome->setObjectName(u"nome"_s);
        m_nome->setFont(fonteDosControles(12));
        m_nome->definirTexto(m_anexo.nome());
        l->addWidget(m_nome, 1);
        l->addWidget(new _BotaoTirar(std::move(remover)), 0, Qt::AlignVCenter);
        lerTema();
    }

    const Anexo& anexo() const { return m_anexo; }
    // Images by their MIME type; everything else is a document.
    bool imagem() const { return m_anexo.mime().startsWith(u"image/"_s); }

    QSize sizeHint() const override {
        const int nome = m_nome->sizeHint().width();
        return QSize(std::min(CaixaPedido::larguraMaximaDoChip, 8 + 14 + 6 + nome + 4 + 18 + 5),
                     kAlturaDoChip);
    }
    QSize minimumSizeHint() const override {
        return QSize(8 + 14 + 6 + 24 + 18 + 5, kAlturaDoChip);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        pintarCaixa(p, rect(), 9, comOpacidade(c.linha, 0.35),
                    m_sobre ? c.linha : QColor(0, 0, 0, 0));
        pintarIcone(p, imagem() ? Icones::imagem() : Icones::documento(),
                    QRectF(8, (height() - 14) / 2.0, 14, 14), c.texto2);
    }
    void enterEvent(QEnterEvent* e) override {
        m_sobre = true;
        update();
        QWidget::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        m_sobre = false;
        update();
        QWidget::leaveEvent(e);
    }
    bool event(QEvent* e) override {
        if (temaPodeTerMudado(e))
            lerTema();
        return QWidget::event(e);
    }

private:
    void lerTema() {
        QPalette pal = m_nome->palette();
        pal.setColor(QPalette::WindowText, Tema::de(this).texto);
        m_nome->setPalette(pal);
    }

    Anexo m_anexo;
    _Cortado* m_nome;
    bool m_sobre = false;
};

// The menu entries of the modes, in the order of ModoDoAgente.
QList<ItemMenu> _itensDeModo() {
    const std::pair<ModoDoAgente, QIcon> modos[] = {
        {ModoDoAgente::planejar, Icones::mapa()},
        {ModoDoAgente::perguntar, Icones::maoLevantada()},
        {ModoDoAgente::editar, Icones::lapis()},
        {ModoDoAgente::total, Icones::raio()},
    };
    QList<ItemMenu> itens;
    for (const auto& [modo, icone] : modos) {
        const QString nome = nomeDoModo(modo);
        itens.append({nome, T::x(u"modo_"_s + nome), T::x(u"modo_"_s + nome + u"_d"_s), icone});
    }
    return itens;
}

// One entry per value, titled "<prefixo><v>" and described by "<prefixo><v>_d"; a value the
// table has no text for shows its key.
QList<ItemMenu> _itens(const QStringList& valores, const QString& prefixo,
                       const std::function<QIcon(const QString&)>& icone) {
    QList<ItemMenu> itens;
    for (const QString& v : valores)
        itens.append({v, T::x(prefixo + v), T::x(prefixo + v + u"_d"_s), icone(v)});
    return itens;
}

QIcon _iconeDoNivel(const QString& v) {
    if (v == u"maximo"_s)
        return Icones::brilhos();
    if (v == u"rapido"_s)
        return Icones::raio();
    if (v == u"auto"_s)
        return Icones::automatico();
    return Icones::controles();
}

QIcon _iconeDoEsforco(const QString& v) {
    if (v == u"fundo"_s)
        return Icones::engrenagens();
    if (v == u"curto"_s)
        return Icones::raio();
    if (v == u"auto"_s)
        return Icones::automatico();
    return Icones::controles();
}

// Takes a part of the row out and deletes it once the event that may be running inside it
// (its own click or menu choice) has unwound.
template <class W> void _descartar(W*& w) {
    if (!w)
        return;
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
    w = nullptr;
}

} // namespace

namespace caixa_pedido_detalhe {

// The text field: Enter alone sends (the keypad's too), any other Enter goes to the field;
// its height follows its lines from 2 to 8, then it scrolls.
class Campo : public QPlainTextEdit {
public:
    explicit Campo(std::function<void()> enviar) : m_enviar(std::move(enviar)) {
        setObjectName(u"campo"_s);
        setFrameShape(QFrame::NoFrame);
        setTabChangesFocus(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setFont(fonteDosControles(15));
        viewport()->setAutoFillBackground(false);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                this, [this] { ajustarAltura(); });
        ajustarAltura();
    }

    // The lines as laid out at the current width (wrapped lines count).
    int linhas() const {
        int n = 0;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            n += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
        return n;
    }

    // A line's height as the field lays it out (whole pixels, leading included).
    qreal alturaDaLinha() const {
        QTextLayout layout(u"X"_s, font());
        layout.beginLayout();
        QTextLine linha = layout.createLine();
        linha.setLeadingIncluded(true);
        layout.endLayout();
        return linha.height();
    }

    void ajustarAltura() {
        const int n = std::clamp(linhas(), CaixaPedido::linhasMinimas, CaixaPedido::linhasMaximas);
        const qreal linha = alturaDaLinha();
        const qreal margem = document()->documentMargin();
        // Two pixels to spare: the scroll bar appears only when a line is really hidden.
        const int altura = int(std::ceil(n * linha + 2 * margem)) + 2;
        if (altura != height() || minimumHeight() != altura)
            setFixedHeight(altura);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        const Qt::KeyboardModifiers outros = e->modifiers() & ~Qt::KeypadModifier;
        if (enter && outros == Qt::NoModifier) {
            e->accept();
            if (auto enviar = m_enviar)
                enviar();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
    void resizeEvent(QResizeEvent* e) override {
        QPlainTextEdit::resizeEvent(e);
        ajustarAltura();
    }

private:
    std::function<void()> m_enviar;
};

// Lays its items out left to right, wrapping into rows, with the same gap both ways.
class Fluxo : public QLayout {
public:
    explicit Fluxo(QWidget* pai, int espaco) : QLayout(pai), m_espaco(espaco) {
        setContentsMargins(0, 0, 0, 0);
    }
    ~Fluxo() override {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override { m_itens.append(item); }
    int count() const override { return int(m_itens.size()); }
    QLayoutItem* itemAt(int i) const override { return m_itens.value(i); }
    QLayoutItem* takeAt(int i) override {
        return i >= 0 && i < m_itens.size() ? m_itens.takeAt(i) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override { return dispor(QRect(0, 0, largura, 0), true); }
    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        dispor(r, false);
    }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override {
        QSize s;
        for (QLayoutItem* item : m_itens)
            s = s.expandedTo(item->minimumSize());
        return s;
    }

private:
    int dispor(const QRect& r, bool soMedir) const {
        int x = r.x();
        int y = r.y();
        int alturaDaFila = 0;
        for (QLayoutItem* item : m_itens) {
            if (item->isEmpty())
                continue;
            QSize s = item->sizeHint().boundedTo(QSize(r.width(), QWIDGETSIZE_MAX));
            if (x > r.x() && x + s.width() > r.right() + 1) {
                x = r.x();
                y += alturaDaFila + m_espaco;
                alturaDaFila = 0;
            }
            if (!soMedir)
                item->setGeometry(QRect(QPoint(x, y), s));
            x += s.width() + m_espaco;
            alturaDaFila = std::max(alturaDaFila, s.height());
        }
        return y + alturaDaFila - r.y();
    }

    QList<QLayoutItem*> m_itens;
    int m_espaco;
};

// The row of controls. On one line while it holds them all, the hint taking the free space;
// otherwise it breaks before the hint, so the menus keep their line and the hint, the stop
// button, the caller's buttons and the send button take the next, the hint stretching to
// their left. A part that still does not fit wraps on; the send button stays at the right.
// Nothing is drawn narrower than it asks, but a hint wider than the whole box.
class Linha : public QLayout {
public:
    static constexpr int kEspaco = 6;

    Linha() { setContentsMargins(0, 0, 0, 0); }
    ~Linha() override {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    // The item that takes the free space of its line, and where the row may break first.
    void definirElastico(QWidget* w) {
        m_elastico = w;
        invalidate();
    }
    void addWidget(QWidget* w, int, Qt::Alignment) { QLayout::addWidget(w); }
    // The width an item asks: the hint's whole text, although its policy tells the box layouts
    // to ignore it.
    int larguraDe(QLayoutItem* item) const {
        if (item->widget() && item->widget() == m_elastico)
            return m_elastico->sizeHint().width();
        return item->sizeHint().width();
    }

    void addItem(QLayoutItem* item) override { m_itens.append(item); }
    int count() const override { return int(m_itens.size()); }
    QLayoutItem* itemAt(int i) const override { return m_itens.value(i); }
    QLayoutItem* takeAt(int i) override {
        return i >= 0 && i < m_itens.size() ? m_itens.takeAt(i) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override { return dispor(QRect(0, 0, largura, 0), true); }
    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        dispor(r, false);
    }
    // All on one line.
    QSize sizeHint() const override {
        int largura = 0;
        int altura = 0;
        int n = 0;
        for (QLayoutItem* item : m_itens) {
            if (item->isEmpty())
                continue;
            largura += larguraDe(item);
            altura = std::max(altura, item->sizeHint().height());
            ++n;
        }
        return {largura + std::max(0, n - 1) * kEspaco, altura};
    }
    // One item a line at the narrowest.
    QSize minimumSize() const override {
        int largura = 0;
        for (QLayoutItem* item : m_itens)
            if (!item->isEmpty() && item->widget() != m_elastico)
                largura = std::max(largura, larguraDe(item));
        return {largura, heightForWidth(largura)};
    }

private:
    struct Fila {
        QList<QLayoutItem*> itens;
        bool aDireita = false; // the free space before its first item
    };

    // Lays `itens` out greedily into lines of `largura`.
    void fluir(const QList<QLayoutItem*>& itens, int largura, bool aDireita,
               QList<Fila>& filas) const {
        int x = 0;
        bool nova = true;
        for (QLayoutItem* item : itens) {
            const int w = larguraDe(item);
            if (!nova && x + kEspaco + w > largura)
                nova = true;
            if (nova) {
                filas.append({{}, aDireita});
                x = w;
                nova = false;
            } else {
                x += kEspaco + w;
            }
            filas.last().itens.append(item);
        }
    }

    int dispor(const QRect& r, bool soMedir) const {
        QList<QLayoutItem*> antes;
        QList<QLayoutItem*> depois;
        for (QLayoutItem* item : m_itens) {
            if (item->isEmpty())
                continue;
            (depois.isEmpty() && item->widget() != m_elastico ? antes : depois).append(item);
        }
        QList<Fila> filas;
        if (sizeHint().width() <= r.width()) {
            filas.append({antes + depois, false});
        } else {
            fluir(antes, r.width(), false, filas);
            fluir(depois, r.width(), true, filas);
        }
        int y = r.y();
        for (const Fila& fila : std::as_const(filas)) {
            int ocupado = 0;
            int altura = 0;
            QLayoutItem* elastico = nullptr;
            for (QLayoutItem* item : fila.itens) {
                ocupado += larguraDe(item);
                altura = std::max(altura, item->sizeHint().height());
                if (item->widget() && item->widget() == m_elastico)
                    elastico = item;
            }
            ocupado += int(fila.itens.size() - 1) * kEspaco;
            const int livre = r.width() - ocupado;
            if (!soMedir) {
                int x = r.x() + (!elastico && fila.aDireita ? std::max(0, livre) : 0);
                for (QLayoutItem* item : fila.itens) {
                    QSize s(larguraDe(item), item->sizeHint().height());
                    if (item == elastico)
                        s.setWidth(std::max(0, s.width() + livre));
                    s.setWidth(std::min(s.width(), r.width()));
                    item->setGeometry(
                        QRect(x, y + (altura - s.height()) / 2, s.width(), s.height()));
                    x += s.width() + kEspaco;
                }
            }
            y += altura + kEspaco;
        }
        return filas.isEmpty() ? 0 : y - kEspaco - r.y();
    }

    QList<QLayoutItem*> m_itens;
    QPointer<QWidget> m_elastico;
};

} // namespace caixa_pedido_detalhe

using caixa_pedido_detalhe::Campo;
using caixa_pedido_detalhe::Fluxo;
using caixa_pedido_detalhe::Linha;

CaixaPedido::CaixaPedido(Dados dados, QWidget* pai)
    : QWidget(pai), m_dados(std::move(dados)), m_giro(new QVariantAnimation(this)),
      m_escolhedor([](QWidget* p) { return escolherAnexos(p); }) {
    m_giro->setStartValue(0.0);
    m_giro->setEndValue(1.0);
    m_giro->setDuration(int(periodoDoGiro.count()));
    m_giro->setLoopCount(-1);
    connect(m_giro, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_fase = v.toReal();
        _repintarBorda();
    });

    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(14, 12, 10, 10);
    coluna->setSpacing(8);
    m_campo = new Campo([this] { _enviar(); });
    coluna->addWidget(m_campo);
    m_areaDosChips = new QWidget;
    m_fluxo = new Fluxo(m_areaDosChips, kEspacoDosChips);
    m_areaDosChips->hide();
    coluna->addWidget(m_areaDosChips);
    m_linha = new Linha;
    coluna->addLayout(m_linha);
    setFocusProxy(m_campo);
    // As high as its content: the field's lines decide, never the space around.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    connect(m_campo, &QPlainTextEdit::textChanged, this, [this] { _aoMudarCampo(); });
    m_extra = m_dados.extra;
    // Owned from now on, also when the box is never shown and its row never built.
    if (m_extra)
        m_extra->setParent(this);
    _seguir(m_dados.controle);
    _lerTema();
}

CaixaPedido::~CaixaPedido() {
    // Stop following the job first: its text outlives the box.
    disconnect(m_doTexto);
    disconnect(m_doFoco);
}

QString CaixaPedido::texto() const {
    return m_campo->toPlainText();
}

QPlainTextEdit* CaixaPedido::campo() const {
    return m_campo;
}

QList<QWidget*> CaixaPedido::chips() const {
    QList<QWidget*> lista;
    for (int i = 0; i < m_fluxo->count(); ++i)
        if (QWidget* w = m_fluxo->itemAt(i)->widget())
            lista << w;
    return lista;
}

void CaixaPedido::atualizar(Dados dados) {
    const std::optional<ModoDoAgente> modoAntes = m_dados.modo;
    if (m_extra && m_extra != dados.extra) {
        QWidget* antigo = m_extra.data();
        m_extra = nullptr;
        _descartar(antigo);
    }
    m_dados = std::move(dados);
    if (m_dados.extra && m_dados.extra != m_extra) {
        m_extra = m_dados.extra;
        m_extra->setParent(this);
    }
    if (m_dados.controle != m_trabalho.data())
        _seguir(m_dados.controle);
    if (m_dados.modo && m_dados.modo != modoAntes)
        m_modo = *m_dados.modo;
    m_campo->setPlaceholderText(m_dados.dica.isEmpty() ? T::x(u"pedido_lugar"_s) : m_dados.dica);
    _seguirGiro();
    if (m_iniciada)
        _montarLinha();
    _repintarBorda();
}

void CaixaPedido::_seguir(TrabalhoDoProjeto* trabalho) {
    disconnect(m_doTexto);
    disconnect(m_doFoco);
    m_trabalho = trabalho;
    if (!trabalho)
        return;
    m_doTexto =
        connect(trabalho, &TrabalhoDoProjeto::entradaMudou, this, [this] { _aoMudarEntrada(); });
    m_doFoco = connect(trabalho, &TrabalhoDoProjeto::focoPedido, this,
                       [this] { m_campo->setFocus(Qt::OtherFocusReason); });
    _aoMudarEntrada();
}

// The job's text changed (or the box now follows another job): the field takes it, the caret
// where the job puts it. Our own writes come back equal and change nothing.
void CaixaPedido::_aoMudarEntrada() {
    if (!m_trabalho || m_sincronizando)
        return;
    const QString& texto = m_trabalho->entrada();
    if (texto == m_campo->toPlainText())
        return;
    m_sincronizando = true;
    m_campo->setPlainText(texto);
    QTextCursor cursor = m_campo->textCursor();
    cursor.setPosition(std::clamp(m_trabalho->cursor(), 0, int(texto.size())));
    m_campo->setTextCursor(cursor);
    m_sincronizando = false;
    _montarEnvio();
}

void CaixaPedido::_aoMudarCampo() {
    if (m_trabalho && !m_sincronizando) {
        m_sincronizando = true;
        m_trabalho->definirEntrada(m_campo->toPlainText());
        m_sincronizando = false;
    }
    _montarEnvio();
}

void CaixaPedido::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!m_iniciada)
        _iniciar();
    _seguirGiro();
}

void CaixaPedido::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    _seguirGiro();
}

QSize CaixaPedido::sizeHint() const {
    QSize s = QWidget::sizeHint();
    // Its height is fixed, and a fixed height is capped at the hint's: the hint is the height
    // at the box's own width once it has one.
    if (width() > 0)
        s.setHeight(std::max(s.height(), heightForWidth(width())));
    return s;
}

QSize CaixaPedido::minimumSizeHint() const {
    QSize s = QWidget::minimumSizeHint();
    // A layout takes the larger of this and the hint for a fixed height: the row at its
    // narrowest would hold the screen taller than the box ever stands at its width.
    if (width() > 0)
        s.setHeight(heightForWidth(width()));
    return s;
}

void CaixaPedido::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const int altura = heightForWidth(width());
    if (altura != m_alturaNaLargura) {
        m_alturaNaLargura = altura;
        updateGeometry();
    }
}

bool CaixaPedido::event(QEvent* e) {
    if (temaPodeTerMudado(e))
        _lerTema();
    return QWidget::event(e);
}

// First shown: the mode, level and effort as they are now; never read again while it lives.
void CaixaPedido::_iniciar() {
    m_iniciada = true;
    m_modo = m_dados.modo.value_or(modoDoAgenteAtual());
    m_nivel = Guardar::lerTextoJa(u"nivel"_s).value_or(u"auto"_s);
    m_esforco = Guardar::lerTextoJa(u"esforco"_s).value_or(ConfigRemota::atual().esforcoPadrao());
    m_campo->setPlaceholderText(m_dados.dica.isEmpty() ? T::x(u"pedido_lugar"_s) : m_dados.dica);
    _montarLinha();
    if (m_dados.autofoco)
        m_campo->setFocus(Qt::OtherFocusReason);
}

bool CaixaPedido::_temAlgoParaEnviar() const {
    return !m_campo->toPlainText().trimmed().isEmpty() || !m_anexos.isEmpty();
}

void CaixaPedido::_enviar() {
    const QString texto = m_campo->toPlainText().trimmed();
    if (texto.isEmpty() && m_anexos.isEmpty())
        return;
    if (m_dados.bloqueado)
        return;
    const QList<Anexo> arquivos = m_anexos;
    m_anexos.clear();
    _montarChips();
    m_campo->clear();
    // The caller may rebuild or delete the box from its action.
    auto vivo = guarda(this);
    if (auto acao = m_dados.aoEnviar)
        acao(texto, m_nivel, m_esforco, arquivos);
    if (vivo)
        m_campo->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> CaixaPedido::_anexar() {
    if (m_dados.bloqueado)
        co_return;
    auto vivo = guarda(this);
    QList<Anexo> escolhidos;
    try {
        auto escolher = m_escolhedor;
        escolhidos = co_await escolher(this);
    } catch (...) {
        if (vivo)
            Avisos::mostrar(this, T::x(u"anexo_falhou"_s), true);
        co_return;
    }
    if (!vivo || escolhidos.isEmpty())
        co_return;
    for (const Anexo& a : std::as_const(escolhidos))
        if (!m_anexos.contains(a))
            m_anexos.append(a);
    _montarChips();
    _montarEnvio();
    m_campo->setFocus(Qt::OtherFocusReason);
}

void CaixaPedido::_remover(const Anexo& anexo) {
    m_anexos.removeAll(anexo);
    _montarChips();
    _montarEnvio();
}

void CaixaPedido::_montarChips() {
    ManterFoco foco(this, m_campo);
    while (QLayoutItem* item = m_fluxo->takeAt(0)) {
        if (QWidget* w = item->widget())
            _descartar(w);
        delete item;
    }
    for (const Anexo& a : std::as_const(m_anexos)) {
        auto* chip = new _ChipDeAnexo(a, [this, a] { _remover(a); });
        m_areaDosChips->layout()->addWidget(chip);
        chip->show();
    }
    m_areaDosChips->setVisible(!m_anexos.isEmpty());
    m_fluxo->invalidate();
}

// The row of controls, left to right, rebuilt whenever what it shows changes.
void CaixaPedido::_montarLinha() {
    // A rebuilt control takes the focus back; the field when its control is gone (the stop
    // button once the turn ends).
    ManterFoco foco(this, m_campo);
    if (m_extra)
        m_linha->removeWidget(m_extra);
    _descartar(m_anexar);
    _descartar(m_menuModo);
    _descartar(m_menuNivel);
    _descartar(m_menuEsforco);
    _descartar(m_dica);
    _descartar(m_parar);
    _descartar(m_enviar);
    m_envioMontado.reset();
    while (QLayoutItem* item = m_linha->takeAt(0))
        delete item;

    if (m_dados.mostrarAnexar) {
        std::function<void()> acao;
        if (!m_dados.bloqueado)
            acao = [this] { rodarSolto(_anexar(), u"anexo"_s); };
        m_anexar = new BotaoRedondo({.icone = Icones::clipe(),
                                     .rotulo = T::x(u"anexo_adicionar"_s),
                                     .aoTocar = acao,
                                     .tamanho = 32,
                                     .cheio = false});
        m_anexar->setObjectName(u"anexar"_s);
        m_linha->addWidget(m_anexar, 0, Qt::AlignVCenter);
    }
    if (m_dados.modo && m_dados.aoTrocarModo) {
        m_menuModo = new SeletorMenu({.valor = nomeDoModo(m_modo),
                                      .itens = _itensDeModo(),
                                      .aoMudar =
                                          [this](const QString& v) {
                                              const auto modo = modoDoAgenteDeNome(v);
                                              if (!modo)
                                                  return;
                                              m_modo = *modo;
                                              _montarLinha();
                                              // Last: the caller may rebuild the box.
                                              if (auto acao = m_dados.aoTrocarModo)
                                                  acao(*modo);
                                          },
                                      .nota = T::x(u"modo_aviso"_s),
                                      .compacto = true});
        m_menuModo->setObjectName(u"modo"_s);
        m_linha->addWidget(m_menuModo, 0, Qt::AlignVCenter);
    }
    m_menuNivel = new SeletorMenu(
        {.valor = m_nivel,
         .itens = _itens(ConfigRemota::atual().niveis(), u"nivel_"_s, _iconeDoNivel),
         .aoMudar =
             [this](const QString& v) {
                 m_nivel = v;
                 _montarLinha();
                 rodarSolto(Guardar::definirTexto(u"nivel"_s, v), u"nivel"_s);
             },
         .compacto = true});
    m_menuNivel->setObjectName(u"nivel"_s);
    m_linha->addWidget(m_menuNivel, 0, Qt::AlignVCenter);
    m_menuEsforco = new SeletorMenu(
        {.valor = m_esforco,
         .itens = _itens(ConfigRemota::atual().esforcos(), u"esforco_"_s, _iconeDoEsforco),
         .aoMudar =
             [this](const QString& v) {
                 m_esforco = v;
                 _montarLinha();
                 rodarSolto(Guardar::definirTexto(u"esforco"_s, v), u"esforco"_s);
             },
         .nota = T::x(u"esforco_aviso"_s),
         .compacto = true});
    m_menuEsforco->setObjectName(u"esforco"_s);
    m_linha->addWidget(m_menuEsforco, 0, Qt::AlignVCenter);

    auto* dica = new _Cortado;
    dica->setObjectName(u"dica"_s);
    dica->setFont(fonteDosControles(11));
    dica->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    dica->definirTexto(T::x(m_dados.trabalhando ? u"pedido_dica_fila"_s : u"pedido_dica"_s));
    m_dica = dica;
    m_linha->addWidget(m_dica, 1, Qt::AlignVCenter);
    m_linha->definirElastico(m_dica);

    if (m_dados.trabalhando && m_dados.aoParar) {
        m_parar = new Botao({.texto = T::x(u"parar"_s),
                             .aoTocar = m_dados.aoParar,
                             .tipo = TipoBotao::contorno,
                             .icone = Icones::parar(),
                             .compacto = true});
        m_parar->setObjectName(u"parar"_s);
        m_linha->addWidget(m_parar, 0, Qt::AlignVCenter);
    }
    if (m_extra) {
        m_linha->addWidget(m_extra, 0, Qt::AlignVCenter);
        m_extra->show();
    }
    _lerTema();
    _montarEnvio();
}

// The send button: aurora when there is something to send, enabled only when it can be sent.
void CaixaPedido::_montarEnvio() {
    if (!m_iniciada)
        return;
    const bool algo = _temAlgoParaEnviar();
    const bool ligado = algo && !m_dados.bloqueado;
    if (m_envioMontado == std::pair(algo, ligado) && m_enviar)
        return;
    ManterFoco foco(this, m_campo);
    _descartar(m_enviar);
    std::function<void()> acao;
    if (ligado)
        acao = [this] { _enviar(); };
    m_enviar = new Botao({.texto = T::x(u"enviar"_s),
                          .aoTocar = acao,
                          .tipo = algo ? TipoBotao::aurora : TipoBotao::contorno,
                          .icone = Icones::setaAcima(),
                          .compacto = true});
    m_enviar->setObjectName(u"enviar"_s);
    m_linha->addWidget(m_enviar, 0, Qt::AlignVCenter);
    m_envioMontado = std::pair(algo, ligado);
}

void CaixaPedido::_lerTema() {
    const Cores& c = Tema::de(this);
    QPalette p = m_campo->palette();
    p.setColor(QPalette::Text, c.texto);
    p.setColor(QPalette::PlaceholderText, c.texto3);
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Highlight, comOpacidade(c.azul, 0.35));
    p.setColor(QPalette::HighlightedText, c.texto);
    m_campo->setPalette(p);
    if (m_dica) {
        QPalette pd = m_dica->palette();
        pd.setColor(QPalette::WindowText, c.texto3);
        m_dica->setPalette(pd);
    }
    update();
}

bool CaixaPedido::giroRodando() const {
    return m_giro->state() == QAbstractAnimation::Running;
}

void CaixaPedido::definirFaseDoGiro(qreal fase) {
    m_fase = fase;
    if (giroRodando())
        m_giro->setCurrentTime(int(std::fmod(fase, 1.0) * m_giro->duration()));
    m_fase = fase; // setCurrentTime wraps 1 to 0; keep the phase as given
    _repintarBorda();
}

qreal CaixaPedido::anguloDaBorda() const {
    if (!m_dados.trabalhando || semMovimento(const_cast<CaixaPedido*>(this)))
        return 0;
    return std::fmod(m_fase, 1.0) * 2 * std::numbers::pi;
}

// The turn runs only while working and shown, and never under reduced motion; once work ends
// it stops at 0.
void CaixaPedido::_seguirGiro() {
    const bool rodar = m_dados.trabalhando && isVisible() && !semMovimento(this);
    if (rodar && !giroRodando()) {
        m_giro->start();
        m_giro->setCurrentTime(int(std::fmod(m_fase, 1.0) * m_giro->duration()));
    } else if (!rodar && giroRodando()) {
        m_giro->stop();
    }
    if (!m_dados.trabalhando && m_fase != 0) {
        m_fase = 0;
        _repintarBorda();
    }
}

// Only the ring of the frame: the field and the row beneath stay as they are.
void CaixaPedido::_repintarBorda() {
    const QRect r = rect();
    update(QRegion(r).subtracted(QRegion(r.adjusted(3, 3, -3, -3))));
}

void CaixaPedido::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF caixa(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(c.superficie);
    p.drawRoundedRect(caixa.adjusted(kRecuoDaCaixa, kRecuoDaCaixa, -kRecuoDaCaixa, -kRecuoDaCaixa),
                      kRaioDaCaixa, kRaioDaCaixa);
    _BordaViva{c.linha, anguloDaBorda(), m_dados.trabalhando}.pintar(p, caixa);
}
