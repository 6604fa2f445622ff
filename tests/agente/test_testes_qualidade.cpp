// ctest-labels: qualidade
// The second check of a quality round as the ladder drives it, with fake operations: tester
// mode (when the tester runs, what it is asked, what a failing or cancelled tester leaves),
// clicker mode, the reading of vitest's report and the result as the judge gets it.
#include "agente/qualidade/controle_de_qualidade.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Text that does not parse gives an empty object, not an error, so a typo in a row's JSON would be
// read like the "sem nada" row.
QJsonObject json(const char* texto) {
    return QJsonDocument::fromJson(texto).object();
}

// One failing entry of a report's assertionResults.
QJsonObject testeQueFalhou(const QString& nome, const QStringList& mensagens) {
    return {{u"status"_s, u"failed"_s},
            {u"fullName"_s, nome},
            {u"failureMessages"_s, QJsonArray::fromStringList(mensagens)}};
}

// What the fake operations saw.
struct Registro {
    // Step texts in the order they came. The counts in them are passed first, then total, as in
    // "testado|2|3".
    QStringList passos;
    QStringList logs;
    QList<QPair<QString, QString>> testadores; // model, prompt
    int testes = 0;
    int cliques = 0;
};

// A task that does nothing, for a tester that succeeds.
QCoro::Task<> nada() {
    co_return;
}

// The unreachable co_return is what makes this a coroutine. The exception is then kept in the task
// and comes out where the task is awaited, as with a real operation; without it the call itself
// would throw.
QCoro::Task<> falhar(QString porque) {
    throw std::runtime_error(porque.toStdString());
    co_return;
}

// Takes the result by value, so the coroutine owns its copy.
QCoro::Task<ResultadoTestes> resultado(ResultadoTestes r) {
    co_return r;
}

// Fails in the same way as falhar. Its text is the one the "falhou" row of clicar_data expects in
// the log.
QCoro::Task<ResultadoTestes> quebrarClique() {
    throw std::runtime_error("o node caiu");
    co_return ResultadoTestes{};
}

// A control with a tester, one failing test out of three, and operations that write into reg. They
// hold reg by reference, so it must outlive the control. The clicar operation is not set here; the
// clicar test gives its own.
ControleDeQualidade controle(const QString& pasta, Registro& reg) {
    ControleDeQualidade c;
    c.pasta = pasta;
    c.pedido = u"Faça um contador com botão de somar"_s;
    c.temTestador = true;
    c.config.testador = u"maximo-fundo"_s;
    c.ops.passo = [&reg](QString p) { reg.passos << p; };
    c.ops.log = [&reg](QString l) { reg.logs << l; };
    c.ops.parado = [] { return false; };
    // A plain lambda that returns a finished task: the arguments are recorded at the call itself,
    // not when the task is awaited.
    c.ops.testador = [&reg](QString modelo, QString prompt) {
        reg.testadores << qMakePair(modelo, prompt);
        return nada();
    };
    c.ops.testes = [&reg] {
        ++reg.testes;
        return resultado({3, 2, {FalhaTeste{u"soma"_s, u"esperava 2"_s, u"testes/a.test.ts"_s}}});
    };
    return c;
}

} // namespace

class TestTestesQualidade : public QObject {
    Q_OBJECT
private slots:
    void lerRelatorioVitest_data();
    void lerRelatorioVitest();
    void relatorioComCaminhos();
    void paraJsonNaOrdem();
    void temTestes_data();
    void temTestes();
    void temVitest();
    void testarSemTestador();
    void testarRodadas_data();
    void testarRodadas();
    void promptDoTestador();
    void testadorQueFalhaAindaRodaOsTestes();
    void testadorCanceladoNaoRodaTestes();
    void clicar_data();
    void clicar();
};

