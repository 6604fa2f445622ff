// ctest-labels: qualidade motor
// What the engine gives the quality work: npm runs (a fake npm on the effective PATH) and the
// light scope of a turn, followed into a light review against the fake model endpoint.
#include "agente/motor/motor.h"
#include "agente/qualidade/controle_de_qualidade.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "maquina/maquina.h"
#include "nucleo/config_remota.h"
#include "nucleo/conversa.h"
#include "support/ambiente_teste.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "support/ferramentas_falsas.h"
#include "support/processos_teste.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Prints where and how it runs; "dormir <file>" leaves a child asleep and waits for it, after
// writing both pids to the file; anything else fails with 3.
constexpr auto npmFalso = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
echo "pasta $(pwd -P)"
echo "args $*"
echo "cores NO_COLOR=$NO_COLOR FORCE_COLOR=$FORCE_COLOR CI=$CI"
echo "pela saída de erro" >&2
if [ "$1" = dormir ]; then
  sleep 60 &
  echo "$! $$" > "$2"
  wait
fi
exit 3
)sh";

// Takes the path relative to the project folder, in the same form the light scope reports it, such
// as src/App.tsx. The light review test creates no folder first, so it relies on the write making
// src and src/lib as needed.
void escrever(const QString& pasta, const QString& relativo, const QByteArray& conteudo) {
    escreverArquivo(pasta + u'/' + relativo, conteudo);
}

} // namespace

class TestMotorQualidade : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test and after each data row, even a failed one. Without it, the limit of 13
    // or the switched-off light mode that one row of the scope test stores could decide the result
    // of the next.
    void cleanup() { restaurarConfigRemota(); }
    void rodarNpmSaiComOCodigo();
    void rodarNpmPassaDoLimite();
    void rodarNpmSemPrograma();
    void aprovadoComecaFalso();
    void escopo_data();
    void escopo();
    void revisaoLeveSoDoQueMudou();
};

// --- npm --------------------------------------------------------------------------------------

void TestMotorQualidade::rodarNpmSaiComOCodigo() {
    AmbienteTeste amb;
    FerramentasFalsas ferramentas(amb);
    // Placed under the plain name npm in the fake tools folder, so the bare name passed below
    // resolves to this script.
    escreverArquivo(ferramentas.bin() + u"/npm"_s, npmFalso, true);
    const QString pasta = amb.raiz() + u"/projeto"_s;
    QDir().mkpath(pasta);

    const ResultadoDoNpm r =
        aguardar(rodarNpm(pasta, u"npm"_s, {u"run"_s, u"build"_s}, u"build"_s, 60s));
    // The script's last line exits with 3, a code that cannot be mistaken for success, for the 124
    // of a timeout or for the 127 of a failed start.
    QCOMPARE(r.codigo, 3);
    QStringList linhas = r.texto.split(u'\n');
    // The final newline leaves an empty piece after the split, which would spoil the exact list
    // comparison.
    linhas.removeAll(QString());
    linhas.removeAll(u"pela saída de erro"_s); // its own channel: its place may vary
    // The script prints its folder with pwd -P, which resolves symbolic links, so the expected
    // path has to be canonical too.
    QCOMPARE(linhas, (QStringList{u"pasta "_s + QFileInfo(pasta).canonicalFilePath(),
                                  u"args run build"_s, u"cores NO_COLOR=1 FORCE_COLOR=0 CI=1"_s}));
    QVERIFY2(r.texto.contains(u"pela saída de erro"_s), qPrintable(r.texto));
    // The label is the fourth argument of the run, not the npm script name inside the argument
    // list, though both read "build" here.
    QCOMPARE(Maquina::eu().todos().constFirst()->rotulo(), u"build"_s);
}

void TestMotorQualidade::rodarNpmPassaDoLimite() {
    AmbienteTeste amb;
    FerramentasFalsas ferramentas(amb);
    escreverArquivo(ferramentas.bin() + u"/npm"_s, npmFalso, true);
    const QString pids = amb.raiz() + u"/pids"_s;

    // The script waits on a 60 second sleep, so only the 500 ms limit can end this run early. The
    // program is given by full path this time.
    const ResultadoDoNpm r = aguardar(rodarNpm(amb.raiz(), ferramentas.bin() + u"/npm"_s,
                                               {u"dormir"_s, pids}, u"build"_s, 500ms));
    QCOMPARE(r.codigo, 124);
    // What was printed before the limit is still returned. Only the start of the line is checked,
    // since the path of the pid file follows it.
    QVERIFY2(r.texto.contains(u"args dormir "_s), qPrintable(r.texto));

    // The whole tree goes at once: the script and the child it left asleep.
    TV_ESPERAR(QFileInfo(pids).size() > 0, 10000, u"no pids written"_s);
    // The script writes one line, the sleeping child's pid and then its own. Simplifying drops the
    // newline, so the split gives two clean numbers.
    QList<qint64> vivos;
    for (const QString& pid : QString::fromLatin1(lerArquivo(pids)).simplified().split(u' '))
        vivos << pid.toLongLong();
    // Guards the two index accesses that follow.
    QCOMPARE(vivos.size(), 2);
    // Polls because a killed process may take a moment to vanish. The 10 second wait is far
    // shorter than the 60 second sleep, so a child left behind would still be alive and fail the
    // test.
    TV_ESPERAR(!processoVivo(vivos[0]) && !processoVivo(vivos[1]), 10000, estadoDe(vivos));
}

