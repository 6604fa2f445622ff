#include "quadros.h"

#include "conferencia.h"
#include "ui/controles/montar_tema.h"

#include <vector>

namespace {

// Filled by static initialisers of the gallery's own files, before main runs.
std::vector<std::function<void(QList<Quadro>&)>>& registro() {
    static std::vector<std::function<void(QList<Quadro>&)>> r;
    return r;
}

} // namespace

bool registrarQuadros(std::function<void(QList<Quadro>&)> acrescentar) {
    registro().push_back(std::move(acrescentar));
    return true;
}

QList<Quadro> quadrosRegistrados() {
    QList<Quadro> q;
    for (const auto& acrescentar : registro())
        acrescentar(q);
    return q;
}

QLabel* legenda(const QString& texto, const Cores& c) {
    auto* l = new QLabel(texto);
    l->setTextFormat(Qt::PlainText);
    EstiloDeTexto e = Tipografia::de(c)[PapelDeTexto::rotuloPequeno];
    e.cor = c.texto3;
    e.aplicar(l);
    // The gallery's own words, faint on purpose: not read by the text checks.
    marcarComoLegenda(l);
    return l;
}
