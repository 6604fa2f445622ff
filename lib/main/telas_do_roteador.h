#pragma once

#include "agente/navegacao.h"

#include <QString>
#include <QWidget>

#include <functional>

// The signed-in router's screens, one factory per route, in one table. A factory gets the
// screen's key: the project id for `projeto`, "site-<id>" for `projetoDoSite`, "" otherwise.
// Screens not built yet are stand-ins named after the screen they stand for.
namespace TelasDoRoteador {

using Fabrica = std::function<QWidget*(const QString& chave)>;

// The screen of `rota`.
Fabrica fabrica(Rota rota);
// The shell around every signed-in screen: takes `tela` and shows it.
QWidget* casca(QWidget* tela);

} // namespace TelasDoRoteador

// A stand-in for a screen not in this build yet: its name, centred, in the faint text colour.
// Its object name is the screen's class name ("TelaInicio", "Casca"...).
class TelaProvisoria : public QWidget {
    Q_OBJECT
public:
    TelaProvisoria(const QString& nome, const QString& chave, QWidget* pai = nullptr);
    QString chave() const { return m_chave; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_chave;
};
