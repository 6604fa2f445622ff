#include "ui/controles/dialogo.h"

#include "ui/controles/controle.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The panel; clicks on it stay on it.
class _Painel : public QWidget {
public:
    _Painel(qreal raio, QColor Cores::*fundo) : m_raio(raio), m_fundo(fundo) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        pintarCaixa(p, rect(), m_raio, c.*m_fundo, c.linha);
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }

private:
    qreal m_raio;
    QColor Cores::*m_fundo;
};

// The dialogs that hold the keyboard now, oldest first.
QList<Dialogo*>& abertos() {
    static QList<Dialogo*> lista;
    return lista;
}

// The view whose keyboard shortcut this is: a QShortcut's parent, or the first widget an
// action is added to.
QWidget* donoDoAtalho(QObject* alvo) {
    if (auto* s = qobject_cast<QShortcut*>(alvo))
        return qobject_cast<QWidget*>(s->parent());
    if (auto* a = qobject_cast<QAction*>(alvo))
        for (QObject* o : a->associatedObjects())
            if (o->isWidgetType())
                return static_cast<QWidget*>(o);
    return nullptr;
}

} // namespace

Dialogo::Dialogo(QWidget* contexto, Dados dados)
    : Tema(Tema::de(contexto), dados.sobre ? dados.sobre : contexto->window()),
      m_dados(std::move(dados)) {
    QWidget* coberta = parentWidget();
    setAutoFillBackground(false);
    // Tab stops only at the controls; the dialog itself holds the focus until one is chosen.
    setFocusPolicy(Qt::NoFocus);
    setGeometry(coberta->rect());
    coberta->installEventFilter(this);
    hide();

    m_painel = new _Painel(m_dados.raio, m_dados.fundo ? m_dados.fundo : &Cores::superficie);
    m_painel->setParent(this);
    m_painel->installEventFilter(this);
    auto* l = new QVBoxLayout(m_painel);
    l->setContentsMargins(m_dados.recuo);
    if (m_dados.conteudo)
        l->addWidget(m_dados.conteudo);
    // Whatever held the focus until now; content that takes it before showing is inside.
    if (QWidget* f = window()->focusWidget(); f && !_dentro(f))
        m_antes = f;
}

Dialogo::~Dialogo() {
    // Gone without hiding first (its view went away, or someone deleted it): the focus goes
    // back once this has unwound, unless that view went too.
    if (m_preso)
        _soltar(false);
}

