#include "ui/controles/manter_foco.h"

#include "ui/controles/controle.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

// Holds the focus inside a view whose focused control went, until the guard gives it on; left
// behind while the control's replacement cannot take it yet, with what the next guard needs.
// Empty, out of the way of the mouse and of Tab.
class _AncoraDoFoco : public QWidget {
public:
    explicit _AncoraDoFoco(QWidget* parte) : QWidget(parte) {
        setObjectName(u"_ancoraDoFoco"_s);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 0, 0);
        show();
    }

    bool esperando = false;
    QString chave;
    int ordem = 0;
    int indice = 0;
    Qt::FocusReason motivo = Qt::OtherFocusReason;

protected:
    void focusOutEvent(QFocusEvent* e) override {
        QWidget::focusOutEvent(e);
        // The person went elsewhere: nothing waits any longer. A window losing its turn keeps
        // it, and gives it back when active again.
        if (esperando && e->reason() != Qt::ActiveWindowFocusReason &&
            e->reason() != Qt::PopupFocusReason)
            deleteLater();
    }
};

namespace {

// The reason the focus last came for, and to which view: Qt keeps it only in the event. One
// filter on the application, made by the first guard: every rebuilding view makes one as it is
// first built, before the focus can be inside it.
class _MotivosDoFoco : public QObject {
public:
    QPointer<QWidget> vista;
    Qt::FocusReason motivo = Qt::OtherFocusReason;

    static _MotivosDoFoco* eu() {
        static QPointer<_MotivosDoFoco> unico;
        if (!unico && qApp) {
            unico = new _MotivosDoFoco;
            unico->setParent(qApp);
            qApp->installEventFilter(unico);
        }
        return unico;
    }

protected:
    bool eventFilter(QObject* alvo, QEvent* e) override {
        if (e->type() == QEvent::FocusIn && alvo->isWidgetType()) {
            const Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
            // The window or a menu giving the focus back to where it was: it came for the
            // reason it had come for before.
            if (alvo == vista && (r == Qt::ActiveWindowFocusReason || r == Qt::PopupFocusReason))
                return false;
            vista = static_cast<QWidget*>(alvo);
            motivo = r;
        }
        return false;
    }
};

// The guards at work, outermost first: one event loop, and each lives on the stack of the
// function that rebuilds.
QList<const ManterFoco*>& _emObra() {
    static QList<const ManterFoco*> guardas;
    return guardas;
}

// The object names from `w` up to `parte` (left out), outermost first.
QStringList _nomesAte(const QWidget* w, const QWidget* parte) {
    QStringList nomes;
    for (const QWidget* v = w; v && v != parte; v = v->parentWidget())
        if (!v->objectName().isEmpty())
            nomes.prepend(v->objectName());
    return nomes;
}

// Shows `w` and the views between it and `parte` now: Qt would on the next pass of the event
// loop, and a hidden view cannot take the focus.
void _mostrarJa(QWidget* w, QWidget* parte) {
    QList<QWidget*> cadeia;
    for (QWidget* v = w; v && v != parte; v = v->parentWidget())
        cadeia.prepend(v);
    for (QWidget* v : std::as_const(cadeia))
        if (!v->isVisible())
            v->show();
}

} // namespace

Qt::FocusReason motivoDoFoco(const QWidget* w) {
    const _MotivosDoFoco* m = _MotivosDoFoco::eu();
    return m && w && m->vista == w ? m->motivo : Qt::OtherFocusReason;
}

QString ManterFoco::chaveDe(const QWidget* controle, const QWidget* parte) {
    return _nomesAte(controle, parte).join(u'/') + u':' +
           QString::fromLatin1(controle->metaObject()->className());
}

