// ctest-labels: navegador
// ctest-timeout: 600
// The shipped extension and bridge host in a real headless Chromium with its profile under a
// temporary home: the browser starts the host through the installed manifest, the host
// announces itself, and the application reads the extension's state and switches follow
// mode through it; a killed host leaves a stale file that the next call removes, and closing
// the browser leaves no host behind.
#include "agente/navegador/navegador.h"
#include "base/pastas.h"
#include "maquina/ambiente.h"
#include "maquina/autocura.h"
#include "nucleo/analytics.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <signal.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QString descrever(const SituacaoDoNavegador& s) {
    const QString nome = s.estado == EstadoChrome::ligado    ? u"ligado"_s
                         : s.estado == EstadoChrome::pausado ? u"pausado"_s
                                                             : u"semExtensao"_s;
    return u"%1 seguir=%2"_s.arg(nome).arg(s.seguir);
}

// The running processes (zombies have no command line) whose arguments include `argumento`.
QList<qint64> processosCom(const QString& argumento) {
    QList<qint64> pids;
    QDirIterator it(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool numero = false;
        const qint64 pid = it.fileName().toLongLong(&numero);
        if (!numero)
            continue;
        QFile f(it.filePath() + u"/cmdline"_s);
        if (f.open(QIODevice::ReadOnly) && f.readAll().split('\0').contains(argumento.toUtf8()))
            pids << pid;
    }
    return pids;
}

QStringList eventosDaExtensao() {
    QStringList r;
    for (const QJsonValue& v :
         QJsonDocument::fromJson(Guardar::texto(u"analytics_fila"_s).toUtf8()).array())
        if (v[u"nome"_s].toString().startsWith(u"extensao_"_s))
            r << v[u"nome"_s].toString() + u' ' + v[u"props"_s][u"versao_extensao"_s].toString();
    return r;
}

} // namespace

class TestPonteChromium : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void extensaoEPonteNumChromiumDeVerdade();

private:
    QString m_chromium;
    QString m_node;
};

void TestPonteChromium::initTestCase() {
    m_chromium = QStandardPaths::findExecutable(u"chromium"_s);
    m_node = QStandardPaths::findExecutable(u"node"_s);
    if (m_chromium.isEmpty() || m_node.isEmpty())
        QSKIP("chromium or node is not installed");
}

void TestPonteChromium::extensaoEPonteNumChromiumDeVerdade() {
    AmbienteTeste amb;
    Guardar::fechar();
    Analytics::fechar();
    auto fechar = qScopeGuard([] {
        Analytics::fechar();
        Guardar::fechar();
    });
    const QString bin = amb.raiz() + u"/bin"_s;
    QDir().mkpath(bin);
    QVERIFY(QFile::link(m_node, bin + u"/node"_s));
    AutoCura::pathEfetivo = bin;
    auto semPath = qScopeGuard([] { AutoCura::pathEfetivo.reset(); });
    aguardar(Ambiente::conferir());

    const QString perfil = amb.casa() + u"/.config/chromium"_s;
    QVERIFY(QDir().mkpath(perfil));
    QCOMPARE(aguardar(Navegador::instalarPonte()), QStringList{u"Chromium"_s});
    const QString extensao = aguardar(Navegador::gravarExtensao());
    const QString ponte = pastaSuporteDoApp() + u"/navegador/ponte.cjs"_s;
    const QString arquivo = Navegador::arquivoDoEndereco();
    QVERIFY(arquivo.startsWith(amb.casa()));

    QProcess navegador;
    navegador.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    navegador.setChildProcessModifier([] { ::setpgid(0, 0); });
    QStringList args{u"--headless"_s,
                     u"--disable-gpu"_s,
                     u"--no-first-run"_s,
                     u"--no-default-browser-check"_s,
                     u"--user-data-dir="_s + perfil,
                     u"--load-extension="_s + extensao,
                     u"about:blank"_s};
    if (::geteuid() == 0)
        args.prepend(u"--no-sandbox"_s);
    navegador.start(m_chromium, args);
    QVERIFY(navegador.waitForStarted(30000));
    const qint64 grupo = navegador.processId();
    auto derrubar = qScopeGuard([&] {
        if (navegador.state() != QProcess::NotRunning) {
            ::kill(-pid_t(grupo), SIGKILL);
            navegador.waitForFinished(10000);
        }
        for (qint64 pid : processosCom(ponte))
            ::kill(pid_t(pid), SIGKILL);
    });

    // The extension's service worker starts the host, which announces its port and token.
    TV_ESPERAR(QFileInfo::exists(arquivo), 120000,
               u"browser running: %1"_s.arg(navegador.state() == QProcess::Running));
    const QJsonObject anuncio = QJsonDocument::fromJson(lerArquivo(arquivo)).object();
    QVERIFY(anuncio.value(u"porta"_s).toInt() > 0);
    QVERIFY(anuncio.value(u"token"_s).toString().size() >= 32);

    SituacaoDoNavegador s;
    TV_ESPERAR((s = aguardar(Navegador::situacao())).estado == EstadoChrome::ligado, 60000,
               descrever(s));
    QCOMPARE(s.seguir, false);
    const QString versao =
        QJsonDocument::fromJson(Navegador::asset(u"extensao/manifest.json"_s))[u"version"_s]
            .toString();
    QVERIFY(eventosDaExtensao().contains(u"extensao_ligada "_s + versao));

    QCOMPARE(aguardar(Navegador::definirSeguir(true)), std::optional(true));
    QCOMPARE(descrever(aguardar(Navegador::situacao())), u"ligado seguir=1"_s);
    // No agent tab group to mark in a fresh profile.
    QCOMPARE(aguardar(Navegador::marcar()), false);

    // A host killed outright cannot remove its announcement; the next call does.
    const QList<qint64> hosts = processosCom(ponte);
    QCOMPARE(hosts.size(), 1);
    QCOMPARE(::kill(pid_t(hosts.first()), SIGKILL), 0);
    TV_ESPERAR(processosCom(ponte).isEmpty(), 20000, u"the host is still running"_s);
    const QByteArray velho = lerArquivo(arquivo);
    QCOMPARE(QJsonDocument::fromJson(velho).object(), anuncio);
    QCOMPARE(aguardar(Navegador::estado()), EstadoChrome::semExtensao);
    // Gone, unless the extension has already started a new host that announced itself anew.
    QVERIFY(lerArquivo(arquivo) != velho);

    // The extension links again, to a new host.
    TV_ESPERAR((s = aguardar(Navegador::situacao())).estado == EstadoChrome::ligado, 120000,
               descrever(s));
    QCOMPARE(processosCom(ponte).size(), 1);

    // Closing the browser ends its host, which takes its own announcement with it.
    navegador.terminate();
    QVERIFY(navegador.waitForFinished(60000));
    TV_ESPERAR(processosCom(ponte).isEmpty(), 30000,
               u"hosts left: %1"_s.arg(processosCom(ponte).size()));
    QVERIFY(!QFileInfo::exists(arquivo));
}

QTEST_GUILESS_MAIN(TestPonteChromium)
#include "test_ponte_chromium.moc"
