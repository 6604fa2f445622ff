// ctest-labels: qualidade
// The shipped preview script run with Node as the agent and the engine run it: its tool server
// over stdio (the tool list, the preview's address, the refusals, an image generated through
// the fake service's image route) and its icon and cover runs.
#include "agente/qualidade/controle_de_qualidade.h"
#include "fakes/servico_falso.h"
#include "support/ambiente_teste.h"
#include "support/cliente_mcp.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/partida_teste.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The fake's address is asked for at run time, so each test builds the image address from its own
// instance and hands it to the script in a variable.
QString imagemDe(const ServicoFalso& servico) {
    return servico.url().toString() + QString::fromLatin1(ServicoFalso::caminhoDaImagem);
}

// The -1 doubles as the result of a script that crashed or was killed, so a test that expects 0 or
// 1 fails on either.
struct Saida {
    int codigo = -1;
    QString texto;
};

// Runs the script with these arguments and variables over a clean environment, on the event
// loop (the fake service answers from this thread).
Saida rodar(const QString& script, const QStringList& argumentos,
            const QMap<QString, QString>& ambiente) {
    QProcess p;
    // Starts empty instead of copying the variables of this process, so image settings in a
    // developer's shell cannot change a result. The caller's values go in last and would replace
    // even PATH or HOME.
    QProcessEnvironment env;
    env.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
    env.insert(u"HOME"_s, QDir::homePath());
    for (auto it = ambiente.cbegin(); it != ambiente.cend(); ++it)
        env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    // Keeps the script's messages on standard error out of the text that is searched for the JSON
    // result.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(nodeDoTeste(), QStringList{script} + argumentos);
    // A blocking wait would stop the event loop that the fake service answers on: the script would
    // wait for its image and this function for the script. The loop is therefore kept turning, for
    // two minutes at most.
    if (!esperarAte([&p] { return p.state() == QProcess::NotRunning; }, 120000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    // A killed script does not count as a normal exit, so after the time limit the caller sees -1
    // and whatever was printed until then.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput())};
}

// The last line beginning with "{", read as the engine reads it.
std::optional<QJsonObject> ultimoObjeto(const QString& saida) {
    // Later matches replace earlier ones, so progress lines that are JSON themselves do no harm.
    // With no such line the text stays empty and the reader returns nothing.
    QString ultima;
    for (const QString& l : saida.split(u'\n'))
        if (l.trimmed().startsWith(u'{'))
            ultima = l.trimmed();
    return ControleDeQualidade::lerJson(ultima);
}

// Hidden files are listed too, so a temporary file left behind shows up in the exact comparisons.
// Names come sorted. A folder that does not exist gives an empty list, just like an empty one.
QStringList arquivosEm(const QString& pasta) {
    return QDir(pasta).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Two ways into the same script: ClienteMcp keeps it running as a tool server and sends it
// requests, while rodar() runs it once with arguments and returns its exit code and output. Tests
// share no state. The environment is declared before the client in each test, so the client is
// destroyed first and the folder it works in goes after it.
class TestPreviaMcp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void protocolo();
    void estadoDaPrevia();
    void capturaSemPrevia();
    void gerarImagemRecusa_data();
    void gerarImagemRecusa();
    void gerarImagemNoProjeto();
    void imagemDesligada();
    void iconeECapa();
    void configuracaoAoLado();
    void imagemRecusadaNaoGravaNada_data();
    void imagemRecusadaNaoGravaNada();
    void imagemSoDentroDoProjeto_data();
    void imagemSoDentroDoProjeto();
};

void TestPreviaMcp::initTestCase() {
    // Qt Test runs no test function when initTestCase fails or skips, so one look for Node here
    // covers the whole class.
    TV_EXIGIR(Componentes::falta(u"node"_s, u"nodejs"_s));
}

void TestPreviaMcp::protocolo() {
    AmbienteTeste amb;
    // The script is written into the test's own folder and told through QV_PROJETO which folder is
    // the project.
    ClienteMcp mcp(nodeDoTeste(), gravarPreviaMcp(amb.raiz()), {{u"QV_PROJETO"_s, amb.raiz()}});
    const std::optional<QJsonObject> inicio = mcp.iniciar();
    QVERIFY2(inicio, qPrintable(mcp.erros()));
    QCOMPARE(inicio->value(u"result"_s)[u"protocolVersion"_s].toString(), u"2025-06-18"_s);
    // A protocol version the server does not know gets an answer with one it does, not an error,
    // and the client may then decide. The empty object used when no reply comes turns a silent
    // server into a failed comparison instead of a read from an empty optional.
    const QJsonObject desconhecida =
        mcp.pedir(u"initialize"_s, {{u"protocolVersion"_s, u"1999-01-01"_s}})
            .value_or(QJsonObject());
    QCOMPARE(desconhecida.value(u"result"_s)[u"protocolVersion"_s].toString(), u"2025-11-25"_s);

    const QJsonObject lista = mcp.pedir(u"tools/list"_s).value_or(QJsonObject());
    QStringList nomes;
    // Both the names and their order are fixed, and each tool must describe its input as a JSON
    // object.
    for (const QJsonValue& f : lista.value(u"result"_s)[u"tools"_s].toArray()) {
        nomes << f[u"name"_s].toString();
        QCOMPARE(f[u"inputSchema"_s][u"type"_s].toString(), u"object"_s);
    }
    QCOMPARE(nomes, (QStringList{u"preview_status"_s, u"preview_screenshot"_s, u"gerar_imagem"_s}));

    // A reply without a result would also read as an empty object here. The last ping of this test
    // is the one that checks that a reply came.
    QCOMPARE(mcp.pedir(u"ping"_s).value_or(QJsonObject()).value(u"result"_s).toObject(),
             QJsonObject());
    // In JSON-RPC -32601 means an unknown method. An unknown tool is different: the method
    // tools/call exists but its parameters are wrong, hence -32602 below.
    QCOMPARE(mcp.pedir(u"nada/disso"_s).value_or(QJsonObject())[u"error"_s][u"code"_s].toInt(),
             -32601);
    QCOMPARE(mcp.pedir(u"tools/call"_s, {{u"name"_s, u"apagar_tudo"_s}})
                 .value_or(QJsonObject())[u"error"_s][u"code"_s]
                 .toInt(),
             -32602);
    // Nothing but JSON-RPC on its standard output, and it is still there.
    QVERIFY(mcp.pedir(u"ping"_s));
}

void TestPreviaMcp::estadoDaPrevia() {
    // The address is read at each call: the preview starts and stops under a running server.
    AmbienteTeste amb;
    // The server is given the path before there is a file, as happens when the agent starts ahead
    // of the preview.
    const QString arquivo = amb.raiz() + u"/previa.url"_s;
    ClienteMcp mcp(nodeDoTeste(), gravarPreviaMcp(amb.raiz()),
                   {{u"QV_PROJETO"_s, amb.raiz()}, {u"QV_PREVIA_URL_ARQUIVO"_s, arquivo}});
    QVERIFY(mcp.iniciar());
    ClienteMcp::Resultado r = mcp.ferramenta(u"preview_status"_s);
    // No preview is an ordinary answer to a question about its state, so the tool must not flag an
    // error. The screenshot tool, which cannot do its work without one, does flag it.
    QVERIFY2(r.respondeu && !r.erro && r.texto.contains(u"not running"_s),
             qPrintable(descrever(r)));

    escreverArquivo(arquivo, "http://127.0.0.1:5173");
    r = mcp.ferramenta(u"preview_status"_s);
    QCOMPARE(r.texto, u"The preview is running at http://127.0.0.1:5173"_s);

    // What the file holds is checked before it is used: text that is not a web address counts as
    // no preview and is not repeated to the agent.
    escreverArquivo(arquivo, "javascript:alert(1)");
    r = mcp.ferramenta(u"preview_status"_s);
    QVERIFY2(r.texto.contains(u"not running"_s), qPrintable(descrever(r)));
}

void TestPreviaMcp::capturaSemPrevia() {
    AmbienteTeste amb;
    ClienteMcp mcp(nodeDoTeste(), gravarPreviaMcp(amb.raiz()),
                   {{u"QV_PROJETO"_s, amb.raiz()},
                    {u"QV_PREVIA_URL_ARQUIVO"_s, amb.raiz() + u"/nao-existe.url"_s}});
    QVERIFY(mcp.iniciar());
    const ClienteMcp::Resultado r = mcp.ferramenta(u"preview_screenshot"_s);
    // An error result is still a reply. Asking for both separates a refusal from a server that
    // died or stayed silent.
    QVERIFY2(r.respondeu && r.erro, qPrintable(descrever(r) + mcp.erros()));
    QVERIFY2(r.texto.startsWith(u"The preview is not running"_s), qPrintable(descrever(r)));
    QVERIFY(r.pngs.isEmpty());

    // A device it does not know is refused as clearly, once there is a preview.
    escreverArquivo(amb.raiz() + u"/nao-existe.url"_s, "http://127.0.0.1:9");
    const ClienteMcp::Resultado tablet =
        mcp.ferramenta(u"preview_screenshot"_s, {{u"dispositivo"_s, u"tablet"_s}});
    QVERIFY2(tablet.erro && tablet.texto.contains(u"\"phone\" or \"desktop\""_s),
             qPrintable(descrever(tablet)));
}

void TestPreviaMcp::gerarImagemRecusa_data() {
    // The rows cover a path that climbs out, an absolute one, one that leaves through a link, two
    // that name no file, and one that stays inside but asks for another format.
    QTest::addColumn<QString>("arquivo");
    QTest::newRow("acima do projeto") << u"../x.png"_s;
    QTest::newRow("absoluto fora") << u"/tmp/x.png"_s;
    QTest::newRow("por um link") << u"fora/x.png"_s;
    QTest::newRow("sem nome") << u""_s;
    QTest::newRow("outro formato") << u"public/x.gif"_s;
    QTest::newRow("a própria pasta") << u"."_s;
}

void TestPreviaMcp::gerarImagemRecusa() {
    QFETCH(QString, arquivo);
    AmbienteTeste amb;
    ServicoFalso servico;
    servico.imitarServico();
    const QString projeto = amb.raiz() + u"/app"_s;
    QVERIFY(QDir().mkpath(projeto));
    QVERIFY(QDir().mkpath(amb.raiz() + u"/outra"_s));
    // Both the link and the folder it leads to exist, so "fora/x.png" looks like a normal path
    // inside the project. Only following the link shows that it ends in "outra".
    QVERIFY(QFile::link(amb.raiz() + u"/outra"_s, projeto + u"/fora"_s));
    ClienteMcp mcp(nodeDoTeste(), gravarPreviaMcp(amb.raiz()),
                   {{u"QV_PROJETO"_s, projeto},
                    {u"BRISVANE_IMAGEM_URL"_s, imagemDe(servico)},
                    {u"BRISVANE_IMAGEM_TOKEN"_s, u"tv_chave"_s}});
    QVERIFY(mcp.iniciar());
    const ClienteMcp::Resultado r =
        mcp.ferramenta(u"gerar_imagem"_s, {{u"prompt"_s, u"um gato"_s}, {u"arquivo"_s, arquivo}});
    QVERIFY2(r.respondeu && r.erro && r.texto.startsWith(u"Refused"_s), qPrintable(descrever(r)));
    // The refusal comes before the service is asked, so a bad path does not cost a generated
    // image.
    QCOMPARE(servico.pedidosPara(QString::fromLatin1(ServicoFalso::caminhoDaImagem)).size(), 0);
    QCOMPARE(arquivosEm(amb.raiz() + u"/outra"_s), QStringList{});
    // Seen from the project folder "app", this is where "../x.png" would have landed.
    QVERIFY(!QFileInfo::exists(amb.raiz() + u"/x.png"_s));
}

void TestPreviaMcp::gerarImagemNoProjeto() {
    AmbienteTeste amb;
    ServicoFalso servico;
    servico.imitarServico();
    const QString projeto = amb.raiz() + u"/app"_s;
    QVERIFY(QDir().mkpath(projeto));
    // The site number given here must come back as "projeto" in the body of the request. The icon
    // run further down sets none, and its body has no such key.
    ClienteMcp mcp(nodeDoTeste(), gravarPreviaMcp(amb.raiz()),
                   {{u"QV_PROJETO"_s, projeto},
                    {u"BRISVANE_IMAGEM_URL"_s, imagemDe(servico)},
                    {u"BRISVANE_IMAGEM_TOKEN"_s, u"tv_chave"_s},
                    {u"QV_PROJETO_SITE"_s, u"42"_s}});
    QVERIFY(mcp.iniciar());

    // Neither "public" nor "img" exists yet, so the tool has to create the folders. With no size
    // given, both the request and the file are 1024 by 1024.
    ClienteMcp::Resultado r =
        mcp.ferramenta(u"gerar_imagem"_s, {{u"prompt"_s, u"um gato laranja"_s},
                                           {u"arquivo"_s, u"public/img/gato.png"_s}});
    QVERIFY2(r.respondeu && !r.erro, qPrintable(descrever(r) + mcp.erros()));
    QVERIFY2(r.texto.startsWith(u"Saved public/img/gato.png (1024x1024"_s), qPrintable(r.texto));
    QImage png(projeto + u"/public/img/gato.png"_s, "PNG");
    QCOMPARE(png.size(), QSize(1024, 1024));
    // Exactly one file, so no partial or temporary copy remains beside the image.
    QCOMPARE(arquivosEm(projeto + u"/public/img"_s), QStringList{u"gato.png"_s});

    const QList<PedidoRecebido> pedidos =
        servico.pedidosPara(QString::fromLatin1(ServicoFalso::caminhoDaImagem));
    QCOMPARE(pedidos.size(), 1);
    // The token travels as the bearer of the request, and the body compared next has no trace of
    // it.
    QCOMPARE(pedidos[0].portador().value_or(QByteArray()), QByteArray("tv_chave"));
    QCOMPARE(pedidos[0].json(), (QJsonObject{{u"prompt"_s, u"um gato laranja"_s},
                                             {u"largura"_s, 1024},
                                             {u"altura"_s, 1024},
                                             {u"formato"_s, u"png"_s},
                                             {u"projeto"_s, u"42"_s}}));

    // An explicit size and a .jpg name in the same session: the saved picture must follow the call
    // and not the defaults of the one before.
    r = mcp.ferramenta(u"gerar_imagem"_s, {{u"prompt"_s, u"uma praia"_s},
                                           {u"arquivo"_s, u"capa.jpg"_s},
                                           {u"largura"_s, 300},
                                           {u"altura"_s, 200}});
    QVERIFY2(!r.erro, qPrintable(descrever(r)));
    QImage jpg(projeto + u"/capa.jpg"_s, "JPEG");
    QCOMPARE(jpg.size(), QSize(300, 200));
}

void TestPreviaMcp::imagemDesligada() {
    AmbienteTeste amb;
    // No image address is set either. The same wording is expected further down for a run that
    // only lacks the address, so the agent sees one message for both.
    ClienteMcp mcp(nodeDoTeste(), gravarPreviaMcp(amb.raiz()),
                   {{u"QV_PROJETO"_s, amb.raiz()}, {u"QV_SEM_IMAGEM"_s, u"1"_s}});
    QVERIFY(mcp.iniciar());
    const ClienteMcp::Resultado r = mcp.ferramenta(
        u"gerar_imagem"_s, {{u"prompt"_s, u"um gato"_s}, {u"arquivo"_s, u"a.png"_s}});
    QVERIFY2(r.erro && r.texto.contains(u"image generation is off"_s), qPrintable(descrever(r)));
    QVERIFY(!QFileInfo::exists(amb.raiz() + u"/a.png"_s));
}

void TestPreviaMcp::iconeECapa() {
    AmbienteTeste amb;
    ServicoFalso servico;
    servico.imitarServico();
    const QString projeto = amb.raiz() + u"/app"_s;
    QVERIFY(QDir().mkpath(projeto));
    // The script lies outside the project here, as "motor" and "app" are sibling folders. It
    // learns the project from its arguments.
    const QString script = gravarPreviaMcp(amb.raiz() + u"/motor"_s);
    const QMap<QString, QString> ambiente{{u"BRISVANE_IMAGEM_URL"_s, imagemDe(servico)},
                                          {u"BRISVANE_IMAGEM_TOKEN"_s, u"tv_chave"_s}};

    const Saida icone =
        rodar(script,
              {u"--icone"_s, u"--projeto"_s, projeto, u"--prompt"_s, u"Um ícone de gota"_s,
               u"--cor1"_s, u"#112233"_s, u"--cor2"_s, u"#445566"_s, u"--titulo"_s, u"Gota"_s,
               u"--descricao"_s, u"Beba água"_s},
              ambiente);
    QCOMPARE(icone.codigo, 0);
    const std::optional<QJsonObject> doIcone = ultimoObjeto(icone.texto);
    QVERIFY2(doIcone, qPrintable(icone.texto));
    // The paths are relative to the project, and the order is part of the result.
    QCOMPARE(doIcone->value(u"arquivos"_s).toArray(),
             (QJsonArray{u"public/icone-512.png"_s, u"public/apple-touch-icon.png"_s,
                         u"public/favicon.png"_s}));
    QVERIFY(doIcone->value(u"kb"_s).toInt() > 0);
    const QByteArray bytes = lerArquivo(projeto + u"/public/icone-512.png"_s);
    QCOMPARE(QImage::fromData(bytes, "PNG").size(), QSize(512, 512));
    // One 512 by 512 image is written three times, byte for byte. The names suggest different
    // sizes, but no copy is scaled, so a single request is enough for all of them.
    QCOMPARE(lerArquivo(projeto + u"/public/apple-touch-icon.png"_s), bytes);
    QCOMPARE(lerArquivo(projeto + u"/public/favicon.png"_s), bytes);
    // The first request is the icon's, as the cover has not been asked for yet. The prompt goes
    // out unchanged, and the colours, title and description stay out of the body.
    QCOMPARE(servico.pedidosPara(QString::fromLatin1(ServicoFalso::caminhoDaImagem))[0].json(),
             (QJsonObject{{u"prompt"_s, u"Um ícone de gota"_s},
                          {u"largura"_s, 512},
                          {u"altura"_s, 512},
                          {u"formato"_s, u"png"_s}}));

    const Saida capa =
        rodar(script, {u"--capa"_s, u"--projeto"_s, projeto, u"--prompt"_s, u"Uma cena calma"_s},
              ambiente);
    QCOMPARE(capa.codigo, 0);
    const std::optional<QJsonObject> daCapa = ultimoObjeto(capa.texto);
    QVERIFY2(daCapa, qPrintable(capa.texto));
    QVERIFY(daCapa->value(u"kb"_s).toInt() > 0);
    QCOMPARE(daCapa->value(u"destinos"_s).toArray(), QJsonArray{u"public/capa.jpg"_s});
    // The cover has its own fixed size, 1536 by 1024, and is a JPEG where the icons are PNG.
    QCOMPARE(QImage(projeto + u"/public/capa.jpg"_s, "JPEG").size(), QSize(1536, 1024));
    // The full list shows that the cover run left the icons in place and that neither run left
    // anything else.
    QCOMPARE(arquivosEm(projeto + u"/public"_s),
             (QStringList{u"apple-touch-icon.png"_s, u"capa.jpg"_s, u"favicon.png"_s,
                          u"icone-512.png"_s}));
}

void TestPreviaMcp::configuracaoAoLado() {
    // Run by the engine with no variables of its own: the address and token come from the
    // "previa" entry of the configuration the script lies beside.
    AmbienteTeste amb;
    ServicoFalso servico;
    servico.imitarServico();
    const QString projeto = amb.raiz() + u"/app"_s;
    QVERIFY(QDir().mkpath(projeto));
    const QString pasta = amb.raiz() + u"/motor"_s;
    const QString script = gravarPreviaMcp(pasta);
    // The script has to find its variables three levels down, under "mcp", "previa" and
    // "environment".
    const QJsonObject config{
        {u"mcp"_s,
         QJsonObject{
             {u"previa"_s,
              QJsonObject{{u"environment"_s,
                           QJsonObject{{u"QV_PROJETO"_s, projeto},
                                       {u"BRISVANE_IMAGEM_URL"_s, imagemDe(servico)},
                                       {u"BRISVANE_IMAGEM_TOKEN"_s, u"tv_da_config"_s}}}}}}}};
    // Written to the same folder as the script, since that is where the script looks.
    escreverArquivo(pasta + u"/opencode.json"_s, QJsonDocument(config).toJson());

    const Saida capa =
        rodar(script, {u"--capa"_s, u"--projeto"_s, projeto, u"--prompt"_s, u"Uma cena"_s}, {});
    QCOMPARE(capa.codigo, 0);
    QVERIFY2(ultimoObjeto(capa.texto).value_or(QJsonObject()).contains(u"kb"_s),
             qPrintable(capa.texto));
    const QList<PedidoRecebido> pedidos =
        servico.pedidosPara(QString::fromLatin1(ServicoFalso::caminhoDaImagem));
    QCOMPARE(pedidos.size(), 1);
    // This token differs from the one the other tests pass in variables, so it can only have been
    // read from the configuration.
    QCOMPARE(pedidos[0].portador().value_or(QByteArray()), QByteArray("tv_da_config"));
    QCOMPARE(pedidos[0].json()[u"formato"_s].toString(), u"jpeg"_s);
}

void TestPreviaMcp::imagemRecusadaNaoGravaNada_data() {
    QTest::addColumn<bool>("icone");
    // One column holds three cases: empty uses the fake service, "-" leaves the variable out, and
    // other text is passed on as the address.
    QTest::addColumn<QString>("endereco"); // "" for the fake service refusing
    QTest::addColumn<QString>("erro");     // what the reason says
    QTest::newRow("ícone recusado") << true << QString() << u"answered 402: sem_saldo"_s;
    QTest::newRow("capa recusada") << false << QString() << u"answered 402: sem_saldo"_s;
    // The script itself must turn this address down; the fake service is not involved.
    QTest::newRow("http fora deste computador")
        << true << u"http://imagens.example/gerar"_s << u"address is refused"_s;
    QTest::newRow("sem endereço") << false << u"-"_s << u"image generation is off"_s;
}

void TestPreviaMcp::imagemRecusadaNaoGravaNada() {
    QFETCH(bool, icone);
    QFETCH(QString, endereco);
    QFETCH(QString, erro);
    AmbienteTeste amb;
    ServicoFalso servico;
    servico.imitarServico();
    // Registered after the usual routes so that the image route now answers 402. The service's own
    // reason, "sem_saldo", must reach the output next to the status.
    servico.rota("POST", QString::fromLatin1(ServicoFalso::caminhoDaImagem),
                 RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"sem_saldo"_s}}, 402));
    const QString projeto = amb.raiz() + u"/app"_s;
    QVERIFY(QDir().mkpath(projeto + u"/public"_s));
    const QString script = gravarPreviaMcp(amb.raiz() + u"/motor"_s);
    QMap<QString, QString> ambiente{{u"BRISVANE_IMAGEM_TOKEN"_s, u"tv_chave"_s}};
    if (endereco.isEmpty())
        ambiente.insert(u"BRISVANE_IMAGEM_URL"_s, imagemDe(servico));
    else if (endereco != u"-"_s)
        ambiente.insert(u"BRISVANE_IMAGEM_URL"_s, endereco);

    QStringList args{icone ? u"--icone"_s : u"--capa"_s, u"--projeto"_s, projeto, u"--prompt"_s,
                     u"Algo"_s};
    const Saida s = rodar(script, args, ambiente);
    QCOMPARE(s.codigo, 1);
    const QJsonObject o = ultimoObjeto(s.texto).value_or(QJsonObject());
    // "erro" must be the only key. A result that also carried "kb" would look like a success,
    // since that is the key the successful runs are known by.
    QCOMPARE(o.keys(), QStringList{u"erro"_s});
    QVERIFY2(o.value(u"erro"_s).toString().contains(erro), qPrintable(s.texto));
    // The folder was created above and must still be empty, so a failed run leaves no half-written
    // picture.
    QCOMPARE(arquivosEm(projeto + u"/public"_s), QStringList{});
    // In the rows with no address or a refused one, nothing at all may reach the service, on
    // whatever route.
    if (!endereco.isEmpty())
        QCOMPARE(servico.pedidos().size(), 0);
}

