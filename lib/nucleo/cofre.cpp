#include "nucleo/cofre.h"

#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/nomes.h"

#include <QHash>
#include <QTimer>

#include <qt6keychain/keychain.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QHash<QString, QString> g_naMemoria;
bool g_volatil = false;
std::optional<ErroCofre> g_ultimoErro;

struct Resultado {
    bool ok = false;
    QKeychain::Error erro = QKeychain::OtherError;
    QString texto; // the store's message, or the secret of a read
};

// The store's error names, for the diagnostic text; "OtherError" first, for a value that
// a newer QtKeychain may add.
QString nomeDoErro(QKeychain::Error e) {
    static const TabelaDeNomes<QKeychain::Error> nomes{
        {QKeychain::OtherError, u"OtherError"_s},
        {QKeychain::NoError, u"NoError"_s},
        {QKeychain::EntryNotFound, u"EntryNotFound"_s},
        {QKeychain::CouldNotDeleteEntry, u"CouldNotDeleteEntry"_s},
        {QKeychain::AccessDeniedByUser, u"AccessDeniedByUser"_s},
        {QKeychain::AccessDenied, u"AccessDenied"_s},
        {QKeychain::NoBackendAvailable, u"NoBackendAvailable"_s},
        {QKeychain::NotImplemented, u"NotImplemented"_s},
    };
    return nomes.nome(e);
}

// Runs one job of the credential store within the time limit. A job that outlives the
// limit is left to finish (and delete itself) on its own; nobody reads it any more. The job's
// outcome is read inside its finished signal (it deletes itself afterwards), and the caller is
// resumed from the event queue: awaiting the signal directly now and then never resumed the
// caller although the job had finished, which left a read waiting for good.
template <class Job, class Preparar>
QCoro::Task<Resultado> rodar(QString chave, Preparar preparar) {
    auto* job = new Job(Cofre::servico());
    job->setAutoDelete(true);
    // Never let QtKeychain keep a secret in a plain settings file.
    job->setInsecureFallback(false);
    job->setKey(chave);
    preparar(*job);
    auto r = std::make_shared<Resultado>();
    Completador<bool> fim;
    QTimer limite;
    limite.setSingleShot(true);
    QObject::connect(&limite, &QTimer::timeout, [fim]() mutable { fim.concluir(false); });
    QObject::connect(job, &QKeychain::Job::finished, job, [job, r, fim]() mutable {
        r->erro = job->error();
        r->ok = r->erro == QKeychain::NoError;
        if (!r->ok) // the message alone is often just "Unknown error"
            r->texto = u"%1 (%2)"_s.arg(job->errorString(), nomeDoErro(r->erro));
        else if constexpr (std::is_same_v<Job, QKeychain::ReadPasswordJob>)
            r->texto = job->textData();
        fim.concluir(true);
    });
    limite.start(costuras().limiteDoCofre);
    job->start();
    if (!co_await fim) {
        Resultado semResposta;
        semResposta.texto = u"sem resposta do cofre do sistema"_s;
        co_return semResposta;
    }
    co_return *r;
}

} // namespace

ErroCofre::ErroCofre(QString chave, QString erro)
    : Erro(u"cofre"_s, u"%1: %2"_s.arg(chave, erro)), m_chave(std::move(chave)),
      m_erro(std::move(erro)) {}

QString ErroCofre::texto() const {
    return u"ErroCofre(%1): %2"_s.arg(m_chave, m_erro);
}

QString Cofre::servico() {
    return u"Tolvendo"_s;
}

QString Cofre::chaveDoItem(const QString& nome) {
    return u"cofre_"_s + nome;
}

bool Cofre::volatil() {
    if (const auto& forcado = costuras().cofreVolatil)
        return *forcado;
    return g_volatil;
}

std::optional<ErroCofre> Cofre::ultimoErro() {
    return g_ultimoErro;
}

QCoro::Task<> Cofre::gravar(QString nome, QString valor) {
    // Memory takes the value before the store is asked: a read made while the write is
    // pending already sees it, and an apagar made meanwhile is not undone when it ends.
    g_naMemoria.insert(nome, valor);
    // The preparation is named before the statement that awaits (GCC 12 destroys a lambda
    // made there twice); so below.
    const auto comValor = [&valor](QKeychain::WritePasswordJob& job) { job.setTextData(valor); };
    const Resultado r = co_await rodar<QKeychain::WritePasswordJob>(chaveDoItem(nome), comValor);
    if (!r.ok) {
        g_volatil = true;
        g_ultimoErro = ErroCofre(nome, r.texto);
    }
}

QCoro::Task<std::optional<QString>> Cofre::ler(QString nome) {
    if (const auto it = g_naMemoria.constFind(nome); it != g_naMemoria.cend())
        co_return *it;
    const auto nada = [](auto&) {};
    const Resultado r = co_await rodar<QKeychain::ReadPasswordJob>(chaveDoItem(nome), nada);
    if (!r.ok)
        co_return std::nullopt; // missing and failing look alike to the caller
    co_return r.texto;
}

QCoro::Task<bool> Cofre::tem(QString nome) {
    co_return (co_await ler(std::move(nome))).has_value();
}

QCoro::Task<> Cofre::apagar(QString nome) {
    g_naMemoria.remove(nome);
    const auto nada = [](auto&) {};
    co_await rodar<QKeychain::DeletePasswordJob>(chaveDoItem(nome), nada);
}
