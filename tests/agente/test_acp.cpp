// ctest-labels: acp
// The protocol client over the in-process transport: framing, dispatch and failures, exactly.
#include "agente/acp/acp_cliente.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/transporte_acp.h"

#include <QCoroTimer>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Sentinel for a call with no outcome yet. It cannot clash with a real one, because observar
// writes either JSON starting with a brace or text starting with "erro:" or "outro erro:". Rows
// that expect it claim that the call must still be open at the end.
const QString pendente = u"pendente"_s;

// QJsonObject keeps its keys sorted, so equal objects give equal text and outcomes can be compared
// as strings.
QString json(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Awaits a call and writes its outcome as text: the result's JSON or "erro:" + error text.
QCoro::Task<> observar(QCoro::Task<QJsonObject> tarefa, std::shared_ptr<QString> saida) {
    // Both parameters are taken by value so that they live in the coroutine frame across the
    // suspension. Handlers are tried in order, so AcpErro comes first; any other exception gets
    // its own prefix and cannot pass for an expected "erro:" text.
    try {
        *saida = json(co_await std::move(tarefa));
    } catch (const AcpErro& e) {
        *saida = u"erro:"_s + e.texto();
    } catch (const std::exception& e) {
        *saida = u"outro erro:"_s + QString::fromUtf8(e.what());
    }
}

// Starts observar and drops its task. A QCoro task runs at once up to its first suspension and
// goes on after the Task object is gone, so the caller may simply watch the string. The shared
// pointer keeps that string alive for the coroutine even if the test has already returned.
std::shared_ptr<QString> acompanhar(QCoro::Task<QJsonObject> tarefa) {
    auto saida = std::make_shared<QString>(pendente);
    observar(std::move(tarefa), saida);
    return saida;
}

// Lets every queued delivery run.
void assentar() {
    // Running one delivery may queue another, hence several rounds. processEvents does not wait
    // for timers that are not yet due, so results that depend on time need TV_ESPERAR instead.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Holds only the two fields a row compares, so the expected notifications and those rebuilt from
// the received ones have the same shape.
QJsonObject aviso(const QString& metodo, const QJsonObject& params) {
    return {{u"metodo"_s, metodo}, {u"params"_s, params}};
}

// The id is a QJsonValue because a reply must carry back the id as it came, be it a number such as
// 0 or a text such as "a".
QJsonObject resposta(const QJsonValue& id, const QJsonObject& resultado) {
    return {{u"jsonrpc"_s, u"2.0"_s}, {u"id"_s, id}, {u"result"_s, resultado}};
}

// Built as an object, so a comparison against it ignores key order; the exact bytes are checked in
// mensagensEscritasComChavesEmOrdem.
QJsonObject respostaErro(const QJsonValue& id, qint64 codigo, const QString& mensagem) {
    return {{u"jsonrpc"_s, u"2.0"_s},
            {u"id"_s, id},
            {u"error"_s, QJsonObject{{u"code"_s, codigo}, {u"message"_s, mensagem}}}};
}

// Gives the client one handler that succeeds and two that fail in different ways. "eco" wraps the
// params it received, so a reply also shows what the client passed to the handler.
void registrarManipuladores(AcpCliente& c) {
    c.quando(u"eco"_s, [](QJsonObject params) -> QCoro::Task<QJsonObject> {
        co_return QJsonObject{{u"eco"_s, params}};
    });
    // The code 7 must not reach the agent: the row that calls this handler expects -32000 with
    // only the message kept.
    c.quando(u"falha"_s, [](QJsonObject) -> QCoro::Task<QJsonObject> {
        throw AcpErro(7, u"quebrou"_s);
        // Never reached, but a co_return is what makes the lambda a coroutine. Without it the
        // exception would leave the handler call itself instead of being stored in the returned
        // task.
        co_return QJsonObject();
    });
    // Fails with an error type other than AcpErro; its two parts are expected in the reply joined
    // as "arquivo_fora: /etc/passwd".
    c.quando(u"falha_comum"_s, [](QJsonObject) -> QCoro::Task<QJsonObject> {
        throw Erro(u"arquivo_fora"_s, u"/etc/passwd"_s);
        co_return QJsonObject();
    });
}

} // namespace

class TestAcp : public QObject {
    Q_OBJECT
private slots:
    // QTest calls init and cleanup around each test function and around each data row, so no row
    // inherits the environment of the one before it.
    void init() { m_amb = std::make_unique<AmbienteTeste>(); }
    void cleanup() { m_amb.reset(); }

    void enquadramentoEDespacho_data();
    void enquadramentoEDespacho();
    void mensagensEscritasComChavesEmOrdem();
    void avisosChegamDepoisDeQuemOsRecebeuEAntesDaResposta();
    void manipuladorQueEsperaNaoSeguraOsOutros();
    void morteFalhaPendentesEAvisaUmaVez();
    void pedidoSemAgenteFalhaSemLancarNaPilha();
    void escritaQueFalhaVaiAoLog();
    void fecharCalaAvisosEMorte();
    void nadaSeEscreveDepoisDeEncerrar();
    void transporteQueNaoAbreDaAcpErro();
    void clienteApagadoFalhaQuemEspera();

private:
    std::unique_ptr<AmbienteTeste> m_amb;
};

// Values are streamed into a row in the order of the addColumn calls, and their types must match
// the declared ones, which QTest checks only at run time. A new column therefore means a new value
// in each row.
void TestAcp::enquadramentoEDespacho_data() {
    // Before the rows run, the client has one call of ours in flight: id 1, "teste/x".
    QTest::addColumn<QByteArrayList>("pedacos"); // the agent's output, chunk by chunk
    QTest::addColumn<int>("limiteMs");           // time limit of the call; 0: default
    QTest::addColumn<int>("limiteLinha");        // line bound; 0: default
    QTest::addColumn<QString>("resultado");      // outcome of the call
    QTest::addColumn<QJsonArray>("avisos");      // {"metodo", "params"} in order
    QTest::addColumn<QJsonArray>("respostas");   // what the client answered the agent
    QTest::addColumn<QStringList>("logs");       // the client's log lines

    // Answers the call in flight. Placed after odd input, it proves that the reader recovered and
    // still handles the next line.
    const QByteArray ok = R"({"jsonrpc":"2.0","id":1,"result":{"ok":true}})"
                          "\n";
    const QString okJson = uR"({"ok":true})"_s;

    // The cuts fall inside a key and before a value. Only the third chunk brings the newline, so
    // the first two must be kept without being parsed or logged.
    QTest::newRow("objeto partido em três")
        << QByteArrayList{R"({"jsonrpc":"2.0","id":1,"res)", R"(ult":{"a":)", "1}}\n"} << 0 << 0
        << uR"({"a":1})"_s << QJsonArray() << QJsonArray() << QStringList();

    // Adjacent literals are joined before the + applies, so the list holds a single chunk with two
    // notifications and the response.
    QTest::newRow("três objetos num pedaço")
        << QByteArrayList{R"({"jsonrpc":"2.0","method":"session/update","params":{"n":1}})"
                          "\n"
                          R"({"jsonrpc":"2.0","method":"session/update","params":{"n":2}})"
                          "\n" +
                          ok}
        << 0 << 0 << okJson
        << QJsonArray{aviso(u"session/update"_s, {{u"n"_s, 1}}),
                      aviso(u"session/update"_s, {{u"n"_s, 2}})}
        << QJsonArray() << QStringList();

    // Notifications are read in one pass when they can be; any odd shape gives what the general
    // parser gives.
    QTest::newRow("avisos de várias formas")
        << QByteArrayList{R"({"jsonrpc":"2.0","method":"sem/params"})"
                          "\n"
                          R"({"method":"params/lista","params":[1]})"
                          "\n"
                          R"({"method":"id/nulo","id":null,"params":{"a":1}})"
                          "\n"
                          R"({"method":"repetido","method":"m","params":{"a":1}})"
                          "\n"
                          R"( {"params":{"t":"\u00e7\n\"","n":1.5e3,"l":[true,null],"o":{}},"method":"m"} )"
                          "\n"
                          R"({"method":"m","params":{"t":"a\qb","n":-0.25}})"
                          "\n"}
        << 0 << 0 << pendente
        << QJsonArray{aviso(u"sem/params"_s, {}),
                      aviso(u"params/lista"_s, {}),
                      aviso(u"id/nulo"_s, {{u"a"_s, 1}}),
                      aviso(u"m"_s, {{u"a"_s, 1}}),
                      aviso(u"m"_s, {{u"t"_s, u"ç\n\""_s},
                                     {u"n"_s, 1500},
                                     {u"l"_s, QJsonArray{true, QJsonValue::Null}},
                                     {u"o"_s, QJsonObject()}}),
                      aviso(u"m"_s, {{u"t"_s, u"aqb"_s}, {u"n"_s, -0.25}})}
        << QJsonArray() << QStringList();

    // Odd or hostile notifications: keys given twice, lone surrogates, a NUL byte, nesting past
    // the one-pass reader's limit and past the general parser's, a cut line, invalid UTF-8. Each
    // gives what the general parser gives, or a log line; none stops the lines after it.
    {
        // These 28 bytes open two objects, so each array added below sits two levels deeper than
        // its own count.
        const QByteArray inicio = R"({"method":"m","params":{"l":)";
        // Forty arrays are still valid for Qt's parser, so the expected value below is taken from
        // that parser instead of being written by hand.
        const QByteArray fundo40 = inicio + QByteArray(40, '[') + QByteArray(40, ']') + "}}";
        // Qt's JSON parser refuses this depth, so the line can only end up in the log. Its 4030
        // bytes are cut there to the first 400 characters, that is the 28 of the opening and 372
        // brackets, plus the ellipsis.
        const QByteArray fundo2000 = inicio + QByteArray(2000, '[') + QByteArray(2000, ']') + "}}";
        // The explicit length of 36 is needed because a QByteArray built from a plain C string
        // would stop at the NUL. It counts the newline, so it must change together with the text.
        const QByteArray comNul("{\"method\":\"m\",\"params\":{\"t\":\"a\0b\"}}\n", 36);
        // Eight lines give six notifications and three log lines: the 2000-level line and the cut
        // line are only logged, while the one with invalid UTF-8 is both logged and delivered. For
        // a repeated key the last value wins. The literal is split after \xff because the
        // following b would otherwise be read as part of the hex escape.
        QTest::newRow("avisos estranhos")
            << QByteArrayList{R"({"method":"m","params":{"a":1,"a":{"b":2}}})"
                              "\n",
                              R"({"method":"m","params":{"t":"\ud800x","u":"\udc00"}})"
                              "\n",
                              comNul,
                              fundo40 + "\n",
                              fundo2000 + "\n",
                              R"({"method":"m","params":{"t":"ab)"
                              "\n",
                              "{\"method\":\"m\",\"params\":{\"t\":\"a\xff"
                              "b\"}}\n",
                              R"({"method":"fim"})"
                              "\n"}
            << 0 << 0 << pendente
            << QJsonArray{aviso(u"m"_s, {{u"a"_s, QJsonObject{{u"b"_s, 2}}}}),
                          aviso(u"m"_s, {{u"t"_s, QString(QChar(0xD800)) + u'x'},
                                         {u"u"_s, QString(QChar(0xDC00))}}),
                          aviso(u"m"_s, {{u"t"_s, QString::fromUtf8("a\0b", 3)}}),
                          aviso(u"m"_s, QJsonDocument::fromJson(fundo40)
                                            .object()
                                            .value(u"params"_s)
                                            .toObject()),
                          aviso(u"m"_s, {{u"t"_s, u"a\ufffdb"_s}}),
                          aviso(u"fim"_s, {})}
            << QJsonArray()
            << QStringList{QString::fromLatin1(fundo2000.left(400)) + u"…"_s,
                           uR"({"method":"m","params":{"t":"ab)"_s,
                           u"stdout: UTF-8 inválido na saída do agente"_s};
    }

    // Our ids are numbers, but an agent may send one back as text. The text " 1" is converted,
    // space included, and completes call 1.
    QTest::newRow("id em texto numérico")
        << QByteArrayList{R"({"jsonrpc":"2.0","id":" 1","result":{"x":2}})"
                          "\n"}
        << 0 << 0 << uR"({"x":2})"_s << QJsonArray() << QJsonArray() << QStringList();

    // The log shows the id as JSON, quotes included, so the text "um" can be told from a number.
    QTest::newRow("id que não é número não conclui nada")
        << QByteArrayList{R"({"jsonrpc":"2.0","id":"um","result":{}})"
                          "\n"}
        << 0 << 0 << pendente << QJsonArray() << QJsonArray()
        << QStringList{uR"(resposta sem pedido pendente (id "um") descartada)"_s};

    // With a limit of 20 ms the test waits for the timeout before it injects the response. The
    // late answer then finds no call under id 1: it is logged, and the outcome already given stays
    // as it was.
    QTest::newRow("resposta atrasada")
        << QByteArrayList{ok} << 20 << 0
        << u"erro:AcpErro(-32000): o agente não respondeu a teste/x"_s << QJsonArray()
        << QJsonArray() << QStringList{u"resposta sem pedido pendente (id 1) descartada"_s};

    // A line that is not JSON is logged, cut to 400 characters plus an ellipsis, so 600 of these
    // 1000 are dropped.
    const QByteArray lixo(1000, 'x');
    QTest::newRow("lixo de 1000 caracteres sai cortado")
        << QByteArrayList{lixo + "\n"} << 0 << 0 << pendente << QJsonArray() << QJsonArray()
        << QStringList{QString(400, u'x') + u"…"_s};

    QTest::newRow("lixo curto sai inteiro")
        << QByteArrayList{"não é json {\n"} << 0 << 0 << pendente << QJsonArray() << QJsonArray()
        << QStringList{u"não é json {"_s};

    // "ç" is C3 A7: the chunk boundary falls inside it.
    QTest::newRow("caractere UTF-8 partido entre pedaços")
        << QByteArrayList{"{\"method\":\"m\",\"params\":{\"t\":\"a\xc3", "\xa7\xc3\xa3o\"}}\n"} << 0
        << 0 << pendente << QJsonArray{aviso(u"m"_s, {{u"t"_s, u"ação"_s}})} << QJsonArray()
        << QStringList();

    // The bad byte becomes U+FFFD and the notification is still delivered; the log line is in
    // addition to it, not instead of it.
    QTest::newRow("UTF-8 inválido vai ao log e a linha segue")
        << QByteArrayList{"{\"method\":\"m\",\"params\":{\"t\":\"a\xff\"}}\n"} << 0 << 0 << pendente
        << QJsonArray{aviso(u"m"_s, {{u"t"_s, u"a\uFFFD"_s}})} << QJsonArray()
        << QStringList{u"stdout: UTF-8 inválido na saída do agente"_s};

    // Zero is a valid id. A check that took 0 for "no id" would treat this as a notification and
    // leave the agent without an answer.
    QTest::newRow("pedido do agente com id 0 é respondido")
        << QByteArrayList{R"({"jsonrpc":"2.0","id":0,"method":"eco","params":{"p":1}})"
                          "\n"}
        << 0 << 0 << pendente << QJsonArray()
        << QJsonArray{resposta(0, {{u"eco"_s, QJsonObject{{u"p"_s, 1}}}})} << QStringList();

    // Each side numbers its own requests. The agent's request 1 must be answered without
    // completing our call 1, which only the response in the second chunk does.
    QTest::newRow("o mesmo id nos dois sentidos")
        << QByteArrayList{R"({"jsonrpc":"2.0","id":1,"method":"eco","params":{}})"
                          "\n",
                          ok}
        << 0 << 0 << okJson << QJsonArray() << QJsonArray{resposta(1, {{u"eco"_s, QJsonObject()}})}
        << QStringList();

    // The second chunk already takes the line to 2000 bytes, past the bound of 1024, and 58 more
    // follow without a newline. The line must be logged once, not once per chunk, and the buffer
    // must stay within the bound all along.
    QByteArrayList longa(60, QByteArray(1000, 'y'));
    // The first newline ends the discarded line; what follows it in the same chunk is read
    // normally again.
    longa << "y\n" + ok;
    QTest::newRow("linha longa demais em muitos pedaços")
        << longa << 0 << 1024 << okJson << QJsonArray() << QJsonArray()
        << QStringList{u"linha do agente com mais de 1024 bytes descartada"_s};

    // Here the newline arrives together with the 5000 bytes, so the bound must hold for complete
    // lines too and not just for a partial line waiting in the buffer.
    QTest::newRow("linha longa demais num pedaço só")
        << QByteArrayList{QByteArray(5000, 'z') + "\n" + ok} << 0 << 1024 << okJson << QJsonArray()
        << QJsonArray() << QStringList{u"linha do agente com mais de 1024 bytes descartada"_s};

    // JSON-RPC reserves -32601 for an unknown method. The request is answered even though no
    // handler exists, so the agent is not left waiting.
    QTest::newRow("método sem manipulador")
        << QByteArrayList{R"({"jsonrpc":"2.0","id":5,"method":"nada/x"})"
                          "\n"}
        << 0 << 0 << pendente << QJsonArray()
        << QJsonArray{respostaErro(5, -32601, u"método não implementado neste cliente: nada/x"_s)}
        << QStringList();

    QTest::newRow("manipulador falha com AcpErro")
        << QByteArrayList{R"({"jsonrpc":"2.0","id":6,"method":"falha"})"
                          "\n"}
        << 0 << 0 << pendente << QJsonArray() << QJsonArray{respostaErro(6, -32000, u"quebrou"_s)}
        << QStringList();

    QTest::newRow("manipulador falha com outro erro")
        << QByteArrayList{R"({"jsonrpc":"2.0","id":7,"method":"falha_comum"})"
                          "\n"}
        << 0 << 0 << pendente << QJsonArray()
        << QJsonArray{respostaErro(7, -32000, u"arquivo_fora: /etc/passwd"_s)} << QStringList();

    // A text id is returned untouched, unlike the id of a response to us, which is converted to a
    // number. The list in params is replaced by an empty object before the handler sees it.
    QTest::newRow("params que não são objeto chegam vazios, id em texto volta igual")
        << QByteArrayList{R"({"jsonrpc":"2.0","id":"a","method":"eco","params":[1]})"
                          "\n"}
        << 0 << 0 << pendente << QJsonArray()
        << QJsonArray{resposta(u"a"_s, {{u"eco"_s, QJsonObject()}})} << QStringList();

    // The fraction is cut towards zero, giving -32602. QJsonValue::toInt would return its default
    // for a number that is not whole, and the agent's code would be lost.
    QTest::newRow("erro do agente guarda o código dele")
        << QByteArrayList{R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602.7,"message":"sessão?"}})"
                          "\n"}
        << 0 << 0 << u"erro:AcpErro(-32602): sessão?"_s << QJsonArray() << QJsonArray()
        << QStringList();

    // An empty error object still fails the call: the code falls back to -32000 and the message is
    // empty, so the text ends in a colon and a space.
    QTest::newRow("erro sem código nem mensagem")
        << QByteArrayList{R"({"jsonrpc":"2.0","id":1,"error":{}})"
                          "\n"}
        << 0 << 0 << u"erro:AcpErro(-32000): "_s << QJsonArray() << QJsonArray() << QStringList();

    // The call still succeeds, with an empty object, because chamar can only return an object.
    QTest::newRow("resultado que não é objeto vira objeto vazio")
        << QByteArrayList{R"({"jsonrpc":"2.0","id":1,"result":[1]})"
                          "\n"}
        << 0 << 0 << u"{}"_s << QJsonArray() << QJsonArray() << QStringList();

    // Valid JSON of another type and blank lines, including one with spaces and a carriage return,
    // leave no log line. Only text that does not parse is logged.
    QTest::newRow("JSON que não é objeto e linhas em branco passam calados")
        << QByteArrayList{"42\n\n   \r\n[1,2]\n\"x\"\nnull\n"} << 0 << 0 << pendente << QJsonArray()
        << QJsonArray() << QStringList();

    // A null id counts as no id, so the message is delivered as a notification and gets no answer.
    QTest::newRow("notificação com id nulo e params que não são objeto")
        << QByteArrayList{R"({"jsonrpc":"2.0","id":null,"method":"m","params":3})"
                          "\n"}
        << 0 << 0 << pendente << QJsonArray{aviso(u"m"_s, {})} << QJsonArray() << QStringList();

    // The first line carries id 1 but a method that is not text, and neither result nor error; it
    // must not complete our call 1. Neither line is answered or logged.
    QTest::newRow("formas que não são mensagens")
        << QByteArrayList{R"({"jsonrpc":"2.0","id":1,"method":5})"
                          "\n"
                          R"({"jsonrpc":"2.0","foo":1})"
                          "\n"}
        << 0 << 0 << pendente << QJsonArray() << QJsonArray() << QStringList();
}

