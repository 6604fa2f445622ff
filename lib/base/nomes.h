#pragma once

#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

// One table per enum between its values and the names stored in files, sent to peers or
// shown in logs; both directions read the same table. Keep it in a function-local static:
//     static const TabelaDeNomes<Cor> nomes{{Cor::azul, u"azul"_s}, {Cor::verde, u"verde"_s}};
template <class E> class TabelaDeNomes {
public:
    TabelaDeNomes(std::initializer_list<std::pair<E, QString>> pares) : m_pares(pares) {}

    // The value's name; the first entry's name for a value not in the table.
    QString nome(E valor) const {
        for (const auto& [v, n] : m_pares)
            if (v == valor)
                return n;
        return m_pares.isEmpty() ? QString() : m_pares.first().second;
    }
    // The value of a stored name, or none.
    std::optional<E> valor(QStringView nome) const {
        for (const auto& [v, n] : m_pares)
            if (n == nome)
                return v;
        return std::nullopt;
    }

private:
    QList<std::pair<E, QString>> m_pares;
};
