// ctest-labels: voz
// The realtime voice session against a fake voice server (a real WebSocket server on
// loopback), with the fake microphone and speaker and the screens' shared open function on the
// fake service: the open exchange, the setup, the queue, what the service sends, the failures
// and the end.
#include "voz/abertura_voz.h"
#include "voz/sessao_voz.h"

#include "base/assincrono.h"
#include "nucleo/api.h"
#include "nucleo/leitura_json.h"
#include "nucleo/textos.h"
#include "support/esperar.h"
#include "support/palco_de_voz.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

// One WebSocket message as raw bytes with its frame type. Raw bytes, rather than a JSON object,
// let a row carry invalid UTF-8 or text that does not parse.
struct Quadro {
    QByteArray dados;
    bool binario = false;
};
using Quadros = QList<Quadro>;

Quadro texto(const QByteArray& t) {
    return {t, false};
}
Quadro binario(const QByteArray& b) {
    return {b, true};
}
// Builds a serverContent message with one inlineData part per string. The strings go in unchecked,
// so a row can put bad Base64 between two good parts.
QByteArray partes(const QStringList& dados) {
    QJsonArray lista;
    for (const QString& d : dados)
        lista.append(QJsonObject{{u"inlineData"_s, QJsonObject{{u"data"_s, d}}}});
    return QJsonDocument(
               QJsonObject{{u"serverContent"_s,
                            QJsonObject{{u"modelTurn"_s, QJsonObject{{u"parts"_s, lista}}}}}})
        .toJson(QJsonDocument::Compact);
}
// The side is the JSON key itself, inputTranscription for the person and outputTranscription for
// the assistant. The text stands as plain UTF-8 in the result, which lets a row replace a
// placeholder with broken bytes afterwards.
QByteArray transcricao(const char* lado, const QString& t) {
    return QJsonDocument(
               QJsonObject{{u"serverContent"_s,
                            QJsonObject{{QString::fromLatin1(lado), QJsonObject{{u"text"_s, t}}}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// Registers the list so that it can be a test data column. The macro has to stand at global scope,
// outside the anonymous namespace that holds the type.
Q_DECLARE_METATYPE(Quadros)

class TestSessaoVoz : public QObject {
    Q_OBJECT
private slots:
    // Follows one opening from start to ready: the request to the service, the setup as first
    // message, and the state change that waits for the server's answer to that setup.
    void abreEEnviaOSetupPrimeiro() {
        PalcoDeVoz p;
        QCOMPARE(textoDe(p.sessao->estado), u"EstadoVoz.desligado"_s);
        aguardar(p.sessao->iniciar());
        // Starting returns before the server has necessarily seen anything, so the test polls
        // until the connection exists and its first message has arrived.
        QVERIFY(esperarAte(
            [&] { return p.voz.conexoes() == 1 && !p.voz.ultima().recebidos.isEmpty(); }));
        // An open socket is not enough: the state stays conectando until the server completes the
        // setup.
        QCOMPARE(p.sessao->estado, EstadoVoz::conectando);
        // Compared as bytes, so key order and compact spacing count too. The first connection asks
        // for a greeting; the reconnection in goAwayReconectaComOHandle must not.
        QCOMPARE(p.voz.conexao(0).recebidos.first(),
                 QByteArray(R"({"setup":{"voz":"Kore","cumprimentar":true}})"));
        // The open request is that of Api::abrirVoz, with the session's token.
        QCOMPARE(p.aberturas(), 1);
        const PedidoRecebido pedido = p.servico.pedidosPara(u"/api/voz.php"_s).first();
        QCOMPARE(pedido.json(), objetoJson(R"({"acao": "abrir", "idioma": "pt"})"));
        QCOMPARE(pedido.portador(), std::optional(QByteArray("sessao1")));
        // The order matters here: the speaker is prepared before the opening sound is played on
        // it.
        QCOMPARE(p.falante->chamadas, QStringList({u"preparar"_s, u"tocarAbertura"_s}));
        QVERIFY(p.mic->capturando);
        // The rate comes from the open reply; a reply without one would give 100, as the "empty"
        // row of aberturaVozDoJson shows.
        QCOMPARE(p.sessao->milliPorCredito, 1000);

        p.voz.completarSetup(0);
        QVERIFY(esperarAte([&] { return p.sessao->estado == EstadoVoz::parado; }));
        QVERIFY(p.sessao->pronto);
        QVERIFY(p.sessao->jaCumprimentou);
        // Started once only.
        aguardar(p.sessao->iniciar());
        QCOMPARE(p.aberturas(), 1);
    }

    // Speech captured while the setup is pending waits in the queue. Completing the setup sends it
    // in order, and later frames follow behind it.
    void falaAntesDoSetupSegueDepoisEmOrdem() {
        PalcoDeVoz p;
        aguardar(p.sessao->iniciar());
        QVERIFY(esperarAte([&] { return p.voz.conexoes() == 1; }));
        const QByteArray fala = falaGravada();
        // A 2048-byte chunk is 1.6 frames of 1280 bytes, so chunk borders fall inside frames and
        // the leftovers have to be carried over.
        QVERIFY(p.mic->falarEmPedacos(fala, 2048));
        const QList<QByteArray> esperados = quadrosDoPortao(fala);
        // The lower bound keeps the order check meaningful. The upper one is the queue's limit:
        // above 150 frames the oldest would be dropped and the comparison with the full list would
        // fail.
        QVERIFY(esperados.size() > 20 && esperados.size() <= 150);
        QCOMPARE(int(p.sessao->fila.size()), int(esperados.size()));
        // There is no event to poll for when nothing should happen, so a fixed wait gives a
        // wrongly sent frame time to reach the server.
        QTest::qWait(50);
        QCOMPARE(p.voz.conexao(0).recebidos.size(), 1); // only the setup

        p.voz.completarSetup(0);
        QVERIFY(esperarAte([&] { return p.voz.conexao(0).audios().size() == esperados.size(); }));
        QVERIFY(p.sessao->fila.empty());
        const auto audios = p.voz.conexao(0).audios();
        for (int i = 0; i < audios.size(); ++i) {
            QCOMPARE(audios[i].value(u"mimeType"_s).toString(), u"audio/pcm;rate=16000"_s);
            const QByteArray dados =
                QByteArray::fromBase64(audios[i].value(u"data"_s).toString().toLatin1());
            // 1280 bytes are 640 samples of 16 bits, which is 40 ms at the 16000 Hz named in the
            // MIME type.
            QCOMPARE(dados.size(), 1280);
            QVERIFY2(dados == esperados[i], qPrintable(u"frame %1 differs"_s.arg(i)));
        }
        // Each audio message has exactly the Part's shape.
        const QJsonObject primeira = p.voz.conexao(0).mensagens.at(1);
        QCOMPARE(primeira.keys(), QStringList{u"realtimeInput"_s});
        QCOMPARE(primeira.value(u"realtimeInput"_s).toObject().keys(), QStringList{u"audio"_s});
        QCOMPARE(audios[0].keys(), QStringList({u"data"_s, u"mimeType"_s}));

        // Once ready, frames go straight out.
        QVERIFY(p.mic->falar(barulhoAlto(10)));
        // Checks only that the count grows, without fixing how many frames this noise yields.
        QVERIFY(esperarAte([&] { return p.voz.conexao(0).audios().size() > esperados.size(); }));
    }

    // The queue is bounded at 150 frames, 6 s at 40 ms each, and drops from the front. Someone who
    // talks through a slow connection loses the oldest speech, not the latest.
    void filaGuardaOsUltimos150() {
        PalcoDeVoz p;
        aguardar(p.sessao->iniciar());
        QVERIFY(esperarAte([&] { return p.voz.conexoes() == 1; }));
        const QByteArray som = falaGravada() + falaGravada();
        const QList<QByteArray> soltos = quadrosDoPortao(som);
        // With more than 151 frames at least two must be dropped, so the result differs from a
        // queue that loses only one.
        QVERIFY2(soltos.size() > 151, qPrintable(QString::number(soltos.size())));
        p.mic->falarEmPedacos(som);
        QCOMPARE(int(p.sessao->fila.size()), 150);
        p.voz.completarSetup(0);
        QVERIFY(esperarAte([&] { return p.voz.conexao(0).audios().size() == 150; }));
        const auto audios = p.voz.conexao(0).audios();
        // With 160 frames, for example, this skips the first 10, and the first audio sent must
        // equal frame 10.
        const QList<QByteArray> ultimos = soltos.mid(soltos.size() - 150);
        for (int i = 0; i < 150; ++i)
            QVERIFY(QByteArray::fromBase64(audios[i].value(u"data"_s).toString().toLatin1()) ==
                    ultimos[i]);
    }

    // On goAway the session opens a second connection and resumes with the last usable handle. Of
    // the three updates sent, only the first qualifies: the second is not resumable and the third
    // has an empty handle.
    void goAwayReconectaComOHandle() {
        PalcoDeVoz p;
        p.pronto();
        p.voz.enviar(
            0,
            objetoJson(R"({"sessionResumptionUpdate": {"resumable": true, "newHandle": "h2"}})"));
        p.voz.enviar(
            0,
            objetoJson(R"({"sessionResumptionUpdate": {"resumable": false, "newHandle": "h3"}})"));
        p.voz.enviar(
            0, objetoJson(R"({"sessionResumptionUpdate": {"resumable": true, "newHandle": ""}})"));
        p.voz.goAway(0);
        // A late frame of the replaced socket changes nothing.
        p.voz.enviarTexto(0, transcricao("outputTranscription", u"tarde"_s));
        QVERIFY(esperarAte(
            [&] { return p.voz.conexoes() == 2 && !p.voz.conexao(1).recebidos.isEmpty(); }));
        QCOMPARE(p.sessao->retomar, std::optional(u"h2"_s));
        // Reconnecting goes through the open request again instead of reusing the first address.
        QCOMPARE(p.aberturas(), 2);
        // The handle travels in retomar, and the greeting is off because the person was already
        // greeted on the first connection.
        QCOMPARE(p.voz.conexao(1).recebidos.first(),
                 QByteArray(R"({"setup":{"voz":"Kore","retomar":"h2","cumprimentar":false}})"));
        // The session itself closes the replaced socket, with 1000, the normal closure code.
        QVERIFY(esperarAte([&] { return p.voz.conexao(0).fechada; }));
        QCOMPARE(p.voz.conexao(0).codigoDeFechamento, std::optional(1000));
        QCOMPARE(p.sessao->textoOrvi, QString());
        // Readiness belongs to the connection, so it falls back to false until the new socket's
        // setup completes.
        QVERIFY(!p.sessao->pronto);
        QCOMPARE(p.sessao->estado, EstadoVoz::conectando);
        p.voz.completarSetup(1);
        QVERIFY(esperarAte([&] { return p.sessao->estado == EstadoVoz::parado; }));
    }

    void conteudoDoServidor_data() {
        QTest::addColumn<Quadros>("quadros");
        QTest::addColumn<QList<QByteArray>>("tocados");
        QTest::addColumn<QStringList>("chamadas");
        QTest::addColumn<QString>("textoVoce");
        QTest::addColumn<QString>("textoOrvi");
        QTest::addColumn<QStringList>("linhas"); // debug lines expected, as patterns

        const QString a = QString::fromLatin1(QByteArray("abcd").toBase64());
        const QString b = QString::fromLatin1(QByteArray("efgh").toBase64());
        QTest::newRow("audio parts reach the speaker")
            << Quadros{texto(partes({a, b}))} << QList<QByteArray>{"abcd", "efgh"}
            << QStringList{u"tocar"_s, u"tocar"_s} << QString() << QString() << QStringList();
        // The percent signs are outside the Base64 alphabet. The fault costs only its own part:
        // one line is logged, and the part after it in the same message still plays.
        QTest::newRow("a bad Base64 part is skipped, the next plays")
            << Quadros{texto(partes({a, u"%%não é base64%%"_s, b}))}
            << QList<QByteArray>{"abcd", "efgh"} << QStringList{u"tocar"_s, u"tocar"_s} << QString()
            << QString() << QStringList{u"^voz: áudio ilegível: "_s};
        QTest::newRow("interrupted silences")
            << Quadros{texto(R"({"serverContent": {"interrupted": true}})")} << QList<QByteArray>{}
            << QStringList{u"calar"_s} << QString() << QString() << QStringList();
        // A change of speaker starts a new stretch. "Oi tudo bem" is replaced by "Quero" because
        // the assistant spoke in between, while the assistant's "Olá!" stays on show.
        QTest::newRow("transcripts person, person, assistant, person")
            << Quadros{texto(transcricao("inputTranscription", u"Oi"_s)),
                       texto(transcricao("inputTranscription", u" tudo bem"_s)),
                       texto(transcricao("outputTranscription", u"Olá!"_s)),
                       texto(transcricao("inputTranscription", u"Quero"_s))}
            << QList<QByteArray>{} << QStringList{} << u"Quero"_s << u"Olá!"_s << QStringList();
        // Pieces join into "Um dois" until turnComplete. That also ends the speaker's turn, and
        // the next piece starts afresh, leaving only "três".
        QTest::newRow("the assistant's stretch accumulates until a turn completes")
            << Quadros{texto(transcricao("outputTranscription", u"Um"_s)),
                       texto(transcricao("outputTranscription", u" dois"_s)),
                       texto(R"({"serverContent": {"turnComplete": true}})"),
                       texto(transcricao("outputTranscription", u"três"_s))}
            << QList<QByteArray>{} << QStringList{u"encerrarTurno"_s} << QString() << u"três"_s
            << QStringList();
        // The data here is valid Base64 for "abcd", the same audio that plays in the first row.
        // The empty lists show that a message with qv has its serverContent left out entirely,
        // turnComplete included.
        QTest::newRow("qv with serverContent plays nothing")
            << Quadros{texto(
                   R"({"qv": {}, "serverContent": {"modelTurn": {"parts": [{"inlineData": {"data": "YWJjZA=="}}]}, "turnComplete": true}})")}
            << QList<QByteArray>{} << QStringList{} << QString() << QString() << QStringList();
        // The bytes FF and FE cannot occur in UTF-8, so the whole message is refused. The second
        // frame shows that binary frames with valid UTF-8 are read like text, and that the session
        // carries on.
        QTest::newRow("invalid UTF-8 in a binary frame is dropped")
            << Quadros{binario(
                           transcricao("inputTranscription", u"XX"_s).replace("XX", "\xff\xfe")),
                       binario(transcricao("inputTranscription", u"ação"_s))}
            << QList<QByteArray>{} << QStringList{} << u"ação"_s << QString()
            << QStringList{u"^voz: mensagem que não é JSON: "_s};
        // The array is valid JSON but not an object, so it is passed over with no line expected.
        // The final transcript proves that the session still listens after both.
        QTest::newRow("text that is not JSON is dropped, an array silently")
            << Quadros{texto("isto não é json"), texto("[1, 2]"),
                       texto(transcricao("outputTranscription", u"sigo"_s))}
            << QList<QByteArray>{} << QStringList{} << QString() << u"sigo"_s
            << QStringList{u"^voz: mensagem que não é JSON: "_s};
    }
    void conteudoDoServidor() {
        QFETCH(Quadros, quadros);
        QFETCH(QList<QByteArray>, tocados);
        QFETCH(QStringList, chamadas);
        QFETCH(QString, textoVoce);
        QFETCH(QString, textoOrvi);
        QFETCH(QStringList, linhas);
        PalcoDeVoz p;
        p.pronto();
        // Getting ready has already recorded preparar and tocarAbertura, which would otherwise mix
        // with the calls under test.
        p.falante->chamadas.clear();
        // Registered before the messages go out. Qt Test fails a test whose ignored message never
        // appears, so these patterns also assert that the lines are logged.
        for (const QString& l : linhas)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(l));
        for (const Quadro& q : quadros) {
            if (q.binario)
                p.voz.enviarBinario(0, q.dados);
            else
                p.voz.enviarTexto(0, q.dados);
        }
        // The messages cross a real socket, so the checks below hold only once the session has
        // handled them.
        p.esperarProcessar(0);
        QCOMPARE(p.falante->tocados, tocados);
        QCOMPARE(p.falante->chamadas, chamadas);
        QCOMPARE(p.sessao->textoVoce, textoVoce);
        QCOMPARE(p.sessao->textoOrvi, textoOrvi);
        QVERIFY(!p.sessao->encerrada);
    }

    // The service's own qv messages: debits add up, an "aviso" only sets or clears the note, and
    // "creditos" ends the session for good.
    void extensaoDoServico() {
        PalcoDeVoz p;
        p.pronto();
        p.voz.enviar(0, objetoJson(R"({"qv": {"debito": {"creditos_milli": 1200}}})"));
        p.voz.enviar(0, objetoJson(R"({"qv": {"debito": {"creditos_milli": 30.9}}})"));
        p.voz.enviar(0, objetoJson(R"({"qv": {"fim": "aviso", "mensagem": "Manutenção às 22h"}})"));
        p.esperarProcessar(0);
        // The fraction is cut, not rounded: 1200 and 30.9 make 1230, where rounding would give
        // 1231.
        QCOMPARE(p.sessao->creditosMilli, 1230);
        QCOMPARE(p.sessao->nota, std::optional(u"Manutenção às 22h"_s));
        QVERIFY(!p.sessao->encerrada);
        QCOMPARE(p.sessao->estado, EstadoVoz::parado);

        // A notice without a message clears the one on show.
        p.voz.enviar(0, objetoJson(R"({"qv": {"fim": "aviso"}})"));
        p.esperarProcessar(0);
        QCOMPARE(p.sessao->nota, std::nullopt);

        p.voz.enviar(
            0, objetoJson(R"({"qv": {"fim": "creditos", "mensagem": "Seus créditos acabaram"}})"));
        QVERIFY(esperarAte([&] { return p.sessao->estado == EstadoVoz::encerrado; }));
        QCOMPARE(p.sessao->fim, std::optional(u"creditos"_s));
        QCOMPARE(p.sessao->fimMensagem, std::optional(u"Seus créditos acabaram"_s));
        QVERIFY(p.sessao->encerrada);
        // Running out of credits is an ending with a reason in fim, not a failure, so erro stays
        // empty.
        QCOMPARE(p.sessao->erro, std::nullopt);
        QVERIFY(esperarAte([&] { return p.voz.conexao(0).fechada; }));
        QCOMPARE(p.voz.conexao(0).codigoDeFechamento, std::optional(1000));
        QVERIFY(!p.mic->capturando);
        QVERIFY(p.mic->paradas >= 1);
        // Ended for good.
        QVERIFY(!p.mic->falar(barulhoAlto(5)));
        // Starting an ended session does nothing: the count of open requests stays at one.
        aguardar(p.sessao->iniciar());
        QCOMPARE(p.aberturas(), 1);
    }

    // The service's numbers may be anything JSON can carry: the running count stops at the ends
    // of the integer range instead of overflowing.
    void debitosExtremos_data() {
        QTest::addColumn<QByteArrayList>("debitos"); // each a JSON number as the service sends it
        QTest::addColumn<qint64>("total");
        constexpr qint64 maior = std::numeric_limits<qint64>::max();
        constexpr qint64 menor = std::numeric_limits<qint64>::min();
        QTest::newRow("the largest integer twice")
            << QByteArrayList{"9223372036854775807", "9223372036854775807"} << maior;
        // 1e300 alone already lands on the maximum, and neither 5 nor 1e19, itself above the
        // 64-bit range, moves it further.
        QTest::newRow("past the range, then more") << QByteArrayList{"1e300", "5", "1e19"} << maior;
        // Starts exactly on the minimum, so the extra -1 would wrap around to a large positive
        // total if it were added plainly.
        QTest::newRow("the smallest integer, then one less")
            << QByteArrayList{"-9223372036854775808", "-1"} << menor;
        QTest::newRow("far below the range") << QByteArrayList{"-1e300", "-1e300"} << menor;
        // 9223372036854775000 plus 807 is exactly the maximum. The -7 then counts down from there,
        // so reaching the end does not freeze the total.
        QTest::newRow("near the top, then back")
            << QByteArrayList{"9223372036854775000", "807", "-7"} << maior - 7;
    }
    void debitosExtremos() {
        QFETCH(QByteArrayList, debitos);
        QFETCH(qint64, total);
        PalcoDeVoz p;
        p.pronto();
        // The number is spliced into the message as text, so the session's parser meets it exactly
        // as written in the row.
        for (const QByteArray& d : debitos)
            p.voz.enviarTexto(0, R"({"qv": {"debito": {"creditos_milli": )" + d + "}}}");
        p.esperarProcessar(0);
        QCOMPARE(p.sessao->creditosMilli, total);
        QVERIFY(!p.sessao->encerrada);
    }

    // The count of open requests shows how far each start got. Permission, speaker and microphone
    // fail before the service is asked, the other cases after one request.
    void falhas_data() {
        QTest::addColumn<int>("caso");
        QTest::addColumn<QString>("erro");
        QTest::addColumn<int>("aberturas");
        QTest::addColumn<QString>("linha");
        QTest::newRow("permission refused") << 0 << u"microfone"_s << 0 << QString();
        QTest::newRow("speaker fails")
            << 1 << u"audio"_s << 0 << u"^voz: alto-falante não abriu: "_s;
        QTest::newRow("microphone fails")
            << 2 << u"microfone"_s << 0 << u"^voz: microfone não abriu: "_s;
        QTest::newRow("usage limit") << 3 << u"limite"_s << 1 << QString();
        QTest::newRow("nothing listening")
            << 4 << u"rede"_s << 1 << u"^voz: WebSocket não abriu: "_s;
        // The pattern is anchored right after the path, though the address used has a query
        // string. The log line must therefore leave the query out.
        QTest::newRow("plain ws to another host")
            << 5 << u"rede"_s << 1
            << u"^voz: WebSocket não abriu: endereço recusado \\(ws://example\\.org/x\\)$"_s;
        QTest::newRow("not a WebSocket address")
            << 6 << u"rede"_s << 1 << u"^voz: WebSocket não abriu: endereço recusado"_s;
        QTest::newRow("a reply that is not the format")
            << 7 << u"rede"_s << 1 << u"^voz: abrir falhou: "_s;
    }
    // Each case breaks one step, and all must end alike: encerrado, an error code, no connection
    // at the voice server and the microphone stopped.
    void falhas() {
        QFETCH(int, caso);
        QFETCH(QString, erro);
        QFETCH(int, aberturas);
        QFETCH(QString, linha);
        PalcoDeVoz p;
        if (caso == 0)
            p.mic->permitir = false;
        if (caso == 1)
            p.falante->falharAoPreparar = true;
        if (caso == 2)
            p.mic->falharAoComecar = true;
        // The service's own error code becomes the session's erro, and libera_em is kept in
        // liberaEm, which stays empty in the other cases.
        if (caso == 3)
            p.servico.rota(
                "POST", u"/api/voz.php"_s,
                RespostaFalsa::json(
                    objetoJson(
                        R"({"ok": false, "erro": "limite", "janela": "5h", "libera_em": 1893456000})"),
                    429));
        // Listening on a free port and closing it at the end of this block yields an address where
        // nothing answers, so the connection is refused.
        if (caso == 4) {
            QTcpServer livre;
            QVERIFY(livre.listen(QHostAddress::LocalHost));
            p.endereco = u"ws://127.0.0.1:%1/voz"_s.arg(livre.serverPort());
        }
        if (caso == 5)
            p.endereco = u"ws://example.org/x?chave=segredo"_s;
        if (caso == 6)
            p.endereco = u"http://127.0.0.1:1/voz"_s;
        // The address is present and only vozes has the wrong type, so the failure comes from
        // reading the reply, before any socket is tried.
        if (caso == 7)
            p.servico.rota(
                "POST", u"/api/voz.php"_s,
                RespostaFalsa::json({{u"ws"_s, u"ws://127.0.0.1:1/"_s}, {u"vozes"_s, u"Kore"_s}}));
        if (!linha.isEmpty())
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(linha));
        aguardar(p.sessao->iniciar());
        // No polling is needed: a failed start has settled its state by the time iniciar finishes.
        QCOMPARE(p.sessao->estado, EstadoVoz::encerrado);
        QCOMPARE(p.sessao->erro, std::optional(erro));
        QVERIFY(p.sessao->encerrada);
        QCOMPARE(p.aberturas(), aberturas);
        QCOMPARE(p.voz.conexoes(), 0);
        QCOMPARE(p.sessao->liberaEm, caso == 3 ? std::optional<qint64>(1893456000) : std::nullopt);
        // From the usage limit on, the microphone step has already passed when the failure comes,
        // so the session has to stop the capture again.
        QVERIFY(!p.mic->capturando);
    }

    // A close by the server puts the session to sleep instead of ending it: the speaker is
    // silenced, the note says "caiu" and encerrada stays false.
    void servidorFechaEDorme() {
        PalcoDeVoz p;
        p.pronto();
        p.falante->chamadas.clear();
        p.voz.fechar(0, 1001);
        QVERIFY(esperarAte([&] { return p.sessao->estado == EstadoVoz::dormindo; }));
        QCOMPARE(p.sessao->nota, std::optional(u"caiu"_s));
        QCOMPARE(p.falante->chamadas, QStringList{u"calar"_s});
        QVERIFY(!p.sessao->pronto);
        QVERIFY(!p.sessao->encerrada);
    }

    // Ending from the app's side leads to desligado, whereas failures and the service's endings
    // lead to encerrado. Both audio devices are released, and a later start does not reopen.
    void encerrarEDispose() {
        PalcoDeVoz p;
        p.pronto();
        aguardar(p.sessao->encerrar());
        QCOMPARE(p.sessao->estado, EstadoVoz::desligado);
        QVERIFY(p.mic->descartado);
        QVERIFY(p.falante->descartado);
        QVERIFY(esperarAte([&] { return p.voz.conexao(0).fechada; }));
        QCOMPARE(p.voz.conexao(0).codigoDeFechamento, std::optional(1000));
        aguardar(p.sessao->iniciar());
        QCOMPARE(p.sessao->estado, EstadoVoz::desligado);
        QCOMPARE(p.aberturas(), 1);

        // After dispose, even a call that would change the microphone must not notify listeners.
        const int antes = p.notificacoes;
        p.sessao->dispose();
        p.sessao->alternarMic();
        QCOMPARE(p.notificacoes, antes);
    }

    // The session is ended while the open reply is still pending. When the reply arrives, it must
    // neither open a socket nor report an error.
    void encerrarDuranteAAberturaSaiQuieto() {
        PalcoDeVoz p;
        p.servico.rota("POST", u"/api/voz.php"_s, [&p](const PedidoRecebido&) {
            RespostaFalsa r = RespostaFalsa::json({{u"ws"_s, p.endereco}});
            r.atrasoMs = 300;
            return r;
        });
        // Run detached, because waiting for the start here would last until the reply and leave no
        // moment to end the session in between.
        rodarSolto(p.sessao->iniciar(), u"teste"_s);
        QVERIFY(esperarAte([&] { return p.aberturas() == 1; }));
        aguardar(p.sessao->encerrar());
        // Twice the 300 ms delay of the reply, so the late answer has had time to arrive before
        // the checks.
        QTest::qWait(600);
        QCOMPARE(p.voz.conexoes(), 0);
        QCOMPARE(p.sessao->estado, EstadoVoz::desligado);
        QCOMPARE(p.sessao->erro, std::nullopt);
    }

    void encerrarDuranteAConexaoFechaOSocket() {
        AmbienteTeste amb;
        ServidorDeVozFalso voz;
        auto m = std::make_unique<MicrofoneFalso>();
        auto f = std::make_unique<AltoFalanteFalso>();
        // The open function has to exist before the session it will end, so it captures this
        // pointer by reference and the pointer is filled in after construction.
        SessaoVoz* alvo = nullptr;
        const QString endereco = voz.url().toString();
        // The session is ended right after the open reply, while its socket connects.
        SessaoVoz sessao(
            [&alvo, endereco]() -> QCoro::Task<AberturaVoz> {
                AberturaVoz a;
                a.ws = endereco;
                // The zero timer fires from the event loop, after this reply has been returned.
                // Ending the session directly here would test the pending opening again, not the
                // connecting socket.
                QTimer::singleShot(0, alvo, [&alvo] { rodarSolto(alvo->encerrar(), u"teste"_s); });
                co_return a;
            },
            std::move(m), std::move(f));
        alvo = &sessao;
        aguardar(sessao.iniciar());
        QVERIFY(esperarAte([&] { return voz.conexoes() == 1 && voz.conexao(0).fechada; }));
        QCOMPARE(voz.conexao(0).codigoDeFechamento, std::optional(1000));
        // The server did accept the connection, yet no setup may be sent for a session that is
        // already over.
        QVERIFY(voz.conexao(0).recebidos.isEmpty());
        QCOMPARE(sessao.estado, EstadoVoz::desligado);
        QCOMPARE(sessao.erro, std::nullopt);
    }

    void niveis() {
        PalcoDeVoz p;
        p.pronto();
        p.falante->nivelAgora = 0.37;
        QCOMPARE(p.sessao->nivelOrvi(), 0.37);
        QCOMPARE(p.sessao->nivelVoce(), 0.0); // gate closed
        p.mic->falar(barulhoAlto(12));
        QVERIFY(p.sessao->portao().aberto());
        // The smoothed level is scaled by 12 and capped at 1: 0.05 would show as 0.6, while 0.1
        // would give 1.2 and show as 1.
        QCOMPARE(p.sessao->nivelVoce(), std::min(1.0, 12 * p.sessao->portao().suavizado()));
        QVERIFY(p.sessao->nivelVoce() > 0);
        // Switching the microphone off brings the level to 0 at once, although the gate was open a
        // moment before.
        p.sessao->alternarMic();
        QVERIFY(!p.sessao->micLigado);
        QCOMPARE(p.sessao->nivelVoce(), 0.0);
    }

    void aberturaVozDoJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("resumo"); // ws|voz|milli, or "formato"
        QTest::newRow("full") << QJsonDocument(QJsonObject{{u"ws"_s, u"wss://x/y"_s},
                                                           {u"voz_padrao"_s, u"Kore"_s},
                                                           {u"vozes"_s, QJsonArray{u"Kore"_s}},
                                                           {u"sessao_max_s"_s, 600},
                                                           {u"milli_por_credito"_s, 250.9}})
                                     .toJson()
                              << u"wss://x/y|Kore|250"_s;
        // Missing fields are allowed and take defaults: an empty address, the voice Fenrir and 100
        // milli per credit.
        QTest::newRow("empty") << QByteArray("{}") << u"|Fenrir|100"_s;
        // A field that is present with the wrong type is refused, not replaced by its default. The
        // same goes for a number sent as a string in the next row.
        QTest::newRow("vozes not a list") << QByteArray(R"({"vozes": "Kore"})") << u"formato"_s;
        QTest::newRow("sessao_max_s not a number")
            << QByteArray(R"({"sessao_max_s": "600"})") << u"formato"_s;
    }
    void aberturaVozDoJson() {
        QFETCH(QByteArray, json);
        QFETCH(QString, resumo);
        QString obtido;
        // Only a format error turns into "formato"; another exception would escape and fail the
        // test. In the "full" row the rate 250.9 is cut to 250.
        try {
            const AberturaVoz a = AberturaVoz::doJson(objetoJson(json));
            obtido = u"%1|%2|%3"_s.arg(a.ws, a.voz).arg(a.milliPorCredito);
        } catch (const ErroFormato&) {
            obtido = u"formato"_s;
        }
        QCOMPARE(obtido, resumo);
        QCOMPARE(FalhaAoAbrir(u"limite"_s).texto(), u"FalhaAoAbrir(limite)"_s);
    }
};

// Runs with a core application and no GUI, which still provides the event loop that the sockets
// and timers need.
QTEST_GUILESS_MAIN(TestSessaoVoz)
#include "test_sessao_voz.moc"
