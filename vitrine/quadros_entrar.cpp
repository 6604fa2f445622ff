// The sign-in screen: the account form, an error with a marked field, the wait for the
// browser and the access-key form, at the smallest window and at full HD.
#include "quadros.h"

#include "base/assincrono.h"
#include "base/costuras.h"
#include "telas/entrar/tela_entrar.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// A browser sign-in an earlier picture started ends before the next picture is drawn.
void esperarOsSoltos() {
    QDeadlineTimer prazo(10000);
    while (soltosRodando() > 0 && !prazo.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void tocar(Tema* raiz, const QString& nome) {
    if (auto* b = raiz->findChild<QAbstractButton*>(nome))
        b->click();
    QCoreApplication::processEvents();
}

Quadro quadro(const QString& nome, QSize tamanho, std::function<void(Tema*)> depois = {}) {
    return {.nome = nome,
            .montar =
                [](QGridLayout* g, const Cores&) {
                    esperarOsSoltos();
                    g->addWidget(new TelaEntrar, 0, 0);
                },
            .depois = std::move(depois),
            .tamanho = tamanho};
}

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    for (const QSize tamanho : {QSize(960, 640), QSize(1920, 1080)}) {
        const QString sufixo = u"-%1"_s.arg(tamanho.width());
        q.append(quadro(u"tela-entrar"_s + sufixo, tamanho));
        q.append(quadro(u"tela-entrar-erro"_s + sufixo, tamanho,
                        [](Tema* raiz) { tocar(raiz, u"entrar"_s); }));
        q.append(quadro(u"tela-entrar-navegador"_s + sufixo, tamanho, [](Tema* raiz) {
            // Nobody comes back from the browser: the wait ends soon after the picture.
            costuras().abrirEndereco = [](const QUrl&) { return true; };
            costuras().limiteDaEntrada = std::chrono::milliseconds(1500);
            tocar(raiz, u"google"_s);
        }));
        q.append(quadro(u"tela-entrar-chave"_s + sufixo, tamanho,
                        [](Tema* raiz) { tocar(raiz, u"comChave"_s); }));
    }
});

} // namespace
