#pragma once

#include <QString>
#include <QStringList>

// The trail lines of an engine (Motor or its base) that begin with `inicio`, oldest first.
template <class Motor> QStringList linhasCom(const Motor& motor, const QString& inicio) {
    QStringList r;
    for (const QString& l : motor.trilha())
        if (l.startsWith(inicio))
            r << l;
    return r;
}

template <class Motor> bool temLinha(const Motor& motor, const QString& inicio) {
    return !linhasCom(motor, inicio).isEmpty();
}
