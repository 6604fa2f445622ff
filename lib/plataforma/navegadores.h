#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Where the browsers of this system look for native-messaging hosts, and which of them can
// open the extension store page.
namespace Plataforma {

struct PastaDeNavegador {
    QString nome;  // "Chrome", "Brave"...
    QString pasta; // the browser's per-user folder, relative to the home folder
};

// Per-user browser folders; a host manifest goes under "<pasta>/NativeMessagingHosts/".
const QList<PastaDeNavegador>& pastasDosNavegadores();

// Browser programs tried, in order, to open the extension store page.
const QStringList& navegadoresDaLoja();

} // namespace Plataforma
