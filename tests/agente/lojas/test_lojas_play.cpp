// ctest-labels: lojas
#include "agente/lojas/lojas.h"
#include "base/relogio.h"
#include "fakes/play_falsa.h"
#include "nucleo/cofre.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(FaixaPlay)

namespace {

const QString kEmail = u"envio@projeto-teste.iam.gserviceaccount.com"_s;
const QString kPacote = u"com.exemplo.loja"_s;
const QDateTime kInstante(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

// Holds either outcome of an upload, so a test can check success and failure alike: a thrown
// ErroLoja fills codigo and detalhe and leaves versionCode at -1.
struct Desfecho {
    QString codigo = u"-"_s; // "-" when nothing was thrown
    QString detalhe;
    qint64 versionCode = -1;
};

// Bytes that no test could take for anything else.
QByteArray bytesAleatorios(qsizetype n) {
    // The buffer starts uninitialised and is filled in 32-bit words, so n must be a multiple of 4
    // for every byte to be written. The 8 MiB bundle takes 2,097,152 words.
    QByteArray r(n, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(r.data()), n / 4);
    return r;
}

// Every 24-character run of the key's Base64 body: none may show up in a detail or the log.
QStringList pedacosDaChave(const QByteArray& pem) {
    QStringList r;
    // Skips the BEGIN line and joins the next three lines of the PEM, so line breaks do not
    // interrupt the pieces.
    const QByteArray corpo = pem.split('\n').mid(1, 3).join();
    // Windows start every 12 characters and overlap by half, so any leaked stretch of 35
    // characters from these lines holds at least one whole window. With 64-character lines the
    // body has 192 characters, giving starts 0, 12, up to 168: 15 pieces.
    for (qsizetype i = 0; i + 24 <= corpo.size(); i += 12)
        r << QString::fromLatin1(corpo.mid(i, 24));
    return r;
}

} // namespace

// The keys, the account and the bundle bytes are made once and shared by the tests, while the
// environment, the fake and the progress list are renewed by init. Tests may therefore alter the
// fake, the stored account or the bundle file without affecting the next row.
class TestLojasPlay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void caminhoDoEnvio_data();
    void caminhoDoEnvio();
    void assercaoERenovacao();
    void idDaEdicaoEscapado();
    void statusDaPlay_data();
    void statusDaPlay();
    void antesDaRede_data();
    void antesDaRede();
    void contaInutilizavel_data();
    void contaInutilizavel();
    void conexaoParada();
    void raizForaDoLoopback();

private:
    void guardarConta(const QByteArray& texto) {
        aguardar(Cofre::gravar(u"play_service_account"_s, QString::fromUtf8(texto)));
    }
    // Waits for the upload and converts only ErroLoja; another exception type would escape to the
    // test. Progress texts add up in m_progresso, which init clears, so a test calling this twice
    // would see both runs.
    Desfecho enviar(FaixaPlay faixa = FaixaPlay::fechada,
                    const std::function<void(const QString&)>& aoAvisar = {}) {
        Desfecho d;
        try {
            d.versionCode = aguardar(Lojas::enviarParaPlay(
                [&](const QString& t) {
                    // The text is recorded before the hook runs, and the hook runs inside the
                    // progress call itself, so it can change the clock before the upload goes on
                    // to its next step.
                    m_progresso << t;
                    if (aoAvisar)
                        aoAvisar(t);
                },
                m_aab, faixa, kPacote));
        } catch (const ErroLoja& e) {
            d.codigo = e.codigo();
            d.detalhe = e.detalhe();
        }
        return d;
    }
    // Reads the log from the current environment's support folder, so it must be called before
    // cleanup drops m_amb.
    QString log() const {
        return QString::fromUtf8(lerArquivo(m_amb->suporte() + u"/motor.log"_s));
    }

    ChavesDeTeste m_chaves;
    QByteArray m_conta;
    std::unique_ptr<AmbienteTeste> m_amb;
    std::unique_ptr<PlayFalsa> m_play;
    QString m_aab;
    QByteArray m_bytesDoAab;
    QStringList m_progresso;
};

