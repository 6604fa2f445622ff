// ctest-labels: navegador
// ctest-timeout: 600
// The agent's browser tools end to end: the shipped tool server, bridge host and extension in
// Debian's headless Chromium. The server opens a page served on loopback, reads its outline,
// fills the form and clicks its button by reference (the site sees the form), waits for the
// page and takes a PNG screenshot, in the tab group that the end of a turn marks; the
// person's own tab stays out of reach of every tool, and a paused or closed browser answers
// a tool error that says what to do.
#include "agente/navegador/navegador.h"
#include "fakes/servico_falso.h"
#include "support/ambiente_teste.h"
#include "support/chromium_teste.h"
#include "support/cliente_mcp.h"
#include "support/componentes.h"
#include "support/esperar.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray paginaDoFormulario = R"(<!doctype html><meta charset="utf-8">
<title>Cadastro</title>
<h1>Cadastro de visitantes</h1>
<p>Preencha o formulário abaixo.</p>
<form action="/enviado" method="post">
  <label for="nome">Seu nome</label> <input id="nome" name="nome">
  <label for="senha">Senha</label> <input id="senha" name="senha" type="password" value="s3gr3d0">
  <select name="cor" aria-label="Cor"><option>azul</option><option>verde</option></select>
  <button type="submit">Mandar</button>
</form>
<a href="/outra">Outra página</a>)";

// Confirms a little after it loads, so that a wait has something to wait for.
const QByteArray paginaDeRecebido = R"(<!doctype html><meta charset="utf-8">
<title>Recebido</title><p>Recebido!</p>
<script>setTimeout(() => document.body.append('Confirmado pelo servidor'), 800);</script>)";

const QByteArray paginaDaPessoa = R"(<!doctype html><meta charset="utf-8">
<title>Banco da pessoa</title><p>Saldo secreto: 1234</p>
<form action="/pessoa-enviou" method="post"><input name="x"><button>Transferir</button></form>)";

std::optional<qint64> abaDe(const ClienteMcp::Resultado& r) {
    static const QRegularExpression aba(u"^Tab (\\d+):"_s, QRegularExpression::MultilineOption);
    const auto m = aba.match(r.texto);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toLongLong();
}

// The number of the outline line that begins with `inicio` (after the number), or 0.
int refDe(const QString& texto, const QString& inicio) {
    static const QRegularExpression linha(u"^\\[(\\d+)\\] (.*)$"_s,
                                          QRegularExpression::MultilineOption);
    auto it = linha.globalMatch(texto);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(2).startsWith(inicio))
            return m.captured(1).toInt();
    }
    return 0;
}

QString descrever(const SituacaoDoNavegador& s) {
    return s.estado == EstadoChrome::ligado    ? u"ligado"_s
           : s.estado == EstadoChrome::pausado ? u"pausado"_s
                                               : u"semExtensao"_s;
}

} // namespace

class TestNavegadorMcpChromium : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void ferramentasNumChromiumDeVerdade();
};

void TestNavegadorMcpChromium::initTestCase() {
    TV_EXIGIR(ChromiumDeTeste::faltando());
}

