#include "nucleo/guardar.h"

#include "base/arquivos.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "nucleo/avisos_pendentes.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every stored value, loaded when the store opens and the one source for reads. The file
// is only its copy: QSettings forgets values whose write failed, and its error status,
// once set, never clears, so each write uses a fresh QSettings and rewrites the whole set.
std::optional<QHash<QString, QVariant>> g_valores;
// Keys set by definirTextoAdiado since the file was last written.
QSet<QString> g_adiados;
// The file was malformed and could not be set aside: no write may replace it.
bool g_arquivoIntocavel = false;
quint64 g_gravacoes = 0;

// Qt's reader makes what it can of a malformed file (the keys it could parse), and the next
// write would replace the file whole. So such a file is moved aside as it is, before anything
// writes, and the values read from it stay for this run and the next write.
void guardarSeIlegivel(const QString& caminho, QSettings::Status status) {
    if (status == QSettings::NoError || !QFileInfo::exists(caminho))
        return;
    try {
        const QString copia = guardarAparte(caminho, u"guardar"_s);
        // The person's choices may have reverted: they are told where the old file went.
        AvisosPendentes::eu().publicar({.chave = u"aviso_preferencias_danificadas"_s,
                                        .valores = {{u"copia"_s, copia}},
                                        .erro = true});
    } catch (const ErroArquivo&) {
        g_arquivoIntocavel = true;
        anotarDiagnostico(u"guardar: \"%1\" não pôde ser lido nem guardado à parte; "
                          u"nada será gravado nele nesta execução"_s.arg(caminho));
    }
}

QHash<QString, QVariant>& abrir() {
    if (!g_valores) {
        QHash<QString, QVariant> valores;
        const QString caminho = Guardar::caminho();
        QSettings::Status status = QSettings::NoError;
        {
            QSettings arquivo(caminho, QSettings::IniFormat);
            for (const QString& chave : arquivo.allKeys())
                valores.insert(chave, arquivo.value(chave));
            status = arquivo.status();
        }
        guardarSeIlegivel(caminho, status);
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

// Rewrites the file with every value; `quais` names what asked, for the log.
void gravarArquivo(const QString& quais) {
    const auto& valores = abrir();
    if (g_arquivoIntocavel) {
        anotarDiagnostico(u"guardar: \"%1\" não foi gravado: %2 ficou como estava, ilegível"_s.arg(
            quais, Guardar::caminho()));
        throw ErroArquivo(u"preferencias"_s, Guardar::caminho());
    }
    ++g_gravacoes;
    QSettings arquivo(Guardar::caminho(), QSettings::IniFormat);
    arquivo.clear();
    for (auto it = valores.cbegin(); it != valores.cend(); ++it)
        arquivo.setValue(it.key(), it.value());
    arquivo.sync();
    // FormatError only says that the old file was unreadable; the write itself went through.
    if (arquivo.status() != QSettings::AccessError) {
        g_adiados.clear();
        return;
    }
    anotarDiagnostico(
        u"guardar: não foi possível gravar \"%1\" em %2"_s.arg(quais, arquivo.fileName()));
    throw ErroArquivo(u"preferencias"_s, arquivo.fileName());
}

QCoro::Task<> persistir(QString chave) {
    gravarArquivo(chave);
    co_return;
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
    g_adiados.clear();
    g_arquivoIntocavel = false;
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

void Guardar::definirTextoAdiado(const QString& chave, const QString& valor) {
    abrir().insert(chave, QVariant(valor));
    g_adiados.insert(chave);
}

QCoro::Task<> Guardar::gravarAdiados() {
    if (g_valores && !g_adiados.isEmpty()) {
        QStringList quais(g_adiados.cbegin(), g_adiados.cend());
        quais.sort();
        gravarArquivo(quais.join(u", "_s));
    }
    co_return;
}

quint64 Guardar::gravacoes() {
    return g_gravacoes;
}
