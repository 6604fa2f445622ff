// ctest-labels: voz
// The voice session's tool calls, the hand-off of the spoken request, the heartbeat's states,
// sleeping and waking, and muting: against the fake voice server with the fake devices, the
// clock fixed and advanced by the test and the heartbeat running at a short period.
#include "base/relogio.h"
#include "support/esperar.h"
#include "support/palco_de_voz.h"
#include "voz/portao_de_voz.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A stage whose clock stands still until the test moves it, and whose heartbeat beats often.
struct PalcoComRelogio : PalcoDeVoz {
    // The stage base is already built here, so its session exists. The short period is set before
    // a test calls iniciar() or pronto(), and both callbacks write into lists of this struct.
    PalcoComRelogio() {
        // The date itself does not matter. The tests measure only how far the clock has moved
        // since this moment.
        Relogio::fixar(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
        sessao->periodoDoCoracao = std::chrono::milliseconds(10);
        QObject::connect(sessao.get(), &SessaoVoz::mudou, [this] { estados << sessao->estado; });
        sessao->aoPedido = [this](const QString& texto) { pedidos << texto; };
    }
    // Members of this struct are destroyed before the base destructor runs, so a late notification
    // reaching the first lambda would append to a dead list.
    ~PalcoComRelogio() {
        // The lists below go before the stage's own end, which still notifies.
        QObject::disconnect(sessao.get(), &SessaoVoz::mudou, nullptr, nullptr);
        // Disconnecting with a null receiver removed all slots of the signal, so a counter is put
        // back. It touches just notificacoes, which belongs to the base and outlives the lists.
        QObject::connect(sessao.get(), &SessaoVoz::mudou, [this] { ++notificacoes; });
        sessao->aoPedido = nullptr;
    }
    // Moves the clock and lets a few heartbeats run.
    void avancar(qint64 ms) {
        // The clock moves first, then about six heartbeats of 10 ms run in real time and see the
        // new hour. avancar(0) therefore just lets the heartbeat look at the current state again.
        Relogio::avancar(ms);
        QTest::qWait(60);
    }
    QList<EstadoVoz> estados;
    QStringList pedidos;
};

// The body is spliced in as raw JSON text, so a row decides whether the id is a number, a string
// or absent.
QJsonObject chamada(const QByteArray& corpoDaChamada) {
    return objetoJson("{\"toolCall\": {\"functionCalls\": [" + corpoDaChamada + "]}}");
}

// Keeps the order of arrival, so the replies can be compared by index with the expected ones.
QList<QJsonObject> respostasDeFerramenta(ServidorDeVozFalso::Conexao& c) {
    QList<QJsonObject> r;
    for (const QJsonObject& m : c.mensagens)
        if (m.contains(u"toolResponse"_s))
            r << m;
    return r;
}

// Looks at the audio messages from index inicio on. One counts as silent if it decodes to exactly
// 1280 zero bytes; anything else, a shorter run of zeros included, goes to outros. That counter is
// added to and not reset, so the caller must start it at zero.
int zerosDepoisDe(ServidorDeVozFalso::Conexao& c, int inicio, int* outros = nullptr) {
    const QList<QJsonObject> audios = c.audios();
    int zeros = 0;
    for (int i = inicio; i < audios.size(); ++i) {
        const QByteArray d =
            QByteArray::fromBase64(audios[i].value(u"data"_s).toString().toLatin1());
        if (d == QByteArray(1280, '\0'))
            ++zeros;
        else if (outros)
            ++*outros;
    }
    return zeros;
}

} // namespace

