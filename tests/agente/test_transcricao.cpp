// ctest-labels: motor
#include "agente/motor/transcricao.h"
#include "support/ambiente_teste.h"
#include "support/descrever_passo.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The helpers below send to this session unless told otherwise. A transcript is never told which
// session is the main one: it only learns a side session's id through definirSessaoLateral, and
// everything else counts as the main conversation.
const QString principal = u"ses_principal"_s;
const QString lateral = u"ses_lateral"_s;

// --- Notifications of the agent, as it sends them ---

QJsonObject aviso(const QJsonObject& update, const QString& sessao = principal) {
    // This is the params map of a "session/update". Both routes under test start from this shape:
    // the transcript applies it as an object, or its JSON text goes through AvisoDeSessao::deTexto
    // first.
    return {{"sessionId"_L1, sessao}, {"update"_L1, update}};
}

QJsonObject pedaco(const char* tipo, const QString& id, const QString& texto,
                   const QString& sessao = principal) {
    QJsonObject u{{"sessionUpdate"_L1, QLatin1String(tipo)},
                  {"content"_L1, QJsonObject{{"type"_L1, "text"_L1}, {"text"_L1, texto}}}};
    // An empty id leaves the key out instead of sending an empty text, so fala({}, ...) stands for
    // an agent that does not number its messages. The transcript then has to tell a new model call
    // by the tools that ended, as the rows "sem messageId" and "ferramentas em paralelo" check.
    if (!id.isEmpty())
        u.insert("messageId"_L1, id);
    return aviso(u, sessao);
}
QJsonObject fala(const QString& id, const QString& texto, const QString& sessao = principal) {
    return pedaco("agent_message_chunk", id, texto, sessao);
}
QJsonObject pensa(const QString& id, const QString& texto, const QString& sessao = principal) {
    return pedaco("agent_thought_chunk", id, texto, sessao);
}

// A chunk whose content is any JSON value, as a careless agent could send it.
QJsonObject pedacoCom(const char* tipo, const QString& id, const QJsonValue& conteudo) {
    return aviso({{"sessionUpdate"_L1, QLatin1String(tipo)},
                  {"messageId"_L1, id},
                  {"content"_L1, conteudo}});
}

// rawInput is written even when it is empty, and the status is "pending", so the call counts as
// open until an update with "completed" or "failed" closes it. Rows that pass no input show an
// agent that announces the tool by its title and sends the arguments later.
QJsonObject ferramenta(const QString& id, const QString& tipo, const QString& titulo,
                       const QJsonObject& rawInput = {}, const QString& sessao = principal) {
    return aviso({{"sessionUpdate"_L1, "tool_call"_L1},
                  {"toolCallId"_L1, id},
                  {"title"_L1, titulo},
                  {"kind"_L1, tipo},
                  {"status"_L1, "pending"_L1},
                  {"rawInput"_L1, rawInput}},
                 sessao);
}

// Parts left empty are not written at all, so the update says nothing about them and the step must
// keep what it had. There is no session parameter: these updates belong to the main session.
QJsonObject atualiza(const QString& id, const QString& status, const QJsonArray& conteudo = {},
                     const QJsonObject& rawInput = {}) {
    QJsonObject u{{"sessionUpdate"_L1, "tool_call_update"_L1}, {"toolCallId"_L1, id}};
    if (!status.isEmpty())
        u.insert("status"_L1, status);
    if (!conteudo.isEmpty())
        u.insert("content"_L1, conteudo);
    if (!rawInput.isEmpty())
        u.insert("rawInput"_L1, rawInput);
    return aviso(u);
}

// A tool result as the agents wrap it: {"type":"content","content":{"type":"text","text":...}}.
QJsonArray saida(const QString& texto) {
    return {QJsonObject{{"type"_L1, "content"_L1},
                        {"content"_L1, QJsonObject{{"type"_L1, "text"_L1}, {"text"_L1, texto}}}}};
}

// An edit result carrying its diff excerpts in the metadata.
QJsonArray trechos(const QStringList& linhas) {
    // The excerpts sit under _meta.tolvendo.trechos, each with its lines in "l". A line's first
    // character says what it is: "+a" counts as added, "-c" as removed, and " d" is context that
    // counts as neither.
    const QJsonObject meta{
        {"tolvendo"_L1,
         QJsonObject{{"trechos"_L1,
                      QJsonArray{QJsonObject{{"l"_L1, QJsonArray::fromStringList(linhas)}}}}}}};
    return {QJsonObject{{"type"_L1, "diff"_L1}, {"path"_L1, "/proj/a.ts"_L1}, {"_meta"_L1, meta}}};
}

// An entry given without a status is sent without the key, which the transcript must read as
// pending. The contents go as they are, blanks included, so that the trimming can be seen in the
// expected steps.
QJsonObject plano(const QList<std::pair<QString, QString>>& entradas) {
    QJsonArray lista;
    for (const auto& [conteudo, status] : entradas) {
        QJsonObject e{{"content"_L1, conteudo}, {"priority"_L1, "medium"_L1}};
        if (!status.isEmpty())
            e.insert("status"_L1, status);
        lista.append(e);
    }
    return aviso({{"sessionUpdate"_L1, "plan"_L1}, {"entries"_L1, lista}});
}

// Not notifications: an injected request arms its cut; a side session starts.
QJsonObject injetar() {
    // Recognised by rodar through its key alone. A real notification has only "sessionId" and
    // "update" at this level, so the markers cannot be taken for one, and they can sit in the same
    // JSON array as the updates, in the order in which things happen.
    return {{"injetar"_L1, true}};
}
QJsonObject comecaLateral() {
    return {{"lateral"_L1, lateral}};
}

// How the updates reach the transcript: as parsed objects, or as the engine reads what the
// protocol client passes on, their JSON text (read in one pass when it can be).
enum class Via { objeto, texto };

// The one-pass reader only takes message and thought chunks in a form it is sure of; for anything
// else it returns nothing and the parsed object is applied instead. Tool calls and plans therefore
// take the object's road in both ways, while the state they share with the chunks is still
// exercised.
Transcricao::Mudanca aplicarPeloTexto(Transcricao& t, const QJsonObject& params) {
    const QByteArray json = QJsonDocument(params).toJson(QJsonDocument::Compact);
    if (const std::optional<AvisoDeSessao> lido = AvisoDeSessao::deTexto(json))
        return t.aplicar(*lido);
    return t.aplicar(params);
}

// Replays a row's events in order on one transcript. The markers are looked for before the update
// is applied, because they call other methods of the transcript: esperarLeitura for an injected
// request, definirSessaoLateral for a side session.
void rodar(Transcricao& t, const QJsonArray& eventos, Via via = Via::objeto) {
    for (const QJsonValue& e : eventos) {
        const QJsonObject o = e.toObject();
        if (o.contains("injetar"_L1))
            t.esperarLeitura();
        else if (o.contains("lateral"_L1))
            t.definirSessaoLateral(o.value("lateral"_L1).toString());
        else if (via == Via::texto)
            aplicarPeloTexto(t, o);
        else
            t.aplicar(o);
    }
}

// Steps, cuts and plan entries are compared as text, so a failed row prints something readable. A
// step reads as type, text, "@" and file, result mark, then warning or line counts, as in
// "escrevendo a.ts @a.ts ✓ +1-2"; line breaks inside the text are written as \n.
QString descrever(const Passo& p) {
    return descreverPasso(p);
}

QStringList descrever(const QList<Passo>& passos) {
    QStringList r;
    for (const Passo& p : passos)
        r << descreverPasso(p);
    return r;
}

