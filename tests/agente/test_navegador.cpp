// ctest-labels: navegador
#include "agente/navegador/navegador.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "maquina/ambiente.h"
#include "maquina/autocura.h"
#include "plataforma/navegadores.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A folder of fake programs that becomes the whole effective PATH for the lookups.
class Programas {
public:
    // The folder is created at once, so an instance without a criar() call stands for an existing
    // but empty PATH, which is how semNodeNaoGravaNada gets a machine without node.
    explicit Programas(const QString& pasta) : m_pasta(pasta) { QDir().mkpath(pasta); }
    // The override is global to AutoCura. Clearing it here also covers a test that a failed
    // QVERIFY or QCOMPARE leaves early, so the next test does not search this one's folder.
    ~Programas() { AutoCura::pathEfetivo.reset(); }
    QString pasta() const { return m_pasta; }
    // The shebang is added here, so corpo holds just the shell commands. The returned path is the
    // one that the tests expect to find again inside the launcher.
    QString criar(const QString& nome, const QByteArray& corpo) {
        const QString caminho = m_pasta + u'/' + nome;
        escreverArquivo(caminho, "#!/bin/sh\n" + corpo, true);
        return caminho;
    }
    // Makes the lookups see this folder only, and forgets what they had found.
    void usar() {
        // The new path must be in place before the check runs, or the lookups would be repeated
        // against the old one. For the same reason the tests create their programs before calling
        // usar().
        AutoCura::pathEfetivo = m_pasta;
        aguardar(Ambiente::conferir());
    }

private:
    QString m_pasta;
};

// Answers the version probe without touching any file. For other arguments printf repeats its
// format, ending each one with NUL, a byte that no argument can contain: the arguments a and "b c"
// give a, NUL, b c, NUL, so blanks and quotes cannot blur where one ends.
const QByteArray kNodeFalso = "if [ \"$1\" = --version ]; then echo v20.11.0; exit 0; fi\n"
                              "printf '%s\\0' \"$@\" > \"$SAIDA_NODE\"\n";

// Maps the path of each file to its modification time, so two snapshots are equal when no file was
// added, removed or rewritten. Folders are not recorded: a new empty one has to be checked
// separately. QDir::Hidden is needed to enter folders such as .config, where the manifests are.
QMap<QString, QDateTime> fotografar(const QString& raiz) {
    QMap<QString, QDateTime> foto;
    QDirIterator it(raiz, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        foto.insert(p, QFileInfo(p).lastModified());
    }
    return foto;
}

// Moves every file's modification time into the past, so a rewrite shows however fast it is.
void envelhecer(const QString& raiz) {
    const QDateTime antigo = QDateTime::fromSecsSinceEpoch(1'000'000'000);
    QDirIterator it(raiz, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // setFileTime works on an open file, and read-only mode leaves the contents alone. A
        // failed QVERIFY returns from this helper alone; the calling test carries on with the
        // failure recorded.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.setFileTime(antigo, QFileDevice::FileModificationTime));
    }
}

// The browser's folder is relative to the home, with no slash at either end.
QString manifestoEm(const QString& casa, const QString& pastaDoNavegador) {
    return casa + u'/' + pastaDoNavegador + u"/NativeMessagingHosts/com.tolvendo.ponte.json"_s;
}

// Chrome's id of an extension: SHA-256 of its public key, first 16 bytes, hex digits a-p.
QString idDaChave(const QByteArray& chaveBase64) {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromBase64(chaveBase64), QCryptographicHash::Sha256)
            .left(16)
            .toHex();
    QString id;
    // Turns the value of a hex digit into an offset from the letter a: 0 becomes a, 9 becomes j, a
    // becomes k and f becomes p. The 16 bytes kept above thus give an id of 32 letters.
    for (char c : hash)
        id += QChar(u'a' + (c <= '9' ? c - '0' : c - 'a' + 10));
    return id;
}

// Returns double-quoted src and href values exactly as written, in order of appearance. Nothing is
// resolved or filtered, so a link to an outside page would be listed too and would fail the check
// in extensaoCoerenteComOHost.
QStringList referenciasEmHtml(const QByteArray& html) {
    QStringList refs;
    static const QRegularExpression re(u"(?:src|href)=\"([^\"]+)\""_s);
    auto it = re.globalMatch(QString::fromUtf8(html));
    while (it.hasNext())
        refs << it.next().captured(1);
    return refs;
}

} // namespace

