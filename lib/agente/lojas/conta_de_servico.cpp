#include "agente/lojas/conta_de_servico.h"

#include "agente/lojas/erro_loja.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

using namespace Qt::Literals::StringLiterals;

namespace {

[[noreturn]] void recusarCredencial(const QString& razao) {
    // OpenSSL's queue may hold words about the key; nobody else should read them later.
    ERR_clear_error();
    throw ErroLoja(u"sem_credencial"_s, razao);
}

// Without a callback OpenSSL would ask for the password of an encrypted key on the terminal.
int semSenha(char*, int, int, void*) {
    return 0;
}

QString textoObrigatorio(const QJsonObject& json, const QString& campo) {
    const QString valor = json.value(campo).toString();
    if (valor.isEmpty())
        recusarCredencial(u"campo "_s + campo);
    return valor;
}

// Copies the PEM into a buffer that is wiped once parsed.
std::shared_ptr<evp_pkey_st> lerChaveRsa(const QString& pem) {
    QByteArray bytes = pem.toUtf8();
    BIO* bio = BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size()));
    EVP_PKEY* chave = bio ? PEM_read_bio_PrivateKey(bio, nullptr, semSenha, nullptr) : nullptr;
    BIO_free(bio);
    // Decoders tried on the way may leave entries even when one of them succeeded.
    ERR_clear_error();
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    std::shared_ptr<evp_pkey_st> r(chave, EVP_PKEY_free);
    // RS256 takes a plain RSA key; RSA-PSS keys, EC and Ed25519 keys cannot sign it.
    if (!r || EVP_PKEY_get_base_id(r.get()) != EVP_PKEY_RSA)
        recusarCredencial(u"chave"_s);
    return r;
}

} // namespace

ContaDeServico ContaDeServico::deTexto(const QString& texto) {
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(texto.toUtf8(), &erro);
    if (erro.error != QJsonParseError::NoError || !doc.isObject())
        recusarCredencial(u"JSON inválido"_s);
    const QJsonObject json = doc.object();
    if (json.value(u"type"_s).toString() != u"service_account"_s)
        recusarCredencial(u"type"_s);
    ContaDeServico conta;
    textoObrigatorio(json, u"client_id"_s);
    conta.m_email = textoObrigatorio(json, u"client_email"_s);
    conta.m_chave = lerChaveRsa(textoObrigatorio(json, u"private_key"_s));
    return conta;
}

QByteArray ContaDeServico::assinar(const QByteArray& dados) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t tamanho = 0;
    const auto* entrada = reinterpret_cast<const unsigned char*>(dados.constData());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, m_chave.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &tamanho, entrada, dados.size()) != 1)
        recusarCredencial(u"chave"_s);
    QByteArray assinatura(static_cast<qsizetype>(tamanho), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(assinatura.data()), &tamanho,
                       entrada, dados.size()) != 1)
        recusarCredencial(u"chave"_s);
    assinatura.truncate(static_cast<qsizetype>(tamanho));
    return assinatura;
}
