#include "plataforma/janela.h"

#include "plataforma/canal_da_janela.h"
#include "plataforma/frente.h"

#include <QPointer>
#include <QVariantMap>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

namespace {

// "soSeNavegador" of the arguments; the safe reading (only with a browser in front) unless
// the caller says false in so many words.
bool soSeNavegador(const QVariant& argumentos) {
    QVariant valor;
    if (argumentos.typeId() == QMetaType::QVariantMap)
        valor = argumentos.toMap().value(u"soSeNavegador"_s);
    else if (argumentos.typeId() == QMetaType::QVariantHash)
        valor = argumentos.toHash().value(u"soSeNavegador"_s);
    return valor.typeId() == QMetaType::Bool ? valor.toBool() : true;
}

void trazer(QWindow* janela) {
    if (!janela)
        return;
    if (janela->windowStates() & Qt::WindowMinimized)
        janela->setWindowStates(janela->windowStates() & ~Qt::WindowMinimized);
    janela->raise();
    // Goes through the window manager (_NET_ACTIVE_WINDOW on X11), which may refuse it.
    janela->requestActivate();
}

} // namespace

QCoro::Task<bool> Janela::trazerParaFrente() {
    const std::optional<RespostaDoCanal> r =
        CanalDaJanela::invocar(u"frente"_s, QVariantMap{{u"soSeNavegador"_s, true}});
    co_return r && r->tipo == RespostaDoCanal::Tipo::valor && r->valor;
}

void Janela::servir(QWindow* janela) {
    CanalDaJanela::registrar(
        [janela = QPointer<QWindow>(janela)](const QString& metodo, const QVariant& argumentos) {
            if (metodo == u"frente"_s) {
                if (soSeNavegador(argumentos) && !Plataforma::navegadorNaFrente())
                    return RespostaDoCanal::de(false);
                trazer(janela);
                return RespostaDoCanal::de(true);
            }
            if (metodo == u"navegadorNaFrente"_s)
                return RespostaDoCanal::de(Plataforma::navegadorNaFrente());
            return RespostaDoCanal::naoImplementada();
        });
}
