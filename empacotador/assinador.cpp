/*
 * Creates Ed25519 signing keys and turns an installed application folder into a signed zip,
 * reported with its SHA-256 and size. The private key is PEM on disk and an owning EVP_PKEY in
 * memory; the public half leaves as 32 raw bytes, in Base64 for callers and as input to the key id
 * stored beside the signature. Packing has a fixed order: sign the folder, zip it, hash the zip.
 * No state is kept between calls, and the failures detected here are thrown as Erro.
 */
#include "assinador.h"

#include "atualizacao/pacote_do_app.h"
#include "base/arquivos.h"
#include "base/erro.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

struct LiberarChave {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct LiberarContexto {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct LiberarBio {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Chave = std::unique_ptr<EVP_PKEY, LiberarChave>;

[[noreturn]] void falhar(const QString& detalhe) {
    throw Erro(u"empacotar"_s, detalhe);
}

Chave lerPrivada(const QString& arquivo) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        falhar(arquivo + u": "_s + f.errorString());
    const QByteArray pem = f.readAll();
    // The BIO reads straight from pem's buffer without copying it, so pem is declared first and
    // outlives it.
    const std::unique_ptr<BIO, LiberarBio> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    // With no callback given, OpenSSL's default one asks for the passphrase on the terminal if the
    // PEM is encrypted.
    Chave chave(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!chave || EVP_PKEY_get_id(chave.get()) != EVP_PKEY_ED25519)
        falhar(arquivo + u": não é uma chave privada Ed25519 em PEM"_s);
    return chave;
}

QByteArray publicaCrua(EVP_PKEY* chave) {
    QByteArray bytes(32, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written, which must
    // be 32 for Ed25519.
    size_t tamanho = size_t(bytes.size());
    if (EVP_PKEY_get_raw_public_key(chave, reinterpret_cast<unsigned char*>(bytes.data()),
                                    &tamanho) != 1 ||
        tamanho != 32)
        falhar(u"chave pública ilegível"_s);
    return bytes;
}

} // namespace

namespace Empacotador {

QString novaChave(const QString& arquivoPrivado) {
    if (QFileInfo::exists(arquivoPrivado))
        falhar(arquivoPrivado + u" já existe"_s);
    const Chave chave(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!chave)
        falhar(u"não consegui gerar a chave"_s);
    const std::unique_ptr<BIO, LiberarBio> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), chave.get(), nullptr, nullptr, 0, nullptr,
                                         nullptr) != 1)
        falhar(u"não consegui escrever a chave"_s);
    char* dados = nullptr;
    // dados points into memory the BIO owns, so the bytes are copied into a QByteArray while bio
    // is still alive.
    const long tamanho = BIO_get_mem_data(bio.get(), &dados);
    gravarInteiro(arquivoPrivado, QByteArray(dados, qsizetype(tamanho)), Sigilo::segredo);
    return QString::fromLatin1(publicaCrua(chave.get()).toBase64());
}

QString chavePublicaDe(const QString& arquivoPrivado) {
    return QString::fromLatin1(publicaCrua(lerPrivada(arquivoPrivado).get()).toBase64());
}

void assinar(const QString& app, const QString& arquivoPrivado) {
    if (!PacoteDoApp::ehApp(app))
        falhar(app + u" não tem info.json: não é uma pasta instalada"_s);
    const Chave chave = lerPrivada(arquivoPrivado);
    const std::optional<QByteArray> texto = PacoteDoApp::lista(app);
    if (!texto)
        falhar(app + u": a pasta tem link, arquivo especial ou nome com quebra de linha"_s);
    const std::unique_ptr<EVP_MD_CTX, LiberarContexto> contexto(EVP_MD_CTX_new());
    size_t tamanho = 0;
    const auto* dados = reinterpret_cast<const unsigned char*>(texto->constData());
    // Ed25519 does its own hashing: no digest is named, and the whole list goes in one call
    // instead of updates. The null output here asks for the signature's size, 64 bytes for this
    // key type.
    if (!contexto ||
        EVP_DigestSignInit(contexto.get(), nullptr, nullptr, nullptr, chave.get()) != 1 ||
        EVP_DigestSign(contexto.get(), nullptr, &tamanho, dados, size_t(texto->size())) != 1)
        falhar(u"não consegui assinar"_s);
    QByteArray assinatura(qsizetype(tamanho), '\0');
    if (EVP_DigestSign(contexto.get(), reinterpret_cast<unsigned char*>(assinatura.data()),
                       &tamanho, dados, size_t(texto->size())) != 1)
        falhar(u"não consegui assinar"_s);
    // The signing call sets tamanho again, to the length really written.
    assinatura.truncate(qsizetype(tamanho));
    const QString id = PacoteDoApp::idDaChave(publicaCrua(chave.get()));
    gravarInteiro(QDir(app).filePath(QString::fromUtf16(PacoteDoApp::arquivoDaAssinatura)),
                  PacoteDoApp::textoDaAssinatura(id, assinatura));
}

PacoteFeito empacotar(const QString& app, const QString& arquivoPrivado, const QString& zip) {
    // Signing comes first because it writes its file into the folder that is zipped next.
    assinar(app, arquivoPrivado);
    zipDaPasta(app, QString::fromUtf16(PacoteDoApp::pastaDoApp), zip);
    QFile f(zip);
    // The finished zip is read back from disk, so the digest covers the file as written.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        falhar(zip + u": "_s + f.errorString());
    return {QString::fromLatin1(hash.result().toHex()), f.size()};
}

} // namespace Empacotador
