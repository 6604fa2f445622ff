// ctest-labels: motor
// The application's own agent program (assets/motor/motor.cjs, run with node) in front of the
// scripted fake agent: the bytes that pass both ways, the lines it adds (plans, diff excerpts,
// summaries and their undo), how it ends, and the engine started on it.
#include "agente/acp/acp_cliente.h"
#include "agente/motor/motor.h"
#include "base/costuras.h"
#include "fakes/agente_falso.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/partida_teste.h"
#include "support/processos_teste.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

using F = AgenteFalso;

QString node() {
    return nodeDoTeste();
}

// A final newline leaves an empty last piece, which is dropped, so "a\nb\n" gives two lines and
// empty output gives none. A last line still without its newline is kept as it is, so a count can
// include a line that is still arriving.
QList<QByteArray> linhasDe(const QByteArray& bytes) {
    QList<QByteArray> linhas = bytes.split('\n');
    if (!linhas.isEmpty() && linhas.last().isEmpty())
        linhas.removeLast();
    return linhas;
}

// Bytes that do not parse as an object give an empty one. A search over the messages therefore
// passes over a half-received line and finds it on a later try, once it is whole.
QJsonObject objetoDe(const QByteArray& linha) {
    return QJsonDocument::fromJson(linha).object();
}

// Each missing level yields an empty object, so callers can ask any message, a reply or a request
// included, for its update and simply get no match.
QJsonObject updateDe(const QJsonObject& m) {
    return m.value("params"_L1).toObject().value("update"_L1).toObject();
}

// The layer started by hand, as the engine starts it: node with the copy, in the project
// folder, the fake behind it named by the variable.
struct Camada {
    AmbienteTeste amb;
    F falso;
    QString projeto = amb.raiz() + u"/projeto"_s;
    QProcess processo;
    // Taken at the start: once the process has ended, processId() reports 0.
    qint64 pid = 0;
    // Both buffers only grow. The messages are parsed again from the start at each look, so an
    // index returned by indice() stays valid while more output arrives.
    QByteArray saida;
    QByteArray erros;
    // Answers every request of the agent (a permission question: allowed once), and each
    // in-progress or completed tool update with the notification "visto": the layer passes a
    // line on only once it has looked at it, so the fake can wait for that before it changes
    // a file.
    bool responderPedidos = false;

    explicit Camada(const QJsonArray& roteiro, bool comAgente = true, bool responde = false)
        : falso(amb.raiz(), roteiro), responderPedidos(responde) {
        // The folder has to exist before the next line, because canonicalFilePath() returns an
        // empty string for a path that is not there. With links resolved, the working folder given
        // to the layer is the real path.
        QDir().mkpath(projeto);
        projeto = QFileInfo(projeto).canonicalFilePath();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TOLVENDO_OPENCODE"_s,
                   comAgente ? programaDoAgenteFalso(amb, falso) : amb.raiz() + u"/nao-existe"_s);
        processo.setProcessEnvironment(env);
        processo.setWorkingDirectory(projeto);
        // Connected before the start, so the first bytes cannot be missed. Answering from this
        // handler keeps the script moving while a test sits in a wait.
        QObject::connect(&processo, &QProcess::readyReadStandardOutput, [this] {
            saida += processo.readAllStandardOutput();
            responder();
        });
        QObject::connect(&processo, &QProcess::readyReadStandardError,
                         [this] { erros += processo.readAllStandardError(); });
        processo.start(node(), {PartidaDoAgente::gravarMotorProprio()});
        if (!processo.waitForStarted(30000))
            qFatal("node did not start");
        pid = processo.processId();
    }
    ~Camada() {
        // The handlers above write to saida and erros, which are destroyed before processo. The
        // process has to be over while they still exist, so a test that failed halfway ends it
        // here.
        if (processo.state() != QProcess::NotRunning) {
            processo.kill();
            processo.waitForFinished(10000);
        }
    }

    // The bytes go out as given, with no newline added. That lets a test cut a line in several
    // writes, and obliges the others to end each message themselves, as linha() does.
    void escrever(const QByteArray& bytes) { processo.write(bytes); }
    QList<QByteArray> linhas() const { return linhasDe(saida); }
    QList<QJsonObject> mensagens() const {
        QList<QJsonObject> r;
        for (const QByteArray& l : linhas())
            r << objetoDe(l);
        return r;
    }
    // The index of the first message from the layer that `teste` accepts; -1 when none.
    int indice(const std::function<bool(const QJsonObject&)>& teste) const {
        const QList<QJsonObject> ms = mensagens();
        for (int i = 0; i < ms.size(); ++i)
            if (teste(ms[i]))
                return i;
        return -1;
    }
    static std::function<bool(const QJsonObject&)> resposta(int id) {
        // The two sides number their requests separately, so the id is not enough: the agent's own
        // request 1 also carries an id of 1. The lack of a method tells a reply from a request.
        return [id](const QJsonObject& m) {
            return !m.contains("method"_L1) && m.value("id"_L1) == QJsonValue(id);
        };
    }
    QString estado() const {
        return u"stdout:\n"_s + QString::fromUtf8(saida) + u"\nstderr:\n"_s +
               QString::fromUtf8(erros) + u"\nthe fake read:\n"_s +
               QString::fromUtf8(lerArquivo(falso.registro()));
    }
    bool terminou() const { return processo.state() == QProcess::NotRunning; }

private:
    // How many messages were already looked at. The whole list is rebuilt at each read, and
    // without this count an old question would be answered again every time more output came.
    int m_respondidas = 0;
    void responder() {
        if (!responderPedidos)
            return;
        const QList<QJsonObject> ms = mensagens();
        for (; m_respondidas < ms.size(); ++m_respondidas) {
            const QJsonObject& m = ms[m_respondidas];
            const QString status = updateDe(m).value("status"_L1).toString();
            // An announced call (status "pending") and a failed one get no "visto", so a script
            // may wait for it only after an in-progress or a completed update. A script that waits
            // without responderPedidos being on would stop there.
            if (status == u"in_progress"_s || status == u"completed"_s) {
                escrever("{\"jsonrpc\":\"2.0\",\"method\":\"visto\"}\n");
                continue;
            }
            // Only a request has both a method and an id. Plans, usage updates and replies to the
            // test's own requests fall out here.
            if (!m.contains("method"_L1) || !m.contains("id"_L1))
                continue;
            const QJsonObject resultado{{"outcome"_L1, QJsonObject{{"outcome"_L1, u"selected"_s},
                                                                   {"optionId"_L1, u"once"_s}}}};
            // The id is copied as the JSON value it came as, so a request numbered 0 is answered
            // with the number 0, which the scripts wait for.
            escrever(QJsonDocument(QJsonObject{{"jsonrpc"_L1, u"2.0"_s},
                                               {"id"_L1, m.value("id"_L1)},
                                               {"result"_L1, resultado}})
                         .toJson(QJsonDocument::Compact) +
                     "\n");
        }
    }
};

QJsonObject chamada(const QString& id, const QString& titulo) {
    // The announcement names no file: the input and the locations are empty. The path arrives with
    // andamento(), so that update is the first moment at which the layer can know which file to
    // read.
    return F::atualiza(u"ses_1"_s, {{"sessionUpdate"_L1, u"tool_call"_s},
                                    {"toolCallId"_L1, id},
                                    {"title"_L1, titulo},
                                    {"kind"_L1, titulo == u"todowrite"_s ? u"other"_s : u"edit"_s},
                                    {"status"_L1, u"pending"_s},
                                    {"locations"_L1, QJsonArray{}},
                                    {"rawInput"_L1, QJsonObject{}}});
}

