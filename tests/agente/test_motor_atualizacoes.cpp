// ctest-labels: motor
#include "agente/acp/acp_cliente.h"
#include "agente/motor.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString principal = u"ses_principal"_s;
const QString lateral = u"ses_lateral"_s;

// --- Notifications of the agent, as it sends them ---

QJsonObject aviso(const QJsonObject& update, const QString& sessao = principal) {
    return {{"sessionId"_L1, sessao}, {"update"_L1, update}};
}

QJsonObject pedaco(const char* tipo, const QString& id, const QString& texto,
                   const QString& sessao = principal) {
    QJsonObject u{{"sessionUpdate"_L1, QLatin1String(tipo)},
                  {"content"_L1, QJsonObject{{"type"_L1, "text"_L1}, {"text"_L1, texto}}}};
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
    const QJsonObject meta{
        {"tolvendo"_L1,
         QJsonObject{{"trechos"_L1,
                      QJsonArray{QJsonObject{{"l"_L1, QJsonArray::fromStringList(linhas)}}}}}}};
    return {QJsonObject{{"type"_L1, "diff"_L1}, {"path"_L1, "/proj/a.ts"_L1}, {"_meta"_L1, meta}}};
}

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
    return {{"injetar"_L1, true}};
}
QJsonObject comecaLateral() {
    return {{"lateral"_L1, lateral}};
}

void rodar(Motor& m, const QJsonArray& eventos) {
    for (const QJsonValue& e : eventos) {
        const QJsonObject o = e.toObject();
        if (o.contains("injetar"_L1))
            m._esperarLeitura();
        else if (o.contains("lateral"_L1))
            m._definirSessaoLateral(o.value("lateral"_L1).toString());
        else
            m._receberAviso(o.value("metodo"_L1).toString(u"session/update"_s), o);
    }
}

// A step in one line: kind, text (line feeds as \n), then @file, ✓/✗, +added-removed, ⚠.
QString descrever(const Passo& p) {
    QString s = nomeDoTipoPasso(p.tipo) + u' ' + QString(p.texto).replace(u'\n', u"\\n"_s);
    if (p.arquivo)
        s += u" @"_s + *p.arquivo;
    if (p.ok)
        s += *p.ok ? u" ✓"_s : u" ✗"_s;
    if (p.mais || p.menos)
        s += u" +%1-%2"_s.arg(p.mais).arg(p.menos);
    if (p.aviso)
        s += u" ⚠"_s;
    return s;
}

QStringList descrever(const QList<Passo>& passos) {
    QStringList r;
    for (const Passo& p : passos)
        r << descrever(p);
    return r;
}

QString descrever(const QList<Corte>& cortes) {
    QStringList r;
    for (const Corte& c : cortes)
        r << u"%1:%2"_s.arg(c.passos).arg(c.resposta);
    return r.join(u' ');
}

QStringList descrever(const QList<EntradaDoPlano>& plano) {
    QStringList r;
    for (const EntradaDoPlano& e : plano)
        r << e.estado + u':' + e.conteudo;
    return r;
}

} // namespace

class TestMotorAtualizacoes : public QObject {
    Q_OBJECT
private slots:
    void sequencias_data();
    void sequencias();
    void passoDaFerramenta_data();
    void passoDaFerramenta();
    void caminhoRelativoAPasta();
    void usoECompactacao();
    void ignoraOQueNaoConhece();
    void respostaMostradaSemMarcas();
    void sessaoLateralGuardaOTextoAparte();
    void chegaPeloClienteDoProtocolo();
};

