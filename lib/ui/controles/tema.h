#pragma once

#include "nucleo/cores.h"
#include "plataforma/preferencias_do_desktop.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

// Holds one palette for the views beneath it. A view asks `Tema::de(this)` for its colours
// and so becomes a dependant: when the holder gets another palette, the view receives one
// `EventoDeTema` and rebuilds what it shows. The holder also sets the palette on itself, so
// the standard widgets beneath it follow without asking.
class Tema : public QWidget {
    Q_OBJECT
public:
    explicit Tema(const Cores& cores = Cores::escuras(), QWidget* pai = nullptr);
    ~Tema() override;

    const Cores& cores() const { return *m_cores; }
    // Another palette: each dependant is told once; the same instance again changes nothing.
    void definirCores(const Cores& cores);
    // Takes the palette of `aparencia`; for `sistema` it keeps following the desktop's colour
    // scheme as `desktop` reports it, until another appearance is given. `desktop` becomes
    // this holder's reader of the desktop's settings.
    void seguir(Aparencia aparencia, Plataforma::PreferenciasDoDesktop& desktop);
    void seguir(Aparencia aparencia);
    // The reader of the desktop's settings last given to seguir, while it lives; null before.
    Plataforma::PreferenciasDoDesktop* desktop() const { return m_desktop; }

    // The palette of the nearest holder above `contexto` (itself included), registering it
    // as that holder's dependant; the dark palette when there is none. A view that asked
    // without a holder above it becomes the dependant of the first holder it is put under,
    // and gets one EventoDeTema then when that holder's palette is not the dark one.
    static const Cores& de(QWidget* contexto);

signals:
    void coresMudaram(const Cores& cores);

private:
    void registrar(QWidget* dependente);
    void esquecer(QWidget* dependente);

    const Cores* m_cores;
    QList<QPointer<QWidget>> m_dependentes;
    QMetaObject::Connection m_doDesktop;
    QPointer<Plataforma::PreferenciasDoDesktop> m_desktop;
};

// Whether the desktop asks for reduced motion, as the reader of the nearest holder above
// `contexto` that has one reports it (else the application's reader); false when it does not
// know. Animated views ask it when they would start moving, and show their still state.
bool semMovimento(QWidget* contexto);

// Sent to each dependant of a holder whose palette changed.
class EventoDeTema : public QEvent {
public:
    explicit EventoDeTema(const Cores& cores) : QEvent(tipo()), m_cores(cores) {}
    static QEvent::Type tipo();
    const Cores& cores() const { return m_cores; }

private:
    const Cores& m_cores;
};
