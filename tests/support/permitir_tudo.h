#pragma once

#include "agente/motor.h"
#include "agente/permissao.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>

// The person allows every edit: each question the engine asks is answered "once", a single
// time, from the event queue (never inside the engine's own notification).
inline void permitirTudo(Motor& motor) {
    // Held, not compared by address: a new question could take a freed one's place.
    auto respondidas = std::make_shared<QList<PedidoPermissaoPtr>>();
    QObject::connect(&motor, &Motor::mudou, &motor, [respondidas, &motor] {
        const PedidoPermissaoPtr p = motor.pedidoPermissao();
        if (!p || p->respondido() || respondidas->contains(p))
            return;
        respondidas->append(p);
        QTimer::singleShot(0, p.get(), [p] { p->responder(QStringLiteral("once")); });
    });
}
