#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

class QDebug;
class QRegularExpression;

// A version number: up to three numbers and a build number, 0 where absent (build 0 means
// none). Immutable. Two versions whose three numbers match are the same version for the
// update decision unless both carry a build; equality still tells all four numbers apart.
class Versao {
public:
    constexpr Versao() = default;
    constexpr explicit Versao(qint64 maior, qint64 menor = 0, qint64 patch = 0, qint64 build = 0)
        : m_maior(maior), m_menor(menor), m_patch(patch), m_build(build) {}

    // "1.2.3", "v1.2", "1.2.3+45", "1.2.3-45", blanks around allowed; none for any other
    // text. A number too long for 64 bits reads as 0.
    static std::optional<Versao> doTexto(const std::optional<QString>& texto);

    qint64 maior() const { return m_maior; }
    qint64 menor() const { return m_menor; }
    qint64 patch() const { return m_patch; }
    qint64 build() const { return m_build; }

    // Always three numbers ("1.2.0"): the form shown to the person.
    QString texto() const;
    // `texto`, then "+" and the build when there is one ("1.4.0+37"): the form that is
    // logged, stored, sent with events and used in file names. Also the text form.
    QString completa() const;

    // Numeric, number by number; builds count only when both versions have one.
    bool maisNovaQue(const Versao& outra) const;

    bool operator==(const Versao&) const = default;

private:
    static const QRegularExpression& _formato();

    qint64 m_maior = 0;
    qint64 m_menor = 0;
    qint64 m_patch = 0;
    qint64 m_build = 0;
};

size_t qHash(const Versao& v, size_t seed = 0) noexcept;
QDebug operator<<(QDebug d, const Versao& v);