void TestLojasPlay::initTestCase() {
    // One key pair serves both sides: the private half goes into the account that signs
    // assertions, the public half into the fake that verifies them.
    m_chaves = ChavesDeTeste::rsa();
    m_conta = contaDeServicoDeTeste(kEmail, m_chaves.privada);
    m_bytesDoAab = bytesAleatorios(8 * 1024 * 1024);
}

// The environment must exist first, because the bundle path comes from its root and the account is
// stored while it is active. The fake has to exist before its addresses can be put in costuras().
void TestLojasPlay::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    m_play = std::make_unique<PlayFalsa>(m_chaves.publica);
    costuras().raizDaPlay = m_play->raiz();
    costuras().tokenDaPlay = m_play->enderecoDoToken();
    Relogio::fixar(kInstante);
    m_aab = m_amb->raiz() + u"/projeto/build/app/outputs/bundle/release/app-release.aab"_s;
    escreverArquivo(m_aab, m_bytesDoAab);
    guardarConta(m_conta);
    m_progresso.clear();
}

void TestLojasPlay::cleanup() {
    // Releases the fixed clock, then drops the fake before the environment, the reverse of the
    // order in init.
    Relogio::soltar();
    m_play.reset();
    m_amb.reset();
}

// Pairs each FaixaPlay value with the track name expected in the URL and in the request body.
void TestLojasPlay::caminhoDoEnvio_data() {
    QTest::addColumn<FaixaPlay>("faixa");
    QTest::addColumn<QString>("trilha");
    QTest::newRow("interna") << FaixaPlay::interna << u"internal"_s;
    QTest::newRow("fechada") << FaixaPlay::fechada << u"alpha"_s;
    QTest::newRow("aberta") << FaixaPlay::aberta << u"beta"_s;
    QTest::newRow("producao") << FaixaPlay::producao << u"production"_s;
}

void TestLojasPlay::caminhoDoEnvio() {
    QFETCH(FaixaPlay, faixa);
    QFETCH(QString, trilha);

    const Desfecho d = enviar(faixa);
    QCOMPARE(d.codigo, u"-"_s);
    QCOMPARE(d.versionCode, qint64(42));
    // The token fetch has no progress message of its own: four messages cover five recorded
    // stages.
    QCOMPARE(m_progresso, (QStringList{u"abrindo a edição"_s, u"enviando o pacote"_s,
                                       u"colocando na faixa"_s, u"confirmando"_s}));
    // Confirms the stages before pedidos() is indexed below. Token grants appear in ordem() but
    // not in pedidos(), so p[0] is the opening of the edit and p[3] the commit.
    QCOMPARE(m_play->ordem(),
             (QStringList{u"token"_s, u"edicao"_s, u"pacote"_s, u"faixa"_s, u"confirmacao"_s}));

    const QList<PedidoNaPlay>& p = m_play->pedidos();
    const QString app = u"/androidpublisher/v3/applications/com.exemplo.loja"_s;
    QCOMPARE(p[0].caminho, app + u"/edits"_s);
    // Only the bundle goes through the /upload prefix; the other three calls use the plain
    // application path.
    QCOMPARE(p[1].caminho, u"/upload"_s + app + u"/edits/edicao-1/bundles"_s);
    QCOMPARE(p[2].caminho, app + u"/edits/edicao-1/tracks/"_s + trilha);
    QCOMPARE(p[3].caminho, app + u"/edits/edicao-1:commit"_s);
    for (const PedidoNaPlay& pedido : p) {
        QCOMPARE(pedido.autorizacao, "Bearer token-1");
        const QStringList consulta = pedido.consulta.split(u'&');
        QVERIFY2(consulta.contains(u"alt=json"_s), qPrintable(pedido.consulta));
    }
    QCOMPARE(p[0].corpo, "{}");

    const PedidoNaPlay& envio = p[1];
    QVERIFY2(envio.consulta.split(u'&').contains(u"uploadType=media"_s),
             qPrintable(envio.consulta));
    QCOMPARE(envio.tipo, "application/octet-stream");
    // The declared size, the size received and the hash are checked separately, so a wrong header
    // can be told apart from truncated or altered content.
    QCOMPARE(envio.tamanhoDeclarado, qint64(m_bytesDoAab.size()));
    QCOMPARE(envio.tamanho, qint64(m_bytesDoAab.size()));
    QCOMPARE(envio.sha256.toHex(),
             QCryptographicHash::hash(m_bytesDoAab, QCryptographicHash::Sha256).toHex());

    QCOMPARE(p[2].metodo, "PUT");
    // The comparison is byte for byte, so key order and spacing count as well as meaning.
    // Serialising a QJsonObject would sort "releases" before "track" and fail here. The version
    // code 42 travels as a string, and the release is a draft on every track.
    QCOMPARE(p[2].corpo, R"({"track":")" + trilha.toLatin1() +
                             R"(","releases":[{"status":"draft","versionCodes":["42"]}]})");
}