// A cut is written as the number of steps before it, a colon and the length of the reply before
// it: "2:3" means two steps and three characters.
QString descrever(const QList<Corte>& cortes) {
    QStringList r;
    for (const Corte& c : cortes)
        r << u"%1:%2"_s.arg(c.passos).arg(c.resposta);
    return r.join(u' ');
}

// The content is printed untrimmed, which is how the tests see that the plan keeps the agent's own
// text while the step shows it trimmed.
QStringList descrever(const QList<EntradaDoPlano>& plano) {
    QStringList r;
    for (const EntradaDoPlano& e : plano)
        r << e.estado + u':' + e.conteudo;
    return r;
}

} // namespace

// Qt Test runs each "_data" slot before the slot of the same name and then calls that slot once
// per row. The test slots build their own Transcricao, so no row depends on what another one left
// behind.
class TestTranscricao : public QObject {
    Q_OBJECT
private slots:
    void sequencias_data();
    void sequencias();
    void pedacoLidoDoTexto_data();
    void pedacoLidoDoTexto();
    void passoDaFerramenta_data();
    void passoDaFerramenta();
    void caminhoRelativoAPasta();
    void usoECompactacao();
    void ignoraOQueNaoConhece();
    void respostaMostradaSemMarcas();
    void sessaoLateralGuardaOTextoAparte();
    void passosDeOutrasPartes();
    void passosMudadosDesde();
};

