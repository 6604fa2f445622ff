// ctest-labels: nucleo
#include "base/costuras.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/api_rede.h"
#include "nucleo/conversa.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// A project's files: path and content; a content "link:<target>" makes a symbolic link.
using Arquivos = QList<QPair<QString, QByteArray>>;
Q_DECLARE_METATYPE(Arquivos)
Q_DECLARE_METATYPE(RespostaModelo)
Q_DECLARE_METATYPE(RespostaFalsa)

namespace {

const QString caminhoDoChat = u"/api/openai/v1/chat/completions"_s;

// How the service answers one case of the error table.
enum class Servico { modelo, rota, portaFechada };

QString erroDe(const std::function<void()>& chamar) {
    try {
        chamar();
    } catch (const ErroConversa& e) {
        return e.texto();
    } catch (const Erro& e) {
        return u"Erro %1: %2"_s.arg(e.codigo(), e.detalhe());
    }
    return u"nenhum"_s;
}

quint16 portaFechada() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost))
        qFatal("no free port");
    return s.serverPort();
}

} // namespace

class TestChatDireto : public QObject {
    Q_OBJECT
private slots:
    void responderMandaAsUltimasTrocasCortadas();
    void errosDoResponder_data();
    void errosDoResponder();
    void chatNoProxyMandaOCorpoELeOConteudo();
    void chatNoProxyFalhaComOStatus();
    void chaveNaoSegueRedirecionamentoParaOutraPorta();
    void listagemDoProjeto_data();
    void listagemDoProjeto();
};

void TestChatDireto::responderMandaAsUltimasTrocasCortadas() {
    AmbienteTeste amb;
    ServicoFalso servico;
    servico.usarComoServico();
    ModeloFalso modelo(servico);
    modelo.definirPadrao(RespostaModelo::deTexto(u"  resposta curta \n"_s));

    const QString longa(1000, u'x');
    QList<EntradaDoHistorico> historico;
    const QStringList papeis{u"usuario"_s, u"ia"_s, u"sistema"_s};
    for (int i = 0; i < 9; ++i)
        historico.append({papeis[i % 3], i == 5 ? longa : u"troca %1"_s.arg(i)});
    const QString pedido(5000, u'p');

    const QString resposta =
        aguardar(Conversa::responder(historico, u"chave-secreta"_s, amb.raiz(), pedido));
    QCOMPARE(resposta, u"resposta curta"_s);

    const auto pedidos = servico.pedidosPara(caminhoDoChat);
    QCOMPARE(pedidos.size(), 1);
    QCOMPARE(pedidos[0].cabecalho("authorization"), QByteArray("Bearer chave-secreta"));
    QVERIFY2(pedidos[0].corpo.startsWith(R"({"model":"rapido","messages":[)"),
             pedidos[0].corpo.left(80).constData());
    const QJsonObject corpo = pedidos[0].json();
    QCOMPARE(corpo.value(u"max_tokens"_s).toInt(), 700);
    QVERIFY(!corpo.contains(u"stream"_s));

    QStringList vistas;
    for (const QJsonValue& m : corpo.value(u"messages"_s).toArray()) {
        const QString conteudo = m[u"content"_s].toString();
        vistas << m[u"role"_s].toString() + u':' +
                      (conteudo.size() > 20 ? u"%1*%2"_s.arg(conteudo[0]).arg(conteudo.size())
                                            : conteudo);
    }
    const QStringList esperadas{u"system:"_s,           u"user:troca 3"_s, u"assistant:troca 4"_s,
                                u"assistant:x*700"_s,   u"user:troca 6"_s, u"assistant:troca 7"_s,
                                u"assistant:troca 8"_s, u"user:p*4000"_s};
    QCOMPARE(vistas, esperadas);
}