class TestNavegador : public QObject {
    Q_OBJECT
private slots:
    void instalaSoNosNavegadoresPresentes();
    void segundaInstalacaoNaoTocaNada();
    void novoNodeReescreveSoOLancador();
    void semNodeNaoGravaNada();
    void lancadorPassaOsArgumentosIntactos_data();
    void lancadorPassaOsArgumentosIntactos();
    void extensaoGravadaERestaurada();
    void extensaoCoerenteComOHost();
    void scriptsSemErroDeSintaxe();
    void raizDoProjetoProcuraAte12Pastas();
    void espelhoSoComAChaveDeDesenvolvedor();
    void abrirInstalacaoUsaONavegadorDoPath();
};

void TestNavegador::instalaSoNosNavegadoresPresentes() {
    AmbienteTeste amb;
    Programas bin(amb.raiz() + u"/bin"_s);
    const QString node = bin.criar(u"node"_s, kNodeFalso);
    bin.usar();
    // The configuration folder is what marks a browser as present. Just these two exist before the
    // installation, and no browser program is put on the PATH.
    QDir().mkpath(amb.casa() + u"/.config/google-chrome"_s);
    QDir().mkpath(amb.casa() + u"/.config/BraveSoftware/Brave-Browser"_s);

    const QStringList nomes = aguardar(Navegador::instalarPonte());
    // The list is compared with its order, so Chrome has to come before Brave.
    QCOMPARE(nomes, (QStringList{u"Chrome"_s, u"Brave"_s}));

    const QString pasta = amb.suporte() + u"/navegador"_s;
    QCOMPARE(lerArquivo(pasta + u"/ponte.cjs"_s), Navegador::asset(u"ponte.cjs"_s));
    // exec replaces the shell with node, which leaves the browser's pipes connected straight to
    // the host. The quoted "$@" hands over the browser's own arguments after the script's path.
    QCOMPARE(lerArquivo(pasta + u"/ponte.sh"_s),
             "#!/bin/sh\nexec '" + node.toUtf8() + "' '" + pasta.toUtf8() + "/ponte.cjs' \"$@\"\n");
    QVERIFY(QFileInfo(pasta + u"/ponte.sh"_s).permissions() & QFileDevice::ExeOwner);

    const QByteArray texto = lerArquivo(manifestoEm(amb.casa(), u".config/google-chrome"_s));
    // Both manifests must be the same byte for byte, so the checks below on the one text hold for
    // both browsers.
    QCOMPARE(lerArquivo(manifestoEm(amb.casa(), u".config/BraveSoftware/Brave-Browser"_s)), texto);
    const QJsonObject m = QJsonDocument::fromJson(texto).object();
    QCOMPARE(m.value(u"name"_s).toString(), u"com.tolvendo.ponte"_s);
    QCOMPARE(m.value(u"description"_s).toString(),
             u"Tolvendo — ponte entre o Chrome e o app de mesa"_s);
    QCOMPARE(m.value(u"path"_s).toString(), pasta + u"/ponte.sh"_s);
    QCOMPARE(m.value(u"type"_s).toString(), u"stdio"_s);
    QCOMPARE(m.value(u"allowed_origins"_s).toArray(),
             (QJsonArray{u"chrome-extension://egdpgjoapelhdpohlelnpcnallkdjcen/"_s,
                         u"chrome-extension://igjdjcfiekflljafeecekpjbmofbjlja/"_s}));
    // Keys in the browsers' documented order, indented by two blanks.
    qsizetype antes = -1;
    // The line break and the two blanks tie each key to the outermost level. A missing key also
    // fails: indexOf then gives -1, which is not above the starting value of -1 nor above any
    // later position.
    for (const char* chave : {"\n  \"name\"", "\n  \"description\"", "\n  \"path\"", "\n  \"type\"",
                              "\n  \"allowed_origins\""}) {
        const qsizetype em = texto.indexOf(chave);
        QVERIFY2(em > antes, chave);
        antes = em;
    }

    // A browser that is not there must not gain a configuration folder, since that folder would
    // make it look present at the next installation.
    for (const Plataforma::PastaDeNavegador& p : Plataforma::pastasDosNavegadores()) {
        if (p.nome != u"Chrome"_s && p.nome != u"Brave"_s)
            QVERIFY2(!QFileInfo::exists(amb.casa() + u'/' + p.pasta), qPrintable(p.pasta));
    }
}

