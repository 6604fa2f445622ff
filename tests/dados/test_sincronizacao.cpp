// ctest-labels: dados
#include "base/costuras.h"
#include "base/relogio.h"
#include "caminhos_de_teste.h"
#include "dados/projetos.h"
#include "dados/sincronizacao.h"
#include "fakes/servico_falso.h"
#include "nucleo/api.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/mensagem_teste.h"
#include "support/zip_teste.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTest>

#include <sys/stat.h>
#include <zip.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Arquivos = QMap<QString, QByteArray>;

// Its own HOME and support folder, a closed settings store, an empty project list and the
// fake service imitating the real one.
struct Cena {
    // Members are built in declaration order and destroyed in reverse, so the private home exists
    // before the fake service starts and is still there while the service shuts down. Swapping
    // these two would break that.
    AmbienteTeste amb;
    ServicoFalso servico;
    Cena() {
        // Guardar, Relogio and Projetos are reached without an instance of the test's own, so what
        // one test leaves in them would be seen by the next. They are reset here, once the new
        // home is in place.
        Guardar::fechar();
        Relogio::soltar();
        servico.usarComoServico();
        servico.imitarServico();
        // Loading waits until the store is closed and the fake service is installed. It replaces
        // the projects a previous test left in the shared list with what this home holds, which is
        // none.
        aguardar(Projetos::eu().carregar());
    }
    // A destructor's body runs before the members are destroyed, so the store is closed while the
    // home folder under it still exists.
    ~Cena() { Guardar::fechar(); }
    DadosDoServico& site() { return servico.dados(); }
    QString pasta(const QString& nome) const { return amb.raiz() + u'/' + nome; }
    // The folder under the home in which trazerDoSite creates the projects it brings. The tests
    // compare exact paths below it and also use it to find leftovers after a failure.
    QString trabalho() const { return amb.casa() + u"/Tolvendo"_s; }
    // Counts the requests received for a path. An action may travel in the JSON body of a POST or
    // in the query of a GET, so either place matches; with no action given, each request to the
    // path counts.
    int pedidos(const QString& caminho, const QString& acao = {}) const {
        int n = 0;
        for (const PedidoRecebido& p : servico.pedidosPara(caminho))
            n += acao.isEmpty() || p.json().value(u"acao"_s).toString() == acao ||
                 p.query.queryItemValue(u"acao"_s) == acao;
        return n;
    }
};

// Keeps the order of the entries in the zip, which formatoDoZipEIdaEVolta checks. Tests that care
// only about which files went in sort the result first.
QStringList nomes(const QList<EntradaLida>& entradas) {
    QStringList r;
    for (const EntradaLida& e : entradas)
        r << e.nome;
    return r;
}

// Each file written with its own path as content.
void criarArquivos(const QString& raiz, const QStringList& caminhos) {
    // With the path as content, a test can tell from an entry alone whether the packer paired a
    // name with the bytes of another file.
    for (const QString& c : caminhos)
        escreverArquivo(raiz + u'/' + c, c.toUtf8());
}

// Runs a call that should fail and gives the code of its Erro, so a test can compare it in one
// line. An empty string means nothing was thrown; an exception that is not an Erro passes through
// and fails the test.
QString codigoDe(const std::function<void()>& f) {
    try {
        f();
    } catch (const Erro& e) {
        return e.codigo();
    }
    return QString();
}

// Peak resident memory of this process, in KiB.
qint64 picoDeMemoria() {
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The kernel writes the line as a label, padding, a number and a unit. For "VmHWM:   51200
    // kB", dropping six characters and trimming leaves "51200 kB", and the first piece gives
    // 51200. The result is 0 when the file cannot be opened or has no such line.
    for (const QByteArray& linha : f.readAll().split('\n'))
        if (linha.startsWith("VmHWM:"))
            return linha.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

} // namespace

class TestSincronizacao : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order they are declared. A slot whose name ends in
    // _data is not a test: it fills the table from which its namesake runs once per row, so the
    // two names must stay in step.
    void deixadosDeFora_data();
    void deixadosDeFora();
    void linksECanosNaoEntram();
    void formatoDoZipEIdaEVolta();
    void limiteDoZip();
    void arquivoEsparsoEnorme();

    void mandarRegistraEnviaEVersao_data();
    void mandarRegistraEnviaEVersao();
    void soAsMensagensNovasVao();
    void versaoCanceladaNaoSobe();
    void registroRecusadoParaTudo();
    void registrosSobrepostosRegistramUmaVez_data();
    void registrosSobrepostosRegistramUmaVez();

    void trazerJaLocalOuDoMolde_data();
    void trazerJaLocalOuDoMolde();
    void trazerFalhaNoDownload();
    void trazerDesempacotaEAdota();
    void trazerZipRuimNaoAdota_data();
    void trazerZipRuimNaoAdota();
    void mensagensTrazidas();
};

