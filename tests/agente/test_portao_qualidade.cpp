// ctest-labels: qualidade motor
// The quality gate after a build turn, through a real engine over the scripted fake agent, a
// fake npm on the effective PATH and the fake service (its judge and model endpoint): when the
// gate runs, the install, the approval record, a cancelled run and a fix prompt; and the record
// and the change test on their own.
#include "agente/motor/motor.h"
#include "base/costuras.h"
#include "base/relogio.h"
#include "fakes/agente_falso.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/cofre.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/ferramentas_falsas.h"
#include "support/partida_teste.h"
#include "support/trilha_teste.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

using F = AgenteFalso;

QString compacto(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonArray mais(QJsonArray a, const QJsonArray& b) {
    for (const QJsonValue& v : b)
        a.append(v);
    return a;
}

QJsonArray ateAbrir() {
    return {F::espera({{"method"_L1, u"initialize"_s}}), F::responde({{"protocolVersion"_L1, 1}}),
            F::espera({{"method"_L1, u"session/new"_s}}),
            F::responde({{"sessionId"_L1, u"ses_1"_s}})};
}

QJsonObject opcaoDoModelo(const QString& valor = {}) {
    QJsonObject params{{"sessionId"_L1, u"ses_1"_s}, {"configId"_L1, u"model"_s}};
    if (!valor.isEmpty())
        params.insert("value"_L1, valor);
    return {{"method"_L1, u"session/set_config_option"_s}, {"params"_L1, params}};
}

QJsonObject pedaco(const QString& texto) {
    return F::atualiza(u"ses_1"_s,
                       {{"sessionUpdate"_L1, u"agent_message_chunk"_s},
                        {"content"_L1, QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, texto}}}});
}

QJsonObject editou(const QString& arquivo) {
    return F::atualiza(u"ses_1"_s, {{"sessionUpdate"_L1, u"tool_call"_s},
                                    {"toolCallId"_L1, u"call_"_s + arquivo},
                                    {"title"_L1, u"edit"_s},
                                    {"kind"_L1, u"edit"_s},
                                    {"status"_L1, u"completed"_s},
                                    {"rawInput"_L1, QJsonObject{{"filePath"_L1, arquivo}}}});
}

// One prompt: the model option (answered), the prompt saved as `nome`, `durante`, its end.
QJsonArray prompt(const QJsonArray& durante, const QString& nome = u"p"_s,
                  const QString& modelo = {}) {
    QJsonArray r{F::espera(opcaoDoModelo(modelo)), F::responde(),
                 F::espera({{"method"_L1, u"session/prompt"_s}}, nome)};
    r = mais(r, durante);
    r << F::envia({{"jsonrpc"_L1, u"2.0"_s},
                   {"id"_L1, u"$id:"_s + nome},
                   {"result"_L1, QJsonObject{{"stopReason"_L1, u"end_turn"_s}}}});
    return r;
}

// Logs every call's arguments; "run build" exits with the code in "build.codigo" (0 without)
// after sleeping the seconds in "build.dorme".
constexpr auto npmFalso = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
D=$(dirname "$0")
echo "$*" >> "$D/npm.log"
if [ "$1" = run ]; then
  echo "vite v5 building for production"
  [ -f "$D/build.dorme" ] && sleep "$(cat "$D/build.dorme")"
  [ -f "$D/build.codigo" ] && exit "$(cat "$D/build.codigo")"
fi
exit 0
)sh";

// A vitest that reports one passing test wherever it is told to write its report.
constexpr auto vitestFalso = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
for a in "$@"; do
  case "$a" in --outputFile=*) relatorio="${a#--outputFile=}" ;; esac
done
echo '{"numTotalTests":1,"testResults":[{"name":"testes/contador.test.ts",'\
'"assertionResults":[{"status":"passed","title":"soma"}]}]}' > "$relatorio"
)sh";

QString descrever(const Motor& motor, const AgenteFalso* falso = nullptr) {
    QStringList r{u"steps:"_s};
    for (const Passo& p : motor.passos())
        r << compacto(p.paraJson());
    r << u"reply: "_s + motor.transcricao().resposta() << u"trail:"_s << motor.trilha();
    if (falso) {
        r << u"the fake read:"_s;
        for (const QJsonObject& m : falso->recebidas())
            r << compacto(m).left(300);
    }
    return r.join(u'\n');
}

