// ctest-labels: qualidade
// The review by the reviewer model: reading a model's reply (the JSON object in it, the
// problems), and the review itself against the real chat client and the fake model endpoint
// on the fake web service.
#include "agente/qualidade/controle_de_qualidade.h"
#include "base/costuras.h"
#include "base/relogio.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/conversa.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

using Problemas = QList<Problema>;
using Lidos = std::optional<Problemas>;
using Objeto = std::optional<QJsonObject>;
// Makes the types usable as columns of the data tables, which carry their values as QVariant.
Q_DECLARE_METATYPE(Problema)
Q_DECLARE_METATYPE(Lidos)
Q_DECLARE_METATYPE(Objeto)
Q_DECLARE_METATYPE(RespostaModelo)

namespace {

// Keeps apart the two results that matter most: "null" is a reply that could not be read, and an
// empty text is a review that found nothing.
QString descrever(const Lidos& lidos) {
    if (!lidos)
        return u"null"_s;
    QStringList linhas;
    for (const Problema& p : *lidos)
        linhas << u"[%1|%2|%3|%4]"_s.arg(p.gravidade, p.arquivo, p.descricao, p.comoCorrigir);
    return linhas.join(u'\n');
}

QString json(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A project with one source file, its ladder fields filled, and its operations recording the
// steps and trail lines; the chat goes to the real client against the fake model.
struct Revisao {
    // The order of these members counts. The fake model is built on the service, so the service
    // comes first and is destroyed after it. The operations below capture this object's address,
    // so a Revisao must stay where it was created.
    AmbienteTeste amb;
    ServicoFalso servico;
    ModeloFalso modelo{servico};
    QStringList passos;
    QStringList linhas;
    ControleDeQualidade controle;

    Revisao() {
        controle.pasta = amb.raiz() + u"/projeto"_s;
        // The line end at the close of this source shows up again in the expected prompt, where it
        // adds to the blank line before the last sentence.
        escreverArquivo(controle.pasta + u"/src/App.tsx"_s, "export const App = 1;\n");
        controle.pedido = u"faça um contador"_s;
        controle.regras = u"Use TypeScript."_s;
        controle.promptRevisor = ControleDeQualidade::promptDoRevisor();
        // The reviewer named in the settings must arrive at the endpoint as the "model" of the
        // request.
        controle.config = ConfigQualidade::doJson(QJsonObject{{u"revisor"_s, u"maximo-fundo"_s}});
        controle.ops.passo = [this](const QString& t) { passos << t; };
        controle.ops.log = [this](const QString& t) { linhas << t; };
        // The address is copied into the operation, so the call does not depend on this local
        // variable. The three arguments reach the endpoint as the model, the system message and
        // the user message, which revisar() checks.
        const QString base = servico.url().toString();
        controle.ops.chat = [base](QString m, QString s, QString u) {
            return chatNoProxy(u"chave"_s, base, std::move(m), std::move(s), std::move(u));
        };
    }
};

// The expected user message is built from this start, an optional list of earlier problems, and
// the end below. It is compared as a whole, so a change of wording in the prompt has to be
// repeated here.
const QString inicioDoPrompt =
    u"The request the builder worked on (earlier conversation included as context):\n<<<\n"
    u"faça um contador\n>>>\n\n"_s;
const QString fimDoPrompt = u"Project rules (AGENTS.md):\n<<<\nUse TypeScript.\n>>>\n\n"
                            u"The whole source of the app, as it is now:\n"
                            u"===== src/App.tsx\nexport const App = 1;\n\n\nReview it now."_s;

} // namespace

// The first two pairs of tests check the reading of a reply as text, without a service. The later
// ones run a whole review and look at what was sent, the steps, the trail and the result.
class TestRevisao : public QObject {
    Q_OBJECT
private slots:
    // Runs even after a failed comparison has left a test early, so a fixed clock does not leak
    // into the next one.
    void cleanup() { Relogio::soltar(); }
    void lerJson_data();
    void lerJson();
    void lerProblemas_data();
    void lerProblemas();
    void revisar_data();
    void revisar();
    void revisarComFalhaQueNaoEDoServico();
    void promptDoRevisorNoPacote();
};

// --- Reading a model's reply ------------------------------------------------------------------

void TestRevisao::lerJson_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<Objeto>("esperado");

