#include "agente/config_do_agente.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace ConfigDoAgente {

QStringList idsDosModelos() {
    static const QStringList niveis{u"rapido"_s, u"equilibrado"_s, u"maximo"_s, u"pesado"_s};
    static const QStringList esforcos{u"curto"_s, u"medio"_s, u"fundo"_s};
    QStringList base;
    for (const QString& nivel : niveis) {
        base << nivel;
        for (const QString& esforco : esforcos)
            base << nivel + u'-' + esforco;
    }
    QStringList ids = base;
    for (const QString& id : base)
        ids << id + u".reserva"_s;
    return ids;
}

QJsonObject modelo(const QString& id) {
    return QJsonObject{
        {u"id"_s, id},
        {u"name"_s, id},
        {u"tool_call"_s, true},
        {u"reasoning"_s, true},
        {u"attachment"_s, true},
        {u"modalities"_s, QJsonObject{{u"input"_s, QJsonArray{u"text"_s, u"image"_s}},
                                      {u"output"_s, QJsonArray{u"text"_s}}}},
        {u"temperature"_s, true},
        {u"limit"_s, QJsonObject{{u"context"_s, 1000000}, {u"output"_s, 64000}}},
        {u"interleaved"_s, QJsonObject{{u"field"_s, u"reasoning_content"_s}}},
    };
}

QJsonObject mapaDeModelos() {
    QJsonObject mapa;
    for (const QString& id : idsDosModelos())
        mapa.insert(id, modelo(id));
    return mapa;
}

QString padraoDePasta(const QString& pasta) {
    QString p = pasta;
    p.replace(u'\\', u'/');
    static const QRegularExpression drive(u"^[A-Za-z]:"_s);
    p.remove(drive);
    while (p.startsWith(u'/'))
        p.remove(0, 1);
    return p;
}

QJsonObject agenteTestador(const QString& pasta, const QString& pastaReal) {
    QJsonObject edicao{{u"*"_s, u"deny"_s}, {u"testes/*"_s, u"allow"_s}};
    edicao.insert(padraoDePasta(pasta) + u"/testes/*"_s, u"allow"_s);
    edicao.insert(padraoDePasta(pastaReal) + u"/testes/*"_s, u"allow"_s); // same key: one entry
    const QJsonObject comandos{{u"*"_s, u"ask"_s},
                               {u"npm test*"_s, u"allow"_s},
                               {u"npm run test*"_s, u"allow"_s},
                               {u"npx vitest*"_s, u"allow"_s}};
    return QJsonObject{
        {u"description"_s, u"Quality control: writes automated tests in testes/ and runs them."_s},
        {u"mode"_s, u"primary"_s},
        {u"prompt"_s, u"{file:./testador.md}"_s},
        {u"steps"_s, 20},
        {u"permission"_s, QJsonObject{{u"edit"_s, edicao},
                                      {u"bash"_s, comandos},
                                      {u"task"_s, u"deny"_s},
                                      {u"todowrite"_s, u"deny"_s}}},
    };
}

QJsonObject entradaDaPrevia(const QString& node, const QString& script,
                            const QList<QPair<QString, QString>>& ambiente) {
    QJsonObject env;
    for (const auto& [nome, valor] : ambiente)
        env.insert(nome, valor);
    return QJsonObject{{u"type"_s, u"local"_s},
                       {u"command"_s, QJsonArray{node, script}},
                       {u"environment"_s, env},
                       {u"enabled"_s, true},
                       {u"timeout"_s, 30000}};
}

QJsonObject entradaDoNavegador(const QString& node, const QString& script) {
    return QJsonObject{{u"type"_s, u"local"_s},
                       {u"command"_s, QJsonArray{node, script}},
                       {u"enabled"_s, true},
                       {u"timeout"_s, 160000}};
}

