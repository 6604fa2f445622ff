// ctest-labels: qualidade motor
// The work after a build turn's prompt, through whole turns of a real engine over the scripted
// fake agent, a fake npm on the PATH and the fake service (judge, skills, model endpoint for the
// reviewer): the order of the quality gate, the icon and cover, the skill harvest and the memory
// notes, and the guard of each.
#include "agente/motor/motor.h"
#include "fakes/agente_falso.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/ferramentas_falsas.h"
#include "support/partida_teste.h"
#include "support/roteiro_do_agente.h"
#include "support/transporte_acp.h"
#include "support/trilha_teste.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

using F = AgenteFalso;
using roteiro::mais;

QString compacto(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Logs every call's arguments; "run build" holds while "build.segura" exists, then exits with
// the code in "build.codigo" (0 without).
constexpr auto npmFalso = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
D=$(dirname "$0")
echo "$*" >> "$D/npm.log"
if [ "$1" = run ]; then
  echo "vite v5 building for production"
  while [ -f "$D/build.segura" ]; do sleep 0.05; done
  [ -f "$D/build.codigo" ] && exit "$(cat "$D/build.codigo")"
fi
exit 0
)sh";

const QString skill =
    u"---\nname: contador-sem-estado\ndescription: Use when ...\n---\n# Contador\n"
    u"Guarde o valor no localStorage.\n"_s;
const QString notas = u"## App\nUm contador com um botão de somar e um de zerar, feito para testar "
                      u"a memória do projeto.\n"_s;

QJsonObject opcaoDoModelo(const QString& valor = {}) {
    QJsonObject params{{"sessionId"_L1, u"ses_1"_s}, {"configId"_L1, u"model"_s}};
    if (!valor.isEmpty())
        params.insert("value"_L1, valor);
    return {{"method"_L1, u"session/set_config_option"_s}, {"params"_L1, params}};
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
QJsonArray prompt(const QJsonArray& durante, const QString& nome, const QString& modelo = {}) {
    QJsonArray r{F::espera(opcaoDoModelo(modelo)), F::responde(),
                 F::espera({{"method"_L1, u"session/prompt"_s}}, nome)};
    r = mais(r, durante);
    r << roteiro::fimDoPrompt(u"end_turn"_s, nome);
    return r;
}

// The build turn's own prompt: with `ferramenta` an edit the agent reports, else the file
// changed behind a text-only reply.
QJsonArray turnoDaObra(bool ferramenta = true) {
    QJsonArray durante;
    if (ferramenta)
        durante << editou(u"src/App.tsx"_s);
    durante << F::grava(u"src/App.tsx"_s, u"export const App = 2;\n"_s)
            << roteiro::pedaco(u"Fiz o contador."_s);
    return mais(roteiro::ateAbrir(), prompt(durante, u"p"_s));
}

// A side prompt with the short model, answered with `resposta`.
QJsonArray lateral(const QString& nome, const QString& modelo, const QString& resposta) {
    return prompt({roteiro::pedaco(resposta, u"lado"_s)}, nome, modelo);
}

// A web project with its dependencies in place, the fake service (skills kept, the harvest on,
// the reviewer finding nothing, the judge delivering) and a fake npm on the PATH.
struct Bancada {
    AmbienteTeste amb;
    FerramentasFalsas ferramentas{amb};
    ServicoFalso servico;
    ModeloFalso modelo{servico};
    QString projeto = amb.raiz() + u"/projeto"_s;
    std::optional<AgenteFalso> falso;

    Bancada() {
        servico.usarComoServico();
        servico.imitarServico();
        modelo.definirPadrao(RespostaModelo::deTexto(u"{\"problemas\": []}"_s));
        escreverArquivo(projeto + u"/package.json"_s, R"({"scripts": {"build": "vite build"}})");
        escreverArquivo(projeto + u"/src/App.tsx"_s, "export const App = 1;\n");
        QDir().mkpath(projeto + u"/node_modules"_s);
        escreverArquivo(ferramentas.bin() + u"/npm"_s, npmFalso, true);
        ferramentas.reconferir();
    }
    ~Bancada() { aguardar(ConfigRemota::gravar(ConfigRemota())); }
    void agente(const QJsonArray& roteiro) {
        falso.emplace(amb.raiz(), roteiro);
        prepararPartida(amb, programaDoAgenteFalso(amb, *falso));
    }
    QStringList npm() const {
        QStringList linhas =
            QString::fromUtf8(lerArquivo(ferramentas.bin() + u"/npm.log"_s)).split(u'\n');
        linhas.removeAll(QString());
        linhas.removeAll(u"--version"_s);
        return linhas;
    }
    QString descrever(const Motor& motor) const {
        QStringList r{u"steps:"_s};
        for (const Passo& p : motor.passos())
            r << compacto(p.paraJson());
        r << u"trail:"_s << motor.trilha() << u"the fake read:"_s;
        for (const QJsonObject& m : falso->recebidas())
            r << compacto(m).left(300);
        return r.join(u'\n');
    }
    // The values of the model option set on the session, in order.
    QStringList modelos() const {
        QStringList r;
        for (const QJsonObject& m : comMetodo(falso->recebidas(), u"session/set_config_option"_s))
            if (m[u"params"_s][u"configId"_s].toString() == u"model")
                r << m[u"params"_s][u"value"_s].toString();
        return r;
    }
};

QCoro::Task<Desfecho> turno(Motor& motor, const QString& nivel = u"equilibrado"_s) {
    return motor.enviar(u"Faça um contador"_s, {}, {}, u"auto"_s, std::nullopt, nivel);
}

// The first trail line beginning with each prefix, in trail order; a prefix never seen is left
// out.
QStringList primeiras(const Motor& motor, const QStringList& prefixos) {
    QStringList vistos;
    for (const QString& l : motor.trilha())
        for (const QString& p : prefixos)
            if (l.startsWith(p) && !vistos.contains(p))
                vistos << p;
    return vistos;
}

const QStringList pecas{u"qualidade: aprovado"_s, u"ícone:"_s, u"capa:"_s, u"skill:"_s,
                        u"memória:"_s};

// The text of every skill harvest prompt the fake read, in order.
QStringList colheitas(const AgenteFalso& falso) {
    QStringList r;
    for (const QString& t : roteiro::textosDosPrompts(falso))
        if (t.startsWith(u"[Platform note] Skill harvest."_s))
            r << t;
    return r;
}

} // namespace

