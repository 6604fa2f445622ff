// ctest-labels: agente painel
// The local panel server over real HTTP (curl), with the scripted fake agent behind the jobs:
// the token, the routes and their failures, the body cap, painel.json, the stream of a panel
// turn with its questions, and the conversations of the assistant.
#include "agente/motor/motor.h"
#include "agente/painel/painel_local.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "base/erro.h"
#include "base/json_ordenado.h"
#include "base/relogio.h"
#include "dados/projetos.h"
#include "fakes/agente_falso.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "nucleo/modo_agente.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "support/painel_teste.h"
#include "support/roteiro_do_agente.h"
#include "support/transporte_acp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

using F = AgenteFalso;
using B = BancadaDoPainel;

namespace {

// One answer as curl left it. The status is 0 when curl got no reply or could not start, since its
// output then holds no code above zero, so a status check fails instead of passing on leftovers.
struct Http {
    int status = 0;
    QByteArray cabecalhos;
    QByteArray corpo;

    // A body that is broken JSON, or a list, gives an empty object, so look-ups in it yield
    // undefined values and the comparison fails there rather than here.
    QJsonObject json() const { return QJsonDocument::fromJson(corpo).object(); }
    QString descrever() const {
        return u"%1 %2"_s.arg(status).arg(QString::fromUtf8(cabecalhos + corpo));
    }
    // Matches a whole header line, name and value, ignoring case. Splitting at the line feed
    // leaves a carriage return on each line, which the trim takes off before comparing.
    bool temCabecalho(const QByteArray& linha) const {
        for (const QByteArray& l : cabecalhos.split('\n'))
            if (l.trimmed().compare(linha, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    // The headers that the JSON replies must carry, refusals and internal failures included, so
    // the tests ask for them next to the 403, 404 and 500 bodies too.
    bool comSeguranca() const {
        return temCabecalho("Cache-Control: no-store") && temCabecalho("X-Frame-Options: DENY") &&
               temCabecalho("Referrer-Policy: no-referrer");
    }
};

// One request by curl, the event loop running meanwhile (the server is in this process).
// `cabecalhos` are extra "-H" values; the token header is added unless `token` is none.
Http pedir(const B& b, const QString& caminho, const std::optional<QByteArray>& corpo = {},
           const QString& metodo = u"POST"_s, std::optional<QString> token = std::nullopt,
           const QStringList& cabecalhos = {}) {
    // The three file names are fixed inside the bench's folder, so requests of one bench must run
    // one after another: two at once would overwrite each other's body and answer.
    const QString pasta = b.amb.raiz();
    const QString arqCorpo = pasta + u"/pedido.corpo"_s;
    const QString arqCab = pasta + u"/resposta.cab"_s;
    const QString arqResp = pasta + u"/resposta.corpo"_s;
    // Without these removals, a curl that fails before writing would leave the previous answer in
    // place, to be read as the answer to this request.
    QFile::remove(arqCab);
    QFile::remove(arqResp);
    // The headers and the body go to files, which leaves the status code from "-w" alone on
    // standard output, where it can be read as a plain number.
    QStringList args{u"-sS"_s, u"-X"_s, metodo,  u"-D"_s,          arqCab,
                     u"-o"_s,  arqResp, u"-w"_s, u"%{http_code}"_s};
    args << u"-H"_s << u"x-tolvendo: "_s + token.value_or(b.painel->token());
    // Three cases for the token: none given sends the bench's own, a null string takes the two
    // arguments just added off again, and any other string is sent as it is, such as the token of
    // an earlier server.
    if (token && token->isNull())
        args.removeLast(), args.removeLast();
    for (const QString& c : cabecalhos)
        args << u"-H"_s << c;
    // The body travels in a file because one of a mebibyte would not fit as a command line
    // argument, and "--data-binary" keeps its bytes and line breaks as they are. With no body
    // given, curl sends none, which is a case of its own for the routes.
    if (corpo) {
        escreverArquivo(arqCorpo, *corpo);
        args << u"--data-binary"_s << u"@"_s + arqCorpo;
    }
    args << b.endereco(caminho);
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(u"curl"_s, args);
    // A blocking wait on the process would stop the event loop that the server needs to answer,
    // and curl would hang until its time ran out.
    esperarAte([&] { return p.state() == QProcess::NotRunning; }, 60000);
    Http r;
    r.status = p.readAllStandardOutput().toInt();
    r.cabecalhos = lerArquivo(arqCab);
    r.corpo = lerArquivo(arqResp);
    return r;
}

// No token at all.
const std::optional<QString> semToken = QString();

// The exact bytes of a refusal, with "ok" ahead of "erro", for example {"ok":false,"erro":"sem
// token"}. The tests compare bytes, so the order of the fields counts.
QByteArray falha(const QString& erro) {
    return JsonOrdenado::objeto().com(u"ok"_s, false).com(u"erro"_s, erro).compacto();
}

QByteArray logDo(const B& b) {
    return lerArquivo(b.amb.suporte() + u"/motor.log"_s);
}

// Even positions are the user's and odd ones the assistant's. The time is 1000 plus the position,
// so a message read back tells where it stood: 1050 is the one at position 50.
QList<Mensagem> conversaCom(int n, const std::function<QString(int)>& texto) {
    QList<Mensagem> r;
    for (int i = 0; i < n; ++i) {
        Mensagem m;
        m.papel = i % 2 ? u"ia"_s : u"usuario"_s;
        m.texto = texto(i);
        m.criado = 1000 + i;
        r << m;
    }
    return r;
}

// A stored assistant conversation whose messages are not in memory.
ProjetoLocalPtr guardada(const QList<Mensagem>& mensagens) {
    ProjetoLocalPtr p = aguardar(Projetos::eu().novaConversaDoAssistente(u"x"_s));
    p->mensagens = mensagens;
    aguardar(Projetos::eu().gravarConversa(p));
    // Emptied only after the save, so the stored copy is the only full one and a route that shows
    // these messages has to load them.
    p->mensagens.clear();
    return p;
}

// The answer the fake agent received for its request `id`, or an empty object.
QJsonObject respostaA(const AgenteFalso& falso, int id) {
    // Requests from the app can carry the same number as a request of the agent, so a reply is
    // told apart by having no "method". The -1 keeps a message without an id from passing for the
    // reply to request 0.
    for (const QJsonObject& m : falso.recebidas())
        if (m.value("id"_L1).toInt(-1) == id && !m.contains("method"_L1))
            return m;
    return {};
}

} // namespace

// Each test builds a bench of its own, with its own folder, server and scripted agent, and talks
// to the server through pedir for a single answer or FluxoDoPainel for a streamed turn. The tests
// check both the answer on the wire and what is left in the process: whether the panel is busy,
// which job it holds and what was stored.
class TestPainel : public QObject {
    Q_OBJECT
private slots:
    void init() { Guardar::fechar(); }
    // The remote configuration outlives a bench, and two of the tests write their own, so it is
    // put back even after a test that failed.
    void cleanup() { restaurarConfigRemota(); }

    void tokenRecusado_data();
    void tokenRecusado();
    void cabecalhoRepetidoNuncaPassa();
    void rotasComQualquerMetodo_data();
    void rotasComQualquerMetodo();
    void corpo_data();
    void corpo();
    void estadoNaOrdem();
    void arquivoDoEndereco();
    void anuncioQueFalhaNaoParaOServidor();

    void turnoComPerguntaAteOFim();
    void esforcoDesconhecidoUsaOAjuste();
    void turnoQueFalhaDeixaOPainelLivre();
    void falhaAntesDoFluxoDeixaOPainelLivre();
    void leitorQueSaiNaoDerrubaOTurno();
    void turnoDaJanelaTerminaOFluxoJa();

    void novaEAbrirMudamAConversa();
    void conversasELeitura();
};

// The token is random and known only once a bench exists, so "trocado" and "maiusculas" are marks
// that the test turns into real headers. The other rows are sent as written.
void TestPainel::tokenRecusado_data() {
    QTest::addColumn<QString>("cabecalho");
    QTest::addColumn<int>("status");
    QTest::newRow("sem cabeçalho") << QString() << 403;
    QTest::newRow("outro tamanho") << u"x-tolvendo: abc"_s << 403;
    QTest::newRow("um caractere trocado") << u"trocado"_s << 403;
    // The semicolon is curl's way to send a header with an empty value. With a colon and nothing
    // after it, curl would leave the header out and the row would repeat the first one.
    QTest::newRow("vazio") << u"x-tolvendo;"_s << 403;
    QTest::newRow("nome em maiúsculas") << u"maiusculas"_s << 200;
}

void TestPainel::tokenRecusado() {
    QFETCH(QString, cabecalho);
    QFETCH(int, status);
    B b;
    QString token = b.painel->token();
    if (cabecalho == u"trocado"_s) {
        // One character changes and the length stays, so a check of the length alone cannot refuse
        // it. Choosing "b" when the character is already "a" makes sure that the token really
        // differs.
        token[7] = token[7] == u'a' ? u'b' : u'a';
        cabecalho = u"x-tolvendo: "_s + token;
    } else if (cabecalho == u"maiusculas"_s) {
        cabecalho = u"X-TOLVENDO: "_s + token;
    }
    const QStringList extra = cabecalho.isEmpty() ? QStringList{} : QStringList{cabecalho};
    // The accepted row needs just one harmless request, as the loop below sends a message that
    // would start a turn if it were let in.
    if (status == 200) {
        const Http r = pedir(b, u"/estado"_s, std::nullopt, u"GET"_s, semToken, extra);
        QVERIFY2(r.status == 200, qPrintable(r.descrever()));
        return;
    }
    // The unknown route gets 403 as well, not 404, so the token is checked before the route is
    // looked up. The body is one that "/mensagem" would accept.
    for (const QString& caminho : {u"/estado"_s, u"/nope"_s, u"/mensagem"_s, u"/nova"_s}) {
        const Http r =
            pedir(b, caminho, QByteArray(R"({"texto":"oi"})"), u"POST"_s, semToken, extra);
        QCOMPARE(r.status, 403);
        QCOMPARE(r.corpo, falha(u"sem token"_s));
        QVERIFY2(r.comSeguranca(), qPrintable(r.descrever()));
    }
    // A refused request started nothing.
    QVERIFY(!b.painel->ocupado());
    QCOMPARE(b.painel->trabalho(), nullptr);
    // An empty list shows that "/nova" made no conversation and that "/mensagem" did not get as
    // far as creating the main assistant.
    QCOMPARE(Projetos::eu().lista().size(), 0);
}

void TestPainel::cabecalhoRepetidoNuncaPassa() {
    B b;
    const QString certo = u"x-tolvendo: "_s + b.painel->token();
    // The right token twice, first, and last: a server that took the first copy would let the
    // second case in, and one that took the last would let the third in.
    const QList<QStringList> casos{
        {certo, certo}, {certo, u"x-tolvendo: outro"_s}, {u"x-tolvendo: outro"_s, certo}};
    for (const QStringList& cabecalhos : casos) {
        const Http r = pedir(b, u"/ping"_s, std::nullopt, u"GET"_s, semToken, cabecalhos);
        // The server hands both copies over; which one counts is never guessed.
        QVERIFY2(r.status == 500, qPrintable(r.descrever()));
        // The caller gets a general text only. The reason, a repeated header, goes to the log,
        // which is checked after the loop.
        QCOMPARE(r.corpo, falha(u"falhou dentro do app"_s));
        QVERIFY2(r.comSeguranca(), qPrintable(r.descrever()));
    }
    QVERIFY(logDo(b).contains("painel: atendeu com erro: formato: cabeçalho x-tolvendo repetido"));
}

void TestPainel::rotasComQualquerMetodo_data() {
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("corpo");
    QTest::newRow("ping") << u"/ping"_s << 200 << QByteArray(R"({"ok":true})");
    QTest::newRow("parar sem conversa") << u"/parar"_s << 200 << QByteArray(R"({"ok":true})");
    QTest::newRow("responder sem pergunta")
        << u"/responder"_s << 409 << falha(u"o agente não está esperando resposta"_s);
    // A missing body counts as an empty object, so the routes that need a field answer 400 for the
    // field and not for the body.
    QTest::newRow("mensagem sem corpo") << u"/mensagem"_s << 400 << falha(u"mensagem vazia"_s);
    QTest::newRow("abrir sem corpo") << u"/abrir"_s << 400 << falha(u"id vazio"_s);
    QTest::newRow("conversa sem id")
        << u"/conversa"_s << 404 << falha(u"conversa não encontrada"_s);
    QTest::newRow("conversa de id vazio")
        << u"/conversa?id="_s << 404 << falha(u"conversa não encontrada"_s);
    QTest::newRow("conversa que não existe")
        << u"/conversa?id=pj1_c9"_s << 404 << falha(u"conversa não encontrada"_s);
    QTest::newRow("rota desconhecida") << u"/nope"_s << 404 << falha(u"rota desconhecida"_s);
    // Paths are compared whole: a slash at the end makes another route, while the query of the
    // next row is cut off before the comparison.
    QTest::newRow("só o caminho conta") << u"/ping/"_s << 404 << falha(u"rota desconhecida"_s);
    QTest::newRow("consulta fora do caminho")
        << u"/ping?x=1"_s << 200 << QByteArray(R"({"ok":true})");
}

void TestPainel::rotasComQualquerMetodo() {
    QFETCH(QString, caminho);
    QFETCH(int, status);
    QFETCH(QByteArray, corpo);
    B b;
    // The three requests share one bench, so this suits only rows that leave the state as it was.
    // A row that started a turn or made a conversation would answer the second method differently.
    for (const QString& metodo : {u"GET"_s, u"POST"_s, u"PUT"_s}) {
        const Http r = pedir(b, caminho, std::nullopt, metodo);
        QVERIFY2(r.status == status, qPrintable(metodo + u' ' + r.descrever()));
        QCOMPARE(r.corpo, corpo);
        QVERIFY2(r.comSeguranca(), qPrintable(r.descrever()));
        QVERIFY(r.temCabecalho("Content-Type: application/json; charset=utf-8"));
        // The length must be in bytes: the "ã" of "não encontrada" takes two in UTF-8, and a count
        // of characters would cut the end of the body.
        QVERIFY(r.temCabecalho("Content-Length: " + QByteArray::number(corpo.size())));
        QVERIFY(r.temCabecalho("Connection: close"));
    }
}

void TestPainel::corpo_data() {
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<QByteArray>("corpo");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("resposta");
    // The text is blank on purpose: a body that fits is read and refused with 400, and no turn
    // starts. The answer then tells "read and found empty" from "too large".
    const QByteArray objeto = R"({"texto":"  "})";
    const qsizetype limite = 1048576;
    // The object has 14 bytes, so 1048562 spaces bring it to 1048576 exactly. Spaces after the
    // closing brace are valid JSON, so the padding does not spoil the parse.
    QTest::newRow("exatamente 1 MiB é lido")
        << u"/mensagem"_s << objeto + QByteArray(limite - objeto.size(), ' ') << 400
        << falha(u"mensagem vazia"_s);
    // With 1048563 spaces the body is one byte over the limit, and the answer changes from 400 to
    // 413.
    QTest::newRow("um byte a mais")
        << u"/mensagem"_s << objeto + QByteArray(limite - objeto.size() + 1, ' ') << 413
        << falha(u"corpo grande demais"_s);
    // A list is valid JSON but has no fields, so it ends like an empty object: 400 for the missing
    // text, not the 500 of a broken body.
    QTest::newRow("lista é corpo vazio")
        << u"/mensagem"_s << QByteArray(R"(["texto","oi"])") << 400 << falha(u"mensagem vazia"_s);
    QTest::newRow("lista no abrir")
        << u"/abrir"_s << QByteArray(R"([1])") << 400 << falha(u"id vazio"_s);
    // The number 12 becomes the text "12" and gets past the empty check, so the answer is 404 from
    // the look-up and not 400.
    QTest::newRow("id numérico vira texto")
        << u"/abrir"_s << QByteArray(R"({"id":12})") << 404 << falha(u"conversa não encontrada"_s);
    QTest::newRow("JSON quebrado")
        << u"/mensagem"_s << QByteArray(R"({"texto":)") << 500 << falha(u"falhou dentro do app"_s);
    // The byte 0xFF cannot occur in UTF-8. The escaped quote right after it also ends the hex
    // escape, which would otherwise take in any hex digit that followed.
    QTest::newRow("UTF-8 inválido") << u"/mensagem"_s << QByteArray("{\"texto\":\"\xff\"}") << 500
                                    << falha(u"falhou dentro do app"_s);
    // With no question open, this route answers 409 when no body is sent. Here it is 500, which
    // shows that the body is parsed before the question is looked for.
    QTest::newRow("responder sem pergunta lê o corpo antes")
        << u"/responder"_s << QByteArray("{") << 500 << falha(u"falhou dentro do app"_s);
}

void TestPainel::corpo() {
    QFETCH(QString, caminho);
    QFETCH(QByteArray, corpo);
    QFETCH(int, status);
    QFETCH(QByteArray, resposta);
    B b;
    const Http r = pedir(b, caminho, corpo);
    QVERIFY2(r.status == status, qPrintable(r.descrever()));
    QCOMPARE(r.corpo, resposta);
    QVERIFY(r.comSeguranca());
    // A failure inside the app is logged; a refused request is not one.
    QVERIFY2(logDo(b).contains("painel: atendeu com erro: formato: ") == (status == 500),
             logDo(b).right(500));
    QVERIFY(!b.painel->ocupado());
}

void TestPainel::estadoNaOrdem() {
    B b;
    // Starting from the default configuration and changing two fields leaves the rest valid, so
    // only the brand and the default effort can explain a difference in the answer.
    QJsonObject config = ConfigRemota::padrao().paraJson();
    config[u"marca"_s] = u"Marca X"_s;
    config[u"esforco_padrao"_s] = u"medio"_s;
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson(config)));
    Http r = pedir(b, u"/estado"_s);
    QCOMPARE(r.status, 200);
    // Compared as bytes, since parsing into a QJsonObject would sort the keys and hide their
    // order. With nothing stored, the level is "auto" and the effort is the remote "medio".
    QCOMPARE(r.corpo, QByteArray(R"({"ok":true,"app":"Marca X","pareado":false,)"
                                 R"("trabalhando":false,"motor":"fechado","projeto":"",)"
                                 R"("nivel":"auto","esforco":"medio","pergunta":null,)"
                                 R"("resposta":""})"));