// A web project, the fake service with its model endpoint (the reviewer finds nothing), and a
// fake npm on the PATH unless told otherwise.
struct Bancada {
    AmbienteTeste amb;
    std::optional<FerramentasFalsas> ferramentas{std::in_place, amb};
    ServicoFalso servico;
    ModeloFalso modelo{servico};
    QString projeto = amb.raiz() + u"/projeto"_s;
    std::optional<AgenteFalso> falso;

    explicit Bancada(bool comNpm = true) {
        servico.usarComoServico();
        // No skill harvest after these turns: the gate is what they look at.
        servico.dados().colher = false;
        modelo.definirPadrao(RespostaModelo::deTexto(u"{\"problemas\": []}"_s));
        escreverArquivo(projeto + u"/package.json"_s, R"({"scripts": {"build": "vite build"}})");
        escreverArquivo(projeto + u"/src/App.tsx"_s, "export const App = 1;\n");
        if (comNpm)
            escreverArquivo(ferramentas->bin() + u"/npm"_s, npmFalso, true);
        ferramentas->reconferir();
    }
    void agente(const QJsonArray& roteiro) {
        const bool primeiro = !falso;
        falso.emplace(amb.raiz(), roteiro);
        const QString programa = programaDoAgenteFalso(amb, *falso);
        if (primeiro)
            prepararPartida(amb, programa);
    }
    QStringList npm() const {
        QStringList linhas =
            QString::fromUtf8(lerArquivo(ferramentas->bin() + u"/npm.log"_s)).split(u'\n');
        linhas.removeAll(QString());
        // The program look-up's probe.
        linhas.removeAll(u"--version"_s);
        return linhas;
    }
    void controlar(const QString& arquivo, const QByteArray& conteudo) {
        escreverArquivo(ferramentas->bin() + u'/' + arquivo, conteudo);
    }
    QString registro() const { return projeto + u"/.tolvendo/qualidade.json"_s; }
    // The service asks for tester mode; the project has vitest and rules of its own.
    void modoTestador() {
        aguardar(ConfigRemota::gravar(
            ConfigRemota::doJson({{u"qualidade"_s, QJsonObject{{u"testador_ia"_s, true}}}})));
        escreverArquivo(projeto + u"/node_modules/vitest/package.json"_s, "{}");
        escreverArquivo(projeto + u"/node_modules/.bin/vitest"_s, vitestFalso, true);
        escreverArquivo(projeto + u"/AGENTS.md"_s, "Use TypeScript.\n");
    }
    ~Bancada() { aguardar(ConfigRemota::gravar(ConfigRemota())); }
};

// The tester's side session: it writes a test into the project and ends.
QJsonArray testador(const QString& projeto) {
    const auto opcao = [](const QString& nome, const QString& valor) {
        return F::espera({{"method"_L1, u"session/set_config_option"_s},
                          {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_lado"_s},
                                                    {"configId"_L1, nome},
                                                    {"value"_L1, valor}}}});
    };
    return {F::espera({{"method"_L1, u"session/new"_s}}),
            F::responde({{"sessionId"_L1, u"ses_lado"_s}}),
            opcao(u"mode"_s, u"testador"_s),
            F::responde(),
            opcao(u"model"_s, u"tolvendo/equilibrado-curto"_s),
            F::responde(),
            F::espera({{"method"_L1, u"session/prompt"_s},
                       {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_lado"_s}}}},
                      u"teste"_s),
            F::grava(projeto + u"/testes/contador.test.ts"_s, u"test('soma', () => {})\n"_s),
            F::envia({{"jsonrpc"_L1, u"2.0"_s},
                      {"id"_L1, u"$id:teste"_s},
                      {"result"_L1, QJsonObject{{"stopReason"_L1, u"end_turn"_s}}}})};
}

QStringList passosDeQualidade(const Motor& motor) {
    QStringList r;
    for (const Passo& p : motor.passos())
        if (p.tipo == TipoPasso::qualidade)
            r << p.texto;
    return r;
}

QList<PedidoRecebido> pedidosAoJuiz(const ServicoFalso& servico) {
    QList<PedidoRecebido> r;
    for (const PedidoRecebido& p : servico.pedidosPara(u"/api/app.php"_s))
        if (p.query.queryItemValue(u"acao"_s) == u"qualidade")
            r << p;
    return r;
}

// One build turn that wrote a file (or not), with "auto" effort and the level "equilibrado".
QCoro::Task<Desfecho> turno(Motor& motor) {
    return motor.enviar(u"Faça um contador"_s, {}, {}, u"auto"_s, std::nullopt, u"equilibrado"_s);
}

// The turn changed the source: after the gate, the memory notes' side prompt, which finds
// nothing to keep.
QJsonArray turnoQueEscreve(const QJsonArray& depois = {}) {
    return mais(
        mais(mais(ateAbrir(), prompt({editou(u"src/App.tsx"_s),
                                      F::grava(u"src/App.tsx"_s, u"export const App = 2;\n"_s),
                                      pedaco(u"Fiz o contador."_s)})),
             depois),
        prompt({pedaco(u"NONE"_s)}, u"notas"_s));
}

} // namespace

