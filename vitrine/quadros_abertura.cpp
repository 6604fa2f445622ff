// The opening view while the session is read: the ring alone, and with the offline block
// (no network, a failed start), at the smallest window and at full HD.
#include "quadros.h"

#include "main/app_tolvendo.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    for (const QSize tamanho : {QSize(960, 640), QSize(1920, 1080)})
        for (const bool semRede : {false, true})
            q.append(
                {.nome = u"abertura%1-%2"_s.arg(semRede ? u"-sem-rede"_s : QString())
                             .arg(tamanho.width()),
                 .montar = [semRede](QGridLayout* g,
                                     const Cores&) { g->addWidget(criarAbertura(semRede), 0, 0); },
                 .tamanho = tamanho});
});

} // namespace