void TestLojasPlay::assercaoERenovacao() {
    // The token lives 60 seconds and the clock stands still until the hook moves it 61 seconds, so
    // token-1 still serves the bundle while the track call needs token-2. The commit then reuses
    // token-2.
    m_play->expiraEm = 60;
    // The first token has expired by the time the track is set.
    const Desfecho d = enviar(FaixaPlay::fechada, [](const QString& t) {
        if (t == u"colocando na faixa"_s)
            Relogio::avancar(61 * 1000);
    });
    QCOMPARE(d.codigo, u"-"_s);
    QCOMPARE(m_play->ordem(), (QStringList{u"token"_s, u"edicao"_s, u"pacote"_s, u"token"_s,
                                           u"faixa"_s, u"confirmacao"_s}));
    const QList<PedidoNaPlay>& p = m_play->pedidos();
    QCOMPARE(p[1].autorizacao, "Bearer token-1");
    QCOMPARE(p[2].autorizacao, "Bearer token-2");
    QCOMPARE(p[3].autorizacao, "Bearer token-2");

    QCOMPARE(m_play->assercoes().size(), 2);
    const qint64 agora = kInstante.toSecsSinceEpoch();
    for (int i = 0; i < 2; ++i) {
        const AssercaoVista& a = m_play->assercoes()[i];
        QVERIFY(a.assinaturaValida);
        QCOMPARE(a.grantType, u"urn:ietf:params:oauth:grant-type:jwt-bearer"_s);
        QCOMPARE(a.cabecalho, (QJsonObject{{u"alg"_s, u"RS256"_s}, {u"typ"_s, u"JWT"_s}}));
        const QJsonObject& c = a.declaracoes;
        QCOMPARE(c.value(u"iss"_s).toString(), kEmail);
        QCOMPARE(c.value(u"scope"_s).toString(),
                 u"https://www.googleapis.com/auth/androidpublisher"_s);
        QCOMPARE(c.value(u"aud"_s).toString(), m_play->enderecoDoToken());
        // The issue time is set 20 seconds back from the clock. With the clock at 1709294400, the
        // first assertion has iat 1709294380 and exp 1709297980; the second, 61 seconds later, has
        // iat 1709294441.
        QCOMPARE(c.value(u"iat"_s).toInteger(), agora + 61 * i - 20);
        QCOMPARE(c.value(u"exp"_s).toInteger() - c.value(u"iat"_s).toInteger(), qint64(3600));
        // Exactly iss, scope, aud, iat and exp: adding any other claim fails the test.
        QCOMPARE(c.size(), qsizetype(5));
    }
}

