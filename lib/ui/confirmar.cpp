/*
 * Builds a modal-looking question inside the caller's window and suspends the caller until it is
 * answered. confirmar lays a backdrop over the window, puts a panel with two texts and two buttons
 * on it, and awaits a result shared with the backdrop. The buttons, Escape and a click beside the
 * panel go through responder, which gives the answer and removes the backdrop; its destructor
 * answers false when nobody did.
 */
#include "ui/confirmar.h"

#include "base/assincrono.h"
#include "nucleo/textos.h"
#include "ui/botao.h"
#include "ui/controle.h"
#include "ui/montar_tema.h"
#include "ui/tema.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr int kLarguraDoTexto = 380;
constexpr qreal kRaioDaConfirmacao = 18;

// The dialog's panel; clicks on it stay on it.
class _Painel : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        pintarCaixa(p, rect(), kRaioDaConfirmacao, c.superficie, c.linha);
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

// The backdrop over the whole window, holding the caller's palette for the dialog on it.
class _Fundo : public Tema {
public:
    _Fundo(QWidget* janela, const Cores& cores, Completador<bool> resposta)
        : Tema(cores, janela), m_resposta(std::move(resposta)) {
        setAutoFillBackground(false);
        setFocusPolicy(Qt::StrongFocus);
        setGeometry(janela->rect());
        janela->installEventFilter(this);
    }
    // Lets the waiting coroutine resume when the window takes the backdrop down with it. It also
    // runs after responder, so it relies on the first answer being the one that stands.
    ~_Fundo() override { m_resposta.concluir(false); }

    void responder(bool sim) {
        m_resposta.concluir(sim);
        hide();
        // Deleted later because the call comes from a button's callback or an event handler of
        // this very widget, which still has to return.
        deleteLater();
    }

    // Centred, and kept centred when the window changes size.
    void centrar() {
        if (!painel)
            return;
        // The texts wrap, so the height follows from the width. With side margins of 24 the panel
        // is 380 + 48 = 428 wide; in a window 400 wide it shrinks to 368. The height never exceeds
        // the backdrop's.
        const QMargins m = painel->layout()->contentsMargins();
        const int largura = std::min(kLarguraDoTexto + m.left() + m.right(), width() - 32);
        const int altura = std::min(painel->layout()->hasHeightForWidth()
                                        ? painel->layout()->totalHeightForWidth(largura)
                                        : painel->sizeHint().height(),
                                    height());
        painel->setGeometry(QRect(QPoint((width() - largura) / 2, (height() - altura) / 2),
                                  QSize(largura, altura)));
    }

    // Null until confirmar sets it, so the handlers that use it check first.
    _Painel* painel = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override {
        Tema::resizeEvent(e);
        centrar();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, cores().escuro ? 150 : 90));
    }
    void mousePressEvent(QMouseEvent* e) override {
        // The panel's geometry and the event position are both in the backdrop's coordinates.
        if (e->button() == Qt::LeftButton && painel &&
            !painel->geometry().contains(e->position().toPoint()))
            responder(false);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            responder(false);
            return;
        }
        Tema::keyPressEvent(e);
    }
    bool eventFilter(QObject* alvo, QEvent* e) override {
        // The new geometry brings a resizeEvent, which centres the panel again.
        if (alvo == parentWidget() && e->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return Tema::eventFilter(alvo, e);
    }

private:
    Completador<bool> m_resposta;
};

QLabel* _rotulo(const QString& texto, const EstiloDeTexto& estilo) {
    auto* l = new QLabel(texto);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setMaximumWidth(kLarguraDoTexto);
    estilo.aplicar(l);
    return l;
}
} // namespace

QCoro::Task<bool> confirmar(QWidget* contexto, QString acao, QString texto, QString titulo,
                            bool perigo) {
    if (!contexto)
        co_return false;
    // The palette and the styles are used only before the co_await, as the context may not outlive
    // the wait.
    const Cores& cores = Tema::de(contexto);
    const Tipografia& tipos = Tipografia::de(cores);
    Completador<bool> resposta;
    // The backdrop gets its own copy of the completer; both copies share one result, so answering
    // there resumes the wait here.
    auto* fundo = new _Fundo(contexto->window(), cores, resposta);
    QPointer<_Fundo> vivo(fundo);

    auto* painel = new _Painel;
    fundo->painel = painel;
    painel->setParent(fundo);
    auto* coluna = new QVBoxLayout(painel);
    coluna->setContentsMargins(24, 22, 24, 20);
    coluna->setSpacing(8);
    coluna->addWidget(_rotulo(titulo, tipos[PapelDeTexto::titularPequeno]));
    // A copy, so that only this text takes the secondary colour.
    EstiloDeTexto corpo = tipos[PapelDeTexto::corpoMedio];
    corpo.cor = cores.texto2;
    coluna->addWidget(_rotulo(texto, corpo));
    coluna->addSpacing(12);
    auto* botoes = new QHBoxLayout;
    botoes->setSpacing(8);
    botoes->addStretch();
    botoes->addWidget(new Botao({.texto = T::x(QStringLiteral("cancelar")),
                                 .aoTocar =
                                     [vivo] {
                                         // The callback holds a guarded pointer, so a press after
                                         // the backdrop is gone does nothing.
                                         if (vivo)
                                             vivo->responder(false);
                                     },
                                 .tipo = TipoBotao::fantasma}));
    auto* sim = new Botao({.texto = acao,
                           .aoTocar =
                               [vivo] {
                                   if (vivo)
                                       vivo->responder(true);
                               },
                           .tipo = perigo ? TipoBotao::perigo : TipoBotao::primario});
    botoes->addWidget(sim);
    coluna->addLayout(botoes);

    // Called once the layout is filled, since the panel's height depends on its contents and no
    // resize need come to place it.
    fundo->centrar();
    fundo->show();
    fundo->raise();
    sim->setFocus(Qt::OtherFocusReason);
    // The focus ends on the backdrop, whose keyPressEvent handles Escape.
    fundo->setFocus(Qt::OtherFocusReason);

    const bool resultado = co_await resposta;
    co_return resultado;
}
