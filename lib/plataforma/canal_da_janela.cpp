/*
 * Keeps one handler for the whole process, which registrar replaces and invocar runs directly in
 * the caller's thread.
 */
#include "plataforma/canal_da_janela.h"

using namespace Qt::Literals::StringLiterals;

const QString CanalDaJanela::nome = u"tolvendo/janela"_s;

namespace {

CanalDaJanela::Manipulador& manipulador() {
    static CanalDaJanela::Manipulador m;
    return m;
}

} // namespace

void CanalDaJanela::registrar(Manipulador m) {
    manipulador() = std::move(m);
}

std::optional<RespostaDoCanal> CanalDaJanela::invocar(const QString& metodo,
                                                      const QVariant& argumentos) {
    // A copy: the handler may register another one while it runs.
    const Manipulador m = manipulador();
    // Calling an empty std::function would throw std::bad_function_call, so an unserved channel is
    // answered here.
    if (!m)
        return std::nullopt;
    return m(metodo, argumentos);
}
