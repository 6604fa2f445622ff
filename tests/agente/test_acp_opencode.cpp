// ctest-labels: acp integracao
// ctest-timeout: 180
// The real agent program (`opencode acp`, pinned) through the protocol client, offline: its
// only model is the fake endpoint on loopback, and HOME and the XDG folders are temporary.
#include "agente/acp/acp_cliente.h"
#include "agente/acp/transporte_processo.h"
#include "fakes/modelo_falso.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/opencode_offline.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What the agent may write under a HOME: these must look the same after the test.
QMap<QString, QDateTime> pegadas(const QString& casa) {
    // Maps each folder to its modification time. A missing folder gets a null date instead of
    // being left out, so a folder that appears during the test makes the two maps differ just as a
    // changed one does.
    QMap<QString, QDateTime> r;
    for (const QString& sub : {u".local/share/opencode"_s, u".config/opencode"_s,
                               u".cache/opencode"_s, u".local/state/opencode"_s, u".opencode"_s}) {
        const QFileInfo fi(casa + u'/' + sub);
        r.insert(sub, fi.exists() ? fi.lastModified() : QDateTime());
    }
    return r;
}

// Compact JSON, for failure messages and for searching a whole update as text.
QString texto(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

class TestAcpOpencode : public QObject {
    Q_OBJECT
private slots:
    void promptComPerguntaDePermissaoEComando();
};

// Runs one full turn: the prompt makes the agent call the fake model, the model asks for a shell
// command, the agent asks for permission, the handler grants it, and a second model reply closes
// the turn. The updates gathered along the way are checked afterwards, then the files the agent
// left behind.
void TestAcpOpencode::promptComPerguntaDePermissaoEComando() {
    TV_EXIGIR(Componentes::faltaOAgente());
    const QString programa = OpencodeOffline::programa();

    // Read before the temporary environment replaces HOME; later it would give the temporary
    // folder and the final comparison would say nothing about the real one.
    const QString casaReal = QDir::homePath();
    const auto antes = pegadas(casaReal);

    std::optional<QStringList> logsFinais;
    {
        // Lives in a block of its own so that the client, the fake model and the temporary
        // environment are all gone before the real home is compared at the end. Being declared
        // first, it also outlives the others in the block.
        AmbienteTeste amb;
        OpencodeOffline::preparar(amb);
        ModeloFalso modelo;
        OpencodeOffline::semSaidaParaFora(amb);

        // First call: think, say something and ask to run a command; after the command the
        // second call finishes the turn. The title model gets its own short reply.
        RespostaModelo comando = RespostaModelo::comFerramenta(
            u"bash"_s,
            {{u"command"_s, u"echo tolvendo-ok"_s}, {u"description"_s, u"Mostra um texto"_s}},
            u"Vou rodar um comando."_s);
        // Reasoning attached to the first reply; it has to come back as agent_thought_chunk
        // updates.
        comando.raciocinio << u"Primeiro confiro o ambiente."_s;
        // Replies queued for this model name are meant to be used in this order: the command
        // first, the closing text second. Swapping them would end the turn before any command was
        // asked for.
        modelo.enfileirar(comando, u"equilibrado"_s);
        modelo.enfileirar(RespostaModelo::deTexto(u"Pronto: o comando respondeu."_s),
                          u"equilibrado"_s);
        // Serves requests with no queued reply, such as the one for the title, so that they do not
        // use up a reply meant for the turn.
        modelo.definirPadrao(RespostaModelo::deTexto(u"Teste do agente"_s));

        // A new random value for each run, written in hexadecimal. The configuration below is
        // given just the name of the variable, and the value reaches the agent through its
        // environment.
        const QString chave = QString::number(QRandomGenerator::system()->generate64(), 16);
        const QString config = OpencodeOffline::escreverConfiguracao(
            amb.raiz() + u"/motores/teste"_s,
            OpencodeOffline::configuracao(modelo.urlBase(), u"TOLVENDO_CHAVE_TESTE"_s));
        const QString projeto = amb.raiz() + u"/projeto"_s;
        QDir().mkpath(projeto);

        // These three lists are declared before the client because its callbacks hold references
        // to them; they must outlive it.
        QStringList logs;
        QList<AcpAviso> avisos;
        QList<QJsonObject> perguntas;
        AcpCliente cliente(std::make_unique<TransporteDeProcesso>(
                               programa, QStringList{u"acp"_s}, projeto,
                               QMap<QString, QString>{{u"OPENCODE_CONFIG"_s, config},
                                                      {u"TOLVENDO_CHAVE_TESTE"_s, chave}}),
                           [&logs](const QString& l) { logs << l; });
        connect(&cliente, &AcpCliente::aviso, &cliente,
                [&avisos](const AcpAviso& a) { avisos << a; });
        // Grants each request with the option "once" and keeps its parameters. Further down the
        // test confirms that the agent really offered an option with that id.
        cliente.quando(u"session/request_permission"_s,
                       [&perguntas](QJsonObject params) -> QCoro::Task<QJsonObject> {
                           perguntas << params;
                           co_return QJsonObject{
                               {u"outcome"_s, QJsonObject{{u"outcome"_s, u"selected"_s},
                                                          {u"optionId"_s, u"once"_s}}}};
                       });
        // Captures by reference, so it shows what had been gathered at the moment of the failure.
        // Each update is cut to 300 characters to keep the message readable.
        auto mostrar = [&] {
            QStringList r{u"client log:"_s};
            r << logs;
            r << u"model requests: %1"_s.arg(modelo.pedidos().size());
            for (const AcpAviso& a : avisos)
                r << a.metodo + u" "_s + texto(a.params()).left(300);
            return r.join(u'\n');
        };

        // A protocol error anywhere in the conversation becomes a test failure that carries the
        // log and the updates, which tell more than the error alone.
        try {
            aguardar(cliente.iniciar());
            QVERIFY(cliente.pid() > 0);
            // Initialize is called directly so that the test can state the capabilities itself:
            // reading and writing files, and the terminal.
            aguardar(cliente.chamar(
                u"initialize"_s,
                {{u"protocolVersion"_s, 1},
                 {u"clientCapabilities"_s,
                  QJsonObject{
                      {u"fs"_s, QJsonObject{{u"readTextFile"_s, true}, {u"writeTextFile"_s, true}}},
                      {u"terminal"_s, true}}}},
                20s));
            const QJsonObject nova = aguardar(cliente.chamar(
                u"session/new"_s, {{u"cwd"_s, projeto}, {u"mcpServers"_s, QJsonArray()}}, 20s));
            // The agent chooses this id, and the prompt has to carry it.
            const QString sessao = nova[u"sessionId"_s].toString();
            QVERIFY2(sessao.startsWith(u"ses_"_s), qPrintable(texto(nova)));

            // Stays open for the whole turn; the permission request is received and answered while
            // this waits.
            const QJsonObject fim = aguardar(cliente.chamar(
                u"session/prompt"_s,
                {{u"sessionId"_s, sessao},
                 {u"prompt"_s,
                  QJsonArray{QJsonObject{{u"type"_s, u"text"_s},
                                         {u"text"_s, u"Rode um comando de teste."_s}}}}},
                40s));
            QVERIFY2(fim[u"stopReason"_s].toString() == u"end_turn"_s,
                     qPrintable(texto(fim) + u"\n"_s + mostrar()));
        } catch (const AcpErro& e) {
            QFAIL(qPrintable(e.texto() + u"\n"_s + mostrar()));
        }

        // The streamed updates, as the engine will read them.
        QString pensamento, resposta;
        QStringList ferramentas, estados;
        QString saidaDoComando;
        // Sorts the updates by kind. Thoughts and messages come in chunks of any size, so they are
        // joined first; a search in single chunks could miss a sentence split between two of them.
        for (const AcpAviso& a : avisos) {
            if (a.metodo != u"session/update"_s)
                continue;
            const QJsonObject u = a.params()[u"update"_s].toObject();
            const QString tipo = u[u"sessionUpdate"_s].toString();
            if (tipo == u"agent_thought_chunk"_s)
                pensamento += u[u"content"_s][u"text"_s].toString();
            else if (tipo == u"agent_message_chunk"_s)
                resposta += u[u"content"_s][u"text"_s].toString();
            else if (tipo == u"tool_call"_s)
                ferramentas << u[u"title"_s].toString();
            else if (tipo == u"tool_call_update"_s) {
                // A tool's status changes over several updates. All states are kept, but only
                // completed updates go into the output, each as whole JSON so that the test need
                // not know where the agent places the text.
                estados << u[u"status"_s].toString();
                if (u[u"status"_s].toString() == u"completed"_s)
                    saidaDoComando += texto(u);
            }
        }
        QVERIFY2(pensamento.contains(u"Primeiro confiro o ambiente."_s), qPrintable(mostrar()));
        // Both texts are searched in the joined string, because the words before the command and
        // those after it come as the same kind of update.
        QVERIFY2(resposta.contains(u"Vou rodar um comando."_s), qPrintable(mostrar()));
        QVERIFY2(resposta.contains(u"Pronto: o comando respondeu."_s), qPrintable(mostrar()));
        QVERIFY2(ferramentas.contains(u"bash"_s), qPrintable(mostrar()));
        QVERIFY2(estados.contains(u"completed"_s), qPrintable(mostrar()));
        QVERIFY2(saidaDoComando.contains(u"tolvendo-ok"_s), qPrintable(mostrar()));

        // It asked before running the command, with the agent's own request id space.
        QCOMPARE(perguntas.size(), 1);
        const QJsonObject chamada = perguntas[0][u"toolCall"_s].toObject();
        QCOMPARE(chamada[u"kind"_s].toString(), u"execute"_s);
        // The command shown to the person must be the very one the model asked for.
        QCOMPARE(chamada[u"rawInput"_s][u"command"_s].toString(), u"echo tolvendo-ok"_s);
        QStringList opcoes;
        for (const QJsonValue& o : perguntas[0][u"options"_s].toArray())
            opcoes << o[u"optionId"_s].toString();
        QVERIFY2(opcoes.contains(u"once"_s), qPrintable(opcoes.join(u',')));

        // Both calls reached the fake model; the agent kept its data in the temporary folders.
        QVERIFY(modelo.pedidosDe(u"equilibrado"_s).size() >= 2);
        // The database under the temporary root shows that the agent followed the redirected data
        // folder.
        QVERIFY2(QFileInfo::exists(amb.raiz() + u"/dados/opencode/opencode.db"_s),
                 qPrintable(mostrar()));

        // Taken before closing, because the process has to be checked afterwards by number.
        const qint64 pid = cliente.pid();
        aguardar(cliente.fechar());
        QVERIFY(!cliente.rodando());
        // Signal 0 only tests for existence. A failure here means that the process has ended and
        // been reaped; the check for a positive pid keeps kill from addressing a process group.
        QVERIFY(pid > 0 && ::kill(pid_t(pid), 0) != 0);
        logsFinais = logs;
    }

    // Compared only after the block, when the agent can no longer write anything.
    QCOMPARE(pegadas(casaReal), antes);
}

QTEST_GUILESS_MAIN(TestAcpOpencode)
#include "test_acp_opencode.moc"