    // Stored settings win over the remote default: the effort goes from "medio" to "fundo" in the
    // second answer.
    aguardar(Guardar::definirTexto(u"nivel"_s, u"avancado"_s));
    aguardar(Guardar::definirTexto(u"esforco"_s, u"fundo"_s));
    r = pedir(b, u"/nova"_s, std::nullopt, u"GET"_s);
    QCOMPARE(r.status, 200);
    const QString id = r.json()[u"projeto"_s].toString();
    r = pedir(b, u"/estado"_s, std::nullopt, u"GET"_s);
    // A new conversation fills in "projeto" but starts no agent, so "motor" is still "fechado" and
    // "trabalhando" still false.
    QCOMPARE(r.corpo, (uR"({"ok":true,"app":"Marca X","pareado":false,)"
                       R"("trabalhando":false,"motor":"fechado","projeto":"%1",)"
                       R"("nivel":"avancado","esforco":"fundo","pergunta":null,)"
                       R"("resposta":""})"_s.arg(id))
                          .toUtf8());
}

void TestPainel::arquivoDoEndereco() {
    QByteArray antes;
    QString tokenAntes;
    {
        B b;
        const QString arquivo = PainelLocal::arquivoDoEndereco();
        QCOMPARE(arquivo, b.amb.casa() + u"/.tolvendo/painel.json"_s);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(arquivo).constData(), &st), 0);
        // The mask keeps the permission bits and drops the file type. The file holds the token, so
        // only its owner may read or write it.
        QCOMPARE(st.st_mode & 0777, 0600u);
        antes = lerArquivo(arquivo);
        QCOMPARE(antes,
                 (uR"({"porta":%1,"token":"%2"})"_s.arg(b.painel->porta()).arg(b.painel->token()))
                     .toUtf8());
        QVERIFY2(QRegularExpression(u"^[A-Za-z0-9]{20}$"_s).match(b.painel->token()).hasMatch(),
                 qPrintable(b.painel->token()));
        tokenAntes = b.painel->token();
        // One per run.
        QCOMPARE(aguardar(PainelLocal::iniciar()), b.painel);