void TestNavegador::segundaInstalacaoNaoTocaNada() {
    AmbienteTeste amb;
    Programas bin(amb.raiz() + u"/bin"_s);
    bin.criar(u"node"_s, kNodeFalso);
    bin.usar();
    QDir().mkpath(amb.casa() + u"/.config/chromium"_s);
    aguardar(Navegador::instalarPonte());
    aguardar(Navegador::gravarExtensao());

    // Ageing has to come after the first installation and before the snapshot. A file rewritten
    // with the very same bytes would then carry today's time instead of the old one, and the
    // comparison would show it.
    envelhecer(amb.raiz());
    const auto antes = fotografar(amb.raiz());
    // The browser is still reported although nothing is written: the result names the browsers
    // served, not the files changed.
    QCOMPARE(aguardar(Navegador::instalarPonte()), QStringList{u"Chromium"_s});
    aguardar(Navegador::gravarExtensao());
    QCOMPARE(fotografar(amb.raiz()), antes);
}

void TestNavegador::novoNodeReescreveSoOLancador() {
    AmbienteTeste amb;
    Programas velho(amb.raiz() + u"/velho"_s);
    velho.criar(u"node"_s, kNodeFalso);
    velho.usar();
    QDir().mkpath(amb.casa() + u"/.config/google-chrome"_s);
    aguardar(Navegador::instalarPonte());

    Programas novo(amb.raiz() + u"/novo"_s);
    // Both fake programs have the same contents, so the path is the one thing about node that
    // changes between the two installations.
    const QString node = novo.criar(u"node"_s, kNodeFalso);
    novo.usar();
    envelhecer(amb.raiz());
    auto antes = fotografar(amb.raiz());

    QCOMPARE(aguardar(Navegador::instalarPonte()), QStringList{u"Chrome"_s});
    auto depois = fotografar(amb.raiz());
    const QString lancador = amb.suporte() + u"/navegador/ponte.sh"_s;
    // The opening and closing quotes make this match the whole path of the new program.
    QVERIFY(lerArquivo(lancador).contains("exec '" + node.toUtf8() + "' "));
    QVERIFY(depois.value(lancador) != antes.value(lancador));
    // With the launcher taken out of both snapshots, the rest must be identical. A rewritten
    // manifest or ponte.cjs would show as a changed time, and an extra file as an extra key.
    antes.remove(lancador);
    depois.remove(lancador);
    QCOMPARE(depois, antes);
}

void TestNavegador::semNodeNaoGravaNada() {
    AmbienteTeste amb;
    Programas bin(amb.raiz() + u"/bin"_s); // empty: no node anywhere
    bin.usar();
    QDir().mkpath(amb.casa() + u"/.config/google-chrome"_s);
    const auto antes = fotografar(amb.raiz());

    QCOMPARE(aguardar(Navegador::instalarPonte()), QStringList{});
    QCOMPARE(fotografar(amb.raiz()), antes);
    // The snapshots hold files alone, so an empty folder left behind would pass the comparison
    // above. These two checks catch it.
    QVERIFY(!QFileInfo::exists(amb.suporte() + u"/navegador"_s));
    QVERIFY(!QFileInfo::exists(amb.casa() + u"/.config/google-chrome/NativeMessagingHosts"_s));
}

// Folder names that would break a carelessly quoted launcher. An apostrophe ends a single-quoted
// word, while $( ), backticks and $HOME expand inside double quotes. If the shell interpreted one
// of the touch commands, a file INVADIDO would appear. No name contains a slash, so each one is a
// single folder.
void TestNavegador::lancadorPassaOsArgumentosIntactos_data() {
    QTest::addColumn<QString>("pastaDoNode");
    QTest::addColumn<QString>("pastaDeDados");
    QTest::newRow("blanks") << u"meus programas"_s << u"dados do app"_s;
    QTest::newRow("double quotes") << u"a\"b"_s << u"c\" ; touch INVADIDO ; \"d"_s;
    QTest::newRow("single quotes") << u"it's"_s << u"'; touch INVADIDO; '"_s;
    QTest::newRow("expansions") << u"$(touch INVADIDO)"_s << u"`touch INVADIDO` $HOME"_s;
}

