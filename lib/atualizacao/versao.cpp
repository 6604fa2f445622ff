/*
 * Reads version texts into four numbers, compares them and writes them back. What completa()
 * writes for a version that was read, doTexto() reads back as an equal one.
 */
#include "atualizacao/versao.h"

#include <QDebug>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

const QRegularExpression& Versao::_formato() {
    // Any part after the first may be missing: "1.2+7" gives 1, 2, patch 0 and build 7. A fourth
    // dotted number does not match.
    static const QRegularExpression formato(
        uR"(^[vV]?(\d+)(?:\.(\d+))?(?:\.(\d+))?(?:[+\-]?(\d+))?$)"_s);
    return formato;
}

std::optional<Versao> Versao::doTexto(const std::optional<QString>& texto) {
    if (!texto)
        return std::nullopt;
    const QRegularExpressionMatch m = _formato().match(texto->trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    auto numero = [&m](int grupo) -> qint64 {
        bool ok = false;
        const qint64 n = m.capturedView(grupo).toLongLong(&ok, 10);
        return ok ? n : 0;
    };
    return Versao(numero(1), numero(2), numero(3), numero(4));
}

QString Versao::texto() const {
    return u"%1.%2.%3"_s.arg(m_maior).arg(m_menor).arg(m_patch);
}

QString Versao::completa() const {
    return m_build > 0 ? texto() + u'+' + QString::number(m_build) : texto();
}

bool Versao::maisNovaQue(const Versao& outra) const {
    if (m_maior != outra.m_maior)
        return m_maior > outra.m_maior;
    if (m_menor != outra.m_menor)
        return m_menor > outra.m_menor;
    if (m_patch != outra.m_patch)
        return m_patch > outra.m_patch;
    // 1.4.0+38 is newer than 1.4.0+37, but neither is newer than plain 1.4.0 or older than it.
    // This is therefore no ordering to sort by.
    return m_build > 0 && outra.m_build > 0 && m_build > outra.m_build;
}

size_t qHash(const Versao& v, size_t seed) noexcept {
    return qHashMulti(seed, v.maior(), v.menor(), v.patch(), v.build());
}

QDebug operator<<(QDebug d, const Versao& v) {
    QDebugStateSaver guarda(d);
    d.noquote() << v.completa();
    return d;
}
