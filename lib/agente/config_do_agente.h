#pragma once

#include "base/json_ordenado.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// What goes into the agent's configuration file "opencode.json". Everything the file says
// comes from here, so the file can be built (and compared with a golden copy) without
// touching the disk, the vault or the service.
struct EntradaDaConfig {
    QString marca;        // the provider's display name
    QString modeloPadrao; // the remote default model id ("equilibrado")
    QString enderecoBase; // the service's effective base address, without a trailing "/"
    QString chave;        // the service key; the file is therefore owner-only
    // The "skills" folder; empty when no skill was written.
    QString pastaDeSkills;
    // Tool-server entries, each present only when its script was written.
    std::optional<JsonOrdenado> previa;
    std::optional<JsonOrdenado> navegador;
    // The tester agent, present only when its prompt was written.
    std::optional<JsonOrdenado> testador;
    // Path of the instructions file; empty when it was not written.
    QString instrucoes;
    // The memory-file patterns, after the instructions file.
    QStringList memoria;
};

// Builders of the agent's configuration folder: the files' texts and the tables they hold. The
// agent's configuration lists its members in a fixed order, so objects are built in that order.
namespace ConfigDoAgente {

// The address at which the agent program publishes the schema of its configuration.
inline constexpr char16_t esquema[] = u"https://opencode.ai/config.json";
// Name of the provider in "opencode.json"; model names are "tolvendo/" + id.
inline constexpr char16_t provedor[] = u"tolvendo";

// The 32 model ids, in order: each level plain and with each effort, then every one of those
// followed by ".reserva" (the watchdog's fallback twins).
QStringList idsDosModelos();
// One entry of the model map.
JsonOrdenado modelo(const QString& id);
// The whole model map, id -> entry, in the order of idsDosModelos().
JsonOrdenado mapaDeModelos();

// The tester agent. `pasta` and `pastaReal` are the project folder as given and with its
// links resolved; both get their own edit rule when they differ.
JsonOrdenado agenteTestador(const QString& pasta, const QString& pastaReal);
// A folder as the agent's permission patterns name it: slashes only, no drive letter, no
// leading slash.
QString padraoDePasta(const QString& pasta);

// The preview tool server's entry; `ambiente` in its table order.
JsonOrdenado entradaDaPrevia(const QString& node, const QString& script,
                             const QList<QPair<QString, QString>>& ambiente);
// The browser tool server's entry.
JsonOrdenado entradaDoNavegador(const QString& node, const QString& script);

// The whole configuration object.
JsonOrdenado montar(const EntradaDaConfig& entrada);
// The file's text: JSON indented by two blanks, ending with a line feed.
QByteArray texto(const JsonOrdenado& config);

// Skill names are folder names the agent trusts: lower-case letters and digits in groups
// joined by single hyphens.
bool nomeDeSkillValido(const QString& nome);
// A skill file ("SKILL.md"): front matter with the name and the description as a JSON
// string, then the body.
QByteArray textoDaSkill(const QString& nome, const QString& descricao, const QString& corpo);

} // namespace ConfigDoAgente

// Memory files the agent loads next to its instructions: the patterns other coding tools
// use, the person's own global ones, and this folder's memory in the person's home.
QStringList arquivosDeMemoria(const QString& pasta, const QString& casa);
// The folder's name as that home memory names it: the normalised path with every character
// outside A-Z, a-z and 0-9 turned into "-".
QString pastaDoClaude(const QString& pasta);