void TestSincronizacao::deixadosDeFora_data() {
    QTest::addColumn<QStringList>("arquivos");
    QTest::addColumn<QStringList>("entram");

    // The rule looks at the start of a name: .env and names beginning with ".env." are left out at
    // any depth, folders such as .env.d included. The one exception here is .env.example, while
    // env.txt and x.env merely resemble the pattern and go in.
    QTest::newRow("segredos")
        << QStringList{u".env"_s,    u".env.local"_s, u".env.production"_s, u".env.example"_s,
                       u"env.txt"_s, u"src/.env"_s,   u".env.d/chave"_s,    u"x.env"_s}
        << QStringList{u".env.example"_s, u"env.txt"_s, u"x.env"_s};
    // A name must match as a whole path segment: src/build/b.js is dropped because one segment is
    // exactly "build", but src/build.js stays. The dist folder must stay, since
    // mandarRegistraEnviaEVersao accepts an index.html found there as enough for a version.
    QTest::newRow("build em qualquer profundidade, dist fica")
        << QStringList{u"build/a.js"_s,
                       u"src/build/b.js"_s,
                       u"src/build.js"_s,
                       u"dist/index.html"_s,
                       u"dist/assets/x.js"_s,
                       u"src/dist/y.js"_s,
                       u"android/app/build/saida.apk"_s}
        << QStringList{u"src/build.js"_s, u"dist/index.html"_s, u"dist/assets/x.js"_s,
                       u"src/dist/y.js"_s};
    // .gitignore stays although .git goes, which shows that hidden files are not dropped as a
    // group and that .git is not matched as a prefix.
    QTest::newRow("dependências e ferramentas") << QStringList{u"node_modules/react/index.js"_s,
                                                               u".git/HEAD"_s,
                                                               u".tolvendo/qualidade.json"_s,
                                                               u".anexos/estilo.png"_s,
                                                               u"web/node_modules/x.js"_s,
                                                               u".dart_tool/p"_s,
                                                               u".gradle/g"_s,
                                                               u"ios/Pods/p"_s,
                                                               u"DerivedData/d"_s,
                                                               u".next/n"_s,
                                                               u".cache/c"_s,
                                                               u".venv/v"_s,
                                                               u"__pycache__/m.pyc"_s,
                                                               u"index.html"_s,
                                                               u".gitignore"_s}
                                                << QStringList{u"index.html"_s, u".gitignore"_s};
    // The names are refused whatever they belong to, so a plain file called build or node_modules
    // is left out just like a folder of that name.
    QTest::newRow("arquivo com nome de pasta deixada")
        << QStringList{u"build"_s, u"node_modules"_s, u"a/.git"_s, u"ok"_s} << QStringList{u"ok"_s};
}

void TestSincronizacao::deixadosDeFora() {
    QFETCH(QStringList, arquivos);
    QFETCH(QStringList, entram);
    AmbienteTeste amb;
    const QString raiz = amb.raiz() + u"/projeto"_s;
    criarArquivos(raiz, arquivos);

    const QList<EntradaLida> lidas = lerZip(Sincronizacao::compactarProjeto(raiz));
    // Entries come in the order the file system lists them, which differs between machines, so
    // both lists are sorted before they are compared.
    QStringList achadas = nomes(lidas);
    achadas.sort();
    entram.sort();
    QCOMPARE(achadas, entram);
    // Undoes the convention of criarArquivos: each entry must hold its own path as its content.
    for (const EntradaLida& e : lidas)
        QCOMPARE(e.conteudo, e.nome.toUtf8());
}

void TestSincronizacao::linksECanosNaoEntram() {
    AmbienteTeste amb;
    const QString raiz = amb.raiz() + u"/projeto"_s;
    const QString fora = amb.raiz() + u"/fora"_s;
    criarArquivos(raiz, {u"a.txt"_s, u"src/b.txt"_s});
    criarArquivos(fora, {u"segredo.txt"_s, u"pasta/c.txt"_s});
    // If links were followed, segredo.txt or pasta/c.txt from outside the project would end up in
    // the zip. The last link points at nothing, and packing must pass over it without an error.
    QVERIFY(QFile::link(fora + u"/segredo.txt"_s, raiz + u"/link-arquivo"_s));
    QVERIFY(QFile::link(fora + u"/pasta"_s, raiz + u"/link-pasta"_s));
    QVERIFY(QFile::link(u"a.txt"_s, raiz + u"/src/link-interno"_s));
    QVERIFY(QFile::link(u"nada"_s, raiz + u"/quebrado"_s));
    // A pipe nobody writes to: opening or reading it would block the packing for good.
    QCOMPARE(::mkfifo(QFile::encodeName(raiz + u"/src/cano"_s).constData(), 0600), 0);

    QStringList achadas = nomes(lerZip(Sincronizacao::compactarProjeto(raiz)));
    achadas.sort();
    QCOMPARE(achadas, (QStringList{u"a.txt"_s, u"src/b.txt"_s}));
}

