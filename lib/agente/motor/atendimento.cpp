#include "agente/motor/atendimento.h"

#include "base/erro.h"

void recusar(const QString& mensagem) {
    throw Erro(mensagem);
}

QCoro::Task<QJsonObject> atendimento_detalhe::recusado(QString mensagem) {
    recusar(mensagem);
    co_return {};
}