// Starts one call, feeds the row's chunks one at a time and then compares all that came out: the
// outcome, the notifications, the answers and the log. Handlers and line bound are set before the
// first byte is injected.
void TestAcp::enquadramentoEDespacho() {
    QFETCH(QByteArrayList, pedacos);
    QFETCH(int, limiteMs);
    QFETCH(int, limiteLinha);
    QFETCH(QString, resultado);
    QFETCH(QJsonArray, avisos);
    QFETCH(QJsonArray, respostas);
    QFETCH(QStringList, logs);

    TransporteAcp t;
    registrarManipuladores(t.cliente());
    if (limiteLinha > 0)
        t.cliente().definirLimiteDeLinha(limiteLinha);
    auto saida = acompanhar(
        limiteMs > 0 ? t.cliente().chamar(u"teste/x"_s, {}, std::chrono::milliseconds(limiteMs))
                     : t.cliente().chamar(u"teste/x"_s, {}));
    // The request is written inside chamar itself, before the event loop runs. This also confirms
    // that id 1 is in flight, as the rows assume.
    QCOMPARE(t.escritas().size(), 1);
    // The limit must expire before the response is injected, or the response would complete the
    // call in time.
    if (limiteMs > 0)
        TV_ESPERAR(*saida != pendente, 5000, *saida);

    for (const QByteArray& pedaco : pedacos) {
        t.injetar(pedaco);
        const qsizetype limite = limiteLinha > 0 ? limiteLinha : AcpCliente::limiteDeLinhaPadrao;
        // Checked right after the injection, before any queued delivery runs, so the bound has to
        // hold as soon as the bytes are taken in.
        QVERIFY2(t.cliente().bytesPendentes() <= limite,
                 qPrintable(QString::number(t.cliente().bytesPendentes())));
        // Returning to the event loop between chunks shows that a partial line survives until its
        // remainder arrives.
        assentar();
    }

    // Waits for at least the expected counts, not for equality, so that a surplus message fails in
    // the exact comparisons below, with a useful diff, instead of running into the time limit.
    TV_ESPERAR(*saida == resultado && t.avisos().size() >= avisos.size() &&
                   t.respostas().size() >= respostas.size(),
               5000,
               u"resultado %1, %2 avisos, respostas %3"_s.arg(*saida)
                   .arg(t.avisos().size())
                   .arg(t.escritas().join('\n')));
    // Rows that expect nothing satisfy the wait at once. These extra rounds give an unwanted or
    // duplicate delivery the chance to show up before the comparisons.
    assentar();

    QCOMPARE(*saida, resultado);
    QJsonArray vistos;
    for (const AcpAviso& a : t.avisos())
        vistos << aviso(a.metodo, a.params());
    QCOMPARE(vistos, avisos);
    QJsonArray respondidas;
    for (const QJsonObject& r : t.respostas())
        respondidas << r;
    QCOMPARE(respondidas, respostas);
    QCOMPARE(t.logs(), logs);
}