void TestMotorQualidade::rodarNpmSemPrograma() {
    AmbienteTeste amb;
    FerramentasFalsas ferramentas(amb);
    ferramentas.instalarQuebrado(u"npm"_s);
    // Two kinds of failed start share code 127, the one shells use for a command not found: a path
    // that does not exist, then a broken npm found by its bare name.
    const ResultadoDoNpm ausente =
        aguardar(rodarNpm(amb.raiz(), amb.raiz() + u"/nao/existe/npm"_s, {u"ci"_s}, u"npm"_s, 60s));
    QCOMPARE(ausente.codigo, 127);
    QVERIFY2(ausente.texto.contains(u"No such file"_s), qPrintable(ausente.texto));

    const ResultadoDoNpm quebrado = aguardar(rodarNpm(amb.raiz(), u"npm"_s, {}, u"npm"_s, 60s));
    QCOMPARE(quebrado.codigo, 127);
    QVERIFY2(!quebrado.texto.isEmpty(), "a failed start says why");
}

// --- The light scope -------------------------------------------------------------------------

void TestMotorQualidade::aprovadoComecaFalso() {
    AmbienteTeste amb;
    Motor motor(amb.raiz(), u"p1"_s, u"pt"_s, false);
    QVERIFY(!motor.portao().aprovado());
    // No snapshot is a missing value, not an empty one; the scope rows below tell the two apart.
    QCOMPARE(motor.portao().retratoDaFonte(), std::nullopt);
    QCOMPARE(motor.portao().escopo(), std::nullopt);
}

void TestMotorQualidade::escopo_data() {
    QTest::addColumn<bool>("aprovado");
    QTest::addColumn<QString>("retrato"); // "tirado", "vazio" or "nenhum"
    QTest::addColumn<QJsonObject>("qualidade");
    QTest::addColumn<int>("apagar"); // files deleted after the snapshot
    QTest::addColumn<bool>("temEscopo");

    // An empty object makes the test store no remote configuration, so these rows run on the
    // default limits.
    const QJsonObject padrao;
    QTest::newRow("aprovado, um arquivo mudou") << true << u"tirado"_s << padrao << 0 << true;
    QTest::newRow("versão não aprovada") << false << u"tirado"_s << padrao << 0 << false;
    QTest::newRow("continuacao_leve false")
        << true << u"tirado"_s << QJsonObject{{u"continuacao_leve"_s, false}} << 0 << false;
    QTest::newRow("sem retrato") << true << u"nenhum"_s << padrao << 0 << false;
    QTest::newRow("retrato vazio") << true << u"vazio"_s << padrao << 0 << false;
    // App.tsx is edited in this row as well, so 14 files differ against a limit of 12.
    QTest::newRow("13 apagados, limite 12") << true << u"tirado"_s << padrao << 13 << false;
    // Deleted and changed files count together: 12 + 1 = 13, which equals the limit and is still
    // accepted.
    QTest::newRow("12 apagados e um mudado, limite 13")
        << true << u"tirado"_s << QJsonObject{{u"leve_max_arquivos"_s, 13}} << 12 << true;
}