// Each row gives a report and what must come out of it: the total, the passed count and the names
// of the kept failures in order.
void TestTestesQualidade::lerRelatorioVitest_data() {
    QTest::addColumn<QJsonObject>("relatorio");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("passaram");
    QTest::addColumn<QStringList>("nomes");

    QTest::newRow("3 testes, 1 falhou")
        << json(R"({"numTotalTests": 3, "testResults": [{"name": "x", "status": "failed",
                    "assertionResults": [{"status": "passed", "fullName": "a"},
                      {"status": "failed", "fullName": "conta dois", "failureMessages": ["e"]},
                      {"status": "passed", "fullName": "c"}]}]})")
        << 3 << 2 << QStringList{u"conta dois"_s};
    // The file that did not load has no test to count, so it adds one to the total and one failure
    // under its own name: 2 + 1 = 3, of which 2 passed.
    QTest::newRow("arquivo que não carregou") << json(R"({"numTotalTests": 2, "testResults": [
                    {"name": "ok.test.ts", "status": "passed", "assertionResults": [
                      {"status": "passed", "title": "a"}, {"status": "passed", "title": "b"}]},
                    {"name": "quebrado.test.ts", "status": "failed", "message": "SyntaxError",
                     "assertionResults": []}]})")
                                              << 3 << 2 << QStringList{u"quebrado.test.ts"_s};
    // 4.9 is cut to 4, not rounded to 5. With no failures listed, all 4 count as passed.
    QTest::newRow("total truncado, ausente é 0")
        << json(R"({"numTotalTests": 4.9, "testResults": []})") << 4 << 4 << QStringList{};
    QTest::newRow("sem nada") << QJsonObject{} << 0 << 0 << QStringList{};
    // The name comes from fullName, then title, then is left empty. The nameless entry still
    // counts as a failure: 2 - 2 = 0.
    QTest::newRow("título sem fullName, e sem nenhum")
        << json(R"({"numTotalTests": 2, "testResults": [{"name": "t", "assertionResults": [
                    {"status": "failed", "title": "só título"},
                    {"status": "failed"}]}]})")
        << 2 << 0 << QStringList{u"só título"_s, QString()};
    // 1 - 2 would give -1; the passed count stops at 0 while both failures are kept.
    QTest::newRow("falhas a mais que o total: nunca negativo")
        << json(R"({"numTotalTests": 1, "testResults": [{"name": "t", "assertionResults": [
                    {"status": "failed", "title": "a"}, {"status": "failed", "title": "b"}]}]})")
        << 1 << 0 << QStringList{u"a"_s, u"b"_s};

    // 25 failing tests: only the first 20 kept, every one of them counted.
    QJsonArray muitos;
    QStringList vinte;
    // 25 entries go into the report, and only t1 to t20 into the expected names.
    for (int i = 1; i <= 25; ++i) {
        muitos.append(testeQueFalhou(u"t%1"_s.arg(i), {u"falhou"_s}));
        if (i <= 20)
            vinte << u"t%1"_s.arg(i);
    }
    QJsonArray arquivos{QJsonObject{{u"name"_s, u"t.test.ts"_s}, {u"assertionResults"_s, muitos}}};
    // 30 - 25 = 5 passed. Counting from the 20 kept failures would wrongly give 10.
    QTest::newRow("25 falhas em 30")
        << QJsonObject{{u"numTotalTests"_s, 30}, {u"testResults"_s, arquivos}} << 30 << 5 << vinte;
    // The same 25 failures against a total of 22 join both limits: the list stops at 20 and the
    // passed count at 0.
    QTest::newRow("25 falhas em 22")
        << QJsonObject{{u"numTotalTests"_s, 22}, {u"testResults"_s, arquivos}} << 22 << 0 << vinte;
}

// Compares counts and names only; relatorioComCaminhos looks at paths and messages.
void TestTestesQualidade::lerRelatorioVitest() {
    QFETCH(QJsonObject, relatorio);
    QFETCH(int, total);
    QFETCH(int, passaram);
    QFETCH(QStringList, nomes);
    const ResultadoTestes r = ControleDeQualidade::lerRelatorioVitest(relatorio, u"/p"_s);
    QCOMPARE(r.total, total);
    QCOMPARE(r.passaram, passaram);
    QStringList achados;
    for (const FalhaTeste& f : r.falhas)
        achados << f.nome;
    QCOMPARE(achados, nomes);
}