// Compares the written lines byte by byte. The envelope has a fixed order that starts with
// jsonrpc, whereas the keys inside params and result come out sorted.
void TestAcp::mensagensEscritasComChavesEmOrdem() {
    TransporteAcp t;
    registrarManipuladores(t.cliente());
    auto apresentacao = t.cliente().apresentar();
    auto segundo = acompanhar(t.cliente().chamar(u"session/new"_s, {{u"cwd"_s, u"/p"_s}}));
    t.cliente().avisar({{u"sessionId"_s, u"ses_1"_s}});
    t.injetar(QByteArray(R"({"jsonrpc":"2.0","id":0,"method":"eco","params":{"b":1,"a":"ã"}})"
                         "\n"
                         R"({"jsonrpc":"2.0","id":9,"method":"outro"})"
                         "\n"));
    // Five lines are expected: two calls, one notification and the answers to the agent's two
    // requests.
    TV_ESPERAR(t.escritas().size() == 5, 5000, QString::fromUtf8(t.escritas().join('\n')));

    QCOMPARE(t.escritas()[0],
             QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)"
                        R"({"clientCapabilities":{"fs":{"readTextFile":true,"writeTextFile":true},)"
                        R"("terminal":true},"protocolVersion":1}})"));
    QCOMPARE(
        t.escritas()[1],
        QByteArray(R"({"jsonrpc":"2.0","id":2,"method":"session/new","params":{"cwd":"/p"}})"));
    // avisar takes only the params; the method written is session/cancel. With no id, it does not
    // use up a number either.
    QCOMPARE(t.escritas()[2],
             QByteArray(
                 R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"ses_1"}})"));
    QCOMPARE(t.escritas()[3],
             QByteArray(R"({"jsonrpc":"2.0","id":0,"result":{"eco":{"a":"ã","b":1}}})"));
    QCOMPARE(t.escritas()[4],
             QByteArray(R"({"jsonrpc":"2.0","id":9,"error":{"code":-32601,)"
                        R"("message":"método não implementado neste cliente: outro"}})"));

    // The handshake's result is not inspected: any object completes it.
    t.injetar(QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":99}})"
                         "\n"));
    // aguardar lets a failure of the task out as an exception, so a rejected handshake would fail
    // the test here.
    aguardar(std::move(apresentacao));
    QVERIFY(t.logs().isEmpty());
}

