/*
 * Builds a themed, shown window for a single screen; the caller owns it through the returned
 * pointer.
 */
#include "support/janela_de_tela.h"

#include "ui/controles/avisos.h"

#include <QVBoxLayout>

std::unique_ptr<Tema> janelaDeTela(Plataforma::PreferenciasDoDesktop& desktop, QSize tamanho,
                                   HospedeDeAvisos** avisos) {
    auto janela = std::make_unique<Tema>();
    janela->seguir(Aparencia::escuro, desktop);
    janela->resize(tamanho);
    auto* layout = new QVBoxLayout(janela.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // A child of the window, so the pointer given out dies with it.
    auto* hospede = new HospedeDeAvisos(janela.get());
    if (avisos)
        *avisos = hospede;
    janela->show();
    return janela;
}