// Each test builds its own stage, so its first socket is connection 0 and a socket opened on
// waking is connection 1. Two kinds of time are mixed: the session's limits follow the clock moved
// by avancar(), while messages travel in real time and need esperarAte() or qWait().
class TestSessaoVozObra : public QObject {
    Q_OBJECT
private slots:
    // There can be fewer replies than calls: a call to an unknown tool is answered, while a known
    // tool with an unusable request, or one that comes after a request was taken, gets no reply.
    void ferramentas_data() {
        QTest::addColumn<QList<QByteArray>>("chamadas");
        QTest::addColumn<QList<QByteArray>>("respostas");
        QTest::addColumn<QString>("pedido"); // "" when no request was taken

        // The spaces around the request are dropped: "  um app de receitas " is stored as "um app
        // de receitas".
        QTest::newRow("gerar_app, a numeric id stays a number")
            << QList<
                   QByteArray>{R"({"id": 7, "name": "gerar_app", "args": {"pedido": "  um app de receitas "}})"}
            << QList<
                   QByteArray>{R"({"toolResponse": {"functionResponses": [{"id": 7, "name": "gerar_app", "response": {"resultado": "Projeto criado. A tela de construção vai abrir agora."}}]}})"}
            << u"um app de receitas"_s;
        QTest::newRow("pedir_mudanca")
            << QList<
                   QByteArray>{R"({"id": "c1", "name": "pedir_mudanca", "args": {"pedido": "tela azul"}})"}
            << QList<
                   QByteArray>{R"({"toolResponse": {"functionResponses": [{"id": "c1", "name": "pedir_mudanca", "response": {"resultado": "Pedido enviado ao construtor. Ele começa agora."}}]}})"}
            << u"tela azul"_s;
        // The unknown tool is answered before and after the request is taken, and neither call
        // touches it: "x" remains although the third call carries "y".
        QTest::newRow("an unknown tool, also while a request exists")
            << QList<QByteArray>{R"({"id": 1, "name": "abrir_porta"})",
                                 R"({"id": 2, "name": "gerar_app", "args": {"pedido": "x"}})",
                                 R"({"id": 3, "name": "abrir_porta", "args": {"pedido": "y"}})"}
            << QList<
                   QByteArray>{R"({"toolResponse": {"functionResponses": [{"id": 1, "name": "abrir_porta", "response": {"resultado": "Ferramenta desconhecida: abrir_porta"}}]}})",
                               R"({"toolResponse": {"functionResponses": [{"id": 2, "name": "gerar_app", "response": {"resultado": "Projeto criado. A tela de construção vai abrir agora."}}]}})",
                               R"({"toolResponse": {"functionResponses": [{"id": 3, "name": "abrir_porta", "response": {"resultado": "Ferramenta desconhecida: abrir_porta"}}]}})"}
            << u"x"_s;
        // Three spaces trim to nothing, so the call neither creates a request nor gets a reply.
        QTest::newRow("a blank request")
            << QList<QByteArray>{R"({"id": 1, "name": "gerar_app", "args": {"pedido": "   "}})"}
            << QList<QByteArray>{} << QString();
        // A bare string in place of the map is not taken as the request text.
        QTest::newRow("args that is not a map")
            << QList<QByteArray>{R"({"id": 1, "name": "gerar_app", "args": "um app"})"}
            << QList<QByteArray>{} << QString();
        // The first request wins, even against the other known tool: "primeiro" stays and id 2
        // gets no reply.
        QTest::newRow("a second known call")
            << QList<
                   QByteArray>{R"({"id": 1, "name": "gerar_app", "args": {"pedido": "primeiro"}})",
                               R"({"id": 2, "name": "pedir_mudanca", "args": {"pedido": "segundo"}})"}
            << QList<
                   QByteArray>{R"({"toolResponse": {"functionResponses": [{"id": 1, "name": "gerar_app", "response": {"resultado": "Projeto criado. A tela de construção vai abrir agora."}}]}})"}
            << u"primeiro"_s;
    }
    void ferramentas() {
        QFETCH(QList<QByteArray>, chamadas);
        QFETCH(QList<QByteArray>, respostas);
        QFETCH(QString, pedido);
        PalcoComRelogio p;
        p.pronto();
        for (const QByteArray& c : chamadas)
            p.voz.enviar(0, chamada(c));
        // Both waits come before the count. Rows that expect no reply would otherwise pass merely
        // because a reply was still on its way.
        p.esperarProcessar(0);
        p.esperarRecebido(0);
        const QList<QJsonObject> recebidas = respostasDeFerramenta(p.voz.conexao(0));
        // A failed QCOMPARE returns from the test, so the loop below never indexes past the
        // shorter list.
        QCOMPARE(recebidas.size(), respostas.size());
        for (int i = 0; i < respostas.size(); ++i)
            QCOMPARE(recebidas[i], objetoJson(respostas[i]));
        if (!respostas.isEmpty()) {
            const QJsonValue id = recebidas[0]
                                      .value(u"toolResponse"_s)
                                      .toObject()
                                      .value(u"functionResponses"_s)
                                      .toArray()
                                      .at(0)
                                      .toObject()
                                      .value(u"id"_s);
            // The reply must echo the id in the kind it came in: true on both sides for 7, false
            // on both for "c1".
            QCOMPARE(id.isDouble(), objetoJson(respostas[0])
                                        .value(u"toolResponse"_s)
                                        .toObject()
                                        .value(u"functionResponses"_s)
                                        .toArray()
                                        .at(0)
                                        .toObject()
                                        .value(u"id"_s)
                                        .isDouble());
        }
        // An empty text means that no request may exist, and then the session must still be idle
        // instead of working.
        if (pedido.isEmpty()) {
            QVERIFY(!p.sessao->obra);
            QCOMPARE(p.sessao->estado, EstadoVoz::parado);
        } else {
            QVERIFY(p.sessao->obra);
            QCOMPARE(p.sessao->obra->pedido, pedido);
            QCOMPARE(p.sessao->estado, EstadoVoz::trabalhando);
        }
    }

