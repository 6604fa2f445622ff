// ctest-labels: nucleo
#include "nucleo/cofre.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

// The vault with a credential store that refuses every write, as in CI: no Secret Service
// on the session bus (AmbienteTeste points the bus at nothing, so no test ever reaches a
// real keychain).
class TestCofre : public QObject {
    Q_OBJECT
private slots:
    void escritaRecusadaValeSoNestaExecucao();
    void textoVazioContaComoPresente();
    void apagarTiraDaMemoriaEIgnoraOQueNaoExiste();
    void itemLevaOPrefixoDoCofre();
};

namespace {

// Another run of this program that reads one entry and prints it (or "<nada>").
QString lerNoutroProcesso(const QString& nome) {
    QProcess filho;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TV_COFRE_LER"_s, nome);
    filho.setProcessEnvironment(env);
    filho.start(QCoreApplication::applicationFilePath(), {});
    if (!filho.waitForFinished(30000)) {
        filho.kill();
        filho.waitForFinished();
        return u"<sem fim>"_s;
    }
    return QString::fromUtf8(filho.readAllStandardOutput()).trimmed();
}

} // namespace

void TestCofre::escritaRecusadaValeSoNestaExecucao() {
    AmbienteTeste amb;
    const QString nome = u"sessao_recusada"_s;
    const QByteArray segredo = "s3gr3do-que-nao-vai-para-arquivo";
    QVERIFY(!Cofre::volatil());
    QVERIFY(!Cofre::ultimoErro());

    aguardar(Cofre::gravar(nome, QString::fromLatin1(segredo)));

    QCOMPARE(aguardar(Cofre::ler(nome)), std::optional(QString::fromLatin1(segredo)));
    QVERIFY(aguardar(Cofre::tem(nome)));
    QVERIFY(Cofre::volatil());
    const auto erro = Cofre::ultimoErro();
    QVERIFY(erro);
    QCOMPARE(erro->chave(), nome);
    QVERIFY2(!erro->erro().isEmpty(), "the store's reason is kept");
    QVERIFY2(erro->texto().startsWith(u"ErroCofre(sessao_recusada): "_s),
             qPrintable(erro->texto()));
    QVERIFY2(!erro->texto().contains(QString::fromLatin1(segredo)),
             "the value is never in the error");
    QCOMPARE(erro->tipo(), u"cofre"_s);

    // The refusal did not drop the secret into a plain file, and a new run does not see it.
    QCOMPARE(arquivoQueContem(amb.raiz(), segredo), QString());
    QCOMPARE(lerNoutroProcesso(nome), u"<nada>"_s);

    // Another refused write replaces the last error; the flag stays.
    aguardar(Cofre::gravar(u"outra"_s, u"x"_s));
    QCOMPARE(Cofre::ultimoErro()->chave(), u"outra"_s);
    QVERIFY(Cofre::volatil());
}

void TestCofre::textoVazioContaComoPresente() {
    AmbienteTeste amb;
    QVERIFY(!aguardar(Cofre::tem(u"vazio"_s)));
    aguardar(Cofre::gravar(u"vazio"_s, QString()));
    QVERIFY(aguardar(Cofre::tem(u"vazio"_s)));
    QCOMPARE(aguardar(Cofre::ler(u"vazio"_s)), std::optional(QString()));
}

void TestCofre::apagarTiraDaMemoriaEIgnoraOQueNaoExiste() {
    AmbienteTeste amb;
    aguardar(Cofre::gravar(u"some"_s, u"valor"_s));
    aguardar(Cofre::apagar(u"some"_s));
    QCOMPARE(aguardar(Cofre::ler(u"some"_s)), std::nullopt);
    QVERIFY(!aguardar(Cofre::tem(u"some"_s)));
    aguardar(Cofre::apagar(u"nunca_existiu"_s)); // completes, raises nothing

    // A delete started while a write is still pending wins, whatever the store does.
    auto escrita = Cofre::gravar(u"corrida"_s, u"v"_s);
    aguardar(Cofre::apagar(u"corrida"_s));
    aguardar(std::move(escrita));
    QCOMPARE(aguardar(Cofre::ler(u"corrida"_s)), std::nullopt);
}

void TestCofre::itemLevaOPrefixoDoCofre() {
    QCOMPARE(Cofre::chaveDoItem(u"chave_proxy"_s), u"cofre_chave_proxy"_s);
    QVERIFY(!Cofre::servico().isEmpty());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TV_COFRE_LER")) {
        const auto valor = QCoro::waitFor(Cofre::ler(qEnvironmentVariable("TV_COFRE_LER")));
        std::printf("%s\n", valor ? qPrintable(*valor) : "<nada>");
        return 0;
    }
    TestCofre teste;
    return QTest::qExec(&teste, argc, argv);
}

#include "test_cofre.moc"
