#include "agente/navegador/navegador.h"

#include "base/arquivos.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "base/json_ordenado.h"
#include "maquina/ambiente.h"
#include "plataforma/navegadores.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcess>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

const QString Navegador::nomeDoHost = u"com.tolvendo.ponte"_s;

// The first id follows from the public key in the extension's manifest.json ("key"), so the
// unpacked copy gets it wherever it is loaded from.
const QStringList Navegador::idsDaExtensao{u"egdpgjoapelhdpohlelnpcnallkdjcen"_s,
                                           u"igjdjcfiekflljafeecekpjbmofbjlja"_s};

const QStringList Navegador::arquivosDaExtensao{
    u"manifest.json"_s,
    u"fundo.js"_s,
    u"pedir.html"_s,
    u"pedir.js"_s,
    u"janela.html"_s,
    u"janela.js"_s,
    u"estilo.css"_s,
    u"painel.html"_s,
    u"painel.css"_s,
    u"painel.js"_s,
    u"md.js"_s,
    u"mic.html"_s,
    u"mic.js"_s,
    u"motor.js"_s,
    u"orvi.png"_s,
    u"simbolo.png"_s,
    u"nome.svg"_s,
    u"fontes/Geist-Regular.ttf"_s,
    u"fontes/Geist-Medium.ttf"_s,
    u"fontes/Geist-SemiBold.ttf"_s,
    u"fontes/GeistMono-Regular.ttf"_s,
    u"fontes/Unbounded-Medium.ttf"_s,
    u"icone-16.png"_s,
    u"icone-32.png"_s,
    u"icone-48.png"_s,
    u"icone-128.png"_s,
    u"_locales/pt_BR/messages.json"_s,
    u"_locales/en/messages.json"_s,
    u"_locales/es/messages.json"_s,
};

const QString Navegador::enderecoDaLoja = u"https://chromewebstore.google.com/search/tolvendo"_s;

QByteArray Navegador::asset(const QString& nome) {
    QFile f(u":/assets/navegador/"_s + nome);
    if (!f.open(QIODevice::ReadOnly))
        throw ErroArquivo(u"navegador_asset"_s, nome);
    return f.readAll();
}

QByteArray Navegador::arquivoDaExtensao(const QString& nome) {
    // One copy of the fonts serves the application and the extension.
    static const QString fontes = u"fontes/"_s;
    if (!nome.startsWith(fontes))
        return asset(u"extensao/"_s + nome);
    QFile f(u":/assets/"_s + nome);
    if (!f.open(QIODevice::ReadOnly))
        throw ErroArquivo(u"navegador_asset"_s, nome);
    return f.readAll();
}

namespace {

// <support>/navegador, created.
QString pastaDoNavegador() {
    const QString pasta = pastaSuporteDoApp() + u"/navegador"_s;
    if (!QDir().mkpath(pasta))
        throw ErroArquivo(u"navegador_pasta"_s, pasta);
    return pasta;
}

// POSIX shell single quoting: nothing inside is expanded, and a quote is closed, escaped and
// reopened, so no path can add words or commands to the line the browser runs.
QString entreAspasSimples(const QString& texto) {
    QString s = texto;
    s.replace(u'\'', u"'\\''"_s);
    return u'\'' + s + u'\'';
}

// The launcher's text: "#!/bin/sh" and one exec line, each path single-quoted.
QByteArray textoDoLancador(const QString& node, const QString& ponte) {
    return (u"#!/bin/sh\nexec "_s + entreAspasSimples(node) + u' ' + entreAspasSimples(ponte) +
            u" \"$@\"\n"_s)
        .toUtf8();
}

// The host manifest, indented by two blanks, keys in the browsers' documented order.
QByteArray textoDoManifesto(const QString& lancador) {
    // Written by hand: QJsonObject would sort the keys.
    QStringList origens;
    for (const QString& id : Navegador::idsDaExtensao)
        origens << u"    "_s + textoEmJson(u"chrome-extension://"_s + id + u'/');
    const QString texto = u"{\n"_s + u"  \"name\": "_s + textoEmJson(Navegador::nomeDoHost) +
                          u",\n"_s + u"  \"description\": "_s +
                          textoEmJson(u"Tolvendo — ponte entre o Chrome e o app de mesa"_s) +
                          u",\n"_s + u"  \"path\": "_s + textoEmJson(lancador) + u",\n"_s +
                          u"  \"type\": \"stdio\",\n"_s + u"  \"allowed_origins\": [\n"_s +
                          origens.join(u",\n"_s) + u"\n  ]\n}\n"_s;
    return texto.toUtf8();
}

// Writes every file of the unpacked extension into `pasta`, leaving files that already hold
// the same bytes untouched.
void gravarArquivosDaExtensao(const QString& pasta) {
    for (const QString& arquivo : Navegador::arquivosDaExtensao)
        gravarSeMudou(pasta + u'/' + arquivo, Navegador::arquivoDaExtensao(arquivo));
}

// The source checkout above the running executable, or none.
std::optional<QString> raizDoProjeto() {
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (exe.isEmpty())
        return std::nullopt;
    return Navegador::raizAcimaDe(QFileInfo(exe).absolutePath());
}

} // namespace

