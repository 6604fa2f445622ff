// ctest-labels: atualizacao
// ctest-timeout: 900
// The release command of the project's own script, as the README gives it, with a throw-away
// key into a temporary folder. It packs this very build (--build-dir) rather than making a
// second, optimised one, and leaves the agent program (200 MB to compress) out: the zip it
// writes holds the installed application, signed, verifies the way the updater verifies a
// download, and comes with the system packages it needs.
#include "assinador.h"
#include "atualizacao/pacote_do_app.h"
#include "base/arquivo_zip.h"
#include "caminhos_de_teste.h"
#include "nucleo/pacote.h"
#include "support/ambiente_teste.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs ./dev with the arguments; its exit code and everything it printed.
std::pair<int, QString> dev(const QStringList& argumentos) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(TOLVENDO_SOURCE_DIR "/dev"), argumentos);
    if (!p.waitForFinished(800'000))
        p.kill();
    p.waitForFinished(10'000);
    const int codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return {codigo, QString::fromUtf8(p.readAll())};
}

} // namespace

class TestRelease : public QObject {
    Q_OBJECT
private slots:
    void releaseDeUmaBuildPronta();
    void releaseRecusaPedidosIncompletos_data();
    void releaseRecusaPedidosIncompletos();
};

void TestRelease::releaseDeUmaBuildPronta() {
    AmbienteTeste amb;
    const QString chave = amb.raiz() + u"/chaves/release.pem"_s;
    QDir().mkpath(amb.raiz() + u"/chaves"_s);
    const QString publica = Empacotador::novaChave(chave);
    const QString saida = amb.raiz() + u"/saida"_s;

    const auto [codigo, texto] =
        dev({u"release"_s, u"--build-dir"_s, QStringLiteral(TOLVENDO_BUILD_DIR), u"--key"_s, chave,
             u"--out"_s, saida, u"--without-agent"_s});
    QVERIFY2(codigo == 0, qPrintable(texto));

    // Named after the version the build says of itself; its hash and size as printed, for the
    // manifest.
    const InfoDoPacote build = InfoDoPacote::daBuild();
    const QString zip = saida + u"/Tolvendo-"_s + build.versaoCompleta() + u".zip"_s;
    const QByteArray bytes = lerArquivo(zip);
    QVERIFY2(!bytes.isEmpty(), qPrintable(texto));
    const QString sha256 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    QVERIFY2(texto.contains(u"\nsha256 "_s + sha256 + u"\nbytes "_s +
                            QString::number(bytes.size()) + u'\n'),
             qPrintable(texto));
    // Signed with a key that is not the pinned one: said, not hidden.
    QVERIFY2(texto.contains(u"running copies refuse this package"_s), qPrintable(texto));

    // What the target machine needs, as Debian package names.
    const QStringList pacotes = QString::fromUtf8(lerArquivo(saida + u"/pacotes-do-sistema.txt"_s))
                                    .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& p : {u"libqt6core6"_s, u"libqt6widgets6"_s, u"libqt6multimedia6"_s,
                             u"libqt6svg6"_s, u"libzip4"_s, u"procps"_s, u"xdg-utils"_s,
                             u"qt6-translations-l10n"_s})
        QVERIFY2(pacotes.contains(p), qPrintable(pacotes.join(u' ')));
    // Only what was asked for lands in the output folder.
    QCOMPARE(QDir(saida).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             2);

    // Unpacked and checked as the updater does with a download.
    const QString aberto = amb.raiz() + u"/aberto"_s;
    QDir().mkpath(aberto);
    PacoteDoApp::extrair(zip, aberto, LimitesDoZip{});
    const QString app = aberto + u"/Tolvendo"_s;
    QCOMPARE(PacoteDoApp::recusaDaAssinatura(app, publica), std::nullopt);
    QCOMPARE(PacoteDoApp::info(app, QString::fromUtf16(PacoteDoApp::chaveIdentificador)),
             std::optional(build.identificador));
    QCOMPARE(PacoteDoApp::info(app, QString::fromUtf16(PacoteDoApp::chaveVersao)),
             std::optional(build.versao));
    QVERIFY(QFileInfo(app + u"/tolvendo"_s).isExecutable());
    QVERIFY(QFileInfo::exists(app + u"/lib/libtolvendo_app.so"_s));
    // The desktop's application menu: the entry, its icon and the script that registers them
    // for the user (kept executable through the zip), signed with the rest.
    QVERIFY(QFileInfo::exists(app + u"/share/applications/tolvendo.desktop"_s));
    QVERIFY(QFileInfo::exists(app + u"/share/icons/hicolor/64x64/apps/tolvendo.png"_s));
    QVERIFY(QFileInfo(app + u"/registrar-no-desktop.sh"_s).isExecutable());
    QVERIFY(!QFileInfo::exists(app + u"/agente"_s));
    // Another key, or a file changed after signing, is refused.
    const QString outra = amb.raiz() + u"/chaves/outra.pem"_s;
    QVERIFY(PacoteDoApp::recusaDaAssinatura(app, Empacotador::novaChave(outra)).has_value());
    escreverArquivo(app + u"/info.json"_s, lerArquivo(app + u"/info.json"_s) + ' ');
    QVERIFY(PacoteDoApp::recusaDaAssinatura(app, publica).has_value());
}

void TestRelease::releaseRecusaPedidosIncompletos_data() {
    QTest::addColumn<QStringList>("argumentos"); // @chave: a key that exists; @build: this build
    QTest::addColumn<QString>("motivo");
    QTest::newRow("sem chave") << QStringList{u"--out"_s, u"@saida"_s, u"--build-number"_s, u"3"_s}
                               << u"usage: ./dev release"_s;
    QTest::newRow("chave que não existe")
        << QStringList{u"--key"_s,  u"@saida/nenhuma.pem"_s, u"--out"_s,
                       u"@saida"_s, u"--build-number"_s,     u"3"_s}
        << u"make one with ./dev release-key"_s;
    QTest::newRow("número da build que não é número")
        << QStringList{u"--key"_s,  u"@chave"_s,         u"--out"_s,
                       u"@saida"_s, u"--build-number"_s, u"3a"_s}
        << u"--build-number with a decimal number"_s;
    QTest::newRow("outro número que o da build dada")
        << QStringList{u"--key"_s,       u"@chave"_s, u"--out"_s,          u"@saida"_s,
                       u"--build-dir"_s, u"@build"_s, u"--build-number"_s, u"99999"_s}
        << u"not '99999'"_s;
}

void TestRelease::releaseRecusaPedidosIncompletos() {
    QFETCH(QStringList, argumentos);
    QFETCH(QString, motivo);
    AmbienteTeste amb;
    const QString chave = amb.raiz() + u"/release.pem"_s;
    Empacotador::novaChave(chave);
    const QString saida = amb.raiz() + u"/saida"_s;
    for (QString& a : argumentos)
        a.replace(u"@chave"_s, chave)
            .replace(u"@saida"_s, saida)
            .replace(u"@build"_s, QStringLiteral(TOLVENDO_BUILD_DIR));
    // Refused before anything is installed, configured or built.
    const auto [codigo, texto] = dev(QStringList{u"release"_s} + argumentos);
    QCOMPARE(codigo, 2);
    QVERIFY2(texto.contains(motivo), qPrintable(texto));
    QVERIFY(!QFileInfo::exists(saida));
}

QTEST_GUILESS_MAIN(TestRelease)
#include "test_release.moc"
