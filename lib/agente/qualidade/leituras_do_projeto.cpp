// The quality ladder's reads of the project folder, also used before every prompt.
#include "agente/qualidade/controle_de_qualidade.h"

#include "plataforma/arquivo_confinado.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Lists a folder's files and folders, never a link (nor anything else); an unlistable folder
// gives nothing. Entries in code-unit order of their names. Hidden entries are never wanted.
QFileInfoList entradas(const QString& pasta) {
    QFileInfoList lista = QDir(pasta).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
    lista.removeIf([](const QFileInfo& i) { return i.isSymLink() || !(i.isFile() || i.isDir()); });
    std::sort(lista.begin(), lista.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });
    return lista;
}

// Dependencies, build output and our own files: never shown to the agent as the project's.
bool foraDaArvore(const QString& nome) {
    static const QSet<QString> nomes{u"node_modules"_s,      u"dist"_s,      u"build"_s,
                                     u"package-lock.json"_s, u"AGENTS.md"_s, u"Pods"_s,
                                     u"DerivedData"_s};
    return nome.startsWith(u'.') || nomes.contains(nome);
}

void andarNaArvore(const QString& pasta, const QString& prefixo, QStringList& linhas,
                   qsizetype& resto) {
    for (const QFileInfo& i : entradas(pasta)) {
        const QString nome = i.fileName();
        if (foraDaArvore(nome))
            continue;
        const QString relativo = prefixo + nome;
        if (i.isDir()) {
            andarNaArvore(i.filePath(), relativo + u'/', linhas, resto);
        } else if (linhas.size() < ControleDeQualidade::linhasDaArvore) {
            linhas << u"%1 (%2 B)"_s.arg(relativo).arg(i.size());
        } else {
            ++resto;
        }
    }
}

// Tests, tool settings and our own memory files are not the app's source.
bool foraDaFonte(const QString& nome, bool naRaiz) {
    static const QSet<QString> nomes{u"node_modules"_s,      u"dist"_s,     u"build"_s, u"testes"_s,
                                     u"package-lock.json"_s, u"AGENTS.md"_s};
    return nome.startsWith(u'.') || nomes.contains(nome) || nome.startsWith(u"vitest."_s) ||
           (naRaiz && (nome == u"NOTAS.md" || nome == u"CLAUDE.md"));
}

bool ehFonte(const QString& nome) {
    static const QSet<QString> extensoes{u"tsx"_s, u"ts"_s,   u"jsx"_s,  u"js"_s,
                                         u"css"_s, u"html"_s, u"json"_s, u"md"_s};
    const qsizetype ponto = nome.lastIndexOf(u'.');
    return ponto >= 0 && extensoes.contains(nome.mid(ponto + 1).toLower());
}

void andarNaFonte(const QString& pasta, const QString& prefixo, QStringList& arquivos) {
    for (const QFileInfo& i : entradas(pasta)) {
        const QString nome = i.fileName();
        if (foraDaFonte(nome, prefixo.isEmpty()))
            continue;
        if (i.isDir())
            andarNaFonte(i.filePath(), prefixo + nome + u'/', arquivos);
        else if (ehFonte(nome))
            arquivos << prefixo + nome;
    }
}

// The app's root component first, then its components and libraries, then the rest of src/.
int peso(const QString& caminho) {
    static const QRegularExpression raiz(u"^src/app\\."_s,
                                         QRegularExpression::CaseInsensitiveOption);
    if (raiz.match(caminho).hasMatch())
        return 0;
    if (caminho.startsWith(u"src/components/"_s) || caminho.startsWith(u"src/lib/"_s))
        return 1;
    if (caminho.startsWith(u"src/"_s))
        return 2;
    return 3;
}

