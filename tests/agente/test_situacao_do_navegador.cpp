// The application's side of the browser bridge against a small scripted bridge on loopback:
// the address file, the two-line exchange, the stale-address check and what each answer
// becomes.
#include "agente/navegador/navegador.h"
#include "base/costuras.h"
#include "nucleo/analytics.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What the scripted bridge does with one received line.
struct Resposta {
    QByteArray linha; // written as it is (a line feed is added)
    // `calar` leaves the socket open without a word, so the client has to run into its own time
    // limit; `fechar` disconnects, which the client can notice at once.
    enum class Acao { responder, calar, fechar } acao = Acao::responder;

    static Resposta de(const QByteArray& json) { return {json, Acao::responder}; }
    static Resposta calar() { return {{}, Acao::calar}; }
    static Resposta fechar() { return {{}, Acao::fechar}; }
};

// A bridge on an ephemeral loopback port. `roteiro` answers each line: the connection's
// number (from 1), the line's number in it (from 1) and the line.
class PonteFalsa : public QObject {
public:
    using Roteiro = std::function<Resposta(int conexao, int linha, const QByteArray& recebida)>;

    // `listen` without a port lets the system pick a free one, so `porta()` is meaningful as soon
    // as the constructor ends. The loop drains the pending queue because one signal may stand for
    // several waiting connections.
    explicit PonteFalsa(Roteiro roteiro) : m_roteiro(std::move(roteiro)) {
        m_servidor.listen(QHostAddress::LocalHost);
        connect(&m_servidor, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_servidor.nextPendingConnection())
                atender(s, ++conexoes);
        });
    }
    quint16 porta() const { return m_servidor.serverPort(); }

    // Counted on accept, so a client that connects and sends nothing still shows up here.
    int conexoes = 0;
    QList<QByteArray> recebidas; // every line received, in order

private:
    void atender(QTcpSocket* s, int conexao) {
        // Sockets from `nextPendingConnection` belong to the server; this one moves to the bridge
        // and stays alive until the bridge is destroyed, even after it disconnects.
        s->setParent(this);
        // The handler outlives this call and keeps counting across signals, so the counter sits on
        // the heap and is held by the lambda.
        auto linhas = std::make_shared<int>(0);
        connect(s, &QTcpSocket::readyRead, this, [this, s, conexao, linhas] {
            // One `readyRead` may bring several lines or only part of one. A partial line stays in
            // the socket's buffer until its line feed arrives.
            while (s->canReadLine()) {
                // `canReadLine` held, so the last byte is the line feed and cutting one byte is
                // enough. A carriage return would remain and show up in `recebidas`.
                const QByteArray linha = s->readLine().chopped(1);
                recebidas << linha;
                const Resposta r = m_roteiro(conexao, ++*linhas, linha);
                if (r.acao == Resposta::Acao::fechar) {
                    s->disconnectFromHost();
                    return;
                }
                if (r.acao == Resposta::Acao::responder)
                    s->write(r.linha + '\n');
            }
        });
    }

    QTcpServer m_servidor;
    Roteiro m_roteiro;
};

const QByteArray kToken = "tok-123";

// A bridge that takes the handshake with our token and answers the command with `resposta`.
PonteFalsa::Roteiro comando(Resposta resposta) {
    // `resposta` is captured by value because the returned function is called long after `comando`
    // has ended.
    return [resposta](int, int linha, const QByteArray& recebida) {
        if (linha == 1)
            return QJsonDocument::fromJson(recebida)[u"token"_s] == QString::fromLatin1(kToken)
                       ? Resposta::de(R"({"id":1,"ok":true})")
                       : Resposta::de(R"({"id":1,"ok":false,"erro":"token"})");
        // Reached for whatever follows the handshake, without looking at which command it is.
        return resposta;
    };
}

// `extensao` is spliced in as raw bytes, not built through a JSON object, so a row can send broken
// UTF-8 or an oversized value. `estado("{}")` gives a connected extension with no details.
QByteArray estado(const QByteArray& extensao) {
    return R"({"id":2,"ok":true,"resultado":{"conectado":true,"extensao":)" + extensao + "}}";
}

// Flattens the struct into one string so a failed comparison shows the whole state. The bool
// prints as 0 or 1 and an absent time as "-", for example "pausado seguir=0 seguiuEm=-".
QString descrever(const SituacaoDoNavegador& s) {
    const QString nome = s.estado == EstadoChrome::ligado    ? u"ligado"_s
                         : s.estado == EstadoChrome::pausado ? u"pausado"_s
                                                             : u"semExtensao"_s;
    return u"%1 seguir=%2 seguiuEm=%3"_s.arg(nome).arg(s.seguir).arg(
        s.seguiuEm ? QString::number(*s.seguiuEm) : u"-"_s);
}

