// ctest-labels: motor
#include "agente/acp/acp_erro.h"
#include "agente/motor/arquivos_do_agente.h"
#include "agente/motor/terminais_do_agente.h"
#include "base/erro.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The answer of a handler, or "erro: <message>" when it refused.
QString resultadoDe(QCoro::Task<QJsonObject>&& tarefa, const QString& chave) {
    // The task runs to its end here. A missing or non-text member gives "" through toString(), so
    // an empty result can also mean success without that key. AcpErro contributes its bare
    // message; other exceptions go through textoDoErro.
    try {
        return aguardar(std::move(tarefa)).value(chave).toString();
    } catch (const AcpErro& e) {
        return u"erro: "_s + e.mensagem();
    } catch (const std::exception& e) {
        return u"erro: "_s + textoDoErro(e);
    }
}

// Stands for "this turn is not conversation only", so the handlers under test stay enabled. The
// refusal test passes a changing predicate instead.
bool nunca() {
    return false;
}

// Parsing goes through deJson so that the tables also cover odd parameter types. It runs while the
// argument of resultadoDe is evaluated, before that function's try, so an exception from the
// parsing itself would not become an "erro: " text.
QCoro::Task<QJsonObject> pedirLeitura(ArquivosDoAgente& arquivos, const QJsonObject& params) {
    return arquivos.ler(LeituraDeArquivo::deJson(params));
}

QCoro::Task<QJsonObject> pedirGravacao(ArquivosDoAgente& arquivos, const QJsonObject& params) {
    return arquivos.gravar(GravacaoDeArquivo::deJson(params));
}

// A project folder with a five-line file and, next to it, a folder outside the project that
// links inside the project point to.
struct Projeto {
    // Must stay the first member: the initialisers of pasta and fora read its root.
    AmbienteTeste amb;
    QString pasta = amb.raiz() + u"/projeto"_s;
    QString fora = amb.raiz() + u"/fora"_s;

    // Lays out the files before the links. cinco.txt has no final line feed, so it holds exactly
    // five lines. The explicit size 5 counts the bytes a, FF, FE, space and z; FF and FE never
    // occur in valid UTF-8.
    Projeto() {
        escreverArquivo(pasta + u"/cinco.txt"_s, "l1\nl2\nl3\nl4\nl5");
        escreverArquivo(pasta + u"/acentos.txt"_s, "ação\n");
        escreverArquivo(pasta + u"/binario.bin"_s, QByteArray("a\xff\xfe z", 5));
        escreverArquivo(fora + u"/segredo.txt"_s, "segredo");
        // QFile::link takes the target first and the link's name second. The four links cover a
        // folder outside, a file outside, a target outside that does not exist, and a target
        // inside.
        QFile::link(fora, pasta + u"/ligado"_s);
        QFile::link(fora + u"/segredo.txt"_s, pasta + u"/atalho.txt"_s);
        QFile::link(fora + u"/ainda_nao.txt"_s, pasta + u"/quebrado"_s);
        QFile::link(pasta + u"/cinco.txt"_s, pasta + u"/dentro.txt"_s);
    }
    // "@fora" and "@pasta" in a table's path stand for the two folders.
    QString caminho(QString c) const {
        // Works on the by-value copy; relative paths pass unchanged. "@pasta-irmao/x.txt" becomes
        // a path under "projeto-irmao", a sibling whose name merely starts like the project's.
        return c.replace(u"@fora"_s, fora).replace(u"@pasta"_s, pasta);
    }
};

// A default QJsonValue is null, and null leaves the member out of the request altogether, so the
// tables can tell an absent line or limit from a zero.
QJsonObject pedido(const QString& caminho, const QJsonValue& linha = {},
                   const QJsonValue& limite = {}) {
    QJsonObject p{{"path"_L1, caminho}};
    if (!linha.isNull())
        p.insert("line"_L1, linha);
    if (!limite.isNull())
        p.insert("limit"_L1, limite);
    return p;
}

} // namespace

// Qt Test runs the private slots, feeding each test the rows of the slot with the same name plus
// "_data". Every test builds its own Projeto, so a write in one row cannot change what another row
// sees.
class TestMotorArquivos : public QObject {
    Q_OBJECT
private slots:
    void ler_data();
    void ler();
    void gravar_data();
    void gravar();
    void projetoPorLinkSimbolico();
    void recusadosNumTurnoSoDeConversa();
    void trechoDeLinhas_data();
    void trechoDeLinhas();
};