class TestObra : public QObject {
    Q_OBJECT
private slots:
    void init() { Guardar::fechar(); }
    void cleanup() { Guardar::fechar(); }

    void pecasEmOrdem_data();
    void pecasEmOrdem();
    void canceladoNaoRodaNada();
    void canceladoNoPortaoPulaORestante();
    void colheitaPeloElogio();
    void colheitaDepoisDeCorrigirOBuild();
    void pessoalSemIconeNemNotas();
    void buildQueFalhouSoNotas();
    void soTextoSemColheita();
};

void TestObra::pecasEmOrdem_data() {
    QTest::addColumn<QString>("nivel");
    QTest::addColumn<QString>("curto");
    QTest::newRow("nível da vez") << u"equilibrado"_s << u"tolvendo/equilibrado-curto"_s;
    QTest::newRow("auto usa o padrão remoto") << u"auto"_s << u"tolvendo/maximo-curto"_s;
}

void TestObra::pecasEmOrdem() {
    QFETCH(QString, nivel);
    QFETCH(QString, curto);
    Bancada b;
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson({{u"modelo_padrao"_s, u"maximo"_s}})));
    b.agente(mais(mais(turnoDaObra(), lateral(u"colheita"_s, curto, skill)),
                  lateral(u"notas"_s, curto, notas)));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    aguardar(turno(motor, nivel));
    const QString estado = b.descrever(motor);

    QVERIFY2(primeiras(motor, pecas) == pecas, qPrintable(estado));
    QVERIFY2(temLinha(motor, u"skill: contador-sem-estado → gravada na conta"_s),
             qPrintable(estado));
    QVERIFY2(temLinha(motor, u"memória: CLAUDE.md criado, "_s), qPrintable(estado));
    QVERIFY(lerArquivo(b.projeto + u"/CLAUDE.md"_s).startsWith("<!-- Tolvendo: memória"));
    QStringList passos;
    for (const Passo& p : motor.passos())
        if (p.tipo == TipoPasso::qualidade || p.tipo == TipoPasso::nota)
            passos << p.texto;
    const qsizetype aprovado = passos.indexOf(u"aprovado"_s);
    QVERIFY2(aprovado >= 0 &&
                 passos.mid(aprovado) ==
                     (QStringList{u"aprovado"_s, u"skill:contador-sem-estado"_s, u"memoria"_s}),
             qPrintable(estado));
    // The turn's own model, then the short one for each side prompt.
    QCOMPARE(b.modelos().mid(1), (QStringList{curto, curto}));
    QCOMPARE(motor.transcricao().resposta(), u"Fiz o contador."_s);
    QCOMPARE(motor.estado(), EstadoMotor::pronto);
    QVERIFY(!motor.erro());
    aguardar(motor.fechar());
}