class TestPortaoQualidade : public QObject {
    Q_OBJECT
private slots:
    void init() { Guardar::fechar(); }
    void cleanup() { Guardar::fechar(); }

    void turnoSemEscrita();
    void puladoSemNpmOuChave_data();
    void puladoSemNpmOuChave();
    void aprovadoGravaORegistro_data();
    void aprovadoGravaORegistro();
    void canceladoGravaFalso();
    void correcaoChegaAoAgente();
    void correcaoComErroDoAgenteSegue();
    void modoTestador();
    void falhaNoBlocoNaoGravaORegistro();
    void lerBaseAprovada_data();
    void lerBaseAprovada();
    void registroForaDoProjeto();
    void mexeuNoCodigo_data();
    void mexeuNoCodigo();
};

void TestPortaoQualidade::turnoSemEscrita() {
    Bancada b;
    b.agente(mais(ateAbrir(), prompt({pedaco(u"Só expliquei."_s)})));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    aguardar(turno(motor));
    const QString estado = descrever(motor, &*b.falso);
    QVERIFY2(linhasCom(motor, u"qualidade:"_s) ==
                 QStringList{u"qualidade: o turno não escreveu arquivo; nada a conferir"_s},
             qPrintable(estado));
    QVERIFY2(b.npm().isEmpty(), qPrintable(b.npm().join(u'\n')));
    QVERIFY(!QFileInfo::exists(b.registro()));
    aguardar(motor.fechar());
}

void TestPortaoQualidade::puladoSemNpmOuChave_data() {
    QTest::addColumn<bool>("npm");
    QTest::addColumn<bool>("chave");
    QTest::addColumn<QString>("linha");
    QTest::newRow("nem npm nem chave") << false << false << u"qualidade: pulado (sem npm)"_s;
    QTest::newRow("sem npm") << false << true << u"qualidade: pulado (sem npm)"_s;
    QTest::newRow("sem chave") << true << false << u"qualidade: pulado (sem credencial)"_s;
}

void TestPortaoQualidade::puladoSemNpmOuChave() {
    QFETCH(bool, npm);
    QFETCH(bool, chave);
    QFETCH(QString, linha);
    Bancada b(npm);
    b.agente(turnoQueEscreve());
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    // Started first: the start itself needs the key.
    aguardar(motor.abrir());
    if (!chave)
        aguardar(Cofre::apagar(u"chave_proxy"_s));
    aguardar(turno(motor));
    const QString estado = descrever(motor, &*b.falso);
    QVERIFY2(linhasCom(motor, u"qualidade:"_s) == QStringList{linha}, qPrintable(estado));
    QVERIFY(b.npm().isEmpty());
    QVERIFY(!QFileInfo::exists(b.registro()));
    aguardar(motor.fechar());
}

void TestPortaoQualidade::aprovadoGravaORegistro_data() {
    QTest::addColumn<bool>("temNodeModules");
    QTest::newRow("sem node_modules: instala") << false;
    QTest::newRow("com node_modules, mesmo vazio: não instala") << true;
}

