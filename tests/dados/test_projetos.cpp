// ctest-labels: dados
#include "base/costuras.h"
#include "base/erro.h"
#include "base/relogio.h"
#include "caminhos_de_teste.h"
#include "dados/projetos.h"
#include "maquina/ambiente.h"
#include "maquina/processo_vivo.h"
#include "nucleo/avisos_pendentes.h"
#include "nucleo/guardar.h"
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/disco_cheio.h"
#include "support/esperar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every test starts from its own support folder, a closed settings store, the system clock
// and the list read from that (empty) folder.
struct Cena {
    // Built before the constructor's body runs and destroyed after the destructor's, so the load
    // and both closings happen while this environment exists.
    AmbienteTeste amb;
    // `Projetos::eu()` is one object shared by the whole process, so the previous test's projects
    // stay in memory until `carregar` replaces them with what the new folder holds.
    Cena() {
        Guardar::fechar();
        Relogio::soltar();
        aguardar(Projetos::eu().carregar());
    }
    // Runs even when a check fails, because a failing QCOMPARE returns from the test function. A
    // clock fixed by one test therefore does not reach the next.
    ~Cena() {
        Relogio::soltar();
        Guardar::fechar();
    }
    QString lista() const { return amb.suporte() + u"/projetos.json"_s; }
    QString trabalho() const { return amb.casa() + u"/Tolvendo"_s; }
    // Finds the copies kept of unreadable files, named after the original plus ".ilegivel-" and a
    // suffix. Only files directly in `pasta` count, so copies of the list and copies of a
    // conversation are counted apart.
    QStringList asides(const QString& pasta) const {
        return QDir(pasta).entryList({u"*.ilegivel-*"_s}, QDir::Files);
    }
};

// Bytes that do not parse, or whose top level is not an array, give an empty array, so a broken
// file shows up as a wrong size.
QJsonArray arrayDe(const QByteArray& bytes) {
    return QJsonDocument::fromJson(bytes).array();
}

// Sorted because `lista()` puts the latest updated project first; comparisons of ids then do not
// depend on timestamps.
QStringList ids() {
    QStringList r;
    for (const auto& p : Projetos::eu().lista())
        r << p->id;
    r.sort();
    return r;
}

// Takes seconds since the epoch. Both the timestamps and the new ids come from this clock: at
// 1765800000 the first project created gets the id "pj1765800000_1".
void fixarEm(qint64 s) {
    Relogio::fixar(QDateTime::fromSecsSinceEpoch(s));
}

// A project adopted at `pasta` with one request in its stored conversation.
ProjetoLocalPtr comUmPedido(const QString& nome, const QString& pasta) {
    // Adoption comes first because it gives the project the id that names the folder its
    // conversation is stored in.
    auto p = aguardar(Projetos::eu().adotar(nome, pasta));
    // `papel` is left at its default, which is written to the file as "usuario".
    Mensagem pedido;
    pedido.texto = u"faz um site"_s;
    pedido.criado = 1;
    p->mensagens = {pedido};
    aguardar(Projetos::eu().gravarConversa(p));
    return p;
}

} // namespace

// Qt Test calls the private slots in order of declaration, and runs a test that has a `_data`
// partner once per row. Apart from the two pure name tests, each test opens its own `Cena`,
// because list, clock and settings are shared by the whole process. Checks usually look at both
// sides: the objects in memory and the bytes on disk.
class TestProjetos : public QObject {
    Q_OBJECT
private slots:
    void pastaDoNome_data();
    void pastaDoNome();
    void nomeDoPedido_data();
    void nomeDoPedido();

    void criarCopiaOMoldeEmPastasLivres();
    void esquecerECriarNoMesmoSegundoNaoRepeteId();
    void esquecerApagaSoOsDadosGuardados();
    void esquecerNuncaSegueLinkParaFora();
    void idDeFora();

    void listaGravadaEReLida();
    void leituraDaLista_data();
    void leituraDaLista();
    void entradaRuimNoMeioNaoDerrubaAsOutras();
    void listaIlegivelGuardadaAntesDeSobrescrever();
    void falhaAoGravarVaiParaQuemChamou();
    void listaQueNaoGravaAvisaEGravaDepois();
    void conversaQueNaoGravaAvisaEGravaDepois();
    void gravacaoQueOSistemaRecusaGuardaOArquivo_data();
    void gravacaoQueOSistemaRecusaGuardaOArquivo();

    void conversaIdaEVoltaPeloDisco();
    void conversaIlegivelGuardadaAoLer_data();
    void conversaIlegivelGuardadaAoLer();

    void abrirPastaReaproveita();
    void assistenteENovasConversas();
    void assistenteAdotaAPastaExistente();
    void registroNovoDeCadaCaminho_data();
    void registroNovoDeCadaCaminho();
    void tipoAtualDetectaDeNovo();
    void renomearEOrdemDaLista();
    void trocarPastaTrabalho();
    void garantirPastaCapa();

    void arquivosLimitadosEOrdenados();
    void instalarBibliotecasComNpmFalso_data();
    void instalarBibliotecasComNpmFalso();

private:
    // The fake npm outlives every row: caminhoDe remembers the first path it finds.
    QTemporaryDir m_bin;
};

// The rows fix how a name becomes a folder name: letters are lowered and lose their accents, each
// run of other characters becomes one dash, dashes at the ends go, and the result has at most 40
// characters. When nothing is left, the name is "projeto".
void TestProjetos::pastaDoNome_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("pasta");
    QTest::newRow("acentos e símbolos") << u"Meu App de Finanças!"_s << u"meu-app-de-financas"_s;
    QTest::newRow("só símbolos") << u"!!!"_s << u"projeto"_s;
    QTest::newRow("vazio") << u"   "_s << u"projeto"_s;
    QTest::newRow("pontas") << u"  --Loja!! "_s << u"loja"_s;
    QTest::newRow("todas as letras")
        << u"ÁÀÂÃÄ ÉÈÊË ÍÌÎÏ ÓÒÔÕÖ ÚÙÛÜ Ç Ñ"_s << u"aaaaa-eeee-iiii-ooooo-uuuu-c-n"_s;
    // Three groups of ten letters with their dashes take 33 characters, so seven of the last
    // word's eight letters fit in the 40. The expected text already has that length, and
    // `left(40)` does not change it.
    QTest::newRow("corte em 40 sem traço no fim")
        << u"abcdefghij abcdefghij abcdefghij abcdefgh ijk"_s
        << u"abcdefghij-abcdefghij-abcdefghij-abcdefg"_s.left(40);
    // Here 33 + 7 letters fill the 40 exactly. The dash has index 40 counted from zero, so the cut
    // falls right before it.
    QTest::newRow("traço na posição 40") << u"abcdefghij abcdefghij abcdefghij abcdefg hij"_s
                                         << u"abcdefghij-abcdefghij-abcdefghij-abcdefg"_s;
    // The space, the emoji and the next space are one run, hence a single dash and not three.
    QTest::newRow("emoji vira traço") << u"Café ☕ bom"_s << u"cafe-bom"_s;
}

void TestProjetos::pastaDoNome() {
    QFETCH(QString, nome);
    QFETCH(QString, pasta);
    QCOMPARE(Projetos::pastaDoNome(nome), pasta);
}

// The rows fix how a request becomes a title: words of one or two letters are dropped, at most
// five of the others are kept, the first letter is raised and the text is cut at 42 characters. If
// no longer word exists, the first four words are taken as they are; blank text gives "Projeto".
void TestProjetos::nomeDoPedido_data() {
    QTest::addColumn<QString>("pedido");
    QTest::addColumn<QString>("nome");
    QTest::newRow("palavras curtas saem") << u"faz um app de receitas"_s << u"Faz app receitas"_s;
    QTest::newRow("nenhuma longa: quatro primeiras") << u"eu e tu"_s << u"Eu e tu"_s;
    QTest::newRow("nenhuma longa, mais de quatro") << u"eu e tu e já"_s << u"Eu e tu e"_s;
    QTest::newRow("vazio") << u" \n\t "_s << u"Projeto"_s;
    QTest::newRow("espaços colapsados")
        << u"  quero\n\n um   site\tbonito "_s << u"Quero site bonito"_s;
    // "um" is dropped before counting, so the five words kept run from "dois" to "seis".
    QTest::newRow("no máximo cinco")
        << u"um dois três quatro cinco seis sete oito"_s << u"Dois três quatro cinco seis"_s;
    // Two words of 16 letters and two spaces take 34 characters, which leaves room for 8 letters
    // of the third. The cut may fall inside a word.
    QTest::newRow("corte em 42") << u"abcdefghijklmnop abcdefghijklmnop abcdefghijklmnop"_s
                                 << u"Abcdefghijklmnop abcdefghijklmnop abcdefgh"_s;
    // Raising the first letter has to work outside ASCII too.
    QTest::newRow("acentuada") << u"édipo rei"_s << u"Édipo rei"_s;
}