void TestSincronizacao::formatoDoZipEIdaEVolta() {
    AmbienteTeste amb;
    const QString raiz = amb.raiz() + u"/projeto"_s;
    // A repeating but uneven pattern that spans the byte values, zero included, so a text
    // conversion or a stop at the first zero byte would show. At i = 9 the value is (279 + 1) %
    // 256 = 24.
    QByteArray binario(200'000, '\0');
    for (qsizetype i = 0; i < binario.size(); ++i)
        binario[i] = char((i * 31 + i / 7) % 256);
    // The set covers what a zip writer easily gets wrong: accented folder and file names, a long
    // run that compresses well, binary data, an empty file and a file several folders deep with
    // nothing beside the folders on the way.
    const Arquivos arquivos{{u"index.html"_s, "<h1>oi</h1>"},
                            {u"src/ação/café.ts"_s, "export const x = 1;\n"},
                            {u"src/App.tsx"_s, QByteArray(50'000, 'x')},
                            {u"public/img.bin"_s, binario},
                            {u"vazio.txt"_s, ""},
                            {u"a/b/c/d.txt"_s, "fundo"}};
    for (auto it = arquivos.cbegin(); it != arquivos.cend(); ++it)
        escreverArquivo(raiz + u'/' + it.key(), it.value(), true); // mode 755 on disk

    // The two clock readings bracket the packing, so the time stored in each entry can be checked
    // without knowing the exact second.
    const qint64 antes = QDateTime::currentSecsSinceEpoch();
    const QByteArray zip = Sincronizacao::compactarProjeto(raiz);
    const qint64 depois = QDateTime::currentSecsSinceEpoch();
    bool ok = false;
    const QList<EntradaLida> lidas = lerZip(zip, &ok);
    QVERIFY(ok);

    // Depth first: the entries of a folder come together, and no folder has an entry.
    const QStringList ordem = nomes(lidas);
    // Finds the first and last entry under the folder and then requires everything between them to
    // be under it too. With src/a, index.html, src/b the bounds would be 0 and 2, and position 1
    // would fail.
    for (const QString& pasta : {u"src/"_s, u"a/"_s, u"src/ação/"_s, u"public/"_s}) {
        qsizetype primeiro = -1, ultimo = -1;
        for (qsizetype i = 0; i < ordem.size(); ++i)
            if (ordem[i].startsWith(pasta)) {
                if (primeiro < 0)
                    primeiro = i;
                ultimo = i;
            }
        for (qsizetype i = primeiro; i <= ultimo; ++i)
            QVERIFY2(ordem[i].startsWith(pasta), qPrintable(ordem.join(u", "_s)));
    }
    // At the top, in the order the file system lists the folder.
    QStringList topo;
    // The folder is listed without sorting, the way the packer is expected to walk it. Nothing in
    // it changes between the packing and this listing, so the two orders can be compared directly.
    QDirIterator it(raiz, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext())
        topo << it.next().section(u'/', -1);
    QStringList vistos;
    for (const QString& nome : ordem)
        if (!vistos.contains(nome.section(u'/', 0, 0)))
            vistos << nome.section(u'/', 0, 0);
    QCOMPARE(vistos, topo);

    for (const EntradaLida& e : lidas) {
        QVERIFY2(arquivos.contains(e.nome), qPrintable(e.nome));
        QCOMPARE(e.conteudo, arquivos.value(e.nome));
        // Deflate is expected for every entry, the empty file and the binary one included, so
        // there is no separate path that stores small files uncompressed.
        QCOMPARE(e.metodo, ZIP_CM_DEFLATE);
        QCOMPARE(e.sistema, int(ZIP_OPSYS_UNIX));
        // The low bits are the permissions and the high ones the file type, where 0100000 marks a
        // regular file. The files are 755 on disk, so 0644 here proves that the mode is fixed by
        // the packer and not copied.
        QCOMPARE(e.modo & 07777, 0644u);
        QCOMPARE(e.modo & 0170000, 0100000u);
        // Read strictly, a name is UTF-8 only when the entry says so.
        QCOMPARE(e.nomeEstrito, e.nome);
        // DOS times have a two-second grain.
        QVERIFY2(e.modificado >= antes - 2 && e.modificado <= depois + 2,
                 qPrintable(u"%1 not in [%2, %3]"_s.arg(e.modificado).arg(antes).arg(depois)));
    }
    // The loop above proves that no unexpected entry exists; only the count shows that no expected
    // one is missing.
    QCOMPARE(lidas.size(), arquivos.size());

    const QString volta = amb.raiz() + u"/volta"_s;
    QVERIFY(QDir().mkpath(volta));
    // The zip is unpacked with the production code as well, so the packer and the unpacker are
    // held to the same format, accented names and empty file included.
    desempacotarZip(zip, volta);
    QCOMPARE(arquivosSob(volta), arquivos);
}

void TestSincronizacao::limiteDoZip() {
    AmbienteTeste amb;
    const QString raiz = amb.raiz() + u"/projeto"_s;
    // Two files, so the cap is on the sum and not on each file.
    escreverArquivo(raiz + u"/a.bin"_s, QByteArray(40 * 1024 * 1024, 'a'));
    // The second file takes exactly what is left: 62,914,560 - 41,943,040 = 20,971,520 bytes. The
    // sum equals the cap, and a project at the cap must still be packed.
    escreverArquivo(raiz + u"/b/b.bin"_s,
                    QByteArray(Sincronizacao::limiteDoZip - 40 * 1024 * 1024, 'b'));
    QCOMPARE(Sincronizacao::limiteDoZip, qint64(62'914'560));
    QCOMPARE(lerZip(Sincronizacao::compactarProjeto(raiz)).size(), 2);

    // One byte more puts the sum at 62,914,561, so the limit is inclusive and the first byte past
    // it is refused.
    escreverArquivo(raiz + u"/c.txt"_s, "1");
    QCOMPARE(codigoDe([&] { Sincronizacao::compactarProjeto(raiz); }), u"ProjetoGrandeDemais"_s);
    // codigoDe catches the base type only. This second run checks that the concrete type is
    // thrown, so callers can catch it by name, and that what() carries the same code.
    try {
        Sincronizacao::compactarProjeto(raiz);
        QFAIL("no ProjetoGrandeDemais");
    } catch (const ProjetoGrandeDemais& e) {
        QCOMPARE(QString::fromUtf8(e.what()), u"ProjetoGrandeDemais"_s);
    }
}

void TestSincronizacao::arquivoEsparsoEnorme() {
    AmbienteTeste amb;
    const QString raiz = amb.raiz() + u"/projeto"_s;
    criarArquivos(raiz, {u"index.html"_s});
    QFile esparso(raiz + u"/dados.bin"_s);
    QVERIFY(esparso.open(QIODevice::WriteOnly));
    // Resizing gives the file a length of 2^40 bytes without writing data, so it takes almost no
    // disk space. A file system that cannot do this skips the test instead of failing it.
    if (!esparso.resize(qint64(1) << 40))
        QSKIP(
            qPrintable(u"this file system takes no 1 TiB sparse file: "_s + esparso.errorString()));
    esparso.close();

    // The peak reported by the kernel does not fall when memory is released, so the difference is
    // how far this packing pushed it beyond the earlier peak.
    const qint64 antes = picoDeMemoria();
    QCOMPARE(codigoDe([&] { Sincronizacao::compactarProjeto(raiz); }), u"ProjetoGrandeDemais"_s);
    const qint64 depois = picoDeMemoria();
    // Both readings are in KiB, so the bound is 64 MiB, a little above the 60 MiB cap. Reading the
    // file whole, or reading far past the cap before refusing it, would exceed it.
    QVERIFY2(depois - antes < 64 * 1024,
             qPrintable(u"peak memory grew by %1 KiB"_s.arg(depois - antes)));
}

void TestSincronizacao::mandarRegistraEnviaEVersao_data() {
    QTest::addColumn<QStringList>("arquivos");
    QTest::addColumn<bool>("comVersao");
    // Whether a version should be uploaded: one must be asked for, and index.html must be at the
    // top or in dist. An index.html in src does not count, as the third row shows.
    QTest::addColumn<bool>("sobe");
    QTest::newRow("index.html no topo")
        << QStringList{u"index.html"_s, u"src/a.ts"_s} << true << true;
    QTest::newRow("index.html em dist")
        << QStringList{u"dist/index.html"_s, u"package.json"_s} << true << true;
    QTest::newRow("sem index.html")
        << QStringList{u"src/index.html"_s, u"package.json"_s} << true << false;
    QTest::newRow("sem versão pedida") << QStringList{u"index.html"_s} << false << false;
}

void TestSincronizacao::mandarRegistraEnviaEVersao() {
    QFETCH(QStringList, arquivos);
    QFETCH(bool, comVersao);
    QFETCH(bool, sobe);
    Cena c;
    criarArquivos(c.pasta(u"loja"_s), arquivos);
    auto p = aguardar(Projetos::eu().adotar(u"Loja"_s, c.pasta(u"loja"_s)));
    // The times rise from 10 to 12, so the mark checked below can only be 12 if it follows the
    // newest message sent.
    p->mensagens = {mensagem(u"usuario"_s, u"faz uma loja"_s, 10),
                    mensagem(u"ia"_s, u"feito"_s, 11), mensagem(u"plano"_s, u"1. loja"_s, 12)};

    const EnvioAoSite r = aguardar(Sincronizacao::mandarParaOSite(p, comVersao));
    QVERIFY(r.registrou);
    QVERIFY(r.conversa);
    QVERIFY(p->idSite);
    const qint64 id = *p->idSite;
    QCOMPARE(c.site().projeto(id)->value(u"nome"_s).toString(), u"Loja"_s);
    // The id is kept in the list on disk.
    aguardar(Projetos::eu().carregar());
    // The record is looked up again by its id, because p still holds the value in memory and would
    // pass even if nothing had been saved.
    QCOMPARE(Projetos::eu().porId(p->id)->idSite, std::optional(id));

    const QList<QJsonObject> enviadas = c.site().mensagens.value(id);
    QCOMPARE(enviadas.size(), 3);
    // A plan is sent to the site under its own role. On the way back trazerDoSite leaves plans
    // out, as mensagensTrazidas checks, so the two directions are not mirror images.
    QCOMPARE(
        enviadas[2],
        (QJsonObject{{u"papel"_s, u"plano"_s}, {u"texto"_s, u"1. loja"_s}, {u"criado"_s, 12}}));
    QCOMPARE(Guardar::numero(Sincronizacao::chaveDaMarca(p->id)), 12);

    if (sobe) {
        QCOMPARE(r.versao, std::optional<qint64>(1));
        QStringList noZip = nomes(lerZip(c.site().zips.value(id)));
        noZip.sort();
        arquivos.sort();
        QCOMPARE(noZip, arquivos);
    } else {
        // With no version to upload the field is empty rather than 0, and the request count shows
        // that none was tried. The registration and the conversation have gone all the same.
        QCOMPARE(r.versao, std::optional<qint64>());
        QCOMPARE(c.pedidos(u"/api/app.php"_s, u"versao"_s), 0);
    }

    // A second call registers nothing.
    const EnvioAoSite de_novo = aguardar(Sincronizacao::mandarParaOSite(p, comVersao));
    QVERIFY(!de_novo.registrou);
    QCOMPARE(c.pedidos(u"/api/app.php"_s, u"registrar_projeto"_s), 1);
    // The version goes up to 2 although no file changed between the calls: each call that may
    // upload does so, without comparing against the last version.
    QCOMPARE(de_novo.versao, sobe ? std::optional<qint64>(2) : std::nullopt);
}

void TestSincronizacao::soAsMensagensNovasVao() {
    Cena c;
    auto p = aguardar(Projetos::eu().adotar(u"Chat"_s, c.pasta(u"chat"_s)));
    p->mensagens = {mensagem(u"usuario"_s, u"a"_s, 100), mensagem(u"ia"_s, u"b"_s, 101),
                    mensagem(u"sistema"_s, u"c"_s, 102)};
    aguardar(Sincronizacao::mandarParaOSite(p));
    const qint64 id = *p->idSite;
    QCOMPARE(c.site().mensagens.value(id).size(), 3);

    // Three already sent: nothing goes.
    c.servico.limparPedidos();
    // The mark stands at 102, the time of the newest message sent, and no message is later. The
    // send then makes no request at all, rather than one with an empty list.
    aguardar(Sincronizacao::enviarConversa(p));
    QCOMPARE(c.pedidos(u"/api/app.php"_s, u"mensagens"_s), 0);

    // One new: only it goes, and the mark holds its time.
    p->mensagens << mensagem(u"usuario"_s, u"d"_s, 150);
    const EnvioAoSite r = aguardar(Sincronizacao::mandarParaOSite(p));
    QVERIFY(r.conversa);
    const auto enviados = c.servico.pedidosPara(u"/api/app.php"_s);
    QCOMPARE(c.pedidos(u"/api/app.php"_s, u"mensagens"_s), 1);
    QCOMPARE(enviados.last().json().value(u"mensagens"_s).toArray(),
             (QJsonArray{QJsonObject{
                 {u"papel"_s, u"usuario"_s}, {u"texto"_s, u"d"_s}, {u"criado"_s, 150}}}));
    QCOMPARE(Guardar::numero(Sincronizacao::chaveDaMarca(p->id)), 150);

    // A failed send: `conversa` false, the mark kept, so the message goes next time.
    p->mensagens << mensagem(u"ia"_s, u"e"_s, 151);
    // This answer replaces the fake's own for each POST to the path from here on, so both calls
    // below meet the failure.
    c.servico.rota("POST", u"/api/app.php"_s, [](const PedidoRecebido&) {
        return RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"interno"_s}}, 500);
    });
    const EnvioAoSite falhou = aguardar(Sincronizacao::mandarParaOSite(p));
    QVERIFY(!falhou.conversa);
    QVERIFY(!falhou.registrou);
    QCOMPARE(Guardar::numero(Sincronizacao::chaveDaMarca(p->id)), 150);
    // The same failure shows in two ways: enviarConversa throws it, while mandarParaOSite turns it
    // into a false `conversa` and returns, so a failed conversation does not end the whole send.
    QCOMPARE(codigoDe([&] { aguardar(Sincronizacao::enviarConversa(p)); }), u"interno"_s);
}

