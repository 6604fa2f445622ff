#pragma once

#include "plataforma/gerente_de_janela.h"

#include <QMainWindow>
#include <QPointer>

// The program's main window. While closing is prevented, its close button (or the desktop's
// close request) leaves it in place and emits fecharPedido once per request.
class JanelaPrincipal : public QMainWindow {
    Q_OBJECT
public:
    explicit JanelaPrincipal(QWidget* pai = nullptr);

    void impedirFechar(bool impedir) { m_impedir = impedir; }
    bool fecharImpedido() const { return m_impedir; }

    // Makes `raiz` the central widget: it fills the client area and follows its size.
    void hospedar(QWidget* raiz);

signals:
    void fecharPedido();

protected:
    void closeEvent(QCloseEvent* evento) override;

private:
    bool m_impedir = false;
};

// The window manager of the app library over the main window. Qt has no asynchronous
// readiness: the options go to the hidden window at once and "ready" comes on the next turn of
// the event loop.
class GerenteDaJanelaPrincipal : public GerenteDeJanela {
    Q_OBJECT
public:
    explicit GerenteDaJanelaPrincipal(JanelaPrincipal* janela, QObject* pai = nullptr);

    QCoro::Task<> iniciar() override;
    QCoro::Task<> esperarProntaParaMostrar(OpcoesDeJanela opcoes,
                                           std::function<void()> aoFicarPronta) override;
    QCoro::Task<> mostrar() override;
    QCoro::Task<> focar() override;
    QCoro::Task<> impedirFechar(bool impedir) override;
    QCoro::Task<> destruir() override;

private:
    QPointer<JanelaPrincipal> m_janela;
};