    // momentos and entregas run in parallel and must have the same length. The moments must
    // ascend, because the test moves the clock by their differences.
    void entrega_data() {
        QTest::addColumn<QByteArray>("chamada");
        QTest::addColumn<QByteArray>("confirmacao"); // the "qv" "pedido", or "" for none
        QTest::addColumn<int>("turnos");
        QTest::addColumn<bool>("tocando");
        QTest::addColumn<QList<int>>("momentos"); // ms since the call
        QTest::addColumn<QList<int>>("entregas"); // hand-offs seen at each moment
        QTest::addColumn<QString>("texto");

        const QByteArray comId = R"({"id": 7, "name": "gerar_app", "args": {"pedido": "um app"}})";
        const QByteArray semId = R"({"name": "gerar_app", "args": {"pedido": "um app"}})";
        const QByteArray confirma7 = R"({"id": 7, "texto": " Um app de receitas "})";
        // With all conditions met the request is still held at 1400 ms and gone by 1600 ms. The
        // confirmed text replaces "um app" and is trimmed too.
        QTest::newRow("confirmed, a turn, silent: after 1.5 s")
            << comId << confirma7 << 1 << false << QList<int>{1400, 1600, 30000}
            << QList<int>{0, 1, 1} << u"Um app de receitas"_s;
        // Id 8 does not match call 7, so the confirmation is ignored. At exactly 20000 ms nothing
        // has been handed on yet: the limit has to be exceeded, not just reached.
        QTest::newRow("another id: the call's own argument after 20 s")
            << comId << QByteArray(R"({"id": 8, "texto": "outro"})") << 1 << false
            << QList<int>{1600, 20000, 20100} << QList<int>{0, 0, 1} << u"um app"_s;
        // With no id on the call there is nothing to compare, so id 99 is accepted and the short
        // delay applies.
        QTest::newRow("a call without id takes any confirmation")
            << semId << QByteArray(R"({"id": 99, "texto": "Confirmado"})") << 1 << false
            << QList<int>{1600} << QList<int>{1} << u"Confirmado"_s;
        // The confirmation matches, but without a completed turn the short delay does not apply.
        // The confirmed text is still the one used when the limit passes.
        QTest::newRow("no completed turn: only after 20 s")
            << comId << confirma7 << 0 << false << QList<int>{1600, 20000, 20100}
            << QList<int>{0, 0, 1} << u"Um app de receitas"_s;
        // A playing speaker blocks the early hand-off but not the limit: it is never switched off
        // in this row, yet the request goes out by 20100 ms.
        QTest::newRow("the speaker still playing: it waits")
            << comId << confirma7 << 1 << true << QList<int>{1600, 19000, 20100}
            << QList<int>{0, 0, 1} << u"Um app de receitas"_s;
        // Completed turns do not stand in for a confirmation, so the call's own argument goes out
        // at the limit.
        QTest::newRow("no confirmation: after 20 s")
            << comId << QByteArray() << 2 << false << QList<int>{1600, 20100} << QList<int>{0, 1}
            << u"um app"_s;
    }
    void entrega() {
        QFETCH(QByteArray, chamada);
        QFETCH(QByteArray, confirmacao);
        QFETCH(int, turnos);
        QFETCH(bool, tocando);
        QFETCH(QList<int>, momentos);
        QFETCH(QList<int>, entregas);
        QFETCH(QString, texto);
        PalcoComRelogio p;
        p.pronto();
        // The fetched variable hides the helper of the same name, hence the leading colons.
        p.voz.enviar(0, ::chamada(chamada));
        if (!confirmacao.isEmpty())
            p.voz.enviar(0, objetoJson("{\"qv\": {\"pedido\": " + confirmacao + "}}"));
        for (int i = 0; i < turnos; ++i)
            p.voz.enviar(0, objetoJson(R"({"serverContent": {"turnComplete": true}})"));
        p.esperarProcessar(0);
        QVERIFY(p.sessao->obra);
        QCOMPARE(p.sessao->obra->turnos, turnos);
        // Set after the messages are processed. The clock has not moved since the call, so no
        // hand-off can have slipped through before the speaker's state counts.
        p.falante->tocandoAgora = tocando;
        qint64 agora = 0;
        for (int i = 0; i < momentos.size(); ++i) {
            // Moves by the difference from the last moment: 1600, 20000 and 20100 become steps of
            // 1600, 18400 and 100 ms.
            p.avancar(momentos[i] - agora);
            agora = momentos[i];
            QVERIFY2(p.pedidos.size() == entregas[i],
                     qPrintable(u"at %1 ms: %2 hand-offs"_s.arg(agora).arg(p.pedidos.size())));
        }
        QCOMPARE(p.pedidos, QStringList{texto});
        // The request stays in the session after the hand-off, marked as delivered.
        QVERIFY(p.sessao->obra->entregue);
        // Later heartbeats never hand it on again.
        p.avancar(60000);
        QCOMPARE(p.pedidos.size(), 1);
    }

