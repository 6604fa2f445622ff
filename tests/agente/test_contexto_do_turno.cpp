// ctest-labels: motor
// The texts a prompt carries besides the request: the recent conversation, the note that reads
// a short answer as the answer to the agent's question, the conversation handed to a new
// project, and the block of a home-screen card.
#include "agente/contexto_do_cartao.h"
#include "agente/contexto_do_turno.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Pins, character by character, the texts built around a person's request. The free functions
// comContexto, pedidoComContexto, perguntaNoFim and trecho are called with a history or a reply,
// and ContextoDoCartao with a card and a language. The expected prompts are assembled here from
// literal constants and small helpers, so a changed word in the prompts fails until it is changed
// here too. Most boundary rows use runs of one repeated letter, which makes a cut that is off by
// one visible. The metatype lets a Historico travel in a table column.
Q_DECLARE_METATYPE(Historico)

namespace {

const QString cabecalho = u"Earlier in this conversation (context only; the files in the project "
                          u"are the source of truth):\n"_s;
// The note leaves the quotation open after <<<; respondendo adds the quoted reply, the closing >>>
// and the person's answer.
const QString notaDaPergunta =
    u"[Platform note] Your last reply to the person ended with a question. Their message below "
    u"is the ANSWER to it — read it in that context: a yes means do what you offered; if you "
    u"offered several options and the answer does not pick one, do the one you suggested first "
    u"(or all of them if they are small).\nEnd of your last reply:\n<<<\n"_s;
// This block follows the request, while cabecalho and the recent conversation come before it.
const QString contextoDoProjeto =
    u"\n\n---\nContexto: este pedido começou na conversa do assistente pessoal e veio para cá. O "
    u"que já foi dito (é requisito — não repita as perguntas nem invente outro assunto):\n"_s;

// When the request answers a question, pedido is the whole text from respondendo, so the note
// stands below "New request:" and after the history.
QString com(const QString& linhas, const QString& pedido) {
    return cabecalho + linhas + u"\n\nNew request:\n"_s + pedido;
}

QString respondendo(const QString& citacao, const QString& pedido) {
    return notaDaPergunta + citacao + u"\n>>>\n\nTheir answer:\n"_s + pedido;
}

// Even indexes speak as the person and odd ones as the agent, so an even n ends with the agent.
// modelo needs a %1, which takes the index and shows which entries were kept.
Historico alternado(int n, const QString& modelo) {
    Historico h;
    for (int i = 0; i < n; ++i)
        h << Fala{i % 2 == 0 ? u"usuario"_s : u"ia"_s, modelo.arg(i)};
    return h;
}

} // namespace

// The slots share their names with the functions they test, so the calls need the leading :: to
// reach the free function and not the member.
class TestContextoDoTurno : public QObject {
    Q_OBJECT
private slots:
    void comContexto_data();
    void comContexto();
    void perguntaNoFim_data();
    void perguntaNoFim();
    void trecho_data();
    void trecho();
    void pedidoComContexto_data();
    void pedidoComContexto();
    void cartao_data();
    void cartao();
};

