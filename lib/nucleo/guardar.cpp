#include "nucleo/guardar.h"

#include "base/diagnostico.h"
#include "base/erro.h"

#include <QHash>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every stored value, loaded when the store opens and the one source for reads. The file
// is only its copy: QSettings forgets values whose write failed, and its error status,
// once set, never clears, so each write uses a fresh QSettings and rewrites the whole set.
std::optional<QHash<QString, QVariant>> g_valores;

QHash<QString, QVariant>& abrir() {
    if (!g_valores) {
        QHash<QString, QVariant> valores;
        QSettings arquivo(Guardar::caminho(), QSettings::IniFormat);
        // A file that cannot be read or parsed counts as empty; the next write replaces it.
        if (arquivo.status() == QSettings::NoError) {
            for (const QString& chave : arquivo.allKeys())
                valores.insert(chave, arquivo.value(chave));
        }
        g_valores = std::move(valores);
    }
    return *g_valores;
}

std::optional<QVariant> valorJa(const QString& chave) {
    if (!g_valores)
        return std::nullopt;
    const auto it = g_valores->constFind(chave);
    if (it == g_valores->cend())
        return std::nullopt;
    return *it;
}

// A value read back from the file is always text; one set in this run keeps its type.
std::optional<bool> comoBooleano(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString t = v.toString();
    if (t == u"true"_s)
        return true;
    if (t == u"false"_s)
        return false;
    return std::nullopt;
}

std::optional<qint64> comoNumero(const QVariant& v) {
    bool ok = false;
    const qint64 n = v.toString().toLongLong(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

QCoro::Task<> persistir(QString chave) {
    const auto& valores = abrir();
    QSettings arquivo(Guardar::caminho(), QSettings::IniFormat);
    arquivo.clear();
    for (auto it = valores.cbegin(); it != valores.cend(); ++it)
        arquivo.setValue(it.key(), it.value());
    arquivo.sync();
    // FormatError only says that the old file was unreadable; the write itself went through.
    if (arquivo.status() != QSettings::AccessError)
        co_return;
    anotarDiagnostico(
        u"guardar: não foi possível gravar \"%1\" em %2"_s.arg(chave, arquivo.fileName()));
    throw ErroArquivo(u"preferencias"_s, arquivo.fileName());
}

QCoro::Task<> definir(QString chave, QVariant valor) {
    abrir().insert(chave, std::move(valor));
    co_await persistir(std::move(chave));
}

} // namespace

QString Guardar::caminho() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/Tolvendo/preferencias.ini"_s;
}

QCoro::Task<> Guardar::iniciar() {
    abrirJa();
    co_return;
}

void Guardar::abrirJa() {
    abrir();
}

bool Guardar::aberto() {
    return g_valores.has_value();
}

void Guardar::fechar() {
    g_valores.reset();
}

QString Guardar::texto(const QString& chave, const QString& padrao) {
    return lerTextoJa(chave).value_or(padrao);
}

qint64 Guardar::numero(const QString& chave, qint64 padrao) {
    return lerNumero(chave).value_or(padrao);
}

bool Guardar::booleano(const QString& chave, bool padrao) {
    const auto v = valorJa(chave);
    return v ? comoBooleano(*v).value_or(padrao) : padrao;
}

std::optional<QString> Guardar::lerTextoJa(const QString& chave) {
    const auto v = valorJa(chave);
    return v ? std::optional(v->toString()) : std::nullopt;
}

std::optional<qint64> Guardar::lerNumero(const QString& chave) {
    const auto v = valorJa(chave);
    return v ? comoNumero(*v) : std::nullopt;
}

bool Guardar::lerBooleano(const QString& chave) {
    return booleano(chave, true);
}

QCoro::Task<std::optional<QString>> Guardar::lerTexto(QString chave) {
    co_await iniciar();
    co_return lerTextoJa(chave);
}

QCoro::Task<> Guardar::definirTexto(QString chave, QString valor) {
    return definir(std::move(chave), QVariant(std::move(valor)));
}

QCoro::Task<> Guardar::definirNumero(QString chave, qint64 valor) {
    return definir(std::move(chave), QVariant(valor));
}

QCoro::Task<> Guardar::definirBooleano(QString chave, bool valor) {
    return definir(std::move(chave), QVariant(valor));
}

QCoro::Task<> Guardar::remover(QString chave) {
    abrir().remove(chave);
    co_await persistir(std::move(chave));
}