ManterFoco::ManterFoco(QWidget* parte, QWidget* reserva) : m_parte(parte), m_reserva(reserva) {
    _MotivosDoFoco::eu();
    if (!parte || !parte->isVisible())
        return;
    // The window's own focus, also while another window is active (a refresh while the person
    // works elsewhere): the window gives it back when it is active again.
    QWidget* focado = parte->window()->focusWidget();
    if (!focado || !parte->isAncestorOf(focado))
        return;
    // Inside a rebuild of a part around this one: that guard does the work.
    for (const ManterFoco* g : std::as_const(_emObra()))
        if (g->m_armado && g->m_parte && (g->m_parte == parte || g->m_parte->isAncestorOf(parte)))
            return;
    if (auto* ancora = dynamic_cast<_AncoraDoFoco*>(focado)) {
        // Left by an earlier rebuild of this part or of one inside it, waiting for its control:
        // this one tries again.
        QWidget* dono = ancora->parentWidget();
        if (!ancora->esperando || (dono != parte && !parte->isAncestorOf(dono)))
            return;
        ancora->esperando = false;
        m_chave = ancora->chave;
        m_ordem = ancora->ordem;
        m_indice = ancora->indice;
        m_motivo = ancora->motivo;
        if (dono == parte) {
            m_ancora = ancora;
        } else {
            // The inner part may go in this rebuild (hidden, or deleted with the stand-in): the
            // key and the place are told from here, and the focus held by a stand-in of this
            // part's own.
            const QString entre = _nomesAte(dono, parte).join(u'/');
            if (!entre.isEmpty())
                m_chave = entre + (m_chave.startsWith(u':') ? QString() : u"/"_s) + m_chave;
            for (QWidget* w : paradasPeloLayout(parte, {.tambemDesligadas = true})) {
                if (dono->isAncestorOf(w))
                    break;
                if (w->isEnabled())
                    ++m_indice;
            }
            _segurar();
            delete ancora;
        }
        m_armado = true;
        _emObra() << this;
        return;
    }
    m_chave = chaveDe(focado, parte);
    for (QWidget* w : paradasPeloLayout(parte, {.tambemDesligadas = true})) {
        if (w == focado)
            break;
        if (chaveDe(w, parte) == m_chave)
            ++m_ordem;
        if (w->isEnabled())
            ++m_indice;
    }
    m_motivo = motivoDoFoco(focado);
    m_focado = focado;
    m_armado = true;
    _emObra() << this;
    focado->installEventFilter(this);
}

ManterFoco::~ManterFoco() {
    if (m_focado)
        m_focado->removeEventFilter(this);
    if (!m_armado)
        return;
    _emObra().removeOne(this);
    if (!m_parte)
        return;
    QWidget* agora = m_parte->window()->focusWidget();
    // Given on when it was held here or lost with a deleted control; a control that stayed or
    // that the rebuild chose keeps it.
    const bool segurado = m_ancora && agora == m_ancora;
    if ((segurado || (!agora && !m_focado)) && !_devolver()) {
        if (!m_ancora)
            _segurar();
        m_ancora->esperando = true;
        m_ancora->chave = m_chave;
        m_ancora->ordem = m_ordem;
        m_ancora->indice = m_indice;
        m_ancora->motivo = m_motivo;
        return;
    }
    delete m_ancora.data();
}

bool ManterFoco::eventFilter(QObject* alvo, QEvent* e) {
    // Sent before Qt moves the focus on, also when a view holding the control hides.
    if (alvo == m_focado && e->type() == QEvent::Hide && !m_ancora)
        _segurar();
    return false;
}

void ManterFoco::_segurar() {
    m_ancora = new _AncoraDoFoco(m_parte);
    m_ancora->setFocus(Qt::OtherFocusReason);
}

// False when the control's replacement cannot take the focus yet.
bool ManterFoco::_devolver() {
    QWidget* parte = m_parte;
    const QList<QWidget*> todas =
        paradasPeloLayout(parte, {.tambemPorMostrar = true, .tambemDesligadas = true});
    QList<QWidget*> paradas = todas;
    paradas.removeIf([](const QWidget* w) { return !w->isEnabled(); });
    QWidget* alvo = nullptr;
    bool desligado = false;
    int ordem = m_ordem;
    for (QWidget* w : todas)
        if (chaveDe(w, parte) == m_chave && ordem-- == 0) {
            if (w->isEnabled())
                alvo = w;
            else
                desligado = true;
            break;
        }
    if (!alvo && m_reserva && m_reserva->isEnabled() &&
        (m_reserva->isVisible() || paradas.contains(m_reserva)))
        alvo = m_reserva;
    // Disabled while it works: it takes the focus when a later rebuild enables it.
    if (!alvo && desligado)
        return false;
    if (!alvo && !paradas.isEmpty())
        alvo = paradas[std::min<qsizetype>(m_indice, paradas.size() - 1)];
    if (!alvo)
        alvo = parte;
    _mostrarJa(alvo, parte);
    Qt::FocusReason motivo = m_motivo;
    QWidget* recebe = alvo;
    while (recebe->focusProxy())
        recebe = recebe->focusProxy();
    // A line edit selects all its text when Tab brings the focus: the next key would replace
    // what the person typed.
    if (qobject_cast<const QLineEdit*>(recebe) &&
        (motivo == Qt::TabFocusReason || motivo == Qt::BacktabFocusReason ||
         motivo == Qt::ShortcutFocusReason))
        motivo = Qt::OtherFocusReason;
    alvo->setFocus(motivo);
    // Told also while the window is not active (no focus event then): it gives the focus back
    // for the window's own reason once active again.
    if (_MotivosDoFoco* m = _MotivosDoFoco::eu()) {
        m->vista = recebe;
        m->motivo = motivo;
    }
    return true;
}
