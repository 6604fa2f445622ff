#include "nucleo/guardar.h"

#include "base/arquivos.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "nucleo/avisos_pendentes.h"
#include "nucleo/motivo_da_falha.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every stored value, loaded when the store opens and the one source for reads. The file
// is only its copy, rewritten whole from these at each write.
std::optional<QHash<QString, QVariant>> g_valores;
// Keys set by definirTextoAdiado since the file was last written.
QSet<QString> g_adiados;
// The file was malformed and could not be set aside: no write may replace it.
bool g_arquivoIntocavel = false;
// The last write failed: the person was told, and gravarAdiados tries again.
bool g_gravacaoFalhou = false;
quint64 g_gravacoes = 0;

// The file's size and time when Qt's INI reader last saw it (see afastarDoQueOQtGuardou).
struct Vista {
    qint64 tamanho = -1;
    QDateTime hora;
    bool operator==(const Vista&) const = default;
};
std::optional<Vista> g_vistoAoAbrir;

Vista vistaDe(const QString& caminho) {
    const QFileInfo info(caminho);
    return {info.size(), info.lastModified()};
}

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
        g_vistoAoAbrir = vistaDe(caminho);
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

// Numbers and Booleans set in this run come back from the file as their text.
bool mesmoValor(const QVariant& lido, const QVariant& valor) {
    return lido == valor ||
           (lido.typeId() == QMetaType::QString && lido.toString() == valor.toString());
}

// What rendering the file gave: its text, or why there is none.
struct Renderizado {
    std::optional<QByteArray> texto;
    int numero = 0;        // the system's error number, when a step gave one
    qsizetype tamanho = 0; // the bytes it did write, when they did not hold every value
};

// The INI text QSettings writes for `valores`, rendered in a folder of its own beside the file.
// QSettings writes through a QSaveFile of its own, which on Qt 6.4 reports success when the
// flush of a small file fails (a full disk) and leaves the file cut; so it writes only there,
// and the text counts only when, read back, it holds every value. It is read back under another
// name: Qt keeps each INI file it parsed by path and takes the file for unchanged while its size
// and time are, so its writer's own record would answer instead of what reached the disk.
Renderizado renderizar(const QString& pasta, const QHash<QString, QVariant>& valores) {
    if (valores.isEmpty())
        return {.texto = QByteArray()};
    if (!QDir().mkpath(pasta)) {
        const int numero = errno;
        return {.numero = numero};
    }
    QTemporaryDir dir(pasta + u"/.preferencias-XXXXXX"_s);
    if (!dir.isValid()) {
        const int numero = errno;
        return {.numero = numero};
    }
    const QString escrito = dir.filePath(u"escrito.ini"_s);
    const QString relido = dir.filePath(u"relido.ini"_s);
    {
        QSettings arquivo(escrito, QSettings::IniFormat);
        for (auto it = valores.cbegin(); it != valores.cend(); ++it)
            arquivo.setValue(it.key(), it.value());
        arquivo.sync();
        if (arquivo.status() != QSettings::NoError)
            return {};
    }
    if (!QFile::rename(escrito, relido)) {
        const int numero = errno;
        return {.numero = numero};
    }
    QFile bruto(relido);
    if (!bruto.open(QIODevice::ReadOnly)) {
        const int numero = errno;
        return {.numero = numero};
    }
    const QByteArray texto = bruto.readAll();
    QSettings lido(relido, QSettings::IniFormat);
    bool inteiro = lido.status() == QSettings::NoError && lido.allKeys().size() == valores.size();
    for (auto it = valores.cbegin(); inteiro && it != valores.cend(); ++it)
        inteiro = mesmoValor(lido.value(it.key()), it.value());
    if (!inteiro)
        return {.tamanho = texto.size()};
    return {.texto = texto};
}

// QSettings does not say why its write fell short. A write of more than it managed, beside the
// file and checked as gravarInteiro checks, meets the same full disk or size limit and says it;
// its temporary file is dropped. 0 when that write goes through.
int numeroDaSonda(const QString& pasta, qsizetype cortado) {
    constexpr qsizetype folga = 64 * 1024;
    QSaveFile sonda(pasta + u"/.preferencias-sonda"_s);
    if (!sonda.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const int numero = errno;
        return numero;
    }
    const int numero = escreverTudo(sonda, QByteArray(cortado + folga, '\n'));
    sonda.cancelWriting();
    return numero;
}

// Qt's INI reader takes a file for the one it parsed before while the size and the time to the
// millisecond match: a write of the same size within the same millisecond as the file read at
// opening would read back, after the store is opened again, as the older values. Its time is
// moved past the one Qt saw.
void afastarDoQueOQtGuardou(const QString& caminho) {
    if (!g_vistoAoAbrir || vistaDe(caminho) != *g_vistoAoAbrir)
        return;
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly) ||
        !arquivo.setFileTime(g_vistoAoAbrir->hora.addMSecs(1), QFileDevice::FileModificationTime))
        anotarDiagnostico(u"guardar: não deu para mudar a hora de \"%1\"; ao abrir de novo, o "
                          u"Qt pode ler os valores de antes"_s.arg(caminho));
}

// Rewrites the file with every value; `quais` names what asked, for the log. The file is
// replaced only through gravarInteiro, which sees a full disk; the person is told once until a
// write goes through again.
void gravarArquivo(const QString& quais) {
    const auto& valores = abrir();
    const QString caminho = Guardar::caminho();
    if (g_arquivoIntocavel) {
        anotarDiagnostico(u"guardar: \"%1\" não foi gravado: %2 ficou como estava, ilegível"_s.arg(
            quais, caminho));
        throw ErroArquivo(u"preferencias"_s, caminho);
    }
    ++g_gravacoes;
    const QString pasta = QFileInfo(caminho).absolutePath();
    int numero = 0;
    QString motivo;
    try {
        const Renderizado renderizado = renderizar(pasta, valores);
        if (renderizado.texto) {
            gravarInteiro(caminho, *renderizado.texto);
            afastarDoQueOQtGuardou(caminho);
            g_adiados.clear();
            g_gravacaoFalhou = false;
            return;
        }
        numero = renderizado.numero != 0 ? renderizado.numero
                                         : numeroDaSonda(pasta, renderizado.tamanho);
        motivo = motivoDoSistema(numero);
    } catch (const ErroArquivo& e) {
        numero = e.numeroDoSistema();
        motivo = motivoDaFalha(e);
    }
    anotarDiagnostico(
        u"guardar: não foi possível gravar \"%1\" em %2 (%3)"_s.arg(quais, caminho, motivo));
    if (!std::exchange(g_gravacaoFalhou, true))
        AvisosPendentes::eu().publicar({.chave = u"aviso_preferencias_nao_gravadas"_s,
                                        .valores = {{u"motivo"_s, motivo}},
                                        .erro = true});
    throw ErroArquivo(u"preferencias"_s, caminho, numero);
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
    g_gravacaoFalhou = false;
    g_vistoAoAbrir.reset();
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
    if (g_valores && (!g_adiados.isEmpty() || g_gravacaoFalhou)) {
        QStringList quais(g_adiados.cbegin(), g_adiados.cend());
        quais.sort();
        gravarArquivo(quais.isEmpty() ? u"o que não foi gravado"_s : quais.join(u", "_s));
    }
    co_return;
}

quint64 Guardar::gravacoes() {
    return g_gravacoes;
}
