/*
 * Turns a failure into text: code and detail are joined for what() and for diagnostic lines, and
 * the class name is taken from run-time type information.
 */
#include "base/erro.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

Erro::Erro(QString codigo, QString detalhe)
    : m_codigo(std::move(codigo)), m_detalhe(std::move(detalhe)) {}

const char* Erro::what() const noexcept {
    // Built on the first call and kept in the object, because the returned pointer must stay valid
    // after this returns.
    if (m_what.isEmpty())
        m_what =
            (m_detalhe.isEmpty() ? m_codigo : m_codigo + QStringLiteral(": ") + m_detalhe).toUtf8();
    return m_what.constData();
}

QString textoDoErro(const std::exception& e) {
    if (auto* erro = dynamic_cast<const Erro*>(&e)) {
        return erro->detalhe().isEmpty() ? erro->codigo()
                                         : erro->codigo() + QStringLiteral(": ") + erro->detalhe();
    }
    return QString::fromUtf8(e.what());
}

QString Erro::nomeDoTipo() const {
    // The demangled dynamic type: every subclass names itself without repeating its name.
    const char* cru = typeid(*this).name();
    int estado = 0;
    // __cxa_demangle allocates its result with malloc, so it is released with free.
    std::unique_ptr<char, decltype(&std::free)> nome(
        abi::__cxa_demangle(cru, nullptr, nullptr, &estado), &std::free);
    return QString::fromUtf8(estado == 0 && nome ? nome.get() : cru);
}