void TestProjetos::nomeDoPedido() {
    QFETCH(QString, pedido);
    QFETCH(QString, nome);
    QCOMPARE(Projetos::nomeDoPedido(pedido), nome);
}

// Creates three projects whose names lead to the same folder name, then checks folders, ids, the
// copied template and the stored list.
void TestProjetos::criarCopiaOMoldeEmPastasLivres() {
    Cena c;
    QSignalSpy mudou(&Projetos::eu(), &Projetos::mudou);
    // "Loja", "loja" and "LOJA!" all reduce to "loja", so the second and third must move on to
    // "loja-2" and "loja-3" rather than share the first one's folder.
    auto a = aguardar(Projetos::eu().criar(u"Loja"_s));
    auto b = aguardar(Projetos::eu().criar(u"loja"_s, 77, u"minha-loja"_s));
    auto d = aguardar(Projetos::eu().criar(u"LOJA!"_s));
    QCOMPARE(mudou.size(), 3);
    QCOMPARE(a->pasta, c.trabalho() + u"/loja"_s);
    QCOMPARE(b->pasta, c.trabalho() + u"/loja-2"_s);
    QCOMPARE(d->pasta, c.trabalho() + u"/loja-3"_s);
    QCOMPARE(b->idSite, std::optional<qint64>(77));
    QCOMPARE(b->subdominio, std::optional<QString>(u"minha-loja"_s));
    QVERIFY(!a->soLocal);
    QCOMPARE(a->tipo, TipoProjeto::web);
    QCOMPARE(QSet<QString>({a->id, b->id, d->id}).size(), 3);
    // The real clock runs in this test, so the seconds inside the ids are unknown; only the prefix
    // and the counter at the end can be checked.
    QVERIFY(a->id.startsWith(u"pj"_s) && a->id.endsWith(u"_1"_s));
    QVERIFY(d->id.endsWith(u"_3"_s));

    const QStringList esperados{
        u"index.html"_s,         u"package.json"_s,      u"package-lock.json"_s,
        u"tsconfig.json"_s,      u"tsconfig.app.json"_s, u"tsconfig.node.json"_s,
        u"vite.config.ts"_s,     u"vitest.config.ts"_s,  u"vitest.setup.ts"_s,
        u"src/App.tsx"_s,        u"src/main.tsx"_s,      u"src/index.css"_s,
        u"src/lib/theme.ts"_s,   u"src/lib/dados.ts"_s,  u"dados.json"_s,
        u"public/favicon.png"_s, u".gitignore"_s,        u".oxlintrc.json"_s};
    // Compared as sets: a missing or an extra file fails the test, while the order of the listing
    // is left to `arquivosLimitadosEOrdenados`.
    QStringList achados;
    for (const auto& arq : Projetos::listarArquivos(a->pasta))
        achados << arq.caminho;
    QCOMPARE(QSet<QString>(achados.begin(), achados.end()),
             QSet<QString>(esperados.begin(), esperados.end()));
    // The copy must match the source tree byte for byte, so the project's name is not written into
    // package.json.
    QCOMPARE(lerArquivo(a->pasta + u"/package.json"_s),
             lerArquivo(QStringLiteral(TOLVENDO_SOURCE_DIR) + u"/assets/molde/package.json"_s));
    QCOMPARE(Projetos::detectarTipo(a->pasta), TipoProjeto::web);

    // Written compactly, in list order, and read back the same.
    const QByteArray bytes = lerArquivo(c.lista());
    QVERIFY(!bytes.contains('\n'));
    QCOMPARE(arrayDe(bytes).size(), 3);
    QCOMPARE(arrayDe(bytes)[1].toObject().value(u"id"_s).toString(), b->id);
    // Loading again replaces the objects in memory, so the check after it looks at what the file
    // gave back.
    aguardar(Projetos::eu().carregar());
    QCOMPARE(Projetos::eu().porId(b->id)->pasta, b->pasta);
}

// With the clock held still, the number at the end is all that keeps ids apart. Projects are
// forgotten in between to show that a number still in use is not given out again.
void TestProjetos::esquecerECriarNoMesmoSegundoNaoRepeteId() {
    Cena c;
    fixarEm(1765800000);
    auto a = aguardar(Projetos::eu().criar(u"a"_s));
    auto b = aguardar(Projetos::eu().criar(u"b"_s));
    QCOMPARE(a->id, u"pj1765800000_1"_s);
    QCOMPARE(b->id, u"pj1765800000_2"_s);
    // With `a` gone the list holds one project, so a number taken from its size alone would be 2
    // again and clash with `b`.
    aguardar(Projetos::eu().esquecer(a));
    auto d = aguardar(Projetos::eu().criar(u"d"_s));
    QCOMPARE(d->id, u"pj1765800000_3"_s); // the form kept, the number raised past b
    auto e = aguardar(Projetos::eu().adotar(u"e"_s, c.amb.raiz()));
    QCOMPARE(e->id, u"pj1765800000_4"_s);
    aguardar(Projetos::eu().esquecer(b));
    // No assistant exists yet, so this one call adds two entries, the assistant and the
    // conversation. That makes four together with `d` and `e`.
    auto f = aguardar(Projetos::eu().novaConversaDoAssistente(u""_s));
    const QStringList todos = ids();
    QCOMPARE(todos.size(), 4); // d, e, the assistant, f
    QCOMPARE(QSet<QString>(todos.begin(), todos.end()).size(), 4);
    QVERIFY(f->id.startsWith(u"pj1765800000_c"_s));
}

// Forgetting a project removes its entry and its data folder under the support folder, and nothing
// else.
void TestProjetos::esquecerApagaSoOsDadosGuardados() {
    Cena c;
    auto p = aguardar(Projetos::eu().criar(u"Fica"_s));
    Mensagem m;
    m.texto = u"oi"_s;
    p->mensagens = {m};
    aguardar(Projetos::eu().gravarConversa(p));
    const QString dados = Projetos::pastaDosDados(p->id);
    QVERIFY(QFileInfo::exists(dados + u"/conversa.json"_s));
    // A second project with a stored conversation is the control: its data must outlive the
    // removal of the first.
    auto outro = aguardar(Projetos::eu().criar(u"Outro"_s));
    aguardar(Projetos::eu().gravarConversa(outro));

    QSignalSpy mudou(&Projetos::eu(), &Projetos::mudou);
    aguardar(Projetos::eu().esquecer(p));
    QCOMPARE(mudou.size(), 1);
    QVERIFY(!Projetos::eu().porId(p->id));
    QVERIFY(!QFileInfo::exists(dados));
    QVERIFY(QFileInfo::exists(p->pasta + u"/package.json"_s)); // the person's folder stays
    QVERIFY(QFileInfo::exists(Projetos::pastaDosDados(outro->id) + u"/conversa.json"_s));
    // Reading the list again shows that the removal reached the file and not only memory.
    aguardar(Projetos::eu().carregar());
    QCOMPARE(ids(), QStringList{outro->id});
}

// Replaces a project's data folder with a link to a folder elsewhere. Forgetting the project has
// to remove the link itself and leave what it points to alone.
void TestProjetos::esquecerNuncaSegueLinkParaFora() {
    Cena c;
    const QString fora = c.amb.raiz() + u"/fora"_s;
    escreverArquivo(fora + u"/precioso.txt"_s, "não apague");
    auto p = aguardar(Projetos::eu().adotar(u"x"_s, c.amb.raiz() + u"/x"_s));
    const QString dados = Projetos::pastaDosDados(p->id);
    // Only the parent folder is made, because the link needs the data folder's own name to be
    // free.
    QDir().mkpath(QFileInfo(dados).path());
    QVERIFY(QFile::link(fora, dados));
    aguardar(Projetos::eu().esquecer(p));
    QVERIFY(!QFileInfo(dados).isSymLink());
    QCOMPARE(lerArquivo(fora + u"/precioso.txt"_s), QByteArray("não apague"));
}

