// ctest-labels: atualizacao
// ctest-timeout: 900
// This build's own install, packaged by the packaging program with a key made here, downloaded
// and verified by the updater; the application it unpacks finds all its libraries.
#include "agente/motor/partida.h"
#include "atualizacao/atualizador.h"
#include "atualizador_por_dentro.h"
#include "base/assincrono.h"
#include "caminhos_de_teste.h"
#include "fakes/servico_falso.h"
#include "nucleo/analytics.h"
#include "nucleo/guardar.h"
#include "nucleo/pacote.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Runs a program to its end; its standard output, or a failed check naming what it printed.
QString rodar(const QString& programa, const QStringList& args) {
    QProcess p;
    p.start(programa, args);
    // waitForFinished also returns false when the program could not be started, so a missing tool,
    // a run longer than ten minutes, a crash and a nonzero exit code all take this branch.
    if (!p.waitForFinished(600'000) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        qWarning().noquote() << programa << args.join(u' ') << "ended" << p.exitCode() << '\n'
                             << p.readAllStandardOutput() << p.readAllStandardError();
        // A QCOMPARE or QVERIFY in here would leave only this helper, so failure travels back as a
        // marker text for the test to compare with.
        return u"<falhou>"_s;
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestPacoteInstalado : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void instalarEmpacotarBaixar();
    void agenteInstalado();

private:
    // Held by pointer so that each test gets a new environment and cleanup can destroy it at a
    // chosen moment, after the stores are closed.
    std::unique_ptr<AmbienteTeste> m_amb;
};

void TestPacoteInstalado::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    // Closed before being started, so that both begin afresh once the new environment exists.
    Guardar::fechar();
    aguardar(Guardar::iniciar());
    Analytics::fechar();
    aguardar(Analytics::iniciar());
}

void TestPacoteInstalado::cleanup() {
    Analytics::fechar();
    // Loose tasks get up to ten seconds to end while Guardar and the environment are still there;
    // only then are those two taken down.
    QVERIFY(aguardar(aguardarSoltos(10s)));
    Guardar::fechar();
    m_amb.reset();
    restaurarConfigRemota();
}

void TestPacoteInstalado::instalarEmpacotarBaixar() {
    const QString prefixo = m_amb->raiz() + u"/instalado"_s;
    QVERIFY(rodar(u"cmake"_s, {u"--install"_s, QStringLiteral(TOLVENDO_BUILD_DIR), u"--prefix"_s,
                               prefixo, u"--component"_s, u"app"_s}) != u"<falhou>"_s);
    const QString instalado = prefixo + u"/Tolvendo"_s;
    const InfoDoPacote build = InfoDoPacote::daBuild();
    // A missing or malformed file gives an empty object, whose fields read as empty strings and
    // fail the comparisons below.
    const QJsonObject info =
        QJsonDocument::fromJson(lerArquivo(instalado + u"/info.json"_s)).object();
    QCOMPARE(info[u"identificador"_s].toString(), build.identificador);
    QCOMPARE(info[u"versao"_s].toString(), build.versao);
    QCOMPARE(info[u"build"_s].toString(), build.numeroDaBuild);

    const QString empacotar = QStringLiteral(TOLVENDO_EMPACOTAR);
    const QString chave = m_amb->raiz() + u"/chave.pem"_s;
    const QString publica = rodar(empacotar, {u"nova-chave"_s, chave}).trimmed();
    // In Qt's flags 0x0070 is the group and 0x0007 everyone else. A file its owner alone may read
    // and write has 0x6600, and 0x6600 & 0x0077 is 0.
    QCOMPARE(QFileInfo(chave).permissions() & 0x0077, QFileDevice::Permissions{});
    QCOMPARE(rodar(empacotar, {u"chave-publica"_s, chave}).trimmed(), publica);
    const QString zip = m_amb->raiz() + u"/Tolvendo.zip"_s;
    const QStringList feito =
        rodar(empacotar, {instalado, chave, zip}).split(u'\n', Qt::SkipEmptyParts);
    // Checked before indexing: QCOMPARE leaves the test on a mismatch, so feito[0] and feito[1]
    // exist below.
    QCOMPARE(feito.size(), 2);
    const QByteArray bytes = lerArquivo(zip);
    const QString sha256 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    QCOMPARE(feito[0], u"sha256 "_s + sha256);
    QCOMPARE(feito[1], u"bytes "_s + QString::number(bytes.size()));

    ServicoFalso servico;
    RespostaFalsa r;
    r.corpo = bytes;
    r.tipo = "application/zip";
    servico.rota("GET", u"/Tolvendo.zip"_s, r);
    Atualizador a;
    a.sistema = SistemaDoApp::linux;
    // A low version, so that this build counts as an update.
    a.versaoAtual = Versao::doTexto(u"0.0.1"_s);
    a.bundleId = build.identificador;
    a.chavePublica = publica;
    const QString oferecida = build.versaoCompleta();
    // The hash and size describe the very bytes the fake server hands out, and the "linux" key
    // matches the system set on the updater.
    const QJsonObject json{
        {u"linux"_s, QJsonObject{{u"versao"_s, oferecida},
                                 {u"pacote"_s, servico.url().toString() + u"/Tolvendo.zip"_s},
                                 {u"sha256"_s, sha256},
                                 {u"bytes"_s, bytes.size()}}}};
    // The manifest is handed over directly, with the JSON copied into the closure; only the zip is
    // fetched from the fake server.
    a.fonte = [json]() -> QCoro::Task<ManifestoDaFonte> {
        co_return ManifestoDaFonte{Manifesto::doJson(json, QUrl(u"https://s.example"_s)), true};
    };
    aguardar(a.conferir());
    QCOMPARE(a.fase(), FaseAtualizacao::disponivel);
    aguardar(a.baixar(), 600'000);
    // Read before the check, so that a failed download shows the log.
    const QString log = QString::fromUtf8(lerArquivo(m_amb->suporte() + u"/motor.log"_s));
    QVERIFY2(a.fase() == FaseAtualizacao::pronto, qPrintable(log));
    const QString versao = a.oferta()->versao().completa();
    const QString app = m_amb->suporte() + u"/atualizacoes/Tolvendo-"_s + versao + u"/Tolvendo"_s;
    QCOMPARE(AtualizadorPorDentro(a).appPronto(), std::optional<QString>(app));

    // The unpacked program finds its library beside it and every other one on the system.
    const QString ldd = rodar(u"ldd"_s, {app + u"/tolvendo"_s});
    // ldd prints "not found" for a library it cannot resolve. The failure marker would pass this
    // line, but not the next check.
    QVERIFY2(!ldd.contains(u"not found"_s), qPrintable(ldd));
    // The full path proves that the unpacked copy is loaded, not the one in the build folder.
    QVERIFY2(ldd.contains(u"libtolvendo_app.so => "_s + app + u"/lib/libtolvendo_app.so"_s),
             qPrintable(ldd));
}

void TestPacoteInstalado::agenteInstalado() {
    TV_EXIGIR(Componentes::faltaOAgente());
    const QString prefixo = m_amb->raiz() + u"/instalado"_s;
    // Both components go under one prefix, so the agent lands where the installed application can
    // look for it.
    for (const QString& componente : {u"app"_s, u"agente"_s})
        QVERIFY(rodar(u"cmake"_s, {u"--install"_s, QStringLiteral(TOLVENDO_BUILD_DIR),
                                   u"--prefix"_s, prefixo, u"--component"_s, componente}) !=
                u"<falhou>"_s);
    // Where the application looks first for its own agent program.
    const QString lugar = PartidaDoAgente::lugaresDoAgente(prefixo + u"/Tolvendo"_s).value(0);
    // With no candidate places, value(0) is an empty path, which fails here too.
    QVERIFY2(QFileInfo(lugar).isFile() && QFileInfo(lugar).isExecutable(), qPrintable(lugar));
    // Only a normal exit with code 0 is asked for; the version text itself is not compared.
    QVERIFY(rodar(lugar, {u"--version"_s}).trimmed() != u"<falhou>"_s);
}

QTEST_GUILESS_MAIN(TestPacoteInstalado)
#include "test_pacote_instalado.moc"