    // With nobody listening, the request must still be marked as delivered once the limit passes.
    void entregaSemOuvinte() {
        PalcoComRelogio p;
        p.sessao->aoPedido = nullptr;
        p.pronto();
        p.voz.enviar(0, chamada(R"({"id": 1, "name": "gerar_app", "args": {"pedido": "um app"}})"));
        p.esperarProcessar(0);
        p.avancar(20100);
        QVERIFY(p.sessao->obra->entregue);
    }

    void estadosDoCoracao() {
        PalcoComRelogio p;
        aguardar(p.sessao->iniciar());
        QVERIFY(esperarAte([&] { return p.voz.conexoes() == 1; }));
        // Nothing before the setup completes.
        p.falante->tocandoAgora = true;
        // Several heartbeats run while the speaker claims to play, and the state must stay at
        // connecting until the setup completes.
        QTest::qWait(60);
        QCOMPARE(p.sessao->estado, EstadoVoz::conectando);
        p.falante->tocandoAgora = false;
        p.voz.completarSetup(0);
        QVERIFY(esperarAte([&] { return p.sessao->estado == EstadoVoz::parado; }));

        // Forgets the states of the start-up, so that an entry added from here on means a needless
        // notification.
        p.estados.clear();
        QTest::qWait(60);
        QVERIFY(p.estados.isEmpty()); // nothing changed, nobody told
        // One notification for the change, none for the heartbeats after it.
        const int antes = p.notificacoes;
        // Switching the speaker on gives one change of state. The wait after it leaves room for
        // further heartbeats, which must not notify again.
        p.falante->tocandoAgora = true;
        QVERIFY(esperarAte([&] { return p.sessao->estado == EstadoVoz::falando; }));
        QTest::qWait(60);
        QCOMPARE(p.notificacoes, antes + 1);
        p.falante->tocandoAgora = false;
        QVERIFY(esperarAte([&] { return p.sessao->estado == EstadoVoz::parado; }));
        // The gate opens within the call itself, but the state follows on a later heartbeat, which
        // is why one is checked at once and the other awaited.
        p.mic->falar(barulhoAlto(10));
        QVERIFY(p.sessao->portao().aberto());
        QVERIFY(esperarAte([&] { return p.sessao->estado == EstadoVoz::ouvindo; }));
        // Muting closes the gate and unmuting does not reopen it, so the microphone ends up on and
        // the session idle.
        p.sessao->alternarMic(); // closes the gate
        p.sessao->alternarMic();
        QVERIFY(esperarAte([&] { return p.sessao->estado == EstadoVoz::parado; }));
        p.voz.enviar(0, chamada(R"({"id": 1, "name": "gerar_app", "args": {"pedido": "um app"}})"));
        QVERIFY(esperarAte([&] { return p.sessao->estado == EstadoVoz::trabalhando; }));
        // Working takes precedence over speaking: the state must not change although the speaker
        // now plays.
        p.falante->tocandoAgora = true;
        QTest::qWait(60);
        QCOMPARE(p.sessao->estado, EstadoVoz::trabalhando);
    }

