/*
 * Refusals are thrown as AcpErro; the unreachable co_return keeps recusado's throw inside its
 * task.
 */
#include "agente/motor/atendimento.h"

#include "agente/acp/acp_erro.h"

void recusar(const QString& mensagem) {
    throw AcpErro(AcpErro::falha, mensagem);
}

QCoro::Task<QJsonObject> atendimento_detalhe::recusado(QString mensagem) {
    recusar(mensagem);
    co_return {};
}