// Ids become folder names, so an id that could climb or split a path must be refused wherever it
// comes from: the check itself, the list file, or a project object built by hand.
void TestProjetos::idDeFora() {
    Cena c;
    // Empty text, dots, a slash, a space and a letter outside ASCII are all refused; letters,
    // digits, underscore and dash pass in the example below.
    for (const QString& ruim : {u""_s, u".."_s, u"."_s, u"a/b"_s, u"../x"_s, u"a b"_s, u"ç"_s}) {
        QVERIFY2(!Projetos::idValido(ruim), qPrintable(ruim));
        // The path is never built for such an id. A returned path for ".." would name the support
        // folder itself.
        QVERIFY_THROWS_EXCEPTION(ErroArquivo, Projetos::pastaDosDados(ruim));
    }
    QVERIFY(Projetos::idValido(u"pj1765800000_c7-x"_s));

    // A project that names the support folder itself must not get it deleted.
    escreverArquivo(c.amb.suporte() + u"/projetos/pjA_1/conversa.json"_s, "[]");
    escreverArquivo(
        c.lista(),
        R"([{"id":"..","nome":"mal"},{"id":"","nome":"vazio"},{"id":"pjA_1","nome":"bom"}])");
    aguardar(Projetos::eu().carregar());
    // The two entries with bad ids are skipped one by one, and the good one between the same
    // brackets still loads.
    QCOMPARE(ids(), QStringList{u"pjA_1"_s});
    // Built by hand, because loading drops such an entry and would never give a project with this
    // id.
    auto mal = std::make_shared<ProjetoLocal>();
    mal->id = u".."_s;
    // Forgetting a project with a bad id ends quietly without deleting anything, whereas storing
    // its conversation throws: that caller must learn that nothing was written.
    aguardar(Projetos::eu().esquecer(mal));
    QVERIFY_THROWS_EXCEPTION(ErroArquivo, aguardar(Projetos::eu().gravarConversa(mal)));
    QVERIFY(QFileInfo::exists(c.amb.suporte() + u"/projetos/pjA_1/conversa.json"_s));
    QVERIFY(QFileInfo::exists(c.lista()));
}

// Stores one project with the optional fields filled in and one without them, checks the exact
// bytes, then loads the list and compares again.
void TestProjetos::listaGravadaEReLida() {
    Cena c;
    fixarEm(1700000000);
    // The folder does not exist, so detection would give "outro", as it does for the second
    // project; the type is set by hand below.
    auto p =
        aguardar(Projetos::eu().adotar(u"Site"_s, u"/tmp/nao-existe-site"_s, 12, false, u"site"_s));
    p->urlPublicada = u"https://site.example/"_s;
    p->tipo = TipoProjeto::flutter;
    aguardar(Projetos::eu().salvar(p));
    // Shows what is left out: without a site there are no `id_site`, `subdominio` or
    // `url_publicada` keys, and `so_local` is written only when true.
    auto local =
        aguardar(Projetos::eu().adotar(u"Local"_s, u"/tmp/nao-existe-local"_s, std::nullopt, true));
    // Compact, in the order of the list, each project's keys in the file's fixed order.
    const QByteArray bytes = lerArquivo(c.lista());
    QCOMPARE(bytes,
             QByteArray(R"([{"id":"pj1700000000_1","nome":"Site","pasta":"/tmp/nao-existe-site",)"
                        R"("criado":1700000000,"atualizado":1700000000,"tipo":"flutter",)"
                        R"("id_site":12,"subdominio":"site",)"
                        R"("url_publicada":"https://site.example/"},)"
                        R"({"id":"pj1700000000_2","nome":"Local","pasta":"/tmp/nao-existe-local",)"
                        R"("criado":1700000000,"atualizado":1700000000,"tipo":"outro",)"
                        R"("so_local":true}])"));
    const QJsonArray arr = arrayDe(bytes);
    QVERIFY(!local->existeNoDisco());

    aguardar(Projetos::eu().carregar());
    auto lido = Projetos::eu().porIdSite(12);
    QVERIFY(lido);
    // Comparing the whole JSON object covers each stored field of the project at once.
    QCOMPARE(lido->paraJson(), arr[0].toObject());
    QVERIFY(Projetos::eu().porId(local->id)->soLocal);
    QVERIFY(!Projetos::eu().porIdSite(13));
}

// Each row is one entry of the list file. Some odd values are converted, such as a number given as
// name; others, such as text where a number belongs, make the whole entry be skipped.
void TestProjetos::leituraDaLista_data() {
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<QByteArray>("lida"); // as written back; empty when the entry is skipped
    QTest::newRow("tipo desconhecido é web")
        << QByteArray(
               R"({"id":"a","nome":"n","pasta":"/p","criado":1,"atualizado":2,"tipo":"jogo"})")
        << QByteArray(
               R"({"id":"a","nome":"n","pasta":"/p","criado":1,"atualizado":2,"tipo":"web"})");
    QTest::newRow("so_local false some")
        << QByteArray(R"({"id":"a","criado":1,"atualizado":2,"tipo":"outro","so_local":false})")
        << QByteArray(
               R"({"id":"a","nome":"","pasta":"","criado":1,"atualizado":2,"tipo":"outro"})");
    // The text "true" does not count as true, so the project is read as not local and the key is
    // gone when written back.
    QTest::newRow("so_local só com true literal")
        << QByteArray(R"({"id":"a","tipo":"pessoal","so_local":"true"})")
        << QByteArray(
               R"({"id":"a","nome":"","pasta":"","criado":0,"atualizado":0,"tipo":"pessoal"})");
    // Fractions are cut toward zero, not rounded: 10.9 gives 10, -1.5 gives -1 and 3.7 gives 3. A
    // numeric id or name becomes its text.
    QTest::newRow("números truncados, id número")
        << QByteArray(R"({"id":5,"criado":10.9,"atualizado":-1.5,"id_site":3.7,"nome":7})")
        << QByteArray(
               R"({"id":"5","nome":"7","pasta":"","criado":10,"atualizado":-1,"tipo":"web","id_site":3})");
    // A null counts as an absent key: the name becomes empty, the optional fields stay unset, and
    // the missing type falls back to "web".
    QTest::newRow("nulos")
        << QByteArray(
               R"({"id":"a","nome":null,"id_site":null,"subdominio":null,"url_publicada":null})")
        << QByteArray(R"({"id":"a","nome":"","pasta":"","criado":0,"atualizado":0,"tipo":"web"})");
    // From here on the second column is empty, meaning that the entry must not appear in the list
    // at all.
    QTest::newRow("criado texto") << QByteArray(R"({"id":"a","criado":"1"})") << QByteArray();
    QTest::newRow("id_site texto") << QByteArray(R"({"id":"a","id_site":"3"})") << QByteArray();
    QTest::newRow("subdominio número")
        << QByteArray(R"({"id":"a","subdominio":3})") << QByteArray();
    QTest::newRow("url lista") << QByteArray(R"({"id":"a","url_publicada":[]})") << QByteArray();
    QTest::newRow("sem id") << QByteArray(R"({"nome":"a"})") << QByteArray();
    QTest::newRow("não objeto") << QByteArray(R"("a")") << QByteArray();
}

void TestProjetos::leituraDaLista() {
    QFETCH(QByteArray, entrada);
    QFETCH(QByteArray, lida);
    Cena c;
    escreverArquivo(c.lista(), "[" + entrada + "]");
    aguardar(Projetos::eu().carregar());
    const auto lista = Projetos::eu().lista();
    if (lida.isEmpty()) {
        QCOMPARE(lista.size(), 0);
    } else {
        QCOMPARE(lista.size(), 1);
        // Compared as JSON objects, so neither spacing nor the order of the keys in the row
        // matters.
        QCOMPARE(lista[0]->paraJson(), QJsonDocument::fromJson(lida).object());
    }
}

// One bad entry costs only itself, but the next write would lose it for good. The file is
// therefore kept aside before that write, and only then.
void TestProjetos::entradaRuimNoMeioNaoDerrubaAsOutras() {
    Cena c;
    // The middle entry has text in `criado`, which makes it unreadable; its neighbours are fine.
    const QByteArray original =
        R"([{"id":"pjA_1","nome":"A","atualizado":1},{"id":"pjB_2","criado":"ontem"},)"
        R"({"id":"pjC_3","nome":"C","atualizado":3}])";
    escreverArquivo(c.lista(), original);
    aguardar(Projetos::eu().carregar());
    QCOMPARE(ids(), (QStringList{u"pjA_1"_s, u"pjC_3"_s}));
    QCOMPARE(c.asides(c.amb.suporte()).size(), 0); // nothing moved merely by reading

    // This is the first write since the load. It saves two projects over a file that held three
    // entries, so the original must be put aside first.
    aguardar(Projetos::eu().salvar(Projetos::eu().porId(u"pjA_1"_s)));
    const QStringList guardados = c.asides(c.amb.suporte());
    QCOMPARE(guardados.size(), 1);
    QVERIFY(guardados[0].startsWith(u"projetos.json.ilegivel-"_s));
    QCOMPARE(lerArquivo(c.amb.suporte() + u'/' + guardados[0]), original);
    QCOMPARE(arrayDe(lerArquivo(c.lista())).size(), 2);
    // The log names the copy, so the entry that was dropped can still be found.
    QVERIFY(
        QString::fromUtf8(lerArquivo(c.amb.suporte() + u"/motor.log"_s)).contains(guardados[0]));

    // The next saves find a clean file and move nothing more.
    aguardar(Projetos::eu().salvar(Projetos::eu().porId(u"pjC_3"_s)));
    // The file on disk now holds only readable entries, so after this load the next save has no
    // reason to make a second copy.
    aguardar(Projetos::eu().carregar());
    aguardar(Projetos::eu().salvar(Projetos::eu().porId(u"pjC_3"_s)));
    QCOMPARE(c.asides(c.amb.suporte()), guardados);
    QCOMPARE(lerArquivo(c.amb.suporte() + u'/' + guardados[0]), original);
}