// Each row gives a sequence of events and the state expected after the last one. File paths are
// under /proj because sequencias() opens the transcript with that folder. The events are plain
// JSON so that one row can be replayed several times and by both routes.
void TestTranscricao::sequencias_data() {
    QTest::addColumn<QJsonArray>("eventos");
    QTest::addColumn<QStringList>("passos");
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<QString>("cortes");
    QTest::addColumn<QStringList>("plano");

    // Chunks of one kind in a row grow a single step. Only the message text goes to the reply; the
    // thought stays in its own step.
    QTest::newRow("pensamento e resposta em pedaços")
        << QJsonArray{pensa(u"r1"_s, u"Vou ler"_s), pensa(u"r1"_s, u" o arquivo"_s),
                      fala(u"m1"_s, u"Olá"_s), fala(u"m1"_s, u" mundo"_s)}
        << QStringList{u"pensando Vou ler o arquivo"_s, u"texto Olá mundo"_s} << u"Olá mundo"_s
        << QString() << QStringList{};

    // The change from m1 to m2 starts a new paragraph. The two line breaks are added to the end of
    // the earlier text step as well as to the reply, so the text steps joined still give the
    // reply, and the second message opens a step of its own.
    QTest::newRow("outra mensagem separa com linha vazia")
        << QJsonArray{fala(u"m1"_s, u"Primeiro."_s), fala(u"m2"_s, u"Segundo."_s)}
        << QStringList{u"texto Primeiro.\\n\\n"_s, u"texto Segundo."_s}
        << u"Primeiro.\n\nSegundo."_s << QString() << QStringList{};

    // Only the missing breaks are added: "A\n" gets one more and, in the next row, "A\n\n" gets
    // none. Both replies come out as "A\n\nB", with exactly one empty line.
    QTest::newRow("resposta já termina com uma quebra")
        << QJsonArray{fala(u"m1"_s, u"A\n"_s), fala(u"m2"_s, u"B"_s)}
        << QStringList{u"texto A\\n\\n"_s, u"texto B"_s} << u"A\n\nB"_s << QString()
        << QStringList{};

    QTest::newRow("resposta já termina com duas quebras")
        << QJsonArray{fala(u"m1"_s, u"A\n\n"_s), fala(u"m2"_s, u"B"_s)}
        << QStringList{u"texto A\\n\\n"_s, u"texto B"_s} << u"A\n\nB"_s << QString()
        << QStringList{};

    // The empty chunk already makes m2 the current message but adds no break, as there is no text
    // to separate. When "B" arrives its id is no longer new, so it goes on in the same step.
    QTest::newRow("pedaço vazio de outra mensagem não separa")
        << QJsonArray{fala(u"m1"_s, u"A"_s), fala(u"m2"_s, QString()), fala(u"m2"_s, u"B"_s)}
        << QStringList{u"texto AB"_s} << u"AB"_s << QString() << QStringList{};

    // With no ids, text that comes while c1 is still running belongs to the same model call: "B"
    // opens a step, because the tool's step lies between, but adds no break. "C" comes after c1
    // has ended, so it is a new call and gets the empty line.
    QTest::newRow("sem messageId: nova chamada só depois da última ferramenta")
        << QJsonArray{fala({}, u"A"_s),
                      ferramenta(u"c1"_s, u"execute"_s, u"bash"_s, {{"command"_L1, "ls"_L1}}),
                      fala({}, u"B"_s), atualiza(u"c1"_s, u"completed"_s), fala({}, u"C"_s)}
        << QStringList{u"texto A"_s, u"comando ls ✓"_s, u"texto B\\n\\n"_s, u"texto C"_s}
        << u"AB\n\nC"_s << QString() << QStringList{};

    // "x" arrives with c1 done and c2 still open, so it does not yet count as a new call. A
    // failure closes a tool just as success does: once c2 fails nothing is open, and "y" starts a
    // new paragraph.
    QTest::newRow("ferramentas em paralelo: a chamada nova espera todas")
        << QJsonArray{ferramenta(u"c1"_s, u"read"_s, u"read"_s, {{"filePath"_L1, "/proj/a"_L1}}),
                      ferramenta(u"c2"_s, u"read"_s, u"read"_s, {{"filePath"_L1, "/proj/b"_L1}}),
                      atualiza(u"c1"_s, u"completed"_s),
                      fala({}, u"x"_s),
                      atualiza(u"c2"_s, u"failed"_s),
                      fala({}, u"y"_s)}
        << QStringList{u"lendo a @a ✓"_s, u"lendo b @b ✗"_s, u"texto x\\n\\n"_s, u"texto y"_s}
        << u"x\n\ny"_s << QString() << QStringList{};

    // Blank lines of the output are skipped and the chosen line is trimmed, so the third line
    // takes the place of the command in the step. The rest of the output ("mais") is not shown.
    QTest::newRow("build que falha mostra a primeira linha de erro")
        << QJsonArray{ferramenta(u"c1"_s, u"execute"_s, u"bash"_s,
                                 {{"command"_L1, "npm run build"_L1}}),
                      atualiza(u"c1"_s, u"failed"_s,
                               saida(u"\n  \n    src/a.ts(3,1): error TS2304\nmais\n"_s))}
        << QStringList{u"build src/a.ts(3,1): error TS2304 ✗"_s} << QString() << QString()
        << QStringList{};

    // A "text" that is not text is ignored, as other ill-typed values are: never its digits.
    QTest::newRow("texto que não é texto não aparece")
        << QJsonArray{fala(u"m1"_s, u"A"_s),
                      pedacoCom("agent_message_chunk", u"m1"_s, QJsonObject{{"text"_L1, 3}}),
                      pedacoCom("agent_message_chunk", u"m1"_s, QJsonObject{{"text"_L1, true}}),
                      pedacoCom("agent_message_chunk", u"m1"_s,
                                QJsonObject{{"text"_L1, QJsonArray{"x"_L1}}}),
                      pedacoCom("agent_message_chunk", u"m1"_s,
                                QJsonObject{{"text"_L1, QJsonObject{{"a"_L1, 1}}}}),
                      pedacoCom("agent_message_chunk", u"m1"_s, 12),
                      pedacoCom("agent_thought_chunk", u"m1"_s, QJsonObject{{"text"_L1, 42}}),
                      fala(u"m1"_s, u"B"_s)}
        << QStringList{u"texto AB"_s} << u"AB"_s << QString() << QStringList{};

    // The 404 is a number, not a text, so there is no error line to show and the step goes on
    // showing the command.
    QTest::newRow("build que falha com texto em número guarda o comando")
        << QJsonArray{ferramenta(u"c1"_s, u"execute"_s, u"bash"_s,
                                 {{"command"_L1, "npm run build"_L1}}),
                      atualiza(u"c1"_s, u"failed"_s,
                               {QJsonObject{{"type"_L1, "content"_L1},
                                            {"content"_L1, QJsonObject{{"type"_L1, "text"_L1},
                                                                       {"text"_L1, 404}}}}})}
        << QStringList{u"build npm run build ✗"_s} << QString() << QString() << QStringList{};

    // Only steps of the build type change their text for the error; a common command that fails
    // still shows what was run.
    QTest::newRow("comando comum que falha guarda o comando")
        << QJsonArray{ferramenta(u"c1"_s, u"execute"_s, u"bash"_s, {{"command"_L1, "ls x"_L1}}),
                      atualiza(u"c1"_s, u"failed"_s, saida(u"ls: x: No such file"_s))}
        << QStringList{u"comando ls x ✗"_s} << QString() << QString() << QStringList{};

    // The step is worked out again when the arguments arrive: c1 was announced as a plain "bash"
    // and becomes a build once "npm install" is known. For c2 the command comes only together with
    // the end. The description "deps" is not shown, since this command does not run in the
    // background.
    QTest::newRow("comando chega só na atualização (título primeiro)")
        << QJsonArray{ferramenta(u"c1"_s, u"execute"_s, u"bash"_s),
                      atualiza(u"c1"_s, u"in_progress"_s, {},
                               {{"command"_L1, "npm install"_L1}, {"description"_L1, "deps"_L1}}),
                      atualiza(u"c1"_s, u"completed"_s, saida(u"added 3 packages"_s),
                               {{"command"_L1, "npm install"_L1}}),
                      ferramenta(u"c2"_s, u"execute"_s, u"bash"_s),
                      atualiza(u"c2"_s, u"completed"_s, saida(u"ok"_s),
                               {{"command"_L1, "echo ok"_L1}})}
        << QStringList{u"build npm install ✓"_s, u"comando echo ok ✓"_s} << QString() << QString()
        << QStringList{};

    QTest::newRow("caminho chega só na atualização")
        << QJsonArray{ferramenta(u"c1"_s, u"read"_s, u"read"_s),
                      atualiza(u"c1"_s, u"completed"_s, {}, {{"filePath"_L1, "/proj/src/b.ts"_L1}}),
                      ferramenta(u"c2"_s, u"search"_s, u"grep"_s),
                      atualiza(u"c2"_s, u"completed"_s, {}, {{"pattern"_L1, "TODO"_L1}})}
        << QStringList{u"lendo src/b.ts @src/b.ts ✓"_s, u"lendo TODO ✓"_s} << QString() << QString()
        << QStringList{};

    // The first update counts +2-1, with the context line left out. The second brings +1-2 and
    // takes its place; summed, the two would wrongly show +3-3 for one edit reported twice.
    QTest::newRow("edição conta linhas; outra atualização substitui as contas")
        << QJsonArray{ferramenta(u"c1"_s, u"edit"_s, u"edit"_s, {{"filePath"_L1, "/proj/a.ts"_L1}}),
                      atualiza(u"c1"_s, u"in_progress"_s,
                               trechos({u"+a"_s, u"+b"_s, u"-c"_s, u" d"_s})),
                      atualiza(u"c1"_s, u"completed"_s, trechos({u"+x"_s, u"-y"_s, u"-z"_s}))}
        << QStringList{u"escrevendo a.ts @a.ts ✓ +1-2"_s} << QString() << QString()
        << QStringList{};

    // A result without excerpts says nothing about lines, so the +2-1 already counted has to
    // outlive the update that closes the call.
    QTest::newRow("edição sem trechos mantém as contas")
        << QJsonArray{ferramenta(u"c1"_s, u"edit"_s, u"edit"_s, {{"filePath"_L1, "/proj/a.ts"_L1}}),
                      atualiza(u"c1"_s, u"in_progress"_s, trechos({u"+a"_s, u"+b"_s, u"-c"_s})),
                      atualiza(u"c1"_s, u"completed"_s, saida(u"done"_s))}
        << QStringList{u"escrevendo a.ts @a.ts ✓ +2-1"_s} << QString() << QString()
        << QStringList{};

    // The warning is a text item that begins with "⚠" after leading blanks, here without the outer
    // "content" wrapper. The later "ok" does not clear the mark, so a warning given halfway is
    // still visible when the step ends.
    QTest::newRow("aviso fica marcado")
        << QJsonArray{ferramenta(u"c1"_s, u"edit"_s, u"edit"_s, {{"filePath"_L1, "/proj/a.ts"_L1}}),
                      atualiza(u"c1"_s, u"in_progress"_s,
                               {QJsonObject{{"type"_L1, "text"_L1}, {"text"_L1, u"  ⚠ lint"_s}}}),
                      atualiza(u"c1"_s, u"completed"_s,
                               {QJsonObject{{"type"_L1, "text"_L1}, {"text"_L1, "ok"_L1}}})}
        << QStringList{u"escrevendo a.ts @a.ts ✓ ⚠"_s} << QString() << QString() << QStringList{};

    // An update with an id never announced adds no step. It does not start a new paragraph either:
    // no tool was open before it, so "B" still belongs to the same call as "A".
    QTest::newRow("atualização de ferramenta desconhecida só fecha o id")
        << QJsonArray{fala({}, u"A"_s), atualiza(u"zz"_s, u"completed"_s), fala({}, u"B"_s)}
        << QStringList{u"texto AB"_s} << u"AB"_s << QString() << QStringList{};

    // "Tela" is done and the blank entry is dropped, from the plan as well. The first three open
    // entries, Login, API and Testes, replace the text of the last thinking step, even with a
    // reply step after it; Deploy is the fourth and stays out. Testes has no status and counts as
    // pending.
    QTest::newRow("plano: três abertas no último pensamento")
        << QJsonArray{pensa(u"r1"_s, u"pensando"_s), fala(u"m1"_s, u"Vou fazer."_s),
                      plano({{u"Tela"_s, u"completed"_s},
                             {u" Login "_s, u"in_progress"_s},
                             {u"API"_s, u"pending"_s},
                             {u"   "_s, u"pending"_s},
                             {u"Testes"_s, QString()},
                             {u"Deploy"_s, u"pending"_s}})}
        << QStringList{u"pensando Login · API · Testes"_s, u"texto Vou fazer."_s} << u"Vou fazer."_s
        << QString()
        << QStringList{u"completed:Tela"_s, u"in_progress: Login "_s, u"pending:API"_s,
                       u"pending:Testes"_s, u"pending:Deploy"_s};

    // With no thinking step to reuse, the first plan opens one. The second plan has nothing open,
    // so it replaces the stored plan but leaves "pensando A" as it was.
    QTest::newRow("plano sem pensamento anterior abre um; todo feito não muda passos")
        << QJsonArray{plano({{u"A"_s, u"pending"_s}}),
                      plano({{u"A"_s, u"completed"_s}, {u"B"_s, u"cancelled"_s}})}
        << QStringList{u"pensando A"_s} << QString() << QString()
        << QStringList{u"completed:A"_s, u"cancelled:B"_s};

    QTest::newRow("plano vazio esvazia o plano")
        << QJsonArray{plano({{u"A"_s, u"pending"_s}}), plano({})} << QStringList{u"pensando A"_s}
        << QString() << QString() << QStringList{};

    // The request is armed while a model call is still expected, so that first call (m1) is not
    // yet the one that reads it; the cut falls at m2. Before it are two steps and the reply
    // "A\n\n", hence 2:3: the paragraph break is added before the length is taken.
    QTest::newRow("injeção entre chamadas: corte na segunda chamada nova")
        << QJsonArray{injetar(), fala(u"m1"_s, u"A"_s),
                      ferramenta(u"c1"_s, u"execute"_s, u"bash"_s, {{"command"_L1, "ls"_L1}}),
                      atualiza(u"c1"_s, u"completed"_s), fala(u"m2"_s, u"B"_s)}
        << QStringList{u"texto A\\n\\n"_s, u"comando ls ✓"_s, u"texto B"_s} << u"A\n\nB"_s
        << u"2:3"_s << QStringList{};

    // Armed in the middle of m1, the request is read by the very next call. That call begins with
    // a thought, so the cut is placed before the step "hmm": two steps and "AB\n\n", four
    // characters. The message m2 that follows makes no second cut.
    QTest::newRow("injeção durante o texto: corte na primeira chamada nova")
        << QJsonArray{fala(u"m1"_s, u"A"_s),
                      injetar(),
                      fala(u"m1"_s, u"B"_s),
                      ferramenta(u"c1"_s, u"execute"_s, u"bash"_s, {{"command"_L1, "ls"_L1}}),
                      atualiza(u"c1"_s, u"completed"_s),
                      pensa(u"r2"_s, u"hmm"_s),
                      fala(u"m2"_s, u"C"_s)}
        << QStringList{u"texto AB\\n\\n"_s, u"comando ls ✓"_s, u"pensando hmm"_s, u"texto C"_s}
        << u"AB\n\nC"_s << u"2:4"_s << QStringList{};

    // Two requests armed before the same cut share it: one cut comes out, at m2, after one step
    // and the three characters of "A\n\n".
    QTest::newRow("injeção armada duas vezes não reinicia a contagem")
        << QJsonArray{injetar(), fala(u"m1"_s, u"A"_s), injetar(), fala(u"m2"_s, u"B"_s)}
        << QStringList{u"texto A\\n\\n"_s, u"texto B"_s} << u"A\n\nB"_s << u"1:3"_s
        << QStringList{};

    // Of the side session only the tool call becomes a step; its text, thought and plan leave the
    // main steps, reply and plan alone. Its message ids must not count either: " Tudo certo." is
    // still m1, so it joins the reply without an empty line, in a new step because the tool's lies
    // between.
    QTest::newRow("sessão lateral: texto fora da resposta, ferramentas como passos")
        << QJsonArray{fala(u"m1"_s, u"Feito."_s),
                      comecaLateral(),
                      fala(u"n1"_s, u"# Notas\n"_s, lateral),
                      pensa(u"n0"_s, u"interno"_s, lateral),
                      ferramenta(u"c9"_s, u"edit"_s, u"write"_s,
                                 {{"filePath"_L1, "/proj/NOTAS.md"_L1}}, lateral),
                      aviso({{"sessionUpdate"_L1, "plan"_L1},
                             {"entries"_L1, QJsonArray{QJsonObject{{"content"_L1, "x"_L1}}}}},
                            lateral),
                      fala(u"m1"_s, u" Tudo certo."_s)}
        << QStringList{u"texto Feito."_s, u"escrevendo NOTAS.md @NOTAS.md"_s,
                       u"texto  Tudo certo."_s}
        << u"Feito. Tudo certo."_s << QString() << QStringList{};
}

