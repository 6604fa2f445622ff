// The Android signing file, android/key.properties, which the project's Gradle build reads.
#include "agente/lojas/lojas.h"

#include "base/diagnostico.h"
#include "nucleo/cofre.h"
#include "plataforma/arquivo_secreto.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

using namespace Qt::Literals::StringLiterals;

namespace {

// Our signing files are four short lines; a bigger file at the path is not one of them.
constexpr qint64 kMaximoDaAssinatura = 64 * 1024;

// The signing files this run wrote, by path, with the SHA-256 of their bytes (never the bytes:
// they hold the password). Only a file found there with those bytes is ever deleted.
QHash<QString, QByteArray>& escritas() {
    static QHash<QString, QByteArray> porCaminho;
    return porCaminho;
}

QString arquivoDaAssinatura(const ProjetoLocal& projeto) {
    return QDir::cleanPath(QFileInfo(projeto.pasta).absoluteFilePath() +
                           u"/android/key.properties"_s);
}

QString guardadoAo(const QString& arquivo) {
    return arquivo + u".tolvendo-antes"_s;
}

// Anything at the name, a dangling link included.
bool haAlgo(const QString& caminho) {
    const QFileInfo info(caminho);
    return info.exists() || info.isSymLink();
}

QByteArray resumo(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Whether the name holds a plain file (no link) whose bytes have this digest.
bool temOResumo(const QString& caminho, const QByteArray& esperado) {
    const QFileInfo info(caminho);
    if (info.isSymLink() || !info.isFile() || info.size() > kMaximoDaAssinatura)
        return false;
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) && resumo(f.readAll()) == esperado;
}

// A value as java.util.Properties reads it back: Gradle builds load the file as ISO-8859-1
// from a stream, so everything outside printable ASCII goes as \uXXXX (UTF-16 units), and
// every escape that would end the line or drop a character is written out.
QString valorDePropriedade(const QString& valor) {
    QString r;
    r.reserve(valor.size() + 8);
    for (qsizetype i = 0; i < valor.size(); ++i) {
        const char16_t c = valor.at(i).unicode();
        switch (c) {
        case u'\\':
            r += u"\\\\"_s;
            break;
        case u'\n':
            r += u"\\n"_s;
            break;
        case u'\r':
            r += u"\\r"_s;
            break;
        case u'\t':
            r += u"\\t"_s;
            break;
        case u' ':
            // Only a leading blank is dropped by the reader.
            r += i == 0 ? u"\\ "_s : u" "_s;
            break;
        default:
            if (c < 0x20 || c > 0x7e)
                r += u"\\u"_s + QString::number(c, 16).toUpper().rightJustified(4, u'0');
            else
                r += QChar(c);
        }
    }
    return r;
}

QByteArray conteudoDaAssinatura(const QString& senha, const QString& alias,
                                const QString& keystore) {
    const QString senhaEscrita = valorDePropriedade(senha);
    return (u"storePassword="_s + senhaEscrita + u"\nkeyPassword="_s + senhaEscrita +
            u"\nkeyAlias="_s + valorDePropriedade(alias) + u"\nstoreFile="_s +
            valorDePropriedade(keystore) + u'\n')
        .toLatin1();
}

} // namespace

QCoro::Task<> Lojas::escreverAssinatura(ProjetoLocal projeto, QString alias, QString keystore) {
    const std::optional<QString> senha = co_await Cofre::ler(u"keystore_senha"_s);
    if (!senha || senha->isEmpty())
        throw ErroLoja(u"sem_credencial"_s, u"keystore"_s);

    const QString arquivo = arquivoDaAssinatura(projeto);
    const QString guardado = guardadoAo(arquivo);
    const QByteArray bytes = conteudoDaAssinatura(*senha, alias, keystore);

    // A file we did not write is the person's own: moved aside, never overwritten. With the
    // aside name taken, an interrupted build left both, and the file at the path is ours.
    bool afastado = false;
    if (haAlgo(arquivo) && !temOResumo(arquivo, escritas().value(arquivo)) && !haAlgo(guardado)) {
        if (!Plataforma::renomearSemSubstituir(arquivo, guardado))
            throw ErroArquivo(u"renomear"_s, guardado + u": já existe"_s);
        afastado = true;
    }
    try {
        Plataforma::gravarSegredo(arquivo, bytes, Plataforma::SeExistir::substituir);
    } catch (...) {
        if (afastado) {
            try {
                Plataforma::renomearSemSubstituir(guardado, arquivo);
            } catch (const std::exception& e) {
                anotarDiagnostico(u"lojas: key.properties não voltou ("_s + textoDoErro(e) + u')');
            }
        }
        throw;
    }
    escritas().insert(arquivo, resumo(bytes));
}

QCoro::Task<> Lojas::apagarAssinatura(ProjetoLocal projeto) {
    const QString arquivo = arquivoDaAssinatura(projeto);
    const QByteArray escrito = escritas().take(arquivo);
    if (escrito.isEmpty())
        co_return;
    if (temOResumo(arquivo, escrito)) {
        if (!QFile::remove(arquivo))
            throw ErroArquivo(u"apagar"_s, arquivo);
    } else if (haAlgo(arquivo)) {
        // Changed since we wrote it: somebody else's now, and the person's old one stays aside.
        anotarDiagnostico(u"lojas: key.properties mudou durante o build e ficou como está"_s);
        co_return;
    }
    const QString guardado = guardadoAo(arquivo);
    if (haAlgo(guardado))
        Plataforma::renomearSemSubstituir(guardado, arquivo);
}