        // The server is gone; the file stays, and the next start rewrites it.
        PainelLocal::descartar();
        QCOMPARE(lerArquivo(arquivo), antes);
        PainelLocal* novo = aguardar(PainelLocal::iniciar());
        QVERIFY(novo->token() != tokenAntes);
        // The file must show the port and the token of the new server, as a client that kept the
        // old ones could not get in.
        QCOMPARE(
            lerArquivo(arquivo),
            (uR"({"porta":%1,"token":"%2"})"_s.arg(novo->porta()).arg(novo->token())).toUtf8());
        QCOMPARE(::stat(QFile::encodeName(arquivo).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        // pedir takes the address and the default token from the bench, so the bench has to point
        // to the new server before the next request. The old one was discarded above.
        b.painel = novo;
        QCOMPARE(pedir(b, u"/ping"_s).status, 200);
        // The old token means nothing to the new server.
        QCOMPARE(pedir(b, u"/ping"_s, std::nullopt, u"GET"_s, tokenAntes).status, 403);
    }
}

void TestPainel::anuncioQueFalhaNaoParaOServidor() {
    B b;
    PainelLocal::descartar();
    // The folder of painel.json cannot be made.
    QDir(b.amb.casa() + u"/.tolvendo"_s).removeRecursively();
    // A plain file where the folder should be makes its creation fail. The bench's first server
    // had to be discarded, because a start would otherwise just return it and write nothing.
    escreverArquivo(b.amb.casa() + u"/.tolvendo"_s, "não é pasta");
    b.painel = aguardar(PainelLocal::iniciar());
    // The server works all the same: the bench knows its address from the object, and only those
    // who rely on painel.json miss it.
    QCOMPARE(pedir(b, u"/ping"_s).status, 200);
    QVERIFY2(logDo(b).contains("painel: não anunciou o endereço: "), logDo(b).right(500));
}

void TestPainel::turnoComPerguntaAteOFim() {
    B b;
    // In this mode the agent's request for permission becomes a question to the user, which the
    // whole test hangs on.
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    // The agent stops at F::espera until the reply to its request 0 arrives. That keeps the turn
    // open for as long as the checks in the middle need, with no timing involved.
    b.agente(B::mais(
        B::ateAbrir(),
        B::turno({B::pedaco(u"Vou rodar "_s), B::pedaco(u"os testes."_s),
                  B::pergunta(0, u"npm test"_s), F::espera({{"id"_L1, 0}, {"result"_L1, u"*"_s}}),
                  B::pedaco(u" Passaram."_s)})));
    FluxoDoPainel fluxo(b, R"({"texto":"  Rode os testes "})");
    TV_ESPERAR(fluxo.tipos().contains(u"pergunta"_s), 30000,
               QString::fromUtf8(fluxo.bruto()) + b.estado());

    // Answered while the stream is open.
    Http r = pedir(b, u"/mensagem"_s, QByteArray(R"({"texto":"outro"})"));
    QCOMPARE(r.status, 409);
    QCOMPARE(r.corpo, falha(u"já existe um turno em andamento"_s));
    QCOMPARE(pedir(b, u"/nova"_s).corpo, falha(u"pare o turno atual antes de começar outro"_s));
    // The id "x" belongs to no conversation, yet the answer is 409 and not 404: a running turn is
    // checked before the id.
    r = pedir(b, u"/abrir"_s, QByteArray(R"({"id":"x"})"));
    QCOMPARE(r.status, 409);
    QCOMPARE(r.corpo, falha(u"pare o turno atual antes de trocar de conversa"_s));
    // Used twice: parsed, as the "pergunta" of the state, and without its opening brace, as the
    // rest of the stream's event after "tipo".
    const QByteArray perguntaJson =
        R"({"titulo":"bash","descricao":null,"comando":"npm test","opcoes":[)"
        R"({"id":"once","nome":"Permitir","tipo":"allow_once"},)"
        R"({"id":"always","nome":"Sempre","tipo":"allow_always"},)"
        R"({"id":"reject","nome":"Não","tipo":"reject_once"}]})";
    const QJsonObject estado = pedir(b, u"/estado"_s).json();
    QCOMPARE(estado[u"trabalhando"_s], true);
    QCOMPARE(estado[u"motor"_s], u"trabalhando"_s);
    QCOMPARE(estado[u"resposta"_s], u"Vou rodar os testes."_s);
    QCOMPARE(estado[u"pergunta"_s], QJsonDocument::fromJson(perguntaJson).object());
    QVERIFY(!fluxo.acabou());

    // An option that was not offered is refused and the question stays open, so the valid answer
    // that follows still works.
    r = pedir(b, u"/responder"_s, QByteArray(R"({"opcao":"talvez"})"));
    QCOMPARE(r.status, 400);
    QCOMPARE(r.corpo, falha(u"opção desconhecida"_s));
    // The option is trimmed before it is matched, unlike the id of "/abrir".
    r = pedir(b, u"/responder"_s, QByteArray(R"({"opcao":" once "})"));
    QVERIFY2(r.status == 200, qPrintable(r.descrever()));
    QCOMPARE(r.corpo, QByteArray(R"({"ok":true})"));
    TV_ESPERAR(fluxo.acabou(), 30000, QString::fromUtf8(fluxo.bruto()) + b.estado());

    // Every "fala" is the whole reply so far; "tipo" comes first; the question as an object.
    const QByteArray esperado =
        "data: {\"tipo\":\"fala\",\"texto\":\"Vou rodar\"}\n\n"
        "data: {\"tipo\":\"fala\",\"texto\":\"Vou rodar os testes.\"}\n\n"
        "data: {\"tipo\":\"pergunta\"," +
        perguntaJson.mid(1) +
        "\n\n"
        "data: {\"tipo\":\"fala\",\"texto\":\"Vou rodar os testes. Passaram.\"}\n\n"
        "data: {\"tipo\":\"fim\",\"texto\":\"Vou rodar os testes. Passaram.\"}\n\n";
    // The trim applies to what is sent and not to the text being gathered: the first event ends in
    // "rodar" although the piece ended in a space, and that space is back in the second event.
    QCOMPARE(fluxo.bruto(), esperado);
    QVERIFY2(respostaA(*b.falso, 0)[u"result"_s][u"outcome"_s][u"optionId"_s] == u"once"_s,
             qPrintable(b.estado()));

    // Idle again, the question gone; the turn went to the main assistant, trimmed.
    QVERIFY(!b.painel->ocupado());
    QCOMPARE(b.painel->pergunta(), nullptr);
    const ProjetoLocalPtr assistente = aguardar(Projetos::eu().assistente());
    // The job stays with the panel after the turn ends, which is how the state below can still
    // name the conversation.
    QCOMPARE(b.painel->trabalho()->projeto()->id, assistente->id);
    QCOMPARE(assistente->mensagens.first().texto, u"Rode os testes"_s);
    // The question was used up by the first answer, so the same option now gets 409 as if nothing
    // had been asked.
    QCOMPARE(pedir(b, u"/responder"_s, QByteArray(R"({"opcao":"once"})")).status, 409);
    const QJsonObject depois = pedir(b, u"/estado"_s).json();
    QCOMPARE(depois[u"trabalhando"_s], false);
    QCOMPARE(depois[u"pergunta"_s], QJsonValue::Null);
    QCOMPARE(depois[u"projeto"_s], assistente->id);
}

void TestPainel::esforcoDesconhecidoUsaOAjuste() {
    B b;
    b.agente(B::mais(B::ateAbrir(), B::mais(B::mais(B::turno({B::pedaco(u"Um."_s)}),
                                                    B::turno({B::pedaco(u"Dois."_s)})),
                                            B::turno({B::pedaco(u"Três."_s)}))));
    QJsonObject config = ConfigRemota::padrao().paraJson();
    config[u"esforco_padrao"_s] = u"curto"_s;
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson(config)));
    // Runs one message to the end of its stream before returning, as a message sent during a turn
    // would be refused. The effort of each turn therefore comes from the settings in force at that
    // moment.
    const auto turno = [&](const QByteArray& corpo) {
        FluxoDoPainel fluxo(b, corpo);
        TV_ESPERAR(fluxo.acabou(), 30000, QString::fromUtf8(fluxo.bruto()) + b.estado());
        QCOMPARE(fluxo.tipos().last(), u"fim"_s);
    };
    // No setting: the remote default; then the stored setting; a known value wins.
    turno(R"({"texto":"um","esforco":"xyz"})");
    aguardar(Guardar::definirTexto(u"nivel"_s, u"avancado"_s));
    aguardar(Guardar::definirTexto(u"esforco"_s, u"fundo"_s));
    // The 7 is not text, so it counts as unknown and the stored "fundo" is used. The " medio " of
    // the next call is trimmed, recognised and preferred to the stored value.
    turno(R"({"texto":"dois","esforco":7})");
    turno(R"({"texto":"três","esforco":" medio "})");
    // The model's name joins the level and the effort. The first turn had no level stored, so
    // "equilibrado" is what the default configuration gives for it, with "curto" from the changed
    // field.
    QCOMPARE(roteiro::modelosDosTurnos(*b.falso),
             (QStringList{u"tolvendo/equilibrado-curto"_s, u"tolvendo/avancado-fundo"_s,
                          u"tolvendo/avancado-medio"_s}));
}