// The zip is packed off the window's thread; the job closing meanwhile (its flag set) stops
// it: the conversation went, no version is uploaded, and the cancel reaches the caller.
void TestSincronizacao::versaoCanceladaNaoSobe() {
    Cena c;
    criarArquivos(c.pasta(u"loja"_s), {u"index.html"_s, u"src/a.ts"_s});
    auto p = aguardar(Projetos::eu().adotar(u"Loja"_s, c.pasta(u"loja"_s)));
    p->mensagens = {mensagem(u"usuario"_s, u"faz uma loja"_s, 10)};
    // The flag is shared so that the caller can change it while the packing holds it. Setting it
    // before the call makes the outcome certain; setting it during the packing would depend on
    // timing.
    const auto cancelar = std::make_shared<std::atomic<bool>>(true);
    QCOMPARE(codigoDe([&] { aguardar(Sincronizacao::mandarParaOSite(p, true, cancelar)); }),
             u"zip_cancelado"_s);
    QVERIFY(p->idSite);
    QCOMPARE(c.site().mensagens.value(*p->idSite).size(), 1);
    QCOMPARE(c.pedidos(u"/api/app.php"_s, u"versao"_s), 0);

    // Not cancelled: the same project's version goes.
    *cancelar = false;
    // The flag is read afresh by each call, so clearing it is enough. The number is 1, which
    // confirms that the cancelled attempt used up no version on the site.
    QCOMPARE(aguardar(Sincronizacao::mandarParaOSite(p, true, cancelar)).versao,
             std::optional<qint64>(1));
}

