/*
 * Turns a plain widget into a clickable, focusable header by means of an event filter, so the
 * widget needs no subclass of its own. The filter only reports the toggle: the folded state stays
 * with the caller, which passes it to the arrow function and paints the focus ring itself.
 */
#include "ui/conversa/cabecalho_dobravel.h"

#include "nucleo/cores.h"
#include "ui/conversa/barra_do_plano.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace {

// Watches the header on behalf of its block; owned by the header.
class _FiltroDoCabecalho : public QObject {
public:
    // Being a child of the header, the filter dies with it, so the plain pointer to the header is
    // enough; the block is held by a QPointer because it may go first.
    _FiltroDoCabecalho(QWidget* cabecalho, QWidget* dono, std::function<void()> alternar)
        : QObject(cabecalho), m_cabecalho(cabecalho), m_dono(dono),
          m_alternar(std::move(alternar)) {}

protected:
    bool eventFilter(QObject* alvo, QEvent* e) override {
        if (alvo != m_cabecalho)
            return false;
        switch (e->type()) {
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(e);
            // Qt sends the release to the widget that was pressed even when the pointer has left
            // it, so dragging out before letting go cancels the click.
            if (m->button() == Qt::LeftButton &&
                m_cabecalho->rect().contains(m->position().toPoint())) {
                m_alternar();
                return true;
            }
            break;
        }
        case QEvent::KeyPress: {
            const int tecla = static_cast<QKeyEvent*>(e)->key();
            if (tecla == Qt::Key_Space || tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
                m_alternar();
                return true;
            }
            break;
        }
        // Not consumed: the header still handles its own focus change.
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            if (m_dono)
                m_dono->update();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget* m_cabecalho;
    QPointer<QWidget> m_dono;
    std::function<void()> m_alternar;
};

} // namespace

QHBoxLayout* montarCabecalhoDobravel(QWidget* cabecalho, QWidget* dono,
                                     std::function<void()> alternar) {
    cabecalho->setFocusPolicy(Qt::StrongFocus);
    cabecalho->setCursor(Qt::PointingHandCursor);
    cabecalho->installEventFilter(new _FiltroDoCabecalho(cabecalho, dono, std::move(alternar)));
    // Installs itself on the header, which must not have a layout yet.
    auto* linha = new QHBoxLayout(cabecalho);
    linha->setContentsMargins(12, 9, 10, 9);
    linha->setSpacing(0);
    return linha;
}

void definirSetaDobravel(IconeDoPlano* seta, bool aberto, const Cores& c) {
    if (aberto)
        seta->definir(u"menos"_s, Icones::chevronAcima(), c.texto3);
    else
        seta->definir(u"mais"_s, Icones::chevronAbaixo(), c.texto3);
}

// Inset 3 pixels on each side: a 200 by 40 header gets a 194 by 34 ring.
void pintarFocoDoCabecalho(QPainter& p, const QRectF& cabecalho, qreal raio, const Cores& c) {
    pintarCaixa(p, cabecalho.adjusted(3, 3, -3, -3), raio, Qt::transparent, c.azul, 1.5);
}