// When nothing in the file can be read, the list opens empty and the old bytes are kept aside at
// the first write that would replace them.
void TestProjetos::listaIlegivelGuardadaAntesDeSobrescrever() {
    // Three ways to be unreadable: text that is not JSON, JSON whose top level is an object, and
    // an array whose elements are not projects.
    const QList<QByteArray> ruins{"{not json", R"({"id":"pjA_1"})", R"([1,2])"};
    for (const QByteArray& ruim : ruins) {
        // A new scene per round gives each one an empty support folder, so the count of one copy
        // belongs to this round alone.
        Cena c;
        escreverArquivo(c.lista(), ruim);
        aguardar(Projetos::eu().carregar());
        QCOMPARE(Projetos::eu().lista().size(), 0);
        aguardar(Projetos::eu().adotar(u"novo"_s, c.amb.raiz()));
        const QStringList guardados = c.asides(c.amb.suporte());
        QCOMPARE(guardados.size(), 1);
        QCOMPARE(lerArquivo(c.amb.suporte() + u'/' + guardados[0]), ruim);
        QCOMPARE(arrayDe(lerArquivo(c.lista())).size(), 1);
    }
    {
        // Spoilt after we wrote it: the next load notices, the next write keeps it aside.
        Cena c;
        aguardar(Projetos::eu().adotar(u"novo"_s, c.amb.raiz()));
        escreverArquivo(c.lista(), "[{\"id\":\"pjX_1\"},");
        aguardar(Projetos::eu().carregar());
        aguardar(Projetos::eu().adotar(u"outro"_s, c.amb.raiz()));
        QCOMPARE(c.asides(c.amb.suporte()).size(), 1);
    }
    {
        // An empty file holds nothing to keep.
        Cena c;
        escreverArquivo(c.lista(), "");
        aguardar(Projetos::eu().carregar());
        aguardar(Projetos::eu().adotar(u"novo"_s, c.amb.raiz()));
        QCOMPARE(c.asides(c.amb.suporte()).size(), 0);
    }
}

void TestProjetos::falhaAoGravarVaiParaQuemChamou() {
    Cena c;
    // A file where the support folder should be: every write fails.
    QDir(c.amb.suporte()).removeRecursively();
    escreverArquivo(c.amb.suporte(), "not a folder");
    QSignalSpy mudou(&Projetos::eu(), &Projetos::mudou);
    QVERIFY_THROWS_EXCEPTION(ErroArquivo, aguardar(Projetos::eu().adotar(u"x"_s, c.amb.raiz())));
    // No signal goes out for a change that could not be stored; the exception is how the caller
    // learns of it.
    QCOMPARE(mudou.size(), 0);
    QCOMPARE(Projetos::eu().lista().size(), 1); // the in-memory change was made
}

// A disk that refuses the list's writes as a full one does: the caller gets the failure, the
// person one notice for the streak, the old file stays whole, and the next change or the exit
// writes what memory holds.
void TestProjetos::listaQueNaoGravaAvisaEGravaDepois() {
    Cena c;
    auto p = aguardar(Projetos::eu().adotar(u"loja"_s, c.amb.raiz()));
    // Kept to prove later that a refused write leaves the old file as it was.
    const QByteArray antes = lerArquivo(c.lista());
    // The queue of notices is shared by the whole process, so it is emptied for the counts below
    // to start from zero.
    AvisosPendentes::eu().esvaziar();
    // Called with the path about to be written: a returned text refuses the write and becomes its
    // reason, while nullopt lets it through. Only the list is refused.
    costuras().aoGravar = [&](const QString& caminho) -> std::optional<QString> {
        if (caminho == c.lista())
            return u"No space left on device"_s;
        return std::nullopt;
    };
    QSignalSpy mudou(&Projetos::eu(), &Projetos::mudou);

    QVERIFY_THROWS_EXCEPTION(ErroArquivo, aguardar(Projetos::eu().renomear(p, u"Loja 2"_s)));
    QVERIFY_THROWS_EXCEPTION(ErroArquivo, aguardar(Projetos::eu().renomear(p, u"Loja 3"_s)));
    QCOMPARE(mudou.size(), 0);
    // The second failed rename still took effect in memory, which is what a later write will
    // store.
    QCOMPARE(p->nome, u"Loja 3"_s);
    QVERIFY(Projetos::eu().listaPendente());
    QCOMPARE(lerArquivo(c.lista()), antes);
    // No temporary file of the refused write is left beside it.
    QCOMPARE(QDir(c.amb.suporte()).entryList({u"projetos.json*"_s}, QDir::Files | QDir::Hidden),
             QStringList{u"projetos.json"_s});
    // Two failed writes, one notice: the second failure belongs to the same streak.
    QCOMPARE(AvisosPendentes::eu().fila().size(), 1);
    const AvisoPendente aviso = AvisosPendentes::eu().fila().constFirst();
    QCOMPARE(aviso.chave, u"aviso_projetos_nao_gravados"_s);
    QCOMPARE(aviso.valores, (QMap<QString, QString>{{u"motivo"_s, u"No space left on device"_s}}));
    QVERIFY(aviso.erro);

    // The disk has room again: the next change writes the whole list, the earlier one with it.
    costuras().aoGravar = {};
    aguardar(Projetos::eu().adotar(u"outro"_s, c.amb.raiz() + u"/outro"_s));
    QVERIFY(!Projetos::eu().listaPendente());
    QJsonArray lida = arrayDe(lerArquivo(c.lista()));
    QCOMPARE(lida.size(), 2);
    QCOMPARE(lida[0].toObject().value(u"nome"_s).toString(), u"Loja 3"_s);

    // A new streak is told again; the exit's last chance writes it.
    costuras().aoGravar = [&](const QString& caminho) -> std::optional<QString> {
        if (caminho == c.lista())
            return u"Permission denied"_s;
        return std::nullopt;
    };
    QVERIFY_THROWS_EXCEPTION(ErroArquivo, aguardar(Projetos::eu().renomear(p, u"Loja 4"_s)));
    // The successful write in between ended the first streak, so this failure adds a second notice
    // to the one still in the queue.
    QCOMPARE(AvisosPendentes::eu().fila().size(), 2);
    QCOMPARE(AvisosPendentes::eu().fila().constLast().valores.value(u"motivo"_s),
             u"Permission denied"_s);
    // The refusal is still in force. The call does not throw, the file keeps "Loja 3", and the
    // pending mark has to survive for the next attempt.
    Projetos::eu().gravarPendentes();
    QCOMPARE(arrayDe(lerArquivo(c.lista()))[0].toObject().value(u"nome"_s).toString(), u"Loja 3"_s);
    costuras().aoGravar = {};
    // Needs no new change to the list: what was pending is written from memory.
    Projetos::eu().gravarPendentes();
    QVERIFY(!Projetos::eu().listaPendente());
    QCOMPARE(arrayDe(lerArquivo(c.lista()))[0].toObject().value(u"nome"_s).toString(), u"Loja 4"_s);
    AvisosPendentes::eu().esvaziar();
}