    const QJsonObject a{{u"a"_s, 1}};
    QTest::newRow("sozinho") << u"{\"a\": 1}"_s << Objeto(a);
    // The language name after the fence may be in capitals, and blanks around the fence are
    // ignored.
    QTest::newRow("cerca ```JSON") << u"  ```JSON\n{\"a\": 1}\n```  "_s << Objeto(a);
    QTest::newRow("cerca sem nome, espaço antes do fim") << u"```\n{\"a\": 1}   ```"_s << Objeto(a);
    QTest::newRow("texto antes e depois")
        << u"Segue a revisão:\n{\"a\": 1}\nEspero que ajude."_s << Objeto(a);
    // The brace inside the string is the trap: counting braces without regard to quotes would end
    // the object too soon.
    QTest::newRow("chaves aninhadas")
        << u"ok {\"a\": {\"b\": [{\"c\": \"}\"}]}} fim"_s
        << Objeto(QJsonObject{
               {u"a"_s, QJsonObject{{u"b"_s, QJsonArray{QJsonObject{{u"c"_s, u"}"_s}}}}}}});
    QTest::newRow("uma lista sozinha") << u"[1, 2, 3]"_s << Objeto();
    // The surrounding brackets are treated like any other text around an object. A list with no
    // object in it, as in the row above, gives nothing.
    QTest::newRow("uma lista de objetos: o das chaves") << u"[{\"a\": 1}]"_s << Objeto(a);
    QTest::newRow("sem chaves") << u"nenhum problema encontrado"_s << Objeto();
    QTest::newRow("chaves invertidas") << u"} nada {"_s << Objeto();
    // From the first opening brace to the last closing one, the text is two objects with a word
    // between them, which is not JSON. Neither is picked.
    QTest::newRow("dois objetos: nenhum lido") << u"{\"a\": 1} e {\"b\": 2}"_s << Objeto();
    QTest::newRow("vazio") << QString() << Objeto();
}

void TestRevisao::lerJson() {
    QFETCH(QString, texto);
    QFETCH(Objeto, esperado);
    QCOMPARE(ControleDeQualidade::lerJson(texto), esperado);
}

