/*
 * Treats a folder as an application: reads its identity, lists its files in a fixed text form and
 * checks an Ed25519 signature over that text. Signer and verifier must get the same bytes from
 * lista(), so a change to its order, modes or line format invalidates existing signatures.
 * textoDaAssinatura() writes the two-line file that the signature readers split again. Problems
 * come back as none or as a reason, except in extrair(), which throws.
 */
#include "atualizacao/pacote_do_app.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// "info.json" holds three short values; anything far larger is not ours.
constexpr qint64 kTetoDaInfo = 64 * 1024;
// A signature file needs about 106 bytes: 16 digits of id, 88 Base64 characters for a 64-byte
// signature and two line breaks.
constexpr qint64 kTetoDaAssinatura = 4 * 1024;
constexpr int kBytesDaChave = 32;

// The file type is tested before opening, since opening a pipe could block. The read is bounded as
// well, in case the file grows after its size was checked.
std::optional<QByteArray> lerPequeno(const QString& caminho, qint64 teto) {
    QFile f(caminho);
    if (!QFileInfo(caminho).isFile() || !f.open(QIODevice::ReadOnly) || f.size() > teto)
        return std::nullopt;
    return f.read(teto);
}

struct LiberarChave {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct LiberarContexto {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

} // namespace

namespace PacoteDoApp {

bool ehApp(const QString& pasta) {
    return QFileInfo(QDir(pasta).filePath(QString::fromUtf16(arquivoDeInfo))).isFile();
}

std::optional<QString> info(const QString& app, const QString& chave) {
    const std::optional<QByteArray> bytes =
        lerPequeno(QDir(app).filePath(QString::fromUtf16(arquivoDeInfo)), kTetoDaInfo);
    if (!bytes)
        return std::nullopt;
    // Broken JSON, or a top level that is not an object, gives an empty object here and so ends as
    // none.
    const QJsonValue valor = QJsonDocument::fromJson(*bytes).object().value(chave);
    QString texto;
    // With 17 significant digits a build such as 1234567 stays "1234567"; the default of 6 would
    // write it as 1.23457e+06.
    if (valor.isString())
        texto = valor.toString().trimmed();
    else if (valor.isDouble())
        texto = QString::number(valor.toDouble(), 'g', 17);
    if (texto.isEmpty())
        return std::nullopt;
    return texto;
}

void extrair(const QString& pacote, const QString& pasta, const LimitesDoZip& limites) {
    // The first refused entry throws, and the entries unpacked before it are not removed here.
    desempacotarArquivoZip(pacote, pasta, limites,
                           RegrasDoZip{.recusarPuladas = true, .manterExecucao = true});
}

std::optional<QByteArray> lista(const QString& app) {
    const QDir raiz(app);
    struct Linha {
        QByteArray caminho;
        QString arquivo;
        bool executavel;
    };
    QList<Linha> linhas;
    // Hidden brings in dot files, and System brings in broken links and special files, which would
    // otherwise escape the check below. Links are not followed into other folders.
    QDirIterator it(app, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo f = it.fileInfo();
        // A link could point anywhere after signing; a special file has no content to sign.
        if (f.isSymLink() || (!f.isFile() && !f.isDir()))
            return std::nullopt;
        // A folder has no line of its own; it shows only in the paths of its files.
        if (f.isDir())
            continue;
        const QByteArray caminho = raiz.relativeFilePath(f.filePath()).toUtf8();
        // Each file takes one line, so a line break in a name could make one file read as two.
        if (caminho.contains('\n') || caminho.contains('\r'))
            return std::nullopt;
        // The signature cannot cover itself. The whole relative path is compared, so a file of the
        // same name in a subfolder is still listed.
        if (caminho == QString::fromUtf16(arquivoDaAssinatura).toUtf8())
            continue;
        linhas.append({caminho, f.filePath(), f.permissions().testFlag(QFileDevice::ExeOwner)});
    }
    // Directory order differs between file systems; sorting by the UTF-8 bytes gives the same text
    // everywhere.
    std::sort(linhas.begin(), linhas.end(),
              [](const Linha& a, const Linha& b) { return a.caminho < b.caminho; });

    QByteArray texto;
    for (const Linha& l : linhas) {
        QFile f(l.arquivo);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
            return std::nullopt;
        texto += hash.result().toHex() + (l.executavel ? " 755 " : " 644 ") + l.caminho + '\n';
    }
    return texto;
}

QString idDaChave(const QByteArray& chavePublica) {
    return QString::fromLatin1(
        QCryptographicHash::hash(chavePublica, QCryptographicHash::Sha256).toHex().left(16));
}

QByteArray textoDaAssinatura(const QString& id, const QByteArray& assinatura) {
    return id.toLatin1() + '\n' + assinatura.toBase64() + '\n';
}

std::optional<QString> idDaAssinatura(const QString& app) {
    const std::optional<QByteArray> bytes =
        lerPequeno(QDir(app).filePath(QString::fromUtf16(arquivoDaAssinatura)), kTetoDaAssinatura);
    if (!bytes)
        return std::nullopt;
    // An empty file still splits into one empty line, which ends as none below.
    const QString id = QString::fromUtf8(bytes->split('\n').value(0)).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

std::optional<QString> recusaDaAssinatura(const QString& app, const QString& chavePublicaBase64) {
    // Without this option Qt skips invalid characters, and a damaged key could decode to other
    // bytes.
    const auto decodificada = QByteArray::fromBase64Encoding(
        chavePublicaBase64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& chave = decodificada.decoded;
    if (chavePublicaBase64.isEmpty() || !decodificada || chave.size() != kBytesDaChave)
        return u"nenhuma chave fixada"_s;
    const std::optional<QByteArray> bytes =
        lerPequeno(QDir(app).filePath(QString::fromUtf16(arquivoDaAssinatura)), kTetoDaAssinatura);
    if (!bytes)
        return u"sem arquivo de assinatura"_s;
    const QList<QByteArray> linhas = bytes->split('\n');
    const QString id = QString::fromUtf8(linhas.value(0)).trimmed();
    // A matching id proves nothing by itself. It only gives a clearer reason early, before every
    // file is hashed by lista().
    if (id != idDaChave(chave))
        return u"chave "_s + id + u" ≠ "_s + idDaChave(chave);
    const auto lida = QByteArray::fromBase64Encoding(linhas.value(1).trimmed(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& assinatura = lida.decoded;
    if (!lida || assinatura.isEmpty())
        return u"assinatura ilegível"_s;
    const std::optional<QByteArray> texto = lista(app);
    if (!texto)
        return u"a pasta tem link, arquivo especial ou nome com quebra de linha"_s;

    const std::unique_ptr<EVP_PKEY, LiberarChave> publica(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(chave.constData()),
        size_t(chave.size())));
    // Ed25519 does its own hashing, so no digest is named, and the whole text must go in one call
    // instead of in pieces.
    const std::unique_ptr<EVP_MD_CTX, LiberarContexto> contexto(EVP_MD_CTX_new());
    if (!publica || !contexto ||
        EVP_DigestVerifyInit(contexto.get(), nullptr, nullptr, nullptr, publica.get()) != 1)
        return u"chave pública inválida"_s;
    const int ok = EVP_DigestVerify(
        contexto.get(), reinterpret_cast<const unsigned char*>(assinatura.constData()),
        size_t(assinatura.size()), reinterpret_cast<const unsigned char*>(texto->constData()),
        size_t(texto->size()));
    // The result is 1 for a match, 0 for a mismatch and can be negative for other errors, so only
    // 1 may pass.
    if (ok != 1)
        return u"a assinatura não confere com os arquivos"_s;
    return std::nullopt;
}

} // namespace PacoteDoApp
