#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class BarraDeAtualizacao;
class Lateral;
class QVBoxLayout;
class TrilhoDaMaquina;

// The frame around every signed-in screen: the side bar on the left, a 1 px divider, the update
// banner above the screen, and the machine rail across the whole width at the bottom, on the
// palette's background colour. The screen is taken over and fills the remaining room.
class Casca : public QWidget {
    Q_OBJECT
public:
    explicit Casca(QWidget* tela, QWidget* pai = nullptr);

    QWidget* tela() const { return m_tela; }
    // Puts `tela` in the screen's place (taken over) and hands back the one before, unparented,
    // for the caller to delete.
    QWidget* trocarTela(QWidget* tela);
    Lateral* lateral() const { return m_lateral; }
    BarraDeAtualizacao* barraDeAtualizacao() const { return m_barra; }
    TrilhoDaMaquina* trilho() const { return m_trilho; }

    // Where Tab goes in the window: the side bar's stops, the update banner's, the screen's,
    // then the rail's, each part in the order its layouts place them (paradasPeloLayout);
    // only those in sight or in a page that can scroll them into sight.
    QList<QWidget*> paradas() const;

protected:
    void paintEvent(QPaintEvent*) override;
    // Tab follows paradas(): a screen put in later, or views a screen rebuilds as it goes,
    // would otherwise come after the rail in Qt's order, which is the order widgets joined the
    // window.
    bool focusNextPrevChild(bool proximo) override;

private:
    QWidget* m_tela;
    QVBoxLayout* m_direita;
    Lateral* m_lateral;
    BarraDeAtualizacao* m_barra;
    TrilhoDaMaquina* m_trilho;
};

// The folder picker of the shell and of the machine screen: the desktop's own (the XDG
// portal's file chooser) where the session offers one, else Qt's own dialog in the app's
// language, opened over `pai` (its input held, its close free: esperarDialogo); both at
// `inicio` with the confirm text
// "abrir_pasta_escolher", without a nested event loop. The folder picked, or none when
// cancelled. costuras().escolherPasta, when set, picks instead (tests pick a folder
// without a dialog).
QCoro::Task<std::optional<QString>> escolherPasta(QWidget* pai, QString inicio);

// Lets the person pick a folder, starting at the home folder, and opens its project (the one
// already at that folder, or one adopted from it). A cancelled picker changes nothing. Never
// throws: a failure to adopt the folder shows the "erro_geral" notice while `contexto` exists
// and writes one diagnostic line.
QCoro::Task<> abrirPastaDoComputador(QWidget* contexto);