// Writes the bytes untouched, which lets tests put contents in the address file that are not an
// address at all.
void anunciar(const QByteArray& conteudo) {
    escreverArquivo(Navegador::arquivoDoEndereco(), conteudo);
}

// For port 5000 the file holds {"porta":5000,"token":"tok-123"}. The token is not escaped, so it
// must not contain quotes or backslashes.
void anunciar(quint16 porta, const QByteArray& token = kToken) {
    anunciar(R"({"porta":)" + QByteArray::number(porta) + R"(,"token":")" + token + "\"}");
}

// The analytics events queued so far, by name.
QStringList eventos() {
    QStringList nomes;
    // The queue is stored as JSON text. Text that is empty or does not parse becomes an empty
    // array, and so an empty list of names.
    const QJsonArray fila =
        QJsonDocument::fromJson(Guardar::texto(u"analytics_fila"_s).toUtf8()).array();
    for (const QJsonValue& v : fila)
        nomes << v[u"nome"_s].toString() + u' ' +
                     QString::fromUtf8(
                         QJsonDocument(v[u"props"_s].toObject()).toJson(QJsonDocument::Compact));
    return nomes;
}

} // namespace

class TestSituacaoDoNavegador : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    // First: the first state of the run always sends its event.
    void mudancasDeEstadoViramEventos();
    void situacao_data();
    void situacao();
    void semArquivoNaoConecta();
    void portaMortaApagaOArquivo();
    void ponteCaladaApagaDepoisDaConferencia();
    void novoAnuncioDuranteAConferenciaFica();
    void mensagensNoFio();
    void marcar_data();
    void marcar();
    void definirSeguir_data();
    void definirSeguir();

private:
    std::unique_ptr<AmbienteTeste> m_amb;
};

// Runs before each data row too. The short limits keep the silent-bridge cases to fractions of a
// second, and they must be set before a test makes its first query.
void TestSituacaoDoNavegador::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    costuras().limiteDaPonte = 400ms;
    costuras().limiteDaConferenciaDaPonte = 300ms;
    Guardar::fechar();
    Analytics::fechar();
}

// The analytics and the store are closed while the test environment still exists; it is released
// last.
void TestSituacaoDoNavegador::cleanup() {
    Analytics::fechar();
    Guardar::fechar();
    m_amb.reset();
}

// Four queries are expected to leave three events: the repeated `ligado` adds none, while the move
// to `pausado` reports `extensao_ligada` again.
void TestSituacaoDoNavegador::mudancasDeEstadoViramEventos() {
    const QByteArray ligado = R"({"pausado":false,"versao":"1.0.0"})";
    const QByteArray pausado = R"({"pausado":true,"versao":"1.0.0"})";
    QList<QByteArray> respostas{R"({"id":2,"ok":false,"erro":"sem_extensao"})", estado(ligado),
                                estado(ligado), estado(pausado)};
    // Accepts any token. Each command uses up one answer, so the list must hold as many as there
    // are queries; a connection that sends only its handshake takes none.
    PonteFalsa ponte([&](int, int linha, const QByteArray&) {
        return linha == 1 ? Resposta::de(R"({"ok":true})") : Resposta::de(respostas.takeFirst());
    });
    anunciar(ponte.porta());
    // Each query is awaited before the next starts, which ties the answers to the queries in list
    // order.
    for (int i = 0; i < 4; ++i)
        aguardar(Navegador::situacao());
    QCOMPARE(eventos(), (QStringList{u"extensao_desligada {}"_s,
                                     uR"(extensao_ligada {"versao_extensao":"1.0.0"})"_s,
                                     uR"(extensao_ligada {"versao_extensao":"1.0.0"})"_s}));
}

