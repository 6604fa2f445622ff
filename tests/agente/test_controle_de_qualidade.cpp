// ctest-labels: qualidade
// The quality ladder's reads of a project folder, built by each test: the file tree shown to
// the agent, the memory file and its notes, the source files and their snapshot, the ignore
// file, the source text given to the reviewer, the light scope of a continuation and the test
// for a web build. No walk follows a link and nothing is read outside the project.
#include "agente/qualidade/controle_de_qualidade.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

using Memoria = ControleDeQualidade::ArquivoDeMemoria;
using Arquivos = QList<QPair<QString, QByteArray>>;
Q_DECLARE_METATYPE(Memoria)

namespace {

// A project folder under the test's own, with `fora` beside it: a folder outside the project
// that links point to.
struct Projeto {
    AmbienteTeste amb;
    QString pasta = amb.raiz() + u"/projeto"_s;
    QString fora = amb.raiz() + u"/fora"_s;

    Projeto() {
        QDir().mkpath(pasta);
        escreverArquivo(fora + u"/segredo.md"_s, "texto de fora\n");
        escreverArquivo(fora + u"/pasta/dentro.ts"_s, "export {}\n");
    }
    void escrever(const QString& relativo, const QByteArray& conteudo) const {
        escreverArquivo(pasta + u'/' + relativo, conteudo);
    }
    void ligar(const QString& relativo, const QString& alvo) const {
        QDir().mkpath(QFileInfo(pasta + u'/' + relativo).path());
        QVERIFY(QFile::link(alvo, pasta + u'/' + relativo));
    }
};

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

class TestControleDeQualidade : public QObject {
    Q_OBJECT
private slots:
    void arvoreEmOrdem();
    void arvoreCortaEmDuzentas();
    void arquivoDeMemoria_data();
    void arquivoDeMemoria();
    void notas();
    void arquivosDaFonte_data();
    void arquivosDaFonte();
    void retratoDaFonte();
    void garantirIgnore_data();
    void garantirIgnore();
    void fonteDoProjetoDeixaDeFora();
    void fonteDoProjetoCortaNoLimite();
    void fonteDoProjetoSoDosMudados();
    void escopoLeve();
    void escopoLeveGrandeDemais();
    void temBuildWeb_data();
    void temBuildWeb();
};

// --- The file tree --------------------------------------------------------------------------

void TestControleDeQualidade::arvoreEmOrdem() {
    Projeto p;
    QCOMPARE(ControleDeQualidade::arvore(p.pasta), QString());
    QCOMPARE(ControleDeQualidade::arvore(p.pasta + u"/nao-existe"_s), QString());

    p.escrever(u"b.txt"_s, "bbb");
    p.escrever(u"a.txt"_s, "aaaa");
    p.escrever(u"A.txt"_s, "A");
    p.escrever(u"a/z.md"_s, "");
    p.escrever(u"a/b/c.ts"_s, "cc");
    // Skipped at any depth, hidden entries and links too.
    for (const QString& pulado :
         {u"node_modules/x.js"_s, u"dist/index.html"_s, u"build/app"_s, u"package-lock.json"_s,
          u"AGENTS.md"_s, u"Pods/p"_s, u"DerivedData/d"_s, u".git/HEAD"_s, u".env"_s,
          u"a/node_modules/y.js"_s, u"a/b/.cache/z"_s, u"a/b/dist/w.js"_s, u"a/AGENTS.md"_s})
        p.escrever(pulado, "x");
    p.ligar(u"fora"_s, p.fora);
    p.ligar(u"a/segredo.md"_s, p.fora + u"/segredo.md"_s);

    // Depth first, each folder in code-unit order ("A" before "a"); folders give no line.
    QCOMPARE(ControleDeQualidade::arvore(p.pasta),
             u"A.txt (1 B)\na/b/c.ts (2 B)\na/z.md (0 B)\na.txt (4 B)\nb.txt (3 B)"_s);
}

void TestControleDeQualidade::arvoreCortaEmDuzentas() {
    Projeto p;
    for (int i = 0; i < 250; ++i)
        p.escrever(u"src/f%1.ts"_s.arg(i, 3, 10, QChar(u'0')), "x");
    p.escrever(u"node_modules/pacote/index.js"_s, "x");
    p.escrever(u"dist/assets/app.js"_s, "x");
    p.escrever(u".git/objects/ab"_s, "x");
    p.ligar(u"src/fora"_s, p.fora);

    const QStringList linhas = ControleDeQualidade::arvore(p.pasta).split(u'\n');
    QCOMPARE(linhas.size(), 201);
    QCOMPARE(linhas.first(), u"src/f000.ts (1 B)"_s);
    QCOMPARE(linhas.at(199), u"src/f199.ts (1 B)"_s);
    QCOMPARE(linhas.last(), u"… and 50 more files"_s);
    for (const QString& l : linhas)
        QVERIFY2(!l.contains(u"node_modules"_s) && !l.contains(u"dist"_s) &&
                     !l.contains(u".git"_s) && !l.contains(u"fora"_s),
                 qPrintable(l));
}

// --- The memory file and its notes ------------------------------------------------------------

void TestControleDeQualidade::arquivoDeMemoria_data() {
    QTest::addColumn<Arquivos>("arquivos");
    QTest::addColumn<QString>("link"); // a memory file that is a link to a file outside
    QTest::addColumn<Memoria>("esperado");

    const QByteArray marca =
        "<!-- Tolvendo: memória do projeto, reescrita no fim de cada obra -->\n# App\n";
    QTest::newRow("nenhum") << Arquivos{} << QString() << Memoria{};
    QTest::newRow("CLAUDE.md em branco, AGENTS.md com texto")
        << Arquivos{{u"CLAUDE.md"_s, " \n\n\t\n"}, {u"AGENTS.md"_s, "Use tabs.\n"}} << QString()
        << Memoria{true, false, u"AGENTS.md"_s};
    QTest::newRow("CLAUDE.md com a marca da casa")
        << Arquivos{{u"CLAUDE.md"_s, "\n  " + marca}, {u"NOTAS.md"_s, "notas"}} << QString()
        << Memoria{true, true, u"CLAUDE.md"_s};
    QTest::newRow("a marca depois do começo não conta")
        << Arquivos{{u"CLAUDE.md"_s, "# Meu app\n" + marca}} << QString()
        << Memoria{true, false, u"CLAUDE.md"_s};
    QTest::newRow("só NOTAS.md") << Arquivos{{u"NOTAS.md"_s, "notas"}} << QString()
                                 << Memoria{true, true, u"NOTAS.md"_s};
    QTest::newRow("na ordem: .claude/CLAUDE.md antes de MEMORY.md")
        << Arquivos{{u"MEMORY.md"_s, "m"}, {u"GEMINI.md"_s, "g"}, {u".claude/CLAUDE.md"_s, "c"}}
        << QString() << Memoria{true, false, u".claude/CLAUDE.md"_s};
    QTest::newRow("GEMINI.md antes de CONVENTIONS.md")
        << Arquivos{{u"CONVENTIONS.md"_s, "c"}, {u"GEMINI.md"_s, "g"}} << QString()
        << Memoria{true, false, u"GEMINI.md"_s};
    QTest::newRow("um link para fora é passado por cima")
        << Arquivos{{u"CONVENTIONS.md"_s, "c"}} << u"CLAUDE.md"_s
        << Memoria{true, false, u"CONVENTIONS.md"_s};
}

void TestControleDeQualidade::arquivoDeMemoria() {
    QFETCH(Arquivos, arquivos);
    QFETCH(QString, link);
    QFETCH(Memoria, esperado);

    Projeto p;
    for (const auto& [nome, conteudo] : arquivos)
        p.escrever(nome, conteudo);
    if (!link.isEmpty())
        p.ligar(link, p.fora + u"/segredo.md"_s);
    const Memoria m = ControleDeQualidade::arquivoDeMemoria(p.pasta);
    QCOMPARE(m.achado, esperado.achado);
    QCOMPARE(m.proprio, esperado.proprio);
    QCOMPARE(m.nome, esperado.nome);
}

void TestControleDeQualidade::notas() {
    Projeto p;
    QCOMPARE(ControleDeQualidade::lerNotas(p.pasta), QString());

    // Counted in UTF-16 units after trimming: the accented letters are one unit each.
    const QString longas = u"é"_s + QString(4998, u'n') + u'ç';
    p.escrever(u"NOTAS.md"_s, "\n\n  " + longas.toUtf8() + "\n");
    const QString notas = ControleDeQualidade::lerNotas(p.pasta);
    QCOMPARE(notas, longas.left(4000));
    QCOMPARE(ControleDeQualidade::notaDaMemoria(u"- tela: src/App.tsx"_s),
             u"\n\n[Platform note] Project notes (NOTAS.md, rewritten at the end of every earlier "
             u"job: the memory of this app). Use them to go straight to the files this request "
             u"touches instead of reading the whole project. The code is the source of truth: if "
             u"the notes disagree with it, trust the code. Do not edit NOTAS.md yourself; the "
             u"platform asks you to update it at the end.\n<<<\n- tela: src/App.tsx\n>>>"_s);
    QCOMPARE(ControleDeQualidade::notaDoArquivo(u"AGENTS.md"_s),
             u"\n\n[Platform note] Project memory lives in AGENTS.md (it is in your "
             u"instructions). The code is the source of truth. Do not edit AGENTS.md yourself; "
             u"the platform updates it at the end."_s);

    // A link to notes outside the project reads as no notes.
    QFile::remove(p.pasta + u"/NOTAS.md"_s);
    p.ligar(u"NOTAS.md"_s, p.fora + u"/segredo.md"_s);
    QCOMPARE(ControleDeQualidade::lerNotas(p.pasta), QString());
}

// --- The source files and their snapshot ------------------------------------------------------

void TestControleDeQualidade::arquivosDaFonte_data() {
    QTest::addColumn<QStringList>("arquivos");
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("esperado");

    const QStringList quatro{u"index.html"_s, u"src/main.tsx"_s, u"src/components/Botao.tsx"_s,
                             u"src/App.tsx"_s};
    QTest::newRow("os quatro por peso")
        << quatro << 400
        << QStringList{u"src/App.tsx"_s, u"src/components/Botao.tsx"_s, u"src/main.tsx"_s,
                       u"index.html"_s};
    QTest::newRow("só os primeiros n")
        << quatro << 2 << QStringList{u"src/App.tsx"_s, u"src/components/Botao.tsx"_s};
    QTest::newRow("pulados, extensões e pesos")
        << QStringList{u"src/app.css"_s,
                       u"src/lib/api.TS"_s,
                       u"src/Lib/outro.ts"_s,
                       u"SRC/x.ts"_s,
                       u"package.json"_s,
                       u"README.md"_s,
                       u"docs/NOTAS.md"_s,
                       u"docs/CLAUDE.md"_s,
                       u"NOTAS.md"_s,
                       u"CLAUDE.md"_s,
                       u"AGENTS.md"_s,
                       u"src/AGENTS.md"_s,
                       u"package-lock.json"_s,
                       u"vitest.config.ts"_s,
                       u"src/vitest.setup.ts"_s,
                       u"testes/app.test.ts"_s,
                       u"src/testes/x.ts"_s,
                       u"node_modules/a/index.js"_s,
                       u"src/dist/x.js"_s,
                       u"build/x.js"_s,
                       u".github/x.json"_s,
                       u"src/.oculto.ts"_s,
                       u"Makefile"_s,
                       u"public/logo.png"_s,
                       u"src/tsx"_s,
                       u"src/App.tsx"_s}
        << 400 << QStringList{u"src/App.tsx"_s,      u"src/app.css"_s,   u"src/lib/api.TS"_s,
                              u"src/Lib/outro.ts"_s, u"README.md"_s,     u"SRC/x.ts"_s,
                              u"docs/CLAUDE.md"_s,   u"docs/NOTAS.md"_s, u"package.json"_s};
}

void TestControleDeQualidade::arquivosDaFonte() {
    QFETCH(QStringList, arquivos);
    QFETCH(int, n);
    QFETCH(QStringList, esperado);

    Projeto p;
    for (const QString& a : arquivos)
        p.escrever(a, "x");
    p.ligar(u"src/fora"_s, p.fora + u"/pasta"_s);
    p.ligar(u"src/ligado.ts"_s, p.fora + u"/pasta/dentro.ts"_s);
    QCOMPARE(ControleDeQualidade::arquivosDaFonte(p.pasta, n), esperado);
}

void TestControleDeQualidade::retratoDaFonte() {
    Projeto p;
    p.escrever(u"src/App.tsx"_s, "abc");
    p.escrever(u"index.html"_s, "");
    p.escrever(u"node_modules/x.js"_s, "x");
    p.ligar(u"src/ligado.ts"_s, p.fora + u"/pasta/dentro.ts"_s);

    const ControleDeQualidade::Retrato antes = ControleDeQualidade::retratoDaFonte(p.pasta);
    QCOMPARE(antes, (ControleDeQualidade::Retrato{
                        {u"src/App.tsx"_s,
                         u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s},
                        {u"index.html"_s,
                         u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s}}));

    p.escrever(u"src/App.tsx"_s, "abd");
    const ControleDeQualidade::Retrato depois = ControleDeQualidade::retratoDaFonte(p.pasta);
    QCOMPARE(depois.value(u"src/App.tsx"_s), sha256("abd"));
    QVERIFY(depois != antes);
    QCOMPARE(depois.value(u"index.html"_s), antes.value(u"index.html"_s));

    // At most 400 files, the most important ones.
    for (int i = 0; i < 400; ++i)
        p.escrever(u"z/f%1.md"_s.arg(i, 3, 10, QChar(u'0')), "x");
    const ControleDeQualidade::Retrato cheio = ControleDeQualidade::retratoDaFonte(p.pasta);
    QCOMPARE(cheio.size(), 400);
    QVERIFY(cheio.contains(u"src/App.tsx"_s));
    QVERIFY(cheio.contains(u"index.html"_s));
    QVERIFY(!cheio.contains(u"z/f399.md"_s));
}

// --- The ignore file -------------------------------------------------------------------------

void TestControleDeQualidade::garantirIgnore_data() {
    QTest::addColumn<bool>("comPackageJson");
    QTest::addColumn<QString>("ignoreAntes"); // "" for none, "link" for a link to a file outside
    QTest::addColumn<QByteArray>("esperado"); // "" for no file

    QTest::newRow("projeto Node sem .ignore")
        << true << QString() << QByteArray("node_modules/\ndist/\npackage-lock.json\n");
    QTest::newRow("um .ignore que já existe fica") << true << u"*.log\n"_s << QByteArray("*.log\n");
    QTest::newRow("sem package.json, nada") << false << QString() << QByteArray();
    QTest::newRow("um link no lugar do .ignore fica")
        << true << u"link"_s << QByteArray("texto de fora\n");
}

void TestControleDeQualidade::garantirIgnore() {
    QFETCH(bool, comPackageJson);
    QFETCH(QString, ignoreAntes);
    QFETCH(QByteArray, esperado);

    Projeto p;
    if (comPackageJson)
        p.escrever(u"package.json"_s, "{}");
    if (ignoreAntes == u"link")
        p.ligar(u".ignore"_s, p.fora + u"/segredo.md"_s);
    else if (!ignoreAntes.isEmpty())
        p.escrever(u".ignore"_s, ignoreAntes.toUtf8());

    aguardar(ControleDeQualidade::garantirIgnore(p.pasta));
    const QString ignore = p.pasta + u"/.ignore"_s;
    if (esperado.isEmpty())
        QVERIFY(!QFileInfo::exists(ignore));
    else
        QCOMPARE(lerArquivo(ignore), esperado);
    QCOMPARE(lerArquivo(p.fora + u"/segredo.md"_s), QByteArray("texto de fora\n"));

    // A folder that does not exist: nothing, and no failure.
    aguardar(ControleDeQualidade::garantirIgnore(p.pasta + u"/nao-existe"_s));
    QVERIFY(!QFileInfo::exists(p.pasta + u"/nao-existe"_s));
}

// --- The source text for the reviewer -------------------------------------------------------

void TestControleDeQualidade::fonteDoProjetoDeixaDeFora() {
    Projeto p;
    p.escrever(u"src/App.tsx"_s, "app");
    p.escrever(u"src/NOTAS.md"_s, "notas de dentro");
    p.escrever(u"AGENTS.md"_s, "regras");
    p.escrever(u"NOTAS.md"_s, "notas do app");
    p.escrever(u"testes/app.test.ts"_s, "teste");
    p.escrever(u"vitest.config.ts"_s, "config");
    p.escrever(u"src/quebrado.ts"_s, "antes \xff\xfe depois");
    p.escrever(u"index.html"_s, "<p>ol\xc3\xa1</p>");
    p.ligar(u"src/ligado.ts"_s, p.fora + u"/pasta/dentro.ts"_s);

    QCOMPARE(ControleDeQualidade::fonteDoProjeto(p.pasta, 10000),
             u"===== src/App.tsx\napp\n===== src/NOTAS.md\nnotas de dentro\n"
             u"===== index.html\n<p>olá</p>\n"_s);
    QCOMPARE(ControleDeQualidade::fonteDoProjeto(p.pasta + u"/nao-existe"_s, 10000), QString());
}

void TestControleDeQualidade::fonteDoProjetoCortaNoLimite() {
    Projeto p;
    const QString grande = u"é"_s.repeated(7000) + u"x"_s.repeated(8000);
    p.escrever(u"src/App.tsx"_s, grande.toUtf8());
    p.escrever(u"src/depois.ts"_s, "depois");
    // The budget counts file text only: the first file takes all of it, and no header of a
    // further file follows.
    QCOMPARE(ControleDeQualidade::fonteDoProjeto(p.pasta, 10000),
             u"===== src/App.tsx\n"_s + grande.left(10000) + u'\n');

    // What one file leaves goes to the next; at most 40 files.
    Projeto q;
    for (int i = 0; i < 45; ++i)
        q.escrever(u"src/f%1.ts"_s.arg(i, 2, 10, QChar(u'0')), "12345");
    const QString fonte = ControleDeQualidade::fonteDoProjeto(q.pasta, 12);
    QCOMPARE(fonte, u"===== src/f00.ts\n12345\n===== src/f01.ts\n12345\n===== src/f02.ts\n12\n"_s);
    QCOMPARE(ControleDeQualidade::fonteDoProjeto(q.pasta, 400000).count(u"====="_s), 40);
}

void TestControleDeQualidade::fonteDoProjetoSoDosMudados() {
    Projeto p;
    p.escrever(u"src/App.tsx"_s, "app");
    // Beyond the first 40 files of the list, still within the 200 a light review looks at.
    for (int i = 0; i < 60; ++i)
        p.escrever(u"src/f%1.ts"_s.arg(i, 2, 10, QChar(u'0')), "x");
    p.escrever(u"zz.md"_s, "fim");
    const QSet<QString> so{u"zz.md"_s, u"src/f55.ts"_s, u"nao/existe.ts"_s};
    QCOMPARE(ControleDeQualidade::fonteDoProjeto(p.pasta, 10000, so),
             u"===== src/f55.ts\nx\n===== zz.md\nfim\n"_s);
    QCOMPARE(ControleDeQualidade::fonteDoProjeto(p.pasta, 10000, QSet<QString>{}), QString());
}

// --- The light scope -------------------------------------------------------------------------

void TestControleDeQualidade::escopoLeve() {
    Projeto p;
    p.escrever(u"src/App.tsx"_s, "app");
    p.escrever(u"src/lib/util.ts"_s, "util");
    p.escrever(u"src/velho.ts"_s, "velho");
    p.escrever(u"index.html"_s, "<html>");
    const ControleDeQualidade::Retrato antes = ControleDeQualidade::retratoDaFonte(p.pasta);
    QCOMPARE(ControleDeQualidade::escopoLeve(p.pasta, {}, 12), std::nullopt);

    // Unchanged: a scope with nothing changed or deleted.
    const auto igual = ControleDeQualidade::escopoLeve(p.pasta, antes, 12);
    QVERIFY(igual);
    QVERIFY(igual->mudados.isEmpty() && igual->alterados.isEmpty() && igual->apagados.isEmpty());
    QCOMPARE(igual->todos, (QStringList{u"src/App.tsx"_s, u"src/lib/util.ts"_s, u"src/velho.ts"_s,
                                        u"index.html"_s}));

    p.escrever(u"src/lib/util.ts"_s, "util 2");
    p.escrever(u"src/novo.ts"_s, "novo");
    QVERIFY(QFile::remove(p.pasta + u"/src/velho.ts"_s));
    const auto escopo = ControleDeQualidade::escopoLeve(p.pasta, antes, 3);
    QVERIFY(escopo);
    // In the order of the current snapshot (by weight), not of the paths.
    QCOMPARE(escopo->alterados, (QStringList{u"src/lib/util.ts"_s, u"src/novo.ts"_s}));
    QCOMPARE(escopo->mudados, (QSet<QString>{u"src/lib/util.ts"_s, u"src/novo.ts"_s}));
    QCOMPARE(escopo->apagados, QStringList{u"src/velho.ts"_s});
    QCOMPARE(escopo->todos, (QStringList{u"src/App.tsx"_s, u"src/lib/util.ts"_s, u"src/novo.ts"_s,
                                         u"index.html"_s}));
    // Three changed or deleted files: over a limit of 2.
    QCOMPARE(ControleDeQualidade::escopoLeve(p.pasta, antes, 2), std::nullopt);

    QCOMPARE(escopo->cabecalho(),
             u"The version before this request was already reviewed, tested and approved. Check "
             u"ONLY what this request changed: do not re-review or re-test the rest of the app.\n"
             u"Changed or new files (full content below): src/lib/util.ts, src/novo.ts\n"
             u"Deleted files: src/velho.ts\n"
             u"Other files in the app (unchanged, already approved, not shown): src/App.tsx, "
             u"index.html\n\n"_s);
    QCOMPARE(igual->cabecalho(),
             u"The version before this request was already reviewed, tested and approved. Check "
             u"ONLY what this request changed: do not re-review or re-test the rest of the app.\n"
             u"Changed or new files (full content below): none\n"
             u"Other files in the app (unchanged, already approved, not shown): src/App.tsx, "
             u"src/lib/util.ts, src/velho.ts, index.html\n\n"_s);
}

void TestControleDeQualidade::escopoLeveGrandeDemais() {
    Projeto p;
    for (int i = 0; i < 100; ++i)
        p.escrever(u"src/f%1.ts"_s.arg(i, 3, 10, QChar(u'0')), "x");
    const ControleDeQualidade::Retrato antes = ControleDeQualidade::retratoDaFonte(p.pasta);
    for (int i = 0; i < 13; ++i)
        QVERIFY(QFile::remove(p.pasta + u"/src/f%1.ts"_s.arg(i, 3, 10, QChar(u'0'))));
    QCOMPARE(ControleDeQualidade::escopoLeve(p.pasta, antes, 12), std::nullopt);
    QVERIFY(ControleDeQualidade::escopoLeve(p.pasta, antes, 13));

    // The header names at most 80 of the other files, the changed ones left out.
    EscopoLeve muitos;
    for (int i = 0; i < 100; ++i)
        muitos.todos << u"src/f%1.ts"_s.arg(i, 3, 10, QChar(u'0'));
    muitos.alterados = {u"src/f001.ts"_s};
    muitos.mudados = {u"src/f001.ts"_s};
    const QString outros = muitos.cabecalho().section(u"not shown): "_s, 1);
    QVERIFY2(outros.endsWith(u"\n\n"_s), qPrintable(outros.right(20)));
    const QStringList nomes = outros.trimmed().split(u", "_s);
    QCOMPARE(nomes.size(), 80);
    QCOMPARE(nomes.first(), u"src/f000.ts"_s);
    QCOMPARE(nomes.at(1), u"src/f002.ts"_s);
    QCOMPARE(nomes.last(), u"src/f080.ts"_s);
}

// --- The web build ---------------------------------------------------------------------------

void TestControleDeQualidade::temBuildWeb_data() {
    QTest::addColumn<QByteArray>("packageJson"); // "" for no file
    QTest::addColumn<bool>("esperado");

    QTest::newRow("sem arquivo") << QByteArray() << false;
    QTest::newRow("JSON quebrado") << QByteArray(R"({"scripts": {"build": "vite build")") << false;
    QTest::newRow("uma lista") << QByteArray(R"([{"scripts": {"build": "vite build"}}])") << false;
    QTest::newRow("scripts sem build") << QByteArray(R"({"scripts": {"dev": "vite"}})") << false;
    QTest::newRow("scripts uma lista") << QByteArray(R"({"scripts": ["build"]})") << false;
    QTest::newRow("build um número") << QByteArray(R"({"scripts": {"build": 1}})") << false;
    QTest::newRow("build um texto")
        << QByteArray(R"({"name": "app", "scripts": {"build": "tsc && vite build"}})") << true;
    QTest::newRow("build um texto vazio") << QByteArray(R"({"scripts": {"build": ""}})") << true;
}

void TestControleDeQualidade::temBuildWeb() {
    QFETCH(QByteArray, packageJson);
    QFETCH(bool, esperado);

    Projeto p;
    if (!packageJson.isEmpty())
        p.escrever(u"package.json"_s, packageJson);
    QCOMPARE(ControleDeQualidade::temBuildWeb(p.pasta), esperado);
}

QTEST_GUILESS_MAIN(TestControleDeQualidade)
#include "test_controle_de_qualidade.moc"
