#include "janela_principal.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWindow>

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
        j->resize(opcoes.tamanho.expandedTo(opcoes.minimo));
        QPalette paleta = j->palette();
        paleta.setColor(QPalette::Window, opcoes.fundo);
        j->setPalette(paleta);
        j->setAutoFillBackground(true);
        if (opcoes.centralizada) {
            QScreen* tela = j->screen() ? j->screen() : QGuiApplication::primaryScreen();
            if (tela) {
                QRect area = QRect(QPoint(), j->size());
                area.moveCenter(tela->availableGeometry().center());
                j->move(area.topLeft());
            }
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