void TestRevisao::lerProblemas_data() {
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<Lidos>("esperado");

    QJsonArray trinta;
    Problemas vinteECinco;
    // Thirty problems go in and only the first 25, f0 to f24, are expected back, in their order.
    for (int i = 0; i < 30; ++i) {
        trinta << QJsonObject{{u"gravidade"_s, u"alta"_s},
                              {u"arquivo"_s, u"src/f%1.ts"_s.arg(i)},
                              {u"descricao"_s, u"d%1"_s.arg(i)},
                              {u"como_corrigir"_s, u"c%1"_s.arg(i)}};
        if (i < 25)
            vinteECinco << Problema{u"alta"_s, u"src/f%1.ts"_s.arg(i), u"d%1"_s.arg(i),
                                    u"c%1"_s.arg(i)};
    }
    QTest::newRow("30 dão 25") << json({{u"problemas"_s, trinta}}) << Lidos(vinteECinco);

    // Elements that are dropped do not count towards the 25.
    QJsonArray misturada{u"texto"_s, 3, QJsonObject{{u"descricao"_s, u" \n\t "_s}},
                         QJsonObject{{u"descricao"_s, 7}},
                         QJsonObject{{u"gravidade"_s, u"alta"_s}}};
    for (const QJsonValue& p : std::as_const(trinta))
        misturada << p;
    QTest::newRow("descartados não contam")
        << json({{u"problemas"_s, misturada}}) << Lidos(vinteECinco);

    // Only the exact words for severity count, so both "grave" and "ALTA" become "media". A number
    // or a boolean in the file or fix is turned into text, null or a missing key into an empty
    // one, and the blanks around a description are kept.
    QTest::newRow("leitura de cada chave")
        << json({{u"problemas"_s,
                  QJsonArray{QJsonObject{{u"gravidade"_s, u"grave"_s},
                                         {u"arquivo"_s, 12},
                                         {u"descricao"_s, u"  soma errada "_s}},
                             QJsonObject{{u"gravidade"_s, u"baixa"_s},
                                         {u"arquivo"_s, QJsonValue::Null},
                                         {u"descricao"_s, u"x"_s},
                                         {u"como_corrigir"_s, true}},
                             QJsonObject{{u"gravidade"_s, u"ALTA"_s}, {u"descricao"_s, u"y"_s}}}}})
        << Lidos(Problemas{{u"media"_s, u"12"_s, u"  soma errada "_s, QString()},
                           {u"baixa"_s, QString(), u"x"_s, u"true"_s},
                           {u"media"_s, QString(), u"y"_s, QString()}});

    // Each text is 100 characters too long, apart from the file name, which is 10 over. All are
    // cut silently and the problem is kept.
    const QString a(130, u'a');
    const QString d(700, u'd');
    const QString c(500, u'c');
    QTest::newRow("cortes em 120, 600 e 400")
        << json({{u"problemas"_s, QJsonArray{QJsonObject{{u"gravidade"_s, u"alta"_s},
                                                         {u"arquivo"_s, a},
                                                         {u"descricao"_s, d},
                                                         {u"como_corrigir"_s, c}}}}})
        << Lidos(Problemas{{u"alta"_s, a.left(120), d.left(600), c.left(400)}});

    // An empty list is a valid reply with no problems. The four rows after it hold no list at all,
    // and must not pass for a clean result.
    QTest::newRow("lista vazia") << u"```json\n{\"problemas\": []}\n```"_s << Lidos(Problemas{});
    QTest::newRow("problemas um texto") << u"{\"problemas\": \"nenhum\"}"_s << Lidos();
    QTest::newRow("sem problemas") << u"{\"ok\": true}"_s << Lidos();
    QTest::newRow("sem objeto") << u"Tudo certo."_s << Lidos();
    QTest::newRow("resposta vazia") << QString() << Lidos();
}

void TestRevisao::lerProblemas() {
    QFETCH(QString, resposta);
    QFETCH(Lidos, esperado);
    const Lidos lidos = ControleDeQualidade::lerProblemas(resposta);
    // Compared as text first, because a difference then prints in readable form. The second
    // comparison checks the values themselves.
    QCOMPARE(descrever(lidos), descrever(esperado));
    QCOMPARE(lidos, esperado);
}

// --- The review ------------------------------------------------------------------------------