QJsonObject andamento(const QString& id, const QJsonObject& entrada) {
    return F::atualiza(u"ses_1"_s, {{"sessionUpdate"_L1, u"tool_call_update"_s},
                                    {"toolCallId"_L1, id},
                                    {"status"_L1, u"in_progress"_s},
                                    {"rawInput"_L1, entrada}});
}

QJsonObject conclusao(const QString& id, const QJsonObject& metadata = {},
                      const QString& status = u"completed"_s) {
    // The text "ok" stands for what the agent itself sent, which trechos() later expects to find
    // untouched. The metadata is where the scripts put the tool's own findings: a patch, whether
    // the file existed, or the list of tasks.
    return F::atualiza(
        u"ses_1"_s,
        {{"sessionUpdate"_L1, u"tool_call_update"_s},
         {"toolCallId"_L1, id},
         {"status"_L1, status},
         {"content"_L1, QJsonArray{QJsonObject{{"type"_L1, u"content"_s},
                                               {"content"_L1, QJsonObject{{"type"_L1, u"text"_s},
                                                                          {"text"_L1, u"ok"_s}}}}}},
         {"rawOutput"_L1, QJsonObject{{"output"_L1, u"ok"_s}, {"metadata"_L1, metadata}}}});
}

QJsonArray mais(QJsonArray a, const QJsonArray& b) {
    // Appended one by one, because appending the array itself would nest it as a single step. The
    // first array is a copy, so the caller's script is left as it was.
    for (const QJsonValue& v : b)
        a.append(v);
    return a;
}

// A call announced with its file, then the wait until the engine has seen it.
QJsonArray anunciada(const QString& id, const QString& titulo, const QString& arquivo) {
    // The closing wait needs a Camada that answers (responde set to true), since it is the test's
    // side that sends "visto". Once it passes, the layer has seen the path and whatever the file
    // held at that moment.
    return {chamada(id, titulo), andamento(id, {{"filePath"_L1, arquivo}}),
            F::espera({{"method"_L1, u"visto"_s}})};
}

// An edit of `arquivo`: announced, the file changed to `texto`, then completed.
QJsonArray edicao(const QString& id, const QString& arquivo, const QString& texto,
                  const QJsonObject& metadata = {}) {
    // The order is the point: the file changes after the layer has seen the call and before the
    // completion. Were it written first, the layer would find the new text already there and have
    // nothing to compare it with.
    return mais(anunciada(id, u"edit"_s, arquivo),
                {F::grava(arquivo, texto), conclusao(id, metadata)});
}

QJsonArray l(const QStringList& linhas) {
    // One excerpt, whose lines start with a space, a minus or a plus for kept, removed and added.
    // A case with two excerpts has to be written out in full.
    return QJsonArray{QJsonObject{{"l"_L1, QJsonArray::fromStringList(linhas)}}};
}

} // namespace

class TestMotorProprio : public QObject {
    Q_OBJECT
private slots:
    void init() {
        TV_EXIGIR(Componentes::falta(u"node"_s, u"nodejs"_s));
        Guardar::fechar();
    }
    void cleanup() { Guardar::fechar(); }

    // The lines.
    void linhasPassamIntactas();
    void saidaSemPerda_data();
    void saidaSemPerda();
    void resumoEDesfazer_data();
    void resumoEDesfazer();
    void resumoAntesDoPrompt_data();
    void resumoAntesDoPrompt();
    void plano();
    void trechos_data();
    void trechos();

    // The end.
    void fim_data();
    void fim();

    // The engine on the copy.
    void motorCaiQuandoOAgenteMorre();
    void fecharNaoDeixaProcesso();
};

void TestMotorProprio::linhasPassamIntactas() {
    // What the fake writes, in the pieces it writes them in.
    const QByteArray apresentacao =
        u"{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"agentInfo\":{\"name\":\"falsá\"}}}\n"_s
            .toUtf8();
    const QByteArray tres = "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n"
                            "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{\"a\":[1,2]}}\n"
                            "{\"jsonrpc\":\"2.0\",\"id\":4,\"result\":null}\n";
    const QByteArray pedidoZero = "{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"session/"
                                  "request_permission\",\"params\":{\"sessionId\":\"ses_1\"}}\n";
    // The index of the first of the two bytes of "á". The script sends what comes before it as
    // text, then that byte alone, then the rest from the second byte on. The last two go as hex
    // because half a character cannot be held in a QString.
    const int corte = apresentacao.indexOf("\xc3\xa1");
    // The pauses keep the pieces apart, so that the layer gets them in separate reads. The three
    // replies that follow go out in a single write instead, for the opposite case of several lines
    // in one read.
    QJsonArray roteiro{
        F::espera({{"method"_L1, u"initialize"_s}}),
        F::bruto(QString::fromUtf8(apresentacao.left(20))),
        F::dorme(50),
        F::bruto(QString::fromUtf8(apresentacao.mid(20, corte - 20))),
        F::dorme(50),
        QJsonObject{{"bruto_hex"_L1, u"c3"_s}},
        F::dorme(50),
        QJsonObject{{"bruto_hex"_L1, QString::fromLatin1(apresentacao.mid(corte + 1).toHex())}},
        F::espera({{"method"_L1, u"a"_s}}),
        F::espera({{"method"_L1, u"b"_s}}),
        F::espera({{"method"_L1, u"c"_s}}),
        F::bruto(QString::fromUtf8(tres)),
        F::bruto(QString::fromUtf8(pedidoZero)),
        F::espera({{"id"_L1, 0}}),
        QJsonObject{{"stderr"_L1, u"aviso do agente\n"_s}},
    };
    Camada c(roteiro);

    // The engine's side: one object in three writes (one inside a character), then three
    // objects in one write, then the answer to the agent's request 0.
    const QByteArray inicio =
        u"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"nome\":\"ação\"}}\n"_s
            .toUtf8();
    // One past the first byte of "ç", so this cut falls inside the character. A layer that decoded
    // each read on its own would damage it here.
    const int meio = inicio.indexOf("\xc3\xa7") + 1;
    c.escrever(inicio.left(10));
    QTest::qWait(50);
    c.escrever(inicio.mid(10, meio - 10));
    QTest::qWait(50);
    c.escrever(inicio.mid(meio));
    const QByteArray pedidos = "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"a\"}\n"
                               "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"b\",\"params\":{}}\n"
                               "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"c\"}\n";
    c.escrever(pedidos);
    // The fake's request 0 comes after it has read the three requests, and its next step waits for
    // the answer. Answering earlier would change the order that the byte comparison below relies
    // on.
    TV_ESPERAR(c.saida.contains("\"id\":0,"), 30000, c.estado());
    const QByteArray respostaZero = "{\"jsonrpc\":\"2.0\",\"id\":0,\"result\":{\"outcome\":"
                                    "{\"outcome\":\"cancelled\"}}}\n";
    c.escrever(respostaZero);
    // The warning on stderr is the script's last step. Once it shows up, the fake has read the
    // answer to its request 0, and its record can be compared.
    TV_ESPERAR(c.erros.contains("aviso do agente\n"), 30000, c.estado());

    // Compared as bytes and not as parsed objects: a layer that parsed and wrote the lines again
    // could change spacing, key order or escapes, and each of these would show here.
    QCOMPARE(c.saida, apresentacao + tres + pedidoZero);
    QCOMPARE(lerArquivo(c.falso.registro()), inicio + pedidos + respostaZero);

    c.processo.closeWriteChannel();
    TV_ESPERAR(c.terminou(), 30000, c.estado());
    QCOMPARE(c.processo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(c.processo.exitCode(), 0);
}

void TestMotorProprio::saidaSemPerda_data() {
    // A line takes about 120 bytes, so the 1500 lines of the first row make some 182 kB and the
    // 20000 of the second about 2.4 MB.
    QTest::addColumn<int>("linhas");
    // Fits in the pipes and the layer's buffer: the agent is gone long before the reader.
    QTest::newRow("agente sai antes da leitura") << 1500;
    QTest::newRow("enxurrada") << 20000;
}

void TestMotorProprio::saidaSemPerda() {
    QFETCH(int, linhas);
    // The lines at once, then the agent leaves, while the reader is away for three seconds
    // (longer than the layer waits for a closed agent's output): the layer waits for the pipe
    // instead of piling up or dropping, and leaves only when all of it is out.
    AmbienteTeste amb;
    QByteArray enxurrada;
    for (int i = 0; i < linhas; ++i)
        enxurrada +=
            "{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"params\":{\"n\":" + QByteArray::number(i) +
            ",\"texto\":\"" + QByteArray(60, 'a') + "\"}}\n";
    F falso(amb.raiz(), {F::bruto(QString::fromLatin1(enxurrada)), F::sai(0)});
    const QString codigo = amb.raiz() + u"/codigo"_s;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TOLVENDO_OPENCODE"_s, programaDoAgenteFalso(amb, falso));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(amb.raiz());
    // Here $0 is node, $1 the copy and $2 the file for the exit code. The file is needed because
    // the shell reports the status of the pipeline's last command, which is cat and not the layer.
    p.start(u"/bin/sh"_s, {u"-c"_s, u"{ \"$0\" \"$1\"; echo $? > \"$2\"; } | { sleep 3; cat; }"_s,
                           node(), PartidaDoAgente::gravarMotorProprio(), codigo});
    QVERIFY(p.waitForStarted(30000));
    QByteArray saida;
    QObject::connect(&p, &QProcess::readyReadStandardOutput,
                     [&] { saida += p.readAllStandardOutput(); });
    TV_ESPERAR(p.state() == QProcess::NotRunning, 60000,
               u"%1 bytes read"_s.arg(saida.size()) + QString::fromUtf8(p.readAllStandardError()));
    // What was still in the buffer when the process ended is read now. The sizes are compared
    // first, so that a loss shows as two numbers, and the content after that.
    saida += p.readAllStandardOutput();
    QCOMPARE(saida.size(), enxurrada.size());
    QVERIFY(saida == enxurrada);
    QCOMPARE(lerArquivo(codigo).trimmed(), QByteArray("0"));
}

namespace {

QJsonObject pedido(int id, const QString& metodo, const QJsonObject& params) {
    return {{"jsonrpc"_L1, u"2.0"_s}, {"id"_L1, id}, {"method"_L1, metodo}, {"params"_L1, params}};
}

QByteArray linha(const QJsonObject& m) {
    // Compact form is required: the indented form spreads an object over several lines, while here
    // one line is one message.
    return QJsonDocument(m).toJson(QJsonDocument::Compact) + "\n";
}

QJsonObject prompt(const QString& sessao, const QString& texto) {
    return {{"sessionId"_L1, sessao},
            {"prompt"_L1, QJsonArray{QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, texto}}}}};
}