void TestAcp::avisosChegamDepoisDeQuemOsRecebeuEAntesDaResposta() {
    TransporteAcp t;
    // -1 means that the caller has not resumed yet, which 0 could not express, since 0 is a
    // possible count of notifications.
    int vistosAoResponder = -1;
    // The captures live in the lambda object, not in the coroutine frame, so the lambda needs a
    // name and must outlive the task it returns.
    auto fluxo = [&]() -> QCoro::Task<> {
        co_await t.cliente().chamar(u"session/prompt"_s, {});
        vistosAoResponder = int(t.avisos().size());
    };
    auto tarefa = fluxo();

    // All four messages arrive in one chunk, with the response between the second and third
    // updates, so their order depends on the client's queue alone and not on when the bytes came.
    t.injetar(QByteArray(R"({"jsonrpc":"2.0","method":"session/update","params":{"n":1}})"
                         "\n"
                         R"({"jsonrpc":"2.0","method":"session/update","params":{"n":2}})"
                         "\n"
                         R"({"jsonrpc":"2.0","id":1,"result":{"stopReason":"end_turn"}})"
                         "\n"
                         R"({"jsonrpc":"2.0","method":"session/update","params":{"n":3}})"
                         "\n"));
    // Nothing is delivered from inside the code that received the line.
    QCOMPARE(t.avisos().size(), 0);
    QCOMPARE(vistosAoResponder, -1);
    aguardar(std::move(tarefa));
    // The caller saw both updates before its response, in order, and the one written after
    // the response only after it.
    QCOMPARE(vistosAoResponder, 2);
    TV_ESPERAR(t.avisos().size() == 3, 5000, QString::number(t.avisos().size()));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(t.avisos()[i].params().value(u"n"_s).toInt(), i + 1);
}