void TestSituacaoDoNavegador::situacao_data() {
    // The rows feed `situacao()`. `arquivoFica` is true throughout because this bridge accepts the
    // handshake, and a bad answer to the command alone does not condemn the address.
    QTest::addColumn<QByteArray>("resposta"); // the bridge's answer to "estado"
    QTest::addColumn<QString>("esperado");
    QTest::addColumn<bool>("arquivoFica");

    QTest::newRow("ligado")
        << estado(R"({"pausado":false,"seguir":true,"seguiuEm":1700000000123,"versao":"1.0.0"})")
        << u"ligado seguir=1 seguiuEm=1700000000123"_s << true;
    QTest::newRow("pausado") << estado(R"({"pausado":true,"seguir":false})")
                             << u"pausado seguir=0 seguiuEm=-"_s << true;
    // Only a JSON boolean pauses: the text "true" reads as not paused, hence `ligado`.
    QTest::newRow("pausado em texto")
        << estado(R"({"pausado":"true"})") << u"ligado seguir=0 seguiuEm=-"_s << true;
    // Two conversions in one row: the number 1 is not a boolean, so `seguir` is 0, and the
    // fraction .9 is dropped rather than rounded up.
    QTest::newRow("seguiuEm fracionario") << estado(R"({"seguir":1,"seguiuEm":1700000000123.9})")
                                          << u"ligado seguir=0 seguiuEm=1700000000123"_s << true;
    // Zero and negative times count as no time, so the optional stays empty.
    QTest::newRow("seguiuEm zero")
        << estado(R"({"seguiuEm":0})") << u"ligado seguir=0 seguiuEm=-"_s << true;
    QTest::newRow("seguiuEm negativo")
        << estado(R"({"seguiuEm":-5})") << u"ligado seguir=0 seguiuEm=-"_s << true;
    QTest::newRow("seguiuEm texto")
        << estado(R"({"seguiuEm":"1700000000123"})") << u"ligado seguir=0 seguiuEm=-"_s << true;
    // 1e300 is a valid JSON number but far beyond a 64-bit integer; it has to be discarded before
    // conversion.
    QTest::newRow("seguiuEm enorme")
        << estado(R"({"seguiuEm":1e300})") << u"ligado seguir=0 seguiuEm=-"_s << true;
    QTest::newRow("sem extensao conectada")
        << QByteArray(R"({"id":2,"ok":true,"resultado":{"conectado":false}})")
        << u"semExtensao seguir=0 seguiuEm=-"_s << true;
    // `conectado` being true is not enough; without an object in `extensao` the state is
    // `semExtensao`.
    QTest::newRow("extensao que nao e objeto")
        << QByteArray(R"({"ok":true,"resultado":{"conectado":true,"extensao":[1]}})")
        << u"semExtensao seguir=0 seguiuEm=-"_s << true;
    QTest::newRow("resultado que nao e objeto") << QByteArray(R"({"ok":true,"resultado":7})")
                                                << u"semExtensao seguir=0 seguiuEm=-"_s << true;
    // The check's handshake succeeds: a live bridge without an extension keeps its file.
    QTest::newRow("sem_extensao") << QByteArray(R"({"id":2,"ok":false,"erro":"sem_extensao"})")
                                  << u"semExtensao seguir=0 seguiuEm=-"_s << true;
    QTest::newRow("outro erro") << QByteArray(R"({"id":2,"ok":false,"erro":"tempo_esgotado"})")
                                << u"semExtensao seguir=0 seguiuEm=-"_s << true;
    QTest::newRow("linha que nao e json")
        << QByteArray("ok") << u"semExtensao seguir=0 seguiuEm=-"_s << true;
    QTest::newRow("linha que e lista")
        << QByteArray("[1]") << u"semExtensao seguir=0 seguiuEm=-"_s << true;
    // Without the two bad bytes this would read as `ligado`. The expected result shows that the
    // whole line is rejected, not just the version text.
    QTest::newRow("utf8 invalido")
        << estado("{\"versao\":\"\xff\xfe\"}") << u"semExtensao seguir=0 seguiuEm=-"_s << true;
    // The version alone is as long as the limit, so the JSON around it pushes the line past it.
    QTest::newRow("linha longa demais") << estado(R"({"pausado":false,"versao":")" +
                                                  QByteArray(Navegador::limiteDaLinha, 'v') + "\"}")
                                        << u"semExtensao seguir=0 seguiuEm=-"_s << true;
}

void TestSituacaoDoNavegador::situacao() {
    QFETCH(QByteArray, resposta);
    QFETCH(QString, esperado);
    QFETCH(bool, arquivoFica);
    PonteFalsa ponte(comando(Resposta::de(resposta)));
    anunciar(ponte.porta());
    QCOMPARE(descrever(aguardar(Navegador::situacao())), esperado);
    QCOMPARE(QFileInfo::exists(Navegador::arquivoDoEndereco()), arquivoFica);
    // The same bridge answers these two further queries identically, so the short form must agree
    // with the full one. The file is examined before them, while only one query has run.
    QCOMPARE(aguardar(Navegador::estado()), aguardar(Navegador::situacao()).estado);
}

