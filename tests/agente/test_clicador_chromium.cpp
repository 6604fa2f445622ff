// ctest-labels: navegador qualidade
// The shipped preview script with Debian's headless Chromium: the clicker tapping through a
// small built app (a working button, one that throws, one without effect, a link to a second
// screen) through the engine's clicker run, the same app without its build, and screenshots
// of a running preview through the tool server.
#include "agente/motor/depois/testes_da_qualidade.h"
#include "caminhos_de_teste.h"
#include "fakes/servico_falso.h"
#include "support/ambiente_teste.h"
#include "support/cliente_mcp.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/partida_teste.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString fixture = QStringLiteral(TOLVENDO_TESTS_DIR "/agente/fixtures/app_clicavel");

// Processes whose command line names this text (the browser's profile folder).
QList<qint64> processosCom(const QString& texto) {
    QList<qint64> r;
    for (const QString& nome : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool numero = false;
        const qint64 pid = nome.toLongLong(&numero);
        if (numero && lerArquivo(u"/proc/"_s + nome + u"/cmdline"_s).contains(texto.toUtf8()))
            r << pid;
    }
    return r;
}

// What the browser leaves in the temporary folder: its profiles must be gone.
QStringList perfisEm(const QString& pasta) {
    return QDir(pasta).entryList({u"tolvendo_previa_*"_s}, QDir::Dirs | QDir::Hidden);
}

} // namespace

class TestClicadorChromium : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void clicaNoAppConstruido();
    void semBuildNaoHaCliques();
    void capturaDaPrevia();
};

void TestClicadorChromium::initTestCase() {
    TV_EXIGIR(Componentes::falta(u"node"_s, u"nodejs"_s));
    TV_EXIGIR(Componentes::falta(u"chromium"_s));
}

void TestClicadorChromium::clicaNoAppConstruido() {
    AmbienteTeste amb;
    amb.definir("QV_NAVEGADOR", QStandardPaths::findExecutable(u"chromium"_s));
    const QString script = gravarPreviaMcp(amb.raiz());
    QStringList linhas;
    const ResultadoTestes r =
        aguardar(TestesDaQualidade::clicarNoNavegador(30, nodeDoTeste(), fixture, script, 60,
                                                      [&linhas](QString l) { linhas << l; }),
                 120000);

    QCOMPARE(linhas.size(), 1);
    // Both screens, the throwing control as the one failure, the idle one without effect.
    static const QRegularExpression trilha(
        u"^clicador: (\\d+) toque\\(s\\) em 2 tela\\(s\\), 1 falha\\(s\\), 1 sem efeito, \\d+ s$"_s);
    const QRegularExpressionMatch m = trilha.match(linhas[0]);
    QVERIFY2(m.hasMatch(), qPrintable(linhas[0]));
    // Somar, Quebrar, Não faz nada, the link, and the way back from the second screen.
    QCOMPARE(m.captured(1).toInt(), 5);
    QCOMPARE(r.total, 5);
    QCOMPARE(r.passaram, 4);
    QCOMPARE(r.falhas.size(), 1);
    QCOMPARE(r.falhas[0].nome, u"Quebrar tudo"_s);
    QVERIFY2(r.falhas[0].msg.contains(u"o contador quebrou"_s), qPrintable(r.falhas[0].msg));
    QCOMPARE(r.falhas[0].arquivo, QString());

    // The browser went with the script, and so did its profile.
    TV_ESPERAR(processosCom(amb.tmp() + u"/tolvendo_previa_"_s).isEmpty(), 20000,
               u"browser processes left"_s);
    QCOMPARE(perfisEm(amb.tmp()), QStringList{});
}

void TestClicadorChromium::semBuildNaoHaCliques() {
    // The same app whose build failed: no dist.
    AmbienteTeste amb;
    const QString projeto = amb.raiz() + u"/app"_s;
    escreverArquivo(projeto + u"/package.json"_s, lerArquivo(fixture + u"/package.json"_s));
    QStringList linhas;
    const ResultadoTestes r = aguardar(TestesDaQualidade::clicarNoNavegador(
                                           30, nodeDoTeste(), projeto, gravarPreviaMcp(amb.raiz()),
                                           60, [&linhas](QString l) { linhas << l; }),
                                       120000);
    QCOMPARE(r.total, 0);
    QVERIFY(r.falhas.isEmpty());
    QCOMPARE(linhas, QStringList{u"clicador: não deu para abrir o app no navegador (saída 0), "
                                 u"segue sem cliques"_s});
}

void TestClicadorChromium::capturaDaPrevia() {
    AmbienteTeste amb;
    ServicoFalso previa;
    previa.rota("GET", u"/"_s,
                RespostaFalsa::texto(lerArquivo(fixture + u"/dist/index.html"_s), 200,
                                     "text/html; charset=utf-8"));
    const QString arquivo = amb.raiz() + u"/previa.url"_s;
    escreverArquivo(arquivo, previa.url().toString().toUtf8() + "/\n");
    ClienteMcp mcp(nodeDoTeste(), gravarPreviaMcp(amb.raiz()),
                   {{u"QV_PROJETO"_s, amb.raiz()},
                    {u"QV_PREVIA_URL_ARQUIVO"_s, arquivo},
                    {u"QV_NAVEGADOR"_s, QStandardPaths::findExecutable(u"chromium"_s)}});
    QVERIFY(mcp.iniciar());

    const ClienteMcp::Resultado celular = mcp.ferramenta(u"preview_screenshot"_s);
    QVERIFY2(!celular.erro && celular.pngs.size() == 1,
             qPrintable(descrever(celular) + mcp.erros()));
    // A phone's screen at its pixel density.
    QCOMPARE(QImage::fromData(celular.pngs[0], "PNG").size(), QSize(390 * 3, 844 * 3));
    QVERIFY2(celular.texto.contains(u"as phone"_s), qPrintable(celular.texto));

    const ClienteMcp::Resultado mesa =
        mcp.ferramenta(u"preview_screenshot"_s, {{u"dispositivo"_s, u"desktop"_s}});
    QVERIFY2(!mesa.erro && mesa.pngs.size() == 1, qPrintable(descrever(mesa)));
    QCOMPARE(QImage::fromData(mesa.pngs[0], "PNG").size(), QSize(1280, 800));
    QVERIFY(previa.pedidosPara(u"/"_s).size() >= 2);
    QCOMPARE(perfisEm(amb.tmp()), QStringList{});
}

QTEST_GUILESS_MAIN(TestClicadorChromium)
#include "test_clicador_chromium.moc"