void TestTranscricao::sequencias() {
    QFETCH(QJsonArray, eventos);
    // Both routes must give the same result for every row, so that reading chunks from the text
    // stays only a faster way to the same transcript.
    for (const Via via : {Via::objeto, Via::texto}) {
        Transcricao t(u"/proj"_s, u"/proj"_s);
        rodar(t, eventos, via);
        QTEST(descrever(t.passos()), "passos");
        QTEST(t.resposta(), "resposta");
        QTEST(descrever(t.cortes()), "cortes");
        QTEST(descrever(t.plano()), "plano");
        // fazendoAgora() is an empty optional while there are no steps, and reading it then would
        // be undefined behaviour; hence the check. Otherwise it must be the last step.
        if (!t.passos().isEmpty())
            QCOMPARE(descrever(*t.fazendoAgora()), descrever(t.passos().last()));

        // The next turn starts from nothing: the same updates build the same transcript again.
        t.zerar();
        // Anything zerar() left behind would show here: an old message id or text as a stray
        // break, an old tool id as a call still open, an old cut as one cut too many.
        rodar(t, eventos, via);
        QTEST(descrever(t.passos()), "passos");
        QTEST(t.resposta(), "resposta");
        QTEST(descrever(t.cortes()), "cortes");
        QTEST(descrever(t.plano()), "plano");
    }
}