void TestChatDireto::errosDoResponder_data() {
    QTest::addColumn<Servico>("servico");
    QTest::addColumn<RespostaModelo>("doModelo");
    QTest::addColumn<RespostaFalsa>("daRota");
    QTest::addColumn<QString>("esperado");

    const RespostaModelo ok = RespostaModelo::deTexto(u"ok"_s);
    const RespostaFalsa nada;
    QTest::newRow("402") << Servico::modelo << RespostaModelo::erro(402) << nada
                         << u"ErroConversa(creditos)"_s;
    QTest::newRow("429") << Servico::modelo << RespostaModelo::erro(429) << nada
                         << u"ErroConversa(limite)"_s;
    QTest::newRow("500") << Servico::modelo << RespostaModelo::erro(500) << nada
                         << u"ErroConversa(ia)"_s;
    QTest::newRow("200 em branco")
        << Servico::modelo << RespostaModelo::deTexto(u" \n\t "_s) << nada << u"ErroConversa(ia)"_s;
    QTest::newRow("200 sem JSON") << Servico::rota << ok
                                  << RespostaFalsa::texto("<html>oi</html>", 200)
                                  << u"ErroConversa(ia)"_s;
    RespostaFalsa muda;
    muda.nuncaResponde = true;
    QTest::newRow("sem resposta no prazo")
        << Servico::rota << ok << muda << u"ErroConversa(rede)"_s;
    QTest::newRow("porta fechada")
        << Servico::portaFechada << ok << nada << u"ErroConversa(rede)"_s;
    // Refused from its announced length: the service answered, with nothing the app can read.
    QTest::newRow("resposta grande demais")
        << Servico::rota << ok << RespostaFalsa::anunciando(maxCorpoDaResposta + 1)
        << u"ErroConversa(ia)"_s;
}

void TestChatDireto::errosDoResponder() {
    QFETCH(Servico, servico);
    QFETCH(RespostaModelo, doModelo);
    QFETCH(RespostaFalsa, daRota);
    QFETCH(QString, esperado);

    AmbienteTeste amb;
    costuras().limiteDaConversa = 300ms;
    ServicoFalso falso;
    falso.usarComoServico();
    std::unique_ptr<ModeloFalso> modelo;
    if (servico == Servico::modelo) {
        modelo = std::make_unique<ModeloFalso>(falso);
        modelo->definirPadrao(doModelo);
    } else if (servico == Servico::rota) {
        falso.rota("POST", caminhoDoChat, daRota);
    } else {
        amb.definir("TOLVENDO_URL", u"http://127.0.0.1:%1"_s.arg(portaFechada()));
    }

    QCOMPARE(erroDe([&] { aguardar(Conversa::responder({}, u"k"_s, amb.raiz(), u"oi"_s)); }),
             esperado);
    if (servico != Servico::portaFechada)
        QCOMPARE(falso.pedidosPara(caminhoDoChat).size(), 1);
}

void TestChatDireto::chatNoProxyMandaOCorpoELeOConteudo() {
    AmbienteTeste amb;
    ServicoFalso servico;
    ModeloFalso modelo(servico);
    modelo.definirPadrao(RespostaModelo::deTexto(u"{\"nota\": 9}"_s));
    const QString base = servico.url().toString();

    QCOMPARE(aguardar(chatNoProxy(u"k1"_s, base, u"equilibrado-curto"_s, u"S"_s, u"U"_s)),
             u"{\"nota\": 9}"_s);
    const auto pedidos = servico.pedidosPara(caminhoDoChat);
    QCOMPARE(pedidos.size(), 1);
    QCOMPARE(pedidos[0].corpo,
             QByteArray(R"({"model":"equilibrado-curto","stream":false,"messages":[)"
                        R"({"role":"system","content":"S"},{"role":"user","content":"U"}]})"));
    QCOMPARE(pedidos[0].cabecalho("authorization"), QByteArray("Bearer k1"));
    QCOMPARE(pedidos[0].cabecalho("content-type"), QByteArray("application/json"));

    // A reply without "choices" has no content: an empty text, not a failure.
    ServicoFalso semEscolhas;
    semEscolhas.rota("POST", caminhoDoChat, RespostaFalsa::json({{"id", "x"}}));
    QCOMPARE(
        aguardar(chatNoProxy(u"k"_s, semEscolhas.url().toString(), u"rapido"_s, u"S"_s, u"U"_s)),
        QString());
}

void TestChatDireto::chatNoProxyFalhaComOStatus() {
    AmbienteTeste amb;
    ServicoFalso servico;
    ModeloFalso modelo(servico);
    modelo.definirPadrao(RespostaModelo::erro(503));
    const QString base = servico.url().toString();
    QCOMPARE(erroDe([&] { aguardar(chatNoProxy(u"k"_s, base, u"rapido"_s, u"S"_s, u"U"_s)); }),
             u"Erro http: http 503"_s);

    ServicoFalso semJson;
    semJson.rota("POST", caminhoDoChat, RespostaFalsa::texto("oops", 200));
    const QString base2 = semJson.url().toString();
    QCOMPARE(erroDe([&] {
                 aguardar(chatNoProxy(u"k"_s, base2, u"rapido"_s, u"S"_s, u"U"_s));
             }).section(u':', 0, 0),
             u"Erro formato"_s);
}

