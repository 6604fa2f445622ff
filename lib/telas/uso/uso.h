#pragma once

#include "nucleo/modelos.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class AvisoPorQuadro;
class PaginaDeTela;

// What the usage screen keeps while it is shown.
struct _TelaUsoState {
    std::optional<QList<LinhaUso>> linhas{}; // the statement's last successful load
    std::optional<QString> erro{};           // the message of the last failed load
    std::optional<QString> zerando{};        // the window being reset: "5h" or "semana"
};

// The screen of the route `uso`: how much of the usage the person has spent (the plan's three
// windows with their free resets, the free tier, or the test credits), a note that building on
// this machine costs no credit, and the statement of the latest spendings. The snapshot is the
// session's; the statement is loaded by the screen when it opens and on each retry. The page is
// made again, once per frame at most, whenever the session or the screen's own state changes.
class TelaUso : public QWidget {
    Q_OBJECT
public:
    explicit TelaUso(QWidget* pai = nullptr);

    const _TelaUsoState& estado() const { return m_estado; }
    // How many times the page was made; read by tests that wait for a change to show.
    int reconstrucoes() const { return m_reconstrucoes; }

private:
    void _reconstruir();
    QCoro::Task<> _carregar();
    QCoro::Task<> _zerar(QString janela);
    void _montarUso(const std::optional<Uso>& uso);
    void _montarExtrato();

    _TelaUsoState m_estado;
    PaginaDeTela* m_pagina;
    AvisoPorQuadro* m_aviso;
    int m_reconstrucoes = 0;
};
