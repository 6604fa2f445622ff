/*
 * Runs detached coroutines, process waits and races on the event loop. The waits are built on
 * Completador: a signal, a timer or a task's end completes it, and the waiting coroutine resumes
 * later from a posted event. A count of detached tasks lets shutdown wait for them, and a race
 * sends its tasks down the same detached path, so losers stay counted. The count and the list of
 * waiters have no lock, so all of this belongs on one thread.
 */
#include "base/assincrono.h"

#include "base/diagnostico.h"
#include "base/erro.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

int g_soltos = 0;
// Waiters of aguardarSoltos, woken when the count reaches zero.
std::vector<Completador<>> g_esperasDoFim;

void contarFimDeSolto() {
    if (--g_soltos > 0)
        return;
    // The list is emptied before the first wake: with no application the waiter resumes inside
    // concluir() and may add itself again.
    for (auto& c : std::exchange(g_esperasDoFim, {}))
        c.concluir();
}

QCoro::Task<> vigiar(QCoro::Task<> tarefa, QString onde) {
    ++g_soltos;
    try {
        co_await std::move(tarefa);
    } catch (const std::exception& e) {
        anotarDiagnostico(onde + u": falhou ("_s + textoDoErro(e) + u")"_s);
    } catch (...) {
        anotarDiagnostico(onde + u": falhou (erro desconhecido)"_s);
    }
    // Reached after success and failure alike; a missed decrement would make aguardarSoltos wait
    // out its whole limit.
    contarFimDeSolto();
}

} // namespace

void assincrono_detalhe::retomarDepois(std::coroutine_handle<> h) {
    // Posted to the application, not to an object that may be deleted meanwhile. The event
    // queue keeps it after what was posted before it.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [h] { h.resume(); }, Qt::QueuedConnection);
    else
        h.resume();
}

void rodarSolto(QCoro::Task<> tarefa, QString onde) {
    // The wrapper is eager and owns its frame: it lives until the inner task ends.
    vigiar(std::move(tarefa), std::move(onde));
}

int soltosRodando() {
    return g_soltos;
}

// Not for use inside a detached task: that task's own count would keep the total above zero until
// the limit.
QCoro::Task<bool> aguardarSoltos(std::chrono::milliseconds limite) {
    if (g_soltos == 0)
        co_return true;
    Completador<> fim;
    g_esperasDoFim.push_back(fim);
    QTimer prazo;
    prazo.setSingleShot(true);
    // After a timeout the copy in g_esperasDoFim stays until the count next reaches zero;
    // completing it again does nothing.
    QObject::connect(&prazo, &QTimer::timeout, [fim]() mutable { fim.concluir(); });
    prazo.start(limite);
    co_await fim;
    // The resume is queued, so a new detached task may have started since the wake; the current
    // count decides.
    co_return g_soltos == 0;
}

QCoro::Task<bool> esperarProcesso(QProcess* processo, FaseDoProcesso fase,
                                  std::chrono::milliseconds limite) {
    QPointer<QProcess> p = processo;
    // A process not yet started is NotRunning, which satisfies both phases, so start() must come
    // before the wait.
    auto chegou = [p, fase] {
        if (!p)
            return true;
        if (fase == FaseDoProcesso::inicio)
            return p->state() != QProcess::Starting;
        return p->state() == QProcess::NotRunning;
    };
    if (chegou())
        co_return true;

    Completador<bool> pronto;
    // Owns the connections and the timer: all are gone once this frame ends.
    auto contexto = std::make_unique<QObject>();
    auto tentar = [chegou, pronto]() mutable {
        if (chegou())
            pronto.concluir(true);
    };
    QObject::connect(p, &QProcess::stateChanged, contexto.get(), tentar);
    QObject::connect(p, &QProcess::finished, contexto.get(), tentar);
    QObject::connect(p, &QProcess::errorOccurred, contexto.get(),
                     [pronto](QProcess::ProcessError e) mutable {
                         // A failed start emits no finished(). Other errors do not settle the
                         // wait: after a crash, finished() does.
                         if (e == QProcess::FailedToStart)
                             pronto.concluir(true);
                     });
    QObject::connect(p, &QObject::destroyed, contexto.get(),
                     [pronto]() mutable { pronto.concluir(true); });
    if (limite.count() >= 0) {
        auto* t = new QTimer(contexto.get());
        t->setSingleShot(true);
        QObject::connect(t, &QTimer::timeout, contexto.get(),
                         [pronto]() mutable { pronto.concluir(false); });
        t->start(limite);
    }
    const bool aTempo = co_await pronto;
    co_return aTempo;
}

struct PrimeiroDe::Estado {
    Completador<int> vencedor;
    std::optional<int> numero;
    std::unique_ptr<QObject> contexto = std::make_unique<QObject>();

    // If source 2 fires and then source 1, `numero` stays 2 and the second call returns early.
    // `numero` is readable at once, before the queued waiter resumes.
    void disparar(int n) {
        if (numero)
            return;
        numero = n;
        vencedor.concluir(n);
    }
};

PrimeiroDe::PrimeiroDe() : m_estado(std::make_shared<Estado>()) {}

PrimeiroDe::~PrimeiroDe() {
    // Tasks that lost keep running; they hold the state only weakly.
    m_estado->contexto.reset();
}

QObject* PrimeiroDe::contexto() const {
    return m_estado->contexto.get();
}

// Holds the state weakly, so a task that ends after the race is destroyed fires nothing.
std::function<void()> PrimeiroDe::disparador(int numero) const {
    return [fraco = std::weak_ptr<Estado>(m_estado), numero] {
        if (auto e = fraco.lock())
            e->disparar(numero);
    };
}

void PrimeiroDe::tarefa(int numero, QCoro::Task<> t) {
    rodarCorrida(numero, std::move(t));
}

void PrimeiroDe::rodarCorrida(int numero, QCoro::Task<> envolta) {
    // The lambda captures nothing: its parameters live in the coroutine frame, while captures
    // would die with the temporary lambda at the first suspension.
    rodarSolto(
        [](QCoro::Task<> t, std::function<void()> disparar) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                // The caller reads a failure from its Desfecho; a bare task's end is enough.
            }
            // A task already finished when handed over fires here at once, so among such tasks the
            // first one registered wins.
            disparar();
        }(std::move(envolta), disparador(numero)),
        u"corrida"_s);
}

void PrimeiroDe::prazo(int numero, std::chrono::milliseconds limite) {
    auto* t = new QTimer(contexto());
    t->setSingleShot(true);
    QObject::connect(t, &QTimer::timeout, contexto(), disparador(numero));
    t->start(limite);
}

void PrimeiroDe::disparar(int numero) {
    m_estado->disparar(numero);
}

std::optional<int> PrimeiroDe::vencedor() const {
    return m_estado->numero;
}

// The awaiter points into the race's state, so the race must outlive the await, with one waiter at
// a time.
Completador<int>::Espera PrimeiroDe::operator co_await() const {
    return m_estado->vencedor.operator co_await();
}