void TestMotorArquivos::ler_data() {
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<QJsonValue>("linha");
    QTest::addColumn<QJsonValue>("limite");
    QTest::addColumn<QString>("esperado");

    const QJsonValue nada;
    QTest::newRow("whole file") << "cinco.txt" << nada << nada << "l1\nl2\nl3\nl4\nl5";
    QTest::newRow("absolute inside") << "@pasta/cinco.txt" << nada << nada << "l1\nl2\nl3\nl4\nl5";
    // Lines count from 1: the first two are skipped, two are taken, and no line feed follows the
    // last one.
    QTest::newRow("line 3 limit 2") << "cinco.txt" << QJsonValue(3) << QJsonValue(2) << "l3\nl4";
    // Starting after the last line is an empty answer, not an error.
    QTest::newRow("line past the end") << "cinco.txt" << QJsonValue(10) << nada << "";
    QTest::newRow("line 0 is the first") << "cinco.txt" << QJsonValue(0) << QJsonValue(1) << "l1";
    QTest::newRow("limit alone") << "cinco.txt" << nada << QJsonValue(2) << "l1\nl2";
    QTest::newRow("line alone") << "cinco.txt" << QJsonValue(4) << nada << "l4\nl5";
    QTest::newRow("fractions truncated")
        << "cinco.txt" << QJsonValue(2.9) << QJsonValue(1.7) << "l2";
    // A number written as text counts as absent, hence the whole file rather than "l3" onwards.
    QTest::newRow("line as text ignored")
        << "cinco.txt" << QJsonValue(u"3"_s) << nada << "l1\nl2\nl3\nl4\nl5";
    QTest::newRow("UTF-8 text") << "acentos.txt" << nada << nada << "ação\n";
    QTest::newRow("link inside to inside") << "dentro.txt" << QJsonValue(5) << nada << "l5";
    QTest::newRow("missing") << "nada.txt" << nada << nada << "erro: não existe";
    // An empty path gets the same refusal as one outside the project.
    QTest::newRow("no path") << "" << nada << nada << "erro: fora da pasta do projeto";
    // The target exists, so the refusal comes from where the path leads and not from a missing
    // file. "sub" itself does not exist: it is cancelled by the first "..", and the second leaves
    // the project.
    QTest::newRow("climbs out") << "sub/../../fora/segredo.txt" << nada << nada
                                << "erro: fora da pasta do projeto";
    QTest::newRow("absolute outside")
        << "@fora/segredo.txt" << nada << nada << "erro: fora da pasta do projeto";
    // Guards the folder boundary: comparing the beginning of the text alone would accept this
    // path.
    QTest::newRow("sibling with the same prefix")
        << "@pasta-irmao/x.txt" << nada << nada << "erro: fora da pasta do projeto";
    // Here and in the next row the written path lies inside the project; only following the link
    // shows that the file does not.
    QTest::newRow("linked folder pointing outside")
        << "ligado/segredo.txt" << nada << nada << "erro: fora da pasta do projeto";
    QTest::newRow("linked file pointing outside")
        << "atalho.txt" << nada << nada << "erro: fora da pasta do projeto";
    // Invalid bytes are refused instead of being returned with replacement characters.
    QTest::newRow("not UTF-8") << "binario.bin" << nada << nada
                               << "erro: o arquivo não é texto UTF-8";
}

void TestMotorArquivos::ler() {
    QFETCH(QString, caminho);
    QFETCH(QJsonValue, linha);
    QFETCH(QJsonValue, limite);
    QFETCH(QString, esperado);
    Projeto prj;
    ArquivosDoAgente arquivos(PastaDoProjeto(prj.pasta), nunca);
    QCOMPARE(resultadoDe(pedirLeitura(arquivos, pedido(prj.caminho(caminho), linha, limite)),
                         u"content"_s),
             esperado);
}

