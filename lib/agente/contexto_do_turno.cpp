/*
 * Prepares the text of a request by adding what was said before it. comContexto serves a
 * continuing conversation: it puts the recent entries ahead of the request and, when the last
 * reply ended in a question, quotes that reply so a short answer is read as one. pedidoComContexto
 * serves a request moved into a new project and puts the earlier talk after it. Both return the
 * request unchanged when there is nothing to add.
 */
#include "agente/contexto_do_turno.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Only the newest entries: the agent session, and the project files, hold the rest.
constexpr qsizetype falasNoPrompt = 6;
constexpr qsizetype falasNoProjetoNovo = 16;
// A longer request is a request of its own, not an answer to the agent's question.
constexpr qsizetype respostaCurta = 400;
// Only this many characters at the end of the last paragraph are searched for a question mark.
constexpr qsizetype fimDoParagrafo = 300;
constexpr qsizetype pergunta = 1500;
// A paragraph must begin before this point of the 1500-character tail, or too little of the reply
// would be quoted.
constexpr qsizetype inicioDaPergunta = 1000;
constexpr qsizetype trechoInteiro = 700;
// Start and end add up to trechoInteiro, so in a text long enough to be cut the two pieces cannot
// overlap.
constexpr qsizetype trechoComeco = 280;
constexpr qsizetype trechoFim = 420;
constexpr qsizetype falaNoProjetoNovo = 400;

QString semBrancoNoFim(const QString& t) {
    qsizetype fim = t.size();
    while (fim > 0 && t.at(fim - 1).isSpace())
        --fim;
    return t.left(fim);
}

QString semBrancoNoComeco(const QString& t) {
    qsizetype inicio = 0;
    while (inicio < t.size() && t.at(inicio).isSpace())
        ++inicio;
    return t.mid(inicio);
}

// With fewer than n entries the difference is negative and is raised to 0: four entries with n = 6
// give all four, ten give the last six.
Historico ultimas(const Historico& historico, qsizetype n) {
    return historico.mid(std::max<qsizetype>(0, historico.size() - n));
}

} // namespace

QString comContexto(const QString& pedido, const Historico& historico) {
    // Also guarantees that recentes.last() below has an entry to return.
    if (historico.isEmpty())
        return pedido;
    const Historico recentes = ultimas(historico, falasNoPrompt);
    QString nota;
    if (recentes.last().papel == u"ia" && pedido.trimmed().size() <= respostaCurta)
        nota = perguntaNoFim(recentes.last().texto);

    // simplified() folds line breaks into blanks, so each entry takes one line of the context.
    QStringList linhas;
    for (const Fala& f : recentes)
        linhas << (f.papel == u"usuario" ? u"User"_s : u"You"_s) + u": "_s +
                      trecho(f.texto.simplified());

    QString pedidoFinal = pedido;
    if (!nota.isEmpty())
        pedidoFinal =
            u"[Platform note] Your last reply to the person ended with a question. Their message "
            u"below is the ANSWER to it — read it in that context: a yes means do what you "
            u"offered; if you offered several options and the answer does not pick one, do the "
            u"one you suggested first (or all of them if they are small).\nEnd of your last "
            u"reply:\n<<<\n"_s +
            nota + u"\n>>>\n\nTheir answer:\n"_s + pedido;
    return u"Earlier in this conversation (context only; the files in the project are the source "
           u"of truth):\n"_s +
           linhas.join(u'\n') + u"\n\nNew request:\n"_s + pedidoFinal;
}

// Returns an empty string when the reply does not end in a question, which comContexto takes as no
// note to add.
QString perguntaNoFim(const QString& resposta) {
    const QString texto = resposta.trimmed();
    const qsizetype quebra = texto.lastIndexOf(u"\n\n"_s);
    QString paragrafo = quebra < 0 ? texto : texto.mid(quebra);
    if (paragrafo.size() > fimDoParagrafo)
        paragrafo = paragrafo.right(fimDoParagrafo);
    if (!paragrafo.contains(u'?') && !paragrafo.contains(u'¿'))
        return {};
    if (texto.size() <= pergunta)
        return texto;
    // Start the quote at a paragraph when one begins early enough in the tail.
    const QString cauda = texto.right(pergunta);
    // Only the first break in the tail counts. At position 200 the quote starts there; at 1200 the
    // whole tail is returned, even if it begins mid-sentence.
    const qsizetype paragrafoNaCauda = cauda.indexOf(u"\n\n"_s);
    if (paragrafoNaCauda >= 0 && paragrafoNaCauda < inicioDaPergunta)
        return semBrancoNoComeco(cauda.mid(paragrafoNaCauda));
    return cauda;
}

// A text of 1000 characters keeps its first 280 and last 420, with the marker in place of the 300
// between.
QString trecho(const QString& texto) {
    if (texto.size() <= trechoInteiro)
        return texto;
    return semBrancoNoFim(texto.left(trechoComeco)) + u" […] "_s +
           semBrancoNoComeco(texto.right(trechoFim));
}

QString pedidoComContexto(const QString& pedido, const Historico& historico) {
    QStringList linhas;
    for (const Fala& f : ultimas(historico, falasNoProjetoNovo)) {
        QString texto = f.texto.simplified();
        // Blank entries are dropped after the last 16 were taken, so they are not made up for with
        // older ones.
        if (texto.isEmpty())
            continue;
        if (texto.size() > falaNoProjetoNovo)
            texto = texto.left(falaNoProjetoNovo) + u"…"_s;
        linhas << (f.papel == u"usuario" ? u"Pessoa"_s : u"Assistente"_s) + u": "_s + texto;
    }
    if (linhas.isEmpty())
        return pedido;
    return pedido +
           u"\n\n---\nContexto: este pedido começou na conversa do assistente pessoal e veio para "
           u"cá. O que já foi dito (é requisito — não repita as perguntas nem invente outro "
           u"assunto):\n"_s +
           linhas.join(u'\n');
}
