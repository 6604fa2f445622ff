#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

// Starts a task that nobody awaits. Every exception it throws is caught and written
// to the diagnostic log with `onde` as its area, so no failure vanishes unseen.
void rodarSolto(QCoro::Task<> tarefa, QString onde);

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
