#pragma once

#include "nucleo/modelos.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

// One line of the usage summary.
struct LinhaDoSaldo {
    bool cheia = false; // the window or credit is used up
    double fracao = 0;  // the share the bar shows, 0..1
    QString nome;
    QString nota;       // under the bar; "" for none
    QString pct;        // at the right; "" for none
    bool saldo = false; // a remaining balance rather than a used share
    bool operator==(const LinhaDoSaldo&) const = default;
};

struct ResumoDoSaldo {
    QString titulo;
    QList<LinhaDoSaldo> linhas;
    std::optional<QString> nota;
    bool operator==(const ResumoDoSaldo&) const = default;
};

// The side bar's summary of a usage snapshot (none before the first one) under the plan's
// label; windows' ends are counted from the application's clock.
ResumoDoSaldo resumoDoSaldo(const std::optional<Uso>& uso, const QString& rotuloDoPlano);

// The side bar's usage card: the summary of SessaoApp::eu's usage in a card, each line with its
// bar, and the note (the words of SessaoApp::chaveDoSemRede while the last refresh failed).
// The whole card is tapped to go to the usage screen. The side bar calls atualizar when the
// session changes.
class QuadroDeUso : public QWidget {
    Q_OBJECT
public:
    explicit QuadroDeUso(QWidget* pai = nullptr);
    void atualizar();
    // What is shown: the summary and the card's note ("" when none).
    const ResumoDoSaldo& resumo() const { return m_resumo; }
    QString notaMostrada() const { return m_nota; }

private:
    QWidget* m_caixa;
    QVBoxLayout* m_coluna;
    ResumoDoSaldo m_resumo;
    QString m_nota;
    bool m_montado = false;
};