void TestSituacaoDoNavegador::semArquivoNaoConecta() {
    // This bridge would yield `ligado` if reached, so `semExtensao` together with zero connections
    // shows that nothing was tried without an address.
    PonteFalsa ponte(comando(Resposta::de(estado("{}"))));
    QCOMPARE(descrever(aguardar(Navegador::situacao())), u"semExtensao seguir=0 seguiuEm=-"_s);
    QCOMPARE(ponte.conexoes, 0);

    // A file that is not an address is not ours to judge: it stays.
    for (const QByteArray& conteudo :
         {QByteArray("não é json"), QByteArray("[1]"), QByteArray(R"({"porta":"1234"})"),
          QByteArray(R"({"token":"x"})")}) {
        anunciar(conteudo);
        QCOMPARE(aguardar(Navegador::estado()), EstadoChrome::semExtensao);
        // Compares the bytes, so rewriting the file would fail here just as deleting it would.
        QCOMPARE(lerArquivo(Navegador::arquivoDoEndereco()), conteudo);
    }
    QCOMPARE(ponte.conexoes, 0);

    // A fractional port is truncated.
    anunciar(R"({"porta":)" + QByteArray::number(ponte.porta()) + R"(.7,"token":"tok-123"})");
    // With port 5000 the file says 5000.7; `ligado` can only come from having reached this bridge
    // on 5000.
    QCOMPARE(aguardar(Navegador::estado()), EstadoChrome::ligado);
}

void TestSituacaoDoNavegador::portaMortaApagaOArquivo() {
    quint16 porta = 0;
    {
        // Borrows a port the system has just handed out and closes the listener at the end of the
        // block, leaving a number where nobody listens.
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost));
        porta = s.serverPort();
    }
    anunciar(porta);
    QCOMPARE(aguardar(Navegador::estado()), EstadoChrome::semExtensao);
    QVERIFY(!QFileInfo::exists(Navegador::arquivoDoEndereco()));

    // A port that no TCP port can be is just as dead.
    anunciar(R"({"porta":70000,"token":"tok-123"})");
    // 70000 is above 65535. Cut to 16 bits it would become 4464, a real port that may belong to
    // something else.
    QCOMPARE(aguardar(Navegador::estado()), EstadoChrome::semExtensao);
    QVERIFY(!QFileInfo::exists(Navegador::arquivoDoEndereco()));
}

void TestSituacaoDoNavegador::ponteCaladaApagaDepoisDaConferencia() {
    struct Caso {
        const char* nome;
        PonteFalsa::Roteiro roteiro;
        int conexoes; // the exchange, and the check's
    };
    const QList<Caso> casos{
        {"nunca responde", [](int, int, const QByteArray&) { return Resposta::calar(); }, 2},
        {"fecha na apresentacao", [](int, int, const QByteArray&) { return Resposta::fechar(); },
         2},
        {"token recusado", comando(Resposta::de("{}")), 2},
        // The handshake of the check succeeds: the bridge is alive and keeps its file.
        {"cala no comando", comando(Resposta::calar()), 2},
        {"fecha no comando", comando(Resposta::fechar()), 2},
    };
    for (const Caso& c : casos) {
        PonteFalsa ponte(c.roteiro);
        // The expectation comes from the row's name: "comando" marks the rows whose handshake
        // works. Renaming a row can change what it checks.
        const bool vivo = QByteArray(c.nome).contains("comando");
        anunciar(ponte.porta(), QByteArray(c.nome) == "token recusado" ? "outro" : kToken);
        QCOMPARE(aguardar(Navegador::situacao()), SituacaoDoNavegador{});
        QVERIFY2(QFileInfo::exists(Navegador::arquivoDoEndereco()) == vivo, c.nome);
        QVERIFY2(ponte.conexoes == c.conexoes,
                 qPrintable(
                     u"%1: %2 connections"_s.arg(QString::fromLatin1(c.nome)).arg(ponte.conexoes)));
    }
}

void TestSituacaoDoNavegador::novoAnuncioDuranteAConferenciaFica() {
    // The bridge that goes silent is replaced while its address is being checked.
    const QByteArray novo = R"({"porta":1,"token":"do novo"})";
    // The second connection is the check. The new address is written during it and the bridge then
    // stays silent, so the check fails for an address the file no longer holds.
    PonteFalsa ponte([&](int conexao, int, const QByteArray&) {
        if (conexao == 2)
            anunciar(novo);
        return Resposta::calar();
    });
    anunciar(ponte.porta());
    QCOMPARE(aguardar(Navegador::estado()), EstadoChrome::semExtensao);
    QCOMPARE(ponte.conexoes, 2);
    // The failed check must not delete the newer announcement, whose bytes have to survive intact.
    QCOMPARE(lerArquivo(Navegador::arquivoDoEndereco()), novo);
}

