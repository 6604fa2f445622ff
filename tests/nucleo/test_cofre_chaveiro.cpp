// ctest-labels: nucleo chaveiro
// The vault against a real Secret Service: gnome-keyring on a private D-Bus session bus,
// unlocked with a fresh keyring in a temporary HOME.
#include "nucleo/cofre.h"
#include "support/ambiente_teste.h"
#include "support/chaveiro_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// Another run of this program doing one vault operation ("gravar", "ler", "apagar") and
// printing what it read ("<nada>" for nothing).
QString noutroProcesso(const QString& operacao, const QString& nome, const QString& valor = {}) {
    QProcess filho;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TV_COFRE_OPERACAO"_s, operacao);
    env.insert(u"TV_COFRE_NOME"_s, nome);
    env.insert(u"TV_COFRE_VALOR"_s, valor);
    filho.setProcessEnvironment(env);
    filho.start(QCoreApplication::applicationFilePath(), {});
    if (!filho.waitForFinished(60000)) {
        filho.kill();
        filho.waitForFinished();
        return u"<sem fim>"_s;
    }
    return QString::fromUtf8(filho.readAllStandardOutput()).trimmed() +
           (filho.exitCode() == 0 ? QString()
                                  : u" <saiu com %1: %2>"_s.arg(filho.exitCode())
                                        .arg(QString::fromUtf8(filho.readAllStandardError())));
}

} // namespace

class TestCofreChaveiro : public QObject {
    Q_OBJECT
private slots:
    void segredoAtravessaProcessosEApagaDeVerdade();
};

void TestCofreChaveiro::segredoAtravessaProcessosEApagaDeVerdade() {
    TV_EXIGIR(ChaveiroTeste::falta());
    AmbienteTeste amb;
    ChaveiroTeste chaveiro(amb);
    const QString subiu = chaveiro.subir();
    QVERIFY2(subiu.isEmpty(), qPrintable(subiu));
    const QString nome = u"sessao_real"_s;
    const QString segredo = u"s3gr3do-no-chaveiro-%1"_s.arg(QCoreApplication::applicationPid());

    QString escrita;
    const bool gravou = esperarAte(
        [&] {
            escrita = noutroProcesso(u"gravar"_s, nome, segredo);
            return escrita == u"ok"_s;
        },
        30000);
    QVERIFY2(gravou, qPrintable(u"the keychain refused the write: "_s + escrita + u"\nkeyring: "_s +
                                chaveiro.saida()));

    QCOMPARE(noutroProcesso(u"ler"_s, nome), segredo);
    QCOMPARE(arquivoQueContem(amb.raiz(), segredo.toUtf8()), QString()); // encrypted at rest

    QCOMPARE(noutroProcesso(u"apagar"_s, nome), u"ok"_s);
    QCOMPARE(noutroProcesso(u"ler"_s, nome), u"<nada>"_s);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TV_COFRE_OPERACAO")) {
        const QString operacao = qEnvironmentVariable("TV_COFRE_OPERACAO");
        const QString nome = qEnvironmentVariable("TV_COFRE_NOME");
        if (operacao == u"gravar"_s) {
            QCoro::waitFor(Cofre::gravar(nome, qEnvironmentVariable("TV_COFRE_VALOR")));
            // A refused write keeps the value in memory only: that is a failure here.
            std::printf("%s\n", Cofre::volatil() ? qPrintable(Cofre::ultimoErro()->texto()) : "ok");
        } else if (operacao == u"apagar"_s) {
            QCoro::waitFor(Cofre::apagar(nome));
            std::printf("ok\n");
        } else {
            const auto valor = QCoro::waitFor(Cofre::ler(nome));
            std::printf("%s\n", valor ? qPrintable(*valor) : "<nada>");
        }
        return 0;
    }
    TestCofreChaveiro teste;
    return QTest::qExec(&teste, argc, argv);
}

#include "test_cofre_chaveiro.moc"