void TestMotorArquivos::gravar_data() {
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<QJsonValue>("conteudo");
    QTest::addColumn<QString>("erro");    // empty: written
    QTest::addColumn<QString>("arquivo"); // where the bytes must land (or must not)
    QTest::addColumn<QByteArray>("bytes");

    // The folders a and a/b do not exist beforehand, so the write has to create them. The text is
    // stored as UTF-8: á takes the bytes C3 A1.
    QTest::newRow("two folders deep") << "a/b/novo.txt" << QJsonValue(u"olá\n"_s) << ""
                                      << "@pasta/a/b/novo.txt" << QByteArray("ol\xc3\xa1\n");
    // The null content makes gravar() omit the member; the file must still be created, empty.
    QTest::newRow("no content leaves an empty file") << "vazio.txt" << QJsonValue() << ""
                                                     << "@pasta/vazio.txt" << QByteArray();
    QTest::newRow("replaces an existing file") << "cinco.txt" << QJsonValue(u"novo"_s) << ""
                                               << "@pasta/cinco.txt" << QByteArray("novo");
    QTest::newRow("number content in its text form") << "n.txt" << QJsonValue(42) << ""
                                                     << "@pasta/n.txt" << QByteArray("42");
    // The write follows the link, so the bytes are looked for in its target.
    QTest::newRow("through a link inside to inside") << "dentro.txt" << QJsonValue(u"x"_s) << ""
                                                     << "@pasta/cinco.txt" << QByteArray("x");
    // An error together with empty bytes means that the target must not exist afterwards.
    QTest::newRow("into a linked folder pointing outside")
        << "ligado/plantado.txt" << QJsonValue(u"x"_s) << "fora da pasta do projeto"
        << "@fora/plantado.txt" << QByteArray();
    // An error together with bytes means that the target existed before and must keep exactly this
    // content.
    QTest::newRow("over a linked file pointing outside")
        << "atalho.txt" << QJsonValue(u"x"_s) << "fora da pasta do projeto"
        << "@fora/segredo.txt" << QByteArray("segredo");
    // The target is absent, so a check limited to existing files would miss it, and writing
    // through the link would create a file outside.
    QTest::newRow("through a dangling link")
        << "quebrado" << QJsonValue(u"x"_s) << "fora da pasta do projeto"
        << "@fora/ainda_nao.txt" << QByteArray();
    QTest::newRow("climbs out") << "../fora/plantado.txt" << QJsonValue(u"x"_s)
                                << "fora da pasta do projeto"
                                << "@fora/plantado.txt" << QByteArray();
}

void TestMotorArquivos::gravar() {
    QFETCH(QString, caminho);
    QFETCH(QJsonValue, conteudo);
    QFETCH(QString, erro);
    QFETCH(QString, arquivo);
    QFETCH(QByteArray, bytes);
    Projeto prj;
    ArquivosDoAgente arquivos(PastaDoProjeto(prj.pasta), nunca);
    // The path goes in as the table has it; only the arquivo column has its "@" marks expanded, so
    // a mark in caminho would reach the engine literally.
    QJsonObject p{{"path"_L1, caminho}};
    if (!conteudo.isNull())
        p.insert("content"_L1, conteudo);

    // No text is expected under "x", so a successful write reads as "" and only a refusal gives
    // text.
    const QString r = resultadoDe(pedirGravacao(arquivos, p), u"x"_s);
    QCOMPARE(r, erro.isEmpty() ? QString() : u"erro: "_s + erro);
    const QString alvo = prj.caminho(arquivo);
    // Success compares the bytes, even when they are empty; a refusal with bytes checks that the
    // old content survived; a refusal without them checks that nothing was created.
    if (erro.isEmpty() || !bytes.isEmpty()) {
        QVERIFY2(QFileInfo::exists(alvo), qPrintable(alvo));
        QCOMPARE(lerArquivo(alvo), bytes);
    } else {
        QVERIFY2(!QFileInfo::exists(alvo), qPrintable(alvo + u" was written"_s));
    }
    // isSymLink looks at the link itself, whereas exists() would follow it to its absent target.
    QVERIFY(QFileInfo(prj.pasta + u"/quebrado"_s).isSymLink()); // links are left alone
}