void TestTestesQualidade::relatorioComCaminhos() {
    // Paths relative to the project; a message of 9 lines and 700 characters keeps 6 lines
    // and 500 characters; a file that did not load keeps its own message, cut alike.
    QStringList linhas;
    // Six lines of 90 make 540, then 50, 50 and 52 make 692, and the 8 line breaks bring it to
    // 700. The first six lines alone are 545 long, so the limit of 500 also applies, and it falls
    // 45 characters into the sixth line.
    for (int i = 0; i < 9; ++i)
        linhas << QString(i < 6 ? 90 : i == 8 ? 52 : 50, QChar(u'a' + i));
    const QString longa = linhas.join(u'\n');
    QCOMPARE(longa.size(), 700);
    // Three files, one for each source of a message: a failed test's own message, the message of a
    // file that did not load, and a file with neither results nor message.
    const QJsonObject relatorio{
        {u"numTotalTests"_s, 1},
        {u"testResults"_s,
         QJsonArray{QJsonObject{{u"name"_s, u"/home/ana/app/testes/soma.test.ts"_s},
                                {u"assertionResults"_s,
                                 QJsonArray{testeQueFalhou(u"soma > dois"_s, {longa})}}},
                    QJsonObject{{u"name"_s, u"/home/ana/app/testes/vazio.test.ts"_s},
                                {u"status"_s, u"failed"_s},
                                {u"message"_s, QString(600, u'x')}},
                    QJsonObject{{u"name"_s, u"/home/ana/app/testes/mudo.test.ts"_s},
                                {u"status"_s, u"failed"_s}}}}};
    const ResultadoTestes r =
        ControleDeQualidade::lerRelatorioVitest(relatorio, u"/home/ana/app"_s);
    QCOMPARE(r.falhas.size(), 3);
    const FalhaTeste& soma = r.falhas[0];
    QCOMPARE(soma.arquivo, u"testes/soma.test.ts"_s);
    QCOMPARE(soma.msg.split(u'\n').size(), 6);
    QCOMPARE(soma.msg.size(), 500);
    QVERIFY(longa.startsWith(soma.msg));
    // A file that did not load has no test name, so its relative path serves as both name and
    // file.
    QCOMPARE(r.falhas[1].nome, u"testes/vazio.test.ts"_s);
    QCOMPARE(r.falhas[1].arquivo, u"testes/vazio.test.ts"_s);
    QCOMPARE(r.falhas[1].msg, QString(500, u'x'));
    // With no message in the report, a fixed sentence takes its place.
    QCOMPARE(r.falhas[2].msg, u"o arquivo de teste não carregou"_s);
    // numTotalTests is 1, and the two files that did not load add one each. All three failed,
    // which leaves 0 passed.
    QCOMPARE(r.total, 3);
    QCOMPARE(r.passaram, 0);

    // Backslashes become slashes before the path is made relative.
    const QString noWindows =
        u"/home/ana/app/"_s + QString(u"testes/win.test.ts"_s).replace(u'/', u'\\');
    // Only the part after the project's folder has backslashes here. The report also has no
    // numTotalTests, and the failure is still read.
    const QJsonObject windows{
        {u"testResults"_s,
         QJsonArray{
             QJsonObject{{u"name"_s, noWindows},
                         {u"assertionResults"_s, QJsonArray{testeQueFalhou(u"w"_s, {u"m"_s})}}}}}};
    QCOMPARE(ControleDeQualidade::lerRelatorioVitest(windows, u"/home/ana/app"_s).falhas[0].arquivo,
             u"testes/win.test.ts"_s);
}