// Every row must be valid JSON for Qt, since the parsed object is the reference. The rows marked
// false are not errors: they are the forms the one-pass reader declines, which then go through the
// object.
void TestTranscricao::pedacoLidoDoTexto_data() {
    // The params of a "session/update" as the agent writes them. Read in one pass or not, a
    // chunk must come out as the parsed object gives it.
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<bool>("direto"); // read in one pass (else left to the object)

    QTest::newRow("fala comum")
        << QByteArray(R"({"sessionId":"s1","update":{"sessionUpdate":"agent_message_chunk",)"
                      R"("messageId":"m1","content":{"type":"text","text":"Olá"}}})")
        << true;
    // The reader may not rely on the order of the keys: here the text comes before its type, and
    // the session after the update. Unknown neighbours of any shape are skipped, and the "\n"
    // escape and the non-ASCII letter must be decoded as Qt does.
    QTest::newRow("ordem trocada e vizinhos")
        << QByteArray(R"({"x":[1,{"y":null}],"update":{"content":{"text":"a\nbç","type":)"
                      R"("text"},"z":true,"messageId":"m1","sessionUpdate":"agent_thought_chunk"},)"
                      R"("sessionId":"s1"})")
        << true;
    QTest::newRow("sem messageId nem sessionId")
        << QByteArray(
               R"({"update":{"sessionUpdate":"agent_message_chunk","content":{"text":"a"}}})")
        << true;
    QTest::newRow("messageId nulo")
        << QByteArray(
               R"({"update":{"sessionUpdate":"agent_message_chunk","messageId":null,"content":{"text":"a"}}})")
        << true;
    // An odd content does not by itself send the chunk back to the object. In this row and the
    // next two it is a bare text, a map without text and a list; the reader must then give exactly
    // what the object gives for them.
    QTest::newRow("conteúdo em texto")
        << QByteArray(R"({"update":{"sessionUpdate":"agent_message_chunk","content":"solto"}})")
        << true;
    QTest::newRow("conteúdo sem texto")
        << QByteArray(
               R"({"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"image"}}})")
        << true;
    QTest::newRow("conteúdo em lista")
        << QByteArray(
               R"({"update":{"sessionUpdate":"agent_message_chunk","content":[{"text":"a"}]}})")
        << true;
    QTest::newRow("messageId em número")
        << QByteArray(
               R"({"update":{"sessionUpdate":"agent_message_chunk","messageId":7,"content":{"text":"a"}}})")
        << false;
    QTest::newRow("texto em número")
        << QByteArray(R"({"update":{"sessionUpdate":"agent_message_chunk","content":{"text":3}}})")
        << false;
    QTest::newRow("sessionId em número")
        << QByteArray(R"({"sessionId":5,"update":{"sessionUpdate":"agent_message_chunk"}})")
        << false;
    // Qt's object keeps the last of two equal keys. A reader that stopped at the first would show
    // "a" where the object shows "b", so a repeated key among those it uses makes it decline.
    QTest::newRow("texto repetido: vale o último")
        << QByteArray(R"({"update":{"sessionUpdate":"agent_message_chunk",)"
                      R"("content":{"text":"a","text":"b"}}})")
        << false;
    // Here the last value even changes the kind of update: taken at its first value, this tool
    // call would be applied as a message chunk.
    QTest::newRow("tipo repetido")
        << QByteArray(R"({"update":{"sessionUpdate":"agent_message_chunk",)"
                      R"("sessionUpdate":"tool_call","toolCallId":"c1"}})")
        << false;
    // Keys given twice anywhere this reader looks, or written with escapes, are left to the
    // object, whose last value counts.
    QTest::newRow("update repetido")
        << QByteArray(R"({"update":{"sessionUpdate":"agent_message_chunk","content":{"text":"a"}},)"
                      R"("update":{"sessionUpdate":"agent_message_chunk","content":{"text":"b"}}})")
        << false;
    QTest::newRow("sessionId repetido")
        << QByteArray(R"({"sessionId":"s1","sessionId":"s2",)"
                      R"("update":{"sessionUpdate":"agent_message_chunk","content":{"text":"a"}}})")
        << false;
    QTest::newRow("messageId repetido")
        << QByteArray(R"({"update":{"sessionUpdate":"agent_message_chunk","messageId":"m1",)"
                      R"("messageId":"m2","content":{"text":"a"}}})")
        << false;
    QTest::newRow("content repetido")
        << QByteArray(R"({"update":{"sessionUpdate":"agent_message_chunk","content":{"text":"a"},)"
                      R"("content":"b"}})")
        << false;
    // The escape spells "sessionUpdate", but the bytes do not match the plain key. Declining
    // leaves the decoding of the keys to Qt.
    QTest::newRow("chave com escape")
        << QByteArray(R"({"update":{"sessionUpdat\u0065":"agent_message_chunk",)"
                      R"("content":{"text":"a"}}})")
        << false;
    // Repeats matter only for the keys the reader uses. "x", "y" and the content's "type" do not
    // affect the chunk, so declining for them would only cost a full parse.
    QTest::newRow("vizinho repetido não importa")
        << QByteArray(R"({"x":1,"x":2,"update":{"y":1,"y":2,"sessionUpdate":"agent_message_chunk",)"
                      R"("content":{"type":"text","type":"t","text":"a"}}})")
        << true;
    QTest::newRow("par substituto")
        << QByteArray(R"({"update":{"sessionUpdate":"agent_message_chunk",)"
                      R"("content":{"text":"\ud83d\ude00 \u00e7"}}})")
        << true;
    // Half of a surrogate pair is no whole character, so the reader leaves it to Qt rather than
    // choose its own replacement and risk a different text.
    QTest::newRow("metade de par sozinha")
        << QByteArray(R"({"update":{"sessionUpdate":"agent_message_chunk",)"
                      R"("content":{"text":"\ud83d!"}}})")
        << false;
    // Forty nested lists are within what QJsonDocument accepts, as the test's check for no parse
    // error requires, but beyond the depth this reader follows when it skips a neighbour.
    QTest::newRow("fundo demais ao lado")
        << QByteArray(R"({"update":{"sessionUpdate":"agent_message_chunk","content":{"text":"a"},)"
                      R"("x":)" +
                      QByteArray(40, '[') + QByteArray(40, ']') + "}}")
        << false;
    QTest::newRow("chamada de ferramenta")
        << QByteArray(R"({"update":{"sessionUpdate":"tool_call","toolCallId":"c1"}})") << false;
    QTest::newRow("update que não é objeto")
        << QByteArray(R"({"update":"agent_message_chunk"})") << false;
    // Qt takes the unknown escape without an error, so the row still has a reference value; the
    // reader does not try to imitate it and declines.
    QTest::newRow("escape desconhecido")
        << QByteArray(
               R"({"update":{"sessionUpdate":"agent_message_chunk","content":{"text":"\q"}}})")
        << false;
}

void TestTranscricao::pedacoLidoDoTexto() {
    QFETCH(QByteArray, params);
    QFETCH(bool, direto);
    QJsonParseError erro{};
    const AvisoDeSessao doObjeto =
        AvisoDeSessao::deJson(QJsonDocument::fromJson(params, &erro).object());
    // Without this check a mistyped row would yield an empty object, and the comparison below
    // could pass with nothing compared.
    QCOMPARE(erro.error, QJsonParseError::NoError);
    const std::optional<AvisoDeSessao> lido = AvisoDeSessao::deTexto(params);
    QCOMPARE(lido.has_value(), direto);
    // A declined text has no second result to compare; the decision itself, checked just above, is
    // what those rows test.
    if (!lido)
        return;
    // A notice read from the text carries no parsed update, which shows that it took the one-pass
    // road and did not just build the object.
    QVERIFY(!lido->update);
    QCOMPARE(lido->tipo, doObjeto.tipo);
    QCOMPARE(lido->sessao(), doObjeto.sessao());
    const Pedaco esperado = doObjeto.pedacoLido();
    QCOMPARE(lido->pedacoLido().texto, esperado.texto);
    QCOMPARE(lido->pedacoLido().mensagem, esperado.mensagem);

    // Applied, both give the same transcript.
    Transcricao a;
    Transcricao b;
    // The return value is compared too, because the caller learns from it whether there is
    // something new to show.
    QCOMPARE(a.aplicar(doObjeto).mudou, b.aplicar(*lido).mudou);
    QCOMPARE(a.resposta(), b.resposta());
    QCOMPARE(descrever(a.passos()), descrever(b.passos()));
}

