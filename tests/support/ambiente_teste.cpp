/*
 * Redirects the process's environment variables into a temporary folder tree and restores them
 * when the fixture is destroyed. Changes go through definir or remover, which have lembrar record
 * the value found beforehand; the destructor then replays that record. The free functions at the
 * end write, read and search files for the tests.
 */
#include "support/ambiente_teste.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;
#include <optional>

AmbienteTeste::AmbienteTeste() {
    // The base folders are made before any variable points at them, since a program given a TMPDIR
    // that does not exist could not write there.
    for (const char* sub : {"casa", "tmp", "dados", "config", "cache", "estado"})
        QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
    definir("HOME", casa());
    definir("XDG_DATA_HOME", raiz() + QStringLiteral("/dados"));
    definir("XDG_CONFIG_HOME", raiz() + QStringLiteral("/config"));
    definir("XDG_CACHE_HOME", raiz() + QStringLiteral("/cache"));
    definir("XDG_STATE_HOME", raiz() + QStringLiteral("/estado"));
    definir("TMPDIR", tmp());
    remover("TOLVENDO_URL");
    // A session bus that does not exist: the credential vault then finds no keychain, as in
    // CI, and no test can write to the real one of the person running it.
    definir("DBUS_SESSION_BUS_ADDRESS", u"unix:path="_s + raiz() + u"/sem-barramento"_s);
}

AmbienteTeste::~AmbienteTeste() {
    for (auto it = m_antes.cbegin(); it != m_antes.cend(); ++it) {
        // An empty optional means the variable was absent, so it is unset again; setting it to an
        // empty value would leave it defined.
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

QString AmbienteTeste::casa() const {
    return raiz() + QStringLiteral("/casa");
}
QString AmbienteTeste::suporte() const {
    return raiz() + QStringLiteral("/dados/Tolvendo");
}
QString AmbienteTeste::tmp() const {
    return raiz() + QStringLiteral("/tmp");
}

void AmbienteTeste::lembrar(const char* nome) {
    const QByteArray chave(nome);
    // Only the first value seen is kept. After HOME goes from A to B and then to C, the record
    // still says A; overwriting it would restore B.
    if (m_antes.contains(chave))
        return;
    m_antes.insert(chave,
                   qEnvironmentVariableIsSet(nome) ? std::optional(qgetenv(nome)) : std::nullopt);
}

void AmbienteTeste::definir(const char* nome, const QString& valor) {
    lembrar(nome);
    qputenv(nome, valor.toUtf8());
}

void AmbienteTeste::remover(const char* nome) {
    lembrar(nome);
    qunsetenv(nome);
}

void escreverArquivo(const QString& caminho, const QByteArray& conteudo, bool executavel) {
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(caminho));
    f.write(conteudo);
    f.close();
    if (executavel)
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

QByteArray lerArquivo(const QString& caminho) {
    QFile f(caminho);
    // A file that cannot be opened reads as empty, so callers cannot tell it from one with no
    // content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString arquivoQueContem(const QString& pasta, const QByteArray& bytes) {
    QDirIterator it(pasta, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString caminho = it.next();
        if (lerArquivo(caminho).contains(bytes))
            return caminho;
    }
    return {};
}