void TestSincronizacao::registroRecusadoParaTudo() {
    Cena c;
    criarArquivos(c.pasta(u"limite"_s), {u"index.html"_s});
    auto p = aguardar(Projetos::eu().adotar(u"Limite"_s, c.pasta(u"limite"_s)));
    p->mensagens = {mensagem(u"usuario"_s, u"oi"_s, 5)};
    // The refusal covers each POST to the path, so a conversation or version sent after the failed
    // registration would still be counted in the total below.
    c.servico.rota("POST", u"/api/app.php"_s, [](const PedidoRecebido&) {
        return RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"limite_projetos"_s}}, 403);
    });

    QCOMPARE(codigoDe([&] { aguardar(Sincronizacao::mandarParaOSite(p)); }), u"limite_projetos"_s);
    QVERIFY(!p->idSite);
    QCOMPARE(c.servico.pedidos().size(), 1); // the registration, nothing after it
    // The fallback of -1 tells a mark that was never written from one written as 0. Without a
    // mark, the message is still due once a registration succeeds.
    QCOMPARE(Guardar::numero(Sincronizacao::chaveDaMarca(p->id), -1), -1);

    // Makes the same attempt but keeps the failure to itself, so the evidence is the second
    // request and the missing id, not an exception.
    aguardar(Sincronizacao::tentarLigarAoSite(p)); // swallowed
    QCOMPARE(c.servico.pedidos().size(), 2);
    QVERIFY(!p->idSite);

    // A project kept local is never registered by itself.
    auto local = aguardar(Projetos::eu().adotar(u"Meu"_s, c.pasta(u"meu"_s), std::nullopt, true));
    c.servico.limparPedidos();
    aguardar(Sincronizacao::tentarLigarAoSite(local));
    QCOMPARE(c.servico.pedidos().size(), 0);
}