void TestPortaoQualidade::aprovadoGravaORegistro() {
    QFETCH(bool, temNodeModules);
    Bancada b;
    b.servico.imitarServico();
    if (temNodeModules)
        QDir().mkpath(b.projeto + u"/node_modules"_s);
    b.agente(turnoQueEscreve());
    Relogio::fixar(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    aguardar(turno(motor));
    Relogio::soltar();
    const QString estado = descrever(motor, &*b.falso);

    QStringList npm{u"run build"_s};
    if (!temNodeModules)
        npm.prepend(u"install --no-audit --no-fund"_s);
    QVERIFY2(b.npm() == npm, qPrintable(b.npm().join(u'\n') + u'\n' + estado));
    QVERIFY2(linhasCom(motor, u"qualidade: aprovado"_s) ==
                 QStringList{u"qualidade: aprovado em 0 rodada(s)"_s},
             qPrintable(estado));
    QCOMPARE(lerArquivo(b.registro()),
             QByteArray(R"({"aprovado":true,"em":"2026-03-04T05:06:07.089"})"));
    QVERIFY(motor.portao().aprovado());
    QVERIFY(motor.portao().buildOk());

    // What the judge was sent: the request with its context, the passing build, the source.
    const QList<PedidoRecebido> juizos = pedidosAoJuiz(b.servico);
    QCOMPARE(juizos.size(), 1);
    const QJsonObject corpo = juizos[0].json();
    QVERIFY2(corpo[u"pedido"_s].toString().contains(u"Faça um contador"_s),
             qPrintable(compacto(corpo)));
    QCOMPARE(corpo[u"build"_s].toObject(), (QJsonObject{{u"ok"_s, true}, {u"cauda"_s, u""_s}}));
    QVERIFY(corpo[u"fonte"_s].toString().contains(u"export const App = 2;"_s));
    QStringList qualidade;
    for (const Passo& p : motor.passos())
        if (p.tipo == TipoPasso::qualidade)
            qualidade << p.texto;
    QCOMPARE(qualidade,
             (QStringList{u"build"_s, u"revisao"_s, u"revisado|0"_s, u"cliques_rodando"_s,
                          u"sem_cliques"_s, u"decisao"_s, u"aprovado"_s, u"memoria"_s}));
    aguardar(motor.fechar());
}

void TestPortaoQualidade::canceladoGravaFalso() {
    Bancada b;
    b.servico.imitarServico();
    QDir().mkpath(b.projeto + u"/node_modules"_s);
    // Approved before: the cancelled run replaces it.
    escreverArquivo(b.registro(), R"({"aprovado":true,"em":"x"})");
    b.controlar(u"build.dorme"_s, "2");
    b.agente(turnoQueEscreve());
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    QCoro::Task<Desfecho> vez = turno(motor);
    const auto construindo = [&motor] {
        const QList<Passo> passos = motor.passos();
        return !passos.isEmpty() && passos.constLast().texto == u"build"_s;
    };
    TV_ESPERAR(construindo(), 30000, descrever(motor, &*b.falso));
    aguardar(motor.cancelar());
    aguardar(std::move(vez));
    const QString estado = descrever(motor, &*b.falso);

    QVERIFY2(linhasCom(motor, u"qualidade: não aprovado"_s) ==
                 QStringList{u"qualidade: não aprovado (parado) em 0 rodada(s)"_s},
             qPrintable(estado));
    const QJsonObject registro = QJsonDocument::fromJson(lerArquivo(b.registro())).object();
    QCOMPARE(registro[u"aprovado"_s], QJsonValue(false));
    QVERIFY(!motor.portao().aprovado());
    // No review, clicker or judge after the cancel.
    QVERIFY(pedidosAoJuiz(b.servico).isEmpty());
    QVERIFY(b.modelo.pedidos().isEmpty());
    aguardar(motor.fechar());
}

void TestPortaoQualidade::correcaoChegaAoAgente() {
    Bancada b;
    QDir().mkpath(b.projeto + u"/node_modules"_s);
    // The judge asks for one fix, then delivers.
    int juizos = 0;
    b.servico.rota("POST", u"/api/app.php?acao=qualidade"_s, [&juizos](const PedidoRecebido&) {
        const bool primeiro = juizos++ == 0;
        return RespostaFalsa::json(
            {{u"ok"_s, true},
             {u"decisao"_s, primeiro ? u"corrigir"_s : u"entregar"_s},
             {u"fonte"_s, u"servico"_s},
             {u"faltou_texto"_s, primeiro ? QJsonArray{u"o botão de zerar"_s} : QJsonArray()}});
    });
    b.agente(turnoQueEscreve(prompt({F::grava(u"src/App.tsx"_s, u"export const App = 3;\n"_s),
                                     pedaco(u"Pus o botão de zerar."_s)},
                                    u"correcao"_s, u"tolvendo/equilibrado"_s)));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    aguardar(turno(motor));
    const QString estado = descrever(motor, &*b.falso);

    QVERIFY2(motor.transcricao().resposta() == u"Fiz o contador.\n\nPus o botão de zerar."_s,
             qPrintable(estado));
    QVERIFY2(linhasCom(motor, u"qualidade: aprovado"_s) ==
                 QStringList{u"qualidade: aprovado em 1 rodada(s)"_s},
             qPrintable(estado));
    QVERIFY(motor.base().prompt().etiquetas().contains(u"correcao"_s));
    QVERIFY(!motor.aceitaInjecao());
    QCOMPARE(b.npm(), (QStringList{u"run build"_s, u"run build"_s}));

    // The fix prompt came after the model switch, and named what was missing.
    QJsonObject correcao;
    bool trocouAntes = false;
    bool trocou = false;
    int prompts = 0;
    for (const QJsonObject& m : b.falso->recebidas()) {
        const QString metodo = m[u"method"_s].toString();
        if (metodo == u"session/set_config_option" &&
            m[u"params"_s][u"value"_s].toString() == u"tolvendo/equilibrado" && prompts == 1)
            trocou = true;
        if (metodo == u"session/prompt" && ++prompts == 2) {
            correcao = m;
            trocouAntes = trocou;
        }
    }
    QVERIFY2(trocouAntes, qPrintable(estado));
    const QString texto = correcao[u"params"_s][u"prompt"_s][0][u"text"_s].toString();
    QVERIFY2(texto.contains(u"Asked for by the person but not delivered in the code:\n- o botão "
                            u"de zerar"_s),
             qPrintable(texto));
    QStringList qualidade;
    for (const Passo& p : motor.passos())
        if (p.tipo == TipoPasso::qualidade)
            qualidade << p.texto;
    QVERIFY2(qualidade.contains(u"corrigindo|1"_s) &&
                 qualidade.mid(qualidade.size() - 2) == (QStringList{u"aprovado"_s, u"memoria"_s}),
             qPrintable(qualidade.join(u", "_s)));
    aguardar(motor.fechar());
}

void TestPortaoQualidade::correcaoComErroDoAgenteSegue() {
    Bancada b;
    QDir().mkpath(b.projeto + u"/node_modules"_s);
    int juizos = 0;
    b.servico.rota("POST", u"/api/app.php?acao=qualidade"_s, [&juizos](const PedidoRecebido&) {
        return RespostaFalsa::json({{u"ok"_s, true},
                                    {u"decisao"_s, juizos++ == 0 ? u"corrigir"_s : u"entregar"_s},
                                    {u"faltou_texto"_s, QJsonArray{u"o botão de zerar"_s}}});
    });
    // The agent answers the fix prompt with a protocol error.
    b.agente(turnoQueEscreve({F::espera(opcaoDoModelo(u"tolvendo/equilibrado"_s)), F::responde(),
                              F::espera({{"method"_L1, u"session/prompt"_s}}, u"correcao"_s),
                              pedaco(u"Vou ver."_s), F::respondeErro(-32603, u"o modelo caiu"_s)}));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    aguardar(turno(motor));
    const QString estado = descrever(motor, &*b.falso);

    // A trail line, and the ladder goes on with the next build, which the judge then takes.
    QVERIFY2(linhasCom(motor, u"qualidade: correção"_s) ==
                 QStringList{u"qualidade: correção: o modelo caiu"_s},
             qPrintable(estado));
    QCOMPARE(b.npm(), (QStringList{u"run build"_s, u"run build"_s}));
    QCOMPARE(pedidosAoJuiz(b.servico).size(), 2);
    QVERIFY2(linhasCom(motor, u"qualidade: aprovado"_s) ==
                 QStringList{u"qualidade: aprovado em 1 rodada(s)"_s},
             qPrintable(estado));
    QVERIFY(!motor.aceitaInjecao());
    // Not a failure of the turn.
    QVERIFY2(motor.estado() == EstadoMotor::pronto && !motor.erro(), qPrintable(estado));
    QCOMPARE(lerArquivo(b.registro()).left(16), QByteArray(R"({"aprovado":true)"));
    aguardar(motor.fechar());
}

void TestPortaoQualidade::modoTestador() {
    Bancada b;
    b.servico.imitarServico();
    b.modoTestador();
    b.agente(turnoQueEscreve(testador(b.projeto)));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    aguardar(turno(motor));
    const QString estado = descrever(motor, &*b.falso);

    // The tester is there: it writes the test, which vitest then runs.
    QCOMPARE(passosDeQualidade(motor),
             (QStringList{u"build"_s, u"revisao"_s, u"revisado|0"_s, u"testes"_s, u"testado|1|1"_s,
                          u"decisao"_s, u"aprovado"_s, u"memoria"_s}));
    QVERIFY(QFileInfo::exists(b.projeto + u"/testes/contador.test.ts"_s));
    QVERIFY2(linhasCom(motor, u"qualidade: aprovado"_s) ==
                 QStringList{u"qualidade: aprovado em 0 rodada(s)"_s},
             qPrintable(estado));
    const QJsonObject juizo = pedidosAoJuiz(b.servico).constFirst().json();
    QCOMPARE(juizo[u"testes"_s][u"total"_s].toInt(), 1);

    // The rules the reviewer gets: the agent's instructions, a blank line, the project's own.
    QVERIFY(motor.base().pastaConfig());
    const QString instrucoes =
        QString::fromUtf8(lerArquivo(*motor.base().pastaConfig() + u"/instrucoes.md"_s));
    QVERIFY(!instrucoes.isEmpty());
    QString revisor;
    for (const QJsonObject& pedido : b.modelo.pedidos())
        if (ModeloFalso::textoDoUsuario(pedido).endsWith(u"Review it now."_s))
            revisor = ModeloFalso::textoDoUsuario(pedido);
    QVERIFY2(revisor.contains(u"Project rules (AGENTS.md):\n<<<\n"_s + instrucoes +
                              u"\n\nUse TypeScript.\n\n>>>\n"_s),
             qPrintable(revisor.left(3000)));
    aguardar(motor.fechar());
}

void TestPortaoQualidade::falhaNoBlocoNaoGravaORegistro() {
    Bancada b;
    b.servico.imitarServico();
    b.modoTestador();
    b.agente(turnoQueEscreve(testador(b.projeto)));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    aguardar(motor.abrir());
    // The vitest run cannot make its temporary folder: the system's one is a file.
    escreverArquivo(b.amb.raiz() + u"/arquivo"_s, "não é pasta");
    b.amb.definir("TMPDIR", b.amb.raiz() + u"/arquivo"_s);
    aguardar(turno(motor));
    const QString estado = descrever(motor, &*b.falso);

    QVERIFY2(linhasCom(motor, u"qualidade: pasta: pasta temporária dos testes: "_s).size() == 1,
             qPrintable(estado));
    QVERIFY2(!temLinha(motor, u"qualidade: aprovado"_s) &&
                 !temLinha(motor, u"qualidade: não aprovado"_s),
             qPrintable(estado));
    QVERIFY(!QFileInfo::exists(b.registro()));
    // The run ended there: no decision, and no judge was asked.
    QCOMPARE(passosDeQualidade(motor),
             (QStringList{u"build"_s, u"revisao"_s, u"revisado|0"_s, u"testes"_s, u"memoria"_s}));
    QVERIFY(pedidosAoJuiz(b.servico).isEmpty());
    // The gate never fails the turn.
    QVERIFY2(motor.estado() == EstadoMotor::pronto && !motor.erro(), qPrintable(estado));
    aguardar(motor.fechar());
}

// --- The record and the change test -----------------------------------------------------------

void TestPortaoQualidade::lerBaseAprovada_data() {
    QTest::addColumn<QByteArray>("conteudo"); // empty: no file
    QTest::addColumn<bool>("aprovado");
    QTest::newRow("sem arquivo") << QByteArray() << false;
    QTest::newRow("JSON ruim") << QByteArray("{\"aprovado\": tru") << false;
    QTest::newRow("lista") << QByteArray("[true]") << false;
    QTest::newRow("texto true") << QByteArray(R"({"aprovado":"true"})") << false;
    QTest::newRow("true") << QByteArray(R"({"aprovado":true,"em":"x"})") << true;
}

void TestPortaoQualidade::lerBaseAprovada() {
    QFETCH(QByteArray, conteudo);
    QFETCH(bool, aprovado);
    AmbienteTeste amb;
    BaseDoMotor base(amb.raiz(), u"p1"_s, u"pt"_s, false);
    TestesDaQualidade testes(base);
    PortaoDeQualidade portao(base, testes);
    if (!conteudo.isEmpty())
        escreverArquivo(portao.arquivoQualidade(), conteudo);
    QCOMPARE(portao.lerBaseAprovada(), aprovado);
    // Writing and reading back agree.
    portao.guardarBaseAprovada(!aprovado);
    QCOMPARE(portao.aprovado(), !aprovado);
    QCOMPARE(portao.lerBaseAprovada(), !aprovado);
    static const QRegularExpression forma(
        uR"(^\{"aprovado":(true|false),"em":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}"\}$)"_s);
    QVERIFY(forma.match(QString::fromUtf8(lerArquivo(portao.arquivoQualidade()))).hasMatch());
}