void TestPainel::turnoQueFalhaDeixaOPainelLivre() {
    B b;
    b.agente(B::mais(B::ateAbrir(), B::turno({B::pedaco(u"Pronto."_s)})));
    // The save after the turn cannot make the conversation's data folder.
    const ProjetoLocalPtr assistente = aguardar(Projetos::eu().assistente());
    // The assistant is created first because its id gives the path. Its folder is then swapped for
    // a file, so the turn itself runs and only the save at its end fails.
    const QString dados = Projetos::pastaDosDados(assistente->id);
    QDir(dados).removeRecursively();
    escreverArquivo(dados, "bloqueio");
    FluxoDoPainel fluxo(b, R"({"texto":"faça"})");
    TV_ESPERAR(fluxo.acabou(), 30000, QString::fromUtf8(fluxo.bruto()) + b.estado());
    const QList<QJsonObject> eventos = fluxo.eventos();
    // The stream has already begun by then and its status can no longer change, so the failure
    // comes as a last event of type "erro" in place of "fim".
    QVERIFY2(!eventos.isEmpty() && eventos.last()[u"tipo"_s] == u"erro"_s,
             qPrintable(fluxo.bruto()));
    QVERIFY2(eventos.last()[u"texto"_s].toString().contains(dados), qPrintable(fluxo.bruto()));
    QVERIFY(fluxo.bruto().startsWith("data: {\"tipo\":\"fala\""));
    QVERIFY(!b.painel->ocupado());
    QCOMPARE(pedir(b, u"/estado"_s).json()[u"trabalhando"_s], false);
    // The job was released: nothing holds it once the turn is over.
    TV_ESPERAR(Trabalhos::eu().achar(assistente->id) == nullptr, 20000, b.estado());
}