void TestLojasPlay::idDaEdicaoEscapado() {
    // The slash would split the path into an extra segment and the space is not valid in a URL, so
    // both must be percent-encoded wherever the id is used.
    m_play->idDaEdicao = u"e/1 x"_s;
    const Desfecho d = enviar();
    const QList<PedidoNaPlay>& p = m_play->pedidos();
    QStringList caminhos;
    for (const PedidoNaPlay& pedido : p)
        caminhos << pedido.caminho;
    // Checked before the paths, so that a failure shows the error detail together with all the
    // paths requested.
    QVERIFY2(d.codigo == u"-"_s, qPrintable(d.detalhe + u" | "_s + caminhos.join(u' ')));
    QCOMPARE(p.size(), 4);
    // Starts at 1 because the first request creates the edit and has no id to carry yet.
    for (int i = 1; i < 4; ++i)
        QVERIFY2(p[i].caminho.contains(u"/edits/e%2F1%20x"_s) && p[i].etapa != u"?"_s,
                 qPrintable(p[i].caminho));
}

void TestLojasPlay::statusDaPlay_data() {
    QTest::addColumn<QString>("etapa");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("codigo");
    // Four stages by three statuses give 12 rows: the error code depends on the HTTP status, not
    // on the stage that failed.
    for (const QString& etapa : {u"edicao"_s, u"pacote"_s, u"faixa"_s, u"confirmacao"_s}) {
        QTest::addRow("%s %d", qPrintable(etapa), 403) << etapa << 403 << u"sem_permissao_no_app"_s;
        QTest::addRow("%s %d", qPrintable(etapa), 404) << etapa << 404 << u"app_nao_existe"_s;
        QTest::addRow("%s %d", qPrintable(etapa), 500) << etapa << 500 << u"envio_falhou"_s;
    }
    // Status 0 is a marker, not an HTTP status: the fake answers without a versionCode instead of
    // failing.
    QTest::newRow("sem versionCode") << u"pacote"_s << 0 << u"envio_falhou"_s;
}

void TestLojasPlay::statusDaPlay() {
    QFETCH(QString, etapa);
    QFETCH(int, status);
    QFETCH(QString, codigo);

    const QString mensagem = u"A Play recusou: %1"_s.arg(status);
    if (status == 0)
        m_play->versionCode.reset();
    else
        m_play->falharEm(etapa, status, mensagem);
    const Desfecho d = enviar();
    QCOMPARE(d.codigo, codigo);
    // On an HTTP failure the server's own message must reach the detail unchanged; a missing
    // versionCode has a fixed text, since there is no server message to pass on.
    QCOMPARE(d.detalhe, status == 0 ? u"a Play não devolveu o versionCode"_s : mensagem);
    // Nothing follows the failed call.
    QCOMPARE(m_play->ordem().last(), etapa);
    // A count of one shows that the failed call is not retried, even for status 500.
    QCOMPARE(m_play->ordem().count(etapa), 1);
}

// The account column has three special values: null deletes the stored account, empty stores an
// empty text, and "-" keeps the good one from init. The row lacking both account and bundle fixes
// the order of the checks: the credential comes first.
void TestLojasPlay::antesDaRede_data() {
    QTest::addColumn<QByteArray>("conta");
    QTest::addColumn<bool>("comAab");
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("detalhe");
    QTest::newRow("conta vazia") << QByteArray("") << true << u"sem_credencial"_s << u"play"_s;
    QTest::newRow("conta vazia e sem pacote")
        << QByteArray("") << false << u"sem_credencial"_s << u"play"_s;
    QTest::newRow("sem conta") << QByteArray() << true << u"sem_credencial"_s << u"play"_s;
    QTest::newRow("sem pacote") << QByteArray("-") << false << u"sem_aab"_s << QString();
}

void TestLojasPlay::antesDaRede() {
    QFETCH(QByteArray, conta);
    QFETCH(bool, comAab);
    QFETCH(QString, codigo);
    QFETCH(QString, detalhe);

    // Null must be tested first, because a null QByteArray also differs from "-" and would
    // otherwise be stored as an empty account.
    if (conta.isNull())
        aguardar(Cofre::apagar(u"play_service_account"_s));
    else if (conta != "-")
        guardarConta(conta);
    if (!comAab)
        QVERIFY(QFile::remove(m_aab));
    const Desfecho d = enviar();
    QCOMPARE(d.codigo, codigo);
    QCOMPARE(d.detalhe, detalhe);
    // An empty order means that not even a token was requested.
    QCOMPARE(m_play->ordem(), QStringList());
    QCOMPARE(m_progresso, QStringList());
}