void TestRevisao::revisar_data() {
    QTest::addColumn<int>("rodada");
    QTest::addColumn<Problemas>("anteriores");
    QTest::addColumn<RespostaModelo>("doModelo");
    QTest::addColumn<QString>("meioDoPrompt"); // between the request and the rules
    QTest::addColumn<Lidos>("esperado");
    QTest::addColumn<QStringList>("passos");
    QTest::addColumn<QString>("erro"); // the trail line of a failed call, "" for none

    // The second problem names no file, so its line in the prompt has neither the name nor the
    // colon. The suggested fix is left out of both lines.
    const Problemas anteriores{{u"alta"_s, u"src/App.tsx"_s, u"botão não soma"_s, u"somar"_s},
                               {u"baixa"_s, QString(), u"sem título"_s, QString()}};
    const QString lista =
        u"The builder has just tried to fix these problems from the earlier review:\n"
        u"- [alta] src/App.tsx: botão não soma\n- [baixa] sem título\n\n"_s;
    // Adjacent literals join into one line. The reply has words on both sides of the object, and
    // its second problem lacks two keys, which must come back as empty texts.
    const QString doisProblemas =
        uR"(Revisei. {"problemas": [{"gravidade": "alta", "arquivo": "src/App.tsx", )"
        uR"("descricao": "O contador não aparece.", "como_corrigir": "Mostre o valor."}, )"
        uR"({"gravidade": "baixa", "descricao": "Falta o título."}]} Fim.)"_s;
    const Problemas dois{
        {u"alta"_s, u"src/App.tsx"_s, u"O contador não aparece."_s, u"Mostre o valor."_s},
        {u"baixa"_s, QString(), u"Falta o título."_s, QString()}};

    QTest::newRow("rodada 1 com os anteriores, dois problemas")
        << 1 << anteriores << RespostaModelo::deTexto(doisProblemas) << lista << Lidos(dois)
        << QStringList{u"revisao"_s, u"revisado|2"_s} << QString();
    // The earlier problems are passed in here as well, but round 0 must leave them out of the
    // prompt.
    QTest::newRow("rodada 0 não lista os anteriores; cerca com lista vazia")
        << 0 << anteriores << RespostaModelo::deTexto(u"```json\n{\"problemas\": []}\n```"_s)
        << QString() << Lidos(Problemas{}) << QStringList{u"revisao"_s, u"revisado|0"_s}
        << QString();
    // A later round with nothing to list must leave out the heading too.
    QTest::newRow("rodada 2 sem anteriores")
        << 2 << Problemas{} << RespostaModelo::deTexto(u"{\"problemas\": []}"_s) << QString()
        << Lidos(Problemas{}) << QStringList{u"revisao"_s, u"revisado|0"_s} << QString();
    // The call itself fails, so the trail gets a line with the reason, and the step says that the
    // review failed.
    QTest::newRow("HTTP 500") << 0 << Problemas{} << RespostaModelo::erro(500) << QString()
                              << Lidos() << QStringList{u"revisao"_s, u"revisao_falhou"_s}
                              << u"revisor: http: http 500"_s;
    // Here the call succeeds but the reply cannot be read. The step is the same failure, yet the
    // trail has no error line.
    QTest::newRow("problemas um texto")
        << 0 << Problemas{} << RespostaModelo::deTexto(u"{\"problemas\": \"nenhum\"}"_s)
        << QString() << Lidos() << QStringList{u"revisao"_s, u"revisao_falhou"_s} << QString();
}

void TestRevisao::revisar() {
    QFETCH(int, rodada);
    QFETCH(Problemas, anteriores);
    QFETCH(RespostaModelo, doModelo);
    QFETCH(QString, meioDoPrompt);
    QFETCH(Lidos, esperado);
    QFETCH(QStringList, passos);
    QFETCH(QString, erro);

    Revisao r;
    // With the clock held still, the time in the trail line is exactly 0 s.
    Relogio::fixar(QDateTime::fromSecsSinceEpoch(1700000000));
    r.modelo.definirPadrao(doModelo);
    const Lidos lidos = aguardar(r.controle.revisar(rodada, anteriores, std::nullopt));
    QCOMPARE(descrever(lidos), descrever(esperado));
    QCOMPARE(r.passos, passos);

    // One request in each row, including the one answered with 500: a failed review is not tried
    // again.
    QCOMPARE(r.modelo.pedidos().size(), 1);
    const QJsonObject pedido = r.modelo.pedidos().constFirst();
    QCOMPARE(pedido.value(u"model"_s).toString(), u"maximo-fundo"_s);
    const QJsonArray mensagens = pedido.value(u"messages"_s).toArray();
    QCOMPARE(mensagens.size(), 2);
    QCOMPARE(mensagens[0][u"role"_s].toString(), u"system"_s);
    QCOMPARE(mensagens[0][u"content"_s].toString(), r.controle.promptRevisor);
    // The comparison above would also hold if both prompts were empty; this one needs real
    // content.
    QVERIFY(r.controle.promptRevisor.contains(u"\"problemas\""_s));
    const QString prompt = inicioDoPrompt + meioDoPrompt + fimDoPrompt;
    QCOMPARE(mensagens[1][u"role"_s].toString(), u"user"_s);
    QCOMPARE(mensagens[1][u"content"_s].toString(), prompt);

    QStringList linhas;
    if (!erro.isEmpty())
        linhas << erro;
    // The timing line follows the error line and is written for failed calls too. Its count is the
    // length of the user message alone, without the system prompt.
    linhas << u"revisor: 0 s, %1 chars"_s.arg(prompt.size());
    QCOMPARE(r.linhas, linhas);
}

