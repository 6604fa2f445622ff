#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>

class QWindow;

namespace Plataforma {

// What the desktop's folder picker is asked.
struct PedidoDePasta {
    QString titulo;
    QString inicio;        // the folder it opens at
    QString rotuloDoBotao; // the confirm button's text ("" for the desktop's own)
    QString janelaPai;     // the desktop's name for the parent window ("" for none)
};

// How the desktop's picker ended. `semPortal`: the session offers no picker (no session bus,
// no portal, a portal without a file chooser, or the portal went away): the caller shows its
// own dialog.
struct EscolhaDePasta {
    enum Desfecho { escolhida, cancelada, semPortal } desfecho = semPortal;
    QString pasta; // with `escolhida`: the local path picked
};

// The XDG desktop portal's file chooser asked for one folder, over the session bus, without
// blocking the event loop. `limiteDaChamada` bounds the call that opens the picker (starting
// the portal included); `limiteDaResposta` how long the person may keep it open before it is
// closed and counts as cancelled.
QCoro::Task<EscolhaDePasta>
escolherPastaPeloPortal(PedidoDePasta pedido,
                        std::chrono::milliseconds limiteDaChamada = std::chrono::seconds(20),
                        std::chrono::milliseconds limiteDaResposta = std::chrono::hours(2));

// The portal's name for a window ("x11:<id in hex>" on X11), "" where it has none to give.
QString identificadorParaOPortal(QWindow* janela);

} // namespace Plataforma
