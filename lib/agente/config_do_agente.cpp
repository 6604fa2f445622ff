/*
 * Builds the texts that configure the coding agent: its JSON configuration, the skill files and
 * the list of memory files it loads. Small builders each return one ordered piece; montar joins
 * those pieces with the values in its input, and texto turns the result into bytes. Nothing here
 * writes a file or keeps changing state. The caller makes the tool-server and tester entries first
 * and hands them over in EntradaDaConfig, so montar only decides where each goes and whether it
 * appears.
 */
#include "agente/config_do_agente.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace ConfigDoAgente {

// Each level gives four ids, the plain one and three with an effort, so four levels give 16:
// rapido, rapido-curto, rapido-medio, rapido-fundo, then equilibrado and so on. The second pass
// brings them to 32.
QStringList idsDosModelos() {
    static const QStringList niveis{u"rapido"_s, u"equilibrado"_s, u"maximo"_s, u"pesado"_s};
    static const QStringList esforcos{u"curto"_s, u"medio"_s, u"fundo"_s};
    QStringList base;
    for (const QString& nivel : niveis) {
        base << nivel;
        for (const QString& esforco : esforcos)
            base << nivel + u'-' + esforco;
    }
    // A copy, because the loop below walks base while ids grows; appending to the list being
    // walked would invalidate its iterators.
    QStringList ids = base;
    for (const QString& id : base)
        ids << id + u".reserva"_s;
    return ids;
}

// Every id gets the same abilities and limits; only the id and the name differ, and the name shown
// is the id itself.
JsonOrdenado modelo(const QString& id) {
    return JsonOrdenado::objeto()
        .com(u"id"_s, id)
        .com(u"name"_s, id)
        .com(u"tool_call"_s, true)
        .com(u"reasoning"_s, true)
        .com(u"attachment"_s, true)
        .com(u"modalities"_s, JsonOrdenado::objeto()
                                  .com(u"input"_s, QJsonArray{u"text"_s, u"image"_s})
                                  .com(u"output"_s, QJsonArray{u"text"_s}))
        .com(u"temperature"_s, true)
        .com(u"limit"_s, JsonOrdenado::objeto().com(u"context"_s, 1000000).com(u"output"_s, 64000))
        .com(u"interleaved"_s, JsonOrdenado::objeto().com(u"field"_s, u"reasoning_content"_s));
}

JsonOrdenado mapaDeModelos() {
    JsonOrdenado mapa = JsonOrdenado::objeto();
    for (const QString& id : idsDosModelos())
        mapa.com(id, modelo(id));
    return mapa;
}

// The drive letter has to go before the leading slashes, since removing it is what brings the
// slash to the front: "C:\work\app" becomes "C:/work/app", then "/work/app", then "work/app". A
// path of slashes alone ends up empty.
QString padraoDePasta(const QString& pasta) {
    QString p = pasta;
    p.replace(u'\\', u'/');
    static const QRegularExpression drive(u"^[A-Za-z]:"_s);
    p.remove(drive);
    while (p.startsWith(u'/'))
        p.remove(0, 1);
    return p;
}

JsonOrdenado agenteTestador(const QString& pasta, const QString& pastaReal) {
    JsonOrdenado edicao =
        JsonOrdenado::objeto().com(u"*"_s, u"deny"_s).com(u"testes/*"_s, u"allow"_s);
    edicao.com(padraoDePasta(pasta) + u"/testes/*"_s, u"allow"_s);
    edicao.com(padraoDePasta(pastaReal) + u"/testes/*"_s, u"allow"_s); // same key: one entry
    // Commands outside the three test runners still ask the person, so the tester can run its
    // tests without a prompt but nothing else.
    const JsonOrdenado comandos = JsonOrdenado::objeto()
                                      .com(u"*"_s, u"ask"_s)
                                      .com(u"npm test*"_s, u"allow"_s)
                                      .com(u"npm run test*"_s, u"allow"_s)
                                      .com(u"npx vitest*"_s, u"allow"_s);
    return JsonOrdenado::objeto()
        .com(u"description"_s,
             u"Quality control: writes automated tests in testes/ and runs them."_s)
        .com(u"mode"_s, u"primary"_s)
        .com(u"prompt"_s, u"{file:./testador.md}"_s)
        .com(u"steps"_s, 20)
        .com(u"permission"_s, JsonOrdenado::objeto()
                                  .com(u"edit"_s, edicao)
                                  .com(u"bash"_s, comandos)
                                  .com(u"task"_s, u"deny"_s)
                                  .com(u"todowrite"_s, u"deny"_s));
}