void TestSincronizacao::registrosSobrepostosRegistramUmaVez_data() {
    QTest::addColumn<bool>("recusar");    // the service refuses the registration
    QTest::addColumn<bool>("outraCopia"); // the second call holds another record of the project
    QTest::newRow("aceito") << false << false;
    QTest::newRow("aceito, outra cópia do registro") << false << true;
    QTest::newRow("recusado") << true << false;
}

// The voice overlay, the publishing screen and the work after a turn may each ensure the same
// project on the site at once.
void TestSincronizacao::registrosSobrepostosRegistramUmaVez() {
    QFETCH(bool, recusar);
    QFETCH(bool, outraCopia);
    Cena c;
    auto p = aguardar(Projetos::eu().adotar(u"Dupla"_s, c.pasta(u"dupla"_s)));
    // The copy stands for a caller holding an older object of the same project. Overlapping calls
    // therefore have to be matched by the project and not by the pointer, and each caller's own
    // object must receive the id.
    const ProjetoLocalPtr segundo = outraCopia ? std::make_shared<ProjetoLocal>(*p) : p;
    // Counted beforehand so that the check below measures what was added, whatever the fake
    // service started with.
    const qsizetype noSite = c.site().projetos.size();
    if (recusar)
        c.servico.rota("POST", u"/api/app.php"_s, [](const PedidoRecebido&) {
            return RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"limite_projetos"_s}}, 403);
        });

    // Both are under way before either is answered.
    QCoro::Task<> primeira = Sincronizacao::garantirNoSite(p);
    QCoro::Task<> outra = Sincronizacao::garantirNoSite(segundo);
    // Tasks can be moved but not copied. Both are awaited even when the first fails, because the
    // second must receive the same result instead of hanging or asking again.
    const QString codigoDaPrimeira = codigoDe([&] { aguardar(std::move(primeira)); });
    const QString codigoDaOutra = codigoDe([&] { aguardar(std::move(outra)); });

    QCOMPARE(c.pedidos(u"/api/app.php"_s, u"registrar_projeto"_s), 1);
    if (recusar) {
        QCOMPARE(codigoDaPrimeira, u"limite_projetos"_s);
        QCOMPARE(codigoDaOutra, u"limite_projetos"_s);
        QVERIFY(!p->idSite && !segundo->idSite);
        // A refusal is not kept: the next call asks again.
        QCOMPARE(codigoDe([&] { aguardar(Sincronizacao::garantirNoSite(p)); }),
                 u"limite_projetos"_s);
        QCOMPARE(c.pedidos(u"/api/app.php"_s, u"registrar_projeto"_s), 2);
        return;
    }
    QCOMPARE(codigoDaPrimeira, QString());
    QCOMPARE(codigoDaOutra, QString());
    QCOMPARE(c.site().projetos.size(), noSite + 1);
    // New projects are appended to the fake's list, so the last one is the one just registered.
    // Both objects and the list read back from disk must agree on its id.
    const qint64 id = c.site().projetos.constLast().value(u"id"_s).toInteger();
    QCOMPARE(p->idSite, std::optional(id));
    QCOMPARE(segundo->idSite, std::optional(id));
    aguardar(Projetos::eu().carregar());
    QCOMPARE(Projetos::eu().porId(p->id)->idSite, std::optional(id));
}

void TestSincronizacao::trazerJaLocalOuDoMolde_data() {
    QTest::addColumn<qint64>("versao");
    QTest::addColumn<bool>("baixa"); // a download is asked (and answered 404: no zip)
    // With version 0 there is nothing to download and no request may be made. With version 3 the
    // request is made, and the missing zip is taken as a project without files, not as an error;
    // both rows end with the template.
    QTest::newRow("versão 0") << qint64(0) << false;
    QTest::newRow("versão sem zip") << qint64(3) << true;
}

