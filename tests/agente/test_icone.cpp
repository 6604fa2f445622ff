// ctest-labels: qualidade motor
// The app's icon, cover and description: what a project still needs, what its page says, the
// tags its pages get (against golden files), and the engine's side with the fake service's
// model and a stand-in node that prints what the preview script would.
#include "agente/icone_do_app.h"
#include "agente/motor/base_do_motor.h"
#include "agente/motor/depois/icone_e_capa.h"
#include "agente/motor/partida.h"
#include "agente/motor/turno/intervencoes.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "caminhos_de_teste.h"
#include "dados/projetos.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/cofre.h"
#include "nucleo/config_remota.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/motor_da_imagem.h"
#include "support/processos_teste.h"
#include "support/zip_teste.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// Registers the type with Qt's meta-object system, because respostasDoModelo_data() stores
// RespostaModelo values in a test column and QFETCH reads them back through QVariant.
Q_DECLARE_METATYPE(RespostaModelo)

namespace {

// Ends with a slash, so the cases append bare names: dados + "sem_tags" + ".html" is an input page
// and dados + "so_link" + ".esperado.html" a golden result.
const QString dados = QStringLiteral(TOLVENDO_TESTS_DIR "/agente/dados/icone/");
// Read from the source tree rather than from a copy among the test data, so the cases follow the
// file that the template really carries.
const QString faviconDoMolde =
    QStringLiteral(TOLVENDO_SOURCE_DIR "/assets/molde/public/favicon.png");
// Used both to count the requests that reached the service and to mount the silent route of
// cancelarDuranteADescricao(), so the two cannot drift apart.
const QString caminhoDoChat = u"/api/openai/v1/chat/completions"_s;

// Appends its arguments to "<script>.args" (each call ended by a line "--fim--"), prints the
// script, and when the script holds a line "dormir" leaves a sleeping child (its pid in
// "<script>.neto") and waits for it.
constexpr auto nodeFalso = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
{ printf '%s\n' "$@"; echo --fim--; } >> "$1.args"
cat "$1"
if grep -q '^dormir' "$1"; then
  sleep 60 &
  echo $! > "$1.neto"
  wait
fi
)sh";

// The title is broken over lines and indented on purpose: textoDoUsuario() expects plain "Gotas",
// which holds only if the surrounding white space is trimmed.
const QString paginaDoApp = uR"(<!doctype html>
<html>
  <head>
    <title>
      Gotas
    </title>
    <meta name="description" content="Lembra de beber água" />
  </head>
  <body></body>
</html>
)"_s;

// The spaces around "a water drop" are deliberate, since the trail and the prompts are expected to
// show it trimmed. "frase" is worded differently from the page's meta description, so a test can
// tell which of the two texts reached the script.
const QJsonObject descricaoPadrao{{u"simbolo"_s, u" a water drop "_s},
                                  {u"cor1"_s, u"#1a2b3c"_s},
                                  {u"cor2"_s, u"#4d5e6f"_s},
                                  {u"nome"_s, u"Gotas"_s},
                                  {u"frase"_s, u"Lembra você de beber água."_s},
                                  {u"cena"_s, u"A glass of water on a sunny kitchen table"_s}};

const QByteArray saidaBoa = R"([previa] desenhando
{"arquivos": ["public/icone-512.png", "public/apple-touch-icon.png", "public/favicon.png"], "kb": 42, "destinos": ["public/capa.jpg"]}
)";