// Columns are the tool's kind, its title, its arguments and the step expected when the call is
// announced. The step's text comes from the arguments when they have something to show, and from
// the title otherwise, as "read só título" checks.
void TestTranscricao::passoDaFerramenta_data() {
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QJsonObject>("rawInput");
    QTest::addColumn<QString>("passo");

    QTest::newRow("read") << u"read"_s << u"read"_s
                          << QJsonObject{{"filePath"_L1, "/proj/s/a.ts"_L1}}
                          << u"lendo s/a.ts @s/a.ts"_s;
    QTest::newRow("read por padrão")
        << u"read"_s << u"glob"_s << QJsonObject{{"pattern"_L1, "**/*.ts"_L1}}
        << u"lendo **/*.ts"_s;
    QTest::newRow("read só título") << u"read"_s << u"read"_s << QJsonObject{} << u"lendo read"_s;
    // A search shows what is looked for as its text and keeps the folder only as the step's file;
    // a read without a pattern shows the path in both places.
    QTest::newRow("search padrão")
        << u"search"_s << u"grep"_s
        << QJsonObject{{"pattern"_L1, "foo"_L1}, {"path"_L1, "/proj/s"_L1}} << u"lendo foo @s"_s;
    QTest::newRow("search consulta")
        << u"search"_s << u"websearch"_s << QJsonObject{{"query"_L1, "qt docs"_L1}}
        << u"lendo qt docs"_s;
    QTest::newRow("edit") << u"edit"_s << u"edit"_s << QJsonObject{{"path"_L1, "/proj/x.md"_L1}}
                          << u"escrevendo x.md @x.md"_s;
    QTest::newRow("edit file_path fora do projeto")
        << u"edit"_s << u"write"_s << QJsonObject{{"file_path"_L1, "/etc/hosts"_L1}}
        << u"escrevendo /etc/hosts @/etc/hosts"_s;
    QTest::newRow("edit sem caminho")
        << u"edit"_s << u"write"_s << QJsonObject{} << u"escrevendo write"_s;
    // The build is recognised anywhere in the command and in any letter case, while the step shows
    // the command as it was written. Tests are not a build: "npm test" below stays a common
    // command.
    QTest::newRow("execute build")
        << u"execute"_s << u"bash"_s << QJsonObject{{"command"_L1, "cd app && NPM RUN BUILD"_L1}}
        << u"build cd app && NPM RUN BUILD"_s;
    QTest::newRow("execute tsc pelo npx")
        << u"execute"_s << u"bash"_s << QJsonObject{{"command"_L1, "npx tsc --noEmit"_L1}}
        << u"build npx tsc --noEmit"_s;
    QTest::newRow("execute testes")
        << u"execute"_s << u"bash"_s << QJsonObject{{"command"_L1, "npm test"_L1}}
        << u"comando npm test"_s;
    // A command step never takes a file here, even when the arguments hold a path.
    QTest::newRow("execute sem arquivo")
        << u"execute"_s << u"bash"_s
        << QJsonObject{{"command"_L1, "ls"_L1}, {"filePath"_L1, "/proj/a"_L1}} << u"comando ls"_s;
    QTest::newRow("execute título de build")
        << u"execute"_s << u"flutter build apk"_s << QJsonObject{} << u"build flutter build apk"_s;
    QTest::newRow("fetch") << u"fetch"_s << u"webfetch"_s
                           << QJsonObject{{"url"_L1, "https://qt.io"_L1}}
                           << u"comando https://qt.io"_s;
    QTest::newRow("think") << u"think"_s << u"todowrite"_s << QJsonObject{}
                           << u"pensando todowrite"_s;
    // The null text makes the test leave "kind" out. Such a call is shown as thinking, yet the
    // path in its arguments is still kept as the file.
    QTest::newRow("sem tipo") << QString() << u"skill"_s
                              << QJsonObject{{"path"_L1, "/proj/SKILL.md"_L1}}
                              << u"pensando skill @SKILL.md"_s;
    QTest::newRow("sub-agente") << u"other"_s << u"task"_s
                                << QJsonObject{{"subagent_type"_L1, "explore"_L1},
                                               {"description"_L1, "Achar telas"_L1}}
                                << u"agente explore: Achar telas"_s;
    // The background flag alone does not make a sub-agent: the bash rows below have it too and
    // stay commands. With neither type nor description, the title is all there is to show after
    // the mark.
    QTest::newRow("sub-agente em segundo plano sem descrição")
        << u"other"_s << u"task"_s << QJsonObject{{"run_in_background"_L1, true}}
        << u"agente ⟳ task"_s;
    QTest::newRow("sub-agente pelo tipo")
        << u"think"_s << u"agent"_s << QJsonObject{{"subagent_type"_L1, "general"_L1}}
        << u"agente general: agent"_s;
    // For a background command the description replaces the command in the text; without one, as
    // in the next row, the command is shown after the mark.
    QTest::newRow("comando em segundo plano") << u"execute"_s << u"bash"_s
                                              << QJsonObject{{"command"_L1, "npm run dev"_L1},
                                                             {"run_in_background"_L1, true},
                                                             {"description"_L1, "servidor"_L1}}
                                              << u"comando ⟳ servidor"_s;
    QTest::newRow("segundo plano sem descrição")
        << u"execute"_s << u"bash"_s
        << QJsonObject{{"command"_L1, "npm run dev"_L1}, {"run_in_background"_L1, true}}
        << u"comando ⟳ npm run dev"_s;
    // The flag counts only as a JSON boolean. The text "true" is ill-typed and is ignored, so the
    // step has no background mark.
    QTest::newRow("segundo plano só quando true")
        << u"execute"_s << u"bash"_s
        << QJsonObject{{"command"_L1, "npm run dev"_L1}, {"run_in_background"_L1, "true"_L1}}
        << u"comando npm run dev"_s;
}

void TestTranscricao::passoDaFerramenta() {
    QFETCH(QString, tipo);
    QFETCH(QString, titulo);
    QFETCH(QJsonObject, rawInput);
    Transcricao t(u"/proj"_s, u"/proj"_s);
    QJsonObject u{{"sessionUpdate"_L1, "tool_call"_L1},
                  {"toolCallId"_L1, "c1"_L1},
                  {"title"_L1, titulo},
                  {"rawInput"_L1, rawInput}};
    // Null and empty are different here: only the row "sem tipo" passes a null text, and its call
    // goes out without the key.
    if (!tipo.isNull())
        u.insert("kind"_L1, tipo);
    QVERIFY(t.aplicar(aviso(u)).mudou);
    QCOMPARE(t.passos().size(), 1);
    QTEST(descrever(t.passos().first()), "passo");
    // The step keeps the id of its call, which is how later updates find it. The call is also
    // listed as open from the moment it is announced, since its status is still pending.
    QCOMPARE(t.passos().first().ferramenta, std::optional(u"c1"_s));
    QCOMPARE(t.ferramentasAbertas(), QSet<QString>{u"c1"_s});
}

