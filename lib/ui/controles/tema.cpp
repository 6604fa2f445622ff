#include "ui/controles/tema.h"

#include "plataforma/preferencias_do_desktop.h"
#include "ui/controles/montar_tema.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <utility>

namespace {
// The holder a dependant is registered with, kept on the dependant: a view moved under
// another holder leaves the first one's list.
constexpr const char* kHolder = "_temaDoDependente";

Tema* _temaAcima(QWidget* contexto) {
    for (QWidget* w = contexto; w; w = w->parentWidget())
        if (auto* tema = qobject_cast<Tema*>(w))
            return tema;
    return nullptr;
}

// Views are mostly built before they are put in place: a view that asks for its palette while
// no holder is above it gets the dark one. This keeps such views waiting, watching every
// widget between the view and the top of its tree; when one of them is moved and a holder is
// now above the view, the view becomes that holder's dependant and, when the holder's palette
// is another, gets one EventoDeTema, as it would for a change of palette.
class _EsperaDoTema : public QObject {
public:
    static _EsperaDoTema& eu() {
        static QPointer<_EsperaDoTema> instancia;
        if (!instancia)
            instancia = new _EsperaDoTema(QCoreApplication::instance());
        return *instancia;
    }

    void aguardar(QWidget* vista) {
        if (m_esperando.contains(vista))
            return;
        m_esperando.insert(vista);
        _seguirSaida(vista);
        for (QWidget* w = vista; w; w = w->parentWidget())
            _vigiar(w, vista);
    }

protected:
    bool eventFilter(QObject* alvo, QEvent* e) override {
        if (e->type() == QEvent::ParentChange)
            _mudouDeLugar(static_cast<QWidget*>(alvo));
        return false;
    }

private:
    explicit _EsperaDoTema(QObject* pai) : QObject(pai) {}

    void _seguirSaida(QObject* o) {
        connect(o, &QObject::destroyed, this, &_EsperaDoTema::_esquecer, Qt::UniqueConnection);
    }

    void _vigiar(QWidget* no, QWidget* vista) {
        auto it = m_porNo.find(no);
        if (it == m_porNo.end()) {
            it = m_porNo.insert(no, {});
            no->installEventFilter(this);
            _seguirSaida(no);
        }
        it->append(vista);
        // A widget that stays loose while views come and go under it would keep a list of the
        // gone: it is swept each time it doubles.
        const qsizetype n = it->size();
        if (n >= 64 && (n & (n - 1)) == 0)
            it->removeIf([this](const QPointer<QWidget>& v) {
                return !v || !m_esperando.contains(v.data());
            });
    }

    void _largar(QWidget* no) {
        m_porNo.remove(no);
        no->removeEventFilter(this);
    }

    void _esquecer(QObject* o) {
        m_porNo.remove(o);
        m_esperando.remove(o);
    }

    // `no` has another parent: each view waiting on it may have a holder above it now.
    void _mudouDeLugar(QWidget* no) {
        // The entry stays, emptied, while the views are looked at: installing this filter on
        // `no` again while Qt runs its filters would run it twice for this event.
        const QList<QPointer<QWidget>> vistas = std::exchange(m_porNo[no], {});
        QList<QPointer<QWidget>> achadas;
        QSet<QWidget*> abaixo; // watched widgets between the views found and their holders
        for (const QPointer<QWidget>& v : vistas) {
            if (!v || !m_esperando.contains(v.data()))
                continue;
            Tema* tema = _temaAcima(v);
            if (!tema) {
                // Still without a holder: watch what is above it now.
                for (QWidget* w = v; w; w = w->parentWidget()) {
                    const auto it = m_porNo.constFind(w);
                    if (it == m_porNo.cend() || !it->contains(v))
                        _vigiar(w, v);
                }
                continue;
            }
            m_esperando.remove(v.data());
            achadas.append(v);
            for (QWidget* w = v; w != tema; w = w->parentWidget())
                abaixo.insert(w);
        }
        // What was watched only for the views found is let go before any of them is told: a
        // view may delete widgets while it rebuilds.
        for (QWidget* w : std::as_const(abaixo)) {
            const auto it = m_porNo.find(w);
            if (it == m_porNo.end())
                continue;
            it->removeIf([this](const QPointer<QWidget>& v) {
                return !v || !m_esperando.contains(v.data());
            });
            if (it->isEmpty())
                _largar(w);
        }
        if (m_porNo.value(no).isEmpty())
            _largar(no);
        for (const QPointer<QWidget>& v : std::as_const(achadas)) {
            if (!v)
                continue;
            const Cores& cores = Tema::de(v);
            if (&cores == &Cores::escuras())
                continue; // what it read while waiting
            EventoDeTema evento(cores);
            QCoreApplication::sendEvent(v, &evento);
            if (v)
                v->update();
        }
    }

    QSet<QObject*> m_esperando;
    QHash<QObject*, QList<QPointer<QWidget>>> m_porNo;
};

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
    if (Tema* tema = _temaAcima(contexto)) {
        if (contexto != tema)
            tema->registrar(contexto);
        return tema->cores();
    }
    if (contexto)
        _EsperaDoTema::eu().aguardar(contexto);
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