void TestPreviaMcp::imagemSoDentroDoProjeto_data() {
    QTest::addColumn<bool>("icone");
    // "public" redirects the whole folder, while the longer values redirect a single file inside a
    // real folder. Both have to be caught.
    QTest::addColumn<QString>("link"); // planted in the project, to the same name in "fora"
    QTest::newRow("ícone com public para fora") << true << u"public"_s;
    QTest::newRow("capa com public para fora") << false << u"public"_s;
    QTest::newRow("ícone com o favicon para fora") << true << u"public/favicon.png"_s;
    QTest::newRow("capa que leva para fora") << false << u"public/capa.jpg"_s;
}

// The agent may plant links in the project: a target whose real path leaves it is refused
// before the image is asked for, and what lies outside stays as it was.
void TestPreviaMcp::imagemSoDentroDoProjeto() {
    QFETCH(bool, icone);
    QFETCH(QString, link);
    AmbienteTeste amb;
    ServicoFalso servico;
    servico.imitarServico();
    const QString projeto = amb.raiz() + u"/app"_s;
    const QString fora = amb.raiz() + u"/fora"_s;
    // Known contents under the names the script writes, so that an overwrite through the link
    // would be seen.
    escreverArquivo(fora + u"/favicon.png"_s, "o de fora");
    escreverArquivo(fora + u"/capa.jpg"_s, "a de fora");
    // For "public" the link leads to the outside folder itself; for "public/favicon.png" it leads
    // to the file of that name in it.
    const QString alvo = link == u"public"_s ? fora : fora + u'/' + QFileInfo(link).fileName();
    // Only the parent is created. For "public/capa.jpg" that is a real "public" folder, but for
    // "public" it must be the project alone, since a link cannot be made where a folder already
    // stands.
    QVERIFY(QDir().mkpath(QFileInfo(projeto + u'/' + link).path()));
    QVERIFY(QFile::link(alvo, projeto + u'/' + link));
    const QString script = gravarPreviaMcp(amb.raiz() + u"/motor"_s);

    const QStringList args{icone ? u"--icone"_s : u"--capa"_s, u"--projeto"_s, projeto,
                           u"--prompt"_s, u"Algo"_s};
    const Saida s = rodar(script, args,
                          {{u"BRISVANE_IMAGEM_URL"_s, imagemDe(servico)},
                           {u"BRISVANE_IMAGEM_TOKEN"_s, u"tv_chave"_s}});
    QCOMPARE(s.codigo, 1);
    const QJsonObject o = ultimoObjeto(s.texto).value_or(QJsonObject());
    QVERIFY2(o.value(u"erro"_s).toString().contains(u"leaves the project"_s), qPrintable(s.texto));
    // With the whole folder redirected, an icon run that wrote anyway would add "icone-512.png"
    // here, even if it left the two planted files alone.
    QCOMPARE(arquivosEm(fora), (QStringList{u"capa.jpg"_s, u"favicon.png"_s}));
    QCOMPARE(lerArquivo(fora + u"/favicon.png"_s), QByteArray("o de fora"));
    QCOMPARE(lerArquivo(fora + u"/capa.jpg"_s), QByteArray("a de fora"));
    // The link must also survive: replacing it with a fresh file would spare the outside but still
    // change what was in the project.
    QCOMPARE(QFileInfo(projeto + u'/' + link).symLinkTarget(), alvo);
    QCOMPARE(servico.pedidos().size(), 0);
}

QTEST_GUILESS_MAIN(TestPreviaMcp)
#include "test_previa_mcp.moc"