void TestNavegador::lancadorPassaOsArgumentosIntactos() {
    QFETCH(QString, pastaDoNode);
    QFETCH(QString, pastaDeDados);
    AmbienteTeste amb;
    // The launcher quotes two paths, and this puts an awkward name into the second, that of
    // ponte.cjs. The folder of the fake node below does the same for the first. The variable has
    // to be set before the installation works out where to write.
    amb.definir("XDG_DATA_HOME", amb.raiz() + u'/' + pastaDeDados);
    Programas bin(amb.raiz() + u'/' + pastaDoNode);
    bin.criar(u"node"_s, kNodeFalso);
    bin.usar();
    aguardar(Navegador::instalarPonte());

    // Run the launcher as the browser does: with the caller's origin as argument.
    const QString saida = amb.raiz() + u"/argumentos"_s;
    QProcess sh;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"SAIDA_NODE"_s, saida);
    sh.setProcessEnvironment(env);
    // A touch that slipped through would create its file relative to the working directory, so
    // this must be the folder in which the last check looks for INVADIDO.
    sh.setWorkingDirectory(amb.raiz());
    const QString origem = u"chrome-extension://egdpgjoapelhdpohlelnpcnallkdjcen/"_s;
    // The script is passed to sh as an argument, so its execute permission plays no part here;
    // instalaSoNosNavegadoresPresentes checks that.
    sh.start(u"/bin/sh"_s,
             {pastaSuporteDoApp() + u"/navegador/ponte.sh"_s, origem, u"--parent-window=0"_s});
    QVERIFY(sh.waitForFinished(10000));
    QVERIFY2(sh.exitCode() == 0, sh.readAllStandardError().constData());

    const QList<QByteArray> args = lerArquivo(saida).split('\0');
    // The final NUL leaves an empty fourth piece when the text is split.
    QCOMPARE(args.size(), 4); // three arguments, each ended by NUL
    QCOMPARE(QString::fromUtf8(args[0]), pastaSuporteDoApp() + u"/navegador/ponte.cjs"_s);
    QCOMPARE(QString::fromUtf8(args[1]), origem);
    QCOMPARE(QString::fromUtf8(args[2]), u"--parent-window=0"_s);
    QVERIFY2(!QFileInfo::exists(amb.raiz() + u"/INVADIDO"_s), "the path ran a command");
}

void TestNavegador::extensaoGravadaERestaurada() {
    AmbienteTeste amb;
    const QString pasta = aguardar(Navegador::gravarExtensao());
    QCOMPARE(pasta, amb.suporte() + u"/navegador/extensao"_s);
    // The loop below walks this same list and would not notice an entry that disappeared from it;
    // the fixed count does.
    QCOMPARE(Navegador::arquivosDaExtensao.size(), 29);
    for (const QString& a : Navegador::arquivosDaExtensao)
        QCOMPARE(lerArquivo(pasta + u'/' + a), Navegador::arquivoDaExtensao(a));
    // The fonts are the application's one copy, not a second one of the extension's.
    const QByteArray fonte = lerArquivo(u":/assets/fontes/Unbounded-Medium.ttf"_s);
    QVERIFY(!fonte.isEmpty());
    QCOMPARE(lerArquivo(pasta + u"/fontes/Unbounded-Medium.ttf"_s), fonte);

    // A file damaged or emptied on disk is put back; the others are left alone.
    escreverArquivo(pasta + u"/fundo.js"_s, "estragado");
    escreverArquivo(pasta + u"/icone-16.png"_s, QByteArray());
    // Ageing follows the damage, so the two spoiled files start with the same old time as the
    // others and a changed time can come from the restoration alone.
    envelhecer(pasta);
    const auto antes = fotografar(pasta);
    aguardar(Navegador::gravarExtensao());
    const auto depois = fotografar(pasta);
    QCOMPARE(lerArquivo(pasta + u"/fundo.js"_s), Navegador::asset(u"extensao/fundo.js"_s));
    QCOMPARE(lerArquivo(pasta + u"/icone-16.png"_s), Navegador::asset(u"extensao/icone-16.png"_s));
    int mudados = 0;
    // Each comparison adds 0 or 1. A file that vanished counts as changed, because a missing key
    // gives an invalid date. The expected 2 are fundo.js and icone-16.png.
    for (auto it = antes.cbegin(); it != antes.cend(); ++it)
        mudados += depois.value(it.key()) != it.value();
    QCOMPARE(mudados, 2);
}

