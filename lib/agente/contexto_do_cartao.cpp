/*
 * Turns a clicked home-screen card into a short label and into the English request sent for that
 * turn. Both are built from the card's three texts alone, and the request has the agent explain
 * and ask instead of act.
 */
#include "agente/contexto_do_cartao.h"

#include "agente/instrucoes.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

// Only the blank test trims; a subtitle with text is joined with its blanks intact.
QString ContextoDoCartao::assunto() const {
    return subtitulo.trimmed().isEmpty() ? titulo : titulo + u" — "_s + subtitulo;
}

// Each arg call fills its own line before the lines are joined, so a "%1" inside a title or
// subtitle is not replaced by a later value.
QString ContextoDoCartao::bloco(const QString& idioma) const {
    // Every tool is refused in this turn: the block says so, so that the agent does not try.
    QStringList linhas{
        u"[Home screen: this is a TOPIC, not an order]"_s,
        u"The person just clicked the card \"%1\" on the home screen of the app. Under that name "
        u"the"_s.arg(titulo),
        u"card says: \"%1\""_s.arg(subtitulo),
        u"They have not asked you to do anything yet. They clicked to find out what you do here, "
        u"and to"_s,
        u"decide what they want."_s,
        QString(),
        u"Answer them now, in %1, in the chat — and do nothing else:"_s.arg(fraseDoIdioma(idioma)),
        u"- Two or three short lines on what you can do for this, concretely and in their words: "
        u"what you"_s,
        u"  read or produce, where it comes from, what comes back to them."_s,
        u"- Then two, at most three, short questions that let them decide (what exactly, on which "
        u"account"_s,
        u"  or folder, what result, what you must not touch)."_s,
    };
    // A blank example adds no bullet at all, rather than one quoting nothing.
    const QString exemploAparado = exemplo.trimmed();
    if (!exemploAparado.isEmpty())
        linhas << u"- A request that fits this card, as an example of the scope only: \"%1\" — do "
                  u"not carry it out."_s.arg(exemploAparado);
    // Appended after the optional example so that it stays with the bullets above; the empty
    // string makes the blank line that ends them.
    linhas << QString()
           << u"Nothing runs in this reply: every tool is disabled for this turn (no file, no "
              u"folder, no browser,"_s
           << u"no terminal, no scan). Do not open anything, do not read anything, do not look "
              u"around. Do not"_s
           << u"write a plan, do not create a project, do not start building, and do not end the "
              u"reply with any"_s
           << u"marker."_s
           << u"If they want something done, they will answer — the work starts from their "
              u"answer."_s
           << u"Keep it short: a chat message, not a manual."_s;
    return linhas.join(u'\n');
}
