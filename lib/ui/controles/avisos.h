#pragma once

#include "nucleo/cores.h"

#include <QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <chrono>

class QTimer;

// The part of a window that shows transient notices at its bottom: an overlay over the whole
// window that lets the mouse through. The root view makes one per window; a view reaches it
// through Avisos::mostrar with itself as the context.
class HospedeDeAvisos : public QWidget {
    Q_OBJECT
public:
    explicit HospedeDeAvisos(QWidget* janela);

    // The host of the window of `contexto`, or of a window beneath which that one opened
    // (a popup); null when there is none.
    static HospedeDeAvisos* de(QWidget* contexto);

    // Removes the notice showing and shows this one for its own time, in the palette given.
    void mostrar(const QString& texto, bool erro, const Cores& cores);

    // The notice showing (null when none) and the time it has left.
    QLabel* avisoAtual() const { return m_aviso; }
    std::chrono::milliseconds restante() const;

protected:
    bool eventFilter(QObject* alvo, QEvent* e) override;

private:
    void posicionar();

    QPointer<QLabel> m_aviso;
    QPointer<QTimer> m_prazo;
};

class Avisos {
public:
    // A short notice at the bottom of the caller's window: 3 s, 6 s for an error. Without a
    // notice host nothing happens.
    static void mostrar(QWidget* contexto, const QString& texto, bool erro = false);
};

// Shows the notices raised below the views (AvisosPendentes) in the window of `raiz`, one at a
// time, each for its whole time and never over another view's notice, whenever `raiz` is
// visible. The root view calls it once; a second call for the same view does nothing.
void seguirAvisosPendentes(QWidget* raiz);

// Puts `texto` on the clipboard, then says so with a notice while `contexto` still exists.
QCoro::Task<> copiar(QWidget* contexto, QString texto);