void TestContextoDoTurno::comContexto_data() {
    QTest::addColumn<QString>("pedido");
    QTest::addColumn<Historico>("historico");
    QTest::addColumn<QString>("esperado");

    const QString pergunta = u"Fiz a tela de login.\n\nQuer que eu adicione um botão de sair?"_s;
    // The agent speaks last and its last paragraph is a question, which is what makes a short
    // request count as an answer.
    const Historico perguntou{{u"usuario"_s, u"Quero um app"_s}, {u"ia"_s, pergunta}};
    const QString linhasDaPergunta =
        u"User: Quero um app\nYou: Fiz a tela de login. Quer que eu adicione um botão de sair?"_s;

    // Without history there is no header, and the blanks around the request stay.
    QTest::newRow("sem histórico: o pedido como veio") << u"  Oi  "_s << Historico() << u"  Oi  "_s;
    // Entries 4 to 9 remain of 0 to 9, with line breaks and double blanks collapsed to single
    // blanks.
    QTest::newRow("dez falas: as seis últimas, uma linha cada")
        << u"Continue"_s << alternado(10, u"fala  %1\n\nem  duas linhas"_s)
        << com(u"User: fala 4 em duas linhas\nYou: fala 5 em duas linhas\n"
               u"User: fala 6 em duas linhas\nYou: fala 7 em duas linhas\n"
               u"User: fala 8 em duas linhas\nYou: fala 9 em duas linhas"_s,
               u"Continue"_s);
    // The same reply appears twice: on one line in the history, and with its paragraph break kept
    // in the note's quotation.
    QTest::newRow("um sim responde à pergunta")
        << u"sim"_s << perguntou << com(linhasDaPergunta, respondendo(pergunta, u"sim"_s));
    // The text has 403 characters, but the limit of 400 applies after trimming. The prompt still
    // carries it untrimmed.
    const QString quatrocentos = u"  "_s + QString(400, u's') + u"\n"_s;
    QTest::newRow("400 caracteres aparados ainda respondem")
        << quatrocentos << perguntou << com(linhasDaPergunta, respondendo(pergunta, quatrocentos));
    QTest::newRow("401 caracteres: pedido novo, sem nota")
        << QString(401, u's') << perguntou << com(linhasDaPergunta, QString(401, u's'));
    QTest::newRow("pergunta só num parágrafo anterior")
        << u"sim"_s << Historico{{u"ia"_s, u"Quer azul?\n\nFiz a tela azul."_s}}
        << com(u"You: Quer azul? Fiz a tela azul."_s, u"sim"_s);
    // A question counts only in the last entry; here the person has spoken since, so no note is
    // added.
    QTest::newRow("a última fala é da pessoa")
        << u"sim"_s << Historico{{u"ia"_s, pergunta}, {u"usuario"_s, u"hein?"_s}}
        << com(u"You: Fiz a tela de login. Quer que eu adicione um botão de sair?\nUser: hein?"_s,
               u"sim"_s);
    // A long entry shows its start and end; the blanks at the cuts go.
    const QString longa =
        QString(279, u'a') + u' ' + QString(300, u'b') + u' ' + QString(419, u'c');
    // The 1000 characters are 279 + 1 + 300 + 1 + 419. The first 280 end in a blank and the last
    // 420 begin with one, so 279 and 419 letters remain around the mark.
    QTest::newRow("fala de 1000 caracteres: trecho")
        << u"Ok"_s << Historico{{u"usuario"_s, longa}}
        << com(u"User: "_s + QString(279, u'a') + u" […] "_s + QString(419, u'c'), u"Ok"_s);
}

void TestContextoDoTurno::comContexto() {
    QFETCH(QString, pedido);
    QFETCH(Historico, historico);
    QFETCH(QString, esperado);
    QCOMPARE(::comContexto(pedido, historico), esperado);
}

void TestContextoDoTurno::perguntaNoFim_data() {
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<QString>("esperado");

    QTest::newRow("pergunta no fim: a resposta aparada")
        << u"\n  Pronto.\n\nQuer mais?  \n"_s << u"Pronto.\n\nQuer mais?"_s;
    // An opening ¿ is enough, even without a closing question mark.
    QTest::newRow("ponto de interrogação invertido")
        << u"Listo.\n\n¿Algo más"_s << u"Listo.\n\n¿Algo más"_s;
    QTest::newRow("sem pergunta") << u"Pronto, fiz tudo."_s << QString();
    // An empty result means that the reply does not end with a question.
    QTest::newRow("pergunta num parágrafo anterior") << u"Quer?\n\nFeito."_s << QString();
    // Of a long last paragraph only its last 300 characters count.
    QTest::newRow("parágrafo longo: pergunta fora dos últimos 300")
        << u"Quer? "_s + QString(300, u'x') << QString();
    // "Quer? " has 6 characters. With 294 more the paragraph is exactly 300 long and the question
    // counts; with 300 more, as in the row above, the last 300 begin just after it.
    const QString dentro = u"Quer? "_s + QString(294, u'x');
    QTest::newRow("parágrafo longo: pergunta nos últimos 300") << dentro << dentro;
    // Longer than 1500: the tail, from a paragraph break in its first 1000 characters.
    const QString depois = QString(798, u'b') + u'?';
    // The last 1500 characters begin with 195 of the a's, so the first break lies at position 195
    // of the tail and the result starts after it. The later break, at 697, is not chosen.
    QTest::newRow("3000 caracteres: a cauda desde o parágrafo")
        << QString(1695, u'a') + u"\n\n"_s + QString(500, u'b') + u"\n\n  "_s + depois
        << QString(500, u'b') + u"\n\n  "_s + depois;
    // The break must begin within the tail's first 1000 characters: 999 is in, 1000 is out.
    QTest::newRow("quebra na posição 999 da cauda")
        << QString(2499, u'c') + u"\n\n"_s + QString(498, u'd') + u'?' << QString(498, u'd') + u'?';
    // The tail begins at character 1500 of 3000 and the break at 2500, thus at position 1000. It
    // comes too late, so the tail stays whole and opens with 1000 c's.
    const QString tarde = QString(2500, u'c') + u"\n\n"_s + QString(497, u'd') + u'?';
    QTest::newRow("quebra na posição 1000 da cauda: os últimos 1500") << tarde << tarde.right(1500);
}

