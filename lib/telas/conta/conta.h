#pragma once

#include <QCoroTask>
#include <QWidget>

class AvisoPorQuadro;
class PaginaDeTela;

// The screen of the route `conta`: who is signed in and with which plan, this computer's
// pairing with its repair and the sign-out, the update card, and the choices of the agent's
// commands, the appearance and the language, over the product name and the running version.
// It keeps no state: every control calls the session, and the page is made again (once per
// frame at most) whenever the session or the updater notifies, so a new language shows at once.
class TelaConta : public QWidget {
    Q_OBJECT
public:
    explicit TelaConta(QWidget* pai = nullptr);

    // How many times the page was made; read by tests that wait for a change to show.
    int reconstrucoes() const { return m_reconstrucoes; }

private:
    void _reconstruir();
    QCoro::Task<> _reparar();
    QCoro::Task<> _sair();

    PaginaDeTela* m_pagina;
    AvisoPorQuadro* m_aviso;
    int m_reconstrucoes = 0;
};
