#include "agente/motor/pasta_do_projeto.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

// By whole path components: "/a/b" holds "/a/b/c", never "/a/bc".
bool dentro(const QString& caminho, const QString& raiz) {
    if (caminho == raiz)
        return true;
    const QString prefixo = raiz.endsWith(u'/') ? raiz : raiz + u'/';
    return caminho.startsWith(prefixo);
}

// Where a clean absolute path really leads: the canonical path of its deepest existing part
// followed by the parts that do not exist yet (which, not existing, hold no links). A dangling
// link gives none.
std::optional<QString> caminhoReal(const QString& limpo) {
    QString atual = limpo;
    QString resto;
    while (true) {
        const QFileInfo fi(atual);
        if (fi.exists()) {
            const QString canonico = fi.canonicalFilePath();
            if (canonico.isEmpty())
                return std::nullopt;
            return QDir::cleanPath(canonico + resto);
        }
        if (fi.isSymLink())
            return std::nullopt;
        const QString pai = fi.path();
        if (pai == atual || fi.fileName().isEmpty())
            return std::nullopt;
        resto = u'/' + fi.fileName() + resto;
        atual = pai;
    }
}

} // namespace

PastaDoProjeto::PastaDoProjeto(QString pasta) : m_pasta(std::move(pasta)) {}

const QString& PastaDoProjeto::real() const {
    if (!m_real)
        m_real = resolver(m_pasta);
    return *m_real;
}

QString PastaDoProjeto::resolver(const QString& pasta) {
    return caminhoReal(QDir::cleanPath(QFileInfo(pasta).absoluteFilePath())).value_or(pasta);
}

std::optional<QString> PastaDoProjeto::arquivoSeguro(const QString& caminho) const {
    if (caminho.isEmpty())
        return std::nullopt;
    const QString pasta = QDir::cleanPath(m_pasta);
    const QString limpo =
        QDir::cleanPath(QDir::isRelativePath(caminho) ? pasta + u'/' + caminho : caminho);

    // By name first: the path itself must name something in the folder or its real path...
    if (!dentro(limpo, pasta) && !dentro(limpo, real()))
        return std::nullopt;
    // ...and then by where it leads, so a link inside the folder cannot reach outside it.
    const auto destino = caminhoReal(limpo);
    if (!destino || !dentro(*destino, real()))
        return std::nullopt;
    return destino;
}