void TestPainel::falhaAntesDoFluxoDeixaOPainelLivre() {
    B b;
    b.agente(B::mais(B::ateAbrir(), B::turno({B::pedaco(u"Pronto."_s)})));
    // The main assistant's folder cannot be made: the turn fails before its stream starts.
    const QString trabalho = b.amb.raiz() + u"/trabalho"_s;
    aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, trabalho));
    escreverArquivo(trabalho + u"/assistente"_s, "não é pasta");
    Http r = pedir(b, u"/mensagem"_s, QByteArray(R"({"texto":"primeiro"})"));
    // No part of a stream was sent yet, so this failure can still be an ordinary JSON answer with
    // its own status, unlike one that comes after the turn.
    QCOMPARE(r.status, 500);
    QCOMPARE(r.corpo, falha(u"falhou dentro do app"_s));
    QVERIFY2(logDo(b).contains("painel: atendeu com erro: "), logDo(b).right(500));
    QVERIFY(!b.painel->ocupado());
    QCOMPARE(b.painel->trabalho(), nullptr);
    // The agent received nothing, so its script is unspent and can serve the second message below.
    QVERIFY(b.falso->recebidas().isEmpty());

    // Once the folder can be made, the next message is taken and streamed to its end.
    QVERIFY(QFile::remove(trabalho + u"/assistente"_s));
    FluxoDoPainel fluxo(b, R"({"texto":"segundo"})");
    TV_ESPERAR(fluxo.acabou(), 30000, QString::fromUtf8(fluxo.bruto()) + b.estado());
    const QList<QJsonObject> eventos = fluxo.eventos();
    QVERIFY2(!eventos.isEmpty() && eventos.last()[u"tipo"_s] == u"fim"_s &&
                 eventos.last()[u"texto"_s] == u"Pronto."_s,
             qPrintable(QString::fromUtf8(fluxo.bruto()) + b.estado()));
    QVERIFY(!b.painel->ocupado());
}