// A tool call's path is shown relative to the project, by the folder's name or its real path.
void TestTranscricao::caminhoRelativoAPasta() {
    AmbienteTeste amb;
    const QString real = amb.raiz() + u"/real"_s;
    QVERIFY(QDir().mkpath(real + u"/src"_s));
    const QString link = amb.raiz() + u"/link"_s;
    QVERIFY(QFile::link(real, link));

    // The transcript gets the folder under both names, as it was opened and as the system resolves
    // it, because an agent may report paths with either one.
    Transcricao t(link, QFileInfo(link).canonicalFilePath());
    int n = 0;
    // Each call gets a new id, c1, c2 and so on, so that it adds a step instead of changing an
    // earlier one; the last step is then always the one just asked about.
    const auto arquivo = [&](const QJsonObject& rawInput, const QJsonValue& locations = {}) {
        QJsonObject u{{"sessionUpdate"_L1, "tool_call"_L1},
                      {"toolCallId"_L1, u"c%1"_s.arg(++n)},
                      {"kind"_L1, "edit"_L1},
                      {"title"_L1, "write"_L1},
                      {"rawInput"_L1, rawInput}};
        if (!locations.isUndefined())
            u.insert("locations"_L1, locations);
        t.aplicar(aviso(u));
        return t.passos().last().arquivo;
    };
    const auto relativo = [&](const QString& caminho) {
        return arquivo({{"filePath"_L1, caminho}}).value_or(u"(nenhum)"_s);
    };
    QCOMPARE(relativo(link + u"/src/a.ts"_s), u"src/a.ts"_s);
    QCOMPARE(relativo(real + u"/src/a.ts"_s), u"src/a.ts"_s);
    // The folder is not inside itself; a neighbour sharing its prefix is not inside it either.
    QCOMPARE(relativo(link), link);
    // With the slash nothing is left after the folder's name, so the path is shown whole rather
    // than as an empty text.
    QCOMPARE(relativo(link + u"/"_s), link + u"/"_s);
    // Comparing bare prefixes would turn this neighbour into "2/a.ts"; the folder's name must be
    // followed by a separator.
    QCOMPARE(relativo(link + u"2/a.ts"_s), link + u"2/a.ts"_s);
    QCOMPARE(relativo(u"/etc/hosts"_s), u"/etc/hosts"_s);

    // The path keys in order, then the first location with a text path.
    const QJsonArray locais{QJsonObject{{"line"_L1, 3}}, QJsonObject{{"path"_L1, 7}},
                            QJsonObject{{"path"_L1, real + u"/src/l.ts"_s}}};
    // "path" is preferred to "file" whatever the order in the object, and the locations are not
    // looked at once a key gives a path.
    QCOMPARE(arquivo({{"file"_L1, link + u"/f"_s}, {"path"_L1, link + u"/p"_s}}, locais),
             std::optional(u"p"_s));
    // An empty path counts as absent, so the search goes on to the next key instead of stopping
    // there.
    QCOMPARE(arquivo({{"filePath"_L1, ""_L1}, {"file_path"_L1, link + u"/g"_s}}, locais),
             std::optional(u"g"_s));
    // A number is no path, so the locations are tried: the first has no path, the second has a
    // number, and the third gives src/l.ts.
    QCOMPARE(arquivo({{"filePath"_L1, 5}}, locais), std::optional(u"src/l.ts"_s));
    QCOMPARE(arquivo({}, QJsonValue(u"x"_s)), std::nullopt);
}

void TestTranscricao::usoECompactacao() {
    Transcricao t(u"/proj"_s, u"/proj"_s);
    QCOMPARE(t.uso(), std::nullopt);
    auto m = t.aplicar(aviso({{"sessionUpdate"_L1, "usage_update"_L1},
                              {"used"_L1, 1200.9},
                              {"size"_L1, 128000},
                              {"resumirEm"_L1, 96000},
                              {"cost"_L1, QJsonObject{{"amount"_L1, 0}}}}));
    QVERIFY(m.mudou);
    QCOMPARE(m.linhaDaTrilha, std::nullopt);
    // The fields are the point where it summarises, the size and the tokens used. The fraction of
    // 1200.9 is cut off, not rounded up to 1201.
    QCOMPARE(t.uso(), (UsoDoContexto{96000, 128000, 1200}));
    t.aplicar(aviso({{"sessionUpdate"_L1, "usage_update"_L1}, {"used"_L1, "muito"_L1}}));
    // Each usage update replaces the whole record: nothing of the earlier 128000 or 96000 stays.
    // The ill-typed "used" reads as 0, the missing size as 0 and the missing summary point as no
    // value.
    QCOMPARE(t.uso(), (UsoDoContexto{std::nullopt, 0, 0}));

    m = t.aplicar(aviso({{"sessionUpdate"_L1, "tolvendo_compactar"_L1},
                         {"estado"_L1, "resumindo"_L1},
                         {"antes"_L1, 90000},
                         {"etapa"_L1, 1},
                         {"assuntoNovo"_L1, "true"_L1},
                         {"manual"_L1, true}}));
    // "assuntoNovo" came as the text "true", not as a boolean, so it reads as false, while the
    // real boolean "manual" is taken. No "depois" came yet, which the trail line below shows as
    // "?".
    QCOMPARE(t.compactacao(), (Compactacao{90000, false, std::nullopt, u"resumindo"_s, 1, true}));
    QVERIFY(m.mudou);
    QCOMPARE(m.linhaDaTrilha, std::optional(u"compactar: resumindo 90000 → ? tokens"_s));
    m = t.aplicar(aviso({{"sessionUpdate"_L1, "tolvendo_compactar"_L1},
                         {"estado"_L1, "pronto"_L1},
                         {"antes"_L1, 90000},
                         {"depois"_L1, 12000},
                         {"assuntoNovo"_L1, true}}));
    // The step number and the manual flag of the earlier notice are gone, as each notice replaces
    // the one before it instead of being merged into it.
    QCOMPARE(t.compactacao(), (Compactacao{90000, true, 12000, u"pronto"_s, std::nullopt, false}));
    QCOMPARE(m.linhaDaTrilha, std::optional(u"compactar: pronto 90000 → 12000 tokens"_s));
    m = t.aplicar(
        aviso({{"sessionUpdate"_L1, "tolvendo_compactar"_L1}, {"estado"_L1, "falhou"_L1}}));
    // With no token count before the summary, the line ends at the state rather than showing
    // invented numbers.
    QCOMPARE(m.linhaDaTrilha, std::optional(u"compactar: falhou"_s));

    // A new turn keeps what the agent last said of its context.
    t.zerar();
    QCOMPARE(t.uso(), (UsoDoContexto{std::nullopt, 0, 0}));
    QCOMPARE(t.compactacao()->estado, u"falhou"_s);
}

void TestTranscricao::ignoraOQueNaoConhece() {
    Transcricao t(u"/proj"_s, u"/proj"_s);
    // A known reply to start from: if one of the unknown updates below were taken for a message
    // chunk, its "X" would appear after this "A".
    t.aplicar(fala(u"m1"_s, u"A"_s));

    // Without an update map there is nothing to apply, and nothing to tell.
    QVERIFY(!t.aplicar({{"sessionId"_L1, principal}, {"update"_L1, "texto"_L1}}).mudou);
    QVERIFY(!t.aplicar({{"sessionId"_L1, principal}}).mudou);

    // Adds up the returned flags: five unknown kinds and three malformed updates, hence the 8
    // expected at the end.
    int mudou = 0;
    for (const char* tipo : {"available_commands_update", "config_option_update",
                             "current_mode_update", "user_message_chunk", "inventado"})
        mudou += t.aplicar(aviso({{"sessionUpdate"_L1, QLatin1String(tipo)},
                                  {"content"_L1, QJsonObject{{"text"_L1, "X"_L1}}},
                                  {"entries"_L1, QJsonArray{}}}))
                     .mudou;
    // Malformed parts are skipped: a plan that is not a list, entries that are not maps, a
    // content of the wrong type, a tool call without an id.
    mudou += t.aplicar(aviso({{"sessionUpdate"_L1, "plan"_L1}, {"entries"_L1, "x"_L1}})).mudou;
    // The good entry survives its bad neighbours: the number and the text are skipped, and "P",
    // without a status, becomes pending and opens a thinking step.
    mudou +=
        t.aplicar(
             aviso({{"sessionUpdate"_L1, "plan"_L1},
                    {"entries"_L1, QJsonArray{1, "a"_L1, QJsonObject{{"content"_L1, "P"_L1}}}}}))
            .mudou;
    mudou += t.aplicar(aviso({{"sessionUpdate"_L1, "agent_message_chunk"_L1}, {"content"_L1, 42}}))
                 .mudou;
    QCOMPARE(t.resposta(), u"A"_s);
    QCOMPARE(descrever(t.plano()), QStringList{u"pending:P"_s});
    QCOMPARE(descrever(t.passos()), (QStringList{u"texto A"_s, u"pensando P"_s}));
    // Every session update counts as a change, known kind or not.
    QCOMPARE(mudou, 8);
}