void TestObra::canceladoNaoRodaNada() {
    Bancada b;
    b.agente(mais(roteiro::ateAbrir(), {F::espera(opcaoDoModelo()), F::responde(),
                                        F::espera({{"method"_L1, u"session/prompt"_s}}, u"p"_s),
                                        editou(u"src/App.tsx"_s),
                                        F::grava(u"src/App.tsx"_s, u"export const App = 2;\n"_s),
                                        F::espera({{"method"_L1, u"session/cancel"_s}}),
                                        roteiro::fimDoPrompt(u"cancelled"_s)}));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    QCoro::Task<Desfecho> vez = turno(motor);
    TV_ESPERAR(!comMetodo(b.falso->recebidas(), u"session/prompt"_s).isEmpty(), 30000,
               b.descrever(motor));
    aguardar(motor.cancelar());
    aguardar(std::move(vez));
    const QString estado = b.descrever(motor);

    QVERIFY2(b.npm().isEmpty(), qPrintable(estado));
    QVERIFY2(comMetodo(b.falso->recebidas(), u"session/prompt"_s).size() == 1, qPrintable(estado));
    for (const QString& p : pecas + QStringList{u"qualidade:"_s})
        QVERIFY2(!temLinha(motor, p), qPrintable(estado));
    QVERIFY(!QFileInfo::exists(b.projeto + u"/CLAUDE.md"_s));
    aguardar(motor.fechar());
}

void TestObra::canceladoNoPortaoPulaORestante() {
    Bancada b;
    // The gate's build holds until the test lets it go.
    escreverArquivo(b.ferramentas.bin() + u"/build.segura"_s, "");
    b.agente(turnoDaObra());
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    QCoro::Task<Desfecho> vez = turno(motor);
    TV_ESPERAR(b.npm().contains(u"run build"_s), 30000, b.descrever(motor));
    aguardar(motor.cancelar());
    QFile::remove(b.ferramentas.bin() + u"/build.segura"_s);
    const Desfecho d = aguardar(std::move(vez));
    const QString estado = b.descrever(motor);

    // The gate saw the cancel after its build; none of the pieces after it ran.
    QVERIFY2(temLinha(motor, u"qualidade: não aprovado (parado) em 0 rodada(s)"_s),
             qPrintable(estado));
    for (const QString& p : pecas)
        QVERIFY2(!temLinha(motor, p), qPrintable(p + u'\n' + estado));
    QCOMPARE(comMetodo(b.falso->recebidas(), u"session/prompt"_s).size(), 1);
    QVERIFY(!QFileInfo::exists(b.projeto + u"/CLAUDE.md"_s));
    QVERIFY2(d == Desfecho::conversa && motor.estado() == EstadoMotor::pronto, qPrintable(estado));
    aguardar(motor.fechar());
}

void TestObra::colheitaPeloElogio() {
    Bancada b;
    const QString curto = u"tolvendo/equilibrado-curto"_s;
    // A build turn, then a thank-you whose agent only answers: nothing to check, nothing
    // changed, no friction; the thanks alone bring the harvest.
    QJsonArray roteiro = mais(mais(turnoDaObra(), lateral(u"colheita1"_s, curto, u"NONE"_s)),
                              lateral(u"notas"_s, curto, notas));
    roteiro = mais(mais(roteiro, prompt({roteiro::pedaco(u"De nada!"_s)}, u"p2"_s)),
                   lateral(u"colheita2"_s, curto, skill));
    b.agente(roteiro);
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    aguardar(turno(motor));
    aguardar(motor.enviar(u"Obrigado, ficou ótimo!"_s, {}, {}, u"auto"_s, std::nullopt,
                          u"equilibrado"_s));
    const QString estado = b.descrever(motor);

    QCOMPARE(motor.turno().elogio(), std::optional(u"Obrigado, ficou ótimo!"_s));
    const QStringList pedidos = colheitas(*b.falso);
    QCOMPARE(pedidos.size(), 2);
    QVERIFY2(
        pedidos[1].contains(u"The person just THANKED you for the job you finished right "
                            u"before this, in their own words: \"Obrigado, ficou ótimo!\".\n"_s),
        qPrintable(pedidos[1]));
    QVERIFY2(temLinha(motor, u"skill: contador-sem-estado → gravada na conta"_s),
             qPrintable(estado));
    QVERIFY2(motor.passos().last().texto == u"skill:contador-sem-estado"_s, qPrintable(estado));
    QVERIFY2(temLinha(motor, u"memória: a obra não mexeu em código"_s), qPrintable(estado));
    aguardar(motor.fechar());
}