QString compacto(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Keeps just the quality steps, in transcript order, so the cases can compare the whole list for
// equality without being upset by steps of other types.
QStringList passosDe(const BaseDoMotor& motor) {
    QStringList r;
    for (const Passo& p : motor.transcricao().passos())
        if (p.tipo == TipoPasso::qualidade)
            r << p.texto;
    return r;
}

// The lines of the icon and cover work in the trail.
QStringList linhasDaObra(const BaseDoMotor& motor) {
    QStringList r;
    for (const QString& l : motor.trilha())
        if (l.startsWith(u"ícone:"_s) || l.startsWith(u"capa:"_s) || l.startsWith(u"imagem:"_s))
            r << l;
    return r;
}

// Text for failure messages only: it joins the steps with the full trail, including the lines that
// linhasDaObra() filters out, which often tell why a step went another way.
QString estado(const BaseDoMotor& motor) {
    return u"steps: "_s + passosDe(motor).join(u", "_s) + u"\ntrail:\n"_s +
           motor.trilha().join(u'\n');
}

// Put in place of costuras().acharPrograma to act as a machine where no program is found, Node
// included.
QCoro::Task<std::optional<QString>> semPrograma(QString) {
    co_return std::nullopt;
}

// Put in place of costuras().instalarPonte, so that this step ends at once with an empty list and
// does none of its real work during the tests.
QCoro::Task<QStringList> jaInstalada() {
    co_return QStringList{};
}

// A product project of the web template (build script, its favicon, a page with a title and
// a description), a key in the vault, image generation on, the fake service (with the fake
// model mounted unless told) and a stand-in node.
struct Bancada {
    // The order of the members matters. "projeto" and "node" are built from amb.raiz(), so "amb"
    // must come before them, and "modelo" is built on "servico", so it is declared after it and
    // destroyed before it.
    AmbienteTeste amb;
    ServicoFalso servico;
    // Stays empty for Bancada(false). Such a case must mount its own chat route and count with
    // pedidosAoChat(), as dereferencing this would be undefined behaviour.
    std::optional<ModeloFalso> modelo;
    QString projeto = amb.raiz() + u"/app"_s;
    QString node = amb.raiz() + u"/bin/node"_s;

    explicit Bancada(bool comModelo = true) {
        servico.usarComoServico();
        if (comModelo) {
            modelo.emplace(servico);
            modelo->definirPadrao(RespostaModelo::deTexto(compacto(descricaoPadrao)));
        }
        // The "build" script is what makes the project count as a web one; comCapaNadaAparece()
        // replaces this file with one that has only "dev" and then nothing is attempted.
        escreverArquivo(projeto + u"/package.json"_s, R"({"scripts": {"build": "vite build"}})");
        // The template's own bytes mean "no icon made yet". With any other readable favicon,
        // fazerIcone() would stop before it asked the model.
        escreverArquivo(projeto + u"/public/favicon.png"_s, lerArquivo(faviconDoMolde));
        escreverArquivo(projeto + u"/index.html"_s, paginaDoApp.toUtf8());
        escreverArquivo(node, nodeFalso, true);
        // Copied and captured by value: the lambda is stored in costuras(), outside this object,
        // and must not refer back to a Bancada that may be gone when it is called.
        const QString n = node;
        costuras().acharPrograma = [n](QString nome) -> QCoro::Task<std::optional<QString>> {
            co_return nome == u"node"_s ? std::optional(n) : std::nullopt;
        };
        costuras().instalarPonte = jaInstalada;
        aguardar(Cofre::gravar(u"chave_proxy"_s, u"tv_chave-de-teste"_s));
        gerarImagem(true);
    }
    // The remote configuration is shared by the whole process, so it goes back to its defaults
    // here; otherwise the image switch would leak into the next case. The body runs before the
    // members are destroyed, so "amb" still exists while it writes.
    ~Bancada() { aguardar(ConfigRemota::gravar(ConfigRemota())); }

    // Writes a configuration built from this one switch alone, replacing whatever was stored.
    // Calling it again after the constructor, as semGeracaoOuSemChave() does, therefore overrides
    // the value set there.
    void gerarImagem(bool ativo) {
        aguardar(ConfigRemota::gravar(
            ConfigRemota::doJson({{u"gerar_imagem"_s, QJsonObject{{u"ativo"_s, ativo}}}})));
    }
    // The configuration folder written with the stand-in script printing `saida`; its path.
    QString script(MotorDaImagem& motor, const QByteArray& saida) {
        aguardar(motor.partida.escreverConfig(u"tv_chave-de-teste"_s));
        const QString s = *motor.partida.pastaConfig() + u"/previa-mcp.mjs"_s;
        escreverArquivo(s, saida);
        return s;
    }
    // The argument lists the stand-in node was run with, one per run.
    static QList<QStringList> chamadas(const QString& script) {
        // The file "s\n--capa\n--fim--\n" gives {{"s", "--capa"}}: the text is cut at each end
        // marker, then at line breaks. Empty parts are dropped, so an empty argument would vanish,
        // and an argument with a line break would show as two. With no recorded run the list is
        // empty, which is how cases check that the script was never started.
        QList<QStringList> r;
        const QString texto = QString::fromUtf8(lerArquivo(script + u".args"_s));
        for (const QString& bloco : texto.split(u"--fim--\n"_s, Qt::SkipEmptyParts))
            r << bloco.split(u'\n', Qt::SkipEmptyParts);
        return r;
    }
    // Counted at the service and not at the fake model, so it also works with Bancada(false) and
    // for requests that never get an answer.
    qsizetype pedidosAoChat() const { return servico.pedidosPara(caminhoDoChat).size(); }
};

// Written out in full rather than taken from the engine, so any change to the wording sent to the
// model shows up here and must be made in both places.
const QString sistemaEsperado =
    uR"(You design app icons. Given an app, reply with JSON only: {"simbolo": "<English, 3-12 words: ONE simple, recognisable object or glyph that stands for the app, no text, no letters>", "cor1": "#rrggbb", "cor2": "#rrggbb", "nome": "<the app name, as the app shows it>", "frase": "<one short sentence in the app's language saying what it does, max 90 characters>", "cena": "<English, 20-45 words: a cover picture that best represents this app for its owner — the real-world subject it serves (the salon chair and tools, the bakery counter with fresh bread, the gym floor), a concrete scene, not a phone or screen mockup, no people's faces in close-up, and nothing that carries writing: no signs, menus, boards, labels, papers, charts or numbers>"}. cor1/cor2 are the background gradient: vivid, modern, harmonious with the app's look (use its brand colours if the request names them), with good contrast against a white or light glyph.)"_s;

} // namespace

// The project cases call the free functions on a folder of their own; the engine cases go through
// Bancada and MotorDaImagem. Qt Test runs each slot once for every row of the slot with the same
// name plus "_data". Seams, vault, remote configuration and the project list are process-wide, so
// a case that changes them must leave them in a state the next one can start from.
class TestIcone : public QObject {
    Q_OBJECT
private slots:
    // A killed tree is taken down in the background: let it finish before the next case, and
    // before the end, so no task is left suspended.
    void cleanup() { QVERIFY(aguardar(aguardarSoltos(10s))); }
    // The project side.
    void faviconDoMoldeConfere();
    void precisaDeIcone_data();
    void precisaDeIcone();
    void precisaDeCapa();
    void cabecaDoApp_data();
    void cabecaDoApp();
    void tagsNaPagina_data();
    void tagsNaPagina();
    void paginaCompletaNaoEReescrita();
    void paginaSemFimDaCabeca();
    void paginaPorLinkFicaComoEsta_data();
    void paginaPorLinkFicaComoEsta();

    // The engine's side.
    void iconeECapaDeUmaDescricao();
    void textoDoUsuario_data();
    void textoDoUsuario();
    void respostasDoModelo_data();
    void respostasDoModelo();
    void semGeracaoOuSemChave_data();
    void semGeracaoOuSemChave();
    void cancelarDuranteADescricao();
    void semPastaScriptOuNode_data();
    void semPastaScriptOuNode();
    void comCapaNadaAparece();
    void linksParaForaFicamIntocados();
    void scriptQueNaoTerminaMorre();
    void projetoAtualComSite();
};

// --- The project side ------------------------------------------------------------------------

void TestIcone::faviconDoMoldeConfere() {
    // The constant is how a project's untouched favicon is recognised. If the template's image
    // changed without it, new projects would look as if they already had an icon of their own, and
    // none would be made.
    QFile f(faviconDoMolde);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex(),
             md5DoFaviconDoMolde.toByteArray());
}