// The first handler is parked while another request and our own response pass it. Answers
// therefore leave in the order the handlers finish, not in the order the requests arrived.
void TestAcp::manipuladorQueEsperaNaoSeguraOsOutros() {
    TransporteAcp t;
    bool liberar = false;
    t.cliente().quando(u"pergunta"_s, [&liberar](QJsonObject) -> QCoro::Task<QJsonObject> {
        // Each sleep hands control back to the event loop, which is what allows the other messages
        // to be handled meanwhile.
        while (!liberar)
            co_await QCoro::sleepFor(5ms);
        co_return QJsonObject{{u"resposta"_s, u"sim"_s}};
    });
    registrarManipuladores(t.cliente());
    auto nossa = acompanhar(t.cliente().chamar(u"session/prompt"_s, {}));

    t.injetar(QByteArray(R"({"jsonrpc":"2.0","id":0,"method":"pergunta"})"
                         "\n"
                         R"({"jsonrpc":"2.0","id":1,"method":"eco","params":{"n":1}})"
                         "\n"
                         R"({"jsonrpc":"2.0","id":1,"result":{"fim":true}})"
                         "\n"));
    TV_ESPERAR(t.respostas().size() == 1 && *nossa != pendente, 5000,
               QString::fromUtf8(t.escritas().join('\n')));
    QCOMPARE(t.respostas()[0].value(u"id"_s).toInt(), 1);
    QCOMPARE(*nossa, uR"({"fim":true})"_s);

    liberar = true;
    TV_ESPERAR(t.respostas().size() == 2, 5000, QString::fromUtf8(t.escritas().join('\n')));
    // The parked request is answered under its own id 0, although id 1 was handled in between.
    QCOMPARE(t.respostas()[1], resposta(0, {{u"resposta"_s, u"sim"_s}}));
}