void TestTranscricao::respostaMostradaSemMarcas() {
    Transcricao t(u"/proj"_s, u"/proj"_s);
    QCOMPARE(t.fazendoAgora(), std::nullopt);
    // The mark arrives cut in two. The shown reply must already hide the open half, along with the
    // empty lines before it, or the person would see "[[plano-" for a moment.
    t.aplicar(fala(u"m1"_s, u"Plano:\n1. Telas\n\n[[plano-"_s));
    QCOMPARE(t.respostaAtual(), u"Plano:\n1. Telas"_s);
    t.aplicar(fala(u"m1"_s, u"pronto]]"_s));
    QCOMPARE(t.respostaAtual(), u"Plano:\n1. Telas"_s);
    // Only the shown reply is cleaned; the full one keeps the mark, so code that reads resposta()
    // can still find it.
    QVERIFY(t.resposta().endsWith(u"[[plano-pronto]]"_s));
    // A second mark, of another kind and not yet closed, follows a complete one: both must be
    // hidden together, back to the end of the list.
    t.aplicar(fala(u"m1"_s, u"\n[[projeto: Loja"_s));
    QCOMPARE(t.respostaAtual(), u"Plano:\n1. Telas"_s);
}

void TestTranscricao::sessaoLateralGuardaOTextoAparte() {
    Transcricao t(u"/proj"_s, u"/proj"_s);
    t.definirSessaoLateral(lateral);
    // Text of a side session changes neither steps nor reply, so it reports no change. One chunk
    // goes in as an object and the next as text, to check that both routes compare the session's
    // id.
    QVERIFY(!t.aplicar(fala(u"n1"_s, u"# Notas"_s, lateral)).mudou);
    QVERIFY(!aplicarPeloTexto(t, fala(u"n1"_s, u"\n- a"_s, lateral)).mudou);
    QCOMPARE(t.respostaLateral(), u"# Notas\n- a"_s);
    QCOMPARE(t.resposta(), QString());
    QVERIFY(t.passos().isEmpty());
    // Its message chunks do not count as the main session's model calls either.
    QVERIFY(t.chamadaEsperada());

    // Another side session starts with an empty text; ending it keeps the last one readable.
    t.definirSessaoLateral(u"ses_outra"_s);
    QCOMPARE(t.respostaLateral(), QString());
    aplicarPeloTexto(t, fala(u"o1"_s, u"teste ok"_s, u"ses_outra"_s));
    t.definirSessaoLateral(std::nullopt);
    QCOMPARE(t.respostaLateral(), u"teste ok"_s);
    // Without a side session, any session's chunks are the main reply.
    aplicarPeloTexto(t, fala(u"o1"_s, u"oi"_s, u"ses_outra"_s));
    // The same session's text now reaches the main reply: what was set apart was the session
    // defined as the side one, not an unfamiliar id.
    QCOMPARE(t.resposta(), u"oi"_s);
}

// The engine's other parts add their steps through the transcript: a permission question shown
// while a tool call waits on it, and the watchdog's notes with a paragraph break in the reply.
void TestTranscricao::passosDeOutrasPartes() {
    Transcricao t(u"/proj"_s, u"/proj"_s);
    // A break before any text would leave the reply starting with empty lines, so on an empty
    // reply this does nothing.
    t.abrirParagrafo();
    QCOMPARE(t.resposta(), QString());

    t.aplicar(fala(u"m1"_s, u"A"_s));
    t.aplicar(ferramenta(u"c1"_s, u"execute"_s, u"bash"_s, {{"command"_L1, "rm x"_L1}}));
    Passo pergunta;
    pergunta.tipo = TipoPasso::permissao;
    pergunta.texto = u"rm x"_s;
    t.adicionarPasso(pergunta);
    QCOMPARE(descrever(*t.fazendoAgora()), u"permissao rm x"_s);
    t.tirarUltimoPassoDePermissao();
    t.tirarUltimoPassoDePermissao(); // only a question is taken off
    // The question was added after the tool's step and then removed; the update must still find c1
    // by its id and close it.
    t.aplicar(atualiza(u"c1"_s, u"completed"_s));

    Passo nota;
    nota.tipo = TipoPasso::erro;
    nota.texto = u"vigia"_s;
    t.adicionarPasso(nota);
    // This break goes only to the reply: the step stays "texto A", unlike the breaks that a new
    // message adds. When m2 then opens its own paragraph, the reply already ends with two breaks
    // and gets no more.
    t.abrirParagrafo();
    t.aplicar(fala(u"m2"_s, u"B"_s));
    QCOMPARE(descrever(t.passos()),
             (QStringList{u"texto A"_s, u"comando rm x ✓"_s, u"erro vigia"_s, u"texto B"_s}));
    QCOMPARE(t.resposta(), u"A\n\nB"_s);
}

// What changed in the steps since a number: a copy taken then equals them up to the index given,
// and the index is where the change is (the job copies only the steps from there on).
void TestTranscricao::passosMudadosDesde() {
    Transcricao t(u"/proj"_s, u"/proj"_s);
    t.aplicar(fala(u"m1"_s, u"Vou ler."_s));
    t.aplicar(ferramenta(u"c1"_s, u"read"_s, u"ler"_s));
    t.aplicar(fala(u"m2"_s, u"Li"_s));
    QCOMPARE(t.quantosPassos(), 3);
    // Checks both halves of the promise: the index is the expected one, and the steps before it
    // equal the copy taken at that version, so a holder of the copy may keep them and take only
    // the rest.
    const auto conferir = [&](quint64 versao, const QList<Passo>& copia, qsizetype esperado) {
        const qsizetype i = t.primeiroPassoMudadoDesde(versao);
        QCOMPARE(i, esperado);
        QCOMPARE(t.passos().mid(0, i), copia.mid(0, i));
    };
    const quint64 v1 = t.versaoDosPassos();
    const QList<Passo> copia1 = t.passos();
    // Nothing has changed since v1, so the index equals the number of steps and there is nothing
    // to copy.
    conferir(v1, copia1, 3);

    // The text step at the end grows, chunk after chunk.
    t.aplicar(fala(u"m2"_s, u" o arquivo"_s));
    t.aplicar(fala(u"m2"_s, u" todo"_s));
    const quint64 v2 = t.versaoDosPassos();
    const QList<Passo> copia2 = t.passos();
    // Growing the text touches only the step at index 2. The first two are still as in the first
    // copy, although the count of steps did not change.
    conferir(v1, copia1, 2);
    conferir(v2, copia2, 3);

    // The tool's step, before it, ends; then the text grows again.
    t.aplicar(atualiza(u"c1"_s, u"completed"_s));
    t.aplicar(fala(u"m2"_s, u"."_s));
    // Two steps changed after v2, the tool's at index 1 and then the text's at index 2. The lowest
    // index must win, even though the later change was further on.
    conferir(v2, copia2, 1);
    conferir(v1, copia1, 1);
    // Version 0 stands for someone with no copy yet: everything is to be taken, from the first
    // step.
    conferir(0, {}, 0);
    conferir(t.versaoDosPassos(), t.passos(), t.quantosPassos());

    // A new turn: nothing of before stands.
    t.zerar();
    conferir(v2, {}, 0);
    t.aplicar(fala(u"m3"_s, u"Outra"_s));
    // The new turn's step sits at an index the old copy also had. A version from before zerar()
    // must still give 0, or old steps would be mixed with the new turn's.
    conferir(v2, {}, 0);
}

// The transcript needs no window, so the test runs with a plain core application. The moc file is
// included below because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestTranscricao)
#include "test_transcricao.moc"