void TestContextoDoTurno::perguntaNoFim() {
    QFETCH(QString, resposta);
    QFETCH(QString, esperado);
    QCOMPARE(::perguntaNoFim(resposta), esperado);
}

void TestContextoDoTurno::trecho_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");

    // 700 is the longest text left whole, which equals the 280 + 420 characters kept from a longer
    // one.
    QTest::newRow("700: inteiro") << QString(700, u'a') << QString(700, u'a');
    const QString mil = QString(500, u'a') + QString(500, u'b');
    QTest::newRow("1000: 280 + marca + 420")
        << mil << QString(280, u'a') + u" […] "_s + QString(420, u'b');
    // The lengths are 278 + 2 + 1 + 2 + 418 = 701, so the cut itself drops just the m; the four
    // blanks then go because they touch the cuts.
    QTest::newRow("701: os brancos nos cortes saem")
        << QString(278, u'a') + u"  "_s + QString(1, u'm') + u"  "_s + QString(418, u'z')
        << QString(278, u'a') + u" […] "_s + QString(418, u'z');
}

void TestContextoDoTurno::trecho() {
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    QCOMPARE(::trecho(texto), esperado);
}

void TestContextoDoTurno::pedidoComContexto_data() {
    QTest::addColumn<Historico>("historico");
    QTest::addColumn<QString>("esperado");

    // The same literal is passed to the function in pedidoComContexto below, so the two must
    // change together.
    const QString pedido = u"Um app de receitas"_s;
    QTest::newRow("sem histórico") << Historico() << pedido;
    // Blank entries do not count as conversation, so the block's introduction is left out as well.
    QTest::newRow("só falas em branco")
        << Historico{{u"usuario"_s, u"  \n "_s}, {u"ia"_s, QString()}} << pedido;

    // Of entries 0 to 19 the last 16 start at 4. An even index is the person, matching alternado.
    QStringList ultimas;
    for (int i = 4; i < 20; ++i)
        ultimas << (i % 2 == 0 ? u"Pessoa: "_s : u"Assistente: "_s) + u"fala %1"_s.arg(i);
    QTest::newRow("20 falas: as 16 últimas")
        << alternado(20, u" fala\t%1 "_s) << pedido + contextoDoProjeto + ultimas.join(u'\n');
    // Here a long entry keeps its first 400 characters and gains an ellipsis, unlike trecho, which
    // also keeps the end. Exactly 400 passes unmarked, and the blank entry leaves no line.
    QTest::newRow("longa cortada, em branco pulada")
        << Historico{{u"usuario"_s, QString(500, u'q')},
                     {u"plano"_s, u" \n"_s},
                     {u"ia"_s, QString(400, u'r')}}
        << pedido + contextoDoProjeto + u"Pessoa: "_s + QString(400, u'q') + u"…\nAssistente: "_s +
               QString(400, u'r');
}