void TestAcp::morteFalhaPendentesEAvisaUmaVez() {
    TransporteAcp t;
    auto a = acompanhar(t.cliente().chamar(u"session/prompt"_s, {}));
    auto b = acompanhar(t.cliente().chamar(u"session/new"_s, {}));
    // The chunk ends in a partial line without a newline. At the death it must be dropped
    // silently: the only log line expected below is the one about the exit.
    t.injetar(QByteArray(R"({"jsonrpc":"2.0","method":"session/update","params":{}})"
                         "\n{\"partido"));
    t.morrer(3);
    t.morrer(4); // a second report of the same death changes nothing
    t.injetar(QByteArray(R"({"jsonrpc":"2.0","method":"tarde","params":{}})"
                         "\n"));
    TV_ESPERAR(*a != pendente && *b != pendente && t.mortes() > 0, 5000, *a + u" / "_s + *b);
    assentar();

    QCOMPARE(*a, u"erro:AcpErro(-32000): o agente terminou"_s);
    QCOMPARE(*b, u"erro:AcpErro(-32000): o agente terminou"_s);
    QCOMPARE(t.mortes(), 1);
    QCOMPARE(t.avisos().size(), 1); // what came before the death, nothing after it
    // The code 3 comes from the first report; the 4 of the second must not appear.
    QCOMPARE(t.logs(), QStringList{u"o agente terminou (código 3)"_s});
    QVERIFY(!t.cliente().rodando());

    const qsizetype escritasAntes = t.escritas().size();
    // A call made after the death fails with another message than those that were pending, and
    // writes nothing.
    auto depois = acompanhar(t.cliente().chamar(u"session/prompt"_s, {}));
    TV_ESPERAR(*depois != pendente, 5000, *depois);
    QCOMPARE(*depois, u"erro:AcpErro(-32000): o agente não está rodando"_s);
    QCOMPARE(t.escritas().size(), escritasAntes);
}