// The same for a conversation, whether written whole or as a running turn's.
void TestProjetos::conversaQueNaoGravaAvisaEGravaDepois() {
    Cena c;
    auto p = comUmPedido(u"loja"_s, c.amb.raiz());
    // Copied now because `p->mensagens` is replaced below, and both writes need the same first
    // message.
    const Mensagem pedido = p->mensagens.constFirst();
    const QString arquivo = Projetos::pastaDosDados(p->id) + u"/conversa.json"_s;
    const QByteArray antes = lerArquivo(arquivo);
    AvisosPendentes::eu().esvaziar();
    // Only this conversation's file is refused; writes to the list still go through.
    costuras().aoGravar = [&](const QString& caminho) -> std::optional<QString> {
        if (caminho == arquivo)
            return u"No space left on device"_s;
        return std::nullopt;
    };
    QSignalSpy mudou(&Projetos::eu(), &Projetos::mudou);

    Mensagem resposta;
    resposta.papel = u"ia"_s;
    resposta.texto = u"pronto"_s;
    resposta.criado = 2;
    p->mensagens = {pedido, resposta};
    QVERIFY_THROWS_EXCEPTION(ErroArquivo, aguardar(Projetos::eu().gravarConversa(p)));
    // The write used during a turn takes the messages as an argument and throws directly, without
    // a task to wait for. Together with the write above it makes one streak, hence the single
    // notice checked below.
    QVERIFY_THROWS_EXCEPTION(ErroArquivo,
                             Projetos::eu().gravarConversaDoTurno(p, {pedido, resposta}));
    QCOMPARE(mudou.size(), 0);
    QVERIFY(Projetos::eu().conversaPendente(p->id));
    QCOMPARE(lerArquivo(arquivo), antes);
    // The folder is listed with hidden files included, so a temporary file left by either refused
    // write would be seen.
    QCOMPARE(QDir(QFileInfo(arquivo).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"conversa.json"_s});
    QCOMPARE(AvisosPendentes::eu().fila().size(), 1);
    const AvisoPendente aviso = AvisosPendentes::eu().fila().constFirst();
    QCOMPARE(aviso.chave, u"aviso_conversa_nao_gravada"_s);
    // Unlike the notice for the list, this one also carries the project's name, since each project
    // has its own conversation.
    QCOMPARE(aviso.valores, (QMap<QString, QString>{{u"motivo"_s, u"No space left on device"_s},
                                                    {u"nome"_s, u"loja"_s}}));
    QVERIFY(aviso.erro);

    // A screen that opens the project meanwhile reads memory, not the older file.
    aguardar(Projetos::eu().carregarConversa(p));
    QCOMPARE(p->mensagens.size(), 2);
    // A different object with the same id and no messages. It gets both messages because pending
    // conversations are found by id, not by the object that failed to store them.
    auto outro = std::make_shared<ProjetoLocal>(*p);
    outro->mensagens.clear();
    aguardar(Projetos::eu().carregarConversa(outro));
    QCOMPARE(outro->mensagens.size(), 2);

    // Still refused at the exit's last chance: kept in memory; then written once it can be.
    Projetos::eu().gravarPendentes();
    QCOMPARE(lerArquivo(arquivo), antes);
    costuras().aoGravar = {};
    Projetos::eu().gravarPendentes();
    QVERIFY(!Projetos::eu().conversaPendente(p->id));
    QCOMPARE(arrayDe(lerArquivo(arquivo)).size(), 2);
    // The failed retry at the exit was part of the same streak and added no notice.
    QCOMPARE(AvisosPendentes::eu().fila().size(), 1);
    AvisosPendentes::eu().esvaziar();
}

// Two kinds of refusal times two target files give four rows.
void TestProjetos::gravacaoQueOSistemaRecusaGuardaOArquivo_data() {
    QTest::addColumn<QString>("falha"); // "limite": the file size limit; "cheio": a full tmpfs
    QTest::addColumn<QString>("alvo");  // "conversa" or "lista"
    for (const char* falha : {"limite", "cheio"})
        for (const char* alvo : {"conversa", "lista"})
            QTest::addRow("%s, %s", falha, alvo)
                << QString::fromLatin1(falha) << QString::fromLatin1(alvo);
}

// The system itself refuses the write (no seam): a small file keeps its old bytes, nothing is
// left beside it, the person is told why in their words, and memory writes it once it can.
void TestProjetos::gravacaoQueOSistemaRecusaGuardaOArquivo() {
    QFETCH(QString, falha);
    QFETCH(QString, alvo);
    Cena c;
    // Declared after `c` and so destroyed before it, while the scene's folder that holds the mount
    // point still exists.
    std::optional<DiscoPequeno> disco;
    if (falha == u"cheio"_s) {
        disco.emplace(c.amb.raiz() + u"/disco"_s, 256 * 1024);
        // Mounting may not be possible on this machine; the row is then skipped with the reason
        // instead of failing.
        if (!disco->montado())
            QSKIP(qPrintable(disco->motivo()));
        // Moves the support folder onto the small disk. The list has to be loaded again, because
        // `Cena` read it from the former place.
        c.amb.definir("XDG_DATA_HOME", disco->raiz() + u"/dados"_s);
        aguardar(Projetos::eu().carregar());
    }
    auto p = comUmPedido(u"Loja"_s, c.amb.raiz());
    const Mensagem pedido = p->mensagens.constFirst();
    const QString arquivo = alvo == u"conversa"_s
                                ? Projetos::pastaDosDados(p->id) + u"/conversa.json"_s
                                : Projetos::arquivoDaLista();
    const QByteArray antes = lerArquivo(arquivo);
    QVERIFY(!antes.isEmpty());
    QVERIFY(antes.size() < 1024);
    AvisosPendentes::eu().esvaziar();
    Mensagem resposta;
    resposta.papel = u"ia"_s;
    resposta.texto = u"Pronto: a loja tem vitrine, carrinho e pagamento."_s;
    resposta.criado = 2;
    {
        // Anything longer than the old file passes the limit.
        std::optional<LimiteDeTamanho> limite;
        // Either the disk is filled or a size limit equal to the old file's length is set. The
        // limit is dropped at the end of this block, before the retry; the disk outlives the block
        // and is emptied by hand.
        if (disco)
            disco->encher();
        else
            limite.emplace(antes.size());
        // Both changes make the file longer than before, by a second message or by a name of 24
        // characters instead of 4, so the new content cannot fit within the limit.
        if (alvo == u"conversa"_s) {
            p->mensagens = {pedido, resposta};
            QVERIFY_THROWS_EXCEPTION(ErroArquivo, aguardar(Projetos::eu().gravarConversa(p)));
            QVERIFY(Projetos::eu().conversaPendente(p->id));
        } else {
            QVERIFY_THROWS_EXCEPTION(
                ErroArquivo, aguardar(Projetos::eu().renomear(p, u"Loja de roupas e sapatos"_s)));
            QVERIFY(Projetos::eu().listaPendente());
        }
        QCOMPARE(lerArquivo(arquivo), antes);
        // The pattern is the file's own name plus anything after it, so a leftover with a suffix
        // is caught while other files in the same folder are ignored.
        QCOMPARE(QDir(QFileInfo(arquivo).path())
                     .entryList({QFileInfo(arquivo).fileName() + u'*'}, QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(arquivo).fileName()});
        QCOMPARE(AvisosPendentes::eu().fila().size(), 1);
        const AvisoPendente aviso = AvisosPendentes::eu().fila().constFirst();
        QCOMPARE(aviso.chave, alvo == u"conversa"_s ? u"aviso_conversa_nao_gravada"_s
                                                    : u"aviso_projetos_nao_gravados"_s);
        // The reason is the translated text for the kind of refusal, not the system's message: no
        // space for the full disk, too large for the size limit.
        QCOMPARE(aviso.valores.value(u"motivo"_s),
                 T::x(disco ? u"motivo_sem_espaco"_s : u"motivo_grande_demais"_s));
        QVERIFY(aviso.erro);
    }
    if (disco)
        disco->esvaziar();
    // With room again, the retry writes what the failed call left in memory. Both pending marks
    // are checked because either target may have been the refused one.
    Projetos::eu().gravarPendentes();
    QVERIFY(!Projetos::eu().conversaPendente(p->id));
    QVERIFY(!Projetos::eu().listaPendente());
    if (alvo == u"conversa"_s)
        QCOMPARE(arrayDe(lerArquivo(arquivo)).size(), 2);
    else
        QCOMPARE(arrayDe(lerArquivo(arquivo))[0].toObject().value(u"nome"_s).toString(),
                 u"Loja de roupas e sapatos"_s);
    AvisosPendentes::eu().esvaziar();
}