// The text of a file beneath the project folder, or none when it cannot be read.
std::optional<QString> lerTexto(const QString& pasta, const QString& relativo) {
    try {
        return QString::fromUtf8(Plataforma::lerConfinado(pasta, relativo));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The file's text when it is valid UTF-8 beneath the project folder, else none.
std::optional<QString> lerUtf8(const QString& pasta, const QString& relativo) {
    QByteArray bytes;
    try {
        bytes = Plataforma::lerConfinado(pasta, relativo);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString texto = utf8(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return texto;
}

// The snapshot in the order of arquivosDaFonte (path, digest), which QMap does not keep.
QList<QPair<QString, QString>> retratoEmOrdem(const QString& pasta) {
    QList<QPair<QString, QString>> retrato;
    for (const QString& relativo :
         ControleDeQualidade::arquivosDaFonte(pasta, ControleDeQualidade::arquivosNoRetrato)) {
        try {
            const QByteArray bytes = Plataforma::lerConfinado(pasta, relativo);
            retrato.append(
                {relativo,
                 QString::fromLatin1(
                     QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())});
        } catch (const std::exception&) {
            // Left out: a change to it cannot be told, which is harmless.
        }
    }
    return retrato;
}

// Whatever is at the path, a link included (dangling or not).
bool haAlgoEm(const QString& caminho) {
    const QFileInfo i(caminho);
    return i.exists() || i.isSymLink();
}

} // namespace

QString ControleDeQualidade::arvore(const QString& pasta) {
    QStringList linhas;
    qsizetype resto = 0;
    andarNaArvore(pasta, QString(), linhas, resto);
    if (resto > 0)
        linhas << u"… and %1 more files"_s.arg(resto);
    return linhas.join(u'\n');
}

ControleDeQualidade::ArquivoDeMemoria ControleDeQualidade::arquivoDeMemoria(const QString& pasta) {
    // The names other tools give their memory files, ours last: the person's own comes first.
    static const QStringList nomes{u"CLAUDE.md"_s, u"AGENTS.md"_s, u".claude/CLAUDE.md"_s,
                                   u"MEMORY.md"_s, u"GEMINI.md"_s, u"CONVENTIONS.md"_s,
                                   u"NOTAS.md"_s};
    for (const QString& nome : nomes) {
        const std::optional<QString> texto = lerTexto(pasta, nome);
        if (!texto || texto->trimmed().isEmpty())
            continue;
        const bool proprio =
            nome == u"NOTAS.md" || QStringView(*texto).trimmed().startsWith(marcaDaMemoria);
        return {true, proprio, nome};
    }
    return {};
}

QString ControleDeQualidade::lerNotas(const QString& pasta) {
    return lerTexto(pasta, u"NOTAS.md"_s).value_or(QString()).trimmed().left(tamanhoDasNotas);
}

QString ControleDeQualidade::notaDaMemoria(const QString& notas) {
    return u"\n\n[Platform note] Project notes (NOTAS.md, rewritten at the end of every earlier "
           u"job: the memory of this app). Use them to go straight to the files this request "
           u"touches instead of reading the whole project. The code is the source of truth: if "
           u"the notes disagree with it, trust the code. Do not edit NOTAS.md yourself; the "
           u"platform asks you to update it at the end.\n<<<\n"_s +
           notas + u"\n>>>"_s;
}

QString ControleDeQualidade::notaDoArquivo(const QString& nome) {
    return u"\n\n[Platform note] Project memory lives in "_s + nome +
           u" (it is in your instructions). The code is the source of truth. Do not edit "_s +
           nome + u" yourself; the platform updates it at the end."_s;
}

ControleDeQualidade::Retrato ControleDeQualidade::retratoDaFonte(const QString& pasta) {
    Retrato retrato;
    for (const auto& [relativo, digest] : retratoEmOrdem(pasta))
        retrato.insert(relativo, digest);
    return retrato;
}

QStringList ControleDeQualidade::arquivosDaFonte(const QString& pasta, qsizetype n) {
    QStringList arquivos;
    andarNaFonte(pasta, QString(), arquivos);
    std::sort(arquivos.begin(), arquivos.end(), [](const QString& a, const QString& b) {
        const int pa = peso(a);
        const int pb = peso(b);
        return pa != pb ? pa < pb : a < b;
    });
    return arquivos.mid(0, std::max<qsizetype>(0, n));
}

QCoro::Task<> ControleDeQualidade::garantirIgnore(QString pasta) {
    try {
        if (!haAlgoEm(pasta + u"/.ignore"_s) && haAlgoEm(pasta + u"/package.json"_s))
            Plataforma::gravarConfinado(pasta, u".ignore"_s,
                                        "node_modules/\ndist/\npackage-lock.json\n");
    } catch (const std::exception&) {
        // Only a help for the agent's searches.
    }
    co_return;
}

QString ControleDeQualidade::fonteDoProjeto(const QString& pasta, qsizetype limite,
                                            const std::optional<QSet<QString>>& so) {
    constexpr qsizetype arquivosNaFonte = 40;
    // A light review picks its files among more of them: a changed file may rank low.
    QStringList arquivos = arquivosDaFonte(pasta, so ? 200 : arquivosNaFonte);
    if (so)
        arquivos.removeIf([&](const QString& a) { return !so->contains(a); });
    QString fonte;
    qsizetype usado = 0; // file text only: the headers do not count against the budget
    for (const QString& relativo : arquivos.mid(0, arquivosNaFonte)) {
        if (usado >= limite)
            break;
        const std::optional<QString> texto = lerUtf8(pasta, relativo);
        if (!texto)
            continue;
        const QString parte = texto->left(limite - usado);
        usado += parte.size();
        fonte += u"===== "_s + relativo + u'\n' + parte + u'\n';
    }
    return fonte;
}

std::optional<EscopoLeve> ControleDeQualidade::escopoLeve(const QString& pasta,
                                                          const Retrato& antes, qsizetype limite) {
    if (antes.isEmpty())
        return std::nullopt;
    EscopoLeve escopo;
    QSet<QString> agora;
    for (const auto& [relativo, digest] : retratoEmOrdem(pasta)) {
        escopo.todos << relativo;
        agora.insert(relativo);
        if (antes.value(relativo) != digest) {
            escopo.alterados << relativo;
            escopo.mudados.insert(relativo);
        }
    }
    for (auto it = antes.cbegin(); it != antes.cend(); ++it)
        if (!agora.contains(it.key()))
            escopo.apagados << it.key();
    if (escopo.alterados.size() + escopo.apagados.size() > limite)
        return std::nullopt;
    return escopo;
}

bool ControleDeQualidade::temBuildWeb(const QString& pasta) {
    QByteArray bytes;
    try {
        bytes = Plataforma::lerConfinado(pasta, u"package.json"_s);
    } catch (const std::exception&) {
        return false;
    }
    const QJsonValue scripts = QJsonDocument::fromJson(bytes).object().value(u"scripts"_s);
    return scripts.isObject() && scripts.toObject().value(u"build"_s).isString();
}
