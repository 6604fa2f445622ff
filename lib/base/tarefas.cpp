#include "base/tarefas.h"

#include "base/diagnostico.h"
#include "base/erro.h"

using namespace Qt::Literals::StringLiterals;

namespace {
QCoro::Task<> vigiar(QCoro::Task<> tarefa, QString onde) {
    try {
        co_await std::move(tarefa);
    } catch (const std::exception& e) {
        anotarDiagnostico(onde + u": falhou ("_s + textoDoErro(e) + u")"_s);
    } catch (...) {
        anotarDiagnostico(onde + u": falhou (erro desconhecido)"_s);
    }
}
} // namespace

void rodarSolto(QCoro::Task<> tarefa, QString onde) {
    // The wrapper is eager and owns its frame: it lives until the inner task ends.
    vigiar(std::move(tarefa), std::move(onde));
}