void TestNavegadorMcpChromium::ferramentasNumChromiumDeVerdade() {
    AmbienteTeste amb;
    ServicoFalso site;
    site.rota("GET", u"/"_s,
              RespostaFalsa::texto(paginaDoFormulario, 200, "text/html; charset=utf-8"));
    site.rota("POST", u"/enviado"_s,
              RespostaFalsa::texto(paginaDeRecebido, 200, "text/html; charset=utf-8"));
    site.rota("GET", u"/pessoa"_s,
              RespostaFalsa::texto(paginaDaPessoa, 200, "text/html; charset=utf-8"));
    const QString url = site.url().toString();

    ChromiumDeTeste chromium(amb);
    QCOMPARE(chromium.iniciar(url + u"/pessoa"_s), QStringList{u"Chromium"_s});
    SituacaoDoNavegador s;
    TV_ESPERAR((s = aguardar(Navegador::situacao())).estado == EstadoChrome::ligado, 120000,
               descrever(s));

    ClienteMcp mcp(chromium.node(), amb.raiz(), amb.casa());
    QVERIFY2(mcp.iniciar(), qPrintable(mcp.erros()));
    ClienteMcp::Resultado r = mcp.ferramenta(u"abas"_s);
    QVERIFY2(!r.erro && r.texto.contains(u"no tabs"_s), qPrintable(descrever(r)));
    // No agent group to mark yet.
    QCOMPARE(aguardar(Navegador::marcar()), false);

    // Open, read, fill in and send the form.
    r = mcp.ferramenta(u"abrir"_s, {{u"url"_s, url + u"/"_s}});
    QVERIFY2(!r.erro, qPrintable(descrever(r)));
    const std::optional<qint64> aba = abaDe(r);
    QVERIFY2(aba, qPrintable(r.texto));
    r = mcp.ferramenta(u"ler"_s, {{u"aba"_s, *aba}});
    QVERIFY2(!r.erro && r.texto.contains(u"Cadastro de visitantes"_s), qPrintable(descrever(r)));
    // The password's value is never read back.
    QVERIFY2(!r.texto.contains(u"s3gr3d0"_s), qPrintable(r.texto));
    const int nome = refDe(r.texto, u"field \"Seu nome\""_s);
    const int cor = refDe(r.texto, u"select \"Cor\""_s);
    const int mandar = refDe(r.texto, u"button \"Mandar\""_s);
    QVERIFY2(nome && cor && mandar && refDe(r.texto, u"link \"Outra página\""_s),
             qPrintable(r.texto));
    r = mcp.ferramenta(u"digitar"_s,
                       {{u"aba"_s, *aba}, {u"ref"_s, nome}, {u"texto"_s, u"Maria Zé"_s}});
    QVERIFY2(!r.erro, qPrintable(descrever(r)));
    r = mcp.ferramenta(u"digitar"_s, {{u"aba"_s, *aba}, {u"ref"_s, cor}, {u"texto"_s, u"verde"_s}});
    QVERIFY2(!r.erro, qPrintable(descrever(r)));
    r = mcp.ferramenta(u"clicar"_s, {{u"aba"_s, *aba}, {u"ref"_s, mandar}});
    QVERIFY2(!r.erro && r.texto.contains(u"loaded a new page"_s) &&
                 r.texto.contains(url + u"/enviado"_s),
             qPrintable(descrever(r)));
    const QList<PedidoRecebido> enviados = site.pedidosPara(u"/enviado"_s);
    QCOMPARE(enviados.size(), 1);
    const QUrlQuery formulario(QString::fromUtf8(enviados.first().corpo).replace(u'+', u' '));
    QCOMPARE(formulario.queryItemValue(u"nome"_s, QUrl::FullyDecoded), u"Maria Zé"_s);
    QCOMPARE(formulario.queryItemValue(u"cor"_s, QUrl::FullyDecoded), u"verde"_s);
    // Numbers of the old page are gone with it.
    r = mcp.ferramenta(u"clicar"_s, {{u"aba"_s, *aba}, {u"ref"_s, mandar}});
    QVERIFY2(r.erro && r.texto.contains(u"Read the page again"_s), qPrintable(descrever(r)));

    r = mcp.ferramenta(u"esperar"_s, {{u"aba"_s, *aba}, {u"texto"_s, u"Confirmado"_s}});
    QVERIFY2(!r.erro, qPrintable(descrever(r)));
    r = mcp.ferramenta(u"captura"_s, {{u"aba"_s, *aba}});
    QVERIFY2(!r.erro && r.pngs.size() == 1, qPrintable(descrever(r)));
    const QImage imagem = QImage::fromData(r.pngs.first(), "PNG");
    QVERIFY(r.pngs.first().startsWith("\x89PNG\r\n\x1a\n"));
    QVERIFY(!imagem.isNull() && imagem.width() > 100 && imagem.height() > 100);
    // Another address in the same tab: the answer is about the new page, not the old one.
    r = mcp.ferramenta(u"abrir"_s, {{u"aba"_s, *aba}, {u"url"_s, url + u"/"_s}});
    QVERIFY2(!r.erro && abaDe(r) == aba && r.texto.contains(u"\"Cadastro\""_s),
             qPrintable(descrever(r)));

    // The person's own tab: where it is, and that it is visible again after the screenshot.
    const QJsonArray abas =
        chromium
            .naExtensao(u"chrome.tabs.query({}).then(ts => ts.map(t => ({id: t.id, url: t.url, "
                        "grupo: t.groupId, ativa: t.active})))"_s)
            .toArray();
    if (QTest::currentTestFailed())
        return;
    QJsonObject daPessoa;
    QJsonObject doAgente;
    for (const QJsonValue& a : abas) {
        if (a[u"url"_s].toString().endsWith(u"/pessoa"_s))
            daPessoa = a.toObject();
        if (a[u"id"_s].toInteger() == *aba)
            doAgente = a.toObject();
    }
    QVERIFY2(!daPessoa.isEmpty() && !doAgente.isEmpty(), QJsonDocument(abas).toJson().constData());
    QVERIFY(daPessoa[u"ativa"_s].toBool());
    QCOMPARE(daPessoa[u"grupo"_s].toInt(), -1);

    // The end of a turn marks the very group that the agent's tab is in.
    QCOMPARE(aguardar(Navegador::marcar()), true);
    const QJsonObject grupo =
        chromium
            .naExtensao(
                u"chrome.tabGroups.get(%1).then(g => ({titulo: g.title, cor: g.color}))"_s.arg(
                    doAgente[u"grupo"_s].toInteger()))
            .toObject();
    QCOMPARE(grupo[u"cor"_s].toString(), u"green"_s);
    QCOMPARE(grupo[u"titulo"_s].toString(), u"Tolvendo ✓"_s);

    // No tool reaches the person's tab.
    const qint64 pessoa = daPessoa[u"id"_s].toInteger();
    const QList<QPair<QString, QJsonObject>> tentativas{
        {u"ler"_s, {{u"aba"_s, pessoa}}},
        {u"clicar"_s, {{u"aba"_s, pessoa}, {u"ref"_s, 2}}},
        {u"digitar"_s,
         {{u"aba"_s, pessoa}, {u"ref"_s, 1}, {u"texto"_s, u"x"_s}, {u"enviar"_s, true}}},
        {u"esperar"_s, {{u"aba"_s, pessoa}, {u"segundos"_s, 1}}},
        {u"captura"_s, {{u"aba"_s, pessoa}}},
        {u"abrir"_s, {{u"aba"_s, pessoa}, {u"url"_s, url + u"/levada"_s}}},
        {u"fechar"_s, {{u"aba"_s, pessoa}}},
    };
    for (const auto& [ferramenta, args] : tentativas) {
        r = mcp.ferramenta(ferramenta, args);
        QVERIFY2(r.erro && r.texto.contains(u"is not one of your tabs"_s) && r.pngs.isEmpty(),
                 qPrintable(ferramenta + u": "_s + descrever(r)));
    }
    r = mcp.ferramenta(u"abas"_s);
    QVERIFY2(!r.erro && r.texto.contains(u"Tab %1:"_s.arg(*aba)) && !r.texto.contains(u"/pessoa"_s),
             qPrintable(descrever(r)));
    const QJsonValue depois =
        chromium.naExtensao(u"chrome.tabs.get(%1).then(t => t.url)"_s.arg(pessoa));
    QCOMPARE(depois.toString(), url + u"/pessoa"_s);
    QCOMPARE(site.pedidosPara(u"/pessoa"_s).size(), 1);
    QVERIFY(site.pedidosPara(u"/pessoa-enviou"_s).isEmpty());
    QVERIFY(site.pedidosPara(u"/levada"_s).isEmpty());

    // A tab the person takes out of the group is no longer the agent's.
    chromium.naExtensao(u"chrome.tabs.ungroup(%1).then(() => true)"_s.arg(*aba));
    r = mcp.ferramenta(u"ler"_s, {{u"aba"_s, *aba}});
    QVERIFY2(r.erro && r.texto.contains(u"is not one of your tabs"_s), qPrintable(descrever(r)));

    // A new tab, closed again.
    r = mcp.ferramenta(u"abrir"_s, {{u"url"_s, url + u"/"_s}});
    const std::optional<qint64> outra = abaDe(r);
    QVERIFY2(!r.erro && outra, qPrintable(descrever(r)));
    r = mcp.ferramenta(u"fechar"_s, {{u"aba"_s, *outra}});
    QVERIFY2(!r.erro, qPrintable(descrever(r)));
    r = mcp.ferramenta(u"abas"_s);
    QVERIFY2(r.texto.contains(u"no tabs"_s), qPrintable(descrever(r)));

    // Paused by the person: every tool says so.
    chromium.naExtensao(u"chrome.storage.local.set({pausado: true}).then(() => true)"_s);
    r = mcp.ferramenta(u"abas"_s);
    QVERIFY2(r.erro && r.texto.contains(u"paused"_s), qPrintable(descrever(r)));

    // Closed browser: the tools say what the person must do, without waiting long.
    chromium.processo().terminate();
    QVERIFY(chromium.processo().waitForFinished(60000));
    TV_ESPERAR(!QFileInfo::exists(Navegador::arquivoDoEndereco()), 30000,
               u"the bridge's address file stayed"_s);
    r = mcp.ferramenta(u"abrir"_s, {{u"url"_s, url + u"/"_s}}, 30000);
    QVERIFY2(r.erro && r.texto.contains(u"install or switch on the Tolvendo extension"_s),
             qPrintable(descrever(r)));
}

QTEST_GUILESS_MAIN(TestNavegadorMcpChromium)
#include "test_navegador_mcp_chromium.moc"