void TestPortaoQualidade::registroForaDoProjeto() {
    AmbienteTeste amb;
    const QString projeto = amb.raiz() + u"/projeto"_s;
    const QString fora = amb.raiz() + u"/fora"_s;
    QDir().mkpath(projeto);
    QDir().mkpath(fora);
    QVERIFY(QFile::link(fora, projeto + u"/.tolvendo"_s));
    BaseDoMotor base(projeto, u"p1"_s, u"pt"_s, false);
    TestesDaQualidade testes(base);
    PortaoDeQualidade portao(base, testes);
    portao.guardarBaseAprovada(true);
    QVERIFY(portao.aprovado());
    QVERIFY(!QFileInfo::exists(fora + u"/qualidade.json"_s));
    QCOMPARE(linhasCom(base, u"qualidade: não deu para gravar a aprovação ("_s).size(), 1);
}

void TestPortaoQualidade::mexeuNoCodigo_data() {
    QTest::addColumn<QString>("mudanca");
    QTest::addColumn<bool>("mexeu");
    QTest::newRow("mesmos bytes regravados") << u"regravar"_s << false;
    QTest::newRow("um byte mudou") << u"byte"_s << true;
    QTest::newRow("arquivo novo") << u"novo"_s << true;
    QTest::newRow("arquivo apagado") << u"apagar"_s << true;
    QTest::newRow("sem retrato") << u"sem-retrato"_s << true;
}

