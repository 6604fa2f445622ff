#include "ui/controles/tema.h"

#include "plataforma/preferencias_do_desktop.h"
#include "ui/controles/montar_tema.h"

#include <QCoreApplication>

namespace {
// The holder a dependant is registered with, kept on the dependant: a view moved under
// another holder leaves the first one's list.
constexpr const char* kHolder = "_temaDoDependente";
} // namespace

QEvent::Type EventoDeTema::tipo() {
    static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
}

Tema::Tema(const Cores& cores, QWidget* pai) : QWidget(pai), m_cores(&cores) {
    setPalette(paletaDe(cores));
}

Tema::~Tema() {
    // The children among the dependants are deleted after this body, when the list is gone.
    for (const QPointer<QWidget>& d : std::as_const(m_dependentes)) {
        if (!d)
            continue;
        disconnect(d, &QObject::destroyed, this, nullptr);
        d->setProperty(kHolder, QVariant());
    }
}

void Tema::definirCores(const Cores& cores) {
    if (m_cores == &cores)
        return;
    m_cores = &cores;
    setPalette(paletaDe(cores));
    // A copy: a dependant may leave (or be deleted) while it handles its event.
    const QList<QPointer<QWidget>> dependentes = m_dependentes;
    for (const QPointer<QWidget>& d : dependentes) {
        if (!d)
            continue;
        EventoDeTema evento(cores);
        QCoreApplication::sendEvent(d, &evento);
        if (d)
            d->update();
    }
    emit coresMudaram(cores);
}

void Tema::seguir(Aparencia aparencia, Plataforma::PreferenciasDoDesktop& desktop) {
    disconnect(m_doDesktop);
    m_desktop = &desktop;
    definirCores(Cores::de(aparencia, desktop.esquemaClaro()));
    if (aparencia != Aparencia::sistema)
        return;
    m_doDesktop =
        connect(&desktop, &Plataforma::PreferenciasDoDesktop::mudou, this, [this, d = &desktop] {
            definirCores(Cores::de(Aparencia::sistema, d->esquemaClaro()));
        });
}

void Tema::seguir(Aparencia aparencia) {
    seguir(aparencia, Plataforma::PreferenciasDoDesktop::eu());
}

bool semMovimento(QWidget* contexto) {
    const Plataforma::PreferenciasDoDesktop* desktop = &Plataforma::PreferenciasDoDesktop::eu();
    for (QWidget* w = contexto; w; w = w->parentWidget()) {
        auto* tema = qobject_cast<Tema*>(w);
        if (tema && tema->desktop()) {
            desktop = tema->desktop();
            break;
        }
    }
    return desktop->movimentoReduzido().value_or(false);
}

const Cores& Tema::de(QWidget* contexto) {
    for (QWidget* w = contexto; w; w = w->parentWidget()) {
        if (auto* tema = qobject_cast<Tema*>(w)) {
            if (contexto != tema)
                tema->registrar(contexto);
            return tema->cores();
        }
    }
    return Cores::escuras();
}

void Tema::registrar(QWidget* dependente) {
    auto* anterior = qobject_cast<Tema*>(dependente->property(kHolder).value<QObject*>());
    if (anterior == this)
        return;
    if (anterior)
        anterior->esquecer(dependente);
    dependente->setProperty(kHolder, QVariant::fromValue<QObject*>(this));
    m_dependentes.append(dependente);
    connect(dependente, &QObject::destroyed, this,
            [this] { m_dependentes.removeAll(QPointer<QWidget>()); });
}

void Tema::esquecer(QWidget* dependente) {
    m_dependentes.removeAll(dependente);
    disconnect(dependente, &QObject::destroyed, this, nullptr);
}
