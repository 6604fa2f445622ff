// The project's memory: the app's own memory file, rewritten whole by the agent at the end of a
// build turn, and the dated change log appended to a memory file the person keeps.
#include "agente/qualidade/controle_de_qualidade.h"

#include "base/erro.h"
#include "base/relogio.h"
#include "plataforma/arquivo_confinado.h"

#include <QRegularExpression>
#include <QStringDecoder>

using namespace Qt::Literals::StringLiterals;

namespace {

// Compared with the reply after its fence is gone, so a bare "ok" or an empty reply reads as no
// notes at all.
constexpr qsizetype notasNoMinimo = 80;

const QString aberturaDaMemoria = u"[Platform note] Project memory. This is NOT a change request: "
                                  u"do not call any tool and do not touch files.\n"_s;

// Cuts only the end, where trimmed() would also take the indentation at the start: the person's
// own file must keep its first line as it was written.
QString semEspacoNoFim(QString texto) {
    qsizetype n = texto.size();
    while (n > 0 && texto.at(n - 1).isSpace())
        --n;
    texto.truncate(n);
    return texto;
}

} // namespace

// The first trim puts a fence at the very edges, where the two patterns look: without the
// multiline option ^ and $ stand for the whole text, so code blocks inside the notes stay.
// "```markdown\n# A\n```" comes out as "# A". Text without a fence is only trimmed.
QString ControleDeQualidade::semCerca(const QString& resposta) {
    static const QRegularExpression inicio(u"^```[a-z]*\\n?"_s);
    static const QRegularExpression fim(u"\\n?```$"_s);
    QString texto = resposta.trimmed();
    texto.remove(inicio);
    texto.remove(fim);
    return texto.trimmed();
}

// An empty `atual` selects the wording for a first memory. It is also what lerMemoriaNossa gives
// for a file it cannot read.
QString ControleDeQualidade::mensagemDeNotas(const QString& atual, const QString& nome) {
    QString m = aberturaDaMemoria;
    if (!atual.isEmpty())
        m += u"This is the current "_s + nome +
             u". Rewrite it so it describes the app as it is NOW, after this job:\n<<<\n"_s +
             atual + u"\n>>>\n"_s;
    else
        m += u"This app has no "_s + nome +
             u" yet. Write it from what you already know of the app in this session (do not read "
             u"anything).\n"_s;
    m += nome +
         u" is what the next job reads first, to go straight to the right files without "
         u"re-reading the project. Write it in English Markdown, at most 60 lines and 3500 "
         u"characters, with exactly these sections:\n"
         u"## App: what it is, for whom, the main flows (2-4 lines)\n"
         u"## Screens: route → file → what it shows and does\n"
         u"## Components & lib: file → purpose (only the ones that matter)\n"
         u"## Data: types, localStorage keys or database collections, and where they are read "
         u"and written\n"
         u"## Decisions: choices and the person's preferences to keep (look, texts, things they "
         u"asked for or said no to)\n"
         u"## Pending: known limits or things left for later, or \"none\"\n"
         u"Only facts about THIS app. No secrets, keys, e-mails or personal data. Reply with the "
         u"file content only, no code fence."_s;
    return m;
}

std::optional<QString> ControleDeQualidade::lerNotasDaResposta(const QString& resposta) {
    // Wants "##" at the start of a line and then a blank that is not a line break: "## App"
    // passes, "### App" and "##App" do not. The multiline option lets the heading come after other
    // text.
    static const QRegularExpression secao(u"^##[^\\S\\r\\n]"_s,
                                          QRegularExpression::MultilineOption);
    const QString texto = semCerca(resposta);
    // Both tests must pass, length and heading; nullopt tells the caller that the reply held no
    // usable notes.
    if (texto.size() < notasNoMinimo || !secao.match(texto).hasMatch())
        return std::nullopt;
    return texto.left(tamanhoDasNotas);
}

// The limit applies to the notes alone. The final newline and the mark are added afterwards, so
// the file may be a little longer than tamanhoDasNotas.
QCoro::Task<> ControleDeQualidade::gravarMemoriaNossa(QString pasta, QString nome, QString texto) {
    QString conteudo = texto.left(tamanhoDasNotas) + u'\n';
    // NOTAS.md goes without the mark; under another name the mark leads the file, and
    // lerMemoriaNossa takes it out again so it never reaches the text being rewritten.
    if (nome != u"NOTAS.md"_s)
        conteudo = QStringView(marcaDaMemoria).toString() + u"\n\n"_s + conteudo;
    Plataforma::gravarConfinado(pasta, nome, conteudo.toUtf8());
    co_return;
}

