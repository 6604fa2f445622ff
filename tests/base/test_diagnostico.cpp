// ctest-labels: base
#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "base/relogio.h"
#include "maquina/ambiente.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QCoroTimer>

#include <QDir>
#include <QRegularExpression>
#include <QTest>

// Cases that depend on folders or variables build their own AmbienteTeste first and only then
// change the environment, so the order inside each one matters: the helpers under test are called
// after the variables are set.
class TestDiagnostico : public QObject {
    Q_OBJECT
private slots:
    void pastaCasaSegueHomeDepoisUserprofileDepoisPastaAtual();
    void suporteCriadoEReaproveitado();
    void linhaTemCarimboETextoIntacto();
    void carimboMostraMicrossegundosSoQuandoNaoZero();
    void suporteImpossivelCaiNoLogTemporario();
    void semArquivoNenhumEscrevePeloTee();
    void rodarSoltoAnotaAExcecao();
};

void TestDiagnostico::pastaCasaSegueHomeDepoisUserprofileDepoisPastaAtual() {
    AmbienteTeste amb;
    amb.remover("XDG_DATA_HOME");
    // Without XDG_DATA_HOME the support folder is derived from the home folder, which lets the
    // second check below see the USERPROFILE path in it.
    amb.remover("HOME");
    amb.definir("USERPROFILE", amb.raiz() + QStringLiteral("/perfil"));
    QCOMPARE(Ambiente::pastaCasa(), amb.raiz() + QStringLiteral("/perfil"));
    QVERIFY(pastaSuporteDoApp().startsWith(amb.raiz() + QStringLiteral("/perfil/")));

    amb.remover("USERPROFILE");
    const QString antes = QDir::currentPath();
    // The working folder belongs to the whole process, so it is put back after the check. The
    // expected value is read back with currentPath() because the system may report the folder with
    // symbolic links resolved.
    QDir::setCurrent(amb.raiz());
    QCOMPARE(Ambiente::pastaCasa(), QDir::currentPath());
    QDir::setCurrent(antes);

    amb.definir("HOME", QString());
    QCOMPARE(Ambiente::pastaCasa(), QString()); // set but empty is used as it is
}

void TestDiagnostico::suporteCriadoEReaproveitado() {
    AmbienteTeste amb;
    QCOMPARE(pastaSuporteDoApp(), amb.suporte());
    QVERIFY(QDir(amb.suporte()).exists());
    // The folder exists by now, so this call covers the path where there is nothing left to
    // create.
    QCOMPARE(pastaSuporteDoApp(), amb.suporte());

    amb.remover("XDG_DATA_HOME");
    QCOMPARE(pastaSuporteDoApp(), amb.casa() + QStringLiteral("/.local/share/Tolvendo"));
}

void TestDiagnostico::linhaTemCarimboETextoIntacto() {
    AmbienteTeste amb;
    anotarDiagnostico(QStringLiteral("teste: primeira"));
    anotarDiagnostico(QStringLiteral("teste: várias\nlinhas"));
    const QString log = QString::fromUtf8(lerArquivo(amb.suporte() + QStringLiteral("/motor.log")));
    const QStringList linhas = log.split(QLatin1Char('\n'));
    // Two notes, one with a line break inside, give three line breaks and so four parts; the last
    // is the empty text after the final break.
    QCOMPARE(linhas.size(), 4);
    static const QRegularExpression carimbo(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}(\\d{3})? "));
    QVERIFY2(carimbo.match(linhas[0]).hasMatch(), qPrintable(linhas[0]));
    QVERIFY(linhas[0].endsWith(QStringLiteral(" teste: primeira")));
    QVERIFY(linhas[1].endsWith(QStringLiteral(" teste: várias")));
    QCOMPARE(linhas[2], QStringLiteral("linhas")); // the second part has no stamp
    QCOMPARE(linhas[3], QString());
}