QJsonObject opcao(const QString& sessao, const QString& id, const QString& valor) {
    return {
        {"sessionId"_L1, sessao}, {"configId"_L1, id}, {"type"_L1, u"id"_s}, {"value"_L1, valor}};
}

QJsonObject uso(int used) {
    // With a window of 128000, the point for an automatic summary is three quarters of it, 96000.
    // The scripts use 5000 to stay below it and 100000 to go past it.
    return {{"sessionUpdate"_L1, u"usage_update"_s}, {"used"_L1, used}, {"size"_L1, 128000}};
}

QJsonObject pedaco(const QString& mensagem, const QString& texto) {
    // The message id is what separates one message from the next. The summary script uses two
    // different ids to tell the summary from what the agent writes after it.
    return {{"sessionUpdate"_L1, u"agent_message_chunk"_s},
            {"messageId"_L1, mensagem},
            {"content"_L1, QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, texto}}}};
}

QJsonObject fimDe(const QString& nome, const QString& parada = u"end_turn"_s) {
    // The id is not known when the script is written. "$id:" with a name stands for the id of the
    // request that an earlier wait kept under that name, so such a wait has to come before this
    // step. The name "_" is used for a wait that was given none.
    return F::envia({{"jsonrpc"_L1, u"2.0"_s},
                     {"id"_L1, u"$id:"_s + nome},
                     {"result"_L1, QJsonObject{{"stopReason"_L1, parada}}}});
}

QJsonObject semRespostaDe(const QString& metodo, const QJsonObject& params) {
    return F::espera({{"method"_L1, metodo}, {"params"_L1, params}});
}