JsonOrdenado entradaDaPrevia(const QString& node, const QString& script,
                             const QList<QPair<QString, QString>>& ambiente) {
    // Filled from a list of pairs rather than a map, so the variables keep the order the caller
    // gave them. An empty list still writes an empty "environment" object.
    JsonOrdenado env = JsonOrdenado::objeto();
    for (const auto& [nome, valor] : ambiente)
        env.com(nome, valor);
    return JsonOrdenado::objeto()
        .com(u"type"_s, u"local"_s)
        .com(u"command"_s, QJsonArray{node, script})
        .com(u"environment"_s, env)
        .com(u"enabled"_s, true)
        .com(u"timeout"_s, 30000);
}

// Has the same shape as the preview entry, but with no "environment" member and a longer timeout.
JsonOrdenado entradaDoNavegador(const QString& node, const QString& script) {
    return JsonOrdenado::objeto()
        .com(u"type"_s, u"local"_s)
        .com(u"command"_s, QJsonArray{node, script})
        .com(u"enabled"_s, true)
        .com(u"timeout"_s, 160000);
}

// The two model settings and the provider map must share one provider name, so all three take it
// from provedorTolvendo. With modeloPadrao "equilibrado" the model reads "tolvendo/equilibrado".
// The default id is not checked against idsDosModelos here.
JsonOrdenado montar(const EntradaDaConfig& e) {
    const QString provedorTolvendo = QString::fromUtf16(provedor);
    const JsonOrdenado opcoes = JsonOrdenado::objeto()
                                    .com(u"baseURL"_s, e.enderecoBase + u"/api/openai/v1"_s)
                                    .com(u"apiKey"_s, e.chave)
                                    .com(u"timeout"_s, 600000);
    const JsonOrdenado doProvedor = JsonOrdenado::objeto()
                                        .com(u"name"_s, e.marca)
                                        .com(u"npm"_s, u"@ai-sdk/openai-compatible"_s)
                                        .com(u"options"_s, opcoes)
                                        .com(u"models"_s, mapaDeModelos());
    const JsonOrdenado permissoes =
        JsonOrdenado::objeto()
            .com(u"edit"_s, u"allow"_s)
            .com(u"bash"_s, u"ask"_s)
            .com(u"external_directory"_s, u"ask"_s)
            .com(u"webfetch"_s, u"allow"_s)
            .com(u"websearch"_s, u"allow"_s)
            .com(u"doom_loop"_s, u"deny"_s)
            .com(u"skill"_s, JsonOrdenado::objeto()
                                 .com(u"*"_s, u"allow"_s)
                                 .com(u"customize-opencode"_s, u"deny"_s));

    JsonOrdenado config =
        JsonOrdenado::objeto()
            .com(u"$schema"_s, QString::fromUtf16(esquema))
            .com(u"autoupdate"_s, false)
            .com(u"share"_s, u"disabled"_s)
            .com(u"snapshot"_s, true)
            .com(u"model"_s, provedorTolvendo + u'/' + e.modeloPadrao)
            .com(u"small_model"_s, provedorTolvendo + u"/rapido"_s)
            .com(u"provider"_s, JsonOrdenado::objeto().com(provedorTolvendo, doProvedor))
            .com(u"permission"_s, permissoes);
    // Left out altogether when there is no skills folder, instead of listing an empty path.
    if (!e.pastaDeSkills.isEmpty())
        config.com(u"skills"_s,
                   JsonOrdenado::objeto().com(u"paths"_s, QJsonArray{e.pastaDeSkills}));

    JsonOrdenado mcp = JsonOrdenado::objeto();
    if (e.previa)
        mcp.com(u"previa"_s, *e.previa);
    if (e.navegador)
        mcp.com(u"navegador"_s, *e.navegador);
    // The "mcp" member appears only if at least one tool server was supplied; "agent" and
    // "instructions" below are written in every case.
    if (mcp.tamanho() > 0)
        config.com(u"mcp"_s, mcp);

    JsonOrdenado agentes =
        JsonOrdenado::objeto().com(u"build"_s, JsonOrdenado::objeto().com(u"steps"_s, 120));
    if (e.testador)
        agentes.com(u"testador"_s, *e.testador);
    config.com(u"agent"_s, agentes);

    // The instructions file goes ahead of the memory patterns, whose own order is kept. With
    // neither, the list is written empty.
    JsonOrdenado instrucoes = JsonOrdenado::lista();
    if (!e.instrucoes.isEmpty())
        instrucoes.mais(e.instrucoes);
    for (const QString& padrao : e.memoria)
        instrucoes.mais(padrao);
    config.com(u"instructions"_s, instrucoes);
    return config;
}

