#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

class QProcess;

// The application's small kit for asynchronous work on the one event loop: detached tasks
// that shutdown can wait for, a completer, a process wait with a time limit and a race.

// Starts a task that nobody awaits. Every exception it throws is caught and written
// to the diagnostic log with `onde` as its area, so no failure vanishes unseen. The task
// counts as detached work until it ends.
void rodarSolto(QCoro::Task<> tarefa, QString onde);

// How many detached tasks are still running.
int soltosRodando();

// Waits until every detached task has ended, or the time limit runs out; true when none is
// left. Shutdown and tests use it instead of sleeping.
QCoro::Task<bool> aguardarSoltos(std::chrono::milliseconds limite);

// Guard for a coroutine that belongs to an object: take it before the first co_await,
// and after every suspension return when the object is gone.
//     auto vivo = guarda(this);
//     co_await algo;
//     if (!vivo) co_return;
template <class T> class Guarda {
public:
    explicit Guarda(T* obj) : m_obj(obj) {}
    explicit operator bool() const { return !m_obj.isNull(); }
    T* operator->() const { return m_obj.data(); }
    T* get() const { return m_obj.data(); }

private:
    QPointer<T> m_obj;
};

template <class T> Guarda<T> guarda(T* obj) {
    return Guarda<T>(obj);
}

namespace assincrono_detalhe {
// Resumes a coroutine from the event queue, never from inside the code that completed it:
// the resumed code may then delete whatever woke it.
void retomarDepois(std::coroutine_handle<> h);
} // namespace assincrono_detalhe

// A one-shot promise: one side completes it with a value (none for Completador<>) or a
// failure, one coroutine awaits it. Copies share the same state. The waiter is resumed through
// the event queue. Keep the completer in a named variable of the awaiting frame: the awaiter
// only points at its state (GCC 12 may destroy a temporary awaiter twice).
template <class T = void> class Completador {
    using Valor = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct Estado {
        std::optional<Valor> valor;
        std::exception_ptr falha;
        bool pronto = false;
        std::coroutine_handle<> espera;
    };

public:
    Completador() : m_estado(std::make_shared<Estado>()) {}

    bool pronto() const { return m_estado->pronto; }

    // The first completion wins; later ones are ignored.
    template <class... A> void concluir(A&&... valor) {
        if (m_estado->pronto)
            return;
        m_estado->valor.emplace(std::forward<A>(valor)...);
        acordar();
    }
    void falhar(std::exception_ptr falha) {
        if (m_estado->pronto)
            return;
        m_estado->falha = std::move(falha);
        acordar();
    }

    struct Espera {
        Estado* e;
        bool await_ready() const noexcept { return e->pronto; }
        void await_suspend(std::coroutine_handle<> h) noexcept { e->espera = h; }
        T await_resume() {
            if (e->falha)
                std::rethrow_exception(e->falha);
            if constexpr (!std::is_void_v<T>)
                return std::move(*e->valor);
        }
    };
    Espera operator co_await() const { return Espera{m_estado.get()}; }

private:
    void acordar() {
        m_estado->pronto = true;
        if (auto h = std::exchange(m_estado->espera, nullptr))
            assincrono_detalhe::retomarDepois(h);
    }

    std::shared_ptr<Estado> m_estado;
};

// What a process wait waits for: leaving the Starting state (started or failed to), or
// the end of the process.
enum class FaseDoProcesso { inicio, fim };

// Waits until the process reaches `fase`, is deleted, or `limite` runs out (a negative
// limit waits without one). True unless the time ran out. Never resumes inside QProcess's
// own signal emission, so the caller may delete the process right away.
QCoro::Task<bool> esperarProcesso(QProcess* processo, FaseDoProcesso fase,
                                  std::chrono::milliseconds limite);

// A race: the first of its sources to fire wins and later ones are ignored. Sources are a
// task's end, a signal, a time limit, or a manual trigger (a cancel). Awaiting the race gives
// the winner's number (the value the source's call returned). A task keeps running after it
// lost, as counted detached work; what it gives is kept in its Desfecho.
class PrimeiroDe {
public:
    template <class T> struct Desfecho {
        std::optional<T> valor;
        std::exception_ptr falha;
        bool acabou = false;
    };

    PrimeiroDe();
    ~PrimeiroDe();
    PrimeiroDe(const PrimeiroDe&) = delete;
    PrimeiroDe& operator=(const PrimeiroDe&) = delete;

    // A task's end, with a value or a failure, as source `numero`.
    template <class T> std::shared_ptr<Desfecho<T>> tarefa(int numero, QCoro::Task<T> t) {
        auto desfecho = std::make_shared<Desfecho<T>>();
        correr(numero, std::move(t), desfecho);
        return desfecho;
    }
    void tarefa(int numero, QCoro::Task<> t);
    // A signal of `emissor`, as source `numero`, while the emitter lives.
    template <class Emissor, class Sinal> void sinal(int numero, const Emissor* emissor, Sinal s) {
        QObject::connect(emissor, s, contexto(), disparador(numero));
    }
    // A time limit, as source `numero`.
    void prazo(int numero, std::chrono::milliseconds limite);
    // Fires source `numero` by hand (a cancel); nothing when the race is decided.
    void disparar(int numero);
    // The winner, or none while undecided.
    std::optional<int> vencedor() const;

    Completador<int>::Espera operator co_await() const;

private:
    struct Estado;
    QObject* contexto() const;
    std::function<void()> disparador(int numero) const;
    template <class T>
    void correr(int numero, QCoro::Task<T> t, std::shared_ptr<Desfecho<T>> desfecho) {
        rodarCorrida(numero, [](QCoro::Task<T> t, std::shared_ptr<Desfecho<T>> d) -> QCoro::Task<> {
            try {
                d->valor.emplace(co_await std::move(t));
            } catch (...) {
                d->falha = std::current_exception();
            }
            d->acabou = true;
        }(std::move(t), std::move(desfecho)));
    }
    void rodarCorrida(int numero, QCoro::Task<> envolta);

    std::shared_ptr<Estado> m_estado;
};