// The agent's side of a summary by the layer of session "ses_1": the copy, the summary written
// there (a question of the copy's refused on the way, and its history replayed first), and the
// fresh session seeded with it, in plan mode, with the engine's options. `falha` ends it at the
// summary: an error, or the cancel the engine sends meanwhile. `modelo`: the engine had set the
// session's model, which the fresh session gets too.
QJsonArray ladoDoResumo(const QString& resumo, const QString& falha = {}, bool modelo = true) {
    // The replayed history is sent before the reply to the fork, so the layer hears of "ses_copia"
    // before it has been told that this is its copy. Even so, none of it may reach the engine.
    QJsonArray r{
        F::espera({{"method"_L1, u"session/fork"_s},
                   {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_1"_s}}}}),
        F::atualiza(u"ses_copia"_s, pedaco(u"m_velha"_s, u"história repetida"_s)),
        F::responde({{"sessionId"_L1, u"ses_copia"_s}}),
        F::espera({{"method"_L1, u"session/set_config_option"_s},
                   {"params"_L1, opcao(u"ses_copia"_s, u"mode"_s, u"plan"_s)}}),
    };
    // Without plan mode nothing is asked of the copy: there the agent would edit freely.
    if (falha == u"modo"_s)
        return mais(r, {F::respondeErro(-32602, u"modo desconhecido"_s),
                        semRespostaDe(u"session/close"_s, {{"sessionId"_L1, u"ses_copia"_s}}),
                        F::responde()});
    // The answer expected is "nao", the option of the reject kind. The test's side would have
    // answered "once", so this value shows that the layer settled the question itself and did not
    // pass it on to the engine.
    r = mais(r,
             {
                 F::responde({{"configOptions"_L1, QJsonArray{}}}),
                 F::espera({{"method"_L1, u"session/prompt"_s},
                            {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_copia"_s}}}},
                           u"resumo"_s),
                 F::pede(0, u"session/request_permission"_s,
                         {{"sessionId"_L1, u"ses_copia"_s},
                          {"options"_L1, QJsonArray{QJsonObject{{"optionId"_L1, u"once"_s},
                                                                {"kind"_L1, u"allow_once"_s}},
                                                    QJsonObject{{"optionId"_L1, u"nao"_s},
                                                                {"kind"_L1, u"reject_once"_s}}}}}),
                 F::espera({{"id"_L1, 0},
                            {"result"_L1,
                             QJsonObject{{"outcome"_L1, QJsonObject{{"outcome"_L1, u"selected"_s},
                                                                    {"optionId"_L1, u"nao"_s}}}}}}),
             });
    // A cancel from the engine reaches the copy first and then "ses_1". The copy is closed after
    // its summary prompt has ended, as in the other endings, so a failed summary leaves no extra
    // session open.
    if (falha == u"cancelar"_s)
        return mais(r, {semRespostaDe(u"session/cancel"_s, {{"sessionId"_L1, u"ses_copia"_s}}),
                        semRespostaDe(u"session/cancel"_s, {{"sessionId"_L1, u"ses_1"_s}}),
                        fimDe(u"resumo"_s, u"cancelled"_s),
                        semRespostaDe(u"session/close"_s, {{"sessionId"_L1, u"ses_copia"_s}}),
                        F::responde()});
    if (falha == u"erro"_s)
        return mais(
            r,
            {F::envia({{"jsonrpc"_L1, u"2.0"_s},
                       {"id"_L1, u"$id:resumo"_s},
                       {"error"_L1, QJsonObject{{"code"_L1, -32603}, {"message"_L1, u"x"_s}}}}),
             semRespostaDe(u"session/close"_s, {{"sessionId"_L1, u"ses_copia"_s}}), F::responde()});
    // The summary and the text after it come under different message ids, and just the first
    // belongs in the seed. The 5100 is the copy's own usage, a number the engine must not see.
    r = mais(r, {F::atualiza(u"ses_copia"_s, pedaco(u"m_resumo"_s, resumo)),
                 // The agent going on after the summary, in a message of its own: not part of it.
                 F::atualiza(u"ses_copia"_s, pedaco(u"m_depois"_s, u" e mais"_s)),
                 F::atualiza(u"ses_copia"_s, uso(5100)), fimDe(u"resumo"_s),
                 F::espera({{"method"_L1, u"session/new"_s}}),
                 F::responde({{"sessionId"_L1, u"ses_nova"_s}})});
    // The options come before the seed, so the fresh session answers its first prompt on the model
    // the engine had chosen.
    if (modelo)
        r = mais(
            r, {F::espera({{"method"_L1, u"session/set_config_option"_s},
                           {"params"_L1, opcao(u"ses_nova"_s, u"model"_s, u"tolvendo/rapido"_s)}}),
                F::responde({{"configOptions"_L1, QJsonArray{}}})});
    // Plan mode holds while the seed is answered, and "build" is set once that has ended, so the
    // seed cannot make the agent edit files. The 700 reported here becomes the size after the
    // summary. The copy is closed last.
    return mais(r, {F::espera({{"method"_L1, u"session/set_config_option"_s},
                               {"params"_L1, opcao(u"ses_nova"_s, u"mode"_s, u"plan"_s)}}),
                    F::responde({{"configOptions"_L1, QJsonArray{}}}),
                    F::espera({{"method"_L1, u"session/prompt"_s},
                               {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_nova"_s}}}},
                              u"semente"_s),
                    F::atualiza(u"ses_nova"_s, pedaco(u"m_ok"_s, u"semente-ok"_s)),
                    F::atualiza(u"ses_nova"_s, uso(700)), fimDe(u"semente"_s),
                    F::espera({{"method"_L1, u"session/set_config_option"_s},
                               {"params"_L1, opcao(u"ses_nova"_s, u"mode"_s, u"build"_s)}}),
                    F::responde({{"configOptions"_L1, QJsonArray{}}}),
                    semRespostaDe(u"session/close"_s, {{"sessionId"_L1, u"ses_copia"_s}}),
                    F::responde()});
}

QList<QJsonObject> compactacoesDe(const QList<QJsonObject>& ms) {
    QList<QJsonObject> r;
    for (const QJsonObject& m : ms)
        if (updateDe(m).value("sessionUpdate"_L1) == u"tolvendo_compactar"_s)
            r << updateDe(m);
    return r;
}

// The text of the prompt the fake received for a session.
QString textoDoPrompt(const AgenteFalso& falso, const QString& sessao) {
    // Gives the first text block of the first prompt sent to that session, or an empty string if
    // there was none. A later prompt of the same session has to be looked up in another way, for
    // instance by its id.
    for (const QJsonObject& m : falso.recebidas())
        if (m.value("method"_L1) == u"session/prompt"_s &&
            m.value("params"_L1)["sessionId"_L1] == sessao)
            return m.value("params"_L1)["prompt"_L1][0]["text"_L1].toString();
    return {};
}

} // namespace

void TestMotorProprio::resumoEDesfazer_data() {
    // "" (the summary is made), "erro" (the summary prompt fails), "modo" (the copy refuses
    // plan mode)
    QTest::addColumn<QString>("falha");
    QTest::addColumn<bool>("assuntoNovo"); // asked by the topic-change check

    QTest::newRow("resumida") << QString() << false;
    QTest::newRow("assunto novo") << QString() << true;
    QTest::newRow("falhou") << u"erro"_s << false;
    QTest::newRow("sem o modo de planejar") << u"modo"_s << false;
}

void TestMotorProprio::resumoEDesfazer() {
    QFETCH(QString, falha);
    QFETCH(bool, assuntoNovo);
    const bool feito = falha.isEmpty();
    const QString resumo = u"Resumo curto da sessão inteira."_s;
    // After a summary the engine's "ses_1" stands for "ses_nova", its question too; after the
    // undo, for "ses_1" again, with the option the engine set since.
    const QString depois = feito ? u"ses_nova"_s : u"ses_1"_s;
    // The usage comes first because the layer has no count of its own: this 5000 is what it later
    // reports as the size before the summary. Setting the model here is what makes the summary
    // script expect it on the fresh session.
    QJsonArray roteiro{
        F::atualiza(u"ses_1"_s, uso(5000)),
        F::espera({{"method"_L1, u"session/set_config_option"_s},
                   {"params"_L1, opcao(u"ses_1"_s, u"model"_s, u"tolvendo/rapido"_s)}}),
        F::responde({{"configOptions"_L1, QJsonArray{}}})};
    roteiro = mais(roteiro, ladoDoResumo(resumo, falha));
    // The same steps run whether or not the summary was made; just the session name differs. The
    // question has the id 1, which the engine has already used for a request of its own, so the
    // two must not be confused.
    roteiro =
        mais(roteiro, {F::espera({{"method"_L1, u"session/prompt"_s},
                                  {"params"_L1, QJsonObject{{"sessionId"_L1, depois}}}},
                                 u"depois"_s),
                       F::atualiza(depois, pedaco(u"m_sigo"_s, u"Sigo aqui."_s)),
                       F::pede(1, u"session/request_permission"_s, {{"sessionId"_L1, depois}}),
                       F::espera({{"id"_L1, 1}, {"result"_L1, u"*"_s}}),
                       F::atualiza(depois, uso(900)), fimDe(u"depois"_s)});
    // On an undo the old session gets the model again before the fresh one is closed. When no
    // summary was made there is nothing to undo, and the agent must hear nothing of that request.
    if (feito)
        roteiro = mais(
            roteiro,
            {F::espera({{"method"_L1, u"session/set_config_option"_s},
                        {"params"_L1, opcao(u"ses_1"_s, u"model"_s, u"tolvendo/rapido"_s)}}),
             F::responde({{"configOptions"_L1, QJsonArray{}}}),
             semRespostaDe(u"session/close"_s, {{"sessionId"_L1, u"ses_nova"_s}}), F::responde()});
    roteiro = mais(roteiro, {F::espera({{"method"_L1, u"session/prompt"_s},
                                        {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_1"_s}}}},
                                       u"volta"_s),
                             fimDe(u"volta"_s)});
    Camada c(roteiro, true, true);
    // The usage has to be in before anything is asked. Without it the summary would have no size
    // to report as "antes".
    TV_ESPERAR(c.saida.contains("5000"), 30000, c.estado());
    c.escrever(linha(pedido(1, u"session/set_config_option"_s,
                            opcao(u"ses_1"_s, u"model"_s, u"tolvendo/rapido"_s))));
    TV_ESPERAR(c.indice(Camada::resposta(1)) >= 0, 30000, c.estado());

    // The spaces around the focus are there to be trimmed: the summary prompt is checked below for
    // ending in exactly "o essencial".
    QJsonObject params{{"sessionId"_L1, u"ses_1"_s}, {"foco"_L1, u"  o essencial  "_s}};
    if (assuntoNovo)
        params.insert("assuntoNovo"_L1, true);
    c.escrever(linha(pedido(2, u"tolvendo/compactar"_s, params)));
    TV_ESPERAR(c.indice(Camada::resposta(2)) >= 0, 30000, c.estado());
    c.escrever(linha(pedido(3, u"session/prompt"_s, prompt(u"ses_1"_s, u"depois"_s))));
    TV_ESPERAR(c.indice(Camada::resposta(3)) >= 0, 30000, c.estado());
    c.escrever(linha(pedido(4, u"tolvendo/desfazer_resumo"_s, {{"sessionId"_L1, u"ses_1"_s}})));
    TV_ESPERAR(c.indice(Camada::resposta(4)) >= 0, 30000, c.estado());
    c.escrever(linha(pedido(5, u"session/prompt"_s, prompt(u"ses_1"_s, u"volta"_s))));
    // Sent right behind the prompt, without waiting for it. The previous undo used up the one step
    // there was, so this one must answer false and leave the session where it is.
    c.escrever(linha(pedido(6, u"tolvendo/desfazer_resumo"_s, {{"sessionId"_L1, u"ses_1"_s}})));
    TV_ESPERAR(c.indice(Camada::resposta(5)) >= 0 && c.indice(Camada::resposta(6)) >= 0, 30000,
               c.estado());

    const QList<QJsonObject> ms = c.mensagens();
    const auto resultado = [&](int id) {
        // Relies on the waits above: with a reply missing, indice() would give -1 and the access
        // would be out of range.
        return ms[c.indice(Camada::resposta(id))].value("result"_L1).toObject();
    };
    QCOMPARE(resultado(2), (QJsonObject{{"resumiu"_L1, feito}}));
    QCOMPARE(resultado(3).value("stopReason"_L1).toString(), u"end_turn"_s);
    QCOMPARE(resultado(4), (QJsonObject{{"desfeito"_L1, feito}}));
    QCOMPARE(resultado(5).value("stopReason"_L1).toString(), u"end_turn"_s);
    // One step back only.
    QCOMPARE(resultado(6), (QJsonObject{{"desfeito"_L1, false}}));

    // The engine only ever hears of its own session: not of the copy, the new session, their
    // replayed history, the summary, the seed's answer or the copy's question.
    for (const QByteArray& proibido :
         {QByteArray("ses_copia"), QByteArray("ses_nova"), QByteArray("repetida"),
          QByteArray("Resumo curto"), QByteArray("semente-ok"), QByteArray("5100")})
        QVERIFY2(!c.saida.contains(proibido), qPrintable(proibido + "\n" + c.estado()));
    // The agent sent this text under "ses_nova", and the engine must get it under "ses_1". The
    // question is checked in the same way, and it also has to keep its id of 1 so that the answer
    // finds its way back.
    const int reply = c.indice([](const QJsonObject& m) {
        return updateDe(m).value("content"_L1)["text"_L1] == u"Sigo aqui."_s;
    });
    QVERIFY2(reply >= 0, qPrintable(c.estado()));
    QCOMPARE(ms[reply].value("params"_L1)["sessionId"_L1].toString(), u"ses_1"_s);
    const int pergunta = c.indice([](const QJsonObject& m) {
        return m.value("method"_L1) == u"session/request_permission"_s;
    });
    QVERIFY2(pergunta >= 0, qPrintable(c.estado()));
    QCOMPARE(ms[pergunta].value("params"_L1)["sessionId"_L1].toString(), u"ses_1"_s);
    QCOMPARE(ms[pergunta].value("id"_L1).toInt(), 1);

    // Its updates: begun, then done with the agent's own counts (the context before and the
    // seeded session's), before the answer; the usage follows the session it stands for.
    const QList<QJsonObject> compactacoes = compactacoesDe(ms);
    QCOMPARE(compactacoes.size(), 2);
    QCOMPARE(compactacoes[0].value("estado"_L1).toString(), u"resumindo"_s);
    for (const QJsonObject& u : compactacoes) {
        // In this test the two flags are opposites: a summary asked for by the person is manual,
        // and one asked for by the topic check is not.
        QCOMPARE(u.value("manual"_L1), QJsonValue(!assuntoNovo));
        QCOMPARE(u.value("assuntoNovo"_L1), QJsonValue(assuntoNovo));
    }
    QCOMPARE(compactacoes[1].value("estado"_L1).toString(), feito ? u"resumida"_s : u"mantida"_s);
    QCOMPARE(compactacoes[1].value("antes"_L1).toInt(), 5000);
    // When the summary failed the field is absent, not zero. An absent key reads as Undefined,
    // which is different from null.
    QCOMPARE(compactacoes[1].value("depois"_L1),
             feito ? QJsonValue(700) : QJsonValue(QJsonValue::Undefined));
    QStringList usados;
    for (const QJsonObject& m : ms)
        if (updateDe(m).value("sessionUpdate"_L1) == u"usage_update"_s) {
            // With a summary the series is 5000 at the start, 700 from the seed, 900 from the next
            // prompt, and 5000 again when the undo brings back the old session. Without one, just
            // the 5000 and the 900 are seen.
            usados << QString::number(updateDe(m).value("used"_L1).toInt());
            QCOMPARE(updateDe(m).value("resumirEm"_L1).toInt(), 96000);
        }
    QCOMPARE(usados, (feito ? QStringList{u"5000"_s, u"700"_s, u"900"_s, u"5000"_s}
                            : QStringList{u"5000"_s, u"900"_s}));

    // The summary asked for the focus (trimmed), short for a new subject; the seed carries the
    // summary's first message alone.
    const QString pedidoDeResumo = textoDoPrompt(c.falso, u"ses_copia"_s);
    // The copy that refused plan mode must not have been asked for anything, so no prompt for it
    // may be on record.
    if (falha == u"modo"_s) {
        QVERIFY2(pedidoDeResumo.isEmpty(), qPrintable(pedidoDeResumo));
    } else {
        QVERIFY2(pedidoDeResumo.endsWith(u"\n\nKeep above all: o essencial"_s),
                 qPrintable(pedidoDeResumo));
        QCOMPARE(pedidoDeResumo.contains(u"new subject"_s), assuntoNovo);
    }
    const QString semente = textoDoPrompt(c.falso, u"ses_nova"_s);
    if (feito) {
        QVERIFY2(semente.contains(u"The summary:\n\n"_s + resumo + u"\n\n"_s), qPrintable(semente));
        // The text " e mais" came under the second message id. Joining every chunk of the copy
        // would have put it in the seed.
        QVERIFY(!semente.contains(u"e mais"_s));
    }

    // After the undo, the prompt tells the agent that work went on beyond its session (the
    // prompt after the summary went to the other one).
    QJsonArray volta;
    // Found by the engine's id, which the layer keeps when it passes a request on. By session it
    // would be ambiguous: after a failed summary "depois" went to "ses_1" as well.
    for (const QJsonObject& m : c.falso.recebidas())
        if (m.value("id"_L1) == QJsonValue(5))
            volta = m.value("params"_L1)["prompt"_L1].toArray();
    // After an undo the prompt has two blocks, the note first and the person's own text last.
    // Without a summary there is nothing to tell, and the text goes alone.
    QCOMPARE(volta.size(), feito ? 2 : 1);
    QCOMPARE(volta.last()["text"_L1].toString(), u"volta"_s);
    if (feito)
        QVERIFY2(volta.first()["text"_L1].toString().startsWith(
                     u"[Platform note] This conversation was summarized and went on"_s),
                 qPrintable(volta.first()["text"_L1].toString()));

    // The fake saw each request id once, and no request of ours meant for the engine.
    QSet<QString> ids;
    for (const QJsonObject& m : c.falso.recebidas()) {
        QVERIFY(!m.value("method"_L1).toString().startsWith(u"tolvendo/"_s));
        if (!m.contains("method"_L1) || !m.contains("id"_L1))
            continue;
        // The id is kept as JSON text, so the number 1 and the string "1" count as different. The
        // layer's own requests share the line with the engine's, and a repeated id would make two
        // replies impossible to tell apart.
        const QString id = QString::fromUtf8(QJsonDocument(QJsonArray{m.value("id"_L1)}).toJson());
        QVERIFY2(!ids.contains(id), qPrintable(c.estado()));
        ids.insert(id);
    }
}

void TestMotorProprio::resumoAntesDoPrompt_data() {
    QTest::addColumn<bool>("cancelar"); // the person cancels while the summary is written

    QTest::newRow("resumida") << false;
    QTest::newRow("cancelada") << true;
}

void TestMotorProprio::resumoAntesDoPrompt() {
    QFETCH(bool, cancelar);
    // Past three quarters of its window, a session is summarised before its next prompt, which
    // waits for it and then goes to the new session; a cancel meanwhile ends both.
    QJsonArray roteiro{F::atualiza(u"ses_1"_s, uso(5000)),
                       F::espera({{"method"_L1, u"session/prompt"_s},
                                  {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_1"_s}}}}),
                       F::atualiza(u"ses_1"_s, uso(100000)), fimDe(u"_"_s)};
    // The model is left out because this engine never set one, so the fresh session has just its
    // mode to receive.
    roteiro =
        mais(roteiro, ladoDoResumo(u"Resumo."_s, cancelar ? u"cancelar"_s : QString(), false));
    if (!cancelar)
        roteiro =
            mais(roteiro, {F::espera({{"method"_L1, u"session/prompt"_s},
                                      {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_nova"_s}}}},
                                     u"segundo"_s),
                           fimDe(u"segundo"_s)});
    Camada c(roteiro, true, true);
    TV_ESPERAR(c.saida.contains("5000"), 30000, c.estado());
    // Below its point, the first prompt goes on at once; it ends past it.
    c.escrever(linha(pedido(1, u"session/prompt"_s, prompt(u"ses_1"_s, u"primeiro"_s))));
    TV_ESPERAR(c.indice(Camada::resposta(1)) >= 0, 30000, c.estado());
    // The check before this prompt saw 5000, below 96000. The 100000 arrived while it ran, and
    // that must not start a summary until another prompt comes.
    QVERIFY(compactacoesDe(c.mensagens()).isEmpty());

    c.escrever(linha(pedido(2, u"session/prompt"_s, prompt(u"ses_1"_s, u"segundo"_s))));
    // The last thing the fake read being the answer to question 0 means that the summary prompt is
    // open on the copy. A cancel sent earlier could arrive before there is a summary to cancel,
    // and the script's order would not hold.
    if (cancelar) {
        // The summary is being written: the copy's question was answered.
        TV_ESPERAR(!c.falso.recebidas().isEmpty() &&
                       c.falso.recebidas().last().value("id"_L1) == QJsonValue(0),
                   30000, c.estado());
        c.escrever(linha({{"jsonrpc"_L1, u"2.0"_s},
                          {"method"_L1, u"session/cancel"_s},
                          {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_1"_s}}}}));
    }
    TV_ESPERAR(c.indice(Camada::resposta(2)) >= 0, 30000, c.estado());

    const QList<QJsonObject> ms = c.mensagens();
    QCOMPARE(ms[c.indice(Camada::resposta(2))].value("result"_L1)["stopReason"_L1].toString(),
             cancelar ? u"cancelled"_s : u"end_turn"_s);
    const QList<QJsonObject> compactacoes = compactacoesDe(ms);
    QCOMPARE(compactacoes.size(), 2);
    QCOMPARE(compactacoes[1].value("estado"_L1).toString(),
             cancelar ? u"mantida"_s : u"resumida"_s);
    QCOMPARE(compactacoes[1].value("manual"_L1), QJsonValue(false));
    // The size before is the latest one reported, the 100000, and not the 5000 the session began
    // with.
    QCOMPARE(compactacoes[1].value("antes"_L1).toInt(), 100000);
    QVERIFY(c.indice([](const QJsonObject& m) {
        return updateDe(m).value("estado"_L1) == u"resumindo"_s;
    }) < c.indice(Camada::resposta(2)));
    // The cancelled prompt never reached the agent; the other went to the new session only.
    int prompts = 0;
    // Each comparison adds 0 or 1. Counting by id works because the layer passes the engine's id 2
    // on unchanged and does not reuse it for its own requests.
    for (const QJsonObject& m : c.falso.recebidas())
        prompts += m.value("id"_L1) == QJsonValue(2);
    QCOMPARE(prompts, cancelar ? 0 : 1);
}

void TestMotorProprio::plano() {
    // The second task has no priority and the third has an extra id. The plan expected below fills
    // the first gap with "medium" and leaves the extra field out.
    const auto todos = [](const QString& segundo) {
        return QJsonArray{
            QJsonObject{{"content"_L1, u"Tela"_s},
                        {"status"_L1, u"completed"_s},
                        {"priority"_L1, u"high"_s}},
            QJsonObject{{"content"_L1, u"Rodapé"_s}, {"status"_L1, segundo}},
            QJsonObject{{"content"_L1, u"Testes"_s},
                        {"status"_L1, u"pending"_s},
                        {"priority"_L1, u"low"_s},
                        {"id"_L1, u"3"_s}},
        };
    };
    Camada c({
        chamada(u"c1"_s, u"todowrite"_s),
        andamento(u"c1"_s, {{"todos"_L1, todos(u"in_progress"_s)}}),
        conclusao(u"c1"_s, {{"todos"_L1, todos(u"in_progress"_s)}}),
        chamada(u"c2"_s, u"todowrite"_s),
        conclusao(u"c2"_s, {{"todos"_L1, todos(u"completed"_s)}}),
    });
    // Five lines come from the fake and two are plans added by the layer. The first list arrives
    // twice, in the input and again in the result of "c1", and gives a single plan.
    TV_ESPERAR(c.linhas().size() >= 7, 30000, c.estado());
    QStringList tipos;
    QList<QJsonArray> planos;
    for (const QJsonObject& m : c.mensagens()) {
        tipos << updateDe(m).value("sessionUpdate"_L1).toString();
        if (tipos.last() == u"plan"_s) {
            QCOMPARE(m.value("params"_L1)["sessionId"_L1].toString(), u"ses_1"_s);
            planos << updateDe(m).value("entries"_L1).toArray();
        }
    }
    // Each plan right after the line that brought it; the same list twice is sent once.
    QCOMPARE(tipos,
             (QStringList{u"tool_call"_s, u"tool_call_update"_s, u"plan"_s, u"tool_call_update"_s,
                          u"tool_call"_s, u"tool_call_update"_s, u"plan"_s}));
    const QJsonArray esperado{
        QJsonObject{
            {"content"_L1, u"Tela"_s}, {"status"_L1, u"completed"_s}, {"priority"_L1, u"high"_s}},
        QJsonObject{{"content"_L1, u"Rodapé"_s},
                    {"status"_L1, u"in_progress"_s},
                    {"priority"_L1, u"medium"_s}},
        QJsonObject{
            {"content"_L1, u"Testes"_s}, {"status"_L1, u"pending"_s}, {"priority"_L1, u"low"_s}},
    };
    QCOMPARE(planos[0], esperado);
    // The call "c2" has no progress update, so its list is known from the completion alone. The
    // second task went from in progress to completed, which makes it a new plan.
    QCOMPARE(planos[1][1]["status"_L1].toString(), u"completed"_s);
}

void TestMotorProprio::trechos_data() {
    QTest::addColumn<QJsonArray>("roteiro");
    // Per completed edit, in order: its excerpts, or null for none.
    QTest::addColumn<QJsonArray>("esperado");

    const QJsonValue nada = QJsonValue::Null;
    // The file is there before the call is announced, so the layer can read the old text by
    // itself. One line became two, and the unchanged "um" and "tres" are kept around them as
    // context.
    QTest::newRow("antes lido ao anunciar")
        << mais({F::grava(u"a.txt"_s, u"um\ndois\ntres\n"_s)},
                edicao(u"c1"_s, u"a.txt"_s, u"um\ndois A\ndois B\ntres\n"_s))
        << QJsonArray{l({u" um"_s, u"-dois"_s, u"+dois A"_s, u"+dois B"_s, u" tres"_s})};
    // Nothing existed at that path when the call was announced, so the text before counts as empty
    // and all five lines are additions.
    QTest::newRow("arquivo novo") << edicao(u"c1"_s, u"novo/b.txt"_s, u"1\n2\n3\n4\n5\n"_s)
                                  << QJsonArray{l({u"+1"_s, u"+2"_s, u"+3"_s, u"+4"_s, u"+5"_s})};
    // Written before the call shows up: the agent's patch (its common indentation cut off)
    // tells what was there.
    const QString patch = u"Index: a.txt\n===\n--- a.txt\n+++ a.txt\n"
                          u"@@ -1,3 +1,4 @@\n a\n-b\n+B\n+B2\n c\n"_s;
    // The file already holds the new text when the call is announced, so reading it then tells
    // nothing. The old line "b" comes from the patch, and the four spaces the patch lacks are put
    // back from the file.
    QTest::newRow("patch do agente")
        << mais(mais({F::grava(u"a.txt"_s, u"    a\n    B\n    B2\n    c\n"_s)},
                     anunciada(u"c1"_s, u"edit"_s, u"a.txt"_s)),
                {conclusao(u"c1"_s, {{"filediff"_L1, QJsonObject{{"patch"_L1, patch}}}})})
        << QJsonArray{l({u"     a"_s, u"-    b"_s, u"+    B"_s, u"+    B2"_s, u"     c"_s})};
    // Again the text is on disk before the call. The tool's own "exists": false is what says there
    // was nothing before, so both lines count as new.
    QTest::newRow("escrita de arquivo que não existia")
        << mais(mais({F::grava(u"b.txt"_s, u"1\n2\n"_s)},
                     anunciada(u"c1"_s, u"write"_s, u"b.txt"_s)),
                {conclusao(u"c1"_s, {{"exists"_L1, false}})})
        << QJsonArray{l({u"+1"_s, u"+2"_s})};
    // The question holds the tool and carries the whole text before.
    QJsonObject pergunta{
        {"sessionId"_L1, u"ses_1"_s},
        {"toolCall"_L1,
         QJsonObject{{"toolCallId"_L1, u"c1"_s},
                     {"content"_L1, QJsonArray{QJsonObject{{"type"_L1, u"diff"_s},
                                                           {"path"_L1, u"a.txt"_s},
                                                           {"oldText"_L1, u"x\ny\n"_s},
                                                           {"newText"_L1, u"x\nY\n"_s}}}}}}};
    QTest::newRow("pergunta de permissão")
        << mais(
               mais({F::grava(u"a.txt"_s, u"x\nY\n"_s)}, anunciada(u"c1"_s, u"edit"_s, u"a.txt"_s)),
               {F::pede(0, u"session/request_permission"_s, pergunta), F::espera({{"id"_L1, 0}}),
                conclusao(u"c1"_s)})
        << QJsonArray{l({u" x"_s, u"-y"_s, u"+Y"_s})};
    // A file the layer saw after an earlier edit, rewritten before the next call shows up.
    QTest::newRow("texto da edição anterior")
        << mais(mais(edicao(u"c1"_s, u"a.txt"_s, u"1\n2\n"_s),
                     {F::espera({{"method"_L1, u"visto"_s}})}),
                mais(mais({F::grava(u"a.txt"_s, u"1\nX\n"_s)},
                          anunciada(u"c2"_s, u"write"_s, u"a.txt"_s)),
                     {conclusao(u"c2"_s)}))
        << QJsonArray{l({u"+1"_s, u"+2"_s}), l({u" 1"_s, u"-2"_s, u"+X"_s})};
    QStringList vinte;
    for (int i = 1; i <= 20; ++i)
        vinte << QString::number(i);
    QStringList mudadas = vinte;
    mudadas[2] = u"três"_s;
    mudadas[16] = u"dezessete"_s;
    QTest::newRow("dois trechos")
        << mais({F::grava(u"a.txt"_s, vinte.join(u'\n') + u'\n')},
                edicao(u"c1"_s, u"a.txt"_s, mudadas.join(u'\n') + u'\n'))
        << QJsonArray{QJsonArray{
               QJsonObject{
                   {"l"_L1, QJsonArray{u" 1"_s, u" 2"_s, u"-3"_s, u"+três"_s, u" 4"_s, u" 5"_s}}},
               QJsonObject{{"l"_L1, QJsonArray{u" 15"_s, u" 16"_s, u"-17"_s, u"+dezessete"_s,
                                               u" 18"_s, u" 19"_s}}}}};
    // The path leads out of the project folder, so the completion passes without an excerpt
    // although the file did change.
    QTest::newRow("fora da pasta")
        << mais({F::grava(u"../fora.txt"_s, u"a\n"_s)}, edicao(u"c1"_s, u"../fora.txt"_s, u"b\n"_s))
        << QJsonArray{nada};
    // 600 KiB and a newline, 614401 bytes in one line. The change itself is a short line at the
    // top, so it is the size of the file that leaves it without an excerpt.
    const QString grande = QString(600 * 1024, u'a') + u'\n';
    QTest::newRow("grande demais")
        << mais({F::grava(u"g.txt"_s, grande)}, edicao(u"c1"_s, u"g.txt"_s, u"b\n"_s + grande))
        << QJsonArray{nada};
    QTest::newRow("nada mudou") << mais({F::grava(u"a.txt"_s, u"a\n"_s)},
                                        edicao(u"c1"_s, u"a.txt"_s, u"a\n"_s))
                                << QJsonArray{nada};
    // The file does change here, so a comparison would find a difference. The status "failed"
    // alone is what must keep the excerpt out.
    QTest::newRow("falhou")
        << mais(mais({F::grava(u"a.txt"_s, u"a\n"_s)}, anunciada(u"c1"_s, u"edit"_s, u"a.txt"_s)),
                {F::grava(u"a.txt"_s, u"b\n"_s), conclusao(u"c1"_s, {}, u"failed"_s)})
        << QJsonArray{nada};
}

void TestMotorProprio::trechos() {
    QFETCH(QJsonArray, roteiro);
    QFETCH(QJsonArray, esperado);
    Camada c(roteiro, true, true);
    // A failed edit ends a call too and counts here, with null expected for its excerpts. Without
    // it the wait for the "falhou" row would not end.
    const auto acabadas = [&c] {
        QList<QJsonObject> r;
        for (const QJsonObject& m : c.mensagens()) {
            const QJsonObject u = updateDe(m);
            const QString status = u.value("status"_L1).toString();
            if (status == u"completed"_s || status == u"failed"_s)
                r << u;
        }
        return r;
    };
    TV_ESPERAR(acabadas().size() == esperado.size(), 30000, c.estado());
    const QList<QJsonObject> fins = acabadas();
    for (int i = 0; i < fins.size(); ++i) {
        const QJsonArray conteudo = fins[i].value("content"_L1).toArray();
        // What the agent sent stays, first and unchanged.
        QCOMPARE(conteudo.first()["content"_L1]["text"_L1].toString(), u"ok"_s);
        // Stays null when the layer added nothing, which is what the rows with null expect. A
        // second diff in the same update fails the test, because the value would no longer be
        // null.
        QJsonValue trechos = QJsonValue::Null;
        for (const QJsonValue& item : conteudo) {
            if (item["type"_L1] == u"diff"_s) {
                QVERIFY2(trechos.isNull(), qPrintable(c.estado()));
                trechos = item["_meta"_L1]["tolvendo"_L1]["trechos"_L1];
                QVERIFY(QFileInfo(item["path"_L1].toString()).isAbsolute());
            }
        }
        QVERIFY2(trechos == esperado[i], qPrintable(c.estado()));
    }
}

void TestMotorProprio::fim_data() {
    QTest::addColumn<QJsonArray>("roteiro");
    QTest::addColumn<QString>("acao"); // "", "fechar" (the engine's input closes) or "sigterm"
    QTest::addColumn<bool>("comAgente");
    QTest::addColumn<int>("codigo");

    QJsonArray linhas;
    for (int i = 0; i < 3; ++i)
        linhas.append(F::bruto(u"{\"n\":%1}\n"_s.arg(i)));
    // The agent leaves by itself, and its code 3 has to come out as the layer's own, after the
    // three lines.
    QTest::newRow("o agente sai com um código")
        << mais(linhas, {F::sai(3)}) << QString() << true << 3;
    QTest::newRow("a entrada fecha") << linhas << u"fechar"_s << true << 0;
    // It does not read, so it never sees its input close: killed after a while.
    QTest::newRow("agente que não sai")
        << mais(linhas, {F::dorme(120000)}) << u"fechar"_s << true << 128 + SIGKILL;
    // 128 plus the signal number is the shell's way of telling that a program was ended by a
    // signal: 143 for SIGTERM here, and 137 for SIGKILL in the row above.
    QTest::newRow("SIGTERM passa ao agente") << linhas << u"sigterm"_s << true << 128 + SIGTERM;
    // 127 is the code a shell gives for a command it cannot find. There is no agent to write
    // lines, so the test expects none and looks for the message on stderr instead.
    QTest::newRow("agente ausente") << QJsonArray{} << QString() << false << 127;
}

void TestMotorProprio::fim() {
    QFETCH(QJsonArray, roteiro);
    QFETCH(QString, acao);
    QFETCH(bool, comAgente);
    QFETCH(int, codigo);
    Camada c(roteiro, comAgente);
    // Three lines on the output mean that the agent is up. The descendants are listed after that,
    // so that the agent is among them.
    if (comAgente)
        TV_ESPERAR(c.linhas().size() == 3, 30000, c.estado());
    QVERIFY(c.pid > 1);
    // Listed while the layer is still running: once it has ended, its children no longer hang from
    // it and could not be found through its pid.
    const QList<qint64> descendentes = descendentesDe(c.pid);
    if (acao == u"fechar"_s)
        c.processo.closeWriteChannel();
    else if (acao == u"sigterm"_s)
        ::kill(static_cast<pid_t>(c.pid), SIGTERM);
    TV_ESPERAR(c.terminou(), 30000, c.estado());
    // NormalExit is required in the SIGTERM row as well: the layer has to catch the signal, pass
    // it on and then leave with a code, and not be ended by the signal itself.
    QCOMPARE(c.processo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(c.processo.exitCode(), codigo);
    QCOMPARE(c.linhas().size(), comAgente ? 3 : 0);
    if (!comAgente)
        QVERIFY2(c.erros.contains("motor.cjs: o agente não subiu"), qPrintable(c.estado()));
    for (qint64 pid : descendentes)
        TV_ESPERAR(!processoVivo(pid), 10000, estadoDe(descendentes));
}

// --- The engine on the copy ---------------------------------------------------------------

namespace {

QJsonArray roteiroAtePronto() {
    // The least an engine needs to become ready: the reply to initialize and a session id. The
    // script has no reply for a prompt, so the tests that use it just open and close the engine.
    return {F::espera({{"method"_L1, u"initialize"_s}}), F::responde({{"protocolVersion"_L1, 1}}),
            F::espera({{"method"_L1, u"session/new"_s}}),
            F::responde({{"sessionId"_L1, u"ses_falsa"_s}})};
}

// An engine opened as in the application: node and the bundled copy, the fake behind it.
struct MotorNaCopia {
    AmbienteTeste amb;
    F falso{amb.raiz(), roteiroAtePronto()};
    QString projeto = amb.raiz() + u"/projeto"_s;
    Motor motor{projeto, u"pj1"_s, u"pt"_s, false};

    MotorNaCopia() {
        // The program to start is prepared here, after the engine was built and before the test
        // calls abrir(). It is abrir() that starts the process.
        QDir().mkpath(projeto);
        prepararPartidaNaCopia(amb, programaDoAgenteFalso(amb, falso));
    }
    // A test that has already closed its engine gets here too, so fechar() has to cope with being
    // called a second time.
    ~MotorNaCopia() { aguardar(motor.fechar()); }
    QString estado() const { return motor.trilha().join(u'\n'); }
};

} // namespace

void TestMotorProprio::motorCaiQuandoOAgenteMorre() {
    MotorNaCopia m;
    aguardar(m.motor.abrir());
    QVERIFY2(m.motor.estado() == EstadoMotor::pronto, qPrintable(m.estado()));
    // Reaching pronto does not tell which program was started. The trail line does: node with the
    // motor.cjs kept in this environment's support folder.
    QVERIFY2(m.motor.trilha().contains(u"abrir: executavel="_s + node() + u" "_s + m.amb.suporte() +
                                       u"/motor/motor.cjs"_s),
             qPrintable(m.estado()));
    // The engine's direct child is the layer, not the agent. The agent is one level further down,
    // so it has to be searched for below this pid.
    const qint64 camada = m.motor.cliente()->pid();
    const QList<qint64> abaixo = descendentesDe(camada);
    QCOMPARE(abaixo.size(), 1); // the fake, exec'd by its script
    ::kill(static_cast<pid_t>(abaixo.first()), SIGKILL);

    // Just the agent was killed, and the engine has no direct tie to it. The error arrives because
    // the layer ends when its agent does, so this wait covers the whole chain, and the next one
    // checks that the layer did not stay behind.
    TV_ESPERAR(m.motor.estado() == EstadoMotor::erro, 30000, m.estado());
    QCOMPARE(m.motor.erro(), std::optional(u"motor_caiu"_s));
    TV_ESPERAR(!processoVivo(camada), 10000, estadoDe({camada}));
}

void TestMotorProprio::fecharNaoDeixaProcesso() {
    MotorNaCopia m;
    aguardar(m.motor.abrir());
    QVERIFY2(m.motor.estado() == EstadoMotor::pronto, qPrintable(m.estado()));
    const qint64 camada = m.motor.cliente()->pid();
    // Both pids are noted before the close, while the parent link still exists. The count of two,
    // the layer and the fake, guards against an empty search that would make the final loop prove
    // nothing.
    const QList<qint64> todos = QList<qint64>{camada} + descendentesDe(camada);
    QCOMPARE(todos.size(), 2);
    aguardar(m.motor.fechar());
    QCOMPARE(m.motor.estado(), EstadoMotor::fechado);
    for (qint64 pid : todos)
        TV_ESPERAR(!processoVivo(pid), 10000, estadoDe(todos));
}

QTEST_GUILESS_MAIN(TestMotorProprio)
#include "test_motor_proprio.moc"