void TestPainel::leitorQueSaiNaoDerrubaOTurno() {
    B b;
    // The pause of 800 ms between the two pieces is the time in which the reader leaves. Without
    // it the turn could be over before the connection is dropped, and the check that the panel is
    // still busy would fail.
    b.agente(B::mais(B::ateAbrir(),
                     B::turno({B::pedaco(u"Começo"_s), F::dorme(800), B::pedaco(u" e fim."_s)})));
    {
        FluxoDoPainel fluxo(b, R"({"texto":"vai"})");
        TV_ESPERAR(fluxo.tipos().contains(u"fala"_s), 30000,
                   QString::fromUtf8(fluxo.bruto()) + b.estado());
        fluxo.largar();
    }
    QVERIFY(b.painel->ocupado());
    TV_ESPERAR(!b.painel->ocupado(), 30000, b.estado());
    const ProjetoLocalPtr assistente = aguardar(Projetos::eu().assistente());
    // The piece that came after the reader left is in the stored reply, so the turn ran on to its
    // end and did not just stop quietly.
    QCOMPARE(assistente->mensagens.last().texto, u"Começo e fim."_s);
    // A reader who goes away is an ordinary end of a stream and must not be logged as a failure.
    QVERIFY(!logDo(b).contains("atendeu com erro"));
}