void TestNavegador::extensaoCoerenteComOHost() {
    const QJsonObject m =
        QJsonDocument::fromJson(Navegador::asset(u"extensao/manifest.json"_s)).object();
    QCOMPARE(m.value(u"manifest_version"_s).toInt(), 3);
    // The unpacked extension's id follows from its key and must be allowed to start the host.
    QCOMPARE(idDaChave(m.value(u"key"_s).toString().toLatin1()), Navegador::idsDaExtensao.first());
    QVERIFY(m.value(u"permissions"_s).toArray().contains(u"nativeMessaging"_s));
    QVERIFY(Navegador::asset(u"extensao/fundo.js"_s)
                .contains("'" + Navegador::nomeDoHost.toUtf8() + "'"));

    // Every file that the manifest and the pages name is one of the files written.
    QStringList nomeados{m.value(u"background"_s)[u"service_worker"_s].toString(),
                         m.value(u"action"_s)[u"default_popup"_s].toString(),
                         m.value(u"side_panel"_s)[u"default_path"_s].toString()};
    for (const QJsonValue& v : m.value(u"icons"_s).toObject())
        nomeados << v.toString();
    for (const QString& a : Navegador::arquivosDaExtensao) {
        if (a.endsWith(u".html"_s))
            nomeados << referenciasEmHtml(Navegador::arquivoDaExtensao(a));
        if (a.endsWith(u".css"_s)) {
            // Matches the form with double quotes, url("..."); other spellings of url() are not
            // collected.
            static const QRegularExpression url(u"url\\(\"([^\"]+)\"\\)"_s);
            auto it = url.globalMatch(QString::fromUtf8(Navegador::arquivoDaExtensao(a)));
            while (it.hasNext())
                nomeados << it.next().captured(1);
        }
    }
    // Names are compared exactly as written. A reference must therefore be relative to the
    // extension's root, without a leading ./ or a query.
    for (const QString& n : nomeados)
        QVERIFY2(Navegador::arquivosDaExtensao.contains(n), qPrintable(n));

    // The three languages offer the same texts, with every text the pages and manifest use.
    QStringList chaves;
    for (const char* idioma : {"pt_BR", "en", "es"}) {
        const QJsonObject msgs =
            QJsonDocument::fromJson(Navegador::asset(u"extensao/_locales/%1/messages.json"_s.arg(
                                        QLatin1String(idioma))))
                .object();
        QVERIFY(!msgs.isEmpty());
        // The first language supplies the reference list. QJsonObject returns its keys sorted, so
        // the order of the texts within a file makes no difference.
        if (chaves.isEmpty())
            chaves = msgs.keys();
        QCOMPARE(msgs.keys(), chaves);
    }
    QString usadas;
    for (const QString& a : Navegador::arquivosDaExtensao)
        if (a.endsWith(u".js"_s) || a.endsWith(u".html"_s) || a == u"manifest.json"_s)
            usadas += QString::fromUtf8(Navegador::arquivoDaExtensao(a));
    // Four alternatives, each with a capture group of its own: manifest placeholders, data-i18n
    // attributes, t('...') and getMessage('...'). Keys that a script puts together at run time do
    // not match, as a quoted literal is required.
    static const QRegularExpression uso(
        u"__MSG_(\\w+)__|data-i18n(?:-title|-placeholder)?=\"(\\w+)\"|\\bt\\('(\\w+)'|getMessage\\('(\\w+)'"_s);
    auto it = uso.globalMatch(usadas);
    while (it.hasNext()) {
        const auto c = it.next();
        QString chave;
        // One group is filled per match and the others are empty, so the first non-empty one is
        // the key. For t('x') that is group 3.
        for (int i = 1; i <= 4 && chave.isEmpty(); ++i)
            chave = c.captured(i);
        QVERIFY2(chaves.contains(chave), qPrintable(chave));
    }

    QVERIFY(QSvgRenderer(Navegador::asset(u"extensao/nome.svg"_s)).isValid());
    for (int lado : {16, 32, 48, 128}) {
        const QImage img =
            QImage::fromData(Navegador::asset(u"extensao/icone-%1.png"_s.arg(lado)), "PNG");
        QCOMPARE(img.size(), QSize(lado, lado));
    }
}