void TestDiagnostico::carimboMostraMicrossegundosSoQuandoNaoZero() {
    // QTime holds whole milliseconds, so the microseconds here are zero and 42 ms must print as
    // ".042", not ".042000".
    Relogio::fixar(QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9, 42)));
    QCOMPARE(linhaDeDiagnostico(QStringLiteral("x")), QByteArray("2026-03-07T14:05:09.042 x\n"));
    Relogio::soltar();
    // The real clock: either form, never a partial one.
    static const QRegularExpression forma(QStringLiteral("^[^ ]+\\.(\\d{3}|\\d{6}) y\\n$"));
    // Whether the microseconds are zero depends on the instant, so many stamps are sampled; one
    // with four or five decimals would fail.
    for (int i = 0; i < 50; ++i)
        QVERIFY(forma.match(QString::fromUtf8(linhaDeDiagnostico(QStringLiteral("y")))).hasMatch());
}

void TestDiagnostico::suporteImpossivelCaiNoLogTemporario() {
    AmbienteTeste amb;
    // A regular file standing as the home folder makes creating anything under it fail even for
    // root, which permission bits would not guarantee.
    escreverArquivo(amb.raiz() + QStringLiteral("/arquivo"), "não é pasta");
    amb.definir("HOME", amb.raiz() + QStringLiteral("/arquivo"));
    amb.remover("XDG_DATA_HOME");
    QVERIFY_THROWS_EXCEPTION(std::exception, pastaSuporteDoApp());
    anotarDiagnostico(QStringLiteral("teste: sem suporte"));
    // Only the end is compared, since this log may already hold earlier lines.
    const QByteArray reserva = lerArquivo(QDir::tempPath() + QStringLiteral("/tolvendo_motor.log"));
    QVERIFY2(reserva.endsWith(" teste: sem suporte\n"), reserva.constData());
}

void TestDiagnostico::semArquivoNenhumEscrevePeloTee() {
    AmbienteTeste amb;
    // Both logs are folders, so neither opens for appending; a stand-in `tee` records what
    // the last resort hands it.
    QVERIFY(QDir().mkpath(amb.suporte() + QStringLiteral("/motor.log")));
    QVERIFY(QDir().mkpath(QDir::tempPath() + QStringLiteral("/tolvendo_motor.log")));
    const QString registro = amb.raiz() + QStringLiteral("/tee.txt");
    // The script writes its arguments, each followed by "|", then appends its standard input, so
    // one file shows both the command line and the text.
    escreverArquivo(amb.raiz() + QStringLiteral("/bin/tee"),
                    "#!/bin/sh\nprintf '%s|' \"$@\" > '" + registro.toUtf8() + "'\ncat >> '" +
                        registro.toUtf8() + "'\n",
                    true);
    amb.definir("PATH", amb.raiz() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH"));
    anotarDiagnostico(QStringLiteral("teste: último recurso"));
    const QString visto = QString::fromUtf8(lerArquivo(registro));
    QVERIFY2(visto.startsWith(QStringLiteral("-a|") + amb.suporte() + QStringLiteral("/motor.log|")),
             qPrintable(visto));
    QVERIFY2(visto.endsWith(QStringLiteral(" teste: último recurso\n")), qPrintable(visto));
}

void TestDiagnostico::rodarSoltoAnotaAExcecao() {
    AmbienteTeste amb;
    // The lambda object dies at the end of this statement while the coroutine is still suspended,
    // so it must capture nothing.
    rodarSolto(
        []() -> QCoro::Task<> {
            // The exception is thrown when the timer resumes the coroutine, not during the call
            // that starts it.
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            throw std::runtime_error("quebrou");
        }(),
        QStringLiteral("teste"));
    const QString log = amb.suporte() + QStringLiteral("/motor.log");
    TV_ESPERAR(lerArquivo(log).contains("teste: falhou (quebrou)"), 2000,
               QString::fromUtf8(lerArquivo(log)));
}

// The timer in the last case needs an event loop, which the core application provides without a
// display.
QTEST_GUILESS_MAIN(TestDiagnostico)
#include "test_diagnostico.moc"