void TestObra::colheitaDepoisDeCorrigirOBuild() {
    Bancada b;
    const QString curto = u"tolvendo/equilibrado-curto"_s;
    // The first build fails; the agent's fix mends it, so the second one passes.
    escreverArquivo(b.ferramentas.bin() + u"/build.codigo"_s, "1");
    QJsonArray roteiro =
        mais(turnoDaObra(), prompt({F::grava(b.ferramentas.bin() + u"/build.codigo"_s, u"0"_s),
                                    roteiro::pedaco(u"Consertei o import."_s)},
                                   u"correcao"_s, u"tolvendo/equilibrado"_s));
    roteiro = mais(mais(roteiro, lateral(u"colheita"_s, curto, skill)),
                   lateral(u"notas"_s, curto, notas));
    b.agente(roteiro);
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    aguardar(turno(motor));
    const QString estado = b.descrever(motor);

    QVERIFY2(temLinha(motor, u"qualidade: aprovado em 1 rodada(s)"_s), qPrintable(estado));
    QVERIFY(motor.portao().buildOk());
    const QStringList pedidos = colheitas(*b.falso);
    QCOMPARE(pedidos.size(), 1);
    QVERIFY2(pedidos[0].contains(u"This job had friction (build, correcao). Did you hit a problem "
                                 u"whose fix was NOT obvious"_s),
             qPrintable(pedidos[0]));
    QVERIFY2(primeiras(motor, pecas) == pecas, qPrintable(estado));
    QVERIFY2(temLinha(motor, u"skill: contador-sem-estado → gravada na conta"_s),
             qPrintable(estado));
    aguardar(motor.fechar());
}

void TestObra::pessoalSemIconeNemNotas() {
    Bancada b;
    b.agente(
        mais(turnoDaObra(), lateral(u"colheita"_s, u"tolvendo/equilibrado-curto"_s, u"NONE"_s)));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, true);
    aguardar(turno(motor));
    const QString estado = b.descrever(motor);

    QVERIFY2(primeiras(motor, pecas) == (QStringList{u"qualidade: aprovado"_s, u"skill:"_s}),
             qPrintable(estado));
    QVERIFY2(temLinha(motor, u"skill: nada novo"_s), qPrintable(estado));
    QVERIFY(!QFileInfo::exists(b.projeto + u"/CLAUDE.md"_s));
    aguardar(motor.fechar());
}

void TestObra::buildQueFalhouSoNotas() {
    Bancada b;
    escreverArquivo(b.ferramentas.bin() + u"/build.codigo"_s, "1");
    // The ladder's four fix prompts, none of which mends the build.
    QJsonArray roteiro = turnoDaObra();
    for (int i = 1; i <= 4; ++i)
        roteiro = mais(roteiro, prompt({roteiro::pedaco(u"Tentei."_s)}, u"correcao%1"_s.arg(i)));
    b.agente(mais(roteiro, lateral(u"notas"_s, u"tolvendo/equilibrado-curto"_s, notas)));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    aguardar(turno(motor));
    const QString estado = b.descrever(motor);

    QVERIFY2(!motor.portao().buildOk(), qPrintable(estado));
    QVERIFY2(temLinha(motor, u"qualidade: não aprovado"_s), qPrintable(estado));
    // A failed build with no praise is friction without a passing build: no harvest either.
    QVERIFY2(primeiras(motor, pecas) == QStringList{u"memória:"_s}, qPrintable(estado));
    QVERIFY2(temLinha(motor, u"memória: CLAUDE.md criado, "_s), qPrintable(estado));
    aguardar(motor.fechar());
}

void TestObra::soTextoSemColheita() {
    // Text only, the file changed behind it: no step of work, no friction, no praise.
    Bancada b;
    b.agente(mais(turnoDaObra(false), lateral(u"notas"_s, u"tolvendo/equilibrado-curto"_s, notas)));
    Motor motor(b.projeto, u"p1"_s, u"pt"_s, false);
    aguardar(turno(motor));
    const QString estado = b.descrever(motor);

    QVERIFY2(!temLinha(motor, u"skill:"_s), qPrintable(estado));
    QVERIFY2(temLinha(motor, u"memória: CLAUDE.md criado, "_s), qPrintable(estado));
    QCOMPARE(comMetodo(b.falso->recebidas(), u"session/prompt"_s).size(), 2);
    aguardar(motor.fechar());
}

QTEST_GUILESS_MAIN(TestObra)
#include "test_obra.moc"