    void dormeEAcordaComAFala() {
        PalcoComRelogio p;
        p.pronto();
        p.voz.enviar(
            0,
            objetoJson(R"({"sessionResumptionUpdate": {"resumable": true, "newHandle": "h9"}})"));
        QVERIFY(esperarAte([&] { return p.sessao->retomar == u"h9"_s; }));
        // Exactly 60 s of quiet are not enough to sleep; the limit has to be exceeded.
        p.avancar(60000);
        QCOMPARE(p.sessao->estado, EstadoVoz::parado);
        // Not while the speaker plays or the gate is open.
        p.falante->tocandoAgora = true;
        // At 61 s the session would sleep, but the playing speaker keeps it awake.
        p.avancar(1000);
        QCOMPARE(p.sessao->estado, EstadoVoz::falando);
        p.falante->tocandoAgora = false;
        // The clock does not move here, yet the session sleeps at once: the time spent playing did
        // not start the minute over.
        p.avancar(0);
        QCOMPARE(p.sessao->estado, EstadoVoz::dormindo);
        QCOMPARE(p.sessao->nota, std::optional(u"dormindo"_s));
        // Falling asleep closes the socket from this side with code 1000, the normal closure of
        // WebSocket.
        QVERIFY(esperarAte([&] { return p.voz.conexao(0).fechada; }));
        QCOMPARE(p.voz.conexao(0).codigoDeFechamento, std::optional(1000));
        QVERIFY(p.falante->chamadas.contains(u"calar"_s));

        // Speech wakes it: a new open call and socket, the utterance after the new setup.
        const QByteArray fala = falaGravada();
        QVERIFY(p.mic->falarEmPedacos(fala));
        QVERIFY(esperarAte(
            [&] { return p.voz.conexoes() == 2 && !p.voz.conexao(1).recebidos.isEmpty(); }));
        QCOMPARE(p.aberturas(), 2);
        QCOMPARE(p.sessao->nota, std::nullopt);
        // The new setup carries the handle received before sleeping and asks for no greeting, so
        // the conversation goes on where it was. The bytes are compared, so the order of the keys
        // counts too.
        QCOMPARE(p.voz.conexao(1).recebidos.first(),
                 QByteArray(R"({"setup":{"voz":"Kore","retomar":"h9","cumprimentar":false}})"));
        // The expected frames are worked out from the same recording, so the test does not depend
        // on a fixed count.
        const QList<QByteArray> esperados = quadrosDoPortao(fala);
        // The socket is open but its setup is not complete, so the speech must be held back and
        // not sent early.
        QTest::qWait(50);
        QCOMPARE(p.voz.conexao(1).audios().size(), 0);
        p.voz.completarSetup(1);
        // After the setup the held frames arrive complete and in order, including the beginning of
        // the utterance that woke the session.
        QVERIFY(esperarAte([&] { return p.voz.conexao(1).audios().size() == esperados.size(); }));
        const auto audios = p.voz.conexao(1).audios();
        for (int i = 0; i < audios.size(); ++i)
            QVERIFY(QByteArray::fromBase64(audios[i].value(u"data"_s).toString().toLatin1()) ==
                    esperados[i]);
    }

    void naoDormeComOPortaoAberto() {
        PalcoComRelogio p;
        p.pronto();
        p.mic->falar(barulhoAlto(10));
        QVERIFY(p.sessao->portao().aberto());
        // 61 s is past the limit that puts a quiet session to sleep, so the open gate alone keeps
        // this one awake.
        p.avancar(61000);
        QCOMPARE(p.sessao->estado, EstadoVoz::ouvindo);
        QVERIFY(!p.voz.conexao(0).fechada);
    }