// Stores a conversation with many fields set, checks the exact bytes and the side effects on the
// list, then reads it back.
void TestProjetos::conversaIdaEVoltaPeloDisco() {
    Cena c;
    fixarEm(1800000000);
    auto p = aguardar(Projetos::eu().adotar(u"c"_s, c.amb.raiz()));
    Mensagem u;
    u.texto = u"faz um site"_s;
    u.criado = 1;
    // Set only to show that it is not stored: the key is missing in the expected bytes and the
    // flag reads back as false.
    u.naFila = true;
    Mensagem ia;
    ia.papel = u"ia"_s;
    ia.texto = u"pronto"_s;
    ia.criado = 2;
    ia.erro = u"interrompido"_s;
    ia.anexos = {u"a.png"_s};
    ia.pedidoProjeto = u"um jogo"_s;
    // The first five values reach the file. The last three, 3, 1 and true, belong to the running
    // turn and are not written, so `mais` reads back as 0.
    ia.passos = {Passo{TipoPasso::escrevendo, u"x"_s, u"src/x.ts"_s, true, u"t1"_s, 3, 1, true}};
    p->mensagens = {u, ia};
    // The clock moves on by 500 s after the adoption, so `atualizado` shows that storing a
    // conversation also updates the project.
    fixarEm(1800000500);
    QSignalSpy mudou(&Projetos::eu(), &Projetos::mudou);
    aguardar(Projetos::eu().gravarConversa(p));
    // Two files are written, the conversation and the list, but listeners hear of it once.
    QCOMPARE(mudou.size(), 1);
    QCOMPARE(p->atualizado, 1800000500);
    QCOMPARE(arrayDe(lerArquivo(c.lista()))[0].toObject().value(u"atualizado"_s).toInteger(),
             1800000500);
    // Compact, the keys of a message and of a step in the file's fixed order; live-only
    // fields stay out.
    const QString arquivo = c.amb.suporte() + u"/projetos/"_s + p->id + u"/conversa.json"_s;
    QCOMPARE(lerArquivo(arquivo),
             QByteArray(R"([{"papel":"usuario","texto":"faz um site","criado":1},)"
                        R"({"papel":"ia","texto":"pronto","criado":2,"erro":"interrompido",)"
                        R"("anexos":["a.png"],"pedido_projeto":"um jogo","passos":[)"
                        R"({"tipo":"escrevendo","texto":"x","arquivo":"src/x.ts","ok":true,)"
                        R"("ferramenta":"t1"}]}])"));

    // Emptied first, so the messages found below can only have come from the file.
    p->mensagens.clear();
    aguardar(Projetos::eu().carregarConversa(p));
    QCOMPARE(mudou.size(), 1); // loading does not notify
    QCOMPARE(p->mensagens.size(), 2);
    QCOMPARE(p->mensagens[0].naFila, false);
    QCOMPARE(p->mensagens[1].passos[0].mais, 0);
    QCOMPARE(p->mensagens[1].passos[0].arquivo, std::optional<QString>(u"src/x.ts"_s));

    // A project without a stored conversation reads as empty (and gets its folder).
    auto novo = aguardar(Projetos::eu().adotar(u"n"_s, c.amb.raiz()));
    // A message that was never stored: loading must replace it with the empty result instead of
    // leaving it in place.
    novo->mensagens = {u};
    aguardar(Projetos::eu().carregarConversa(novo));
    QVERIFY(novo->mensagens.isEmpty());
    QVERIFY(QFileInfo(Projetos::pastaDosDados(novo->id)).isDir());
}

// Each row is the content of a conversation file and whether it counts as unreadable. Unlike the
// project list, a conversation is read whole or not at all.
void TestProjetos::conversaIlegivelGuardadaAoLer_data() {
    QTest::addColumn<QByteArray>("conteudo");
    QTest::addColumn<bool>("ilegivel");
    QByteArray quarenta = "[";
    for (int i = 1; i <= 40; ++i)
        quarenta += QStringLiteral(R"({"papel":"usuario","texto":"pedido %1","criado":%1},)")
                        .arg(i)
                        .toUtf8();
    // Message 41 has text in `criado`. That one wrong type makes the file unreadable, although the
    // 40 messages before it are fine.
    quarenta += R"({"papel":"ia","texto":"b","criado":"41"}])";
    QTest::newRow("um tipo errado entre 40") << quarenta << true;
    QTest::newRow("cortada no meio")
        << QByteArray(R"([{"papel":"usuario","texto":"faz um si)") << true;
    QTest::newRow("objeto em vez de lista") << QByteArray(R"({"papel":"usuario"})") << true;
    // Types are checked inside the steps too: `ok` holds text where true or false is needed.
    QTest::newRow("passo com tipo errado")
        << QByteArray(R"([{"criado":1,"passos":[{"ok":"sim"}]}])") << true;
    QTest::newRow("bytes soltos") << QByteArray("\xff\xfe[[") << true;
    // Blank is an empty conversation, nothing to keep.
    QTest::newRow("em branco") << QByteArray(" \n") << false;
}

// A conversation file that cannot be read opens as an empty conversation, is moved aside as it
// was when it is read, and the person is told where: nothing done next can overwrite it.
void TestProjetos::conversaIlegivelGuardadaAoLer() {
    QFETCH(QByteArray, conteudo);
    QFETCH(bool, ilegivel);
    Cena c;
    auto p = aguardar(Projetos::eu().adotar(u"Loja"_s, c.amb.raiz()));
    const QString pasta = Projetos::pastaDosDados(p->id);
    const QString arquivo = pasta + u"/conversa.json"_s;
    // Written behind the program's back, so nothing in memory knows of this content when the load
    // begins.
    escreverArquivo(arquivo, conteudo);
    AvisosPendentes::eu().esvaziar();
    // Stands for whatever the project held before; an unreadable file must not leave it in place
    // as if it had been read.
    Mensagem antiga;
    antiga.texto = u"da memória"_s;
    p->mensagens = {antiga};

    aguardar(Projetos::eu().carregarConversa(p));
    QVERIFY(p->mensagens.isEmpty());
    const QStringList guardados = c.asides(pasta);
    if (!ilegivel) {
        QCOMPARE(guardados, QStringList());
        // Blank content is not moved: the file stays where it was and nobody is told.
        QCOMPARE(lerArquivo(arquivo), conteudo);
        QCOMPARE(AvisosPendentes::eu().fila().size(), 0);
        return;
    }
    // Set aside byte for byte before anything was written, and told as an error.
    QCOMPARE(guardados.size(), 1);
    const QString copia = pasta + u'/' + guardados[0];
    QCOMPARE(lerArquivo(copia), conteudo);
    // Moved, not copied: the original name is free, and the next write creates a new file there.
    QVERIFY(!QFile::exists(arquivo));
    QCOMPARE(AvisosPendentes::eu().fila().size(), 1);
    const AvisoPendente aviso = AvisosPendentes::eu().fila().constFirst();
    QCOMPARE(aviso.chave, u"aviso_conversa_ilegivel"_s);
    QCOMPARE(aviso.valores, (QMap<QString, QString>{{u"copia"_s, copia}, {u"nome"_s, u"Loja"_s}}));
    QVERIFY(aviso.erro);
    // The text shown to the person must contain the full path of the copy, or they could not find
    // it.
    QVERIFY(T::x(aviso.chave, aviso.valores).contains(copia));

    // The person goes on: new messages are a new conversation, the copy stays as it was, and
    // opening it again tells nothing more.
    Mensagem nova;
    nova.texto = u"nova"_s;
    p->mensagens = {nova};
    aguardar(Projetos::eu().gravarConversa(p));
    // A second write in a row shows that the unreadable file was dealt with once; neither write
    // may make another copy.
    aguardar(Projetos::eu().gravarConversa(p));
    aguardar(Projetos::eu().carregarConversa(p));
    QCOMPARE(p->mensagens.size(), 1);
    QCOMPARE(c.asides(pasta), guardados);
    QCOMPARE(lerArquivo(copia), conteudo);
    QCOMPARE(AvisosPendentes::eu().fila().size(), 1);
    AvisosPendentes::eu().esvaziar();
}

// Opening a folder gives the project that already has it, or registers a new local one. Folders
// are compared after cleaning the path, so different spellings lead to the same project.
void TestProjetos::abrirPastaReaproveita() {
    Cena c;
    const QString pasta = c.amb.raiz() + u"/meu-flutter"_s;
    escreverArquivo(pasta + u"/pubspec.yaml"_s, "name: x\n");
    // The trailing slash must go before the name is taken from the last part of the path. The
    // pubspec.yaml in the folder makes the type flutter.
    auto p = aguardar(Projetos::eu().abrirPasta(pasta + u"/"_s));
    QCOMPARE(p->nome, u"meu-flutter"_s);
    QCOMPARE(p->pasta, pasta);
    QCOMPARE(p->tipo, TipoProjeto::flutter);
    QVERIFY(p->soLocal);
    QVERIFY(!p->idSite);
    QSignalSpy mudou(&Projetos::eu(), &Projetos::mudou);
    // "/x/../meu-flutter" cleans to the folder opened above, even though "x" does not exist. The
    // same object comes back and, as nothing changed, no signal is sent.
    auto q = aguardar(Projetos::eu().abrirPasta(c.amb.raiz() + u"/x/../meu-flutter"_s));
    QCOMPARE(q, p);
    QCOMPARE(mudou.size(), 0);
    QCOMPARE(Projetos::eu().lista().size(), 1);
    // The root has no last part to serve as a name, so the whole path is used.
    auto raiz = aguardar(Projetos::eu().abrirPasta(u"/"_s));
    QCOMPARE(raiz->nome, u"/"_s);
}

