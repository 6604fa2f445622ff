/*
 * Follows another view through an event filter: gaining the focus places, raises and perhaps shows
 * the ring, losing it hides the ring, and a resize refits it.
 */
#include "ui/controles/anel_de_foco.h"

#include "ui/controles/controle.h"
#include "ui/controles/tema.h"

#include <QFocusEvent>
#include <QPainter>

AnelDeFoco::AnelDeFoco(QWidget* vista, qreal raio) : QWidget(vista), m_vista(vista), m_raio(raio) {
    setObjectName(QStringLiteral("anelDeFoco"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    vista->installEventFilter(this);
}

bool AnelDeFoco::eventFilter(QObject* alvo, QEvent* e) {
    if (alvo == m_vista) {
        switch (e->type()) {
        case QEvent::FocusIn:
            setGeometry(m_vista->rect());
            // Above whatever the view holds now, also children added after this ring.
            raise();
            // The focus reason decides whether the ring shows, so the view can have the focus
            // without it.
            setVisible(anelPeloMotivo(static_cast<QFocusEvent*>(e)->reason()));
            break;
        case QEvent::FocusOut:
            hide();
            break;
        case QEvent::Resize:
            setGeometry(m_vista->rect());
            break;
        default:
            break;
        }
    }
    // The event is not consumed; the view still handles it itself.
    return QWidget::eventFilter(alvo, e);
}

void AnelDeFoco::paintEvent(QPaintEvent*) {
    QPainter p(this);
    pintarAnelDeFoco(p, QRectF(rect()), m_raio, Tema::de(this));
}