// Qt Test calls this before init runs for the rows, so it may use what initTestCase made
// (m_chaves, m_conta) but not m_play or m_amb. Rows with 0 assertions must fail before the token
// endpoint is contacted; rows with 1 fail on its answer.
void TestLojasPlay::contaInutilizavel_data() {
    QTest::addColumn<QByteArray>("conta");
    QTest::addColumn<QByteArray>("respostaDoToken"); // empty: the fake's own
    QTest::addColumn<int>("statusDoToken");
    QTest::addColumn<QString>("endereco"); // of the token; empty: the fake's
    QTest::addColumn<QString>("detalhe");
    QTest::addColumn<int>("assercoes"); // grants the fake saw

    const ChavesDeTeste ed = ChavesDeTeste::ed25519();
    QByteArray truncado = m_chaves.privada;
    // Overwriting starts at byte 40, past the BEGIN line, so the text still opens like a PEM and
    // the damage lies in the key data.
    truncado.replace(40, 60, QByteArray(60, 'A'));
    truncado.remove(200, 300);
    // Parses the good account anew on each call, so every row differs from it in a single field;
    // an undefined value removes the field.
    auto comCampo = [this](const QString& campo, const QJsonValue& valor) {
        QJsonObject o = QJsonDocument::fromJson(m_conta).object();
        if (valor.isUndefined())
            o.remove(campo);
        else
            o.insert(campo, valor);
        return QJsonDocument(o).toJson();
    };
    const QByteArray nada;
    QTest::newRow("não é JSON") << m_chaves.privada << nada << 0 << QString() << u"JSON inválido"_s
                                << 0;
    QTest::newRow("type user") << comCampo(u"type"_s, u"user"_s) << nada << 0 << QString()
                               << u"type"_s << 0;
    QTest::newRow("sem client_email") << comCampo(u"client_email"_s, QJsonValue::Undefined) << nada
                                      << 0 << QString() << u"campo client_email"_s << 0;
    QTest::newRow("chave Ed25519") << comCampo(u"private_key"_s, QString::fromLatin1(ed.privada))
                                   << nada << 0 << QString() << u"chave"_s << 0;
    QTest::newRow("PEM estragado") << comCampo(u"private_key"_s, QString::fromLatin1(truncado))
                                   << nada << 0 << QString() << u"chave"_s << 0;
    QTest::newRow("token 400") << m_conta << QByteArray(R"({"error":"invalid_grant"})") << 400
                               << QString() << u"token recusado (400)"_s << 1;
    QTest::newRow("sem access_token")
        << m_conta << QByteArray(R"({"expires_in":3600,"token_type":"Bearer"})") << 200 << QString()
        << u"token sem access_token"_s << 1;
    // The number is right but its JSON type is not: "3600" as text must be refused, not converted.
    QTest::newRow("expires_in em texto")
        << m_conta
        << QByteArray(R"({"access_token":"t","expires_in":"3600","token_type":"Bearer"})") << 200
        << QString() << u"token sem expires_in"_s << 1;
    QTest::newRow("token_type mac")
        << m_conta << QByteArray(R"({"access_token":"t","expires_in":3600,"token_type":"mac"})")
        << 200 << QString() << u"token_type"_s << 1;
    // The address is refused before a signed assertion is sent, hence 0 grants.
    QTest::newRow("token por http fora do loopback")
        << m_conta << nada << 0 << u"http://example.org/token"_s << u"endereço do token"_s << 0;
}