// The assistant is a single project, while its conversations are separate projects that share its
// folder.
void TestProjetos::assistenteENovasConversas() {
    Cena c;
    // A local date and time, because the titles below show the hour and minute as "09:05". The
    // seconds since the epoch depend on the time zone, so `s` is read from the clock instead of
    // written out.
    Relogio::fixar(QDateTime(QDate(2025, 12, 15), QTime(9, 5, 30)));
    const qint64 s = Relogio::epochS();
    auto a = aguardar(Projetos::eu().assistente());
    QCOMPARE(a->id, u"pj%1_assistente"_s.arg(s));
    QCOMPARE(a->nome, u"Assistente"_s);
    QCOMPARE(a->pasta, c.trabalho() + u"/assistente"_s);
    QVERIFY(QFileInfo(a->pasta).isDir());
    QCOMPARE(a->tipo, TipoProjeto::pessoal);
    QVERIFY(a->soLocal);
    QCOMPARE(aguardar(Projetos::eu().assistente()), a);

    // A blank title falls back to "Conversa". The assistant is the one project in the list, so
    // this conversation gets number 2.
    auto conversa = aguardar(Projetos::eu().novaConversaDoAssistente(u"   "_s));
    QCOMPARE(conversa->nome, u"Conversa · 09:05"_s);
    QCOMPARE(conversa->id, u"pj%1_c2"_s.arg(s));
    QCOMPARE(conversa->pasta, a->pasta);
    QCOMPARE(conversa->tipo, TipoProjeto::pessoal);
    QVERIFY(conversa->soLocal);
    auto painel = aguardar(Projetos::eu().novaConversaDoAssistente(u" Painel do Chrome "_s));
    QCOMPARE(painel->nome, u"Painel do Chrome · 09:05"_s);
    QCOMPARE(painel->id, u"pj%1_c3"_s.arg(s));
    QCOMPARE(Projetos::eu().lista().size(), 3);
    // The assistant is still found among its conversations (they do not end in _assistente).
    QCOMPARE(aguardar(Projetos::eu().assistente()), a);
}

// A project already registered on the assistant's folder becomes the assistant instead of getting
// a twin. It is recognised by its cleaned path, since its id lacks the assistant's ending.
void TestProjetos::assistenteAdotaAPastaExistente() {
    Cena c;
    auto p = aguardar(Projetos::eu().adotar(u"meu"_s, c.trabalho() + u"/./assistente"_s));
    QCOMPARE(p->tipo, TipoProjeto::outro);
    QSignalSpy mudou(&Projetos::eu(), &Projetos::mudou);
    auto a = aguardar(Projetos::eu().assistente());
    QCOMPARE(a, p);
    // Adoption had detected "outro"; taking the project over changes the type, which is why one
    // signal and one write to the list follow.
    QCOMPARE(a->tipo, TipoProjeto::pessoal);
    QCOMPARE(mudou.size(), 1);
    QCOMPARE(arrayDe(lerArquivo(c.lista()))[0].toObject().value(u"tipo"_s).toString(),
             u"pessoal"_s);
    // A pessoal project is never detected again.
    escreverArquivo(a->pasta + u"/package.json"_s, "{}");
    QCOMPARE(Projetos::eu().tipoAtual(*a), TipoProjeto::pessoal);
}

// One row for each way a project can come into being, with the record it must leave in the list.
void TestProjetos::registroNovoDeCadaCaminho_data() {
    QTest::addColumn<QString>("caminho");
    // The record as written, without "pasta"; %1 is the fixed second, %2 the one after.
    QTest::addColumn<QByteArray>("esperado");
    QTest::newRow("criar") << u"criar"_s
                           << QByteArray(R"({"id":"pj%1_1","nome":"Loja","criado":%1,)"
                                         R"("atualizado":%1,"tipo":"web","id_site":5,)"
                                         R"("subdominio":"loja"})");
    QTest::newRow("adotar") << u"adotar"_s
                            << QByteArray(R"({"id":"pj%1_1","nome":"Meu","criado":%1,)"
                                          R"("atualizado":%1,"tipo":"flutter"})");
    QTest::newRow("abrir pasta") << u"abrirPasta"_s
                                 << QByteArray(
                                        R"({"id":"pj%1_1","nome":"solta","criado":%1,)"
                                        R"("atualizado":%1,"tipo":"outro","so_local":true})");
    QTest::newRow("assistente") << u"assistente"_s
                                << QByteArray(
                                       R"({"id":"pj%1_assistente","nome":"Assistente","criado":%1,)"
                                       R"("atualizado":%1,"tipo":"pessoal","so_local":true})");
    // Data left behind under the id: the form has no counter, so the second moves on.
    QTest::newRow("assistente com id tomado")
        << u"assistenteTomado"_s
        << QByteArray(R"({"id":"pj%2_assistente","nome":"Assistente","criado":%1,)"
                      R"("atualizado":%1,"tipo":"pessoal","so_local":true})");
    // The number is 2 because the assistant is created first and takes the first place in the
    // list.
    QTest::newRow("conversa do assistente")
        << u"conversa"_s
        << QByteArray(R"({"id":"pj%1_c2","nome":"Oi · 09:05","criado":%1,)"
                      R"("atualizado":%1,"tipo":"pessoal","so_local":true})");
}

void TestProjetos::registroNovoDeCadaCaminho() {
    QFETCH(QString, caminho);
    QFETCH(QByteArray, esperado);
    Cena c;
    Relogio::fixar(QDateTime(QDate(2025, 12, 15), QTime(9, 5, 30)));
    const qint64 s = Relogio::epochS();
    ProjetoLocalPtr p;
    if (caminho == u"criar"_s) {
        p = aguardar(Projetos::eu().criar(u"Loja"_s, 5, u"loja"_s));
    } else if (caminho == u"adotar"_s) {
        escreverArquivo(c.amb.raiz() + u"/meu/pubspec.yaml"_s, "name: x\n");
        p = aguardar(Projetos::eu().adotar(u"Meu"_s, c.amb.raiz() + u"/meu"_s));
    } else if (caminho == u"abrirPasta"_s) {
        p = aguardar(Projetos::eu().abrirPasta(c.amb.raiz() + u"/solta"_s));
    } else if (caminho == u"assistente"_s) {
        p = aguardar(Projetos::eu().assistente());
    } else if (caminho == u"assistenteTomado"_s) {
        // Only the data folder is made, with no entry in the list. That alone marks the id as
        // taken, so the assistant's id must use the next second while `criado` stays at the fixed
        // one.
        QVERIFY(QDir().mkpath(Projetos::pastaDosDados(u"pj%1_assistente"_s.arg(s))));
        p = aguardar(Projetos::eu().assistente());
    } else {
        p = aguardar(Projetos::eu().novaConversaDoAssistente(u"Oi"_s));
    }
    QVERIFY(p);
    // New records go to the end of the file, so the last one is right even for the conversation,
    // which adds the assistant before itself.
    QJsonObject gravado = arrayDe(lerArquivo(c.lista())).last().toObject();
    // The folder differs on each run, so it is taken out and checked here; the rest can then be
    // compared with a fixed text.
    QCOMPARE(gravado.take(u"pasta"_s).toString(), p->pasta);
    // The first `arg` fills each %1 with the fixed second and the next fills %2 with the second
    // after it. Rows without %2 come through the second call unchanged.
    QCOMPARE(
        gravado,
        QJsonDocument::fromJson(QString::fromUtf8(esperado).arg(s).arg(s + 1).toUtf8()).object());
    QCOMPARE(p->paraJson().value(u"id"_s), gravado.value(u"id"_s));
    QVERIFY(p->mensagens.isEmpty());
}

// A project adopted with an empty folder is "outro" until something recognisable appears in it.
// Asking for the type then looks again, and stores what it finds.
void TestProjetos::tipoAtualDetectaDeNovo() {
    Cena c;
    const QString pasta = c.amb.raiz() + u"/vazio"_s;
    QDir().mkpath(pasta);
    auto p = aguardar(Projetos::eu().adotar(u"v"_s, pasta));
    QCOMPARE(Projetos::eu().tipoAtual(*p), TipoProjeto::outro);
    escreverArquivo(pasta + u"/package.json"_s, "{}");
    QSignalSpy mudou(&Projetos::eu(), &Projetos::mudou);
    QCOMPARE(Projetos::eu().tipoAtual(*p), TipoProjeto::web);
    QCOMPARE(p->tipo, TipoProjeto::web);
    QCOMPARE(mudou.size(), 0); // stored without notifying
    QCOMPARE(arrayDe(lerArquivo(c.lista()))[0].toObject().value(u"tipo"_s).toString(), u"web"_s);
    // With both files present pubspec.yaml wins over package.json, yet the project keeps the type
    // already found.
    escreverArquivo(pasta + u"/pubspec.yaml"_s, "");
    QCOMPARE(Projetos::detectarTipo(pasta), TipoProjeto::flutter);
    QCOMPARE(Projetos::eu().tipoAtual(*p), TipoProjeto::web); // only outro is detected again
}

// Two orders exist side by side: `lista()` gives the latest updated project first, while the file
// stays in order of addition. Renaming `a` moves it to the front of the one and leaves it first in
// the other.
void TestProjetos::renomearEOrdemDaLista() {
    Cena c;
    fixarEm(100);
    auto a = aguardar(Projetos::eu().adotar(u"A"_s, c.amb.raiz()));
    fixarEm(200);
    auto b = aguardar(Projetos::eu().adotar(u"B"_s, c.amb.raiz()));
    QCOMPARE(Projetos::eu().lista().first(), b);
    fixarEm(300);
    aguardar(Projetos::eu().renomear(a, u"  Novo nome \n"_s));
    QCOMPARE(a->nome, u"Novo nome"_s);
    QCOMPARE(a->atualizado, 300);
    QCOMPARE(Projetos::eu().lista().first(), a);
    fixarEm(400);
    // A blank name leaves the old one in place, but the call still counts as an update and moves
    // `atualizado` to 400.
    aguardar(Projetos::eu().renomear(b, u"   "_s));
    QCOMPARE(b->nome, u"B"_s);
    QCOMPARE(b->atualizado, 400);
    // The file keeps the order of addition.
    QCOMPARE(arrayDe(lerArquivo(c.lista()))[0].toObject().value(u"nome"_s).toString(),
             u"Novo nome"_s);
}