void TestIcone::precisaDeIcone_data() {
    QTest::addColumn<QString>("favicon"); // "molde", "outro", "nenhum", "ilegivel"
    QTest::addColumn<bool>("icone512");
    QTest::addColumn<bool>("precisa");
    QTest::newRow("favicon do molde") << u"molde"_s << false << true;
    QTest::newRow("favicon da pessoa") << u"outro"_s << false << false;
    QTest::newRow("sem favicon") << u"nenhum"_s << false << true;
    // A favicon that exists but cannot be read counts as missing, so the answer is to make one.
    QTest::newRow("favicon ilegível") << u"ilegivel"_s << false << true;
    // An existing icone-512.png settles the matter by itself, even though the favicon beside it is
    // still the template's.
    QTest::newRow("já tem icone-512") << u"molde"_s << true << false;
}

void TestIcone::precisaDeIcone() {
    QFETCH(QString, favicon);
    QFETCH(bool, icone512);
    QFETCH(bool, precisa);
    AmbienteTeste amb;
    const QString publico = amb.raiz() + u"/public"_s;
    QVERIFY(QDir().mkpath(publico));
    // "outro" is the template's file with a single "x" added: the smallest difference is enough
    // for it to count as the person's own. "nenhum" matches no branch and leaves the folder empty.
    if (favicon == u"molde"_s)
        escreverArquivo(publico + u"/favicon.png"_s, lerArquivo(faviconDoMolde));
    else if (favicon == u"outro"_s)
        escreverArquivo(publico + u"/favicon.png"_s, lerArquivo(faviconDoMolde) + "x");
    else if (favicon == u"ilegivel"_s)
        QVERIFY(QDir().mkpath(publico + u"/favicon.png"_s)); // a folder cannot be read as a file
    if (icone512)
        escreverArquivo(publico + u"/icone-512.png"_s, "png");
    // The "::" is needed: inside the class the bare name would find the test slot, which takes no
    // arguments, and not the function under test.
    QCOMPARE(::precisaDeIcone(amb.raiz()), precisa);
}

// The mere presence of public/capa.jpg decides: the three bytes written here are no image, and
// still no cover is needed afterwards.
void TestIcone::precisaDeCapa() {
    AmbienteTeste amb;
    QVERIFY(::precisaDeCapa(amb.raiz()));
    escreverArquivo(amb.raiz() + u"/public/capa.jpg"_s, "jpg");
    QVERIFY(!::precisaDeCapa(amb.raiz()));
}

void TestIcone::cabecaDoApp_data() {
    QTest::addColumn<QString>("pagina"); // "" : no index.html
    QTest::addColumn<QString>("descricao");
    QTest::addColumn<QString>("titulo");
    // Tag names match in any case and with attributes, and the first title wins. White space is
    // trimmed at the ends only, so the inner spaces and the line break stay in the expected value.
    QTest::newRow("título em várias linhas")
        << u"<HEAD><Title lang=pt>\n  Meu   app\n de água\n</TITLE><title>Outro</title>"_s
        << QString() << u"Meu   app\n de água"_s;
    // " APP " is compared after trimming and is reported as no title at all, while the description
    // beside it is still read.
    QTest::newRow("APP conta como vazio")
        << u"<title> APP </title><meta name=\"description\" content=\"Um app\">"_s << u"Um app"_s
        << QString();
    // Covers upper-case names, single quotes and an attribute standing between "name" and
    // "content"; the value is trimmed as well.
    QTest::newRow("descrição entre aspas simples")
        << u"<META NAME='Description' id=x CONTENT=' Conta as gotas '>"_s << u"Conta as gotas"_s
        << QString();
    // The value has to come after the name within the same tag. "primeiro" stands before it, so
    // the search moves on to the second tag and yields "segundo".
    QTest::newRow("conteúdo antes do nome é ignorado")
        << u"<meta content=\"primeiro\" name=\"description\">\n"
           u"<meta name=\"description\" content=\"segundo\">"_s
        << u"segundo"_s << QString();
    QTest::newRow("sem descrição que siga o nome")
        << u"<meta content=\"só este\" name=\"description\"><title>Gotas</title>"_s << QString()
        << u"Gotas"_s;
    QTest::newRow("sem index.html") << QString() << QString() << QString();
}

void TestIcone::cabecaDoApp() {
    QFETCH(QString, pagina);
    QFETCH(QString, descricao);
    QFETCH(QString, titulo);
    AmbienteTeste amb;
    // An empty page stands for no file, so the last row checks that a missing index.html gives two
    // empty strings rather than a failure.
    if (!pagina.isEmpty())
        escreverArquivo(amb.raiz() + u"/index.html"_s, pagina.toUtf8());
    const CabecaDoApp cabeca = ::cabecaDoApp(amb.raiz());
    QCOMPARE(cabeca.descricao, descricao);
    QCOMPARE(cabeca.titulo, titulo);
}

void TestIcone::tagsNaPagina_data() {
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<QString>("cor1");
    QTest::addColumn<QString>("esperado");
    // The mixed-case "#1A2b3c" is accepted as a colour, so both tags are added. "entrada" names
    // the input page and "esperado" the golden file; they differ where the colour is refused.
    QTest::newRow("faltam as duas") << u"sem_tags"_s << u"#1A2b3c"_s << u"sem_tags"_s;
    QTest::newRow("falta só o tema") << u"sem_tema"_s << u"#1A2b3c"_s << u"sem_tema"_s;
    // The colour comes from the model's reply: anything but "#rrggbb" never enters the page.
    QTest::newRow("cor que injeta marcação")
        << u"sem_tags"_s << u"\"><script>alert(1)</script>"_s << u"so_link"_s;
    // The short form "#abc" is refused like any other malformed colour. The link is still added,
    // so a bad colour costs the page only its theme tag.
    QTest::newRow("cor curta") << u"sem_tags"_s << u"#abc"_s << u"so_link"_s;
    QTest::newRow("cor vazia") << u"sem_tags"_s << QString() << u"so_link"_s;
}