    // A lost connection ends in the sleeping state with its own note, not in a separate error
    // state, so speech brings it back by the same route as after a normal sleep.
    void conexaoCaidaVoltaComAFala() {
        PalcoComRelogio p;
        p.pronto();
        p.voz.derrubar(0);
        QVERIFY(esperarAte([&] { return p.sessao->estado == EstadoVoz::dormindo; }));
        QCOMPARE(p.sessao->nota, std::optional(u"caiu"_s));
        const QByteArray fala = falaGravada();
        QVERIFY(p.mic->falarEmPedacos(fala));
        QVERIFY(esperarAte(
            [&] { return p.voz.conexoes() == 2 && !p.voz.conexao(1).recebidos.isEmpty(); }));
        // The user is already in the middle of a sentence, and the session must not be greeted a
        // second time.
        QCOMPARE(p.voz.conexao(1).setup().value(u"cumprimentar"_s), QJsonValue(false));
        p.voz.completarSetup(1);
        QVERIFY(esperarAte(
            [&] { return p.voz.conexao(1).audios().size() == quadrosDoPortao(fala).size(); }));
        // A successful return clears the note about the lost connection.
        QCOMPARE(p.sessao->nota, std::nullopt);
    }

    void silenciar() {
        PalcoComRelogio p;
        p.pronto();
        // Muting in silence sends nothing.
        p.mic->falar(QByteArray(1280 * 20, '\0'));
        QVERIFY(!p.sessao->portao().aberto());
        // Switching the microphone must notify by itself, without a change heard from the devices.
        const int antes = p.notificacoes;
        p.sessao->alternarMic();
        QVERIFY(p.notificacoes > antes);
        QTest::qWait(50);
        QCOMPARE(p.voz.conexao(0).audios().size(), 0);
        p.sessao->alternarMic();

        // Muting in the middle of the spoken sentence: exactly 18 silent frames.
        const QByteArray fala = falaGravada();
        qsizetype pos = 0;
        // Feeds the sentence in pieces until the gate opens; pos remembers where the rest begins.
        // A piece of 2048 bytes is 1.6 frames of 1280, so frames also straddle the pieces. The
        // bound on pos ends the loop if the gate never opens.
        while (!p.sessao->portao().aberto() && pos < fala.size()) {
            p.mic->falar(fala.mid(pos, 2048));
            pos += 2048;
        }
        QVERIFY(p.sessao->portao().aberto());
        QVERIFY(esperarAte([&] { return !p.voz.conexao(0).audios().isEmpty(); }));
        // Lets the frames still on their way arrive before they are counted, since the later
        // checks treat everything after this count as sent by muting.
        QTest::qWait(50);
        const int enviados = int(p.voz.conexao(0).audios().size());
        // Muting with the gate open closes it and sends silence after the speech. The level must
        // drop to zero in the same call, without waiting for a heartbeat.
        p.sessao->alternarMic();
        QVERIFY(!p.sessao->micLigado);
        QCOMPARE(p.sessao->nivelVoce(), 0.0);
        QVERIFY(!p.sessao->portao().aberto());
        // This waits for at least 18 frames. That there are no more is checked further down, after
        // further sound has been offered.
        QVERIFY(esperarAte([&] { return p.voz.conexao(0).audios().size() >= enviados + 18; }));
        // While muted nothing more goes out.
        p.mic->falarEmPedacos(fala.mid(pos));
        p.mic->falar(barulhoAlto(20));
        QCOMPARE(p.sessao->nivelVoce(), 0.0);
        p.esperarProcessar(0);
        QTest::qWait(50);
        int outros = 0;
        // All messages after the earlier count must be silent ones: a single frame of speech
        // leaking through would show up in outros.
        QCOMPARE(zerosDepoisDe(p.voz.conexao(0), enviados, &outros), 18);
        QCOMPARE(outros, 0);
        QCOMPARE(p.voz.conexao(0).audios().size(), enviados + 18);

        // Unmuted, speech goes out again.
        p.sessao->alternarMic();
        // More than the 18 silent frames must now have gone out, which shows that muting did not
        // leave the sending stopped.
        p.mic->falar(barulhoAlto(10));
        QVERIFY(esperarAte([&] { return p.voz.conexao(0).audios().size() > enviados + 18; }));
    }