// The default work folder is created when it is asked for, while a chosen one is not.
void TestProjetos::trocarPastaTrabalho() {
    Cena c;
    QCOMPARE(aguardar(Projetos::eu().pastaTrabalho()), c.trabalho());
    QVERIFY(QFileInfo(c.trabalho()).isDir());
    const QString outra = c.amb.raiz() + u"/outra/ainda-nao"_s;
    QSignalSpy mudou(&Projetos::eu(), &Projetos::mudou);
    aguardar(Projetos::eu().trocarPastaTrabalho(outra));
    QCOMPARE(mudou.size(), 1);
    QCOMPARE(aguardar(Projetos::eu().pastaTrabalho()), outra);
    QVERIFY(!QFileInfo::exists(outra)); // returned as set, not created
    // Creating a project makes the missing folders on the way, so a chosen work folder need not
    // exist beforehand.
    auto p = aguardar(Projetos::eu().criar(u"Nova"_s));
    QCOMPARE(p->pasta, outra + u"/nova"_s);
    // Empty text drops the choice and brings back the default folder.
    aguardar(Projetos::eu().trocarPastaTrabalho(u""_s));
    QCOMPARE(aguardar(Projetos::eu().pastaTrabalho()), c.trabalho());
}

// The "public" folder is made only for a project tied to a site; without `idSite` the call leaves
// the disk alone.
void TestProjetos::garantirPastaCapa() {
    Cena c;
    ProjetoLocal p;
    p.pasta = c.amb.raiz() + u"/capa"_s;
    Projetos::garantirPastaCapa(p);
    QVERIFY(!QFileInfo::exists(p.pasta + u"/public"_s));
    p.idSite = 9;
    Projetos::garantirPastaCapa(p);
    QVERIFY(QFileInfo(p.pasta + u"/public"_s).isDir());
}

// Lists a folder with more files than the limit, then the same folder below it. Library and
// attachment folders, .git and links have to be left out in both.
void TestProjetos::arquivosLimitadosEOrdenados() {
    Cena c;
    const QString pasta = c.amb.raiz() + u"/grande"_s;
    // Numbers padded to four digits make the order by text equal to the order by number, so the
    // last file listed can be foretold.
    for (int i = 0; i < 5000; ++i)
        escreverArquivo(pasta + u"/muitos/f%1.txt"_s.arg(i, 4, 10, QLatin1Char('0')), "x");
    escreverArquivo(pasta + u"/A.txt"_s, "abc");
    escreverArquivo(pasta + u"/b/c.txt"_s, "12345");
    escreverArquivo(pasta + u"/node_modules/react/index.js"_s, "x");
    escreverArquivo(pasta + u"/src/node_modules"_s, "a file of that name is skipped too");
    escreverArquivo(pasta + u"/.anexos/estilo.css"_s, "x");
    escreverArquivo(pasta + u"/.git/HEAD"_s, "x");
    escreverArquivo(pasta + u"/.gitignore"_s, "dist");
    escreverArquivo(c.amb.raiz() + u"/fora/segredo.txt"_s, "x");
    // One link to a folder outside and one to a file inside: neither is followed or listed, so
    // "segredo.txt" cannot turn up.
    QVERIFY(QFile::link(c.amb.raiz() + u"/fora"_s, pasta + u"/link-pasta"_s));
    QVERIFY(QFile::link(pasta + u"/A.txt"_s, pasta + u"/link-arquivo.txt"_s));

    auto p = aguardar(Projetos::eu().adotar(u"g"_s, pasta));
    const auto r = aguardar(Projetos::eu().arquivos(p));
    QCOMPARE(r.size(), 4000);
    QCOMPARE(r[0], (ArquivoDoProjeto{u"b/c.txt"_s, 5}));
    QCOMPARE(r[1].caminho, u"muitos/f0000.txt"_s);
    // Folders come before files, so b/c.txt takes the first of the 4000 places and f0000 to f3998
    // take the other 3999. The files at the top level no longer fit.
    QCOMPARE(r.last().caminho, u"muitos/f3998.txt"_s);
    for (const auto& a : r) {
        QVERIFY2(!a.caminho.contains(u"node_modules"_s) && !a.caminho.contains(u".anexos"_s) &&
                     !a.caminho.startsWith(u"link-"_s) && !a.caminho.startsWith(u".git/"_s),
                 qPrintable(a.caminho));
    }

    // Below the limit the files after the folders show too, sorted without case.
    QDir(pasta + u"/muitos"_s).removeRecursively();
    const auto pequeno = Projetos::listarArquivos(pasta);
    QStringList caminhos;
    for (const auto& a : pequeno)
        caminhos << a.caminho;
    QCOMPARE(caminhos, (QStringList{u"b/c.txt"_s, u".gitignore"_s, u"A.txt"_s}));
    QCOMPARE(pequeno[2].tamanho, 3);

    // A folder that has vanished gives an empty list instead of an error.
    p->pasta = c.amb.raiz() + u"/sumiu"_s;
    QVERIFY(aguardar(Projetos::eu().arquivos(p)).isEmpty());
}

// The install runs only when there is a package.json and no node_modules; the four rows cover each
// combination.
void TestProjetos::instalarBibliotecasComNpmFalso_data() {
    QTest::addColumn<bool>("comPackageJson");
    QTest::addColumn<bool>("comNodeModules");
    QTest::addColumn<bool>("roda");
    QTest::newRow("sem package.json") << false << false << false;
    QTest::newRow("sem package.json, com node_modules") << false << true << false;
    QTest::newRow("package.json e node_modules") << true << true << false;
    QTest::newRow("package.json sem node_modules") << true << false << true;
}

void TestProjetos::instalarBibliotecasComNpmFalso() {
    QFETCH(bool, comPackageJson);
    QFETCH(bool, comNodeModules);
    QFETCH(bool, roda);
    Cena c;
    QVERIFY(m_bin.isValid());
    const QString registro = m_bin.path() + u"/npm-args.txt"_s;
    // The folder of the fake npm is shared by the rows, so lines recorded by an earlier one must
    // go before counting.
    QFile::remove(registro);
    escreverArquivo(m_bin.path() + u"/npm"_s,
                    "#!/bin/sh\necho \"$PWD|$*\" >> '" + registro.toUtf8() + "'\n", true);
    // Searched first; caminhoDe keeps what it found for the whole process.
    Ambiente::caminhosExtras.prepend(m_bin.path());

    auto p = aguardar(Projetos::eu().criar(u"Instala"_s));
    if (!comPackageJson)
        QVERIFY(QFile::remove(p->pasta + u"/package.json"_s));
    if (comNodeModules)
        QVERIFY(QDir().mkpath(p->pasta + u"/node_modules"_s));
    // The template brings this file along. It is removed so that finding it at the end would mean
    // that the run had created it.
    QFile::remove(p->pasta + u"/package-lock.json"_s);

    ProcessoVivoPtr proc = aguardar(Projetos::eu().instalarBibliotecas(p));
    // The list of extra paths belongs to the whole process. It is restored before the checks on
    // the result, because a failing QCOMPARE returns at once.
    Ambiente::caminhosExtras.removeAll(m_bin.path());
    QCOMPARE(bool(proc), roda);
    if (roda) {
        QCOMPARE(proc->rotulo(), u"instalando bibliotecas"_s);
        QCOMPARE(aguardar(proc->saida()), 0);
        QCOMPARE(QString::fromUtf8(lerArquivo(registro)).trimmed(),
                 p->pasta + u"|install --no-audit --no-fund"_s);
        // The fake npm leaves no node_modules, so the test makes the folder to reach the state
        // that stops a second install.
        QDir().mkpath(p->pasta + u"/node_modules"_s);
        QVERIFY(!aguardar(Projetos::eu().instalarBibliotecas(p))); // once only
    }
    // Nothing else ran npm, and nothing was left in the folder by it.
    QCOMPARE(QString::fromUtf8(lerArquivo(registro)).count(u'\n'), roda ? 1 : 0);
    QCOMPARE(QFileInfo::exists(p->pasta + u"/package-lock.json"_s), false);
}

// Runs the tests under a QCoreApplication, without the GUI classes, so no display is needed.
QTEST_GUILESS_MAIN(TestProjetos)
#include "test_projetos.moc"