// The client is built directly and never started. The error has to travel inside the task, so that
// callers handle it in one place, where they await.
void TestAcp::pedidoSemAgenteFalhaSemLancarNaPilha() {
    QStringList logs;
    // The log callback refers to the list, which is declared first and so destroyed after the
    // client.
    AcpCliente c(std::make_unique<TransporteNaMemoria>(), [&logs](const QString& l) { logs << l; });
    // The optional lets the task be created inside one try block and awaited in another, which
    // separates a throw from chamar from a failure of the task.
    std::optional<QCoro::Task<QJsonObject>> tarefa;
    try {
        tarefa.emplace(c.chamar(u"initialize"_s, {}));
    } catch (...) {
        QFAIL("chamar threw out of the caller's stack");
    }
    try {
        aguardar(std::move(*tarefa));
        QFAIL("the call succeeded without an agent");
    } catch (const AcpErro& e) {
        QCOMPARE(e.codigoRpc(), -32000);
        QCOMPARE(e.mensagem(), u"o agente não está rodando"_s);
        QCOMPARE(QString::fromUtf8(e.what()), u"AcpErro(-32000): o agente não está rodando"_s);
        QCOMPARE(textoDoErro(e), u"AcpErro(-32000): o agente não está rodando"_s);
        QCOMPARE(e.tipo(), u"acp"_s);
    }
    c.avisar({}); // nothing to write to: no effect, no log
    QVERIFY(logs.isEmpty());
}