QCoro::Task<QStringList> Navegador::instalarPonte() {
    const std::optional<QString> node = co_await Ambiente::caminhoDe(u"node"_s);
    if (!node)
        co_return QStringList{};

    const QString pasta = pastaDoNavegador();
    const QString ponte = pasta + u"/ponte.cjs"_s;
    const QString lancador = pasta + u"/ponte.sh"_s;
    gravarSeMudou(ponte, asset(u"ponte.cjs"_s));
    gravarSeMudou(lancador, textoDoLancador(*node, ponte));
    QFile::setPermissions(lancador, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther);

    const QByteArray manifesto = textoDoManifesto(lancador);
    const QString casa = Ambiente::pastaCasa();
    QStringList escritos;
    for (const Plataforma::PastaDeNavegador& p : Plataforma::pastasDosNavegadores()) {
        const QString raiz = casa + u'/' + p.pasta;
        if (!QFileInfo(raiz).isDir())
            continue;
        gravarSeMudou(raiz + u"/NativeMessagingHosts/"_s + nomeDoHost + u".json"_s, manifesto);
        escritos << p.nome;
    }
    co_return escritos;
}

QCoro::Task<QString> Navegador::gravarExtensao() {
    const QString pasta = pastaDoNavegador() + u"/extensao"_s;
    gravarArquivosDaExtensao(pasta);
    espelharExtensaoNoProjeto();
    co_return pasta;
}

std::optional<QString> Navegador::raizAcimaDe(const QString& inicio) {
    QDir dir(inicio);
    for (int i = 0; i < 12; ++i) {
        if (QFileInfo(dir.filePath(u"extensao-tolvendo"_s)).isDir())
            return dir.absolutePath();
        if (dir.isRoot() || !dir.cdUp())
            break;
    }
    return std::nullopt;
}

std::optional<QString> Navegador::espelharExtensaoNoProjeto() {
    // Only a developer who works on the extension in a checkout wants this; on a person's
    // machine there is no checkout, and a folder of that name found by chance must not be
    // written into.
    if (qEnvironmentVariableIsEmpty(variavelDoEspelho))
        return std::nullopt;
    const std::optional<QString> raiz = raizDoProjeto();
    if (!raiz)
        return std::nullopt;
    const QString pasta = *raiz + u"/extensao-tolvendo"_s;
    try {
        gravarArquivosDaExtensao(pasta);
    } catch (const std::exception& e) {
        anotarDiagnostico(u"navegador: espelho da extensão falhou: "_s + textoDoErro(e));
        return std::nullopt;
    }
    return pasta;
}

QCoro::Task<> Navegador::abrirInstalacao() {
    const QUrl endereco(enderecoDaLoja);
    for (const QString& nome : Plataforma::navegadoresDaLoja()) {
        const std::optional<QString> programa = co_await Ambiente::caminhoDe(nome);
        if (programa) {
            QProcess::startDetached(*programa, QStringList{endereco.toString()});
            co_return;
        }
    }
    QDesktopServices::openUrl(endereco);
}