// A failed read gives an empty text instead of an exception, so a missing file and an unreadable
// one look the same to the caller.
QString ControleDeQualidade::lerMemoriaNossa(const QString& pasta, const QString& nome) {
    QString texto;
    try {
        texto = QString::fromUtf8(Plataforma::lerConfinado(pasta, nome));
    } catch (const std::exception&) {
        return QString();
    }
    QStringList linhas = texto.split(u'\n');
    for (qsizetype i = 0; i < linhas.size(); ++i) {
        // The comparison is on the trimmed line, so a carriage return left by CRLF endings does
        // not hide the mark. Only the first such line goes.
        if (linhas[i].trimmed() == QStringView(marcaDaMemoria)) {
            linhas.removeAt(i);
            break;
        }
    }
    return linhas.join(u'\n').trimmed().left(tamanhoDasNotas);
}

// The reply format asked for here is the one lerRegistroDaResposta reads: lines that begin with "-
// ", or the word NONE. A change in one needs the same change in the other.
QString ControleDeQualidade::mensagemDeRegistro(const QString& nome) {
    return aberturaDaMemoria + nome +
           u" is this project's memory file (you already have it in your instructions). Record "
           u"what this job changed, so the next job starts from the truth: what changed and WHY "
           u"(the decision, or the rule the person gave, briefly), new commands, files or "
           u"conventions, gotchas found. If a line of "_s +
           nome +
           u" is now wrong, say which and what is true now.\nReply with ONLY 1 to 8 lines, each "
           u"starting with \"- \", in the same language "_s +
           nome +
           u" is written in. No play-by-play, no code, no secrets, keys, e-mails or personal "
           u"data. If nothing is worth remembering, reply exactly NONE."_s;
}

// Keeps just the list lines of the reply: "Here it is:\n- a\n  - b" gives "- a\n- b", the nested
// line losing its indentation. nullopt means there is nothing to append.
std::optional<QString> ControleDeQualidade::lerRegistroDaResposta(const QString& resposta) {
    QStringList linhas;
    for (const QString& linha : semCerca(resposta).split(u'\n')) {
        const QString limpa = semEspacoNoFim(linha);
        if (!limpa.trimmed().isEmpty())
            linhas << limpa;
    }
    // NONE counts only as the first line with text. A variant such as "NONE." passes this test but
    // still ends in nullopt below, since it is no list line.
    if (linhas.isEmpty() || linhas.constFirst().trimmed() == u"NONE"_s)
        return std::nullopt;
    QStringList guardadas;
    for (const QString& linha : std::as_const(linhas)) {
        const QString semRecuo = linha.trimmed();
        if (!semRecuo.startsWith(u"- "_s))
            continue;
        guardadas << semRecuo;
        // The limit counts kept lines, not lines read, so chatter before the list does not use it
        // up.
        if (guardadas.size() == linhasDoRegistro)
            break;
    }
    if (guardadas.isEmpty())
        return std::nullopt;
    return guardadas.join(u'\n');
}

QCoro::Task<> ControleDeQualidade::acrescentarRegistro(QString pasta, QString nome,
                                                       QString linhas) {
    // The person's own text: a file that is there but unreadable, or not UTF-8, would come
    // back destroyed or with replacement characters. Only a missing file starts empty.
    QString atual;
    try {
        const QByteArray bytes = Plataforma::lerConfinado(pasta, nome);
        // The decoder reports bad bytes through hasError(), while QString::fromUtf8 would replace
        // them without a word and the rewrite below would make the loss permanent.
        QStringDecoder utf8(QStringDecoder::Utf8);
        atual = utf8(bytes);
        // Thrown inside the try on purpose of the same handler: its code is not nao_existe, so it
        // is rethrown and the file stays untouched.
        if (utf8.hasError())
            throw ErroArquivo(u"nao_e_utf8"_s, nome);
    } catch (const ErroArquivo& e) {
        if (e.codigo() != u"nao_existe"_s)
            throw;
        atual.clear();
    }
    // With the end trimmed, the "\n\n" added below leaves exactly one blank line before the new
    // block, however the file ended.
    atual = semEspacoNoFim(atual);

    // The first ten characters of the ISO form are the yyyy-MM-dd part; the time is dropped.
    const QString bloco =
        u"### "_s + Relogio::agora().toString(Qt::ISODate).left(10) + u'\n' + linhas;
    QString novo;
    // The title is written once, by the first record. Later blocks go to the end of the file, and
    // an empty file gets no blank lines before the title.
    if (atual.contains(QStringView(tituloDoRegistro)))
        novo = atual + u"\n\n"_s + bloco;
    else
        novo = atual + (atual.isEmpty() ? QString() : u"\n\n"_s) +
               QStringView(tituloDoRegistro).toString() + u"\n\n"_s + bloco;
    Plataforma::gravarConfinado(pasta, nome, (novo + u'\n').toUtf8());
    co_return;
}