void TestChatDireto::chaveNaoSegueRedirecionamentoParaOutraPorta() {
    AmbienteTeste amb;
    ServicoFalso outro;
    ModeloFalso modelo(outro);
    ServicoFalso servico;
    servico.rota("POST", caminhoDoChat,
                 RespostaFalsa::redirecionar(QUrl(outro.url().toString() + caminhoDoChat), 307));
    const QString base = servico.url().toString();

    const QString erro =
        erroDe([&] { aguardar(chatNoProxy(u"k"_s, base, u"rapido"_s, u"S"_s, u"U"_s)); });
    QVERIFY2(erro.startsWith(u"Erro rede"_s), qPrintable(erro));
    QCOMPARE(servico.pedidosPara(caminhoDoChat).size(), 1);
    QVERIFY2(outro.pedidos().isEmpty(), qPrintable(outro.pedidos().value(0).caminho));
}

void TestChatDireto::listagemDoProjeto_data() {
    QTest::addColumn<Arquivos>("arquivos");
    QTest::addColumn<QString>("esperado");
    const QString linha = u"\n\nEndereços externos que este app chama: "_s;

    QTest::newRow("sem arquivos") << Arquivos{} << u"(sem arquivos)"_s + linha + u"nenhum"_s;

    QTest::newRow("hosts externos")
        << Arquivos{{u"src/api.ts"_s,
                     "fetch('https://API.Exemplo.com/v1'); fetch('http://localhost:3000');\n"
                     "https://impressora.local/x https://www.w3.org/2000/svg "
                     "https://schema.org/Thing https://cdn.exemplo.com https://api.exemplo.com"},
                    {u"index.html"_s, "<link href=\"https://fonts.googleapis.com/css\">"},
                    {u"README.md"_s, "https://nao-lido.com"},
                    {u"lib/main.dart"_s, "Uri.parse('HTTP://Lib.Exemplo.org/x')"},
                    {u"src/grande.ts"_s, "https://grande.com " + QByteArray(400001, 'a')},
                    {u"node_modules/p/index.html"_s, "https://dependencia.com"},
                    {u"dist/index.html"_s, "https://saida.com"},
                    {u".git/config"_s, "https://oculto.com"},
                    {u"Pods/a.html"_s, "https://pods.com"},
                    {u"ligado"_s, "link:fora"}}
        << u"README.md\nindex.html\nlib/main.dart\nsrc/api.ts\nsrc/grande.ts"_s + linha +
               u"fonts.googleapis.com, lib.exemplo.org, api.exemplo.com, cdn.exemplo.com"_s;

    Arquivos cem;
    QStringList sessenta;
    QStringList doze;
    for (int i = 0; i < 100; ++i) {
        const QString nome = u"src/f%1.ts"_s.arg(i, 3, 10, QChar(u'0'));
        cem.append({nome, u"https://h%1.exemplo.com"_s.arg(i).toUtf8()});
        if (i < 60)
            sessenta << nome;
        if (i < 12)
            doze << u"h%1.exemplo.com"_s.arg(i);
    }
    QTest::newRow("100 arquivos") << cem << sessenta.join(u'\n') + linha + doze.join(u", "_s);
}

void TestChatDireto::listagemDoProjeto() {
    QFETCH(Arquivos, arquivos);
    QFETCH(QString, esperado);
    AmbienteTeste amb;
    const QString pasta = amb.raiz() + u"/projeto"_s;
    QVERIFY(QDir().mkpath(pasta));
    // Outside the project, reached only through a link that must not be followed.
    escreverArquivo(amb.raiz() + u"/fora/src/segredo.ts"_s, "https://fora.com");
    for (const auto& [caminho, conteudo] : arquivos) {
        if (conteudo.startsWith("link:"))
            QVERIFY(QFile::link(amb.raiz() + u'/' + QString::fromUtf8(conteudo.mid(5)),
                                pasta + u'/' + caminho));
        else
            escreverArquivo(pasta + u'/' + caminho, conteudo);
    }
    QCOMPARE(aguardar(Conversa::arquivosDoProjeto(pasta)), esperado);
    if (arquivos.isEmpty())
        QCOMPARE(aguardar(Conversa::arquivosDoProjeto(amb.raiz() + u"/nao-existe"_s)), esperado);
}

QTEST_GUILESS_MAIN(TestChatDireto)
#include "test_chat_direto.moc"