// Compares bytes, because the order of the keys is part of the result. It is nome, arquivo, msg,
// which is not the order of the values in FalhaTeste, and a plain QJsonObject would sort the keys
// by name.
void TestTestesQualidade::paraJsonNaOrdem() {
    const ResultadoTestes r{
        4, 3, {FalhaTeste{u"soma"_s, u"esperava \"2\""_s, u"testes/a.test.ts"_s}}};
    const QByteArray esperado = R"({"total":4,"passaram":3,"falhas":[{"nome":"soma","arquivo":)"
                                R"("testes/a.test.ts","msg":"esperava \"2\""}]})";
    QCOMPARE(r.paraJson().compacto(), esperado);
    // An empty result still writes all three keys, with falhas as an empty list.
    QCOMPARE(ResultadoTestes{}.paraJson().compacto(),
             QByteArray(R"({"total":0,"passaram":0,"falhas":[]})"));
}

void TestTestesQualidade::temTestes_data() {
    QTest::addColumn<QStringList>("arquivos");
    QTest::addColumn<bool>("tem");
    // A test file outside testes/ does not count.
    QTest::newRow("sem pasta") << QStringList{u"src/a.test.ts"_s} << false;
    QTest::newRow("pasta vazia") << QStringList{u"testes/"_s} << false;
    // Near misses inside the folder: no ".test." in the name, something after the extension, and
    // an extension of another language.
    QTest::newRow("só outros arquivos")
        << QStringList{u"testes/ajuda.ts"_s, u"testes/a.test.ts.bak"_s, u"testes/a.test.py"_s}
        << false;
    QTest::newRow("ts") << QStringList{u"testes/a.test.ts"_s} << true;
    // Folders below testes/ are searched at more than one level.
    QTest::newRow("jsx fundo") << QStringList{u"testes/x/y/b.test.jsx"_s} << true;
    QTest::newRow("tsx e js") << QStringList{u"testes/c.test.tsx"_s, u"testes/d.test.js"_s} << true;
}

// A name ending in a slash makes just the folder; any other name makes a file, along with its
// folders.
void TestTestesQualidade::temTestes() {
    QFETCH(QStringList, arquivos);
    QFETCH(bool, tem);
    AmbienteTeste amb;
    const QString pasta = amb.raiz() + u"/app"_s;
    for (const QString& a : arquivos) {
        if (a.endsWith(u'/'))
            QVERIFY(QDir().mkpath(pasta + u'/' + a));
        else
            escreverArquivo(pasta + u'/' + a, "x");
    }
    QCOMPARE(ControleDeQualidade::temTestes(pasta), tem);
}

void TestTestesQualidade::temVitest() {
    AmbienteTeste amb;
    QVERIFY(!ControleDeQualidade::temVitest(amb.raiz()));
    // The folder alone is not enough: vitest counts as installed only once its package.json is
    // there.
    QVERIFY(QDir().mkpath(amb.raiz() + u"/node_modules/vitest"_s));
    QVERIFY(!ControleDeQualidade::temVitest(amb.raiz()));
    escreverArquivo(amb.raiz() + u"/node_modules/vitest/package.json"_s, "{}");
    QVERIFY(ControleDeQualidade::temVitest(amb.raiz()));
}

void TestTestesQualidade::testarSemTestador() {
    // No tester: not even the tests that exist run.
    AmbienteTeste amb;
    escreverArquivo(amb.raiz() + u"/testes/a.test.ts"_s, "x");
    Registro reg;
    ControleDeQualidade c = controle(amb.raiz(), reg);
    // The fake operations are still set and a test file exists, so the zero counts below come from
    // this flag and not from a lack of something to run.
    c.temTestador = false;
    const ResultadoTestes r = aguardar(c.testar(0));
    QCOMPARE(r.total, 0);
    QVERIFY(r.falhas.isEmpty());
    QCOMPARE(reg.passos, QStringList{u"sem_testes"_s});
    QCOMPARE(reg.testadores.size(), 0);
    QCOMPARE(reg.testes, 0);
}

