#pragma once

#include <QString>

// A card of the home screen that the person clicked: it starts a conversation-only turn in
// which the agent explains what it can do for that topic and asks what the person wants.
struct ContextoDoCartao {
    QString titulo;
    QString subtitulo; // the card's text under the title
    QString exemplo;   // an example request of the card, possibly empty

    // "<titulo> — <subtitulo>", or the title alone when the text is blank: the turn's label.
    QString assunto() const;
    // The request of the turn, in English, asking for an answer in the language of `idioma`
    // ("pt", "en", "es"; any other code: the language the person writes in).
    QString bloco(const QString& idioma) const;

    bool operator==(const ContextoDoCartao&) const = default;
};