void TestMotorQualidade::escopo() {
    QFETCH(bool, aprovado);
    QFETCH(QString, retrato);
    QFETCH(QJsonObject, qualidade);
    QFETCH(int, apagar);
    QFETCH(bool, temEscopo);

    AmbienteTeste amb;
    // Stored before the base and the gate exist, so the row's values are in force whenever they
    // are read.
    if (!qualidade.isEmpty())
        aguardar(ConfigRemota::gravar(ConfigRemota::doJson({{u"qualidade"_s, qualidade}})));
    const QString pasta = amb.raiz() + u"/projeto"_s;
    QDir().mkpath(pasta);
    BaseDoMotor base(pasta, u"p1"_s, u"pt"_s, false);
    TestesDaQualidade testes(base);
    PortaoDeQualidade portao(base, testes);
    // An empty snapshot is one of a folder without source yet.
    if (retrato == u"vazio")
        portao.tirarRetrato();
    escrever(pasta, u"src/App.tsx"_s, "app");
    // Together with App.tsx this makes 21 source files, f00 to f19, enough for the largest row to
    // delete 13.
    for (int i = 0; i < 20; ++i)
        escrever(pasta, u"src/f%1.ts"_s.arg(i, 2, 10, QChar(u'0')), "x");
    portao.guardarBaseAprovada(aprovado);
    if (retrato == u"tirado")
        portao.tirarRetrato();
    // The set-up the row names.
    QCOMPARE(portao.retratoDaFonte().has_value(), retrato != u"nenhum");
    if (retrato == u"vazio")
        QVERIFY(portao.retratoDaFonte()->isEmpty());

    // Has to come after the snapshot, otherwise there would be no difference to find.
    escrever(pasta, u"src/App.tsx"_s, "app 2");
    for (int i = 0; i < apagar; ++i)
        QVERIFY(QFile::remove(pasta + u"/src/f%1.ts"_s.arg(i, 2, 10, QChar(u'0'))));

    const std::optional<EscopoLeve> escopo = portao.escopo();
    QCOMPARE(escopo.has_value(), temEscopo);
    if (escopo) {
        // Deleted files are listed apart: with 12 deletions the changed list still holds App.tsx
        // alone.
        QCOMPARE(escopo->alterados, QStringList{u"src/App.tsx"_s});
        QCOMPARE(escopo->apagados.size(), apagar);
    }
}

void TestMotorQualidade::revisaoLeveSoDoQueMudou() {
    AmbienteTeste amb;
    ServicoFalso servico;
    ModeloFalso modelo(servico);
    modelo.definirPadrao(RespostaModelo::deTexto(u"{\"problemas\": []}"_s));

    const QString pasta = amb.raiz() + u"/projeto"_s;
    escrever(pasta, u"src/App.tsx"_s, "export const App = 1;\n");
    escrever(pasta, u"src/lib/conta.ts"_s, "export const soma = 1;\n");
    escrever(pasta, u"index.html"_s, "<div id=root></div>\n");
    BaseDoMotor base(pasta, u"p1"_s, u"pt"_s, false);
    TestesDaQualidade testes(base);
    PortaoDeQualidade portao(base, testes);
    // Approval and snapshot both come before the edit to conta.ts, which makes that edit the only
    // change in scope.
    portao.guardarBaseAprovada(true);
    portao.tirarRetrato();
    escrever(pasta, u"src/lib/conta.ts"_s, "export const soma = 2;\n");

    ControleDeQualidade controle;
    controle.pasta = pasta;
    controle.pedido = u"mude a soma"_s;
    controle.regras = u"regras"_s;
    controle.promptRevisor = u"SISTEMA"_s;
    QStringList passos;
    controle.ops.passo = [&passos](const QString& t) { passos << t; };
    controle.ops.log = [](const QString&) {};
    const QString endereco = servico.url().toString();
    controle.ops.chat = [endereco](QString m, QString s, QString u) {
        return chatNoProxy(u"chave"_s, endereco, std::move(m), std::move(s), std::move(u));
    };
    // Holds the gate by reference, so the gate must outlive the control object; it is declared
    // earlier and is therefore destroyed later.
    controle.escopo = [&portao] { return portao.escopo(); };

    // The scope is computed here, after the edit. The fake model's default reply lists no
    // problems, hence the empty result and the step "revisado|0".
    QCOMPARE(aguardar(controle.revisar(0, {}, controle.escopo())), QList<Problema>{});
    QCOMPARE(passos, (QStringList{u"revisao"_s, u"revisado|0"_s}));
    QCOMPARE(modelo.pedidos().size(), 1);
    // Index 1 skips the first message of the request and takes the one carrying the material to
    // review.
    const QString usuario =
        modelo.pedidos().constFirst()[u"messages"_s].toArray()[1][u"content"_s].toString();
    // Drops everything up to the second closing fence, so "A, fence, B, fence, C" leaves C. The
    // rest must match exactly: the changed file appears in full, while the two untouched ones are
    // only named.
    QCOMPARE(usuario.section(u"\n>>>\n\n"_s, 2),
             u"The version before this request was already reviewed, tested and approved. Check "
             u"ONLY what this request changed: do not re-review or re-test the rest of the app.\n"
             u"Changed or new files (full content below): src/lib/conta.ts\n"
             u"Other files in the app (unchanged, already approved, not shown): src/App.tsx, "
             u"index.html\n\n"
             u"===== src/lib/conta.ts\nexport const soma = 2;\n\n\nReview it now."_s);
}

QTEST_GUILESS_MAIN(TestMotorQualidade)
#include "test_motor_qualidade.moc"