void TestContextoDoTurno::pedidoComContexto() {
    QFETCH(Historico, historico);
    QFETCH(QString, esperado);
    QCOMPARE(::pedidoComContexto(u"Um app de receitas"_s, historico), esperado);
}

void TestContextoDoTurno::cartao_data() {
    QTest::addColumn<QString>("subtitulo");
    QTest::addColumn<QString>("exemplo");
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<QString>("assunto");
    QTest::addColumn<QString>("nomeDoIdioma");

    // An example of blanks counts as none, so the block has no example line.
    QTest::newRow("pt, sem exemplo")
        << u"Leio e respondo seus e-mails"_s << u"  "_s << u"pt"_s
        << u"E-mail — Leio e respondo seus e-mails"_s << u"Brazilian Portuguese"_s;
    QTest::newRow("en, com exemplo")
        << u"Leio e respondo seus e-mails"_s << u"  Responda o João \n"_s << u"en"_s
        << u"E-mail — Leio e respondo seus e-mails"_s << u"English"_s;
    QTest::newRow("es") << u"Leio"_s << QString() << u"es"_s << u"E-mail — Leio"_s << u"Spanish"_s;
    // With a blank subtitle the dash goes too, and a language other than the three above gets a
    // general phrase instead of a name.
    QTest::newRow("outro idioma, texto em branco: só o título")
        << u" \t "_s << QString() << u"fr"_s << u"E-mail"_s
        << u"the language the person writes in"_s;
}

void TestContextoDoTurno::cartao() {
    QFETCH(QString, subtitulo);
    QFETCH(QString, exemplo);
    QFETCH(QString, idioma);
    QFETCH(QString, assunto);
    QFETCH(QString, nomeDoIdioma);

    const ContextoDoCartao cartao{u"E-mail"_s, subtitulo, exemplo};
    QCOMPARE(cartao.assunto(), assunto);

    // One list element is one line of the block, so sentences break where the prompt breaks them.
    // The subtitle is quoted as given, even when blank, although assunto leaves a blank one out.
    QStringList esperado{
        u"[Home screen: this is a TOPIC, not an order]"_s,
        u"The person just clicked the card \"E-mail\" on the home screen of the app. Under that "
        u"name the"_s,
        u"card says: \""_s + subtitulo + u"\""_s,
        u"They have not asked you to do anything yet. They clicked to find out what you do here, "
        u"and to"_s,
        u"decide what they want."_s,
        u""_s,
        u"Answer them now, in "_s + nomeDoIdioma + u", in the chat — and do nothing else:"_s,
        u"- Two or three short lines on what you can do for this, concretely and in their words: "
        u"what you"_s,
        u"  read or produce, where it comes from, what comes back to them."_s,
        u"- Then two, at most three, short questions that let them decide (what exactly, on which "
        u"account"_s,
        u"  or folder, what result, what you must not touch)."_s,
    };
    // The example is trimmed and comes right after the questions, before the blank line that opens
    // the closing rules.
    if (!exemplo.trimmed().isEmpty())
        esperado << u"- A request that fits this card, as an example of the scope only: \""_s +
                        exemplo.trimmed() + u"\" — do not carry it out."_s;
    esperado << u""_s
             << u"Nothing runs in this reply: every tool is disabled for this turn (no file, no "
                u"folder, no browser,"_s
             << u"no terminal, no scan). Do not open anything, do not read anything, do not look "
                u"around. Do not"_s
             << u"write a plan, do not create a project, do not start building, and do not end "
                u"the reply with any"_s
             << u"marker."_s
             << u"If they want something done, they will answer — the work starts from their "
                u"answer."_s
             << u"Keep it short: a chat message, not a manual."_s;
    const QString bloco = cartao.bloco(idioma);
    // There are 11 lines before the example and 7 after it, so 18 without one and 19 with it.
    // Checking the count first tells a missing or extra line apart from changed wording.
    QCOMPARE(bloco.split(u'\n').size(), exemplo.trimmed().isEmpty() ? 18 : 19);
    QCOMPARE(bloco, esperado.join(u'\n'));
}

// This main creates a QCoreApplication, so the test needs no display. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestContextoDoTurno)
#include "test_contexto_do_turno.moc"