void TestMotorArquivos::projetoPorLinkSimbolico() {
    // The project is opened through a link: paths by either name are inside.
    Projeto prj;
    const QString apelido = prj.amb.raiz() + u"/apelido"_s;
    QVERIFY(QFile::link(prj.pasta, apelido));
    ArquivosDoAgente arquivos(PastaDoProjeto(apelido), nunca);
    // Opened as "apelido" but asked for by the real folder's name: both sides must be resolved
    // before they are compared.
    QCOMPARE(resultadoDe(pedirLeitura(arquivos, pedido(prj.pasta + u"/cinco.txt"_s, 2, 1)),
                         u"content"_s),
             u"l2"_s);
    QCOMPARE(
        resultadoDe(pedirLeitura(arquivos, pedido(apelido + u"/cinco.txt"_s, 3, 1)), u"content"_s),
        u"l3"_s);
    // The new folder "c" is created through the alias, and the bytes are then read back by the
    // real name.
    QCOMPARE(resultadoDe(pedirGravacao(arquivos, QJsonObject{{"path"_L1, apelido + u"/c/d.txt"_s},
                                                             {"content"_L1, u"ok"_s}}),
                         u"x"_s),
             QString());
    QCOMPARE(lerArquivo(prj.pasta + u"/c/d.txt"_s), QByteArray("ok"));
    // Opening through a link does not loosen the rule for links that lead out of the project.
    QCOMPARE(resultadoDe(pedirLeitura(arquivos, pedido(apelido + u"/ligado/segredo.txt"_s)),
                         u"content"_s),
             u"erro: fora da pasta do projeto"_s);
    // An existing path resolves to its canonical target. For one that does not exist,
    // canonicalFilePath would be empty, so the existing part is resolved and "/nao/existe" is kept
    // behind it.
    QCOMPARE(PastaDoProjeto::resolver(apelido), QFileInfo(prj.pasta).canonicalFilePath());
    QCOMPARE(PastaDoProjeto::resolver(prj.amb.raiz() + u"/nao/existe"_s),
             QFileInfo(prj.amb.raiz()).canonicalFilePath() + u"/nao/existe"_s);
}

void TestMotorArquivos::recusadosNumTurnoSoDeConversa() {
    Projeto prj;
    bool soConversa = true;
    // Captures by reference: changing soConversa later affects both objects without building them
    // again.
    const auto turno = [&soConversa] { return soConversa; };
    ArquivosDoAgente arquivos(PastaDoProjeto(prj.pasta), turno);
    TerminaisDoAgente terminais(prj.pasta, turno);
    const QString leitura =
        resultadoDe(pedirLeitura(arquivos, pedido(u"cinco.txt"_s)), u"content"_s);
    QVERIFY2(leitura.startsWith(u"erro: This turn is conversation only"_s), qPrintable(leitura));
    QVERIFY(leitura.contains(u"reading a file is disabled here"_s));
    const QString escrita = resultadoDe(
        pedirGravacao(arquivos, QJsonObject{{"path"_L1, u"novo.txt"_s}, {"content"_L1, u"x"_s}}),
        u"x"_s);
    QVERIFY(escrita.contains(u"writing a file is disabled here"_s));
    QVERIFY(escrita.endsWith(u"act only after they answer."_s));
    // The refusal has to come before the disk is touched.
    QVERIFY(!QFileInfo::exists(prj.pasta + u"/novo.txt"_s));
    const QString terminal = resultadoDe(
        terminais.criar(CriacaoDeTerminal::deJson(QJsonObject{{"command"_L1, u"true"_s}})),
        u"terminalId"_s);
    QVERIFY2(terminal.contains(u"the terminal is disabled here"_s), qPrintable(terminal));

    // The same object now answers, which shows that the predicate is asked per request and not
    // stored at construction.
    soConversa = false;
    QCOMPARE(resultadoDe(pedirLeitura(arquivos, pedido(u"cinco.txt"_s, 1, 1)), u"content"_s),
             u"l1"_s);
}

void TestMotorArquivos::trechoDeLinhas_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<qint64>("linha"); // -1: absent
    QTest::addColumn<qint64>("limite");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("trailing line feed counts as a last empty line") << "a\nb\n"
                                                                    << 3LL << -1LL << "";
    QTest::newRow("negative limit") << "a\nb" << 1LL << -5LL << "";
    // The low 32 bits of 2^62 are all zero: narrowed to int, this limit would become 0 and the
    // answer "" instead of "b".
    QTest::newRow("huge limit") << "a\nb" << 2LL << (1LL << 62) << "b";
    // Narrowed to int, this line would become 0, which counts as the first, and the answer would
    // be "a".
    QTest::newRow("huge line") << "a\nb" << (1LL << 62) << 1LL << "";
    QTest::newRow("empty text, limit") << "" << -1LL << 3LL << "";
}

void TestMotorArquivos::trechoDeLinhas() {
    QFETCH(QString, texto);
    QFETCH(qint64, linha);
    QFETCH(qint64, limite);
    QFETCH(QString, esperado);
    // Since -1 marks an absent value, a row cannot pass -1 itself; the negative limit is tested
    // with -5.
    const auto opt = [](qint64 v) { return v == -1 ? std::nullopt : std::optional<qint64>(v); };
    QCOMPARE(ArquivosDoAgente::trechoDeLinhas(texto, opt(linha), opt(limite)), esperado);
}

QTEST_GUILESS_MAIN(TestMotorArquivos)
#include "test_motor_arquivos.moc"