void TestRevisao::revisarComFalhaQueNaoEDoServico() {
    // Any failure of the call is one trail line and an empty reply; the seconds are whole
    // seconds of the clock seam, truncated.
    Revisao r;
    Relogio::fixar(QDateTime::fromSecsSinceEpoch(1700000000));
    r.controle.ops.chat = [](QString, QString, QString) -> QCoro::Task<QString> {
        // 2999 ms pass on the test clock during the call, and the line must say 2 s, not 3.
        Relogio::avancar(2999);
        throw std::runtime_error("caiu");
        // Never reached, but a co_return is what makes the lambda a coroutine. The exception is
        // then stored in the task and appears when the review awaits it, as a failure in the real
        // client would.
        co_return QString();
    };
    QCOMPARE(aguardar(r.controle.revisar(0, {}, std::nullopt)), std::nullopt);
    QCOMPARE(r.passos, (QStringList{u"revisao"_s, u"revisao_falhou"_s}));
    // Round 0 with nothing earlier, so the prompt is the start and the end with no list between
    // them.
    const qsizetype tamanho = (inicioDoPrompt + fimDoPrompt).size();
    QCOMPARE(r.linhas, (QStringList{u"revisor: caiu"_s, u"revisor: 2 s, %1 chars"_s.arg(tamanho)}));

    // A source budget from the settings: limite_chars, at least 10000.
    escreverArquivo(r.controle.pasta + u"/src/App.tsx"_s, QByteArray(30000, 'x'));
    // The new settings contain only the budget. At 12000 it lies above the minimum, so it applies
    // as written to the 30000 characters of source.
    r.controle.config = ConfigQualidade::doJson(QJsonObject{{u"limite_chars"_s, 12000}});
    QString visto;
    // Captures belong to the lambda object and not to the coroutine's own frame. The lambda stays
    // stored in the operation while the review runs, and the variable it writes to outlives the
    // wait.
    r.controle.ops.chat = [&visto](QString, QString, QString u) -> QCoro::Task<QString> {
        visto = u;
        co_return u"{\"problemas\": []}"_s;
    };
    QCOMPARE(aguardar(r.controle.revisar(0, {}, std::nullopt)), Lidos(Problemas{}));
    // The header stands directly before the text and the closing sentence directly after it, so
    // exactly 12000 characters must remain; one more or one fewer would not match.
    QVERIFY(
        visto.contains(u"===== src/App.tsx\n"_s + QString(12000, u'x') + u"\n\nReview it now."_s));
}

void TestRevisao::promptDoRevisorNoPacote() {
    // The reviewer's system prompt ships inside the application and asks for the one object
    // the reply is read as.
    QFile arquivo(costuras().raizDosAssets + u"qualidade/revisor.md"_s);
    QVERIFY2(arquivo.open(QIODevice::ReadOnly), qPrintable(arquivo.errorString()));
    const QString texto = QString::fromUtf8(arquivo.readAll());
    QCOMPARE(ControleDeQualidade::promptDoRevisor(), texto);
    // The quotation marks are part of the search: the prompt has to show these as JSON keys and
    // values, spelled as lerProblemas() reads them.
    for (const QString& chave :
         {u"\"problemas\""_s, u"\"gravidade\""_s, u"\"arquivo\""_s, u"\"descricao\""_s,
          u"\"como_corrigir\""_s, u"\"alta\""_s, u"\"media\""_s, u"\"baixa\""_s})
        QVERIFY2(texto.contains(chave), qPrintable(chave));
    // Its example is itself a reply that reads as one problem.
    const QStringList exemplo = texto.split(u'\n').filter(u"{\"problemas\": [{"_s);
    // The search goes line by line, so the example in the prompt has to stay on a single line and
    // be the only one of its kind.
    QCOMPARE(exemplo.size(), 1);
    const Lidos lidos = ControleDeQualidade::lerProblemas(exemplo.constFirst());
    QVERIFY(lidos);
    QCOMPARE(lidos->size(), 1);
}

QTEST_GUILESS_MAIN(TestRevisao)
#include "test_revisao.moc"
