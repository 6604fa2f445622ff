// ctest-labels: qualidade motor integracao
// ctest-timeout: 300
// The quality gate with the real agent program offline, behind node and the bundled copy as the
// application starts it: a build turn whose judge asks for one
// fix; the fix prompt reaches the agent with the rung's model, its answer joins the turn's reply
// after a blank line, and the second judgement approves.
#include "agente/motor/motor.h"
#include "base/costuras.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "support/ferramentas_falsas.h"
#include "support/opencode_offline.h"
#include "support/partida_teste.h"
#include "support/permitir_tudo.h"
#include "support/trilha_teste.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

QString compacto(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

constexpr auto npmFalso = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
echo "$*" >> "$(dirname "$0")/npm.log"
echo "built"
exit 0
)sh";

const QString aberturaDaCorrecao = u"Quality control checked your work"_s;

} // namespace

class TestPortaoQualidadeOpencode : public QObject {
    Q_OBJECT
private slots:
    void init() {
        TV_EXIGIR(Componentes::faltaOAgente());
        TV_EXIGIR(Componentes::falta(u"node"_s, u"nodejs"_s));
        Guardar::fechar();
    }
    void cleanup() {
        Guardar::fechar();
        restaurarConfigRemota();
    }
    void correcaoUmaVezEAprova();
};

void TestPortaoQualidadeOpencode::correcaoUmaVezEAprova() {
    AmbienteTeste amb;
    OpencodeOffline::semSaidaParaFora(amb);
    FerramentasFalsas ferramentas(amb);
    escreverArquivo(ferramentas.bin() + u"/npm"_s, npmFalso, true);
    ferramentas.reconferir();
    ServicoFalso servico;
    ModeloFalso modelo(servico);
    servico.imitarServico();
    // The judge asks for one fix, then delivers (in place of the imitation's).
    int juizos = 0;
    servico.rota("POST", u"/api/app.php?acao=qualidade"_s, [&juizos](const PedidoRecebido&) {
        const bool primeiro = juizos++ == 0;
        return RespostaFalsa::json(
            {{u"ok"_s, true},
             {u"decisao"_s, primeiro ? u"corrigir"_s : u"entregar"_s},
             {u"fonte"_s, u"servico"_s},
             {u"faltou_texto"_s, primeiro ? QJsonArray{u"o botão zerar"_s} : QJsonArray()}});
    });
    servico.usarComoServico();
    // Node with the bundled copy in front of the pinned agent, as the application starts it.
    prepararPartidaNaCopia(amb, OpencodeOffline::programa());
    // The fix goes to another model than the turn's, so the switch shows in what it asked.
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson(
        {{u"qualidade"_s,
          QJsonObject{{u"rodadas_normais"_s, 0},
                      {u"escada"_s, QJsonArray{QJsonObject{{u"nivel"_s, u"rapido"_s}}}}}}})));

    QString projeto = amb.raiz() + u"/projeto"_s;
    escreverArquivo(projeto + u"/package.json"_s, R"({"scripts": {"build": "vite build"}})");
    QDir().mkpath(projeto + u"/node_modules"_s);
    projeto = QFileInfo(projeto).canonicalFilePath();

    modelo.enfileirar(
        RespostaModelo::comFerramenta(u"write"_s, {{u"filePath"_s, projeto + u"/src/App.tsx"_s},
                                                   {u"content"_s, u"export const App = 1;\n"_s}}),
        u"equilibrado"_s);
    modelo.enfileirar(RespostaModelo::deTexto(u"Fiz o contador."_s), u"equilibrado"_s);
    modelo.aoPedir([](const QJsonObject& pedido) -> std::optional<RespostaModelo> {
        const QString usuario = ModeloFalso::textoDoUsuario(pedido);
        if (usuario.contains(aberturaDaCorrecao))
            return RespostaModelo::deTexto(u"Pus o botão zerar."_s);
        // The reviewer.
        if (ModeloFalso::mensagensDe(pedido, u"user"_s).contains(u"Review it now."_s))
            return RespostaModelo::deTexto(u"{\"problemas\": []}"_s);
        return std::nullopt;
    });
    modelo.definirPadrao(RespostaModelo::deTexto(u"Título"_s));

    Motor motor(projeto, u"p1"_s, u"pt"_s, false);
    permitirTudo(motor);
    aguardar(motor.enviar(u"Faça um contador"_s, {}, {}, u"auto"_s, std::nullopt, u"equilibrado"_s),
             240000);
    QStringList r{u"steps:"_s};
    for (const Passo& p : motor.passos())
        r << compacto(p.paraJson());
    r << u"reply: "_s + motor.transcricao().resposta() << u"trail:"_s << motor.trilha();
    const QString estado = r.join(u'\n');

    QCOMPARE(lerArquivo(projeto + u"/src/App.tsx"_s), QByteArray("export const App = 1;\n"));
    QVERIFY2(linhasCom(motor, u"qualidade: aprovado"_s) ==
                 QStringList{u"qualidade: aprovado em 1 rodada(s)"_s},
             qPrintable(estado));
    QCOMPARE(juizos, 2);
    // The fix prompt reached the agent, which asked the rung's model.
    bool corrigiuComORapido = false;
    for (const QJsonObject& p : modelo.pedidosDe(u"rapido"_s))
        corrigiuComORapido |= ModeloFalso::textoDoUsuario(p).contains(aberturaDaCorrecao);
    QVERIFY2(corrigiuComORapido, qPrintable(estado));
    QVERIFY2(motor.transcricao().resposta().contains(u"Fiz o contador.\n\nPus o botão zerar."_s),
             qPrintable(estado));
    QVERIFY(motor.base().prompt().etiquetas().contains(u"correcao"_s));
    QVERIFY(!motor.aceitaInjecao());
    const QJsonObject registro =
        QJsonDocument::fromJson(lerArquivo(projeto + u"/.tolvendo/qualidade.json"_s)).object();
    QCOMPARE(registro[u"aprovado"_s], QJsonValue(true));
    aguardar(motor.fechar());
}

QTEST_GUILESS_MAIN(TestPortaoQualidadeOpencode)
#include "test_portao_qualidade_opencode.moc"