void TestMotorAtualizacoes::sequencias_data() {
    QTest::addColumn<QJsonArray>("eventos");
    QTest::addColumn<QStringList>("passos");
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<QString>("cortes");
    QTest::addColumn<QStringList>("plano");

    QTest::newRow("pensamento e resposta em pedaços")
        << QJsonArray{pensa(u"r1"_s, u"Vou ler"_s), pensa(u"r1"_s, u" o arquivo"_s),
                      fala(u"m1"_s, u"Olá"_s), fala(u"m1"_s, u" mundo"_s)}
        << QStringList{u"pensando Vou ler o arquivo"_s, u"texto Olá mundo"_s} << u"Olá mundo"_s
        << QString() << QStringList{};

    QTest::newRow("outra mensagem separa com linha vazia")
        << QJsonArray{fala(u"m1"_s, u"Primeiro."_s), fala(u"m2"_s, u"Segundo."_s)}
        << QStringList{u"texto Primeiro.\\n\\n"_s, u"texto Segundo."_s}
        << u"Primeiro.\n\nSegundo."_s << QString() << QStringList{};

    QTest::newRow("resposta já termina com uma quebra")
        << QJsonArray{fala(u"m1"_s, u"A\n"_s), fala(u"m2"_s, u"B"_s)}
        << QStringList{u"texto A\\n\\n"_s, u"texto B"_s} << u"A\n\nB"_s << QString()
        << QStringList{};

    QTest::newRow("resposta já termina com duas quebras")
        << QJsonArray{fala(u"m1"_s, u"A\n\n"_s), fala(u"m2"_s, u"B"_s)}
        << QStringList{u"texto A\\n\\n"_s, u"texto B"_s} << u"A\n\nB"_s << QString()
        << QStringList{};

    QTest::newRow("pedaço vazio de outra mensagem não separa")
        << QJsonArray{fala(u"m1"_s, u"A"_s), fala(u"m2"_s, QString()), fala(u"m2"_s, u"B"_s)}
        << QStringList{u"texto AB"_s} << u"AB"_s << QString() << QStringList{};

    QTest::newRow("sem messageId: nova chamada só depois da última ferramenta")
        << QJsonArray{fala({}, u"A"_s),
                      ferramenta(u"c1"_s, u"execute"_s, u"bash"_s, {{"command"_L1, "ls"_L1}}),
                      fala({}, u"B"_s), atualiza(u"c1"_s, u"completed"_s), fala({}, u"C"_s)}
        << QStringList{u"texto A"_s, u"comando ls ✓"_s, u"texto B\\n\\n"_s, u"texto C"_s}
        << u"AB\n\nC"_s << QString() << QStringList{};

    QTest::newRow("ferramentas em paralelo: a chamada nova espera todas")
        << QJsonArray{ferramenta(u"c1"_s, u"read"_s, u"read"_s, {{"filePath"_L1, "/proj/a"_L1}}),
                      ferramenta(u"c2"_s, u"read"_s, u"read"_s, {{"filePath"_L1, "/proj/b"_L1}}),
                      atualiza(u"c1"_s, u"completed"_s),
                      fala({}, u"x"_s),
                      atualiza(u"c2"_s, u"failed"_s),
                      fala({}, u"y"_s)}
        << QStringList{u"lendo a @a ✓"_s, u"lendo b @b ✗"_s, u"texto x\\n\\n"_s, u"texto y"_s}
        << u"x\n\ny"_s << QString() << QStringList{};

    QTest::newRow("build que falha mostra a primeira linha de erro")
        << QJsonArray{ferramenta(u"c1"_s, u"execute"_s, u"bash"_s,
                                 {{"command"_L1, "npm run build"_L1}}),
                      atualiza(u"c1"_s, u"failed"_s,
                               saida(u"\n  \n    src/a.ts(3,1): error TS2304\nmais\n"_s))}
        << QStringList{u"build src/a.ts(3,1): error TS2304 ✗"_s} << QString() << QString()
        << QStringList{};

    QTest::newRow("comando comum que falha guarda o comando")
        << QJsonArray{ferramenta(u"c1"_s, u"execute"_s, u"bash"_s, {{"command"_L1, "ls x"_L1}}),
                      atualiza(u"c1"_s, u"failed"_s, saida(u"ls: x: No such file"_s))}
        << QStringList{u"comando ls x ✗"_s} << QString() << QString() << QStringList{};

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

    QTest::newRow("edição conta linhas; outra atualização substitui as contas")
        << QJsonArray{ferramenta(u"c1"_s, u"edit"_s, u"edit"_s, {{"filePath"_L1, "/proj/a.ts"_L1}}),
                      atualiza(u"c1"_s, u"in_progress"_s,
                               trechos({u"+a"_s, u"+b"_s, u"-c"_s, u" d"_s})),
                      atualiza(u"c1"_s, u"completed"_s, trechos({u"+x"_s, u"-y"_s, u"-z"_s}))}
        << QStringList{u"escrevendo a.ts @a.ts ✓ +1-2"_s} << QString() << QString()
        << QStringList{};

    QTest::newRow("edição sem trechos mantém as contas")
        << QJsonArray{ferramenta(u"c1"_s, u"edit"_s, u"edit"_s, {{"filePath"_L1, "/proj/a.ts"_L1}}),
                      atualiza(u"c1"_s, u"in_progress"_s, trechos({u"+a"_s, u"+b"_s, u"-c"_s})),
                      atualiza(u"c1"_s, u"completed"_s, saida(u"done"_s))}
        << QStringList{u"escrevendo a.ts @a.ts ✓ +2-1"_s} << QString() << QString()
        << QStringList{};

    QTest::newRow("aviso fica marcado")
        << QJsonArray{ferramenta(u"c1"_s, u"edit"_s, u"edit"_s, {{"filePath"_L1, "/proj/a.ts"_L1}}),
                      atualiza(u"c1"_s, u"in_progress"_s,
                               {QJsonObject{{"type"_L1, "text"_L1}, {"text"_L1, u"  ⚠ lint"_s}}}),
                      atualiza(u"c1"_s, u"completed"_s,
                               {QJsonObject{{"type"_L1, "text"_L1}, {"text"_L1, "ok"_L1}}})}
        << QStringList{u"escrevendo a.ts @a.ts ✓ ⚠"_s} << QString() << QString() << QStringList{};

    QTest::newRow("atualização de ferramenta desconhecida só fecha o id")
        << QJsonArray{fala({}, u"A"_s), atualiza(u"zz"_s, u"completed"_s), fala({}, u"B"_s)}
        << QStringList{u"texto AB"_s} << u"AB"_s << QString() << QStringList{};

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

    QTest::newRow("plano sem pensamento anterior abre um; todo feito não muda passos")
        << QJsonArray{plano({{u"A"_s, u"pending"_s}}),
                      plano({{u"A"_s, u"completed"_s}, {u"B"_s, u"cancelled"_s}})}
        << QStringList{u"pensando A"_s} << QString() << QString()
        << QStringList{u"completed:A"_s, u"cancelled:B"_s};

    QTest::newRow("plano vazio esvazia o plano")
        << QJsonArray{plano({{u"A"_s, u"pending"_s}}), plano({})} << QStringList{u"pensando A"_s}
        << QString() << QString() << QStringList{};

    QTest::newRow("injeção entre chamadas: corte na segunda chamada nova")
        << QJsonArray{injetar(), fala(u"m1"_s, u"A"_s),
                      ferramenta(u"c1"_s, u"execute"_s, u"bash"_s, {{"command"_L1, "ls"_L1}}),
                      atualiza(u"c1"_s, u"completed"_s), fala(u"m2"_s, u"B"_s)}
        << QStringList{u"texto A\\n\\n"_s, u"comando ls ✓"_s, u"texto B"_s} << u"A\n\nB"_s
        << u"2:3"_s << QStringList{};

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

    QTest::newRow("injeção armada duas vezes não reinicia a contagem")
        << QJsonArray{injetar(), fala(u"m1"_s, u"A"_s), injetar(), fala(u"m2"_s, u"B"_s)}
        << QStringList{u"texto A\\n\\n"_s, u"texto B"_s} << u"A\n\nB"_s << u"1:3"_s
        << QStringList{};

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

void TestMotorAtualizacoes::sequencias() {
    QFETCH(QJsonArray, eventos);
    Motor m(u"/proj"_s, u"p1"_s, u"pt"_s, false);
    m._zerarAtualizacoes();
    rodar(m, eventos);
    QTEST(descrever(m.passos()), "passos");
    QTEST(m.resposta(), "resposta");
    QTEST(descrever(m.cortes()), "cortes");
    QTEST(descrever(m.plano()), "plano");
    if (!m.passos().isEmpty())
        QCOMPARE(descrever(*m.fazendoAgora()), descrever(m.passos().last()));
}

void TestMotorAtualizacoes::passoDaFerramenta_data() {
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
    QTest::newRow("execute build")
        << u"execute"_s << u"bash"_s << QJsonObject{{"command"_L1, "cd app && NPM RUN BUILD"_L1}}
        << u"build cd app && NPM RUN BUILD"_s;
    QTest::newRow("execute tsc pelo npx")
        << u"execute"_s << u"bash"_s << QJsonObject{{"command"_L1, "npx tsc --noEmit"_L1}}
        << u"build npx tsc --noEmit"_s;
    QTest::newRow("execute testes")
        << u"execute"_s << u"bash"_s << QJsonObject{{"command"_L1, "npm test"_L1}}
        << u"comando npm test"_s;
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
    QTest::newRow("sem tipo") << QString() << u"skill"_s
                              << QJsonObject{{"path"_L1, "/proj/SKILL.md"_L1}}
                              << u"pensando skill @SKILL.md"_s;
    QTest::newRow("sub-agente") << u"other"_s << u"task"_s
                                << QJsonObject{{"subagent_type"_L1, "explore"_L1},
                                               {"description"_L1, "Achar telas"_L1}}
                                << u"agente explore: Achar telas"_s;
    QTest::newRow("sub-agente em segundo plano sem descrição")
        << u"other"_s << u"task"_s << QJsonObject{{"run_in_background"_L1, true}}
        << u"agente ⟳ task"_s;
    QTest::newRow("sub-agente pelo tipo")
        << u"think"_s << u"agent"_s << QJsonObject{{"subagent_type"_L1, "general"_L1}}
        << u"agente general: agent"_s;
    QTest::newRow("comando em segundo plano") << u"execute"_s << u"bash"_s
                                              << QJsonObject{{"command"_L1, "npm run dev"_L1},
                                                             {"run_in_background"_L1, true},
                                                             {"description"_L1, "servidor"_L1}}
                                              << u"comando ⟳ servidor"_s;
    QTest::newRow("segundo plano sem descrição")
        << u"execute"_s << u"bash"_s
        << QJsonObject{{"command"_L1, "npm run dev"_L1}, {"run_in_background"_L1, true}}
        << u"comando ⟳ npm run dev"_s;
    QTest::newRow("segundo plano só quando true")
        << u"execute"_s << u"bash"_s
        << QJsonObject{{"command"_L1, "npm run dev"_L1}, {"run_in_background"_L1, "true"_L1}}
        << u"comando npm run dev"_s;
}

void TestMotorAtualizacoes::passoDaFerramenta() {
    QFETCH(QString, tipo);
    QFETCH(QString, titulo);
    QFETCH(QJsonObject, rawInput);
    Motor m(u"/proj"_s, u"p1"_s, u"pt"_s, false);
    m._zerarAtualizacoes();
    QJsonObject u{{"sessionUpdate"_L1, "tool_call"_L1},
                  {"toolCallId"_L1, "c1"_L1},
                  {"title"_L1, titulo},
                  {"rawInput"_L1, rawInput}};
    if (!tipo.isNull())
        u.insert("kind"_L1, tipo);
    m._receberAviso(u"session/update"_s, aviso(u));
    QCOMPARE(m.passos().size(), 1);
    QTEST(descrever(m.passos().first()), "passo");
    QCOMPARE(m.passos().first().ferramenta, std::optional(u"c1"_s));
    QCOMPARE(m.ferramentasAbertas(), QSet<QString>{u"c1"_s});
}

void TestMotorAtualizacoes::caminhoRelativoAPasta() {
    AmbienteTeste amb;
    const QString real = amb.raiz() + u"/real"_s;
    QVERIFY(QDir().mkpath(real + u"/src"_s));
    const QString link = amb.raiz() + u"/link"_s;
    QVERIFY(QFile::link(real, link));

    Motor m(link, u"p1"_s, u"pt"_s, false);
    QCOMPARE(m._relativo(link + u"/src/a.ts"_s), u"src/a.ts"_s);
    QCOMPARE(m._relativo(real + u"/src/a.ts"_s), u"src/a.ts"_s);
    // The folder is not inside itself; a neighbour sharing its prefix is not inside it either.
    QCOMPARE(m._relativo(link), link);
    QCOMPARE(m._relativo(link + u"/"_s), link + u"/"_s);
    QCOMPARE(m._relativo(link + u"2/a.ts"_s), link + u"2/a.ts"_s);
    QCOMPARE(m._relativo(u"/etc/hosts"_s), u"/etc/hosts"_s);

    // The path keys in order, then the first location with a text path.
    const QJsonArray locais{QJsonObject{{"line"_L1, 3}}, QJsonObject{{"path"_L1, 7}},
                            QJsonObject{{"path"_L1, real + u"/src/l.ts"_s}}};
    QCOMPARE(m._caminhoDe({{"file"_L1, link + u"/f"_s}, {"path"_L1, link + u"/p"_s}}, locais),
             std::optional(u"p"_s));
    QCOMPARE(m._caminhoDe({{"filePath"_L1, ""_L1}, {"file_path"_L1, link + u"/g"_s}}, locais),
             std::optional(u"g"_s));
    QCOMPARE(m._caminhoDe({{"filePath"_L1, 5}}, locais), std::optional(u"src/l.ts"_s));
    QCOMPARE(m._caminhoDe({}, QJsonValue(u"x"_s)), std::nullopt);
}

void TestMotorAtualizacoes::usoECompactacao() {
    AmbienteTeste amb;
    Motor m(u"/proj"_s, u"p1"_s, u"pt"_s, false);
    QCOMPARE(m.uso(), std::nullopt);
    m._receberAviso(u"session/update"_s, aviso({{"sessionUpdate"_L1, "usage_update"_L1},
                                                {"used"_L1, 1200.9},
                                                {"size"_L1, 128000},
                                                {"resumirEm"_L1, 96000},
                                                {"cost"_L1, QJsonObject{{"amount"_L1, 0}}}}));
    QCOMPARE(m.uso(), (UsoDoContexto{96000, 128000, 1200}));
    m._receberAviso(u"session/update"_s,
                    aviso({{"sessionUpdate"_L1, "usage_update"_L1}, {"used"_L1, "muito"_L1}}));
    QCOMPARE(m.uso(), (UsoDoContexto{std::nullopt, 0, 0}));

    m._receberAviso(u"session/update"_s, aviso({{"sessionUpdate"_L1, "tolvendo_compactar"_L1},
                                                {"estado"_L1, "resumindo"_L1},
                                                {"antes"_L1, 90000},
                                                {"etapa"_L1, 1},
                                                {"assuntoNovo"_L1, "true"_L1},
                                                {"manual"_L1, true}}));
    QCOMPARE(m.compactacao(), (Compactacao{90000, false, std::nullopt, u"resumindo"_s, 1, true}));
    QCOMPARE(m.trilha().last(), u"compactar: resumindo 90000 → ? tokens"_s);
    m._receberAviso(u"session/update"_s, aviso({{"sessionUpdate"_L1, "tolvendo_compactar"_L1},
                                                {"estado"_L1, "pronto"_L1},
                                                {"antes"_L1, 90000},
                                                {"depois"_L1, 12000},
                                                {"assuntoNovo"_L1, true}}));
    QCOMPARE(m.compactacao(), (Compactacao{90000, true, 12000, u"pronto"_s, std::nullopt, false}));
    QCOMPARE(m.trilha().last(), u"compactar: pronto 90000 → 12000 tokens"_s);
    m._receberAviso(u"session/update"_s, aviso({{"sessionUpdate"_L1, "tolvendo_compactar"_L1},
                                                {"estado"_L1, "falhou"_L1}}));
    QCOMPARE(m.trilha().last(), u"compactar: falhou"_s);
}

void TestMotorAtualizacoes::ignoraOQueNaoConhece() {
    Motor m(u"/proj"_s, u"p1"_s, u"pt"_s, false);
    m._zerarAtualizacoes();
    m._receberAviso(u"session/update"_s, fala(u"m1"_s, u"A"_s));
    QSignalSpy mudou(&m, &Motor::mudou);

    m._receberAviso(u"session/request_permission"_s, fala(u"m1"_s, u"B"_s));
    m._receberAviso(u"session/update"_s, {{"sessionId"_L1, principal}, {"update"_L1, "texto"_L1}});
    m._receberAviso(u"session/update"_s, {{"sessionId"_L1, principal}});
    QCOMPARE(mudou.size(), 0);

    for (const char* tipo : {"available_commands_update", "config_option_update",
                             "current_mode_update", "user_message_chunk", "inventado"})
        m._receberAviso(u"session/update"_s,
                        aviso({{"sessionUpdate"_L1, QLatin1String(tipo)},
                               {"content"_L1, QJsonObject{{"text"_L1, "X"_L1}}},
                               {"entries"_L1, QJsonArray{}}}));
    // Malformed parts are skipped: a plan that is not a list, entries that are not maps, a
    // content of the wrong type, a tool call without an id.
    m._receberAviso(u"session/update"_s,
                    aviso({{"sessionUpdate"_L1, "plan"_L1}, {"entries"_L1, "x"_L1}}));
    m._receberAviso(
        u"session/update"_s,
        aviso({{"sessionUpdate"_L1, "plan"_L1},
               {"entries"_L1, QJsonArray{1, "a"_L1, QJsonObject{{"content"_L1, "P"_L1}}}}}));
    m._receberAviso(u"session/update"_s,
                    aviso({{"sessionUpdate"_L1, "agent_message_chunk"_L1}, {"content"_L1, 42}}));
    QCOMPARE(m.resposta(), u"A"_s);
    QCOMPARE(descrever(m.plano()), QStringList{u"pending:P"_s});
    QCOMPARE(descrever(m.passos()), (QStringList{u"texto A"_s, u"pensando P"_s}));
    // Every session update notifies, known kind or not.
    QCOMPARE(mudou.size(), 8);
}

void TestMotorAtualizacoes::respostaMostradaSemMarcas() {
    Motor m(u"/proj"_s, u"p1"_s, u"pt"_s, false);
    m._zerarAtualizacoes();
    QCOMPARE(m.fazendoAgora(), std::nullopt);
    m._receberAviso(u"session/update"_s, fala(u"m1"_s, u"Plano:\n1. Telas\n\n[[plano-"_s));
    QCOMPARE(m.respostaAtual(), u"Plano:\n1. Telas"_s);
    m._receberAviso(u"session/update"_s, fala(u"m1"_s, u"pronto]]"_s));
    QCOMPARE(m.respostaAtual(), u"Plano:\n1. Telas"_s);
    QVERIFY(m.resposta().endsWith(u"[[plano-pronto]]"_s));
    m._receberAviso(u"session/update"_s, fala(u"m1"_s, u"\n[[projeto: Loja"_s));
    QCOMPARE(m.respostaAtual(), u"Plano:\n1. Telas"_s);

    // The pending-plan block follows the engine's language.
    Motor es(u"/proj"_s, u"p2"_s, u"es"_s, false);
    QVERIFY(es._textoDoPlanoNaTela({{u"plano"_s, u"P"_s}})
                .startsWith(u"--- EL PLAN ESTÁ EN PANTALLA\n"_s));
}

void TestMotorAtualizacoes::sessaoLateralGuardaOTextoAparte() {
    Motor m(u"/proj"_s, u"p1"_s, u"pt"_s, false);
    m._zerarAtualizacoes();
    m._definirSessaoLateral(lateral);
    QSignalSpy mudou(&m, &Motor::mudou);
    m._receberAviso(u"session/update"_s, fala(u"n1"_s, u"# Notas"_s, lateral));
    m._receberAviso(u"session/update"_s, fala(u"n1"_s, u"\n- a"_s, lateral));
    QCOMPARE(m.respostaLateral(), u"# Notas\n- a"_s);
    QCOMPARE(m.resposta(), QString());
    QVERIFY(m.passos().isEmpty());
    QCOMPARE(mudou.size(), 0);
    // Its message chunks do not count as the main session's model calls either.
    QVERIFY(m.chamadaEsperada());

    // Another side session starts with an empty text; ending it keeps the last one readable.
    m._definirSessaoLateral(u"ses_outra"_s);
    QCOMPARE(m.respostaLateral(), QString());
    m._receberAviso(u"session/update"_s, fala(u"o1"_s, u"teste ok"_s, u"ses_outra"_s));
    m._definirSessaoLateral(std::nullopt);
    QCOMPARE(m.respostaLateral(), u"teste ok"_s);
    // Without a side session, any session's chunks are the main reply.
    m._receberAviso(u"session/update"_s, fala(u"o1"_s, u"oi"_s, u"ses_outra"_s));
    QCOMPARE(m.resposta(), u"oi"_s);
}

// The engine hears the agent through the protocol client it adopted.
void TestMotorAtualizacoes::chegaPeloClienteDoProtocolo() {
    Motor m(u"/proj"_s, u"p1"_s, u"pt"_s, false);
    auto* cliente = new AcpCliente([](const QString&) {});
    cliente->conectar([](const QByteArray&) {});
    m.adotar(cliente);

    QJsonObject nota{{"jsonrpc"_L1, "2.0"_L1}, {"method"_L1, "session/update"_L1}};
    nota.insert("params"_L1, fala(u"m1"_s, u"Oi"_s));
    cliente->receber(QJsonDocument(nota).toJson(QJsonDocument::Compact) + '\n');
    TV_ESPERAR(m.resposta() == u"Oi", 5000, m.resposta());
    QCOMPARE(descrever(m.passos()), QStringList{u"texto Oi"_s});
}

QTEST_GUILESS_MAIN(TestMotorAtualizacoes)
#include "test_motor_atualizacoes.moc"
