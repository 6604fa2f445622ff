/*
 * Runs a project's release builds as processes of the machine and finds what they left on disk. A
 * build settles its tool first and throws before starting anything when it is missing. The web
 * build then waits for the exit, while the app builds hand back the running process, whose exit
 * code is the caller's to check. The finders share no state with the builds: they compare file
 * times in fixed output folders, so a result may come from an earlier build.
 */
#include "agente/lojas/lojas.h"

#include "maquina/ambiente.h"
#include "maquina/maquina.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Gradle files worth reading are a few KiB; this bounds a planted giant one.
constexpr qint64 kMaximoDoGradle = 1024 * 1024;

// The newest file ending in `extensao` among the direct entries of the folders, in order;
// on equal times the first one met stays. Links are followed; folders that do not exist are
// skipped.
std::optional<QString> maisNovo(const QStringList& pastas, const QString& extensao) {
    std::optional<QFileInfo> melhor;
    for (const QString& pasta : pastas) {
        const QFileInfoList entradas =
            QDir(pasta).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo& e : entradas) {
            // The ending is compared case-sensitively: "app.AAB" is passed over when looking for
            // ".aab".
            if (!e.fileName().endsWith(extensao) || !e.isFile())
                continue;
            if (!melhor || e.lastModified() > melhor->lastModified())
                melhor = e;
        }
    }
    if (!melhor)
        return std::nullopt;
    return melhor->filePath();
}

} // namespace

QCoro::Task<std::optional<QString>> Lojas::compilarWeb(ProjetoLocal projeto) {
    const std::optional<QString> npm = co_await Ambiente::caminhoDe(u"npm"_s);
    if (!npm)
        throw ErroLoja(u"sem_ferramenta"_s, u"npm"_s);
    const QStringList argumentos{u"run"_s, u"build"_s};
    const ProcessoVivoPtr p =
        co_await Maquina::eu().rodar(*npm, argumentos, projeto.pasta, u"compilando o site"_s);
    if (co_await p->saida() != 0)
        throw ErroLoja(u"build_falhou"_s, p->ultimasLinhas(8));
    // A zero exit does not prove that this folder exists: a project may build elsewhere, which
    // counts as no result, not as an error.
    const QString dist = projeto.pasta + u"/dist"_s;
    if (!QFileInfo(dist).isDir())
        co_return std::nullopt;
    co_return dist;
}

QCoro::Task<ProcessoVivoPtr> Lojas::compilarAab(ProjetoLocal projeto) {
    const QString rotulo = u"pacote Android"_s;
    if (projeto.tipo == TipoProjeto::flutter) {
        const std::optional<QString> flutter = co_await Ambiente::caminhoDe(u"flutter"_s);
        if (!flutter)
            throw ErroLoja(u"sem_ferramenta"_s, u"flutter"_s);
        const QStringList argumentos{u"build"_s, u"appbundle"_s, u"--release"_s};
        co_return co_await Maquina::eu().rodar(*flutter, argumentos, projeto.pasta, rotulo);
    }
    // The wrapper beside the Android project; the root one only stands in when there is no
    // android folder at all.
    const QString android = projeto.pasta + u"/android"_s;
    // Also the working folder below, since Gradle looks for the build from where it is started.
    const QString base = QFileInfo(android).isDir() ? android : projeto.pasta;
    const QString gradlew = base + u"/gradlew"_s;
    if (!QFileInfo(gradlew).isFile())
        throw ErroLoja(u"sem_ferramenta"_s, u"gradlew"_s);
    const QStringList argumentos{u"bundleRelease"_s};
    co_return co_await Maquina::eu().rodar(gradlew, argumentos, base, rotulo);
}

QCoro::Task<ProcessoVivoPtr> Lojas::compilarIpa(ProjetoLocal projeto) {
    const std::optional<QString> flutter = co_await Ambiente::caminhoDe(u"flutter"_s);
    // A project of another type and a missing tool end in the same error, so callers cannot tell
    // them apart.
    if (projeto.tipo != TipoProjeto::flutter || !flutter)
        throw ErroLoja(u"sem_ferramenta"_s, u"flutter"_s);
    const QStringList argumentos{u"build"_s, u"ipa"_s, u"--release"_s};
    co_return co_await Maquina::eu().rodar(*flutter, argumentos, projeto.pasta, u"pacote iOS"_s);
}

std::optional<QString> Lojas::acharAab(const ProjetoLocal& projeto) {
    const QString& p = projeto.pasta;
    // Flutter's output folder, then Gradle's under android/ and at the root; the order only
    // settles equal times.
    return maisNovo({p + u"/build/app/outputs/bundle/release"_s,
                     p + u"/android/app/build/outputs/bundle/release"_s,
                     p + u"/app/build/outputs/bundle/release"_s},
                    u".aab"_s);
}

std::optional<QString> Lojas::acharIpa(const ProjetoLocal& projeto) {
    return maisNovo({projeto.pasta + u"/build/ios/ipa"_s}, u".ipa"_s);
}

std::optional<QString> Lojas::pacoteAndroid(const ProjetoLocal& projeto) {
    // Takes both Gradle dialects: `applicationId = "com.x.app"` and `applicationId "com.x.app"`
    // each capture com.x.app. An `applicationIdSuffix` line does not match, nor does an id read
    // from a variable, as a quote must follow.
    static const QRegularExpression aplicacao(
        uR"(applicationId\s*=?\s*["']([a-zA-Z0-9_.]+)["'])"_s);
    for (const QString& nome : {u"build.gradle.kts"_s, u"build.gradle"_s}) {
        const QString caminho = projeto.pasta + u"/android/app/"_s + nome;
        // isFile first: a FIFO in its place would block the screen that asks.
        QFile arquivo(caminho);
        if (!QFileInfo(caminho).isFile() || !arquivo.open(QIODevice::ReadOnly))
            continue;
        const QString texto = QString::fromUtf8(arquivo.read(kMaximoDoGradle));
        // The first match in the text counts; without one the loop goes on to the next file name.
        if (const auto m = aplicacao.match(texto); m.hasMatch())
            return m.captured(1);
    }
    return std::nullopt;
}
