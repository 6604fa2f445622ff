#pragma once

#include <QString>

// The agent's standing brief, written as "instrucoes.md" into its configuration folder: who it
// is, the language it answers in, how it works, tests and reports, the marks it ends a reply
// with, and what its workspace is. English Markdown, hard-wrapped near 100 columns.
//
// `idioma` is the engine's language code ("pt", "en", "es"; anything else asks the agent to
// answer in the person's language); `marca` is the brand the agent calls itself by; `pessoal`
// picks the personal-assistant workspace instead of a product project.
QString instrucoesDeTrabalho(const QString& idioma, const QString& marca, bool pessoal);

// The phrase that names the answer language in the brief ("Brazilian Portuguese", ...).
QString fraseDoIdioma(const QString& idioma);
