// ctest-labels: navegador
// ctest-timeout: 600
// The shipped extension and bridge host in a real headless Chromium with its profile under a
// temporary home: the browser starts the host through the installed manifest, the host
// announces itself, and the application reads the extension's state and switches follow
// mode through it; a killed host leaves a stale file that the next call removes, and closing
// the browser leaves no host behind.
#include "agente/navegador/navegador.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/chromium_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <signal.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QString descrever(const SituacaoDoNavegador& s) {
    const QString nome = s.estado == EstadoChrome::ligado    ? u"ligado"_s
                         : s.estado == EstadoChrome::pausado ? u"pausado"_s
                                                             : u"semExtensao"_s;
    return u"%1 seguir=%2"_s.arg(nome).arg(s.seguir);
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
};

void TestPonteChromium::initTestCase() {
    TV_EXIGIR(ChromiumDeTeste::faltando());
}

void TestPonteChromium::extensaoEPonteNumChromiumDeVerdade() {
    AmbienteTeste amb;
    ChromiumDeTeste chromium(amb);
    QCOMPARE(chromium.iniciar(), QStringList{u"Chromium"_s});
    const QString arquivo = Navegador::arquivoDoEndereco();
    QVERIFY(arquivo.startsWith(amb.casa()));

    // The extension's service worker starts the host, which announces its port and token.
    TV_ESPERAR(QFileInfo::exists(arquivo), 120000,
               u"browser running: %1"_s.arg(chromium.processo().state() == QProcess::Running));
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
    const QList<qint64> hosts = chromium.hosts();
    QCOMPARE(hosts.size(), 1);
    QCOMPARE(::kill(pid_t(hosts.first()), SIGKILL), 0);
    TV_ESPERAR(chromium.hosts().isEmpty(), 20000, u"the host is still running"_s);
    const QByteArray velho = lerArquivo(arquivo);
    QCOMPARE(QJsonDocument::fromJson(velho).object(), anuncio);
    QCOMPARE(aguardar(Navegador::estado()), EstadoChrome::semExtensao);
    // Gone, unless the extension has already started a new host that announced itself anew.
    QVERIFY(lerArquivo(arquivo) != velho);

    // The extension links again, to a new host.
    TV_ESPERAR((s = aguardar(Navegador::situacao())).estado == EstadoChrome::ligado, 120000,
               descrever(s));
    QCOMPARE(chromium.hosts().size(), 1);

    // Closing the browser ends its host, which takes its own announcement with it.
    chromium.processo().terminate();
    QVERIFY(chromium.processo().waitForFinished(60000));
    TV_ESPERAR(chromium.hosts().isEmpty(), 30000, u"hosts left: %1"_s.arg(chromium.hosts().size()));
    QVERIFY(!QFileInfo::exists(arquivo));
}

QTEST_GUILESS_MAIN(TestPonteChromium)
#include "test_ponte_chromium.moc"