void TestNavegador::scriptsSemErroDeSintaxe() {
    TV_EXIGIR(Componentes::falta(u"node"_s, u"nodejs"_s));
    const QString node = QStandardPaths::findExecutable(u"node"_s);
    QStringList scripts{u"ponte.cjs"_s, u"navegador-mcp.mjs"_s};
    for (const QString& a : Navegador::arquivosDaExtensao)
        if (a.endsWith(u".js"_s))
            scripts << u"extensao/"_s + a;
    for (const QString& s : scripts) {
        // The extension's scripts and the tool server parse as modules; the host is CommonJS.
        QProcess p;
        // The source arrives on standard input, where node has no file extension to tell it the
        // kind of script, so the kind must be given. ponte.cjs is the one entry that is parsed as
        // CommonJS.
        const QString tipo = s.endsWith(u".cjs"_s) ? u"commonjs"_s : u"module"_s;
        p.start(node, {u"--input-type="_s + tipo, u"--check"_s});
        p.write(Navegador::asset(s));
        // Node reads its input to the end before parsing. Without this it would keep waiting and
        // the test would run into the 20 second limit.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(20000));
        QVERIFY2(p.exitCode() == 0, qPrintable(s + u": "_s + p.readAllStandardError()));
    }
}

void TestNavegador::raizDoProjetoProcuraAte12Pastas() {
    AmbienteTeste amb;
    const QString raiz = amb.raiz() + u"/checkout"_s;
    QDir().mkpath(raiz + u"/extensao-tolvendo"_s);
    QString funda = raiz;
    // Builds checkout/n1/.../n12. The starting folder counts as one of the 12 searched: from n11
    // the checkout is the twelfth and is found, from n12 it would be the thirteenth and is not.
    for (int i = 1; i <= 12; ++i)
        funda += u"/n%1"_s.arg(i);
    QDir().mkpath(funda);

    QCOMPARE(Navegador::raizAcimaDe(raiz), std::optional(raiz));
    QCOMPARE(Navegador::raizAcimaDe(QFileInfo(funda).path()), std::optional(raiz)); // 11 up
    QCOMPARE(Navegador::raizAcimaDe(funda), std::nullopt);                          // 12 up
    QCOMPARE(Navegador::raizAcimaDe(amb.casa()), std::nullopt);
}

void TestNavegador::espelhoSoComAChaveDeDesenvolvedor() {
    AmbienteTeste amb;
    // The variable may be set in the environment that runs the tests, so it is removed before the
    // default is checked.
    amb.remover(Navegador::variavelDoEspelho);
    QCOMPARE(Navegador::espelharExtensaoNoProjeto(), std::nullopt);
    // With the switch on, a test program has no checkout with the folder above it.
    amb.definir(Navegador::variavelDoEspelho, u"1"_s);
    QCOMPARE(Navegador::espelharExtensaoNoProjeto(), std::nullopt);
    // Even with the switch on and no project found, the extension is written and the application's
    // own folder is returned.
    QCOMPARE(aguardar(Navegador::gravarExtensao()), amb.suporte() + u"/navegador/extensao"_s);
}

void TestNavegador::abrirInstalacaoUsaONavegadorDoPath() {
    AmbienteTeste amb;
    Programas bin(amb.raiz() + u"/bin"_s);
    const QString saida = amb.raiz() + u"/aberto"_s;
    // The fake browser writes one argument per line, so the comparison at the end also proves that
    // the address was the sole argument.
    bin.criar(u"chromium"_s, "printf '%s\\n' \"$@\" > '" + saida.toUtf8() + "'\n");
    bin.usar();
    aguardar(Navegador::abrirInstalacao());
    // The browser runs on its own after abrirInstalacao() finishes, and the shell creates the
    // output file before printf fills it. Waiting for a size above zero covers both the missing
    // and the still empty file.
    TV_ESPERAR(QFileInfo(saida).size() > 0, 5000, u"the browser was not started"_s);
    QCOMPARE(lerArquivo(saida), "https://chromewebstore.google.com/search/tolvendo\n");
}

QTEST_MAIN(TestNavegador)
#include "test_navegador.moc"