void TestSincronizacao::trazerJaLocalOuDoMolde() {
    QFETCH(qint64, versao);
    QFETCH(bool, baixa);
    Cena c;
    c.site().projetos << QJsonObject{{u"id"_s, 40},
                                     {u"nome"_s, u"Jogo da Velha"_s},
                                     {u"versao_atual"_s, versao},
                                     {u"subdominio"_s, u"velha"_s}};
    const ProjetoSite site = ProjetoSite::doJson(c.site().projetos.last());

    auto p = aguardar(Sincronizacao::trazerDoSite(site, QList<MensagemSite>{}));
    QCOMPARE(p->idSite, std::optional<qint64>(40));
    QCOMPARE(p->subdominio, std::optional(u"velha"_s));
    QCOMPARE(p->nome, u"Jogo da Velha"_s);
    // The folder name is derived from the project's name, in lower case with hyphens for spaces,
    // while the name itself is kept as written.
    QCOMPARE(p->pasta, c.trabalho() + u"/jogo-da-velha"_s);
    QCOMPARE(p->tipo, TipoProjeto::web);
    QVERIFY(!p->soLocal);
    // A package.json identical to the template's shows that the project was created from it, as
    // there were no files to unpack.
    QCOMPARE(lerArquivo(p->pasta + u"/package.json"_s),
             lerArquivo(QStringLiteral(TOLVENDO_SOURCE_DIR) + u"/assets/molde/package.json"_s));
    QCOMPARE(c.pedidos(u"/api/projetos.php"_s, u"baixar"_s), baixa ? 1 : 0);

    // Already here: returned as it is, nothing asked.
    c.servico.limparPedidos();
    // Compares pointers: the second call must give the very object already in the list, not
    // another with equal fields, so that changes made through either are seen by both.
    QCOMPARE(aguardar(Sincronizacao::trazerDoSite(site)), p);
    QCOMPARE(c.servico.pedidos().size(), 0);
    QCOMPARE(Projetos::eu().lista().size(), 1);
}

void TestSincronizacao::trazerFalhaNoDownload() {
    Cena c;
    c.site().projetos << QJsonObject{{u"id"_s, 41}, {u"nome"_s, u"Caiu"_s}, {u"versao_atual"_s, 2}};
    // Unlike a 404, which means there is no zip, a 500 leaves it unknown whether files exist.
    // Falling back to the template would then pass an empty project off as the real one, so the
    // call must fail and leave neither a list entry nor a folder.
    c.servico.rota("GET", u"/api/projetos.php?acao=baixar"_s,
                   RespostaFalsa::texto("falhou", 500, "text/plain"));
    const ProjetoSite site = ProjetoSite::doJson(c.site().projetos.last());
    // The body is plain text with no error code to pass on, so the general code is what reaches
    // the caller.
    QCOMPARE(codigoDe([&] { aguardar(Sincronizacao::trazerDoSite(site)); }), u"geral"_s);
    QVERIFY(Projetos::eu().lista().isEmpty());
    QVERIFY(!QFileInfo::exists(c.trabalho() + u"/caiu"_s));
}

void TestSincronizacao::trazerDesempacotaEAdota() {
    Cena c;
    const Arquivos arquivos{{u"package.json"_s, "{\"name\":\"placar\"}"},
                            {u"index.html"_s, "<div id=root></div>"},
                            {u"src/App.tsx"_s, "export default 1"}};
    const QString origem = c.pasta(u"origem"_s);
    for (auto it = arquivos.cbegin(); it != arquivos.cend(); ++it)
        escreverArquivo(origem + u'/' + it.key(), it.value());
    const QByteArray zip = Sincronizacao::compactarProjeto(origem);
    // Both projects share name, subdomain and zip and differ only in id, so the id alone decides
    // that the second is not already here.
    for (const qint64 id : {50, 51}) {
        c.site().projetos << QJsonObject{{u"id"_s, id},
                                         {u"nome"_s, u"Placar"_s},
                                         {u"versao_atual"_s, 1},
                                         {u"subdominio"_s, u"placar"_s}};
        c.site().zips.insert(id, zip);
    }
    // The folder of the first is taken: the second gets "-2".
    const auto primeiro =
        aguardar(Sincronizacao::trazerDoSite(ProjetoSite::doJson(c.site().projetos[0])));
    const auto segundo =
        aguardar(Sincronizacao::trazerDoSite(ProjetoSite::doJson(c.site().projetos[1])));
    QCOMPARE(primeiro->pasta, c.trabalho() + u"/placar"_s);
    QCOMPARE(segundo->pasta, c.trabalho() + u"/placar-2"_s);
    for (const auto& p : {primeiro, segundo}) {
        // Compares the whole folder, so it fails on a missing file and equally on an extra one,
        // such as a template file mixed in with the downloaded ones.
        QCOMPARE(arquivosSob(p->pasta), arquivos);
        QCOMPARE(p->tipo, TipoProjeto::web);
        QVERIFY(!p->soLocal);
        QCOMPARE(p->subdominio, std::optional(u"placar"_s));
        QCOMPARE(p->nome, u"Placar"_s);
    }
    QCOMPARE(primeiro->idSite, std::optional<qint64>(50));
    QCOMPARE(segundo->idSite, std::optional<qint64>(51));
    QCOMPARE(Projetos::eu().lista().size(), 2);
}

void TestSincronizacao::trazerZipRuimNaoAdota_data() {
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QString>("codigo");
    const QByteArray bom = montarZip({{u"index.html"_s, QByteArray(4000, 'x')}});
    // A zip is read from its end, where the record that locates its directory takes 22 bytes when
    // there is no comment. Cutting 30 bytes removes it, so the archive cannot be opened.
    QTest::newRow("truncado") << bom.left(bom.size() - 30) << u"zip_invalido"_s;
    // One entry that unpacks to 1,048,576 bytes, sixteen times the 65,536 allowed by the test
    // below.
    QTest::newRow("passa dos bytes")
        << montarZip({{u"a.bin"_s, QByteArray(1 << 20, '\0')}}) << u"zip_grande_demais"_s;
    // Twelve files of one byte each: far below the byte limit but over the limit of ten entries,
    // so only the count can cause the refusal.
    QList<EntradaDeTeste> muitas;
    for (int i = 0; i < 12; ++i)
        muitas << EntradaDeTeste{u"f%1.txt"_s.arg(i), "x"};
    QTest::newRow("entradas demais") << montarZip(muitas) << u"zip_entradas_demais"_s;
}