void TestLojasPlay::contaInutilizavel() {
    QFETCH(QByteArray, conta);
    QFETCH(QByteArray, respostaDoToken);
    QFETCH(int, statusDoToken);
    QFETCH(QString, endereco);
    QFETCH(QString, detalhe);
    QFETCH(int, assercoes);

    guardarConta(conta);
    // An empty answer leaves the fake's normal behaviour in place, so statusDoToken is not used in
    // those rows.
    if (!respostaDoToken.isEmpty())
        m_play->respostaDoToken = std::pair{statusDoToken, respostaDoToken};
    if (!endereco.isEmpty())
        costuras().tokenDaPlay = endereco;
    const Desfecho d = enviar();
    QCOMPARE(d.codigo, u"sem_credencial"_s);
    QCOMPARE(d.detalhe, detalhe);
    QCOMPARE(m_play->assercoes().size(), assercoes);
    // Whatever is wrong with the account or token, no Play request goes out and no progress is
    // reported.
    QCOMPARE(m_play->pedidos().size(), 0);
    QCOMPARE(m_progresso, QStringList());

    const QString registro = log();
    for (const QString& pedaco : pedacosDaChave(m_chaves.privada)) {
        QVERIFY2(!d.detalhe.contains(pedaco), qPrintable(d.detalhe));
        QVERIFY2(!registro.contains(pedaco), qPrintable(registro));
    }
    // The pieces above come from the RSA key alone; this phrase also catches the PEM header of
    // another key, such as the Ed25519 one.
    QVERIFY2(!registro.contains(u"PRIVATE KEY"_s), qPrintable(registro));
}

void TestLojasPlay::conexaoParada() {
    // Takes the connection and never says a word.
    QTcpServer mudo;
    QVERIFY(mudo.listen(QHostAddress::LocalHost, 0));
    // QPointer turns null when a socket is deleted, so the check below can look at the list safely
    // whether or not the sockets still exist.
    QList<QPointer<QTcpSocket>> conexoes;
    connect(&mudo, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* s = mudo.nextPendingConnection())
            conexoes << s;
    });
    // Only the API root moves to the silent server, on a port picked by the system. The token
    // still comes from the fake, so the stall hits the opening of the edit.
    costuras().raizDaPlay = u"http://127.0.0.1:%1/"_s.arg(mudo.serverPort());
    costuras().inatividadeDaPlay = std::chrono::milliseconds(300);

    const Desfecho d = enviar();
    QCOMPARE(d.codigo, u"envio_falhou"_s);
    QVERIFY2(d.detalhe.contains(u"nenhum byte"_s), qPrintable(d.detalhe));
    QCOMPARE(m_progresso, QStringList{u"abrindo a edição"_s});
    QCOMPARE(m_play->ordem(), QStringList{u"token"_s});
    // The request was given up, not left hanging: its connection is closed.
    QVERIFY(!conexoes.isEmpty());
    // Lists the peer ports of sockets that are neither deleted nor disconnected. The closing
    // reaches this side through the event loop, so the test waits for the list to empty instead of
    // checking it once.
    auto abertas = [&] {
        QStringList r;
        for (const auto& s : conexoes)
            if (s && s->state() != QAbstractSocket::UnconnectedState)
                r << QString::number(s->peerPort());
        return r;
    };
    TV_ESPERAR(abertas().isEmpty(), 10000, u"connections still open: "_s + abertas().join(u' '));
}

void TestLojasPlay::raizForaDoLoopback() {
    // The bearer token never travels in the clear.
    costuras().raizDaPlay = u"http://example.org/"_s;
    const Desfecho d = enviar();
    QCOMPARE(d.codigo, u"envio_falhou"_s);
    QCOMPARE(d.detalhe, u"endereço recusado: example.org"_s);
    // The token is still fetched from the fake; the refusal comes when the root is about to be
    // used, and the detail names only the host.
    QCOMPARE(m_play->ordem(), QStringList{u"token"_s});
}

// Runs without a GUI application but with a core event loop, which the sockets and signals here
// depend on.
QTEST_GUILESS_MAIN(TestLojasPlay)
#include "test_lojas_play.moc"