QJsonObject montar(const EntradaDaConfig& e) {
    const QJsonObject provedorTolvendo{
        {u"name"_s, e.marca},
        {u"npm"_s, u"@ai-sdk/openai-compatible"_s},
        {u"options"_s, QJsonObject{{u"baseURL"_s, e.enderecoBase + u"/api/openai/v1"_s},
                                   {u"apiKey"_s, e.chave},
                                   {u"timeout"_s, 600000}}},
        {u"models"_s, mapaDeModelos()},
    };
    const QJsonObject permissoes{
        {u"edit"_s, u"allow"_s},
        {u"bash"_s, u"ask"_s},
        {u"external_directory"_s, u"ask"_s},
        {u"webfetch"_s, u"allow"_s},
        {u"websearch"_s, u"allow"_s},
        {u"doom_loop"_s, u"deny"_s},
        {u"skill"_s, QJsonObject{{u"*"_s, u"allow"_s}, {u"customize-opencode"_s, u"deny"_s}}},
    };

    QJsonObject config{
        {u"$schema"_s, QString::fromUtf16(esquema)},
        {u"autoupdate"_s, false},
        {u"share"_s, u"disabled"_s},
        {u"snapshot"_s, true},
        {u"model"_s, QString::fromUtf16(provedor) + u'/' + e.modeloPadrao},
        {u"small_model"_s, QString::fromUtf16(provedor) + u"/rapido"_s},
        {u"provider"_s, QJsonObject{{QString::fromUtf16(provedor), provedorTolvendo}}},
        {u"permission"_s, permissoes},
    };
    if (!e.pastaDeSkills.isEmpty())
        config.insert(u"skills"_s, QJsonObject{{u"paths"_s, QJsonArray{e.pastaDeSkills}}});

    QJsonObject mcp;
    if (e.previa)
        mcp.insert(u"previa"_s, *e.previa);
    if (e.navegador)
        mcp.insert(u"navegador"_s, *e.navegador);
    if (!mcp.isEmpty())
        config.insert(u"mcp"_s, mcp);

    QJsonObject agentes{{u"build"_s, QJsonObject{{u"steps"_s, 120}}}};
    if (e.testador)
        agentes.insert(u"testador"_s, *e.testador);
    config.insert(u"agent"_s, agentes);

    QJsonArray instrucoes;
    if (!e.instrucoes.isEmpty())
        instrucoes.append(e.instrucoes);
    for (const QString& padrao : e.memoria)
        instrucoes.append(padrao);
    config.insert(u"instructions"_s, instrucoes);
    return config;
}

QByteArray texto(const QJsonObject& config) {
    // Qt indents by four blanks. Strings never hold a raw line feed (JSON escapes it), so
    // halving every line's leading blanks gives the two-blank form exactly.
    const QByteArray quatro = QJsonDocument(config).toJson(QJsonDocument::Indented);
    QByteArray dois;
    dois.reserve(quatro.size());
    for (const QByteArray& linha : quatro.split('\n')) {
        qsizetype n = 0;
        while (n < linha.size() && linha.at(n) == ' ')
            ++n;
        if (!dois.isEmpty())
            dois += '\n';
        dois += QByteArray(n / 2, ' ') + linha.mid(n);
    }
    if (!dois.endsWith('\n'))
        dois += '\n';
    return dois;
}

bool nomeDeSkillValido(const QString& nome) {
    static const QRegularExpression padrao(u"^[a-z0-9]+(-[a-z0-9]+)*$"_s);
    return padrao.match(nome).hasMatch();
}

QByteArray textoDaSkill(const QString& nome, const QString& descricao, const QString& corpo) {
    // A one-element array gives the JSON string form with Qt's own escaping.
    QByteArray descricaoJson = QJsonDocument(QJsonArray{descricao}).toJson(QJsonDocument::Compact);
    descricaoJson = descricaoJson.mid(1, descricaoJson.size() - 2);
    return "---\nname: " + nome.toUtf8() + "\ndescription: " + descricaoJson + "\n---\n\n" +
           corpo.toUtf8() + "\n";
}

} // namespace ConfigDoAgente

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