// A line nested two levels deep arrives with eight blanks and leaves with four.
QByteArray texto(const JsonOrdenado& config) {
    // Written four blanks deep, as Qt indents. Strings never hold a raw line feed (JSON escapes
    // it), so halving every line's leading blanks gives the two-blank form exactly.
    const QByteArray quatro = config.indentado();
    QByteArray dois;
    dois.reserve(quatro.size());
    for (const QByteArray& linha : quatro.split('\n')) {
        qsizetype n = 0;
        while (n < linha.size() && linha.at(n) == ' ')
            ++n;
        // The line feed goes before each line but the first. When the input ends in a line feed,
        // split yields an empty last piece, which puts that feed back, and the check after the
        // loop then adds no second one.
        if (!dois.isEmpty())
            dois += '\n';
        dois += QByteArray(n / 2, ' ') + linha.mid(n);
    }
    if (!dois.endsWith('\n'))
        dois += '\n';
    return dois;
}

// Requires at least one character in every group, so "pdf-2" passes while an empty name, "-pdf",
// "pdf--2" and "Pdf" fail.
bool nomeDeSkillValido(const QString& nome) {
    static const QRegularExpression padrao(u"^[a-z0-9]+(-[a-z0-9]+)*$"_s);
    return padrao.match(nome).hasMatch();
}

// The name goes in unquoted, which suits the form nomeDeSkillValido accepts; this method does not
// check it. The description may hold quotes or line breaks: escaping keeps it on its single
// front-matter line.
QByteArray textoDaSkill(const QString& nome, const QString& descricao, const QString& corpo) {
    // A one-element array gives the JSON string form with Qt's own escaping.
    QByteArray descricaoJson = QJsonDocument(QJsonArray{descricao}).toJson(QJsonDocument::Compact);
    // Drops the array's brackets: ["Say \"hi\""] becomes "Say \"hi\"", with the outer quotes kept.
    descricaoJson = descricaoJson.mid(1, descricaoJson.size() - 2);
    return "---\nname: " + nome.toUtf8() + "\ndescription: " + descricaoJson + "\n---\n\n" +
           corpo.toUtf8() + "\n";
}

} // namespace ConfigDoAgente

// The path is normalised first, so a trailing slash adds no extra hyphen: "/work/my_app/" gives
// "-work-my-app". The replacement goes by UTF-16 unit, so an accented letter gives one hyphen and
// a character outside the basic plane gives two.
QString pastaDoClaude(const QString& pasta) {
    QString nome = QDir::cleanPath(pasta);
    for (QChar& c : nome) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
        if (!ok)
            c = u'-';
    }
    return nome;
}

// Relative and "~" entries are returned as they stand, with no expansion or check that they exist.
// Only the last is built from casa, because its folder name depends on the project's path.
QStringList arquivosDeMemoria(const QString& pasta, const QString& casa) {
    return QStringList{
        u"CLAUDE.md"_s,
        u"CLAUDE.local.md"_s,
        u".claude/CLAUDE.md"_s,
        u"MEMORY.md"_s,
        u"GEMINI.md"_s,
        u".github/copilot-instructions.md"_s,
        u".cursorrules"_s,
        u".cursor/rules/*.md"_s,
        u".cursor/rules/*.mdc"_s,
        u".windsurfrules"_s,
        u".clinerules"_s,
        u".clinerules/*.md"_s,
        u"CONVENTIONS.md"_s,
        u"~/.claude/CLAUDE.md"_s,
        u"~/.codex/AGENTS.md"_s,
        u"~/.gemini/GEMINI.md"_s,
        QDir(casa).filePath(u".claude/projects/"_s + pastaDoClaude(pasta) + u"/memory/MEMORY.md"_s),
    };
}