void TestIcone::tagsNaPagina() {
    QFETCH(QString, entrada);
    QFETCH(QString, cor1);
    QFETCH(QString, esperado);
    AmbienteTeste amb;
    const QString pagina = amb.raiz() + u"/index.html"_s;
    QVERIFY(QFile::copy(dados + entrada + u".html"_s, pagina));
    // The result tells whether the page was written, so it is true even in the rows with a refused
    // colour, where the link alone goes in.
    QVERIFY(marcarPaginaComOIcone(amb.raiz(), u"index.html"_s, cor1));
    QCOMPARE(QString::fromUtf8(lerArquivo(pagina)),
             QString::fromUtf8(lerArquivo(dados + esperado + u".esperado.html"_s)));
    // Once marked, nothing is missing any more.
    QVERIFY(!paginaComOIcone(QString::fromUtf8(lerArquivo(pagina)), cor1));
}

void TestIcone::paginaCompletaNaoEReescrita() {
    AmbienteTeste amb;
    const QString pagina = amb.raiz() + u"/index.html"_s;
    QVERIFY(QFile::copy(dados + u"completa.html"_s, pagina));
    QFile f(pagina);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Setting the date three days back makes a rewrite visible even if it produced identical
    // bytes: the date would jump to today. Without this, a rewrite in the same second as the copy
    // would pass unnoticed.
    const QDateTime antiga = QDateTime::currentDateTimeUtc().addDays(-3);
    // The file time can be set only while the file is open, which is why the page is opened here
    // and closed again before the function under test runs.
    QVERIFY(f.setFileTime(antiga, QFileDevice::FileModificationTime));
    f.close();
    QVERIFY(!marcarPaginaComOIcone(amb.raiz(), u"index.html"_s, u"#112233"_s));
    QCOMPARE(lerArquivo(pagina), lerArquivo(dados + u"completa.html"_s));
    // Compared in whole seconds, since a file system may keep less precision than the QDateTime
    // holds.
    QCOMPARE(QFileInfo(pagina).lastModified().toSecsSinceEpoch(), antiga.toSecsSinceEpoch());
    // An unreadable page is passed over.
    QVERIFY(!marcarPaginaComOIcone(amb.raiz(), u"nao_existe.html"_s, u"#112233"_s));
}

void TestIcone::paginaSemFimDaCabeca() {
    // The tags go in just before the closing head tag. With none there is no place for them, so
    // the function returns no page instead of guessing one.
    QVERIFY(!paginaComOIcone(u"<html><body>sem cabeça</body></html>"_s, u"#112233"_s));
    // Bytes that are not UTF-8 survive the edit untouched.
    AmbienteTeste amb;
    const QString pagina = amb.raiz() + u"/index.html"_s;
    // A lone \xe9 and \xff are both invalid UTF-8. Decoding the page as UTF-8 and encoding it back
    // would turn them into replacement characters, so the edit has to keep every byte outside the
    // inserted text.
    escreverArquivo(pagina, "<head><title>Caf\xe9</title></head>\xff");
    QVERIFY(marcarPaginaComOIcone(amb.raiz(), u"index.html"_s, u"#112233"_s));
    QCOMPARE(lerArquivo(pagina),
             QByteArray("<head><title>Caf\xe9</title>\n"
                        "    <link rel=\"apple-touch-icon\" href=\"./apple-touch-icon.png\" />\n"
                        "    <meta name=\"theme-color\" content=\"#112233\" />\n"
                        "  </head>\xff"));
}

void TestIcone::paginaPorLinkFicaComoEsta_data() {
    QTest::addColumn<QString>("link");   // planted in the project "app"
    QTest::addColumn<QString>("alvo");   // what it points at, beside the project or in it
    QTest::addColumn<QString>("pagina"); // the page asked to be marked
    QTest::addColumn<QString>("real");   // where that page's bytes really are
    // Here the page itself is the link, and its target lies beside the project.
    QTest::newRow("página que leva para fora")
        << u"index.html"_s << u"fora/index.html"_s << u"index.html"_s << u"fora/index.html"_s;
    // Here the page is an ordinary file and only its folder is a link, so checking the last part
    // of the path alone would miss it.
    QTest::newRow("pasta que leva para fora")
        << u"dist"_s << u"fora"_s << u"dist/index.html"_s << u"fora/index.html"_s;
    // Writing would replace the link with a file of its own.
    QTest::newRow("página que leva para dentro")
        << u"index.html"_s << u"app/real.html"_s << u"index.html"_s << u"app/real.html"_s;
}

void TestIcone::paginaPorLinkFicaComoEsta() {
    QFETCH(QString, link);
    QFETCH(QString, alvo);
    QFETCH(QString, pagina);
    QFETCH(QString, real);
    AmbienteTeste amb;
    const QString projeto = amb.raiz() + u"/app"_s;
    const QByteArray semTags = lerArquivo(dados + u"sem_tags.html"_s);
    escreverArquivo(amb.raiz() + u'/' + real, semTags);
    // In the first two rows the real page lies outside "app", so the folder does not exist yet and
    // the link could not be planted. In the third it is already there, and mkpath() succeeds all
    // the same.
    QVERIFY(QDir().mkpath(projeto));
    QVERIFY(QFile::link(amb.raiz() + u'/' + alvo, projeto + u'/' + link));

    QVERIFY(!marcarPaginaComOIcone(projeto, pagina, u"#112233"_s));
    QCOMPARE(lerArquivo(amb.raiz() + u'/' + real), semTags);
    // symLinkTarget() is empty for an ordinary file, so this also proves that the link was not
    // replaced by a page with the same bytes.
    QCOMPARE(QFileInfo(projeto + u'/' + link).symLinkTarget(), amb.raiz() + u'/' + alvo);
}

// --- The engine's side -------------------------------------------------------------------------