// The tester runs in round 0 whatever the folder holds, and later only while there are no tests:
// round 1 with none still calls it, round 2 with some does not.
void TestTestesQualidade::testarRodadas_data() {
    QTest::addColumn<int>("rodada");
    QTest::addColumn<bool>("comTestes");
    QTest::addColumn<bool>("testadorRoda");
    QTest::newRow("rodada 0 sem testes") << 0 << false << true;
    QTest::newRow("rodada 0 com testes") << 0 << true << true;
    QTest::newRow("rodada 1 sem testes") << 1 << false << true;
    QTest::newRow("rodada 2 com testes") << 2 << true << false;
}

// The tests operation runs once in each row. In the rows without test files the fake tester writes
// none, and the operation is called all the same.
void TestTestesQualidade::testarRodadas() {
    QFETCH(int, rodada);
    QFETCH(bool, comTestes);
    QFETCH(bool, testadorRoda);
    AmbienteTeste amb;
    if (comTestes)
        escreverArquivo(amb.raiz() + u"/testes/a.test.ts"_s, "x");
    Registro reg;
    ControleDeQualidade c = controle(amb.raiz(), reg);
    const ResultadoTestes r = aguardar(c.testar(rodada));
    QCOMPARE(r.total, 3);
    QCOMPARE(r.passaram, 2);
    QCOMPARE(reg.passos, (QStringList{u"testes"_s, u"testado|2|3"_s}));
    QCOMPARE(reg.testadores.size(), testadorRoda ? 1 : 0);
    // The tester is asked to run with the model from config.testador.
    if (testadorRoda)
        QCOMPARE(reg.testadores[0].first, u"maximo-fundo"_s);
    QCOMPARE(reg.testes, 1);
}

// Builds the prompt twice with the same control, before and after a test file appears. The second
// text differs, so the folder is read on each call.
void TestTestesQualidade::promptDoTestador() {
    AmbienteTeste amb;
    escreverArquivo(amb.raiz() + u"/src/App.tsx"_s, "export const contador = 1;\n");
    Registro reg;
    ControleDeQualidade c = controle(amb.raiz(), reg);
    const QString sem = c.promptDoTestador();
    // The request stands between <<< and >>>, with the app's source after it, each file under a
    // ===== line with its relative path.
    QVERIFY2(sem.startsWith(u"The request the builder just worked on (earlier conversation "
                            u"included as context):\n<<<\nFaça um contador com botão de somar\n"
                            u">>>\n\nThe whole source of the app is below"_s),
             qPrintable(sem));
    QVERIFY(sem.contains(u"===== src/App.tsx\nexport const contador = 1;\n"_s));
    QVERIFY(sem.endsWith(u"\nWrite and run the tests now."_s));

    escreverArquivo(amb.raiz() + u"/testes/velho.test.ts"_s, "x");
    const QString com = c.promptDoTestador();
    // The sentence about earlier tests goes between the request and the source, and only when
    // testes/ already has some.
    QVERIFY2(com.contains(u">>>\n\ntestes/ already has tests from earlier versions: keep them and "
                          u"add tests for this request. The whole source"_s),
             qPrintable(com));
    // The tests are not part of the source shown.
    QVERIFY(!com.contains(u"velho.test.ts"_s));
}

// A tester that throws does not end the check: the tests run and the steps are the same as after a
// tester that worked.
void TestTestesQualidade::testadorQueFalhaAindaRodaOsTestes() {
    AmbienteTeste amb;
    Registro reg;
    ControleDeQualidade c = controle(amb.raiz(), reg);
    c.ops.testador = [](QString, QString) { return falhar(u"sem agente"_s); };
    const ResultadoTestes r = aguardar(c.testar(0));
    QCOMPARE(r.total, 3);
    QCOMPARE(reg.testes, 1);
    // The failure leaves one log line, made of the "testador: " prefix and the error's own text.
    QCOMPARE(reg.logs.size(), 1);
    QVERIFY2(reg.logs[0].startsWith(u"testador: "_s) && reg.logs[0].contains(u"sem agente"_s),
             qPrintable(reg.logs.join(u'\n')));
    QCOMPARE(reg.passos, (QStringList{u"testes"_s, u"testado|2|3"_s}));
}

