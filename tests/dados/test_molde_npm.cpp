// ctest-labels: dados npm
// ctest-timeout: 900
// Builds the web template for real: needs npm and its registry. Skip with `ctest -LE npm`.
#include "dados/projetos.h"
#include "maquina/maquina.h"
#include "maquina/processo_vivo.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Takes the web template through a real npm from an empty project list to a passing test run. It
// creates a project, installs its libraries, runs the build script, then writes one test file and
// runs the project's own vitest on it. The order matters, since the build and vitest both work
// from the node_modules that the install leaves behind. Each child process is waited for through
// one helper, which gives its exit code, or -1 after a time-out, and prints the process's output
// when the run went wrong.
class TestMoldeNpm : public QObject {
    Q_OBJECT
private slots:
    void instalaConstroiETesta();
};

// Waits for the process within `ms`, killing it on time-out; gives its exit code.
static int esperarSaida(const ProcessoVivoPtr& p, int ms) {
    if (!esperarAte([&] { return p->exitCode().has_value(); }, ms)) {
        p->matar(true);
        // Killing does not wait for the end, so a second wait of up to 5 s follows before the
        // output is read. The result is -1 even if an exit code arrives in that time.
        esperarAte([&] { return p->exitCode().has_value(); }, 5000);
        qWarning().noquote() << p->texto();
        return -1;
    }
    if (*p->exitCode() != 0)
        qWarning().noquote() << p->texto();
    return *p->exitCode();
}

void TestMoldeNpm::instalaConstroiETesta() {
    AmbienteTeste amb;
    Guardar::fechar();
    aguardar(Projetos::eu().carregar());
    amb.definir("npm_config_update_notifier", u"false"_s);
    TV_EXIGIR(Componentes::falta(u"npm"_s));

    auto projeto = aguardar(Projetos::eu().criar(u"Molde de verdade"_s));
    ProcessoVivoPtr instalacao = aguardar(Projetos::eu().instalarBibliotecas(projeto));
    QVERIFY2(instalacao, "npm not found");
    QCOMPARE(esperarSaida(instalacao, 600000), 0);
    QVERIFY(QFileInfo::exists(projeto->pasta + u"/node_modules/vitest/package.json"_s));
    // A null process is the right answer here: node_modules now exists, so there is nothing left
    // to install.
    QVERIFY(!aguardar(Projetos::eu().instalarBibliotecas(projeto))); // once only

    const QStringList build{u"run"_s, u"build"_s};
    auto construcao = aguardar(Maquina::eu().rodar(u"npm"_s, build, projeto->pasta, u"build"_s));
    QCOMPARE(esperarSaida(construcao, 240000), 0);
    QVERIFY(QFileInfo::exists(projeto->pasta + u"/dist/index.html"_s));
    QVERIFY(QFileInfo::exists(projeto->pasta + u"/dist/favicon.png"_s));

    // A test where the tester agent writes them, run the way the quality ladder runs vitest.
    escreverArquivo(projeto->pasta + u"/testes/app.test.tsx"_s,
                    R"(import { render, screen, fireEvent } from '@testing-library/react'
import App from '../src/App'

describe('App', () => {
  it('shows the title and counts clicks', () => {
    render(<App />)
    expect(screen.getByRole('heading', { name: 'Meu app' })).toBeInTheDocument()
    const botao = screen.getByRole('button')
    fireEvent.click(botao)
    fireEvent.click(botao)
    expect(botao).toHaveTextContent('Cliques: 2')
  })
})
)");
    const QString relatorio = amb.tmp() + u"/vitest.json"_s;
    // `run` makes vitest finish after one pass instead of watching for changes, and the report
    // goes to its own file, apart from the console output.
    const QStringList args{u"run"_s, u"--reporter=json"_s, u"--outputFile="_s + relatorio};
    const QMap<QString, QString> ambiente{
        {u"NO_COLOR"_s, u"1"_s}, {u"FORCE_COLOR"_s, u"0"_s}, {u"CI"_s, u"1"_s}};
    auto testes =
        aguardar(Maquina::eu().rodar(projeto->pasta + u"/node_modules/.bin/vitest"_s, args,
                                     projeto->pasta, u"rodando os testes"_s, ambiente));
    QCOMPARE(esperarSaida(testes, 180000), 0);
    const QJsonObject r = QJsonDocument::fromJson(lerArquivo(relatorio)).object();
    // Exactly one test shows that the file written above was collected and that the template
    // brings no tests of its own.
    QCOMPARE(r.value(u"numTotalTests"_s).toInt(), 1);
    QCOMPARE(r.value(u"numPassedTests"_s).toInt(), 1);
    Guardar::fechar();
}

TV_MAIN_LONGO(TestMoldeNpm)
#include "test_molde_npm.moc"