void TestIcone::iconeECapaDeUmaDescricao() {
    Bancada b;
    // A page already built lies in dist/ as well. It lacks both tags, so the loop further down can
    // check that the icon work marks it together with the source page.
    escreverArquivo(b.projeto + u"/dist/index.html"_s, "<html><head></head><body></body></html>");
    MotorDaImagem motor(b.projeto, u"p1"_s);
    IconeECapa& imagem = motor.imagem;
    const QString script = b.script(motor, saidaBoa);

    aguardar(imagem.fazerIcone(u"Um app para beber água"_s));
    aguardar(imagem.fazerCapa(u"Um app para beber água"_s));
    const QString visto = estado(motor.base);
    // Each job adds a "running" step and then its result: "icone|3|42" is three files and 42 KB,
    // "capa|42" just the size.
    QCOMPARE(passosDe(motor.base),
             (QStringList{u"icone_rodando"_s, u"icone|3|42"_s, u"capa_rodando"_s, u"capa|42"_s}));
    QCOMPARE(linhasDaObra(motor.base),
             (QStringList{u"ícone: \"a water drop\" #1a2b3c→#4d5e6f, 42 KB"_s,
                          u"capa: \"A glass of water on a sunny kitchen table\", 42 KB em "
                          u"public/capa.jpg"_s}));
    // The icon and the cover share a single description: the first call asks the model and the
    // second reuses the answer.
    QVERIFY2(b.modelo->pedidos().size() == 1, qPrintable(visto));
    const QJsonObject pedido = b.modelo->pedidos().first();
    QCOMPARE(pedido.value(u"model"_s).toString(), u"rapido-curto"_s);
    QCOMPARE(ModeloFalso::mensagensDe(pedido, u"system"_s), sistemaEsperado + u'\n');
    QCOMPARE(imagem.descricaoDoApp()->value(u"simbolo"_s), u"a water drop"_s);

    // The script's arguments, in their order; the page's title and description are used only
    // where the description leaves a gap.
    const QList<QStringList> chamadas = Bancada::chamadas(script);
    QCOMPARE(chamadas.size(), 2);
    // The symbol and colours come from the model's reply. The expected "--descricao" is the page's
    // "Lembra de beber água" and not the reply's "Lembra você de beber água.", so it shows which
    // source was used.
    QCOMPARE(chamadas[0],
             (QStringList{script, u"--icone"_s, u"--projeto"_s, b.projeto, u"--prompt"_s,
                          promptDoIcone(u"a water drop"_s, u"#1a2b3c"_s, u"#4d5e6f"_s), u"--cor1"_s,
                          u"#1a2b3c"_s, u"--cor2"_s, u"#4d5e6f"_s, u"--titulo"_s, u"Gotas"_s,
                          u"--descricao"_s, u"Lembra de beber água"_s}));
    // Index 5 is the prompt: script, mode, "--projeto", folder and "--prompt" come before it. The
    // comparison above builds its expected text with promptDoIcone() itself and would accept any
    // wording, so the wording is checked here against a literal.
    QVERIFY(chamadas[0][5].startsWith(u"A modern app icon in the current Material Design 3 "
                                      u"(Material You) style. A single bold, simple glyph of a "
                                      u"water drop, centered,"_s));
    // The cover takes neither colours nor title as arguments of their own; the two colours reach
    // it inside the prompt.
    QCOMPARE(chamadas[1],
             (QStringList{script, u"--capa"_s, u"--projeto"_s, b.projeto, u"--prompt"_s,
                          promptDaCapa(u"A glass of water on a sunny kitchen table"_s, u"#1a2b3c"_s,
                                       u"#4d5e6f"_s)}));
    QVERIFY(chamadas[1][5].contains(
        u"representing: A glass of water on a sunny kitchen table. Colour palette harmonious "
        u"with #1a2b3c and #4d5e6f. Full-bleed scene"_s));

    // Both pages carry both tags.
    for (const QString& pagina : {u"/index.html"_s, u"/dist/index.html"_s}) {
        const QByteArray html = lerArquivo(b.projeto + pagina);
        QVERIFY2(
            html.contains(R"(<link rel="apple-touch-icon" href="./apple-touch-icon.png" />)") &&
                html.contains(R"(<meta name="theme-color" content="#1a2b3c" />)"),
            html.constData());
    }

    // A second turn asks again.
    imagem.esquecerDescricao();
    aguardar(imagem.fazerIcone(u"Outro pedido"_s));
    QCOMPARE(b.modelo->pedidos().size(), 2);
    aguardar(motor.base.fechar());
}

void TestIcone::textoDoUsuario_data() {
    QTest::addColumn<bool>("comPagina");
    QTest::addColumn<QString>("pedido");
    QTest::addColumn<QString>("esperado");
    // Longer than the 2500 characters of the request that are passed on, so the second row shows
    // the cut.
    const QString longo = QString(3000, u'a');
    // The request ends where "[Platform note]" begins. The blank line before the note is kept,
    // hence the two line breaks at the end of the expected text.
    QTest::newRow("com título e descrição")
        << true << u"Um app de água\n\n[Platform note] Use the template.\n<<<\nx\n>>>"_s
        << u"App title: Gotas\nApp description: Lembra de beber água\nLanguage: es\n"
           u"What the person asked for:\nUm app de água\n\n"_s;
    QTest::newRow("sem página, pedido longo")
        << false << longo + u"[Platform note] x"_s
        << u"App title: (none)\nApp description: (none)\nLanguage: es\n"
           u"What the person asked for:\n"_s +
               QString(2500, u'a');
    // The cut is made at the first note even in the middle of a line: "bb[Platform
    // note]cc[Platform note]" leaves "bb", and the text between the notes is dropped too.
    QTest::newRow("nota que não vem no início")
        << false << u"bb[Platform note]cc[Platform note]"_s
        << u"App title: (none)\nApp description: (none)\n"
           u"Language: es\nWhat the person asked for:\nbb"_s;
}

void TestIcone::textoDoUsuario() {
    QFETCH(bool, comPagina);
    QFETCH(QString, pedido);
    QFETCH(QString, esperado);
    Bancada b;
    if (!comPagina)
        QVERIFY(QFile::remove(b.projeto + u"/index.html"_s));
    // The third argument is the language, which must come out as "Language: es" in the text sent
    // to the model.
    MotorDaImagem motor(b.projeto, u"p1"_s, u"es"_s);
    IconeECapa& imagem = motor.imagem;
    QVERIFY(aguardar(imagem.descreverApp(pedido)));
    QCOMPARE(b.modelo->pedidos().size(), 1);
    QCOMPARE(ModeloFalso::textoDoUsuario(b.modelo->pedidos().first()), esperado);
}

void TestIcone::respostasDoModelo_data() {
    QTest::addColumn<RespostaModelo>("resposta");
    QTest::addColumn<QStringList>("passos");
    QTest::addColumn<QString>("linha");
    const QString objeto = compacto(descricaoPadrao);
    const QStringList feitos{u"icone_rodando"_s, u"icone|3|42"_s};
    const QString feito = u"ícone: \"a water drop\" #1a2b3c→#4d5e6f, 42 KB"_s;
    const QStringList pulados{u"icone_rodando"_s, u"icone_pulado"_s};
    const QString semResposta = u"ícone: o modelo não respondeu"_s;
    // The object is found inside a code fence, and in the next row between sentences, so a model
    // that does not obey "JSON only" still gets its icon made.
    QTest::newRow("cercada") << RespostaModelo::deTexto(u"```json\n"_s + objeto + u"\n```"_s)
                             << feitos << feito;
    QTest::newRow("com prosa em volta")
        << RespostaModelo::deTexto(u"Claro! Aqui está:\n"_s + objeto + u"\nBom trabalho."_s)
        << feitos << feito;
    QJsonObject semSimbolo = descricaoPadrao;
    semSimbolo.remove(u"simbolo"_s);
    // A reply without a usable symbol is treated exactly like no reply: same steps, same trail
    // line. The same goes for a blank symbol, a reply without JSON and an error from the service.
    QTest::newRow("sem simbolo") << RespostaModelo::deTexto(compacto(semSimbolo)) << pulados
                                 << semResposta;
    QJsonObject simboloBranco = descricaoPadrao;
    simboloBranco.insert(u"simbolo"_s, u"   "_s);
    QTest::newRow("simbolo em branco")
        << RespostaModelo::deTexto(compacto(simboloBranco)) << pulados << semResposta;
    QTest::newRow("sem JSON") << RespostaModelo::deTexto(u"Não sei."_s) << pulados << semResposta;
    QTest::newRow("erro do modelo") << RespostaModelo::erro(500) << pulados << semResposta;
    // Null and numbers are read in their text form; a missing colour is empty.
    QJsonObject estranha = descricaoPadrao;
    estranha.insert(u"cor1"_s, QJsonValue::Null);
    estranha.insert(u"simbolo"_s, 7);
    // Only the symbol is essential. The null colour leaves nothing before the arrow in the trail
    // line, and the icon is made all the same.
    QTest::newRow("valores que não são texto") << RespostaModelo::deTexto(compacto(estranha))
                                               << feitos << u"ícone: \"7\" →#4d5e6f, 42 KB"_s;
}

void TestIcone::respostasDoModelo() {
    QFETCH(RespostaModelo, resposta);
    QFETCH(QStringList, passos);
    QFETCH(QString, linha);
    Bancada b;
    // Queued under the model name that the engine asks for; it takes the place of the default
    // reply that Bancada set up.
    b.modelo->enfileirar(resposta, u"rapido-curto"_s);
    MotorDaImagem motor(b.projeto, u"p1"_s);
    IconeECapa& imagem = motor.imagem;
    b.script(motor, saidaBoa);
    aguardar(imagem.fazerIcone(u"Um app"_s));
    QCOMPARE(passosDe(motor.base), passos);
    QVERIFY2(linhasDaObra(motor.base) == QStringList{linha}, qPrintable(estado(motor.base)));
    aguardar(motor.base.fechar());
}

void TestIcone::semGeracaoOuSemChave_data() {
    QTest::addColumn<bool>("gerar");
    QTest::addColumn<bool>("chave");
    QTest::addColumn<QStringList>("linhas");
    QTest::newRow("geração desligada") << false << true
                                       << QStringList{u"ícone: geração desligada no servidor"_s,
                                                      u"capa: geração desligada no servidor"_s};
    QTest::newRow("sem chave") << true << false
                               << QStringList{u"ícone: sem credencial"_s,
                                              u"capa: sem credencial"_s};
}

void TestIcone::semGeracaoOuSemChave() {
    QFETCH(bool, gerar);
    QFETCH(bool, chave);
    QFETCH(QStringList, linhas);
    Bancada b;
    b.gerarImagem(gerar);
    // Bancada has already stored the key, so this row has to take it out again before the engine
    // is used.
    if (!chave)
        aguardar(Cofre::apagar(u"chave_proxy"_s));
    MotorDaImagem motor(b.projeto, u"p1"_s);
    IconeECapa& imagem = motor.imagem;
    const QString script = b.script(motor, saidaBoa);
    aguardar(imagem.fazerIcone(u"Um app"_s));
    aguardar(imagem.fazerCapa(u"Um app"_s));
    // These two conditions are checked before any step is shown, so the person sees nothing and
    // only the trail keeps the reason. A failure further on would leave "icone_rodando" followed
    // by "icone_pulado".
    QCOMPARE(passosDe(motor.base), QStringList());
    QCOMPARE(linhasDaObra(motor.base), linhas);
    QCOMPARE(b.pedidosAoChat(), 0);
    QVERIFY(Bancada::chamadas(script).isEmpty());
    // Without a key the description itself is none, and nothing is asked.
    if (!chave)
        QVERIFY(!aguardar(imagem.descreverApp(u"Um app"_s)));
    QCOMPARE(b.pedidosAoChat(), 0);
    aguardar(motor.base.fechar());
}

void TestIcone::cancelarDuranteADescricao() {
    // No fake model here: the chat route is mounted by hand with an answer that never comes, so
    // the description stays pending until it is cancelled.
    Bancada b(false);
    RespostaFalsa calada;
    calada.nuncaResponde = true;
    b.servico.rota("POST", caminhoDoChat, calada);
    MotorDaImagem motor(b.projeto, u"p1"_s);
    IconeECapa& imagem = motor.imagem;
    const QString script = b.script(motor, saidaBoa);

    Intervencoes intervencoes(motor.base);
    // Armed before the work starts, so that the cancellation sent below finds the description
    // already listening for it.
    motor.base.armarCancelamento();
    // A QCoro task starts running as soon as it is called. Keeping it without waiting lets the
    // test act while the description is still in progress.
    QCoro::Task<> icone = imagem.fazerIcone(u"Um app"_s);
    // Cancelling before the request has arrived would test another path, so the case waits until
    // the service has seen it.
    TV_ESPERAR(b.pedidosAoChat() == 1, 10000, estado(motor.base));
    aguardar(intervencoes.cancelar());
    // Ends at once, long before the chat's own limit.
    aguardar(std::move(icone), 10000);
    QCOMPARE(passosDe(motor.base), (QStringList{u"icone_rodando"_s, u"icone_pulado"_s}));
    QCOMPARE(linhasDaObra(motor.base), QStringList{u"ícone: o modelo não respondeu"_s});
    QVERIFY(Bancada::chamadas(script).isEmpty());
    // The request itself is given up, not left waiting on the service.
    TV_ESPERAR(b.servico.abandonados() == 1, 10000,
               u"abandoned answers: %1"_s.arg(b.servico.abandonados()));

    // Still cancelled: the cover's description gives none at once, without asking again.
    aguardar(imagem.fazerCapa(u"Um app"_s), 10000);
    QCOMPARE(linhasDaObra(motor.base).constLast(), u"capa: o modelo não respondeu"_s);
    QCOMPARE(b.pedidosAoChat(), 1);
    motor.base.desarmarCancelamento();
    aguardar(motor.base.fechar());
}

void TestIcone::semPastaScriptOuNode_data() {
    QTest::addColumn<QString>("falta"); // "pasta", "script", "node", "saida", "erro"
    QTest::addColumn<QStringList>("linhas");
    const QString icone = u"ícone: não saiu (segue o do molde)"_s;
    const QString capa = u"capa: não saiu"_s;
    // Nothing writes the configuration folder in this row, and the trail has no "imagem:" line of
    // its own, only the two results.
    QTest::newRow("sem pasta do motor") << u"pasta"_s << QStringList{icone, capa};
    QTest::newRow("sem script")
        << u"script"_s
        << QStringList{u"imagem: o previa-mcp.mjs não está na pasta do motor"_s, icone,
                       u"imagem: o previa-mcp.mjs não está na pasta do motor"_s, capa};
    // The reason is logged once for each run, so it appears before the icon's result and again
    // before the cover's.
    QTest::newRow("sem node") << u"node"_s
                              << QStringList{u"imagem: sem Node nesta máquina"_s, icone,
                                             u"imagem: sem Node nesta máquina"_s, capa};
    // The output ends with "null", which is valid JSON but not an object, so it does not count as
    // a result line.
    QTest::newRow("sem linha de objeto") << u"saida"_s << QStringList{icone, capa};
    QTest::newRow("script com erro") << u"erro"_s << QStringList{icone, capa};
    QTest::newRow("arquivos vazio, kb nulo") << u"vazio"_s << QStringList{icone, capa};
}

void TestIcone::semPastaScriptOuNode() {
    QFETCH(QString, falta);
    QFETCH(QStringList, linhas);
    Bancada b;
    MotorDaImagem motor(b.projeto, u"p1"_s);
    IconeECapa& imagem = motor.imagem;
    if (falta != u"pasta"_s) {
        // The last branch serves "vazio", and also "script" and "node", where the text does not
        // matter because the script is never run.
        const QByteArray saida = falta == u"saida"_s ? "[previa] nada\nnull\n"
                                 : falta == u"erro"_s
                                     ? "{\"erro\": \"the image service answered 402\"}\n"
                                     : "{\"arquivos\": [], \"kb\": null}\n";
        const QString script = b.script(motor, saida);
        if (falta == u"script"_s)
            QVERIFY(QFile::remove(script));
    }
    if (falta == u"node"_s)
        costuras().acharPrograma = semPrograma;
    const QMap<QString, QByteArray> antes = arquivosSob(b.projeto);

    aguardar(imagem.fazerIcone(u"Um app"_s));
    aguardar(imagem.fazerCapa(u"Um app"_s));
    // Whatever is missing, each job closes its "running" step with a "skipped" one, so none is
    // left looking as if it were still at work.
    QCOMPARE(passosDe(motor.base), (QStringList{u"icone_rodando"_s, u"icone_pulado"_s,
                                                u"capa_rodando"_s, u"capa_pulada"_s}));
    QVERIFY2(linhasDaObra(motor.base) == linhas, qPrintable(estado(motor.base)));
    // The two runs shared one description; the project is as it was.
    QCOMPARE(b.pedidosAoChat(), 1);
    QCOMPARE(arquivosSob(b.projeto), antes);
    aguardar(motor.base.fechar());
}

void TestIcone::comCapaNadaAparece() {
    Bancada b;
    escreverArquivo(b.projeto + u"/public/capa.jpg"_s, "jpg");
    // Not an image, but its bytes differ from the template's, which is enough for it to count as
    // the person's icon.
    escreverArquivo(b.projeto + u"/public/favicon.png"_s, "o ícone da pessoa");
    MotorDaImagem motor(b.projeto, u"p1"_s);
    IconeECapa& imagem = motor.imagem;
    const QString script = b.script(motor, saidaBoa);
    aguardar(imagem.fazerIcone(u"Um app"_s));
    aguardar(imagem.fazerCapa(u"Um app"_s));
    QCOMPARE(passosDe(motor.base), QStringList());
    QCOMPARE(linhasDaObra(motor.base), QStringList());
    QCOMPARE(b.pedidosAoChat(), 0);
    QVERIFY(Bancada::chamadas(script).isEmpty());

    // Without a web build script neither is even considered.
    QVERIFY(QFile::remove(b.projeto + u"/public/capa.jpg"_s));
    escreverArquivo(b.projeto + u"/package.json"_s, R"({"scripts": {"dev": "vite"}})");
    aguardar(imagem.fazerCapa(u"Um app"_s));
    QCOMPARE(passosDe(motor.base), QStringList());
    QCOMPARE(b.pedidosAoChat(), 0);
    aguardar(motor.base.fechar());
}

// Links the agent may plant in the project, to a page and to a built folder outside it: the
// icon is still made, and nothing outside is written.
void TestIcone::linksParaForaFicamIntocados() {
    Bancada b;
    const QString fora = b.amb.raiz() + u"/fora"_s;
    escreverArquivo(fora + u"/index.html"_s, paginaDoApp.toUtf8());
    escreverArquivo(fora + u"/dist/index.html"_s, "<html><head></head><body></body></html>");
    QVERIFY(QFile::remove(b.projeto + u"/index.html"_s));
    QVERIFY(QFile::link(fora + u"/index.html"_s, b.projeto + u"/index.html"_s));
    QVERIFY(QFile::link(fora + u"/dist"_s, b.projeto + u"/dist"_s));
    // Taken after all the preparation and before the icon runs, so any difference later comes from
    // the engine.
    const QMap<QString, QByteArray> antes = arquivosSob(fora);
    MotorDaImagem motor(b.projeto, u"p1"_s);
    b.script(motor, saidaBoa);

    aguardar(motor.imagem.fazerIcone(u"Um app"_s));
    // Pages that cannot be marked do not make the icon fail: the step still reports three files
    // and 42 KB.
    QVERIFY2(passosDe(motor.base) == (QStringList{u"icone_rodando"_s, u"icone|3|42"_s}),
             qPrintable(estado(motor.base)));
    QCOMPARE(arquivosSob(fora), antes);
    QCOMPARE(QFileInfo(b.projeto + u"/index.html"_s).symLinkTarget(), fora + u"/index.html"_s);
    QCOMPARE(QFileInfo(b.projeto + u"/dist"_s).symLinkTarget(), fora + u"/dist"_s);
    aguardar(motor.base.fechar());
}

void TestIcone::scriptQueNaoTerminaMorre() {
    // The real limit is checked by itself, because the rest of the case replaces it with 800 ms to
    // avoid a wait of two and a half minutes.
    QCOMPARE(LimitesDoMotor().imagem, std::chrono::milliseconds(150s));
    Bancada b;
    MotorDaImagem motor(b.projeto, u"p1"_s);
    LimitesDoMotor limites;
    limites.imagem = 800ms;
    motor.base.definirLimites(limites);
    IconeECapa& imagem = motor.imagem;
    const QString script = b.script(motor, "{\"kb\": 1}\n  {\"kb\": 7, \"x\": [1]}  \ndormir\n");

    const std::optional<QString> linha =
        aguardar(imagem.rodarImagemCli({u"--capa"_s}, u"gerando a capa do projeto"_s), 30000);
    // Output printed before the limit is still used although the process had to be killed.
    QCOMPARE(linha, std::optional(u"{\"kb\": 7, \"x\": [1]}"_s));
    const qint64 neto = lerArquivo(script + u".neto"_s).trimmed().toLongLong();
    // A missing or empty pid file would read as 0, and the wait below would then say nothing about
    // the sleeping child.
    QVERIFY(neto > 0);
    // The sleeper is a child of the script's shell and would live for 60 seconds by itself. Its
    // early end shows that the whole process tree is taken down, not only the process that was
    // started.
    TV_ESPERAR(!processoVivo(neto), 10000, estadoDe({neto}));
    // The call adds the script's path in front and passes the given arguments on; the description
    // given as second parameter is not among them.
    QCOMPARE(Bancada::chamadas(script), (QList<QStringList>{{script, u"--capa"_s}}));
    aguardar(motor.base.fechar());
}

void TestIcone::projetoAtualComSite() {
    Bancada b;
    // With generation off, fazerCapa() stops early below, which leaves the creation of the public
    // folder as the only thing to observe.
    b.gerarImagem(false);
    aguardar(Projetos::eu().carregar());
    const QString pasta = b.amb.raiz() + u"/do_site"_s;
    QVERIFY(QDir().mkpath(pasta));
    escreverArquivo(pasta + u"/package.json"_s, R"({"scripts": {"build": "vite build"}})");
    // 77 is an arbitrary site id. Registering the folder with it is what lets projetoAtual() find
    // a site for the engine's project id.
    const ProjetoLocalPtr registrado =
        aguardar(Projetos::eu().adotar(u"Do site"_s, pasta, qint64(77)));
    MotorDaImagem motor(pasta, registrado->id);
    IconeECapa& imagem = motor.imagem;
    const ProjetoLocal atual = imagem.projetoAtual();
    QCOMPARE(atual.id, registrado->id);
    QCOMPARE(atual.pasta, pasta);
    QCOMPARE(atual.idSite, std::optional<qint64>(77));
    QCOMPARE(atual.tipo, TipoProjeto::web);
    // Only the id, folder, site id and type are filled in; code that uses this value cannot rely
    // on the name, the creation time or the local-only flag.
    QVERIFY(atual.nome.isEmpty() && atual.criado == 0 && !atual.soLocal);

    // With a site id the public folder is made before the images are even asked for.
    aguardar(imagem.fazerCapa(u"Um app"_s));
    QVERIFY(QFileInfo(pasta + u"/public"_s).isDir());
    QCOMPARE(linhasDaObra(motor.base), QStringList{u"capa: geração desligada no servidor"_s});

    // An id that is not in the project list is no error: the project is still described, just
    // without a site id.
    MotorDaImagem outro(b.projeto, u"sem_registro"_s);
    QCOMPARE(outro.imagem.projetoAtual().idSite, std::nullopt);
    // The list belongs to the whole process, so the entry is removed and the list loaded again
    // before the next case.
    aguardar(Projetos::eu().esquecer(registrado));
    aguardar(Projetos::eu().carregar());
}

// Runs the cases under a QCoreApplication, which gives the coroutines and timers an event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestIcone)
#include "test_icone.moc"