void TestAcp::escritaQueFalhaVaiAoLog() {
    TransporteAcp t;
    t.quebrarEscrita(u"pipe fechado"_s);
    t.cliente().avisar({{u"sessionId"_s, u"s"_s}});
    // The failed write is logged before avisar returns; no event loop runs in between. The caller
    // gets no exception.
    QCOMPARE(t.logs(), QStringList{u"não deu para escrever no agente: pipe fechado"_s});
    // The request stays pending until its limit, like one the agent never answered.
    auto saida = acompanhar(t.cliente().chamar(u"x"_s, {}, 10ms));
    TV_ESPERAR(*saida != pendente, 5000, *saida);
    QCOMPARE(*saida, u"erro:AcpErro(-32000): o agente não respondeu a x"_s);
}

// After fechar neither notifications nor the death reach the listeners, and closing writes nothing
// to the agent.
void TestAcp::fecharCalaAvisosEMorte() {
    TransporteAcp t;
    aguardar(t.cliente().fechar());
    QVERIFY(!t.cliente().rodando());
    t.injetar(QByteArray(R"({"jsonrpc":"2.0","method":"session/update","params":{}})"
                         "\n"));
    t.morrer(0);
    assentar();
    QCOMPARE(t.avisos().size(), 0);
    QCOMPARE(t.mortes(), 0);
    QVERIFY(t.escritas().isEmpty());
}

// After encerrar, a notification, a call and an incoming request must all leave the output empty.
// Only the call reports an error; the others are dropped without a log line.
void TestAcp::nadaSeEscreveDepoisDeEncerrar() {
    TransporteAcp t;
    registrarManipuladores(t.cliente());
    aguardar(t.cliente().encerrar());
    QVERIFY(!t.cliente().rodando());
    t.cliente().avisar({{u"sessionId"_s, u"s"_s}});
    auto depois = acompanhar(t.cliente().chamar(u"session/prompt"_s, {}));
    // A request the agent sent on its way out is not answered.
    t.injetar(QByteArray(R"({"jsonrpc":"2.0","id":0,"method":"eco","params":{}})"
                         "\n"));
    TV_ESPERAR(*depois != pendente, 5000, *depois);
    // The failed call may finish before the "eco" request is dealt with, so the queue is run once
    // more before checking that nothing was written.
    assentar();
    QCOMPARE(*depois, u"erro:AcpErro(-32000): o agente não está rodando"_s);
    QVERIFY2(t.escritas().isEmpty(), qPrintable(QString::fromUtf8(t.escritas().join('\n'))));
    QVERIFY(t.logs().isEmpty());
}

void TestAcp::transporteQueNaoAbreDaAcpErro() {
    auto transporte = std::make_unique<TransporteNaMemoria>();
    // Has to be set before the transport is moved into the client, since the local pointer is
    // empty afterwards.
    transporte->falharAoAbrir(u"sem_canal"_s);
    QStringList logs;
    AcpCliente c(std::move(transporte), [&logs](const QString& l) { logs << l; });
    try {
        aguardar(c.iniciar());
        QFAIL("the start was reported as a success");
    } catch (const AcpErro& e) {
        QCOMPARE(e.codigoRpc(), AcpErro::falha);
        // The transport's own error text is kept after a prefix, and the failure arrives as
        // AcpErro, so callers need to catch only one type.
        QCOMPARE(e.mensagem(), u"não deu para iniciar o agente: sem_canal"_s);
    }
    QVERIFY(!c.rodando());
    // A failed start leaves the client as if it had never been started: calls fail with the same
    // message and nothing is logged.
    auto depois = acompanhar(c.chamar(u"initialize"_s, {}));
    TV_ESPERAR(*depois != pendente, 5000, *depois);
    QCOMPARE(*depois, u"erro:AcpErro(-32000): o agente não está rodando"_s);
    QVERIFY(logs.isEmpty());
}

void TestAcp::clienteApagadoFalhaQuemEspera() {
    auto t = std::make_unique<TransporteAcp>();
    auto saida = acompanhar(t->cliente().chamar(u"session/prompt"_s, {}));
    // The call is still open when its client is destroyed. The waiting coroutine must be resumed
    // with the same error as when the agent dies, not left suspended for good. The outcome stays
    // readable because the string is shared and not part of the destroyed object.
    t.reset();
    TV_ESPERAR(*saida != pendente, 5000, *saida);
    QCOMPARE(*saida, u"erro:AcpErro(-32000): o agente terminou"_s);
}

// Creates a QCoreApplication, which provides the event loop that the queued deliveries and timers
// need, without requiring a display.
QTEST_GUILESS_MAIN(TestAcp)
#include "test_acp.moc"