void TestPainel::turnoDaJanelaTerminaOFluxoJa() {
    B b;
    // The window's turn runs until it is stopped; the panel's request joins it.
    b.agente(B::mais(B::ateAbrir(), B::turno({B::pedaco(u"Na janela"_s),
                                              F::espera({{"method"_L1, u"session/cancel"_s}})},
                                             u"cancelled"_s)));
    const ProjetoLocalPtr assistente = aguardar(Projetos::eu().assistente());
    const TrabalhoPtr janela = Trabalhos::eu().de(assistente);
    // Holds the job the way an open window does, and is paired with the janela->sair() at the end
    // of the test.
    janela->entrar();
    // The result is kept and not awaited here: the script ends this turn only on "session/cancel",
    // so waiting now would block until the time ran out.
    auto turnoDaJanela = janela->enviar(u"pela janela"_s, u"auto"_s, u"auto"_s);
    // The panel's message must find the turn already running with some text in it, since that text
    // is what its stream is expected to return.
    TV_ESPERAR(janela->motor().respostaAtual() == u"Na janela"_s, 30000, b.estado());

    FluxoDoPainel fluxo(b, R"({"texto":"pelo painel"})");
    TV_ESPERAR(fluxo.acabou(), 30000, QString::fromUtf8(fluxo.bruto()) + b.estado());
    // The panel does not follow a turn that it did not start: there is no "fala", just a "fim"
    // with the reply as it stood, and the panel is free again at once.
    QCOMPARE(fluxo.bruto(), QByteArray("data: {\"tipo\":\"fim\",\"texto\":\"Na janela\"}\n\n"));
    QVERIFY(!b.painel->ocupado());
    // The running prompt takes the request in: the agent reads it as a second prompt.
    TV_ESPERAR(roteiro::textosDosPrompts(*b.falso).size() == 2, 30000, b.estado());
    QVERIFY2(roteiro::textosDosPrompts(*b.falso).last().contains(u"pelo painel"_s),
             qPrintable(b.estado()));

    // Stop cancels the running turn.
    const Http r = pedir(b, u"/parar"_s);
    QCOMPARE(r.corpo, QByteArray(R"({"ok":true})"));
    // This can finish only because the stop reached the agent. The wait after it also covers the
    // queue, so that nothing is pending when the job is let go.
    aguardar(std::move(turnoDaJanela));
    TV_ESPERAR(!janela->trabalhando() && janela->fila().isEmpty(), 30000, b.estado());
    janela->sair();
}