    // The whole road: the shared open function on the fake service, a greeting, the spoken
    // sentence, a tool call confirmed by the service, speech and a completed turn.
    void caminhoInteiro() {
        // Declared before the stage so that they are destroyed after it: its end can still notify,
        // and both lambdas hold references to these lists.
        QStringList pedidos;
        QList<EstadoVoz> estados;
        PalcoDeVoz p;
        p.sessao->aoPedido = [&](const QString& t) { pedidos << t; };
        QObject::connect(p.sessao.get(), &SessaoVoz::mudou, [&] { estados << p.sessao->estado; });
        const QString fala24k = QString::fromLatin1(QByteArray(4800, '\x10').toBase64());
        p.voz.completarSetupSozinho = true;
        // Answers just the setup. The microphone's audio also comes through here, and without the
        // check each frame would set off another greeting.
        p.voz.aoReceber = [&](int i, const QJsonObject& m) {
            if (!m.contains(u"setup"_s))
                return;
            p.voz.enviar(
                i, objetoJson(
                       R"({"serverContent": {"modelTurn": {"parts": [{"inlineData": {"data": ")" +
                       fala24k.toLatin1() +
                       R"("}}]}, "outputTranscription": {"text": "Oi! O que vamos criar?"}}})"));
            p.voz.enviar(i, objetoJson(R"({"serverContent": {"turnComplete": true}})"));
        };
        aguardar(p.sessao->iniciar());
        // The transcript arrives in the same message as the greeting's sound, so one played piece
        // can be expected right after it.
        QVERIFY(esperarAte([&] { return p.sessao->textoOrvi == u"Oi! O que vamos criar?"_s; }));
        QCOMPARE(p.falante->tocados.size(), 1);

        const QByteArray fala = falaGravada();
        p.mic->falarEmPedacos(fala);
        const qsizetype esperados = quadrosDoPortao(fala).size();
        QVERIFY(esperarAte([&] { return p.voz.conexao(0).audios().size() == esperados; }));
        p.voz.enviar(
            0, chamada(
                   R"({"id": 42, "name": "gerar_app", "args": {"pedido": "um app de receitas"}})"));
        // The id matches the call, so this longer text must be handed on in place of the call's
        // argument.
        p.voz.enviar(
            0, objetoJson(
                   R"({"qv": {"pedido": {"id": 42, "texto": "Um app de receitas com fotos"}}})"));
        p.voz.enviar(
            0,
            objetoJson(R"({"serverContent": {"modelTurn": {"parts": [{"inlineData": {"data": ")" +
                       fala24k.toLatin1() +
                       R"("}}]}, "outputTranscription": {"text": "Vou criar agora."}}})"));
        p.voz.enviar(0, objetoJson(R"({"serverContent": {"turnComplete": true}})"));
        // Ten seconds is half the 20 s limit, so this passes only if the confirmation, the turn
        // and the silent speaker lead to the early hand-off.
        QVERIFY(esperarAte([&] { return !pedidos.isEmpty(); }, 10000));
        QCOMPARE(pedidos, QStringList{u"Um app de receitas com fotos"_s});
        QVERIFY(estados.contains(EstadoVoz::trabalhando));
        QCOMPARE(respostasDeFerramenta(p.voz.conexao(0)).size(), 1);
        // Leaves time for a second hand-off to show itself.
        QTest::qWait(300);
        QCOMPARE(pedidos.size(), 1);

        // Ending goes further than sleeping: the socket closes with the same code, but the
        // microphone and speaker are discarded too, so speech can no longer wake the session.
        aguardar(p.sessao->encerrar());
        QCOMPARE(p.sessao->estado, EstadoVoz::desligado);
        QVERIFY(esperarAte([&] { return p.voz.conexao(0).fechada; }));
        QCOMPARE(p.voz.conexao(0).codigoDeFechamento, std::optional(1000));
        QVERIFY(p.mic->descartado);
        QVERIFY(p.falante->descartado);
    }
};

// No window system is needed, but the sockets, timers and waits need the application object and
// its event loop.
QTEST_GUILESS_MAIN(TestSessaoVozObra)
#include "test_sessao_voz_obra.moc"