void TestSituacaoDoNavegador::mensagensNoFio() {
    // One answer serves the three commands: it has a group, but neither `seguir` nor `conectado`,
    // hence the different results below.
    PonteFalsa ponte(comando(Resposta::de(R"({"ok":true,"resultado":{"grupo":3}})")));
    // The token goes back as the file gives it, whatever its JSON type.
    anunciar(R"({"porta":)" + QByteArray::number(ponte.porta()) + R"(,"token":{"b":[1,"x"]}})");
    // The bridge compares with a string, so an object token is refused and `marcar` ends in false.
    QCOMPARE(aguardar(Navegador::marcar()), false); // the token is refused
    QCOMPARE(ponte.recebidas.first(), R"({"id":1,"token":{"b":[1,"x"]}})");
    anunciar(ponte.porta());
    // Drops the lines of the refused attempt so that the list below starts at the first accepted
    // handshake.
    ponte.recebidas.clear();
    QCOMPARE(aguardar(Navegador::marcar()), true);
    QCOMPARE(aguardar(Navegador::definirSeguir(false)), std::nullopt);
    QCOMPARE(aguardar(Navegador::situacao()), SituacaoDoNavegador{});
    // Each command is preceded by its own handshake. The comparison is byte by byte, so key order
    // and the lack of spaces are fixed too. An address check would appear as an extra line with id
    // 1; an answer with `ok` true causes none.
    QCOMPARE(
        ponte.recebidas,
        (QList<QByteArray>{
            R"({"id":1,"token":"tok-123"})", R"({"id":2,"cmd":"marcar","args":{"pronto":true}})",
            R"({"id":1,"token":"tok-123"})", R"({"id":2,"cmd":"seguir","args":{"ligado":false}})",
            R"({"id":1,"token":"tok-123"})", R"({"id":2,"cmd":"estado","args":{}})"}));
}

void TestSituacaoDoNavegador::marcar_data() {
    QTest::addColumn<QByteArray>("resposta");
    QTest::addColumn<bool>("esperado");
    // A null group and a missing one both mean that nothing was marked, even though `ok` is true.
    QTest::newRow("grupo nulo") << QByteArray(R"({"ok":true,"resultado":{"grupo":null}})") << false;
    QTest::newRow("grupo 7") << QByteArray(R"({"ok":true,"resultado":{"grupo":7}})") << true;
    QTest::newRow("sem grupo") << QByteArray(R"({"ok":true,"resultado":{}})") << false;
    QTest::newRow("recusado") << QByteArray(R"({"ok":false,"erro":"pausado"})") << false;
}

void TestSituacaoDoNavegador::marcar() {
    QFETCH(QByteArray, resposta);
    QFETCH(bool, esperado);
    PonteFalsa ponte(comando(Resposta::de(resposta)));
    anunciar(ponte.porta());
    QCOMPARE(aguardar(Navegador::marcar()), esperado);
}

void TestSituacaoDoNavegador::definirSeguir_data() {
    QTest::addColumn<QByteArray>("resposta");
    // Three outcomes: on, off, and empty when the answer gives no usable value. A refusal must not
    // look like "off".
    QTest::addColumn<std::optional<bool>>("esperado");
    QTest::newRow("ligado") << QByteArray(R"({"ok":true,"resultado":{"seguir":true}})")
                            << std::optional(true);
    QTest::newRow("desligado") << QByteArray(R"({"ok":true,"resultado":{"seguir":false}})")
                               << std::optional(false);
    // As with `pausado`, text is not taken for a boolean; here the result is empty rather than
    // false.
    QTest::newRow("em texto") << QByteArray(R"({"ok":true,"resultado":{"seguir":"true"}})")
                              << std::optional<bool>();
    QTest::newRow("recusado") << QByteArray(R"({"ok":false,"erro":"argumento_invalido"})")
                              << std::optional<bool>();
}

void TestSituacaoDoNavegador::definirSeguir() {
    QFETCH(QByteArray, resposta);
    QFETCH(std::optional<bool>, esperado);
    PonteFalsa ponte(comando(Resposta::de(resposta)));
    anunciar(ponte.porta());
    // The request is always to turn on, yet the "desligado" row expects false: the result is what
    // the bridge reports, not an echo of the argument.
    QCOMPARE(aguardar(Navegador::definirSeguir(true)), esperado);
}

// Runs on a `QCoreApplication`: the sockets need an event loop, but no window system is required.
QTEST_GUILESS_MAIN(TestSituacaoDoNavegador)
#include "test_situacao_do_navegador.moc"
