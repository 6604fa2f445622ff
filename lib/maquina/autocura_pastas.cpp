// Folder work of the cure: putting a new folder in place of an old one (moving or copying it),
// and the Flutter SDK's clone into the support folder.
#include "maquina/autocura.h"

#include "base/costuras.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "maquina/ambiente.h"
#include "maquina/processos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <QCoroTimer>

#include <filesystem>
#include <system_error>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

std::filesystem::path caminhoFs(const QString& caminho) {
    return std::filesystem::path(QFile::encodeName(caminho).toStdString());
}

QString textoFs(const std::filesystem::path& caminho) {
    return QFile::decodeName(QByteArray::fromStdString(caminho.native()));
}

// Present as anything, a dangling link included.
bool existe(const QString& caminho) {
    std::error_code erro;
    return std::filesystem::symlink_status(caminhoFs(caminho), erro).type() !=
           std::filesystem::file_type::not_found;
}

// Deletes a file, a link (never what it points at) or a folder with everything in it. The
// error's text, or none when it went.
std::optional<QString> apagar(const QString& caminho) {
    std::error_code erro;
    std::filesystem::remove_all(caminhoFs(caminho), erro);
    if (erro)
        return QString::fromStdString(erro.message());
    return std::nullopt;
}

bool renomear(const QString& de, const QString& para) {
    std::error_code erro;
    std::filesystem::rename(caminhoFs(de), caminhoFs(para), erro);
    return !erro;
}

void criarLink(const QString& texto, const QString& link) {
    std::error_code erro;
    std::filesystem::create_symlink(caminhoFs(texto), caminhoFs(link), erro);
    if (erro)
        throw ErroArquivo(u"copiar"_s, link + u": "_s + QString::fromStdString(erro.message()));
}

// Content and mode bits. Not through QFile's permissions: they mix in what the running user
// may do, which makes a read-only file writable in the copy when we run as root.
void copiarArquivo(const QString& de, const QString& para) {
    std::error_code erro;
    const auto origem = caminhoFs(de);
    const auto destino = caminhoFs(para);
    std::filesystem::copy_file(origem, destino, erro);
    if (!erro)
        std::filesystem::permissions(destino, std::filesystem::status(origem).permissions(), erro);
    if (erro)
        throw ErroArquivo(u"copiar"_s, de + u": "_s + QString::fromStdString(erro.message()));
}

bool dentroDe(const QString& real, const QString& raiz) {
    return real == raiz || real.startsWith(raiz + u'/');
}

// Copies `origem` into `destino`, below the real folder `raiz` of the whole copy. `caminho`
// holds the real folders on the way down, so a followed link that leads back up ends the copy
// instead of recursing for ever.
QCoro::Task<> copiarDentro(QString origem, QString destino, QString raiz, QStringList caminho) {
    if (!QDir().mkpath(destino))
        throw ErroArquivo(u"criar_pasta"_s, destino);
    const QFileInfoList entradas = QDir(origem).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : entradas) {
        const QString alvo = destino + u'/' + fi.fileName();
        if (fi.isSymLink()) {
            std::error_code erro;
            const QString texto =
                textoFs(std::filesystem::read_symlink(caminhoFs(fi.filePath()), erro));
            if (erro)
                throw ErroArquivo(u"copiar"_s, fi.filePath());
            const QString real = fi.canonicalFilePath();
            if (real.isEmpty()) {
                // Dangling: recreated as it was; it may point at something made later.
                try {
                    criarLink(texto, alvo);
                } catch (const ErroArquivo&) {
                }
                continue;
            }
            // npm and npx are links into lib/ that find their modules from where they really
            // are: a copy of the file in bin/ would not run.
            if (QDir::isRelativePath(texto) && dentroDe(real, raiz)) {
                criarLink(texto, alvo);
                continue;
            }
        }
        if (fi.isDir()) {
            const QString real = fi.canonicalFilePath();
            if (caminho.contains(real))
                throw ErroArquivo(u"copiar"_s, u"laço de links em "_s + fi.filePath());
            QStringList abaixo = caminho;
            abaixo.append(real);
            co_await copiarDentro(fi.filePath(), alvo, raiz, std::move(abaixo));
        } else if (fi.isFile()) {
            copiarArquivo(fi.filePath(), alvo);
            // A Node.js tree holds thousands of files: let the event loop breathe between them.
            co_await QCoro::sleepFor(0ms);
        } else {
            throw ErroArquivo(u"copiar"_s, u"arquivo especial "_s + fi.filePath());
        }
    }
}

} // namespace

