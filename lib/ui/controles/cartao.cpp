#include "ui/controles/cartao.h"

#include "base/costuras.h"
#include "ui/controles/anel_de_foco.h"
#include "ui/controles/controle.h"
#include "ui/controles/tema.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr qreal kRaioDoCartao = 16;
constexpr qreal kLarguraDoAnel = 2;

// The box itself: fill, border, padding around the content.
class _Caixa : public QWidget {
public:
    _Caixa(QWidget* filho, const QMargins& recuo, bool destacado) : m_destacado(destacado) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(recuo);
        if (filho)
            l->addWidget(filho);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        pintarCaixa(p, rect(), kRaioDoCartao, c.superficie, m_destacado ? c.linhaForte : c.linha);
    }

private:
    bool m_destacado;
};

// The hover ring, over the box's own edge and above its content. Inside the card's rectangle:
// a tappable card takes the same room as a plain one beside it, and no container cuts the ring.
// The keyboard's focus shows the controls' own ring instead, above this one: the strong line
// colour stands too close to the plain border to tell where the focus is.
class _Anel : public QWidget {
public:
    explicit _Anel(QWidget* pai)
        : QWidget(pai), m_transicao(new Transicao(this, costuras().transicaoDoCartao)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void irPara(qreal alvo) { m_transicao->irPara(alvo); }

protected:
    void paintEvent(QPaintEvent*) override {
        const qreal t = m_transicao->valor();
        if (t <= 0)
            return;
        QPainter p(this);
        pintarCaixa(p, rect(), kRaioDoCartao, Qt::transparent,
                    comOpacidade(Tema::de(this).linhaForte, t), kLarguraDoAnel);
    }

private:
    Transicao* m_transicao;
};

// The hover wrapper of a tappable card: click cursor, the action on a click, and the rings.
class _Elevavel : public QWidget {
public:
    _Elevavel(QWidget* caixa, std::function<void()> aoTocar) : m_aoTocar(std::move(aoTocar)) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(caixa);
        m_anel = new _Anel(this); // after the box: drawn above it
        m_foco = new AnelDeFoco(this, kRaioDoCartao);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // Reachable with Tab; Enter or Space taps it.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        m_anel->setGeometry(rect());
        m_anel->raise();
        m_foco->raise();
    }
    void enterEvent(QEnterEvent* e) override {
        m_anel->irPara(1);
        QWidget::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        m_anel->irPara(0);
        QWidget::leaveEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        const int k = e->key();
        if ((k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) &&
            !e->isAutoRepeat() && m_aoTocar) {
            auto acao = m_aoTocar;
            acao();
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override { m_pressionado = e->button() == Qt::LeftButton; }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const bool tocou = m_pressionado && e->button() == Qt::LeftButton &&
                           rect().contains(e->position().toPoint());
        m_pressionado = false;
        if (tocou && m_aoTocar) {
            // A copy: the action may rebuild the screen and delete this card.
            auto acao = m_aoTocar;
            acao();
        }
    }

private:
    std::function<void()> m_aoTocar;
    _Anel* m_anel;
    AnelDeFoco* m_foco;
    bool m_pressionado = false;
};
} // namespace

Cartao::Cartao(Dados dados, QWidget* pai)
    : QWidget(pai), m_aoTocar(std::move(dados.aoTocar)), m_filho(dados.filho) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    auto* caixa = new _Caixa(dados.filho, dados.recuo, dados.destacado);
    if (m_aoTocar)
        l->addWidget(new _Elevavel(caixa, m_aoTocar));
    else
        l->addWidget(caixa);
}
