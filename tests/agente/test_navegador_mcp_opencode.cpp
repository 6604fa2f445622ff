// ctest-labels: navegador integracao
// ctest-timeout: 600
// The real agent program (pinned in tools/), offline, started by the engine with its own
// configuration: node is found, so the shipped browser tool server is copied and its entry
// written. The fake model calls the browser tools; they reach Debian's headless Chromium
// through the installed bridge host and the extension, and the page's text comes back to
// the model in the agent's next request.
#include "agente/acp/acp_cliente.h"
#include "agente/motor/motor.h"
#include "agente/navegador/navegador.h"
#include "base/costuras.h"
#include "base/erro.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/chromium_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/opencode_offline.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray paginaDaLoja = R"(<!doctype html><meta charset="utf-8">
<title>Loja</title><h1>Pedidos de hoje</h1><p>Saldo da loja: 987 reais</p>)";

// The bridge is installed by the test, before the browser starts.
QCoro::Task<QStringList> jaInstalada() {
    co_return QStringList{};
}

// The text of the tool results the agent sent back to the model in one request.
QString resultadosDeFerramentas(const QJsonObject& pedido) {
    return ModeloFalso::mensagensDe(pedido, u"tool"_s);
}

QStringList nomesDasFerramentas(const QJsonObject& pedido) {
    return ModeloFalso::nomesDasFerramentas(pedido);
}

} // namespace

class TestNavegadorMcpOpencode : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void agenteLeAPaginaNoNavegadorDaPessoa();
};

void TestNavegadorMcpOpencode::initTestCase() {
    TV_EXIGIR(Componentes::faltaOAgente());
    TV_EXIGIR(ChromiumDeTeste::faltando());
}

void TestNavegadorMcpOpencode::agenteLeAPaginaNoNavegadorDaPessoa() {
    AmbienteTeste amb;
    ServicoFalso servico;
    servico.imitarServico();
    servico.rota("GET", u"/loja"_s,
                 RespostaFalsa::texto(paginaDaLoja, 200, "text/html; charset=utf-8"));
    const QString loja = servico.url().toString() + u"/loja"_s;
    ModeloFalso modelo(servico);
    servico.usarComoServico();

    ChromiumDeTeste chromium(amb);
    QCOMPARE(chromium.iniciar(), QStringList{u"Chromium"_s});
    TV_ESPERAR(aguardar(Navegador::estado()) == EstadoChrome::ligado, 120000,
               u"the extension did not connect"_s);
    // The agent (and the tool server it starts) reaches nothing outside loopback.
    OpencodeOffline::semSaidaParaFora(amb);

    const QString node = chromium.node();
    costuras().acharPrograma = [node](QString nome) -> QCoro::Task<std::optional<QString>> {
        if (nome == u"node"_s)
            co_return node;
        co_return std::nullopt;
    };
    costuras().instalarPonte = jaInstalada;
    aguardar(Cofre::gravar(u"chave_proxy"_s, u"tv_chave-de-teste"_s));
    aguardar(Guardar::iniciar());
    aguardar(Guardar::definirTexto(u"caminho_motor"_s, OpencodeOffline::programa()));

    // Open the shop, read it, then answer from what was read.
    static const QRegularExpression aba(u"Tab (\\d+):"_s);
    modelo.aoPedir([loja](const QJsonObject& pedido) -> std::optional<RespostaModelo> {
        if (pedido.value(u"model"_s).toString() != u"equilibrado"_s)
            return std::nullopt;
        const QString resultados = resultadosDeFerramentas(pedido);
        if (resultados.contains(u"Saldo da loja"_s))
            return RespostaModelo::deTexto(u"A loja tem 987 reais de saldo."_s);
        if (const auto m = aba.match(resultados); m.hasMatch())
            return RespostaModelo::comFerramenta(u"navegador_ler"_s,
                                                 {{u"aba"_s, m.captured(1).toLongLong()}});
        return RespostaModelo::comFerramenta(u"navegador_abrir"_s, {{u"url"_s, loja}});
    });
    modelo.definirPadrao(RespostaModelo::deTexto(u"Loja"_s));

    const QString projeto = amb.raiz() + u"/projeto"_s;
    QVERIFY(QDir().mkpath(projeto));
    Motor motor(projeto, u"pj1"_s, u"pt"_s, true);
    // Should the agent ask before a tool, the person allows it.
    QObject::connect(&motor, &Motor::mudou, &motor, [&motor] {
        const PedidoPermissaoPtr p = motor.pedidoPermissao();
        if (p && !p->respondido())
            QTimer::singleShot(0, p.get(), [p] {
                if (!p->respondido())
                    p->responder(u"once"_s);
            });
    });
    aguardar(motor.abrir(), 120000);
    QVERIFY2(motor.estado() == EstadoMotor::pronto, qPrintable(motor.trilha().join(u'\n')));

    // The engine wrote the entry from the shipped script.
    const QJsonObject config =
        QJsonDocument::fromJson(lerArquivo(amb.suporte() + u"/motores/pj1/opencode.json"_s))
            .object();
    const QJsonObject entrada = config[u"mcp"_s][u"navegador"_s].toObject();
    const QString script = amb.suporte() + u"/motores/pj1/navegador-mcp.mjs"_s;
    QCOMPARE(entrada[u"command"_s].toArray(), (QJsonArray{node, script}));
    QCOMPARE(lerArquivo(script), Navegador::asset(u"navegador-mcp.mjs"_s));

    auto mostrar = [&] {
        QStringList r{motor.trilha().join(u'\n')};
        for (const QJsonObject& p : modelo.pedidosDe(u"equilibrado"_s))
            r << u"tools: "_s + nomesDasFerramentas(p).join(u' ')
              << u"results: "_s + resultadosDeFerramentas(p);
        return r.join(u'\n');
    };
    const QJsonObject params{
        {u"sessionId"_s, motor.sessao().value_or(QString())},
        {u"prompt"_s,
         QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, u"Qual o saldo da loja?"_s}}}}};
    QJsonObject fim;
    try {
        fim = aguardar(motor.cliente()->chamar(u"session/prompt"_s, params, 300s), 320000);
    } catch (const std::exception& e) {
        QFAIL(qPrintable(textoDoErro(e) + u"\n"_s + mostrar()));
    }
    QCOMPARE(fim.value(u"stopReason"_s).toString(), u"end_turn"_s);

    const QList<QJsonObject> pedidos = modelo.pedidosDe(u"equilibrado"_s);
    QVERIFY2(pedidos.size() >= 3, qPrintable(mostrar()));
    QVERIFY2(nomesDasFerramentas(pedidos.first()).contains(u"navegador_abrir"_s),
             qPrintable(mostrar()));
    // The page was loaded in the browser, and its text reached the model as a tool result.
    QCOMPARE(servico.pedidosPara(u"/loja"_s).size(), 1);
    QVERIFY2(resultadosDeFerramentas(pedidos.last()).contains(u"Saldo da loja: 987 reais"_s),
             qPrintable(mostrar()));
    // And the tab is in the group that the end of the turn marks.
    QCOMPARE(aguardar(Navegador::marcar()), true);

    aguardar(motor.fechar());
}

QTEST_GUILESS_MAIN(TestNavegadorMcpOpencode)
#include "test_navegador_mcp_opencode.moc"