void TestTestesQualidade::testadorCanceladoNaoRodaTestes() {
    AmbienteTeste amb;
    Registro reg;
    ControleDeQualidade c = controle(amb.raiz(), reg);
    bool parado = false;
    // Replaces the fixed false with a flag that the tester below turns on. The check starts while
    // the flag is still off, so only a look at parado after the tester returns can stop the run.
    c.ops.parado = [&parado] { return parado; };
    c.ops.testador = [&reg, &parado](QString modelo, QString prompt) {
        reg.testadores << qMakePair(modelo, prompt);
        parado = true; // the person stops while the tester works
        return nada();
    };
    const ResultadoTestes r = aguardar(c.testar(0));
    QCOMPARE(r.total, 0);
    QCOMPARE(reg.testadores.size(), 1);
    QCOMPARE(reg.testes, 0);
    // "testes" was announced before the tester ran, but with no test run no "testado" follows, and
    // the result stays empty.
    QCOMPARE(reg.passos, QStringList{u"testes"_s});
}

void TestTestesQualidade::clicar_data() {
    QTest::addColumn<int>("caso"); // 0: result below; 1: the operation fails
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("passaram");
    QTest::addColumn<int>("falhas");
    QTest::addColumn<QStringList>("passos");
    QTest::addColumn<QStringList>("logs");
    QTest::newRow("12 toques") << 0 << 12 << 12 << 0
                               << QStringList{u"cliques_rodando"_s, u"clicado|12|12"_s}
                               << QStringList{};
    QTest::newRow("3 falhas") << 0 << 3 << 0 << 3
                              << QStringList{u"cliques_rodando"_s, u"clicado|0|3"_s}
                              << QStringList{};
    // With nothing touched the last step is "sem_cliques" and not "clicado|0|0".
    QTest::newRow("nada tocado") << 0 << 0 << 0 << 0
                                 << QStringList{u"cliques_rodando"_s, u"sem_cliques"_s}
                                 << QStringList{};
    // A failed run shows the same steps as one that touched nothing; only the log line tells them
    // apart.
    QTest::newRow("falhou") << 1 << 0 << 0 << 0
                            << QStringList{u"cliques_rodando"_s, u"sem_cliques"_s}
                            << QStringList{u"clicador: o node caiu"_s};
}

void TestTestesQualidade::clicar() {
    QFETCH(int, caso);
    QFETCH(int, total);
    QFETCH(int, passaram);
    QFETCH(int, falhas);
    QFETCH(QStringList, passos);
    QFETCH(QStringList, logs);
    AmbienteTeste amb;
    Registro reg;
    ControleDeQualidade c = controle(amb.raiz(), reg);
    // The row gives just the number of failures, so that many are made up here, each with its own
    // name.
    ResultadoTestes dado{total, passaram, {}};
    for (int i = 0; i < falhas; ++i)
        dado.falhas << FalhaTeste{u"Botão %1"_s.arg(i), u"erro"_s, QString()};
    // Set on top of the common control. Both values are captured by copy, so the operation does
    // not depend on the test's locals.
    c.ops.clicar = [caso, dado] { return caso == 1 ? quebrarClique() : resultado(dado); };
    const ResultadoTestes r = aguardar(c.clicar());
    // The result comes back as the operation gave it; after a failure it is the empty one.
    QCOMPARE(r.total, total);
    QCOMPARE(r.passaram, passaram);
    QCOMPARE(r.falhas.size(), falhas);
    QCOMPARE(reg.passos, passos);
    QCOMPARE(reg.logs, logs);
}

QTEST_GUILESS_MAIN(TestTestesQualidade)
#include "test_testes_qualidade.moc"
