#pragma once

#include <QObject>

// The running turn's cancel signal: fired once, by the person's cancel; every wait of the turn
// raced against it ends then. A new turn makes a new one.
class SinalDeCancelamento : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool disparado() const { return m_disparado; }
    // The first call emits disparou(); later ones do nothing.
    void disparar() {
        if (m_disparado)
            return;
        m_disparado = true;
        emit disparou();
    }

signals:
    void disparou();

private:
    bool m_disparado = false;
};
