#include "janela_principal.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

// What the window manager adds around the client area, and where the client sits in it:
// measured once the window has a frame; before that, room for a title bar above it and a
// border below (this desktop's window managers draw a title bar of about 20 to 37 px).
struct Bordas {
    QSize total;
    QPoint cliente;
};

Bordas _bordas(const QWidget* janela) {
    const QRect quadro = janela->frameGeometry();
    const QRect cliente = janela->geometry();
    if (quadro.height() > cliente.height())
        return {quadro.size() - cliente.size(), cliente.topLeft() - quadro.topLeft()};
    return {{0, 48}, {0, 40}};
}

} // namespace

JanelaPrincipal::JanelaPrincipal(QWidget* pai) : QMainWindow(pai) {}

void JanelaPrincipal::hospedar(QWidget* raiz) {
    setCentralWidget(raiz);
}

void JanelaPrincipal::closeEvent(QCloseEvent* evento) {
    if (m_impedir) {
        evento->ignore();
        emit fecharPedido();
        return;
    }
    QMainWindow::closeEvent(evento);
}

GerenteDaJanelaPrincipal::GerenteDaJanelaPrincipal(JanelaPrincipal* janela, QObject* pai)
    : GerenteDeJanela(pai), m_janela(janela) {
    connect(janela, &JanelaPrincipal::fecharPedido, this, &GerenteDeJanela::fecharPedido);
}

QCoro::Task<> GerenteDaJanelaPrincipal::iniciar() {
    // The native window exists already (the launcher makes it for the window channel).
    if (m_janela)
        m_janela->winId();
    co_return;
}

QCoro::Task<>
GerenteDaJanelaPrincipal::esperarProntaParaMostrar(OpcoesDeJanela opcoes,
                                                   std::function<void()> aoFicarPronta) {
    if (JanelaPrincipal* j = m_janela) {
        // A plain top-level window already has the desktop's title bar and buttons; changing
        // its flags would make its native window anew under the channel's handler.
        if (opcoes.barraDeTitulo && j->windowFlags().testFlag(Qt::FramelessWindowHint))
            j->setWindowFlags(j->windowFlags() & ~Qt::FramelessWindowHint);
        j->setWindowTitle(opcoes.titulo);
        j->setMinimumSize(opcoes.minimo);
        QScreen* tela = j->screen() ? j->screen() : QGuiApplication::primaryScreen();
        const QRect area = tela ? tela->availableGeometry() : QRect();
        // The desktop puts its title bar and borders around the size asked: on a small screen
        // (a 1366 x 768 laptop) the whole frame must fit, or the title bar lands off screen.
        const Bordas bordas = _bordas(j);
        QSize tamanho = opcoes.tamanho.expandedTo(opcoes.minimo);
        if (area.isValid())
            tamanho = tamanho.boundedTo(area.size() - bordas.total).expandedTo(opcoes.minimo);
        j->resize(tamanho);
        QPalette paleta = j->palette();
        paleta.setColor(QPalette::Window, opcoes.fundo);
        j->setPalette(paleta);
        j->setAutoFillBackground(true);
        if (opcoes.centralizada && area.isValid()) {
            // The frame centred, never above or left of the area; the client placed inside it
            // (before the first show the window manager's frame is not known to Qt's move()).
            QRect quadro(QPoint(), tamanho + bordas.total);
            quadro.moveCenter(area.center());
            const QPoint canto(std::max(quadro.left(), area.left()),
                               std::max(quadro.top(), area.top()));
            j->setGeometry(QRect(canto + bordas.cliente, tamanho));
        }
    }
    // Ready on the next turn, and the callback after this call has returned.
    QTimer::singleShot(0, this, [pronto = std::move(aoFicarPronta)] {
        if (pronto)
            pronto();
    });
    co_return;
}

QCoro::Task<> GerenteDaJanelaPrincipal::mostrar() {
    if (m_janela)
        m_janela->show();
    co_return;
}

QCoro::Task<> GerenteDaJanelaPrincipal::focar() {
    if (JanelaPrincipal* j = m_janela) {
        j->raise();
        j->activateWindow();
        if (QWindow* w = j->windowHandle())
            w->requestActivate();
    }
    co_return;
}

QCoro::Task<> GerenteDaJanelaPrincipal::impedirFechar(bool impedir) {
    if (m_janela)
        m_janela->impedirFechar(impedir);
    co_return;
}

QCoro::Task<> GerenteDaJanelaPrincipal::destruir() {
    if (JanelaPrincipal* j = m_janela) {
        j->impedirFechar(false);
        j->setAttribute(Qt::WA_DeleteOnClose);
        j->close();
    }
    co_return;
}