void TestPortaoQualidade::mexeuNoCodigo() {
    QFETCH(QString, mudanca);
    QFETCH(bool, mexeu);
    AmbienteTeste amb;
    const QString projeto = amb.raiz() + u"/projeto"_s;
    escreverArquivo(projeto + u"/src/App.tsx"_s, "export const App = 1;\n");
    escreverArquivo(projeto + u"/src/conta.ts"_s, "export const soma = 1;\n");
    BaseDoMotor base(projeto, u"p1"_s, u"pt"_s, false);
    TestesDaQualidade testes(base);
    PortaoDeQualidade portao(base, testes);
    if (mudanca != u"sem-retrato")
        portao.tirarRetrato();
    if (mudanca == u"regravar")
        escreverArquivo(projeto + u"/src/App.tsx"_s, "export const App = 1;\n");
    else if (mudanca == u"byte")
        escreverArquivo(projeto + u"/src/App.tsx"_s, "export const App = 2;\n");
    else if (mudanca == u"novo")
        escreverArquivo(projeto + u"/src/novo.ts"_s, "x\n");
    else if (mudanca == u"apagar")
        QVERIFY(QFile::remove(projeto + u"/src/conta.ts"_s));
    QCOMPARE(portao.mexeuNoCodigo(), mexeu);
}

QTEST_GUILESS_MAIN(TestPortaoQualidade)
#include "test_portao_qualidade.moc"