void TestSincronizacao::trazerZipRuimNaoAdota() {
    QFETCH(QByteArray, zip);
    QFETCH(QString, codigo);
    Cena c;
    // Lowers the limits applied to zips from the site, so that small archives can pass them and
    // the test stays fast.
    costuras().zipDoSite = {.bytes = 64 * 1024, .entradas = 10};
    c.site().projetos << QJsonObject{
        {u"id"_s, 60}, {u"nome"_s, u"Bomba"_s}, {u"versao_atual"_s, 1}};
    c.site().zips.insert(60, zip);
    QCOMPARE(codigoDe([&] {
                 aguardar(Sincronizacao::trazerDoSite(ProjetoSite::doJson(c.site().projetos[0])));
             }),
             codigo);
    QVERIFY(Projetos::eu().lista().isEmpty());
    // Either the list was never written or it was written empty; both mean that the project was
    // not adopted.
    QVERIFY(!QFileInfo::exists(Projetos::arquivoDaLista()) ||
            lerArquivo(Projetos::arquivoDaLista()) == "[]");
    qint64 escrito = 0;
    // Adds up the contents of whatever is left in the work folder. An unpacking that stops halfway
    // may leave something, but no more than the byte limit, so the size has to be checked while
    // writing and not afterwards.
    for (const QByteArray& b : arquivosSob(c.trabalho()))
        escrito += b.size();
    QVERIFY2(escrito <= 64 * 1024, qPrintable(u"%1 bytes written"_s.arg(escrito)));
}

void TestSincronizacao::mensagensTrazidas() {
    Cena c;
    c.site().projetos << QJsonObject{{u"id"_s, 70}, {u"nome"_s, u"Conversa"_s}};
    c.site().projetos << QJsonObject{{u"id"_s, 71}, {u"nome"_s, u"Detalhe"_s}};
    c.site().projetos << QJsonObject{{u"id"_s, 72}, {u"nome"_s, u"Sem detalhe"_s}};
    const QList<MensagemSite> doSite{{300, u"usuario"_s, u"  faz um placar "_s},
                                     {310, u"plano"_s, u"1. placar"_s},
                                     {320, u"ia"_s, u"pronto"_s},
                                     {330, u"usuario"_s, u" \n\t "_s},
                                     {305, u"sistema"_s, u"creditos"_s},
                                     {340, u"anuncio"_s, u"novidade"_s}};
    // The plan, the message of blanks only and the announcement are dropped. The rest keeps the
    // site's order, even with 305 after 320, and the text is not trimmed.
    const QList<Mensagem> esperadas{mensagem(u"usuario"_s, u"  faz um placar "_s, 300),
                                    mensagem(u"ia"_s, u"pronto"_s, 320),
                                    mensagem(u"sistema"_s, u"creditos"_s, 305)};

    // Given by the caller.
    auto p =
        aguardar(Sincronizacao::trazerDoSite(ProjetoSite::doJson(c.site().projetos[0]), doSite));
    QCOMPARE(p->mensagens, esperadas);
    // The mark is the greatest time among the messages kept, 320: not the last in the list, 305,
    // nor that of the dropped announcement, 340. With 305 the message of 320 would be sent back to
    // the site it came from.
    QCOMPARE(Guardar::numero(Sincronizacao::chaveDaMarca(p->id)), 320);
    // Stored: read back from disk.
    p->mensagens.clear();
    aguardar(Projetos::eu().carregarConversa(p));
    QCOMPARE(p->mensagens, esperadas);
    c.servico.limparPedidos();
    // Everything brought is at or before the mark, so the messages are not echoed back as new
    // ones.
    aguardar(Sincronizacao::enviarConversa(p));
    QCOMPARE(c.servico.pedidos().size(), 0);

    // Fetched from the site's detail when not given.
    for (const MensagemSite& m : doSite)
        c.site().mensagens[71] << QJsonObject{
            {u"papel"_s, m.papel}, {u"texto"_s, m.texto}, {u"criado"_s, m.criado}};
    auto q = aguardar(Sincronizacao::trazerDoSite(ProjetoSite::doJson(c.site().projetos[1])));
    QCOMPARE(q->mensagens, esperadas);

    // A failing detail request still gives the project, with no conversation.
    c.servico.rota("GET", u"/api/projetos.php"_s,
                   RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"interno"_s}}, 500));
    auto r = aguardar(Sincronizacao::trazerDoSite(ProjetoSite::doJson(c.site().projetos[2])));
    QVERIFY(r);
    QCOMPARE(r->idSite, std::optional<qint64>(72));
    // The conversation is secondary: losing it must not cost the user the project. No mark is
    // written either, hence the fallback of -1 below.
    QVERIFY(r->mensagens.isEmpty());
    QCOMPARE(Guardar::numero(Sincronizacao::chaveDaMarca(r->id), -1), -1);
}

// Supplies main() with a QCoreApplication, which gives the awaited calls an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestSincronizacao)
#include "test_sincronizacao.moc"
