#pragma once

#include "agente/motor/motor.h"
#include "agente/permissao.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>

namespace permitir_detalhe {

// Each question `naTela` gives when `motor` notifies is answered "once", a single time, from
// the event queue (never inside the engine's own notification).
template <class M, class Sinal, class NaTela>
void responderSempre(M& motor, Sinal mudou, NaTela naTela) {
    // Held, not compared by address: a new question could take a freed one's place.
    auto respondidas = std::make_shared<QList<PedidoPermissaoPtr>>();
    QObject::connect(&motor, mudou, &motor, [respondidas, naTela] {
        const PedidoPermissaoPtr p = naTela();
        if (!p || p->respondido() || respondidas->contains(p))
            return;
        respondidas->append(p);
        QTimer::singleShot(0, p.get(), [p] { p->responder(QStringLiteral("once")); });
    });
}

} // namespace permitir_detalhe

// The person allows every edit the engine's agent asks for.
inline void permitirTudo(Motor& motor) {
    permitir_detalhe::responderSempre(motor, &Motor::mudou,
                                      [&motor] { return motor.pedidoPermissao(); });
}

inline void permitirTudo(BaseDoMotor& motor) {
    permitir_detalhe::responderSempre(motor, &BaseDoMotor::mudou,
                                      [&motor] { return motor.perguntas().naTela(); });
}