QCoro::Task<> AutoCura::copiarPasta(QString origem, QString destino) {
    const QString raiz = QFileInfo(origem).canonicalFilePath();
    if (raiz.isEmpty() || !QFileInfo(raiz).isDir())
        throw ErroArquivo(u"copiar"_s, origem);
    QStringList caminho;
    caminho.append(raiz);
    co_await copiarDentro(origem, destino, raiz, std::move(caminho));
}

QCoro::Task<bool> AutoCura::trocarPasta(QString nova, QString destino) {
    if (!QDir().mkpath(QFileInfo(destino).absolutePath()))
        co_return false;
    const QString copia = destino + u".bak"_s;
    if (existe(copia))
        apagar(copia);
    if (existe(destino) && !renomear(destino, copia))
        co_return false;
    if (!renomear(nova, destino)) {
        // Across file systems a rename cannot work: copy, then drop the new folder.
        bool ok = true;
        try {
            co_await copiarPasta(nova, destino);
            ok = !apagar(nova);
        } catch (const std::exception& e) {
            anotarDiagnostico(u"autocura: cópia de pasta falhou ("_s + textoDoErro(e) + u")"_s);
            ok = false;
        }
        if (!ok) {
            if (existe(destino))
                apagar(destino);
            if (existe(copia))
                renomear(copia, destino);
            co_return false;
        }
    }
    if (existe(copia))
        apagar(copia);
    co_return true;
}

QCoro::Task<bool> AutoCura::instalarFlutter() {
    if (co_await Ambiente::acharPrograma(u"flutter"_s))
        co_return true;
    const auto git = co_await Ambiente::acharPrograma(u"git"_s);
    if (!git)
        co_return false;
    const QString sdk = pastaSuporteDoApp() + u"/flutter"_s;
    const QString flutter = sdk + u"/bin/flutter"_s;
    if (QFileInfo::exists(flutter)) {
        co_await aplicarPath();
        co_return true;
    }
    if (existe(sdk)) {
        if (const auto erro = apagar(sdk)) {
            anotarDiagnostico(u"autocura: resto de clone parcial preso ("_s + *erro + u")"_s);
            co_return false;
        }
        anotarDiagnostico(u"autocura: resto de clone parcial apagado, tentando de novo"_s);
    }
    const auto repositorio = enderecoPermitido(repositorioDoFlutter(), true);
    if (!repositorio) {
        anotarDiagnostico(u"autocura: endereço do Flutter recusado ("_s + repositorioDoFlutter() +
                          u")"_s);
        co_return false;
    }

    try {
        if (!QDir().mkpath(QFileInfo(sdk).absolutePath()))
            throw ErroArquivo(u"criar_pasta"_s, QFileInfo(sdk).absolutePath());
        QProcessEnvironment ambiente = Ambiente::ambienteDosProbes();
        // No one could answer a password question: a prompt would only hang the clone.
        ambiente.insert(u"GIT_TERMINAL_PROMPT"_s, u"0"_s);
        const auto& limites = costuras().limitesDaCura;

        QStringList clone;
        clone << u"clone"_s << u"--depth"_s << u"1"_s << u"--branch"_s << u"stable"_s
              << repositorio->toString() << sdk;
        // In a session of its own: past the limit the whole group goes (git's helpers too)
        // before we answer, so a later try never deletes a folder that git still writes.
        const SaidaCurta r =
            co_await Processos::rodarCurto(*git, clone, ambiente, limites.clone, true);
        if (!r.iniciou)
            throw Erro(u"git"_s, r.erro);
        if (r.esgotou)
            throw Erro(u"git clone"_s, u"tempo esgotado"_s);
        if (!r.ok()) {
            anotarDiagnostico(u"autocura: git clone do flutter falhou ("_s +
                              QString::number(r.codigo) + u")"_s);
            co_return false;
        }

        co_await aplicarPath();

        QStringList precache;
        precache << u"precache"_s;
        const SaidaCurta p =
            co_await Processos::rodarCurto(flutter, precache, ambiente, limites.precache, true);
        if (!p.iniciou)
            throw Erro(u"flutter"_s, p.erro);
        if (p.esgotou)
            throw Erro(u"flutter precache"_s, u"tempo esgotado"_s);
        if (!p.ok())
            anotarDiagnostico(u"autocura: flutter precache saiu "_s + QString::number(p.codigo) +
                              u" (o SDK pode funcionar mesmo assim)"_s);

        co_return (co_await Ambiente::acharPrograma(u"flutter"_s)).has_value();
    } catch (const std::exception& e) {
        anotarDiagnostico(u"autocura: flutter falhou ("_s + textoDoErro(e) + u")"_s);
    }
    co_return false;
}