void TestPainel::novaEAbrirMudamAConversa() {
    B b;
    b.agente(B::mais(B::ateAbrir(), B::turno({B::pedaco(u"Certo."_s)})));
    // The main assistant has a stored history not yet in memory.
    const ProjetoLocalPtr assistente = aguardar(Projetos::eu().assistente());
    // Saved and then cleared in memory, so the later turn has to load the history before it adds
    // to it. Otherwise the two old messages would be missing from the comparison at the end.
    assistente->mensagens = conversaCom(2, [](int i) { return u"antiga %1"_s.arg(i); });
    aguardar(Projetos::eu().gravarConversa(assistente));
    assistente->mensagens.clear();

    Http r = pedir(b, u"/nova"_s);
    QCOMPARE(r.status, 200);
    const QString nova = r.json()[u"projeto"_s].toString();
    QVERIFY(r.corpo.startsWith(R"({"ok":true,"projeto":")"));
    QVERIFY2(r.json()[u"nome"_s].toString().startsWith(u"Painel do Chrome · "_s),
             qPrintable(r.corpo));
    // A new conversation becomes the current one by itself, with no call to "/abrir".
    QCOMPARE(pedir(b, u"/conversas"_s).json()[u"atual"_s], nova);

    FluxoDoPainel primeiro(b, R"({"texto":"na nova"})");
    TV_ESPERAR(primeiro.acabou(), 30000, QString::fromUtf8(primeiro.bruto()) + b.estado());
    QCOMPARE(primeiro.tipos().last(), u"fim"_s);
    // One message from the user and one reply. The count is taken again at the end, to show that
    // the later turn went elsewhere.
    QCOMPARE(Projetos::eu().porId(nova)->mensagens.size(), 2);
    QCOMPARE(Projetos::eu().porId(nova)->mensagens.first().texto, u"na nova"_s);

    // Opening: an empty id, an unknown one, a project that is no assistant conversation.
    QCOMPARE(pedir(b, u"/abrir"_s, QByteArray(R"({"id":""})")).corpo, falha(u"id vazio"_s));
    r = pedir(b, u"/abrir"_s, QByteArray(R"({"id":"pj0_c0"})"));
    QCOMPARE(r.status, 404);
    QCOMPARE(r.corpo, falha(u"conversa não encontrada"_s));
    const QString outraPasta = b.amb.raiz() + u"/web"_s;
    QDir().mkpath(outraPasta);
    // This id does exist, but it belongs to a web project, so it gets the same 404 as an unknown
    // one.
    const ProjetoLocalPtr web = aguardar(Projetos::eu().adotar(u"web"_s, outraPasta));
    QCOMPARE(pedir(b, u"/abrir"_s, QByteArray(u"{\"id\":\"%1\"}"_s.arg(web->id).toUtf8())).status,
             404);
    // The id is not trimmed.
    QCOMPARE(pedir(b, u"/abrir"_s, QByteArray(u"{\"id\":\" %1\"}"_s.arg(assistente->id).toUtf8()))
                 .status,
             404);
    r = pedir(b, u"/abrir"_s, QByteArray(u"{\"id\":\"%1\"}"_s.arg(assistente->id).toUtf8()));
    QCOMPARE(r.corpo, JsonOrdenado::objeto()
                          .com(u"ok"_s, true)
                          .com(u"projeto"_s, assistente->id)
                          .com(u"nome"_s, assistente->nome)
                          .compacto());
    QCOMPARE(pedir(b, u"/conversas"_s).json()[u"atual"_s], assistente->id);

    // The next turn goes there, after the stored history.
    FluxoDoPainel segundo(b, R"({"texto":"na principal"})");
    TV_ESPERAR(segundo.acabou(), 30000, QString::fromUtf8(segundo.bruto()) + b.estado());
    QStringList textos;
    for (const Mensagem& m : assistente->mensagens)
        textos << m.texto;
    QCOMPARE(textos, (QStringList{u"antiga 0"_s, u"antiga 1"_s, u"na principal"_s, u"Certo."_s}));
    QCOMPARE(Projetos::eu().porId(nova)->mensagens.size(), 2);
}

void TestPainel::conversasELeitura() {
    B b;
    // Longer than the reading route returns, in two ways: 250 messages, and a last one of 5000
    // characters.
    const ProjetoLocalPtr longa = guardada(
        conversaCom(250, [](int i) { return i == 249 ? QString(5000, u'x') : u"m%1"_s.arg(i); }));
    // After the trim the last text has exactly 120 characters, the most an excerpt shows uncut. In
    // UTF-8 they are 240 bytes, so a limit counted in bytes would cut it.
    const ProjetoLocalPtr exata = guardada(conversaCom(
        3, [](int i) { return i == 2 ? u"  "_s + QString(120, u'é') + u"\n"_s : u"a"_s; }));
    // The last two messages are blank, so the excerpt has to come from the one at position 1. That
    // one has 121 characters, one too many, and ends up as 120 and an ellipsis.
    const ProjetoLocalPtr passa = guardada(conversaCom(4, [](int i) {
        return i == 1 ? QString(121, u'y') : i > 1 ? u" \n "_s : u"a"_s;
    }));
    const ProjetoLocalPtr vazia = guardada({});

    Http r = pedir(b, u"/conversa?id="_s + longa->id, std::nullopt, u"GET"_s);
    QCOMPARE(r.status, 200);
    // Only the last 200 of the 250 are returned, so the first one shown is at position 250 - 200 =
    // 50: "m50", time 1050, and from the user because 50 is even.
    QVERIFY(r.corpo.startsWith(
        (uR"({"ok":true,"id":"%1","nome":"%2","mensagens":[{"papel":"usuario","texto":"m50","criado":1050},)"_s
             .arg(longa->id, longa->nome))
            .toUtf8()));
    const QJsonArray mensagens = r.json()[u"mensagens"_s].toArray();
    QCOMPARE(mensagens.size(), 200);
    // A long message is cut at 4000 characters with no ellipsis, unlike the excerpt in the list.
    QCOMPARE(mensagens.last()[u"texto"_s].toString(), QString(4000, u'x'));
    QCOMPARE(mensagens.last()[u"criado"_s].toInteger(), 1249);

    r = pedir(b, u"/conversas"_s);
    // Reading a conversation does not open it: the request for the long one above left the current
    // id empty.
    QCOMPARE(r.json()[u"atual"_s], u""_s);
    QHash<QString, QJsonObject> porId;
    for (const QJsonValue& v : r.json()[u"conversas"_s].toArray())
        porId.insert(v[u"id"_s].toString(), v.toObject());
    const ProjetoLocalPtr assistente = aguardar(Projetos::eu().assistente());
    // The four made here and the main assistant, which was in the list before the line above asked
    // for it.
    QCOMPARE(porId.size(), 5);
    QVERIFY(porId.contains(assistente->id));
    QCOMPARE(porId[exata->id][u"trecho"_s].toString(), QString(120, u'é'));
    QCOMPARE(porId[passa->id][u"trecho"_s].toString(), QString(120, u'y') + u"…"_s);
    QCOMPARE(porId[vazia->id][u"trecho"_s].toString(), u""_s);
    // The count is of all stored messages and not of the 200 that the reading route would return.
    QCOMPARE(porId[longa->id][u"mensagens"_s].toInt(), 250);
    QCOMPARE(porId[passa->id][u"mensagens"_s].toInt(), 4);
    // The parsed object sorts its keys, so this checks only which fields there are. Their order on
    // the wire is checked in the raw body below.
    QCOMPARE(porId[exata->id].keys(),
             (QStringList{u"atualizado"_s, u"id"_s, u"mensagens"_s, u"nome"_s, u"trecho"_s}));
    QCOMPARE(porId[exata->id][u"atualizado"_s].toInteger(), exata->atualizado);
    QVERIFY(r.corpo.contains(
        (uR"({"id":"%1","nome":"%2","atualizado":)"_s.arg(exata->id, exata->nome)).toUtf8()));

    // At most 20, newest first. Each is saved at a minute of its own, in an order other than
    // the one they were made in, so that a list in any other order, or the oldest three, fail.
    QList<ProjetoLocalPtr> todas{assistente, longa, exata, passa, vazia};
    // Five and eighteen make 23 conversations, three more than the list may show.
    for (int i = 0; i < 18; ++i)
        todas << guardada({});
    const qsizetype n = todas.size();
    const QDateTime inicio(QDate(2026, 3, 2), QTime(10, 0));
    // Sets the clock free even if the test leaves early, as a fixed time would carry over into the
    // tests that follow.
    auto soltar = qScopeGuard([] { Relogio::soltar(); });
    QMap<qint64, QString> porMinuto;
    for (qsizetype k = 0; k < n; ++k) {
        // The minutes run 0, 7, 14, 21, 5 and so on. The main assistant, first in the list, gets
        // minute 0, the oldest, so it is among those left out: it has no reserved place.
        const qint64 minuto = k * 7 % n; // 7 and 23 are coprime: every minute once
        Relogio::fixar(inicio.addSecs(60 * minuto));
        aguardar(Projetos::eu().salvar(todas[k]));
        porMinuto.insert(minuto, todas[k]->id);
    }
    Relogio::soltar();
    // The map gives its values from the oldest minute to the newest. Reversed, they start at
    // minute 22, and cutting to 20 drops minutes 2, 1 and 0.
    QStringList esperadas = porMinuto.values();
    std::reverse(esperadas.begin(), esperadas.end());
    esperadas.resize(20);
    QStringList vistas;
    for (const QJsonValue& v : pedir(b, u"/conversas"_s).json()[u"conversas"_s].toArray())
        vistas << v[u"id"_s].toString();
    QCOMPARE(vistas, esperadas);
}

QTEST_GUILESS_MAIN(TestPainel)
#include "test_painel.moc"
