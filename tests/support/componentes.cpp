/*
 * Decides whether a program can run here and words the reason when it cannot. The checks return an
 * empty string for success, so a caller only has to test whether the reason is empty before
 * choosing between skip and failure.
 */
#include "support/componentes.h"

#include "caminhos_de_teste.h"

#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace Componentes {

QString falta(const QString& programa, const QString& pacote) {
    // A slash anywhere makes it a path, so tools/x is checked against the working folder and never
    // looked up on the PATH.
    const bool achado = programa.contains(u'/')
                            ? QFileInfo(programa).isExecutable()
                            : !QStandardPaths::findExecutable(programa).isEmpty();
    if (achado)
        return {};
    return pacote.isEmpty() ? programa + u" is not installed"_s
                            : u"%1 is not installed (Debian package %2)"_s.arg(programa, pacote);
}

QString faltaOAgente() {
    if (QFileInfo(QStringLiteral(TOLVENDO_TOOLS_BIN) + u"/opencode"_s).isExecutable())
        return {};
    return u"the agent is not installed in tools/ (tools/node_modules/.bin/opencode)"_s;
}

bool pularAusentes() {
    // Nothing but the exact value 1 counts: unset, empty or "true" still fail.
    return qEnvironmentVariable(variavelParaPular) == u"1"_s;
}

QString mensagem(const QString& porque) {
    return u"%1 (./dev installs what the tests need; with %2=1 such a test skips instead)"_s.arg(
        porque, QString::fromLatin1(variavelParaPular));
}

} // namespace Componentes
