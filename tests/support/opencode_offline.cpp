/*
 * Gives a test what it needs to run the installed opencode program against a local model endpoint.
 * preparar and semSaidaParaFora change the fixture's environment, and preparar also seeds the
 * configuration folder in its home. configuracao just builds JSON, and escreverConfiguracao puts
 * it on disk and returns the path for the test to hand on. Since preparar removes the variables
 * that name a configuration, a test that sets one of them has to do so afterwards.
 */
#include "support/opencode_offline.h"

#include "caminhos_de_teste.h"
#include "support/ambiente_teste.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

using namespace Qt::Literals::StringLiterals;

namespace OpencodeOffline {

namespace {
// Both seeded files take the version from here, so package.json and its lock cannot disagree.
const QString versao = u"1.19.5"_s;
}

// isExecutable is false for a missing file too, so one check covers both cases and the caller can
// skip its test on an empty path.
QString programa() {
    const QString caminho = QStringLiteral(TOLVENDO_TOOLS_BIN) + u"/opencode"_s;
    return QFileInfo(caminho).isExecutable() ? caminho : QString();
}

void preparar(AmbienteTeste& amb) {
    for (const char* chave : {"OPENCODE_DISABLE_AUTOUPDATE", "OPENCODE_DISABLE_MODELS_FETCH",
                              "OPENCODE_DISABLE_DEFAULT_PLUGINS", "OPENCODE_DISABLE_LSP_DOWNLOAD",
                              "OPENCODE_DISABLE_EXTERNAL_SKILLS", "OPENCODE_DISABLE_CLAUDE_CODE",
                              "OPENCODE_DISABLE_PROJECT_CONFIG"})
        amb.definir(chave, u"1"_s);
    // Its HTTP API on loopback would otherwise answer anyone on the machine, provider key
    // included.
    quint64 bits[2];
    // Fills both 64-bit values, 128 random bits. They are written in hex without padding, so the
    // length varies: 10 and 255 would give "aff".
    QRandomGenerator::system()->fillRange(bits);
    amb.definir("OPENCODE_SERVER_PASSWORD",
                QString::number(bits[0], 16) + QString::number(bits[1], 16));
    // Values inherited from the shell that runs the tests would make the agent read a
    // configuration other than the test's.
    for (const char* chave : {"OPENCODE_CONFIG", "OPENCODE_CONFIG_DIR", "OPENCODE_CONFIG_CONTENT"})
        amb.remover(chave);

    // A configuration folder that already has node_modules and a lock naming the plugin
    // keeps the agent from running npm install in it at every start.
    const QString pasta = amb.raiz() + u"/config/opencode"_s;
    // mkpath creates the parent folders as well, so the two files below have a place to go.
    // node_modules itself stays empty.
    QDir().mkpath(pasta + u"/node_modules"_s);
    const QJsonObject dependencias{{u"@opencode-ai/plugin"_s, versao}};
    escreverArquivo(pasta + u"/package.json"_s,
                    QJsonDocument(QJsonObject{{u"dependencies"_s, dependencias}}).toJson());
    // The lock repeats the dependency object of package.json, so the two have to be changed
    // together.
    escreverArquivo(
        pasta + u"/package-lock.json"_s,
        QJsonDocument(
            QJsonObject{{u"lockfileVersion"_s, 3},
                        {u"packages"_s,
                         QJsonObject{{u""_s, QJsonObject{{u"dependencies"_s, dependencias}}}}}})
            .toJson());
}

void semSaidaParaFora(AmbienteTeste& amb) {
    amb.definir("HTTP_PROXY", u"http://127.0.0.1:9"_s);
    amb.definir("HTTPS_PROXY", u"http://127.0.0.1:9"_s);
    // Without this exception, requests to the test's own endpoint on loopback would go to the
    // closed proxy port as well and fail.
    amb.definir("NO_PROXY", u"127.0.0.1,localhost"_s);
}

// The file carries the name of the key's variable and not the key: "CHAVE" becomes "{env:CHAVE}",
// which the agent resolves when it loads the file. The variable must therefore be set in the
// agent's environment.
QJsonObject configuracao(const QString& urlBase, const QString& variavelDaChave) {
    auto modelo = [](const QString& nome) {
        return QJsonObject{{u"name"_s, nome},
                           {u"tool_call"_s, true},
                           {u"limit"_s, QJsonObject{{u"context"_s, 128000}, {u"output"_s, 4096}}}};
    };
    return QJsonObject{
        {u"autoupdate"_s, false},
        {u"share"_s, u"disabled"_s},
        {u"enabled_providers"_s, QJsonArray{u"tolvendo"_s}},
        {u"model"_s, u"tolvendo/equilibrado"_s},
        {u"small_model"_s, u"tolvendo/rapido"_s},
        {u"provider"_s,
         QJsonObject{
             {u"tolvendo"_s,
              QJsonObject{
                  {u"npm"_s, u"@ai-sdk/openai-compatible"_s},
                  {u"name"_s, u"Tolvendo"_s},
                  {u"options"_s, QJsonObject{{u"baseURL"_s, urlBase},
                                             {u"apiKey"_s, u"{env:"_s + variavelDaChave + u"}"_s}}},
                  {u"models"_s, QJsonObject{{u"equilibrado"_s, modelo(u"Equilibrado"_s)},
                                            {u"rapido"_s, modelo(u"Rápido"_s)}}}}}}},
        {u"permission"_s, QJsonObject{{u"edit"_s, u"ask"_s}, {u"bash"_s, u"ask"_s}}}};
}

QString escreverConfiguracao(const QString& pasta, const QJsonObject& configuracao) {
    QDir().mkpath(pasta);
    const QString caminho = pasta + u"/opencode.json"_s;
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(caminho));
    // The mode is narrowed while the file is still empty, so the content is not written under
    // wider permissions.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(QJsonDocument(configuracao).toJson());
    // f is flushed and closed as the function returns, so the caller can start the agent on this
    // path right away.
    return caminho;
}

} // namespace OpencodeOffline