void Dialogo::mostrar() {
    show();
    raise();
    if (!_dentro(window()->focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

void Dialogo::fechar() {
    hide();
    deleteLater();
}

void Dialogo::_dispensar() {
    emit dispensado();
    fechar();
}

void Dialogo::_centrar() {
    const int largura = std::min(m_dados.largura, width() - 2 * m_dados.margem);
    QLayout* l = m_painel->layout();
    int altura = m_dados.altura;
    if (altura <= 0) {
        altura = l->hasHeightForWidth() ? l->totalHeightForWidth(largura)
                                        : m_painel->sizeHint().height();
        if (m_dados.alturaMaxima > 0)
            altura = std::min(altura, m_dados.alturaMaxima);
    }
    altura = std::min(altura, height() - 2 * m_dados.margem);
    m_painel->setGeometry(
        QRect(QPoint((width() - largura) / 2, (height() - altura) / 2), QSize(largura, altura)));
}

bool Dialogo::_dentro(const QWidget* w) const {
    return w && (w == this || isAncestorOf(w));
}

bool Dialogo::_noTopo() const {
    const QList<Dialogo*>& lista = abertos();
    for (auto it = lista.crbegin(); it != lista.crend(); ++it)
        if ((*it)->window() == window())
            return *it == this;
    return false;
}

QList<QWidget*> Dialogo::_paradas() const {
    QList<QWidget*> paradas;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && !w->focusProxy() &&
            (w->focusPolicy() & Qt::TabFocus))
            paradas << w;
    return paradas;
}

void Dialogo::_trazerFoco(Qt::FocusReason motivo) {
    const QList<QWidget*> paradas = _paradas();
    QWidget* alvo = this;
    if (motivo == Qt::TabFocusReason && !paradas.isEmpty())
        alvo = paradas.first();
    else if (motivo == Qt::BacktabFocusReason && !paradas.isEmpty())
        alvo = paradas.last();
    else if (m_ultimo && _dentro(m_ultimo) && m_ultimo->isVisible() && m_ultimo->isEnabled())
        alvo = m_ultimo;
    alvo->setFocus(alvo == this ? Qt::OtherFocusReason : motivo);
}

bool Dialogo::focusNextPrevChild(bool proximo) {
    // Tab from a control inside comes here (a control that keeps Tab for itself never asks):
    // round the dialog's own controls, never out to the views it covers.
    if (!m_preso)
        return Tema::focusNextPrevChild(proximo);
    const QList<QWidget*> paradas = _paradas();
    if (paradas.isEmpty())
        return true;
    const qsizetype i = paradas.indexOf(window()->focusWidget());
    const qsizetype n = paradas.size();
    const qsizetype j = i < 0 ? (proximo ? 0 : n - 1) : (i + (proximo ? 1 : n - 1)) % n;
    paradas[j]->setFocus(proximo ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void Dialogo::_prender() {
    if (m_preso)
        return;
    m_preso = true;
    if (QWidget* f = window()->focusWidget(); f && !_dentro(f))
        m_antes = f;
    abertos().append(this);
    qApp->installEventFilter(this);
}

void Dialogo::_soltar(bool agora) {
    m_preso = false;
    abertos().removeAll(this);
    qApp->removeEventFilter(this);
    // Only a focus still inside (or nowhere) goes back: one the person moved beside stays.
    const QWidget* agoraEm = window()->focusWidget();
    QPointer<QWidget> antes = m_antes;
    if (!antes || (agoraEm && !_dentro(agoraEm)))
        return;
    const auto devolver = [antes] {
        if (antes && antes->isVisible() && antes->isEnabled())
            antes->setFocus(Qt::OtherFocusReason);
    };
    if (agora)
        devolver();
    else
        QTimer::singleShot(0, antes, devolver);
}

bool Dialogo::eventFilter(QObject* alvo, QEvent* e) {
    if (alvo == parentWidget() && e->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // Content that grows or shrinks while it shows (an error line appearing) keeps the panel
    // fitted and centred.
    if (alvo == m_painel && e->type() == QEvent::LayoutRequest && isVisible())
        _centrar();
    if (!m_preso)
        return Tema::eventFilter(alvo, e);
    if (e->type() == QEvent::FocusIn && alvo->isWidgetType()) {
        auto* w = static_cast<QWidget*>(alvo);
        if (w->window() != window())
            return false;
        if (_dentro(w)) {
            m_ultimo = w;
            return false;
        }
        // A view beneath gets nothing: the focus comes back inside before that view hears of
        // it (Tab from a view beside the covered one to one beneath lands on the first or last
        // control inside). Tab from inside never leaves: see focusNextPrevChild.
        const bool coberta = parentWidget() == w || parentWidget()->isAncestorOf(w);
        if (coberta && _noTopo()) {
            _trazerFoco(static_cast<QFocusEvent*>(e)->reason());
            return true;
        }
    } else if (e->type() == QEvent::Shortcut) {
        QWidget* dono = donoDoAtalho(alvo);
        if (dono && dono->window() == window() && !_dentro(dono) &&
            (parentWidget() == dono || parentWidget()->isAncestorOf(dono)) && _noTopo())
            return true;
    }
    return Tema::eventFilter(alvo, e);
}

void Dialogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor barreira = m_dados.barreira;
    if (!barreira.isValid())
        barreira = QColor(0, 0, 0, cores().escuro ? 150 : 90);
    p.fillRect(rect(), barreira);
}

void Dialogo::resizeEvent(QResizeEvent* e) {
    Tema::resizeEvent(e);
    _centrar();
}

void Dialogo::showEvent(QShowEvent* e) {
    Tema::showEvent(e);
    _centrar();
    // A window minimised and restored hides and shows it again by itself: nothing changes.
    if (!e->spontaneous())
        _prender();
}

void Dialogo::hideEvent(QHideEvent* e) {
    Tema::hideEvent(e);
    if (!e->spontaneous() && m_preso)
        _soltar(true);
}

void Dialogo::mousePressEvent(QMouseEvent* e) {
    if (m_dados.dispensavel && e->button() == Qt::LeftButton &&
        !m_painel->geometry().contains(e->position().toPoint()))
        _dispensar();
}

void Dialogo::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (m_dados.dispensavel && !e->isAutoRepeat())
            _dispensar();
        return;
    }
    // Keys that no control inside took stop here, short of the views beneath.
    e->accept();
}
