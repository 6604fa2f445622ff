#include "agente/motor/turno/ultimo_turno.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Below this the session is light enough to carry the old subject along.
constexpr qint64 tokensParaConsiderar = 40000;

} // namespace

bool vaiConsiderarAssunto(const UltimoTurno& ultimo, const QString& novo) {
    const QString pedido = novo.trimmed();
    if (ultimo.pedido.trimmed().isEmpty() || pedido.isEmpty())
        return false;
    return ultimo.motivo == u"end_turn" && ultimo.tokens >= tokensParaConsiderar &&
           ultimo.semFerramentaAberta && !pedido.startsWith(u'/');
}
